#pragma once
// Owners, groups and access lists of files, process privileges and account names, on
// POSIX permissions, POSIX access lists (libacl) and Linux capabilities (libcap).
//
// Identifiers keep the Windows shape (an authority and sub-authorities): Everyone (S-1-1-0)
// is the POSIX "other" entry; CREATOR OWNER (S-1-3-0) and CREATOR GROUP (S-1-3-1) are the
// owner and owning-group entries of a folder's default list; a user is S-1-22-1-<uid> and
// a group S-1-22-2-<gid>, as Samba names them. Entries are allow entries only (POSIX has
// no deny), with the rights read 1, write 2 and execute 0x20; a folder's default entries
// carry object inherit, container inherit and inherit-only. The list's mask entry is not
// shown; it is recomputed whenever a list is written. Nothing marks inherited entries, so
// the inherited flag is never read back.

#include "framework/Qev.Version.h"

#include <QString>

#include <sys/types.h>

#include <optional>
#include <vector>

/// A security identifier: an identifier authority and its sub-authorities.
class TSid
{
public:
    TSid() = default;
    TSid(quint64 authority, std::vector<quint32> subAuthorities);

    static TSid Everyone();
    static TSid CreatorOwner();
    static TSid CreatorGroup();
    static TSid User(uid_t uid);
    static TSid Group(gid_t gid);
    /// "S-1-<authority>-<sub>..." (case ignored); nothing for any other text.
    static std::optional<TSid> FromString(const QString& text);

    bool IsValid() const { return !m_subAuthorities.empty(); }
    /// "S-1-", the authority, then "-" and each sub-authority, all unsigned decimal.
    QString ToString() const;
    std::optional<uid_t> Uid() const;
    std::optional<gid_t> Gid() const;

    bool operator==(const TSid&) const = default;

private:
    quint64 m_authority = 0;
    std::vector<quint32> m_subAuthorities;
};

size_t qHash(const TSid& sid, size_t seed = 0);

/// Access rights and entry flags, with their Windows values.
namespace TAccessRights {
constexpr quint32 Read = 0x1;
constexpr quint32 Write = 0x2;
constexpr quint32 Execute = 0x20;
constexpr quint32 GenericRead = 0x80000000;
constexpr quint32 GenericWrite = 0x40000000;
constexpr quint32 GenericExecute = 0x20000000;
constexpr quint8 ObjectInherit = 0x1;
constexpr quint8 ContainerInherit = 0x2;
constexpr quint8 InheritOnly = 0x8;
constexpr quint8 Inherited = 0x10;
}

class TAccessControlElement
{
public:
    enum TKind : quint8 { Allow = 0, Deny = 1 };

    TAccessControlElement(TSid sid, TKind kind, quint32 mask, quint8 flags);

    TSid Sid;
    TKind Kind = Allow;
    quint32 Mask = 0;
    quint8 Flags = 0;

    /// The account name, looked up on first use.
    QString AccountName() const;

private:
    mutable QString m_accountName;
};

class TAccessControlList
{
public:
    std::vector<TAccessControlElement> Items;
    /// False: the object has no access list at all.
    bool Present = true;

    /// "Everyone: +r+w+x" without a list, "Everyone: -r-w-x" with an empty one; else per
    /// account "<name>: " and its rights ("+" or "-" before r, w, x), each followed by "-".
    QString ToString() const;
};

class TObjectWithSecurity
{
public:
    virtual ~TObjectWithSecurity() = default;

    virtual QString GetOwnerName() = 0;
    virtual void SetOwner(const TSid& sid) = 0;
    /// Raises EOSError when no account has that name.
    void SetOwnerName(const QString& name);
    virtual QString GetGroupName() = 0;
    virtual void SetGroup(const TSid& sid) = 0;
    void SetGroupName(const QString& name);
    /// Loaded once; the object keeps it.
    virtual TAccessControlList& GetAccessList() = 0;
    /// Copies List's entries and writes them; false with the thread's last error set.
    virtual bool SetAccessList(const TAccessControlList& list) = 0;
};

class TFileSecurity final : public TObjectWithSecurity
{
public:
    explicit TFileSecurity(const QString& path);

    QString GetOwnerName() override;
    void SetOwner(const TSid& sid) override;
    QString GetGroupName() override;
    void SetGroup(const TSid& sid) override;
    TAccessControlList& GetAccessList() override;
    bool SetAccessList(const TAccessControlList& list) override;

    /// Everyone may read and write the path (a folder also list and enter it, a file also
    /// run it when its owner may); a folder's default list says the same for new items.
    /// With Recursive, the folder's files and then its sub-folders, stopping at the first
    /// failure. Symbolic links are never followed.
    static bool GrantAccessToEveryone(const QString& path, bool recursive, bool isChild = false);

private:
    QString m_path;
    std::optional<TAccessControlList> m_accessList;
};

class TSecurity
{
public:
    TSecurity() = delete;

    static TSid CopySid(const TSid& sid) { return sid; }
    /// The cache first, then users, then groups, then a text "S-1-..." read as identifier.
    static bool NameToSid(const QString& name, TSid& sid);
    /// A user or group of that name; raises EOSError when there is none.
    static TSid LookupAccountName(const QString& name);
    /// "SeBackupPrivilege", "SeTakeOwnershipPrivilege" and "SeRestorePrivilege" as Linux
    /// capabilities raised from the permitted into the effective set; true when they are
    /// effective afterwards. False for other names and when the process's capabilities
    /// cannot be read.
    static bool EnablePrivilege(const QString& name);
    /// False at once within 500 ms of the previous attempt.
    static bool EnableBackupPrivilege();
    static bool EnableTakeOwnershipPrivileges();
    static TSid GetCurrentUserSid();
    /// There is no store of trusted code-signing publishers on Linux: writes that to the
    /// debug log and gives false; the file stays.
    static bool AddCertificateFile(const QString& fileName, bool deleteAfterwards);

    using TCapabilityReader = void* (*)();
    /// Replaces the reading of the process's capabilities for tests (null: libcap's).
    static TCapabilityReader SetCapabilityReader(TCapabilityReader reader);
};

/// Identifier to name, thread-safe; the reverse lookup gives the first identifier whose
/// cached name equals Name (case-sensitive).
class TSidCache : public TThreadSafeCache<TSid, QString>
{
};

class TSID2Username
{
public:
    /// The account name without domain; "Everyone", "CREATOR OWNER", "CREATOR GROUP" for
    /// the well-known identifiers; the text form for any other. There are no remote
    /// lookups, so the server is ignored.
    static QString GetName(const TSid& sid, const QString& serverName = {});
    static TSidCache& Cache();
};

/// The user name of a uid; the number as text when it has none.
QString UserNameOf(uid_t uid);

/// The access list (and mode) of the open file From onto the open file To; on a file
/// system without access lists the mode alone.
void CopyAccessList(int fromFd, int toFd);
/// Folder gets Template's access and default lists; the mode alone where the file system
/// has no access lists.
void CopyFolderAccessLists(const QString& templateFolder, const QString& folder);
