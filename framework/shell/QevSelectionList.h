#pragma once
// Finding files (the one directory-reading primitive of the shell components) and the
// selection list: the files and folders a user has ticked in a shell tree, with their size
// and the numbers of files and folders, measured on the process-wide worker pool.
//
// A folder whose whole content is selected is stored as the folder, "/" and "*"; a file as
// its path. Paths compare exactly (Linux names are case-sensitive). The list is used on the
// main thread; the measured figures are applied there too.

#include "framework/Qev.DateUtils.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <sys/types.h>

#include <functional>
#include <memory>

/// Attribute bits of a found entry (the Windows numbers).
constexpr quint32 FindAttributeReadOnly = 0x1;
constexpr quint32 FindAttributeHidden = 0x2;
constexpr quint32 FindAttributeDirectory = 0x10;
constexpr quint32 FindAttributeNormal = 0x80;
constexpr quint32 FindAttributeSparse = 0x200;
constexpr quint32 FindAttributeReparsePoint = 0x400;

/// One entry found by FindFirstFile / FindNextFile.
struct TFindData
{
    QString FileName;
    quint32 Attributes = 0;
    qint64 Size = 0;
    /// Empty where the file system keeps no birth time.
    TQevFileTime CreationTime;
    TQevFileTime LastAccessTime;
    TQevFileTime LastWriteTime;
    uid_t Uid = 0;
    gid_t Gid = 0;
    quint64 HardLinks = 0;
    dev_t Device = 0;
    ino_t Inode = 0;
    /// Bytes the file occupies on its device (blocks of 512).
    qint64 AllocatedBytes = 0;
};

/// An open search, closed with the object.
class TFindHandle
{
public:
    TFindHandle();
    TFindHandle(TFindHandle&& other) noexcept;
    TFindHandle& operator=(TFindHandle&& other) noexcept;
    ~TFindHandle();
    TFindHandle(const TFindHandle&) = delete;
    TFindHandle& operator=(const TFindHandle&) = delete;

    bool IsValid() const;
    void Close();

private:
    friend class TQevSelectionList;
    struct Search;
    std::unique_ptr<Search> m_search;
};

enum class TQevSelectionState { ssUnused, ssDisabled, ssChecked, ssUnChecked, ssGrayed };

class TQevBaseSelectionList : public QObject
{
    Q_OBJECT

public:
    explicit TQevBaseSelectionList(QObject* owner = nullptr);

    const QStringList& Paths() const { return m_list; }
    int Count() const { return int(m_list.size()); }
    QString GetListItem(int index) const { return m_list.value(index); }
    /// The measured figures of the selection; never below 0.
    qint64 Size() const { return std::max<qint64>(FSize, 0); }
    int FileCount() const { return std::max(FFileCount, 0); }
    int FolderCount() const { return std::max(FFolderCount, 0); }

    virtual TQevSelectionState GetSelectionState(const QString& path, bool& viaParent) = 0;
    virtual QString CompletePathSelected(const QString& path) = 0;
    virtual void AddPathToSelection(const QString& path) = 0;
    virtual void RemovePathFromSelection(const QString& path) = 0;
    /// Stops the measuring, empties the list and zeroes the figures.
    virtual void Clear();

    std::function<void(TQevBaseSelectionList& sender, const QString& path)> OnInvalidPath;
    std::function<void(TQevBaseSelectionList& sender)> OnChange;
    std::function<void(TQevBaseSelectionList& sender)> OnCompletedCalculateFiles;

protected:
    void BeginUpdate() { ++m_updateDepth; }
    void EndUpdate();
    bool IsUpdating() const { return m_updateDepth > 0; }
    void AddEntry(const QString& entry);
    void DeleteEntry(const QString& entry);
    void Changed();
    /// Terminates this list's pool items and zeroes the figures.
    void StopMeasuring();
    /// The group tag of this list's pool items.
    int GroupTag() const { return m_groupTag; }

    QStringList m_list;
    /// Items of this list went to the pool.
    bool m_measured = false;
    qint64 FSize = 0;
    int FFileCount = 0;
    int FFolderCount = 0;

private:
    int m_updateDepth = 0;
    bool m_changedWhileUpdating = false;
    int m_groupTag;
};

class TQevSelectionList : public TQevBaseSelectionList
{
    Q_OBJECT

public:
    explicit TQevSelectionList(QObject* owner = nullptr);
    ~TQevSelectionList() override;

    /// The entry Path names, or its folder's entries when it has "*" or "?" in its last
    /// component (ignoring case; "." and ".." included). Nothing found gives an invalid
    /// handle and the thread's last error (2, 3 or 5).
    static TFindHandle FindFirstFile(const QString& path, TFindData& data);
    /// The next entry of a search; false (last error 18) when none is left.
    static bool FindNextFile(TFindHandle& handle, TFindData& data);
    static bool IsFile(const QString& path);
    /// A root, or an entry that is a folder or a link to one.
    static bool IsFolder(const QString& path);
    /// The folder of Path (without its trailing "/"), with a trailing "/".
    static QString GetParentPathFromPath(const QString& path);

    /// Stops the measuring, clears the list and adds every path in one update.
    void SetPaths(const QStringList& paths);
    void Assign(const TQevSelectionList& other) { SetPaths(other.Paths()); }
    TQevSelectionState IsPathSelected(const QString& path);
    TQevSelectionState GetSelectionState(const QString& path, bool& viaParent) override;
    QString CompletePathSelected(const QString& path) override;
    void AddPathToSelection(const QString& path) override;
    void RemovePathFromSelection(const QString& path) override;
    /// Entries equal to or below OldPath move below NewPath.
    void PathWasRenamed(const QString& oldPath, const QString& newPath);

    bool HandleShellLinks() const { return fHandleShellLinks; }
    void SetHandleShellLinks(bool value) { fHandleShellLinks = value; }
    bool CalculateSelectedFiles() const { return fCalculateSelectedFiles; }
    void SetCalculateSelectedFiles(bool value) { fCalculateSelectedFiles = value; }
    bool FollowReparsePoint() const { return fFollowReparsePoint; }
    void SetFollowReparsePoint(bool value) { fFollowReparsePoint = value; }
    bool RemoveInvalidPaths() const { return fRemoveInvalidPaths; }
    void SetRemoveInvalidPaths(bool value) { fRemoveInvalidPaths = value; }

protected:
    virtual void ExpandParentSelection(const QString& ancestorFolder, const QString& item);
    virtual bool NormalizeSelectionPath(QString& path) const;
    virtual bool IsParentSelected(const QString& entry) const;
    virtual TQevSelectionState GetPathState(const QString& entry, bool& viaParent) const;
    virtual void RemoveSubPaths(const QString& entry);
    virtual bool AllChildrenSelected(const QString& folder, const QString& addedEntry) const;
    virtual QString CompleteSelection(const QString& folder, const QString& entry) const;

private:
    /// A link to a folder in place of a folder shortcut; "" when it must stay disabled.
    QString FollowFolderLink(const QString& path) const;
    /// The folder whose "*" entry selects Entry, "" when none does.
    QString SelectedAncestor(const QString& entry) const;
    void Measure(const QString& entry, int factor);
    void ApplyMeasured(qint64 size, int files, int folders, int factor);
    void CollapseInto(const QString& folder, const QString& entry);

    bool fHandleShellLinks = true;
    bool fCalculateSelectedFiles = true;
    bool fFollowReparsePoint = false;
    bool fRemoveInvalidPaths = true;
};
