/*
 * Checks whole option objects rather than single stores: whether values come from the file or the
 * registry, where the file lies, when it is written, and what happens when the options are freed.
 * Other tests cover the process-wide instance and the decision whether a GUI may be shown. The
 * fixture gives each test its own folders for the file and the registry and afterwards undoes the
 * changes to the application, the command line and the registry root. The last test replaces the
 * store with a mock to check the order of calls when a write fails.
 */
#include "support/CapturingEventLogSink.h"

#include "framework/Qev.Exceptions.h"
#include "framework/Qev.GlobalOptions.h"
#include "framework/Qev.PathUtils.h"
#include "platform/registry/Registry.h"
#include "platform/rtl/Application.h"

#include <QFile>
#include <QTemporaryDir>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

QByteArray ReadAll(const QString& fileName)
{
    QFile file(fileName);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

/// Program options in miniature.
class TTestOptions : public TQevGlobalOptions
{
    Q_OBJECT
    Q_PROPERTY(QString DBPath MEMBER DBPath)
    Q_PROPERTY(int AnzVwz MEMBER AnzVwz)
    Q_PROPERTY(bool UseRibbonMenu MEMBER UseRibbonMenu)
    Q_PROPERTY(double Zoom MEMBER Zoom)

public:
    using TQevGlobalOptions::TQevGlobalOptions;
    QString DBPath;
    // The starting values differ from those the registry test stores (14, true and 1.25), so a
    // load that changed nothing would be noticed.
    int AnzVwz = 2;
    bool UseRibbonMenu = false;
    double Zoom = 1;
};

class OptionsStoreTest : public ::testing::Test
{
protected:
    OptionsStoreTest()
    {
        // The title equals the last part of the key that the registry test fills and then finds
        // through DefaultRegPath.
        Application().SetTitle(QStringLiteral("Velmo"));
        RegistryStore::SetRootFolder(m_registryFolder.path());
    }
    // Runs after the test body, so options held there have already been freed, including any write
    // they do at their end. The two folders are members and still exist at this point.
    ~OptionsStoreTest() override
    {
        RegistryStore::SetRootFolder({});
        SetCommandLine({QStringLiteral("velmo")});
        Application().Reset();
    }

    QString FileName() const { return m_folder.filePath("Velmo.config"); }

    QTemporaryDir m_folder;
    QTemporaryDir m_registryFolder;
    EventLogCapture m_eventLog;
};

} // namespace

TEST_F(OptionsStoreTest, RegistryValuesMoveIntoTheNewFile)
{
    {
        // The inner block destroys the registry object before the file is read below, so the
        // snapshot is taken after writing has ended.
        TRegistry registry;
        ASSERT_TRUE(registry.OpenKey("\\Software\\Qev Software\\Velmo", true));
        registry.WriteString("DBPath", "/data/velmo");
        registry.WriteString("AnzVwz", "14");
        registry.WriteString("UseRibbonMenu", "1");
        registry.WriteFloat("Zoom", 1.25);
    }
    const QString registryFile = RegistryStore::Of(HKEY_CURRENT_USER).FileName();
    // This snapshot is compared after Load and again after Save: moving the values into the file
    // must leave the registry unchanged.
    const QByteArray registryBefore = ReadAll(registryFile);

    // The last argument is false so that nothing is loaded during creation; the registry path has
    // to be set before Load looks for values.
    auto options = TQevGlobalOptions::Create<TTestOptions>(nullptr, true, FileName(), 0, false);
    options->SetRegPath(TQevGlobalOptions::DefaultRegPath());
    options->Load();
    EXPECT_TRUE(options->RegistryFallbackActive());
    EXPECT_EQ(options->DBPath, "/data/velmo");
    EXPECT_EQ(options->AnzVwz, 14);
    EXPECT_TRUE(options->UseRibbonMenu);
    EXPECT_EQ(options->Zoom, 1.25);
    // Loading through the fallback does not create the file; only the Save below does.
    EXPECT_FALSE(QFile::exists(FileName()));
    EXPECT_EQ(ReadAll(registryFile), registryBefore);

    options->Save();
    const QByteArray text = ReadAll(FileName());
    // The values take the file's own forms: the registry string "1" becomes True, for example. Tag
    // is written as well, although it was in neither the registry nor the test.
    for (const char* element : {"<DBPath>/data/velmo</DBPath>", "<AnzVwz>14</AnzVwz>",
                                "<UseRibbonMenu>True</UseRibbonMenu>", "<Zoom>1.25</Zoom>", "<Tag>0</Tag>"})
        EXPECT_TRUE(text.contains(element)) << element << "\n" << text.constData();
    EXPECT_TRUE(text.contains(" Type=\"TTestOptions\""));
    EXPECT_TRUE(text.contains(" Version=\"2\""));
    EXPECT_TRUE(text.contains(" AppVersion=\""));
    EXPECT_EQ(ReadAll(registryFile), registryBefore);
}

TEST_F(OptionsStoreTest, AFileNameWithoutFolderLandsInTheUsersDataFolder)
{
    auto options = TQevGlobalOptions::Create<TTestOptions>(nullptr, true, "Velmo.config", 0, false);
    EXPECT_EQ(options->FileName(), GetDefaultAppDataFolder() + "Velmo.config");
    EXPECT_TRUE(options->FileName().startsWith(qEnvironmentVariable("XDG_CONFIG_HOME") + "/Qev Software/"));
    // A name that includes a folder is kept as given; only the bare name above was moved into the
    // data folder.
    options->SetFileName(FileName());
    EXPECT_EQ(options->FileName(), FileName());
}

TEST_F(OptionsStoreTest, LoadingAgainReadsTheSavedValues)
{
    auto written = TQevGlobalOptions::Create<TTestOptions>(nullptr, true, FileName(), 0, false);
    written->AnzVwz = 9;
    written->WriteRect("Main.WindowPlacement.rcNormalPosition", QRect(10, 20, 300, 200));
    written->Save();
    // With true as the last argument the options load while being created, so no Load call
    // follows.
    auto read = TQevGlobalOptions::Create<TTestOptions>(nullptr, true, FileName(), 0, true);
    EXPECT_EQ(read->AnzVwz, 9);
    EXPECT_EQ(read->LoadedVersion(), 2.0);
    EXPECT_EQ(read->ReadRect("Main.WindowPlacement.rcNormalPosition", {}), QRect(10, 20, 300, 200));
    // For a name that was not stored, the caller's default comes back unchanged.
    EXPECT_EQ(read->ReadRect("Missing", QRect(1, 2, 3, 4)), QRect(1, 2, 3, 4));
    EXPECT_EQ(read->ReadPoint("Missing", QPoint(5, 6)), QPoint(5, 6));
}

TEST_F(OptionsStoreTest, DefaultUpdateOptionsWriteNoSection)
{
    auto options = TQevGlobalOptions::Create<TTestOptions>(nullptr, true, FileName(), 0, false);
    options->Save();
    EXPECT_FALSE(ReadAll(FileName()).contains("CheckForUpdateOptions"));
    // One value that differs from its default is enough for the section to be written at the next
    // save. Since 9.5 counts as newer than the running program, IsOutdated becomes true too.
    options->CheckForUpdateOptions()->SetLatestOnlineVersion(9.5);
    options->Save();
    EXPECT_TRUE(ReadAll(FileName()).contains("<CheckForUpdateOptions Type=\"TCheckForUpdateOptions\">"));
    EXPECT_TRUE(options->IsOutdated());
}

TEST_F(OptionsStoreTest, PendingSingleValuesAreFlushedWhenTheOptionsAreFreed)
{
    {
        auto options = TQevGlobalOptions::Create<TTestOptions>(nullptr, true, FileName(), 0, false);
        // There is no Save call here: the write stays pending until the end of the block frees the
        // options, and only then is the file checked.
        options->WriteInteger("Counter", 3);
        EXPECT_TRUE(options->Modified());
    }
    EXPECT_TRUE(ReadAll(FileName()).contains("<Counter>3</Counter>"));
}

TEST_F(OptionsStoreTest, AFailedSaveAtTheEndIsLoggedNotRaised)
{
    const QString blocked = m_folder.filePath("blocked");
    // A folder with the file's name makes creating the file fail without depending on access
    // rights.
    ASSERT_TRUE(QDir().mkpath(blocked + "/Velmo.config")) << "a folder where the file should be";
    {
        auto options = TQevGlobalOptions::Create<TTestOptions>(nullptr, true, blocked + "/Velmo.config", 0, false);
        EXPECT_THROW(options->Save(), EFCreateError);
        // Leaves a change pending, so freeing the options has to try writing again. An exception
        // leaving a destructor would normally end the program, so that failure may only reach the
        // event log.
        options->WriteInteger("Counter", 3);
    }
    EXPECT_GE(m_eventLog.Texts().size(), 2);
}

TEST_F(OptionsStoreTest, SetOptionValueAssignsPublishedPropertiesByName)
{
    auto options = TQevGlobalOptions::Create<TTestOptions>();
    options->SetOptionValue("DBPath", QStringLiteral("/x"));
    EXPECT_EQ(options->DBPath, "/x");
    // An unknown name is an error here, unlike QObject::setProperty, which would quietly add a
    // dynamic property.
    EXPECT_THROW(options->SetOptionValue("NoSuchOption", 1), EPropertyError);
}

TEST_F(OptionsStoreTest, TheFirstOptionsAreTheProcessWideOnesUntilFreed)
{
    // The instance is process-wide, so options still alive from elsewhere would already hold the
    // place this test expects its first object to take.
    if (TQevGlobalOptions::Instance())
        GTEST_SKIP() << "an earlier test's options are still alive";
    auto first = TQevGlobalOptions::Create<TTestOptions>();
    auto second = TQevGlobalOptions::Create<TTestOptions>();
    EXPECT_EQ(TQevGlobalOptions::Instance(), first.get());
    // The second object is still alive here but does not move up; the instance becomes null.
    first.reset();
    EXPECT_EQ(TQevGlobalOptions::Instance(), nullptr);
}

// Each row is one combination of command line and main form state. A switch outweighs a visible
// form, as the row with "-Embedding" shows, and upper or lower case makes no difference. Without a
// main form the answer is yes, provided the form is meant to be shown.
TEST_F(OptionsStoreTest, IsGuiAllowedFollowsSwitchesAndTheMainForm)
{
    const struct
    {
        QStringList commandLine;
        bool showMainForm;
        bool mainFormExists;
        bool mainFormVisible;
        bool allowed;
        const char* why;
    } cases[] = {
        {{"velmo"}, true, false, false, true, "no main form yet"},
        {{"velmo", "/NOGUI"}, true, false, false, false, "NOGUI with a slash"},
        {{"velmo", "-nogui"}, true, false, false, false, "NOGUI with a dash, lower case"},
        {{"velmo", "-embedding"}, true, false, false, false, "EMBEDDING in lower case"},
        {{"velmo", "-Embedding"}, true, true, true, false, "EMBEDDING in mixed case"},
        {{"velmo", "embedding"}, true, false, false, true, "no switch without its prefix"},
        {{"velmo"}, false, false, false, false, "the main form will not be shown"},
        {{"velmo"}, true, true, false, false, "main form hidden"},
        {{"velmo"}, true, true, true, true, "main form visible"},
    };
    for (const auto& c : cases) {
        SetCommandLine(c.commandLine);
        // Drops the state of the previous row, so it has to come before the two setters.
        Application().Reset();
        Application().SetShowMainForm(c.showMainForm);
        Application().SetMainFormState(c.mainFormExists, c.mainFormVisible);
        EXPECT_EQ(TQevGlobalOptions::IsGuiAllowed(), c.allowed) << c.why;
    }
}

TEST_F(OptionsStoreTest, NoGuiOnTheCommandLineKeepsTheMainFormHidden)
{
    // Must be set before Create, because creating the options evaluates the switch and also turns
    // off the application's main form.
    SetCommandLine({"velmo", "/nogui"});
    auto options = TQevGlobalOptions::Create<TTestOptions>();
    EXPECT_TRUE(options->NoGui());
    EXPECT_FALSE(Application().ShowMainForm());
}

TEST_F(OptionsStoreTest, FindClassOrNilGivesNilForUnknownClasses)
{
    RegisterClass<TCheckForUpdateOptions>();
    EXPECT_TRUE(TQevGlobalOptions::FindClassOrNil("TCheckForUpdateOptions").has_value());
    EXPECT_FALSE(TQevGlobalOptions::FindClassOrNil("TNoSuchClass").has_value());
}

namespace {

// Lets a test script the store's answers and make one chosen write fail, which is hard to time
// with a real file.
class MockStore : public IOptionsReaderWriter
{
public:
    MOCK_METHOD(bool, GetClearCollections, (), (const, override));
    MOCK_METHOD(void, SetClearCollections, (bool), (override));
    MOCK_METHOD(bool, IsRemote, (), (const, override));
    MOCK_METHOD(TOptionsErrorEvent, GetOnError, (), (const, override));
    MOCK_METHOD(void, SetOnError, (TOptionsErrorEvent), (override));
    MOCK_METHOD(void, Flush, (bool), (override));
    MOCK_METHOD(bool, OpenSection, (const QString&, bool), (override));
    MOCK_METHOD(void, CloseSection, (), (override));
    MOCK_METHOD(void, ResetSection, (), (override));
    MOCK_METHOD(bool, SectionExists, (const QString&), (override));
    MOCK_METHOD(void, EraseSection, (), (override));
    MOCK_METHOD(void, DeleteValue, (const QString&), (override));
    MOCK_METHOD(bool, ReadBool, (const QString&, bool), (override));
    MOCK_METHOD(int, ReadInteger, (const QString&, int), (override));
    MOCK_METHOD(qint64, ReadInt64, (const QString&, qint64), (override));
    MOCK_METHOD(double, ReadFloat, (const QString&, bool, double), (override));
    MOCK_METHOD(QString, ReadString, (const QString&, const QString&), (override));
    MOCK_METHOD(QString, ReadWideString, (const QString&, const QString&), (override));
    MOCK_METHOD(void, ReadStrings, (TStrings&), (override));
    MOCK_METHOD(void, WriteBool, (const QString&, bool), (override));
    MOCK_METHOD(void, WriteInteger, (const QString&, int), (override));
    MOCK_METHOD(void, WriteInt64, (const QString&, qint64), (override));
    MOCK_METHOD(void, WriteFloat, (const QString&, bool, double), (override));
    MOCK_METHOD(void, WriteString, (const QString&, const QString&), (override));
    MOCK_METHOD(void, WriteWideString, (const QString&, const QString&), (override));
    MOCK_METHOD(void, WriteStrings, (const TStrings&), (override));
    MOCK_METHOD(void, WriteClassName, (const QString&), (override));
    MOCK_METHOD(QString, ReadClassName, (), (override));
};

class TMockedOptions : public TQevGlobalOptions
{
public:
    // NiceMock ignores calls to methods without expectations, so only the calls named in a test
    // matter. The pointer is shared because the options use the same object on which the test sets
    // its expectations.
    std::shared_ptr<testing::NiceMock<MockStore>> Mock = std::make_shared<testing::NiceMock<MockStore>>();

protected:
    // Hands out the same mock on each call, so expectations set after Create still reach the store
    // in use.
    std::shared_ptr<IOptionsReaderWriter> CreateStore(bool) override { return Mock; }
};

} // namespace

TEST_F(OptionsStoreTest, WriteRectClosesItsSectionWhenTheStoreFailsHalfWay)
{
    auto options = TQevGlobalOptions::Create<TMockedOptions>();
    MockStore& store = *options->Mock;
    // Makes the order part of the test: open, Left, Top, close. Any other WriteInteger call would
    // match no expectation and fail, so no further coordinate may be written after the exception.
    testing::InSequence order;
    EXPECT_CALL(store, OpenSection(QString("Form"), true)).WillOnce(testing::Return(true));
    EXPECT_CALL(store, WriteInteger(QString("Left"), 1));
    EXPECT_CALL(store, WriteInteger(QString("Top"), 2)).WillOnce(testing::Throw(EWriteError("disk full")));
    // Expected exactly once and after the throwing write; otherwise the store would stay inside
    // the Form section for the next caller.
    EXPECT_CALL(store, CloseSection());
    EXPECT_THROW(options->WriteRect("Form", QRect(1, 2, 3, 4)), EWriteError);
}

#include "GlobalOptionsTest.moc"
