#pragma once
// The registry of this system: per root key one tree of keys and typed values, kept in an
// XML file (see RegistryXml.h) and shared between processes.
//
// HKEY_CURRENT_USER lives in "$XDG_CONFIG_HOME/Qev Software/registry/HKEY_CURRENT_USER.xml"
// (folder 0700, file 0600). HKEY_LOCAL_MACHINE is read-only, from the first
// "Qev Software/registry/HKEY_LOCAL_MACHINE.xml" in $XDG_CONFIG_DIRS; other roots are empty
// and read-only.
//
// Each process keeps one tree per root, guarded by a mutex, and reloads it when the file's
// inode, size or times differ from what it loaded. Every change is a transaction: take
// "<file>.lock" (stale after 30 s, waiting at most 10 s), reload when changed, apply, write
// the whole file through QSaveFile, release the lock. A file that does not parse is renamed
// aside and the store starts empty; the warning handler hears of it.

#include "platform/registry/RegistryTree.h"

#include <QString>

#include <functional>
#include <mutex>
#include <optional>

using HKEY = quint32;
inline constexpr HKEY HKEY_CLASSES_ROOT = 0x80000000;
inline constexpr HKEY HKEY_CURRENT_USER = 0x80000001;
inline constexpr HKEY HKEY_LOCAL_MACHINE = 0x80000002;
inline constexpr HKEY HKEY_USERS = 0x80000003;
inline constexpr HKEY HKEY_PERFORMANCE_DATA = 0x80000004;
inline constexpr HKEY HKEY_CURRENT_CONFIG = 0x80000005;
inline constexpr HKEY HKEY_DYN_DATA = 0x80000006;

class RegistryStore
{
public:
    /// The store of a root key; it lives until the process ends.
    static RegistryStore& Of(HKEY root);

    /// Keeps every root's file directly in folder (the test seam); "" returns to the XDG
    /// folders. Every tree in memory is dropped.
    static void SetRootFolder(const QString& folder);
    /// Receives the warning about a damaged file; without one it goes to qWarning.
    static void SetWarningHandler(std::function<void(const QString& message)> handler);

    HKEY Root() const { return m_root; }
    /// "HKEY_CURRENT_USER", ...
    QString RootName() const;
    bool ReadOnly() const;
    /// The file behind this root now; "" when it has none.
    QString FileName() const;

    /// Calls read with the current tree and returns its result.
    template <typename Reader>
    auto Query(Reader&& read)
    {
        std::lock_guard guard(m_mutex);
        PrepareRead();
        return read(static_cast<const RegKey&>(*m_tree));
    }

    /// One change. apply returns 0 after changing the tree, or an error code without having
    /// changed it. Result: 0; 5 for a read-only root; 33 when the lock was not obtained; the
    /// code of a failed read or write. After any error the file and the tree are as before.
    /// Inside Batch the change joins the batch's transaction.
    int Change(const std::function<int(RegKey& root)>& apply);

    /// Runs work as one transaction: every read and change made meanwhile on this root, by
    /// this thread and through any TRegistry, sees one tree under the lock, and the file is
    /// written once at the end. Returns what Change would; when the lock is not obtained,
    /// work does not run. An exception from work discards its changes and passes on.
    int Batch(const std::function<void()>& work);

private:
    struct FileSignature
    {
        qint64 device = 0;
        qint64 inode = 0;
        qint64 size = 0;
        qint64 modified = 0;
        qint64 changed = 0;
        bool exists = false;
        bool operator==(const FileSignature&) const = default;
    };

    explicit RegistryStore(HKEY root);
    static FileSignature SignatureOf(const QString& file);

    void PrepareRead();
    int Refresh(bool locked);
    int SetDamagedFileAside(const QString& file, const FileSignature& signature,
                            const QString& reason, bool locked);
    int Transact(const std::function<int()>& body);
    int ApplyChange(const std::function<int(RegKey& root)>& apply);
    int Save(const QString& file);
    void Forget();

    const HKEY m_root;
    std::recursive_mutex m_mutex;
    std::unique_ptr<RegKey> m_tree = std::make_unique<RegKey>();
    QString m_loadedFile;
    /// Of the file the tree was loaded from; empty while the tree must be reloaded.
    std::optional<FileSignature> m_signature;
    bool m_inTransaction = false;
    bool m_dirty = false;
};
