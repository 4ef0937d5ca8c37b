#include "ui/core/ProgramStart.h"

#include "framework/Qev.PathUtils.h"
#include "payments/VelmoOptions.h"
#include "platform/registry/Registry.h"
#include "platform/rtl/Application.h"

#include "support/QtPrinters.h"
#include "support/ScriptedDialogPresenter.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

struct DecisionCase
{
    const char* why;
    QStringList parameters;
    TStartupMode mode;
    bool updateBLZ;
    bool noGui;
};

class StartupDecisionTest : public ::testing::TestWithParam<DecisionCase>
{
protected:
    ~StartupDecisionTest() override { SetCommandLine({QStringLiteral("velmo")}); }
};

TEST_P(StartupDecisionTest, ReadsTheCommandLine)
{
    const DecisionCase& c = GetParam();
    SetCommandLine(QStringList{QStringLiteral("velmo")} + c.parameters);
    const TStartupDecision decision = TStartupDecision::FromCommandLine();
    EXPECT_EQ(decision.Mode, c.mode) << c.why;
    EXPECT_EQ(decision.UpdateBLZ, c.updateBLZ) << c.why;
    EXPECT_EQ(decision.NoGui, c.noGui) << c.why;
}

INSTANTIATE_TEST_SUITE_P(
    ProgramStart, StartupDecisionTest,
    ::testing::Values(
        DecisionCase{"nothing", {}, TStartupMode::Normal, false, false},
        DecisionCase{"install in capitals", {"/INSTALL"}, TStartupMode::Install, false, false},
        DecisionCase{"uninstall in mixed case", {"/Uninstall"}, TStartupMode::Uninstall, false, false},
        DecisionCase{"install only counts first", {"/NOGUI", "/install"}, TStartupMode::Normal, false, true},
        DecisionCase{"uninstall only counts first", {"x", "/uninstall"}, TStartupMode::Normal, false, false},
        DecisionCase{"bank data then a normal start", {"/UPDATEBLZ", "/opt/bank"}, TStartupMode::Normal, true, false},
        DecisionCase{"NoGui with a slash", {"/NOGUI"}, TStartupMode::Normal, false, true},
        DecisionCase{"NoGui with a minus, any case", {"-nogui"}, TStartupMode::Normal, false, true},
        DecisionCase{"NoGui anywhere", {"/install", "-NoGui"}, TStartupMode::Install, false, true},
        DecisionCase{"no switch without its prefix", {"nogui"}, TStartupMode::Normal, false, false}));

TEST(ProgramStart, BankDataFolderIsTheSecondParameter)
{
    SetCommandLine({"velmo", "/updateblz", "/opt/bank data"});
    EXPECT_EQ(TStartupDecision::FromCommandLine().BLZFolder, "/opt/bank data");
    SetCommandLine({"velmo"});
}

class UninstallTest : public ::testing::Test
{
protected:
    UninstallTest()
    {
        InitializeMain();
        folder = dbFolder.path();
        for (const char* name : {"velmo.mdb", "velmo.mdb-journal", "velmo0.backup", "velmo3.backup", "notizen.txt"})
            Touch(QDir(folder).filePath(QString::fromLatin1(name)));
        GlobalOptions().DBPath = folder;
        dataFolder = GetAppDataFolder(ProgramTitle, false, true);
        Touch(QDir(dataFolder).filePath("Velmo.config"));
    }
    ~UninstallTest() override
    {
        DiscardMainOptions();
        Application().Reset();
    }
    static void Touch(const QString& path)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    QStringList FilesLeft() const { return QDir(folder).entryList(QDir::Files, QDir::Name); }

    QTemporaryDir dbFolder;
    QString folder;
    QString dataFolder;
};

TEST_F(UninstallTest, AnsweredNoDeletesNothing)
{
    ScriptedDialogPresenter dialogs;
    dialogs.Expect(TDialogKind::MessageDialog, "Anwendungsdaten und die Datenbank", mrNo);
    EXPECT_EQ(RunUninstall(), ExitNormal);
    EXPECT_EQ(FilesLeft().size(), 5);
    EXPECT_TRUE(QFile::exists(QDir(dataFolder).filePath("Velmo.config")));
}

TEST_F(UninstallTest, AnsweredYesKeepsForeignFilesOfTheDatabaseFolder)
{
    ScriptedDialogPresenter dialogs;
    dialogs.Expect(TDialogKind::MessageDialog, "Anwendungsdaten und die Datenbank", mrYes);
    EXPECT_EQ(RunUninstall(), ExitNormal);
    EXPECT_EQ(FilesLeft(), QStringList{"notizen.txt"});
    EXPECT_FALSE(QDir(dataFolder).exists()) << dataFolder.toStdString();
    EXPECT_TRUE(Application().Terminated());
}

TEST_F(UninstallTest, OwnFilesOnlyLeaveAnEmptyFolderBehindNever)
{
    QFile::remove(QDir(folder).filePath("notizen.txt"));
    ScriptedDialogPresenter dialogs;
    dialogs.Expect(TDialogKind::MessageDialog, "Anwendungsdaten", mrYes);
    EXPECT_EQ(RunUninstall(), ExitNormal);
    EXPECT_FALSE(QDir(folder).exists());
}

TEST(ProgramStart, OldRegistryKeyMovesToTheNewOne)
{
    {
        TRegistry registry;
        registry.SetRootKey(HKEY_CURRENT_USER);
        ASSERT_TRUE(registry.OpenKey(OldRegistryKey, true));
        registry.WriteString("KontoAktuell", "Alt");
    }
    InitializeMain();
    EXPECT_EQ(GlobalOptions().RegPath(), RegistryKey);
    DiscardMainOptions();
    TRegistry registry;
    registry.SetRootKey(HKEY_CURRENT_USER);
    EXPECT_FALSE(registry.KeyExists(OldRegistryKey));
    ASSERT_TRUE(registry.OpenKey(RegistryKey, false));
    EXPECT_EQ(registry.ReadString("KontoAktuell"), "Alt");
    registry.CloseKey();
    registry.DeleteKey(RegistryKey);
    Application().Reset();
}

TEST(ProgramStart, DatabaseComponentsAreThere)
{
    EXPECT_TRUE(CheckDatabaseComponents());
}

} // namespace
