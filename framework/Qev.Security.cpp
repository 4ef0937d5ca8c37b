/*
 * Carries Windows-style owners, access lists and privileges over to uids, gids, POSIX ACLs and
 * capabilities. Reading turns the entries of a path's access ACL, and of a folder's default ACL,
 * into allow elements with SIDs. Writing sorts the elements, folds them back into one entry per
 * POSIX place and sets the ACLs. TFileSecurity keeps the list it last read or wrote, and
 * GrantAccessToEveryone edits a copy of it for one path or a tree. Names and SIDs are matched
 * through one shared cache. Reading a list and changing an owner raise on failure, while writing a
 * list returns false with the last error set.
 */
#include "framework/Qev.Security.h"

#include "framework/Qev.Debug.h"
#include "platform/clock/Clock.h"
#include "platform/rtl/ErrorCodes.h"
#include "platform/rtl/Exception.h"

#include <QDir>
#include <QFile>

#include <acl/libacl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/acl.h>
#include <sys/capability.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <set>

namespace {

using namespace TAccessRights;

constexpr quint64 WorldAuthority = 1;
constexpr quint64 CreatorAuthority = 3;
constexpr quint64 UnixAuthority = 22;
constexpr quint32 UnixUsers = 1;
constexpr quint32 UnixGroups = 2;
// No account of that name (ERROR_NONE_MAPPED).
constexpr int ErrorNoneMapped = 1332;
// Marks elements that stand for a folder's default ACL: passed on to new files and folders,
// without effect on the folder itself. WriteAccessList relies on InheritOnly to keep them out of
// the access ACL.
constexpr quint8 DefaultEntryFlags = ObjectInherit | ContainerInherit | InheritOnly;

QByteArray Native(const QString& path)
{
    // The result is a temporary at every call here, so its constData() pointer is good only until
    // the end of the full expression that uses it.
    return QFile::encodeName(path);
}

std::optional<QString> LookUpUser(uid_t uid)
{
    std::vector<char> buffer(16384);
    passwd entry {};
    passwd* found = nullptr;
    // The strings in entry point into buffer, so the name is copied into a QString before buffer
    // goes away. An entry too large for the buffer makes the call fail and looks the same as an
    // unknown uid.
    if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found)
        return QString::fromLocal8Bit(found->pw_name);
    return std::nullopt;
}

std::optional<QString> LookUpGroup(gid_t gid)
{
    std::vector<char> buffer(16384);
    group entry {};
    group* found = nullptr;
    if (::getgrgid_r(gid, &entry, buffer.data(), buffer.size(), &found) == 0 && found)
        return QString::fromLocal8Bit(found->gr_name);
    return std::nullopt;
}

std::optional<TSid> UserNamed(const QString& name)
{
    std::vector<char> buffer(16384);
    passwd entry {};
    passwd* found = nullptr;
    if (::getpwnam_r(name.toLocal8Bit().constData(), &entry, buffer.data(), buffer.size(), &found) == 0 && found)
        return TSid::User(found->pw_uid);
    return std::nullopt;
}

std::optional<TSid> GroupNamed(const QString& name)
{
    std::vector<char> buffer(16384);
    group entry {};
    group* found = nullptr;
    if (::getgrnam_r(name.toLocal8Bit().constData(), &entry, buffer.data(), buffer.size(), &found) == 0 && found)
        return TSid::Group(found->gr_gid);
    return std::nullopt;
}

[[noreturn]] void RaiseErrno()
{
    // Reads errno, so it has to follow the failed call directly; another system call in between
    // could replace the code.
    RaiseLastOSError(SetLastErrorFromErrno());
}

struct stat LstatOrRaise(const QString& path)
{
    struct stat status {};
    // lstat describes a symbolic link itself, not its target.
    if (::lstat(Native(path).constData(), &status) != 0)
        RaiseErrno();
    return status;
}

// ---- access lists --------------------------------------------------------------------

/// Frees a libacl object at the end of a scope.
class TAcl
{
public:
    // Takes ownership of acl; null is allowed and stands for a failed libacl call.
    explicit TAcl(acl_t acl = nullptr)
        : m_acl(acl)
    {
    }
    ~TAcl()
    {
        if (m_acl)
            acl_free(m_acl);
    }
    // Two copies would free the same ACL twice.
    TAcl(const TAcl&) = delete;
    TAcl& operator=(const TAcl&) = delete;
    // A reference, so that a caller can put an ACL into an empty holder. Assigning does not free
    // what was held before.
    acl_t& Get() { return m_acl; }
    explicit operator bool() const { return m_acl != nullptr; }

private:
    acl_t m_acl;
};

quint32 MaskOf(acl_permset_t permissions)
{
    quint32 mask = 0;
    if (acl_get_perm(permissions, ACL_READ) == 1)
        mask |= Read;
    if (acl_get_perm(permissions, ACL_WRITE) == 1)
        mask |= Write;
    if (acl_get_perm(permissions, ACL_EXECUTE) == 1)
        mask |= Execute;
    return mask;
}

unsigned PermissionsOf(quint32 mask)
{
    // Specific and generic rights fold into the same three POSIX bits, and other bits of the mask
    // are dropped. Read | GenericWrite, for example, gives ACL_READ | ACL_WRITE.
    unsigned permissions = 0;
    if (mask & (Read | GenericRead))
        permissions |= ACL_READ;
    if (mask & (Write | GenericWrite))
        permissions |= ACL_WRITE;
    if (mask & (Execute | GenericExecute))
        permissions |= ACL_EXECUTE;
    return permissions;
}

template <typename Id>
Id QualifierOf(acl_entry_t entry)
{
    // libacl allocates the qualifier, so the id is copied out before it is freed. A failed call
    // gives Id(-1).
    void* qualifier = acl_get_qualifier(entry);
    const Id id = qualifier ? *static_cast<Id*>(qualifier) : Id(-1);
    if (qualifier)
        acl_free(qualifier);
    return id;
}

std::optional<TSid> SidOfEntry(acl_entry_t entry, const struct stat& status, bool isDefault)
{
    acl_tag_t tag = ACL_UNDEFINED_TAG;
    acl_get_tag_type(entry, &tag);
    // The owner and group entries of a default ACL apply to whoever creates the new object, so
    // they become the CREATOR SIDs instead of the folder's present owner and group. KeyOf makes
    // the reverse choice from the same isDefault flag; the two must stay in step or a list read
    // and written back would land in other entries.
    switch (tag) {
    case ACL_USER_OBJ: return isDefault ? TSid::CreatorOwner() : TSid::User(status.st_uid);
    case ACL_GROUP_OBJ: return isDefault ? TSid::CreatorGroup() : TSid::Group(status.st_gid);
    case ACL_USER: return TSid::User(QualifierOf<uid_t>(entry));
    case ACL_GROUP: return TSid::Group(QualifierOf<gid_t>(entry));
    case ACL_OTHER: return TSid::Everyone();
    default: return std::nullopt; // the mask entry is recomputed on every write
    }
}

void AppendEntries(acl_t acl, const struct stat& status, bool isDefault, std::vector<TAccessControlElement>& items)
{
    acl_entry_t entry = nullptr;
    // acl_get_entry returns 1 for an entry, 0 at the end and -1 on an error; the last two both end
    // the loop.
    for (int which = ACL_FIRST_ENTRY; acl_get_entry(acl, which, &entry) == 1; which = ACL_NEXT_ENTRY) {
        const std::optional<TSid> sid = SidOfEntry(entry, status, isDefault);
        if (!sid)
            continue;
        acl_permset_t permissions = nullptr;
        acl_get_permset(entry, &permissions);
        items.emplace_back(*sid, TAccessControlElement::Allow, MaskOf(permissions),
                           isDefault ? DefaultEntryFlags : quint8(0));
    }
}

TAccessControlList ReadAccessList(const QString& path)
{
    const struct stat status = LstatOrRaise(path);
    TAccessControlList list;
    TAcl access(acl_get_file(Native(path).constData(), ACL_TYPE_ACCESS));
    // A file system without ACLs still has mode bits. They are turned into an equivalent
    // three-entry ACL: mode 0640 gives owner rw, group r and others nothing. WriteAccessList has
    // no such fallback and reports ERROR_NOT_SUPPORTED.
    if (!access && errno == ENOTSUP)
        access.Get() = acl_from_mode(status.st_mode);
    if (!access)
        RaiseErrno();
    AppendEntries(access.Get(), status, false, list.Items);
    // Only folders can have a default ACL. One that cannot be read adds no elements and raises
    // nothing.
    if (S_ISDIR(status.st_mode)) {
        TAcl defaults(acl_get_file(Native(path).constData(), ACL_TYPE_DEFAULT));
        if (defaults)
            AppendEntries(defaults.Get(), status, true, list.Items);
    }
    return list;
}

/// An entry's place in a POSIX list: tag and, for named entries, the uid or gid.
using TEntryKey = std::pair<acl_tag_t, id_t>;
using TEntries = std::map<TEntryKey, unsigned>;

std::optional<TEntryKey> KeyOf(const TSid& sid, const struct stat& status, bool isDefault)
{
    if (sid == TSid::Everyone())
        return TEntryKey{ACL_OTHER, 0};
    // The owner's own uid means the owner entry only in the access ACL. In a default ACL it stays
    // a named user entry, since the creator of a new object may be somebody else. An empty Uid()
    // compares unequal to st_uid, so group SIDs fall through to the tests below.
    if (sid == TSid::CreatorOwner() || (!isDefault && sid.Uid() == status.st_uid))
        return TEntryKey{ACL_USER_OBJ, 0};
    if (sid == TSid::CreatorGroup() || (!isDefault && sid.Gid() == status.st_gid))
        return TEntryKey{ACL_GROUP_OBJ, 0};
    if (const auto uid = sid.Uid())
        return TEntryKey{ACL_USER, *uid};
    if (const auto gid = sid.Gid())
        return TEntryKey{ACL_GROUP, *gid};
    // Only the Everyone, CREATOR, user and group SIDs have a place in a POSIX list; the writer
    // rejects the rest.
    return std::nullopt;
}

/// The owner, owning-group and other entries of Acl.
TEntries BaseEntriesOf(acl_t acl)
{
    TEntries entries;
    acl_entry_t entry = nullptr;
    // A null Acl is accepted and gives no entries, which WriteAccessList needs for a default ACL
    // it could not read.
    for (int which = ACL_FIRST_ENTRY; acl && acl_get_entry(acl, which, &entry) == 1; which = ACL_NEXT_ENTRY) {
        acl_tag_t tag = ACL_UNDEFINED_TAG;
        acl_get_tag_type(entry, &tag);
        // Named entries are left out on purpose of the result: a named user or group that is
        // absent from the new list thereby loses its entry, while the three base entries keep
        // their rights unless the list mentions them.
        if (tag != ACL_USER_OBJ && tag != ACL_GROUP_OBJ && tag != ACL_OTHER)
            continue;
        acl_permset_t permissions = nullptr;
        acl_get_permset(entry, &permissions);
        entries[{tag, 0}] = PermissionsOf(MaskOf(permissions));
    }
    return entries;
}

/// A libacl list of Entries, with the mask computed when named entries need one.
acl_t BuildAcl(const TEntries& entries)
{
    // Room for one more entry than given, for the mask. The caller owns the result;
    // acl_create_entry may move the ACL, which is why it takes its address.
    acl_t acl = acl_init(int(entries.size()) + 1);
    bool named = false;
    for (const auto& [key, permissions] : entries) {
        acl_entry_t entry = nullptr;
        acl_create_entry(&acl, &entry);
        acl_set_tag_type(entry, key.first);
        if (key.first == ACL_USER || key.first == ACL_GROUP) {
            named = true;
            const id_t id = key.second;
            acl_set_qualifier(entry, &id);
        }
        acl_permset_t permissionSet = nullptr;
        acl_get_permset(entry, &permissionSet);
        acl_clear_perms(permissionSet);
        for (const unsigned bit : {ACL_READ, ACL_WRITE, ACL_EXECUTE})
            if (permissions & bit)
                acl_add_perm(permissionSet, bit);
    }
    // POSIX demands a mask beside named entries, and acl_valid would refuse the ACL without one.
    // The computed mask is the union of the owning group's and all named entries' rights, so it
    // cuts none of them: group r and a named user rw give the mask rw.
    if (named)
        acl_calc_mask(&acl);
    return acl;
}

/// The system's order: plain entries, then inheritable ones, then inherited ones; deny
/// before allow in each group.
std::vector<TAccessControlElement> SystemOrder(std::vector<TAccessControlElement> items)
{
    // Ranks run from 0 to 5: a plain deny is 0, a plain allow 1, an inheritable allow 3 and an
    // inherited allow 5. Inherited is tested first, so an element that is both inherited and
    // inheritable goes into the last group.
    const auto rank = [](const TAccessControlElement& item) {
        const int group = (item.Flags & Inherited) ? 2 : (item.Flags & (ObjectInherit | ContainerInherit)) ? 1 : 0;
        return group * 2 + (item.Kind == TAccessControlElement::Deny ? 0 : 1);
    };
    // A stable sort keeps the given order among elements of equal rank.
    std::stable_sort(items.begin(), items.end(),
                     [&](const auto& left, const auto& right) { return rank(left) < rank(right); });
    return items;
}

bool Fail(int code)
{
    SetLastError(code);
    return false;
}

bool SetAcl(const QString& path, acl_type_t type, acl_t acl)
{
    // Checked before the file is touched, so an ACL with missing or duplicate entries gets its own
    // error code and changes nothing.
    if (acl_valid(acl) != 0)
        return Fail(ERROR_INVALID_PARAMETER);
    if (acl_set_file(Native(path).constData(), type, acl) == 0)
        return true;
    return Fail(errno == ENOTSUP ? ERROR_NOT_SUPPORTED : WinErrorFromErrno(errno));
}

/// The entries of one list being written: the first list entry for a place replaces the
/// present rights, further ones add to them.
struct TTarget
{
    TEntries Entries;
    // Places already named by the new list, as opposed to those only carried over from the present
    // ACL.
    std::set<TEntryKey> Given;

    // With others at r (4) in the present ACL, a first Everyone element granting w (2) makes the
    // entry 2, not 6. A second one granting r then makes it 6.
    void Add(const TEntryKey& key, unsigned permissions)
    {
        unsigned& entry = Entries[key];
        entry = Given.insert(key).second ? permissions : entry | permissions;
    }
};

bool WriteAccessList(const QString& path, const std::vector<TAccessControlElement>& items)
{
    struct stat status {};
    if (::lstat(Native(path).constData(), &status) != 0)
        return Fail(SetLastErrorFromErrno());
    const bool folder = S_ISDIR(status.st_mode);
    TAcl present(acl_get_file(Native(path).constData(), ACL_TYPE_ACCESS));
    if (!present)
        return Fail(errno == ENOTSUP ? ERROR_NOT_SUPPORTED : WinErrorFromErrno(errno));
    // Starts from the present owner, group and other rights, because a valid ACL needs all three
    // even when the list names none of them.
    TTarget access{BaseEntriesOf(present.Get()), {}};
    std::optional<TTarget> inherited;
    // All elements are checked and collected before the first write, so an unsupported element
    // leaves the path unchanged. Deny elements are refused because POSIX entries can only grant.
    for (const TAccessControlElement& item : items) {
        if (item.Kind != TAccessControlElement::Allow)
            return Fail(ERROR_NOT_SUPPORTED);
        const unsigned permissions = PermissionsOf(item.Mask);
        // One element can serve both ACLs: without InheritOnly it goes into the access ACL, and
        // with an inherit flag on a folder into the default ACL as well. On a file the inherit
        // flags have no effect.
        if (!(item.Flags & InheritOnly)) {
            const auto key = KeyOf(item.Sid, status, false);
            if (!key)
                return Fail(ERROR_INVALID_PARAMETER);
            access.Add(*key, permissions);
        }
        if (folder && (item.Flags & (ObjectInherit | ContainerInherit))) {
            const auto key = KeyOf(item.Sid, status, true);
            if (!key)
                return Fail(ERROR_INVALID_PARAMETER);
            // The default ACL is loaded on the first inheritable element only. That inherited
            // stays empty otherwise is what tells the code below to remove the default ACL.
            if (!inherited) {
                TAcl presentDefault(acl_get_file(Native(path).constData(), ACL_TYPE_DEFAULT));
                inherited = TTarget{BaseEntriesOf(presentDefault.Get()), {}};
            }
            inherited->Add(*key, permissions);
        }
    }
    // The access and default ACLs are set by separate calls, access first; a failure here leaves
    // the default ACL as it was.
    TAcl accessAcl(BuildAcl(access.Entries));
    if (!SetAcl(path, ACL_TYPE_ACCESS, accessAcl.Get()))
        return false;
    if (!folder)
        return true;
    // No inheritable element means the folder passes nothing on, so an existing default ACL is
    // deleted. Where ACLs are unsupported there is none to delete, which counts as success.
    if (!inherited) {
        if (acl_delete_def_file(Native(path).constData()) != 0 && errno != ENOTSUP)
            return Fail(WinErrorFromErrno(errno));
        return true;
    }
    // The entries POSIX requires and the list lacks: those of the access list.
    for (const acl_tag_t tag : {ACL_USER_OBJ, ACL_GROUP_OBJ, ACL_OTHER})
        inherited->Entries.try_emplace({tag, 0}, access.Entries[{tag, 0}]);
    // For a folder of mode 0750 without a default ACL and one inheritable Everyone rwx element,
    // the default ACL becomes owner rwx, group r-x, others rwx.
    TAcl defaultAcl(BuildAcl(inherited->Entries));
    return SetAcl(path, ACL_TYPE_DEFAULT, defaultAcl.Get());
}

// ---- capabilities --------------------------------------------------------------------

void* ReadProcessCapabilities()
{
    return cap_get_proc();
}

// Gives the cap_t that EnablePrivilege works on and frees. Atomic because SetCapabilityReader can
// exchange it while another thread calls it.
std::atomic<TSecurity::TCapabilityReader> g_capabilityReader{&ReadProcessCapabilities};

std::vector<cap_value_t> CapabilitiesOf(const QString& privilege)
{
    if (privilege == QLatin1String("SeBackupPrivilege"))
        return {CAP_DAC_READ_SEARCH};
    if (privilege == QLatin1String("SeTakeOwnershipPrivilege"))
        return {CAP_CHOWN};
    // Restoring needs both: one capability bypasses permission checks on access, the other the
    // ownership checks on changing modes and ACLs.
    if (privilege == QLatin1String("SeRestorePrivilege"))
        return {CAP_DAC_OVERRIDE, CAP_FOWNER};
    return {};
}

// State of the retry limit in EnableBackupPrivilege, shared by the whole process.
std::atomic<bool> g_backupTried{false};
std::atomic<quint64> g_lastBackupAttempt{0};

} // namespace

// ---- TSid ----------------------------------------------------------------------------

TSid::TSid(quint64 authority, std::vector<quint32> subAuthorities)
    : m_authority(authority)
    , m_subAuthorities(std::move(subAuthorities))
{
}

TSid TSid::Everyone() { return {WorldAuthority, {0}}; }
TSid TSid::CreatorOwner() { return {CreatorAuthority, {0}}; }
TSid TSid::CreatorGroup() { return {CreatorAuthority, {1}}; }
// The first sub-authority keeps uids and gids apart: uid 1000 is S-1-22-1-1000 and gid 1000 is
// S-1-22-2-1000. Uid() and Gid() accept exactly this shape.
TSid TSid::User(uid_t uid) { return {UnixAuthority, {UnixUsers, quint32(uid)}}; }
TSid TSid::Group(gid_t gid) { return {UnixAuthority, {UnixGroups, quint32(gid)}}; }

std::optional<TSid> TSid::FromString(const QString& text)
{
    const QStringList parts = text.trimmed().split(u'-');
    // Four parts are the least: "S", the revision 1, the authority and one sub-authority.
    // "S-1-1-0" passes and "S-1-1" does not.
    if (parts.size() < 4 || parts[0].compare(QLatin1String("S"), Qt::CaseInsensitive) != 0 || parts[1] != u'1')
        return std::nullopt;
    bool ok = false;
    const quint64 authority = parts[2].toULongLong(&ok);
    // The authority of a SID has 48 bits.
    if (!ok || authority > 0xFFFFFFFFFFFFull)
        return std::nullopt;
    std::vector<quint32> subAuthorities;
    for (qsizetype i = 3; i < parts.size(); ++i) {
        const quint32 value = parts[i].toUInt(&ok);
        if (!ok)
            return std::nullopt;
        subAuthorities.push_back(value);
    }
    return TSid(authority, std::move(subAuthorities));
}

QString TSid::ToString() const
{
    QString text = QStringLiteral("S-1-") + QString::number(m_authority);
    for (const quint32 value : m_subAuthorities)
        text += u'-' + QString::number(value);
    return text;
}

std::optional<uid_t> TSid::Uid() const
{
    if (m_authority == UnixAuthority && m_subAuthorities.size() == 2 && m_subAuthorities[0] == UnixUsers)
        return uid_t(m_subAuthorities[1]);
    return std::nullopt;
}

std::optional<gid_t> TSid::Gid() const
{
    if (m_authority == UnixAuthority && m_subAuthorities.size() == 2 && m_subAuthorities[0] == UnixGroups)
        return gid_t(m_subAuthorities[1]);
    return std::nullopt;
}

size_t qHash(const TSid& sid, size_t seed)
{
    // Hashes the text form, which covers the authority and every sub-authority.
    return qHash(sid.ToString(), seed);
}

// ---- elements and lists --------------------------------------------------------------

TAccessControlElement::TAccessControlElement(TSid sid, TKind kind, quint32 mask, quint8 flags)
    : Sid(std::move(sid))
    , Kind(kind)
    , Mask(mask)
    , Flags(flags)
{
}

QString TAccessControlElement::AccountName() const
{
    // Looked up on first use and then kept in the element, so later calls skip the lookup.
    if (m_accountName.isEmpty())
        m_accountName = TSID2Username::GetName(Sid);
    return m_accountName;
}

QString TAccessControlList::ToString() const
{
    // A list that is not present restricts nobody, while a present but empty one grants nothing.
    // The two must not be confused.
    if (!Present)
        return QStringLiteral("Everyone: +r+w+x");
    if (Items.empty())
        return QStringLiteral("Everyone: -r-w-x");
    // Accounts in order of first appearance, each once, so several elements of one account end up
    // in one group of letters.
    std::vector<TSid> accounts;
    for (const TAccessControlElement& item : Items)
        if (std::find(accounts.begin(), accounts.end(), item.Sid) == accounts.end())
            accounts.push_back(item.Sid);
    static constexpr std::pair<quint32, char16_t> letters[] = {{Read, u'r'}, {Write, u'w'}, {Execute, u'x'}};
    QString text;
    for (const TSid& account : accounts) {
        text += TSID2Username::GetName(account) + QStringLiteral(": ");
        for (const auto& [bit, letter] : letters) {
            // The first element that mentions a right decides its sign, later ones are ignored.
            // Allow r and w for root gives "root: +r+w-"; the closing "-" ends each account, and a
            // right nobody mentions is left out.
            const auto first = std::find_if(Items.begin(), Items.end(), [&](const TAccessControlElement& item) {
                return item.Sid == account && (item.Mask & bit);
            });
            if (first != Items.end()) {
                text += QChar(first->Kind == TAccessControlElement::Allow ? u'+' : u'-');
                text += QChar(letter);
            }
        }
        text += u'-';
    }
    return text;
}

// ---- objects with security -----------------------------------------------------------

namespace {

/// A user and a group may share a name: an owner is looked up among the users first, a
/// group among the groups.
TSid AccountOfKind(const QString& name, std::optional<TSid> (*lookUp)(const QString&))
{
    // Asking for the wanted kind first avoids the shared cache, which could return the group for a
    // name that is also a user's. The fallback also accepts SID text and raises when nothing
    // matches.
    if (const std::optional<TSid> sid = lookUp(name))
        return *sid;
    return TSecurity::LookupAccountName(name);
}

} // namespace

void TObjectWithSecurity::SetOwnerName(const QString& name)
{
    SetOwner(AccountOfKind(name, UserNamed));
}

void TObjectWithSecurity::SetGroupName(const QString& name)
{
    SetGroup(AccountOfKind(name, GroupNamed));
}

TFileSecurity::TFileSecurity(const QString& path)
    : m_path(path)
{
}

QString TFileSecurity::GetOwnerName()
{
    return TSID2Username::GetName(TSid::User(LstatOrRaise(m_path).st_uid));
}

QString TFileSecurity::GetGroupName()
{
    return TSID2Username::GetName(TSid::Group(LstatOrRaise(m_path).st_gid));
}

void TFileSecurity::SetOwner(const TSid& sid)
{
    // The result is ignored because lchown decides: it may succeed without the privilege, and its
    // own error is the one to report.
    TSecurity::EnableTakeOwnershipPrivileges();
    const std::optional<uid_t> uid = sid.Uid();
    if (!uid)
        RaiseLastOSError(ErrorNoneMapped);
    // The id -1 leaves the group as it is. lchown changes a link itself, not its target.
    if (::lchown(Native(m_path).constData(), *uid, gid_t(-1)) != 0)
        RaiseErrno();
}

void TFileSecurity::SetGroup(const TSid& sid)
{
    TSecurity::EnableTakeOwnershipPrivileges();
    const std::optional<gid_t> gid = sid.Gid();
    if (!gid)
        RaiseLastOSError(ErrorNoneMapped);
    if (::lchown(Native(m_path).constData(), uid_t(-1), *gid) != 0)
        RaiseErrno();
}

TAccessControlList& TFileSecurity::GetAccessList()
{
    // Read from the path once and then kept. The reference lets a caller edit the kept list, but
    // nothing reaches the file before SetAccessList.
    if (!m_accessList)
        m_accessList = ReadAccessList(m_path);
    return *m_accessList;
}

bool TFileSecurity::SetAccessList(const TAccessControlList& list)
{
    std::vector<TAccessControlElement> items = SystemOrder(list.Items);
    if (!WriteAccessList(m_path, items))
        return false;
    // The kept list is replaced only after a successful write, in the sorted order that was
    // written.
    m_accessList = TAccessControlList{std::move(items), true};
    return true;
}

bool TFileSecurity::GrantAccessToEveryone(const QString& path, bool recursive, bool isChild)
{
    struct stat status {};
    if (::lstat(Native(path).constData(), &status) != 0)
        return Fail(SetLastErrorFromErrno());
    // Links count as done. The ACL calls follow links, so going on would change a target that may
    // lie outside the tree.
    if (S_ISLNK(status.st_mode))
        return true;
    const bool folder = S_ISDIR(status.st_mode);
    // Execute is granted to folders, which need it to be entered, and to files their owner may
    // execute: mode 0644 gives rw, 0755 gives rwx.
    quint32 mask = Read | Write;
    if (folder || (status.st_mode & S_IXUSR))
        mask |= Execute;
    TFileSecurity security(path);
    TAccessControlList list;
    try {
        list = security.GetAccessList();
    } catch (const EOSError& error) {
        // Turns the exception into the false and last error that callers of this function expect,
        // also through the recursion.
        return Fail(error.ErrorCode());
    }
    auto& items = list.Items;
    const auto everyone = std::find_if(items.begin(), items.end(), [](const TAccessControlElement& item) {
        return item.Sid == TSid::Everyone() && !(item.Flags & InheritOnly);
    });
    // The old element must go, since TTarget::Add joins elements of the same place: an old r-x
    // left beside the new rw would give rwx.
    if (everyone != items.end())
        items.erase(everyone);
    const quint8 inherited = isChild ? Inherited : 0;
    items.emplace_back(TSid::Everyone(), TAccessControlElement::Allow, mask, inherited);
    // Folders also get the right in their default ACL, so that items created later receive it.
    if (folder) {
        const auto defaultEveryone = std::find_if(items.begin(), items.end(), [](const TAccessControlElement& item) {
            return item.Sid == TSid::Everyone() && (item.Flags & InheritOnly);
        });
        if (defaultEveryone != items.end())
            items.erase(defaultEveryone);
        items.emplace_back(TSid::Everyone(), TAccessControlElement::Allow, mask, DefaultEntryFlags | inherited);
    }
    if (!security.SetAccessList(list))
        return false;
    if (!recursive || !folder)
        return true;
    // The folder itself is done by now; its files follow, then its subfolders. The first failure
    // ends the walk, and what was granted before it stays.
    const QDir dir(path);
    const QDir::Filters hidden = QDir::Hidden | QDir::System | QDir::NoDotAndDotDot;
    for (const QString& name : dir.entryList(QDir::Files | hidden, QDir::Name))
        if (!GrantAccessToEveryone(dir.filePath(name), true, true))
            return false;
    for (const QString& name : dir.entryList(QDir::Dirs | QDir::NoSymLinks | hidden, QDir::Name))
        if (!GrantAccessToEveryone(dir.filePath(name), true, true))
            return false;
    return true;
}

// ---- TSecurity -----------------------------------------------------------------------

bool TSecurity::NameToSid(const QString& name, TSid& sid)
{
    // Order matters: a cached name wins, then users, then groups, and SID text is parsed only when
    // no account has that name.
    if (TSID2Username::Cache().TryFindKey(name, sid))
        return true;
    for (const auto& lookUp : {UserNamed, GroupNamed}) {
        if (const std::optional<TSid> found = lookUp(name)) {
            sid = *found;
            return true;
        }
    }
    if (!name.startsWith(QLatin1String("S-1"), Qt::CaseInsensitive))
        return false;
    const std::optional<TSid> parsed = TSid::FromString(name);
    if (parsed)
        sid = *parsed;
    return parsed.has_value();
}

TSid TSecurity::LookupAccountName(const QString& name)
{
    TSid sid;
    if (!NameToSid(name, sid))
        RaiseLastOSError(ErrorNoneMapped);
    return sid;
}

bool TSecurity::EnablePrivilege(const QString& name)
{
    const std::vector<cap_value_t> capabilities = CapabilitiesOf(name);
    if (capabilities.empty())
        return false;
    const cap_t state = static_cast<cap_t>(g_capabilityReader.load()());
    if (!state)
        return false;
    bool permitted = true;
    // Every capability of the privilege has to be in the permitted set, as only those can become
    // effective. If one is missing, nothing is changed.
    for (const cap_value_t capability : capabilities) {
        cap_flag_value_t value = CAP_CLEAR;
        permitted = permitted && cap_get_flag(state, capability, CAP_PERMITTED, &value) == 0 && value == CAP_SET;
    }
    // The change is made in the copy held by state and takes effect only with cap_set_proc. On
    // Linux, capabilities belong to a thread, so other threads that already run may not gain them.
    const bool raised = permitted
                     && cap_set_flag(state, CAP_EFFECTIVE, int(capabilities.size()), capabilities.data(), CAP_SET) == 0
                     && cap_set_proc(state) == 0;
    cap_free(state);
    return raised;
}

bool TSecurity::EnableBackupPrivilege()
{
    const quint64 now = Clock::TickCount();
    // At most one attempt per 500 ticks: 500 after the last one is still refused, 501 is tried.
    // The refusal returns false whatever the last attempt gave. The flag lets the very first call
    // through even when the tick count itself is below 500.
    if (g_backupTried.load() && now - g_lastBackupAttempt.load() <= 500)
        return false;
    g_backupTried = true;
    g_lastBackupAttempt = now;
    return EnablePrivilege(QStringLiteral("SeBackupPrivilege"));
}

bool TSecurity::EnableTakeOwnershipPrivileges()
{
    // Stored first so that the second privilege is tried even when this one fails; the result is
    // true only for both.
    const bool takeOwnership = EnablePrivilege(QStringLiteral("SeTakeOwnershipPrivilege"));
    return EnablePrivilege(QStringLiteral("SeRestorePrivilege")) && takeOwnership;
}

TSid TSecurity::GetCurrentUserSid()
{
    return TSid::User(::geteuid());
}

bool TSecurity::AddCertificateFile(const QString&, bool)
{
    TDebug::Log(QStringLiteral("AddCertificateFile: not supported on this system"));
    return false;
}

TSecurity::TCapabilityReader TSecurity::SetCapabilityReader(TCapabilityReader reader)
{
    // Returns the former reader so that a caller can put it back; null selects the reader of the
    // process's own capabilities.
    return g_capabilityReader.exchange(reader ? reader : &ReadProcessCapabilities);
}

// ---- names ---------------------------------------------------------------------------

TSidCache& TSID2Username::Cache()
{
    static TSidCache cache;
    return cache;
}

QString TSID2Username::GetName(const TSid& sid, const QString&)
{
    QString name;
    if (Cache().TryGetValue(sid, name))
        return name;
    if (sid == TSid::Everyone())
        name = QStringLiteral("Everyone");
    else if (sid == TSid::CreatorOwner())
        name = QStringLiteral("CREATOR OWNER");
    else if (sid == TSid::CreatorGroup())
        name = QStringLiteral("CREATOR GROUP");
    else if (const auto uid = sid.Uid())
        name = LookUpUser(*uid).value_or(sid.ToString());
    else if (const auto gid = sid.Gid())
        name = LookUpGroup(*gid).value_or(sid.ToString());
    else
        name = sid.ToString();
    // Fallback SID text is cached too, so an account without a name is not looked up again while
    // its entry stays in the cache.
    Cache().AddOrSetValue(sid, name);
    return name;
}

QString UserNameOf(uid_t uid)
{
    // Falls back to the bare number, "1000", where GetName gives the SID text, and does not use
    // the cache.
    return LookUpUser(uid).value_or(QString::number(uid));
}

void CopyAccessList(int fromFd, int toFd)
{
    // Copies the mode bits along with the ACL. The path arguments serve only error messages, so
    // null will do with open descriptors.
    perm_copy_fd(nullptr, fromFd, nullptr, toFd, nullptr);
}

void CopyFolderAccessLists(const QString& templateFolder, const QString& folder)
{
    for (const acl_type_t type : {ACL_TYPE_ACCESS, ACL_TYPE_DEFAULT}) {
        // Each ACL is copied on its own: one that cannot be read is skipped and the other still
        // copied.
        TAcl acl(acl_get_file(Native(templateFolder).constData(), type));
        if (acl)
            acl_set_file(Native(folder).constData(), type, acl.Get());
    }
}
