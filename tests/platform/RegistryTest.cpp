/*
 * Exercises the XML-backed registry on three levels: RegistryStore with its Query, Change and
 * Batch callbacks on a whole tree, TRegistry with a current key, and TRegIniFile with sections.
 * The fixture points the store's static root folder at a folder named after the running test. Many
 * tests write, drop the trees in memory with Reopen and read again, so that what they compare
 * comes from the file. Forked children and threads check shared use and interrupted writes, while
 * other tests put hand-written XML in place before the store reads it.
 */
#include "platform/registry/RegIniFile.h"
#include "platform/registry/Registry.h"
#include "platform/registry/RegistryStore.h"
#include "platform/rtl/ErrorCodes.h"
#include "platform/rtl/Exception.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

// A file that cannot be opened gives an empty array, just like an empty file. Tests that compare
// the bytes before and after a step therefore write a value first, so that there is a file to
// compare.
QByteArray FileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// ASSERT_TRUE can only be used in a function returning void. When the open fails it leaves this
// function with a recorded failure, but the calling test goes on. Missing parent folders are
// created first, since opening a QFile does not create them.
void WriteFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

/// Runs child in a forked process and returns its exit code.
int RunInChild(const std::function<int()>& child)
{
    // The child starts with a copy of the store's memory and its root folder, so it works on the
    // same files. Leaving through _exit skips static destructors and exit handlers, which would
    // otherwise run in the child as well as in the test process.
    const pid_t pid = ::fork();
    if (pid == 0)
        ::_exit(child());
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child killed by a signal gives -1, which no normal exit code (0 to 255) can equal.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

/// Every test gets a registry folder of its own.
class RegistryTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Suite and test name together give a folder such as
        // registry/RegistryTest.LocalMachineIsReadOnly, so files left by one test cannot be read
        // by another.
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        m_folder = TestEnvironment::Root() + "/registry/" + info->test_suite_name() + "."
            + info->name();
        RegistryStore::SetRootFolder(m_folder);
    }
    void TearDown() override
    {
        // Both settings are static and would carry over into the next test. The warning handlers
        // also capture locals of the test body by reference, and those are gone by now.
        RegistryStore::SetRootFolder(QString());
        RegistryStore::SetWarningHandler(nullptr);
    }

    /// Drops the trees in memory, so the next access reads the file like a fresh process.
    void Reopen() { RegistryStore::SetRootFolder(m_folder); }
    QString UserFile() const { return m_folder + "/HKEY_CURRENT_USER.xml"; }
    RegistryStore& User() { return RegistryStore::Of(HKEY_CURRENT_USER); }

    // Returns nullopt when the key or the value is missing, which keeps a missing value apart from
    // an empty one. The value is copied inside the callback, so no pointer into the store's tree
    // leaves Query.
    std::optional<RegValue> ReadValue(const QString& key, const QString& name)
    {
        return User().Query([&](const RegKey& root) -> std::optional<RegValue> {
            const RegKey* found = root.Find(SplitRegPath(key));
            const RegValue* value = found ? found->FindValue(name) : nullptr;
            return value ? std::optional<RegValue>(*value) : std::nullopt;
        });
    }

    // Creates missing keys along the path and passes on the result of Change: 0 from the callback
    // when all went well, otherwise an error code. Inside User().Batch the change becomes part of
    // that batch and reaches the file only at its end.
    int WriteValue(const QString& key, const QString& name, RegValue value)
    {
        return User().Change([&](RegKey& root) {
            root.Create(SplitRegPath(key)).SetValue(name, value);
            return 0;
        });
    }

    QString m_folder;
};

struct TypedCase
{
    // Serves as the name of the stored value as well as the failure text, so it must be unique
    // within the table, also when case is ignored.
    const char* why;
    RegValue value;
};

TEST_F(RegistryTest, TypedValuesComeBackFromTheFileExactly)
{
    // These are values that plain XML would alter or refuse: a parser turns CR LF into LF, and XML
    // 1.0 has no place for most control characters or a lone surrogate. The literal with \x01 is
    // split because the following b would otherwise be read as a further hex digit.
    const TypedCase cases[] = {
        {"empty text", RegValue{QString()}},
        {"blanks only", RegValue{QString("   ")}},
        {"CR LF", RegValue{QString("a\r\nb\r")}},
        {"tab", RegValue{QString("\tx\t")}},
        {"markup characters", RegValue{QString("<&>\"'")}},
        {"umlauts", RegValue{QString::fromUtf8("Grüße Ä ß")}},
        {"outside the BMP", RegValue{QString::fromUtf8("\xF0\x9F\x98\x80")}},
        {"control character", RegValue{QString("a\x01" "b\x1f")}},
        {"lone surrogate", RegValue{QString(QChar(0xD800))}},
        {"DWORD 0", RegValue{quint32(0)}},
        {"DWORD max", RegValue{quint32(0xFFFFFFFF)}},
        {"QWORD", RegValue{quint64(0xFFFFFFFFFFFFFFFFull)}},
        {"binary of 0 bytes", RegValue{QByteArray()}},
        {"binary of 44 bytes", RegValue{QByteArray(44, '\xA5')}},
    };
    // All values are written before the single Reopen, so they must also survive side by side in
    // one key.
    for (const TypedCase& c : cases)
        ASSERT_EQ(WriteValue("Software\\Types", c.why, c.value), 0) << c.why;
    Reopen();
    for (const TypedCase& c : cases)
        EXPECT_EQ(ReadValue("Software\\Types", c.why), c.value) << c.why;
}

TEST_F(RegistryTest, NamesWithControlCharactersSurvive)
{
    // The same name is used for the key and the value, so both kinds of name are checked. The
    // escape ends at \x02 because n is no hex digit.
    const QString name("key\x02name");
    ASSERT_EQ(WriteValue(name, name, RegValue{quint32(1)}), 0);
    Reopen();
    EXPECT_EQ(ReadValue(name, name), RegValue{quint32(1)});
}

TEST_F(RegistryTest, DoubleAndDateTimeRoundTripThroughTRegistry)
{
    {
        // The block ends the life of the writing object before the trees are dropped, so the
        // reading one below shares nothing with it.
        TRegistry registry;
        ASSERT_TRUE(registry.OpenKey("Software\\Numbers", true));
        registry.WriteFloat("Pi", 3.141592653589793);
        registry.WriteDateTime("When", TDateTime(46037.5));
    }
    Reopen();
    TRegistry registry;
    ASSERT_TRUE(registry.OpenKeyReadOnly("Software\\Numbers"));
    EXPECT_EQ(registry.ReadFloat("Pi"), 3.141592653589793);
    EXPECT_EQ(registry.ReadDateTime("When").Value, 46037.5);
    // A double is kept as 8 bytes of binary data and not as text, which is why its type reads as
    // rdBinary. The checks above can therefore demand the exact value instead of a close one.
    EXPECT_EQ(registry.ReadBinaryData("Pi").size(), 8);
    EXPECT_EQ(registry.GetDataType("Pi"), TRegDataType::rdBinary);
}

TEST_F(RegistryTest, WritesReadableXmlWithOwnerOnlyRights)
{
    // An empty root folder puts the store back on its default place below XDG_CONFIG_HOME, undoing
    // what SetUp chose.
    RegistryStore::SetRootFolder(QString());
    TRegistry registry;
    ASSERT_TRUE(registry.OpenKey("Software\\Qev Software\\TQevDTA", true));
    registry.WriteInteger("Nummer", 7);

    const QString folder = qEnvironmentVariable("XDG_CONFIG_HOME") + "/Qev Software/registry";
    const QString file = folder + "/HKEY_CURRENT_USER.xml";
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(file).constData(), &info), 0);
    // The mask drops the file type bits that stat delivers along with the permissions. The folder
    // below needs 0700 and not 0600, since a folder without the execute bit cannot be entered.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(QFile::encodeName(folder).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    const QByteArray xml = FileBytes(file);
    EXPECT_TRUE(xml.contains("<registry root=\"HKEY_CURRENT_USER\">")) << xml.constData();
    EXPECT_TRUE(xml.contains("<value name=\"Nummer\" type=\"REG_DWORD\">7</value>")) << xml.constData();
}

TEST_F(RegistryTest, NamesIgnoreCaseAndKeepTheirFirstSpelling)
{
    TRegistry registry;
    ASSERT_TRUE(registry.OpenKey("Software\\Qev Software", true));
    registry.WriteString("Beta", "1");
    registry.WriteString("alpha", "2");
    // Writes to the existing value: \"Beta\" keeps its spelling and its first place and only its
    // content changes from 1 to 3.
    registry.WriteString("BETA", "3");
    // The leading backslash makes the path start at the root. Without it the path would be taken
    // relative to the key opened above.
    ASSERT_TRUE(registry.OpenKey("\\SOFTWARE\\qev software\\Sub", true));
    Reopen();

    ASSERT_TRUE(registry.OpenKey("\\software\\QEV SOFTWARE", false));
    QStringList names;
    registry.GetValueNames(names);
    EXPECT_EQ(names, QStringList({"Beta", "alpha"}));
    EXPECT_EQ(registry.ReadString("beta"), "3");
    registry.GetKeyNames(names);
    EXPECT_EQ(names, QStringList({"Sub"}));
    // With no key open, names are listed from the root, so only \"Software\" is left. The list is
    // replaced by each call and not appended to, as the exact comparisons show.
    registry.CloseKey();
    registry.GetKeyNames(names);
    EXPECT_EQ(names, QStringList({"Software"}));
}

TEST_F(RegistryTest, ValuesEnumerateInCreationOrder)
{
    TRegistry registry;
    ASSERT_TRUE(registry.OpenKey("Order", true));
    for (const char* name : {"zeta", "alpha", "mu", "beta"})
        registry.WriteString(name, name);
    // Deleting and writing again makes \"mu\" a new value, so it moves from third place to the
    // end. Overwriting it would have kept its place.
    registry.DeleteValue("mu");
    registry.WriteString("mu", "again");
    Reopen();
    QStringList names;
    registry.GetValueNames(names);
    EXPECT_EQ(names, QStringList({"zeta", "alpha", "beta", "mu"}));
}

TEST_F(RegistryTest, MoveKeyCarriesValuesAndSubkeysToTheNewName)
{
    TRegistry registry;
    ASSERT_TRUE(registry.OpenKey("\\Software\\Qev Software\\Krelto", true));
    registry.WriteString("DBPath", "/data");
    // Without a leading backslash the path is relative to the open key, so this creates
    // Krelto\\Import.
    ASSERT_TRUE(registry.OpenKey("Import", true));
    registry.WriteInteger("Table", 2);
    registry.CloseKey();

    // With true as the last argument the source key is gone afterwards, as the KeyExists check
    // below demands. Reopen then makes sure that both the new tree and the removal have reached
    // the file.
    registry.MoveKey("\\Software\\Qev Software\\Krelto", "\\Software\\Qev Software\\Velmo", true);
    Reopen();

    EXPECT_FALSE(registry.KeyExists("\\Software\\Qev Software\\Krelto"));
    ASSERT_TRUE(registry.OpenKey("\\Software\\Qev Software\\Velmo", false));
    EXPECT_EQ(registry.ReadString("DBPath"), "/data");
    ASSERT_TRUE(registry.OpenKey("Import", false));
    EXPECT_EQ(registry.ReadInteger("Table"), 2);
    // CurrentPath gives the full path from the root, without the leading backslash used to open it
    // and although \"Import\" was opened relatively.
    EXPECT_EQ(registry.CurrentPath(), "Software\\Qev Software\\Velmo\\Import");
}

TEST_F(RegistryTest, MoveKeyIntoItselfRaisesAndChangesNothing)
{
    TRegistry registry;
    ASSERT_TRUE(registry.CreateKey("A\\B"));
    const QByteArray before = FileBytes(UserFile());
    // The target lies below the source, so the move would have to place the tree inside itself.
    // The byte comparison shows that not even a partial copy was saved.
    EXPECT_THROW(registry.MoveKey("A", "A\\B\\C", true), ERegistryException);
    EXPECT_EQ(FileBytes(UserFile()), before);
}

TEST_F(RegistryTest, DeleteKeyRemovesTheWholeTree)
{
    TRegistry registry;
    ASSERT_TRUE(registry.OpenKey("Root\\Child\\Grandchild", true));
    registry.WriteString("x", "y");
    // Closing the key makes the relative paths that follow start at the root again, not below
    // Grandchild.
    registry.CloseKey();
    ASSERT_TRUE(registry.CreateKey("Root\\Sibling"));

    EXPECT_TRUE(registry.DeleteKey("Root\\Child"));
    Reopen();
    EXPECT_FALSE(registry.KeyExists("Root\\Child\\Grandchild"));
    EXPECT_FALSE(registry.KeyExists("Root\\Child"));
    EXPECT_TRUE(registry.KeyExists("Root\\Sibling"));
    // Deleting a key that no longer exists returns false and does not raise.
    EXPECT_FALSE(registry.DeleteKey("Root\\Child"));
}

TEST_F(RegistryTest, LocalMachineIsReadOnly)
{
    // The file is written directly, because the store refuses changes to this root.
    WriteFile(m_folder + "/HKEY_LOCAL_MACHINE.xml",
              "<registry root=\"HKEY_LOCAL_MACHINE\"><key name=\"SOFTWARE\">"
              "<value name=\"Setting\" type=\"REG_SZ\">machine</value></key></registry>");
    TRegistry registry;
    registry.SetRootKey(HKEY_LOCAL_MACHINE);

    // The second argument only decides about creating the key. OpenKey asks for write access in
    // any case and is refused here, while OpenKeyReadOnly succeeds on the same key further down.
    EXPECT_FALSE(registry.OpenKey("SOFTWARE", false));
    EXPECT_EQ(registry.LastError(), ERROR_ACCESS_DENIED);
    EXPECT_THROW(registry.CreateKey("SOFTWARE\\New"), ERegistryException);
    EXPECT_EQ(registry.LastError(), ERROR_ACCESS_DENIED);

    ASSERT_TRUE(registry.OpenKeyReadOnly("SOFTWARE"));
    EXPECT_EQ(registry.ReadString("Setting"), "machine");
    EXPECT_THROW(registry.WriteString("Setting", "user"), ERegistryException);
    EXPECT_EQ(registry.LastError(), ERROR_ACCESS_DENIED);
    // The refusal sits in the store too, not only in TRegistry: Change returns the error code,
    // where CreateKey and WriteString raise.
    EXPECT_EQ(RegistryStore::Of(HKEY_LOCAL_MACHINE).Change([](RegKey&) { return 0; }),
              ERROR_ACCESS_DENIED);
    EXPECT_FALSE(QFileInfo::exists(m_folder + "/HKEY_LOCAL_MACHINE.xml.lock"));
}

TEST_F(RegistryTest, LocalMachineComesFromTheSystemConfigFolders)
{
    RegistryStore::SetRootFolder(QString());
    // The environment belongs to the whole process, so the old value is kept and put back at the
    // end.
    const QString dirs = qEnvironmentVariable("XDG_CONFIG_DIRS");
    const QString second = TestEnvironment::Root() + "/etc/second";
    ::setenv("XDG_CONFIG_DIRS", QFile::encodeName(dirs + ":" + second).constData(), 1);
    // The file goes into the folder added last, so reading \"second\" shows that the search does
    // not end at the folders listed before it.
    WriteFile(second + "/Qev Software/registry/HKEY_LOCAL_MACHINE.xml",
              "<registry><value name=\"Where\" type=\"REG_SZ\">second</value></registry>");

    TRegistry registry(KEY_READ);
    registry.SetRootKey(HKEY_LOCAL_MACHINE);
    EXPECT_EQ(registry.ReadString("Where"), "second");
    // After the change of root the machine's value must no longer be found. ReadString answers a
    // missing value with an empty text.
    registry.SetRootKey(HKEY_USERS);
    EXPECT_EQ(registry.ReadString("Where"), "");
    ::setenv("XDG_CONFIG_DIRS", QFile::encodeName(dirs).constData(), 1);
}

TEST_F(RegistryTest, ReadsRaiseThePlatformTexts)
{
    TRegistry registry;
    ASSERT_TRUE(registry.OpenKey("Texts", true));
    registry.WriteString("Text", "42");
    // The two messages tell a missing value from one of the wrong type. The text \"42\" is refused
    // although it looks like a number, since TRegistry goes by the stored type.
    struct Case
    {
        const char* why;
        std::function<void()> read;
        const char* message;
    } cases[] = {
        {"missing integer", [&] { registry.ReadInteger("Missing"); }, "Failed to get data for 'Missing'"},
        {"text as integer", [&] { registry.ReadInteger("Text"); }, "Invalid data type for 'Text'"},
        {"text as float", [&] { registry.ReadFloat("Text"); }, "Invalid data type for 'Text'"},
    };
    for (const Case& c : cases) {
        try {
            c.read();
            // ADD_FAILURE records the failure and lets the loop go on, so the remaining cases
            // still run.
            ADD_FAILURE() << c.why << ": no exception";
        } catch (const ERegistryException& e) {
            EXPECT_EQ(e.Message(), c.message) << c.why;
        }
    }
    EXPECT_EQ(registry.ReadString("Missing"), "");
}

TEST_F(RegistryTest, ReadOnlyOpenCreatesNothing)
{
    TRegistry registry(KEY_READ);
    // Read access wins over the request to create: the call returns false, and no file comes into
    // being.
    EXPECT_FALSE(registry.OpenKey("Software\\Missing", true));
    EXPECT_FALSE(registry.OpenKeyReadOnly("Software\\Missing"));
    EXPECT_FALSE(QFileInfo::exists(UserFile()));
}

TEST_F(RegistryTest, TwoProcessesKeepEachOthersValues)
{
    // This loads the tree before the fork, so both children start from the same copy in memory. A
    // child that saved its copy without taking in the other's changes would lose values.
    ASSERT_EQ(WriteValue("Shared", "parent", RegValue{quint32(0)}), 0);
    auto writer = [this](const char* prefix) {
        return [this, prefix] {
            // Each of the 200 writes is a change of its own, so the two processes can interleave
            // between any two of them.
            for (int i = 0; i < 200; ++i)
                if (WriteValue("Shared", QString("%1%2").arg(prefix).arg(i), RegValue{quint32(i)}) != 0)
                    return 1;
            return 0;
        };
    };
    std::vector<pid_t> children;
    for (const char* prefix : {"a", "b"}) {
        const pid_t pid = ::fork();
        if (pid == 0)
            ::_exit(writer(prefix)());
        children.push_back(pid);
    }
    for (const pid_t pid : children) {
        int status = 0;
        ::waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    const qsizetype count = User().Query([](const RegKey& root) {
        return root.Find({"Shared"})->ValueNames().size();
    });
    // One value from the parent and 200 from each of the two children make 401. A single lost
    // update lowers the count.
    EXPECT_EQ(count, 401);
}

TEST_F(RegistryTest, ThreadsKeepEachOthersValues)
{
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([this, t] {
            // The result of WriteValue is not checked here, because a failed or lost write shows
            // up in the count: 4 threads with 50 distinct names each give 200.
            for (int i = 0; i < 50; ++i)
                WriteValue("Threads", QString("t%1-%2").arg(t).arg(i), RegValue{quint32(i)});
        });
    for (std::thread& thread : threads)
        thread.join();
    Reopen();
    const qsizetype count = User().Query([](const RegKey& root) {
        return root.Find({"Threads"})->ValueNames().size();
    });
    EXPECT_EQ(count, 200);
}

TEST_F(RegistryTest, ProcessDyingBeforeItsCommitLeavesTheOldFile)
{
    ASSERT_EQ(WriteValue("Key", "old", RegValue{QString("value")}), 0);
    const QByteArray before = FileBytes(UserFile());

    // The child ends inside the batch callback without unwinding, as in a crash. Exit code 7
    // proves that it got there, as 0 would mean that Batch had returned.
    const int exitCode = RunInChild([this] {
        User().Batch([this] {
            for (int i = 0; i < 100; ++i)
                WriteValue("Key", QString::number(i), RegValue{quint32(i)});
            ::_exit(7);
        });
        return 0;
    });
    EXPECT_EQ(exitCode, 7);
    EXPECT_EQ(FileBytes(UserFile()), before);
    // The dead process's lock is stale at once: the next change goes through.
    EXPECT_EQ(WriteValue("Key", "new", RegValue{quint32(1)}), 0);
}

TEST_F(RegistryTest, FailedWriteReportsAndLeavesTheOldFile)
{
    ASSERT_EQ(WriteValue("Key", "old", RegValue{QString("value")}), 0);
    const QByteArray before = FileBytes(UserFile());

    // The file size limit is set in a child, so the test process can still write its own files.
    // SIGXFSZ is ignored because it would kill the child, whereas now the write past the limit
    // fails with an error the store can report.
    const int exitCode = RunInChild([this] {
        ::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{64, 64};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        const int result = WriteValue("Key", "big", RegValue{QByteArray(4096, 'x')});
        // A failed save must not leave the value in memory either, or later reads would show
        // something the file lacks.
        const bool treeUnchanged = !ReadValue("Key", "big").has_value();
        return result != 0 && treeUnchanged ? 0 : 1;
    });
    EXPECT_EQ(exitCode, 0);
    EXPECT_EQ(FileBytes(UserFile()), before);
}

TEST_F(RegistryTest, ExceptionInABatchDiscardsItsChanges)
{
    ASSERT_EQ(WriteValue("Key", "old", RegValue{QString("value")}), 0);
    const QByteArray before = FileBytes(UserFile());
    // The exception must come out of Batch with its own type, and the change must be gone from the
    // file and from memory.
    EXPECT_THROW(User().Batch([this] {
        WriteValue("Key", "new", RegValue{quint32(1)});
        throw EAbort("stop");
    }), EAbort);
    EXPECT_EQ(FileBytes(UserFile()), before);
    EXPECT_FALSE(ReadValue("Key", "new").has_value());
}

TEST_F(RegistryTest, BatchWritesTheFileOnceAtItsEnd)
{
    TRegistry registry;
    ASSERT_TRUE(registry.OpenKey("Software\\Qev Software\\TQevDTA", true));
    registry.WriteInteger("Nummer", 41);
    const QByteArray before = FileBytes(UserFile());

    bool unchangedDuringBatch = false;
    const int result = User().Batch([&] {
        // Reads inside the batch work on the store's current tree: 41 is read and 42 written while
        // the file still holds 41.
        registry.WriteInteger("Nummer", registry.ReadInteger("Nummer") + 1);
        for (int i = 0; i < 40; ++i)
            registry.WriteString(QString("Import%1").arg(i), "x");
        // The file is compared while the callback still runs, since after Batch returns it has
        // already been rewritten.
        unchangedDuringBatch = FileBytes(UserFile()) == before;
    });
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(unchangedDuringBatch);
    Reopen();
    EXPECT_EQ(registry.ReadInteger("Nummer"), 42);
    EXPECT_TRUE(registry.ValueExists("Import39"));
}

TEST_F(RegistryTest, DamagedFileIsKeptAsideAndTheStoreStartsEmpty)
{
    QStringList warnings;
    RegistryStore::SetWarningHandler([&](const QString& text) { warnings << text; });
    const QByteArray damaged = "<registry><key name=\"Software\"><value";
    WriteFile(UserFile(), damaged);
    Reopen();

    TRegistry registry;
    EXPECT_FALSE(registry.KeyExists("Software"));
    // The second access is deliberate: the damage must be reported once, not on each access.
    EXPECT_FALSE(registry.KeyExists("Software"));
    ASSERT_EQ(warnings.size(), 1);
    // The part of the name after \"corrupt-\" is not fixed, so the file is looked up by pattern.
    // It must hold the damaged bytes unchanged, and the warning must give its name.
    const QStringList aside = QDir(m_folder).entryList({"HKEY_CURRENT_USER.xml.corrupt-*"});
    ASSERT_EQ(aside.size(), 1);
    EXPECT_EQ(FileBytes(m_folder + "/" + aside.first()), damaged);
    EXPECT_TRUE(warnings.first().contains(aside.first()));

    EXPECT_TRUE(registry.CreateKey("Software"));
    EXPECT_TRUE(FileBytes(UserFile()).contains("Software"));
}

TEST_F(RegistryTest, WellFormedFilesOutsideTheFormatCountAsDamaged)
{
    // Each text is well-formed XML and breaks only the registry's own rules. \"ABC\", for
    // instance, has three hex digits, one and a half bytes.
    const struct
    {
        const char* why;
        const char* xml;
    } cases[] = {
        {"unknown type", "<registry><value name=\"x\" type=\"REG_MULTI_SZ\">a</value></registry>"},
        {"DWORD that is no number", "<registry><value name=\"x\" type=\"REG_DWORD\">abc</value></registry>"},
        {"binary with an odd digit", "<registry><value name=\"x\" type=\"REG_BINARY\">ABC</value></registry>"},
        {"key without name", "<registry><key><value name=\"x\" type=\"REG_SZ\"/></key></registry>"},
        {"other root element", "<settings/>"},
        {"entity declarations", "<!DOCTYPE registry [<!ENTITY a \"aaaa\">]><registry/>"},
    };
    for (const auto& c : cases) {
        int warnings = 0;
        RegistryStore::SetWarningHandler([&](const QString&) { ++warnings; });
        WriteFile(UserFile(), c.xml);
        // The tree of the previous case is still in memory, so it must be dropped before the new
        // file is read.
        Reopen();
        TRegistry registry;
        EXPECT_FALSE(registry.ValueExists("x")) << c.why;
        EXPECT_EQ(warnings, 1) << c.why;
        // The damaged file no longer stands under its normal name, which also clears the way for
        // the next case.
        EXPECT_FALSE(QFileInfo::exists(UserFile())) << c.why;
    }
}

TEST_F(RegistryTest, ChangeByAnotherProcessIsSeenOnTheNextRead)
{
    TRegistry registry;
    ASSERT_TRUE(registry.OpenKey("Key", true));
    registry.WriteString("Value", "before");
    // There is no Reopen here on purpose: the open TRegistry must notice by itself that the file
    // has changed. The child's exit code is the result of WriteValue, so 0 means the write
    // succeeded.
    EXPECT_EQ(RunInChild([this] { return WriteValue("Key", "Value", RegValue{QString("after")}); }), 0);
    EXPECT_EQ(registry.ReadString("Value"), "after");
}

struct IniCase
{
    const char* why;
    // Name of the value to read, not its content.
    const char* stored;
    int expected;
};

TEST_F(RegistryTest, RegIniFileKeepsIntegersAndBooleansAsText)
{
    TRegIniFile ini("Software\\Qev Software\\Velmo");
    ini.WriteInteger("Import", "Table", 3);
    ini.WriteBool("Import", "Header", true);
    ini.WriteBool("Import", "Quoted", false);
    Reopen();

    const IniCase cases[] = {
        {"integer as text", "Table", 3},
        {"true as 1", "Header", 1},
        {"false as 0", "Quoted", 0},
        {"missing value gives the default", "Missing", -1},
    };
    // The default of -1 lies outside the stored numbers, so a value that is not found cannot pass
    // for one that is.
    for (const IniCase& c : cases)
        EXPECT_EQ(ini.ReadInteger("Import", c.stored, -1), c.expected) << c.why;
    EXPECT_EQ(ini.ReadString("Import", "Table", "?"), "3");
    EXPECT_EQ(ini.ReadString("NoSection", "Table", "?"), "?");
    EXPECT_TRUE(ini.ReadBool("Import", "Header", false));
    // The calls reach into a section and must leave the current path at the base key. The same
    // check after the exception below shows that this also holds when a read fails.
    EXPECT_EQ(ini.CurrentPath(), "Software\\Qev Software\\Velmo");

    ini.WriteString("Import", "Broken", "abc");
    // The default stands in only for a missing value. Text that is present but no integer raises.
    EXPECT_THROW(ini.ReadInteger("Import", "Broken", 0), EConvertError);
    EXPECT_EQ(ini.CurrentPath(), "Software\\Qev Software\\Velmo");

    QStringList names;
    ini.ReadSection("Import", names);
    EXPECT_EQ(names, QStringList({"Table", "Header", "Quoted", "Broken"}));
    ini.DeleteKey("Import", "Broken");
    ini.ReadSection("Import", names);
    EXPECT_EQ(names.size(), 3);
    ini.ReadSections(names);
    EXPECT_EQ(names, QStringList({"Import"}));
    ini.EraseSection("Import");
    EXPECT_FALSE(ini.KeyExists("Import"));
}

}
