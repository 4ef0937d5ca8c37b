/*
 * Checks access lists, SIDs and privileges, a Windows-style interface laid over POSIX ACLs, user
 * and group ids and Linux capabilities. SecurityTest gives each test a folder of its own and skips
 * the test where the file system takes no ACLs. Tests that write access lists look at the result
 * with libacl through AclText, so a mistake shared by the classes' own reading and writing would
 * still show. Where the outcome depends on who runs the tests, it is worked out from the running
 * process or tried through RunUnprivileged.
 */
#include "framework/Qev.Security.h"

#include "framework/Qev.FileUtils.h"
#include "platform/clock/Clock.h"
#include "platform/rtl/ErrorCodes.h"
#include "platform/rtl/Exception.h"
#include "support/TestEnvironment.h"
#include "support/Unprivileged.h"

#include <QDir>
#include <QFile>

#include <acl/libacl.h>
#include <sys/acl.h>
#include <sys/capability.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <iostream>

namespace {

using namespace TAccessRights;

/// A uid that is neither the test's nor the file's, for named entries.
constexpr uid_t OtherUid = 4242;

QByteArray Native(const QString& path)
{
    return QFile::encodeName(path);
}

class SecurityTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder = TestEnvironment::Root() + "/security-" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
        // A folder left by an earlier run is cleared first. The ACL probe comes after mkpath
        // because it creates a file in the folder, and GTEST_SKIP here keeps the test body from
        // running.
        QDir(folder).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(folder));
        if (!AclsWork())
            GTEST_SKIP() << "the test folder's file system refuses access lists";
    }
    void TearDown() override { QDir(folder).removeRecursively(); }

    // The mode is set by chmod after closing, since the umask would cut a mode given at creation.
    // The check is an EXPECT because gtest's ASSERT can't be used in a function that returns a
    // value.
    QString MakeFile(const QString& name, mode_t mode)
    {
        const QString path = folder + u'/' + name;
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("x");
        file.close();
        ::chmod(Native(path).constData(), mode);
        return path;
    }

    bool AclsWork()
    {
        const QString probe = MakeFile("probe", 0600);
        // The entry for a named user is the point of the probe: mode bits alone can't hold it, so
        // a file system without ACL support has to refuse it.
        acl_t acl = acl_from_text("u::rw-,u:4242:r--,g::---,m::r--,o::---");
        const bool works = acl_set_file(Native(probe).constData(), ACL_TYPE_ACCESS, acl) == 0;
        acl_free(acl);
        QFile::remove(probe);
        return works;
    }

    static QString AclText(const QString& path, acl_type_t type = ACL_TYPE_ACCESS)
    {
        acl_t acl = acl_get_file(Native(path).constData(), type);
        if (!acl)
            return QString();
        // Numeric ids keep the text the same whether or not uid 4242 has an account. The text and
        // the list are separate allocations, and each needs its own acl_free.
        char* text = acl_to_any_text(acl, nullptr, ',', TEXT_NUMERIC_IDS);
        const QString result = QString::fromLatin1(text);
        acl_free(text);
        acl_free(acl);
        return result;
    }

    QString folder;
};

TEST(Sid, TextForms)
{
    EXPECT_EQ(TSid::Everyone().ToString(), "S-1-1-0");
    EXPECT_EQ(TSid::User(1000).ToString(), "S-1-22-1-1000");
    EXPECT_EQ(TSid::Group(100).ToString(), "S-1-22-2-100");
    EXPECT_EQ(TSid(5, {21, 4294967295u}).ToString(), "S-1-5-21-4294967295");
    EXPECT_EQ(TSid::FromString("s-1-22-1-77")->Uid(), uid_t(77));
    EXPECT_FALSE(TSid::FromString("S-1-22-x").has_value());
}

TEST(Sid, NamesOfAccounts)
{
    EXPECT_EQ(TSID2Username::GetName(TSid::Everyone()), "Everyone");
    EXPECT_EQ(TSID2Username::GetName(TSid::CreatorOwner()), "CREATOR OWNER");
    EXPECT_EQ(TSID2Username::GetName(TSid::User(0)), "root");
    EXPECT_EQ(TSID2Username::GetName(TSid(5, {32, 544})), "S-1-5-32-544");
    TSid sid;
    ASSERT_TRUE(TSecurity::NameToSid("root", sid));
    EXPECT_EQ(sid, TSid::User(0));
    ASSERT_TRUE(TSecurity::NameToSid("S-1-22-2-4711", sid));
    EXPECT_EQ(sid, TSid::Group(4711));
    EXPECT_FALSE(TSecurity::NameToSid("no such account here", sid));
    EXPECT_THROW(TSecurity::LookupAccountName("no such account here"), EOSError);
    EXPECT_EQ(TSecurity::GetCurrentUserSid(), TSid::User(::geteuid()));
}

TEST_F(SecurityTest, PlainModeAsText)
{
    const QString file = MakeFile("plain", 0640);
    // Owner and group are read from the file, so the expected text fits whoever runs the test.
    // 0640 gives the owner +r+w, the group +r and Everyone no right.
    struct stat status {};
    ::lstat(Native(file).constData(), &status);
    TFileSecurity security(file);
    const QString owner = UserNameOf(status.st_uid);
    const QString group = TSID2Username::GetName(TSid::Group(status.st_gid));
    EXPECT_EQ(security.GetAccessList().ToString(), owner + ": +r+w-" + group + ": +r-Everyone: -");
    EXPECT_EQ(security.GetOwnerName(), owner);
    EXPECT_EQ(security.GetGroupName(), group);
}

TEST_F(SecurityTest, NamedUserEntryIsWrittenWithItsMask)
{
    const QString file = MakeFile("named", 0600);
    TFileSecurity security(file);
    TAccessControlList list = security.GetAccessList();
    list.Items.emplace_back(TSid::User(OtherUid), TAccessControlElement::Allow, Read | Write, 0);
    ASSERT_TRUE(security.SetAccessList(list));
    const QString text = AclText(file);
    EXPECT_TRUE(text.contains("user:4242:rw-")) << text.toStdString();
    // The mask is the union of the group's --- and the named user's rw-, hence rw-. It is not an
    // item of its own, which leaves four in the count below.
    EXPECT_TRUE(text.contains("mask::rw-")) << text.toStdString();
    EXPECT_TRUE(text.contains("user::rw-")) << text.toStdString();
    EXPECT_EQ(TFileSecurity(file).GetAccessList().Items.size(), 4u) << "owner, named user, group, other";
}

TEST_F(SecurityTest, FolderDefaultEntriesCarryTheInheritanceFlags)
{
    const QString sub = folder + "/sub";
    ASSERT_TRUE(QDir().mkdir(sub));
    TFileSecurity security(sub);
    TAccessControlList list = security.GetAccessList();
    // InheritOnly keeps the entry off the folder itself: it goes into the default list and not
    // into the access list. A default list also needs entries for owner, group and other, which
    // with the named user makes the four counted below.
    list.Items.emplace_back(TSid::User(OtherUid), TAccessControlElement::Allow, Read | Execute,
                            ObjectInherit | ContainerInherit | InheritOnly);
    ASSERT_TRUE(security.SetAccessList(list));
    EXPECT_TRUE(AclText(sub, ACL_TYPE_DEFAULT).contains("user:4242:r-x"));
    EXPECT_FALSE(AclText(sub).contains("4242"));
    int inheritable = 0;
    const TAccessControlList written = TFileSecurity(sub).GetAccessList();
    for (const TAccessControlElement& item : written.Items)
        if (item.Flags == (ObjectInherit | ContainerInherit | InheritOnly))
            ++inheritable;
    EXPECT_EQ(inheritable, 4) << "creator owner, named user, creator group, other";
}

TEST_F(SecurityTest, ADenyEntryCannotBeWritten)
{
    const QString file = MakeFile("deny", 0640);
    const QString before = AclText(file);
    TFileSecurity security(file);
    TAccessControlList list = security.GetAccessList();
    // POSIX ACLs can only grant, so they have no form for a Deny entry. The whole list is refused,
    // and the last check shows that the entries before it weren't written either.
    list.Items.emplace_back(TSid::User(OtherUid), TAccessControlElement::Deny, Write, 0);
    EXPECT_FALSE(security.SetAccessList(list));
    EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);
    EXPECT_EQ(AclText(file), before);
}

TEST_F(SecurityTest, GrantAccessToEveryoneWalksTheFolderButNoLink)
{
    const QString tree = folder + "/tree";
    ASSERT_TRUE(QDir().mkpath(tree + "/sub"));
    const QString outside = MakeFile("outside", 0600);
    const QString data = MakeFile("tree/data", 0600);
    const QString program = MakeFile("tree/program", 0700);
    ASSERT_EQ(::symlink(Native(outside).constData(), Native(tree + "/link").constData()), 0);

    ASSERT_TRUE(TFileSecurity::GrantAccessToEveryone(tree, true));

    // Folders get rwx for others in both lists, so items made in them later inherit it. Files get
    // execute only where they had it: data was 0600 and ends with rw-, program was 0700 and ends
    // with rwx.
    for (const QString& item : {tree, tree + "/sub"}) {
        EXPECT_TRUE(AclText(item).contains("other::rwx")) << item.toStdString();
        EXPECT_TRUE(AclText(item, ACL_TYPE_DEFAULT).contains("other::rwx")) << item.toStdString();
    }
    EXPECT_TRUE(AclText(data).contains("other::rw-")) << AclText(data).toStdString();
    EXPECT_TRUE(AclText(program).contains("other::rwx"));
    EXPECT_TRUE(AclText(outside).contains("other::---")) << "the link's target stays as it was";
}

TEST_F(SecurityTest, CopiesKeepTheAccessListOnlyWhenAsked)
{
    const QString source = MakeFile("source", 0600);
    TFileSecurity security(source);
    TAccessControlList list = security.GetAccessList();
    list.Items.emplace_back(TSid::User(OtherUid), TAccessControlElement::Allow, Read, 0);
    ASSERT_TRUE(security.SetAccessList(list));

    ASSERT_EQ(TFile::Copy(source, folder + "/kept", false, true), ERROR_SUCCESS);
    ASSERT_EQ(TFile::Copy(source, folder + "/plain", false, false), ERROR_SUCCESS);
    EXPECT_TRUE(AclText(folder + "/kept").contains("user:4242:r--"));
    EXPECT_FALSE(AclText(folder + "/plain").contains("4242"));
}

TEST_F(SecurityTest, NewFoldersTakeTheTemplatesAccessLists)
{
    const QString model = folder + "/model";
    ASSERT_TRUE(QDir().mkdir(model));
    acl_t defaults = acl_from_text("u::rwx,u:4242:r-x,g::r-x,m::r-x,o::---");
    ASSERT_EQ(acl_set_file(Native(model).constData(), ACL_TYPE_DEFAULT, defaults), 0);
    acl_free(defaults);

    ASSERT_EQ(TDirectory::Force(folder + "/a/b", model), ERROR_SUCCESS);
    for (const QString& made : {folder + "/a", folder + "/a/b"})
        EXPECT_TRUE(AclText(made, ACL_TYPE_DEFAULT).contains("user:4242:r-x")) << made.toStdString();
}

TEST(Privileges, BackupPrivilegeFollowsThePermittedCapabilities)
{
    // The expected answer comes from the permitted set of this process, so the test holds with and
    // without the capability.
    cap_t state = cap_get_proc();
    cap_flag_value_t permitted = CAP_CLEAR;
    cap_get_flag(state, CAP_DAC_READ_SEARCH, CAP_PERMITTED, &permitted);
    cap_free(state);
    std::cout << "CAP_DAC_READ_SEARCH is " << (permitted == CAP_SET ? "" : "not ") << "permitted here\n";
    EXPECT_EQ(TSecurity::EnablePrivilege("SeBackupPrivilege"), permitted == CAP_SET);
    EXPECT_FALSE(TSecurity::EnablePrivilege("SeShutdownPrivilege"));
    EXPECT_EQ(RunUnprivileged([] { return TSecurity::EnablePrivilege("SeBackupPrivilege") ? 1 : 0; }), 0);
}

TEST(Privileges, UnreadableCapabilitiesAreNoSuccess)
{
    // The reader set here stays in force after the test, so the previous one has to be put back or
    // later tests would go on getting null.
    const auto previous = TSecurity::SetCapabilityReader([]() -> void* { return nullptr; });
    EXPECT_FALSE(TSecurity::EnablePrivilege("SeBackupPrivilege"));
    TSecurity::SetCapabilityReader(previous);
}

TEST(Privileges, BackupPrivilegeIsTriedAtMostEvery500Milliseconds)
{
    ManualClock clock(QDateTime(QDate(2026, 1, 15), QTime(10, 0)), 5'000'000'000ull);
    ClockGuard guard(clock);
    int tries = 0;
    // The reader captures nothing, so it reaches the local count through a static pointer.
    static int* counter = nullptr;
    counter = &tries;
    const auto previous = TSecurity::SetCapabilityReader([]() -> void* {
        ++*counter;
        return nullptr;
    });
    TSecurity::EnableBackupPrivilege();
    // No time passes between the two calls, so the second gives false without asking the reader.
    // After 501 ms, just over the limit, the reader is asked again.
    EXPECT_FALSE(TSecurity::EnableBackupPrivilege());
    EXPECT_EQ(tries, 1);
    clock.Advance(501);
    TSecurity::EnableBackupPrivilege();
    EXPECT_EQ(tries, 2);
    TSecurity::SetCapabilityReader(previous);
}

TEST_F(SecurityTest, OwnerNeedsTheRight)
{
    const QString file = MakeFile("owned", 0644);
    // Giving a file away takes root's rights. Afterwards the file goes back to uid 0, so that the
    // unprivileged user below does not own it; gid -1 leaves the group alone.
    if (::geteuid() == 0) {
        TFileSecurity(file).SetOwnerName("nobody");
        struct stat status {};
        ::lstat(Native(file).constData(), &status);
        EXPECT_EQ(status.st_uid, UnprivilegedId);
        ::lchown(Native(file).constData(), 0, gid_t(-1));
    }
    // The unprivileged user must be able to reach the file, or the error could come from the path
    // and not from the change of owner.
    OpenTestRootToOthers();
    ::chmod(Native(folder).constData(), 0777);
    const int code = RunUnprivileged([&file] {
        try {
            TFileSecurity(file).SetOwnerName("root");
            return 0;
        } catch (const EOSError& error) {
            return error.ErrorCode();
        }
    });
    EXPECT_EQ(code, int(ERROR_ACCESS_DENIED));
}

TEST(Certificates, CannotBeInstalledAndTheFileStays)
{
    // There is no fixture here, so the file lies directly in the test root.
    const QString file = TestEnvironment::Root() + "/Qev-Software.cer";
    QFile cer(file);
    ASSERT_TRUE(cer.open(QIODevice::WriteOnly));
    cer.write("certificate");
    cer.close();
    EXPECT_FALSE(TSecurity::AddCertificateFile(file, true));
    EXPECT_TRUE(QFile::exists(file));
}

} // namespace
