/*
 * Exercises program start and removal: how the command line becomes a TStartupDecision, what
 * RunInstall writes, what RunUninstall deletes, and how the registry key, display check and Qt
 * translations behave. Command line, application state, environment and default locale are shared
 * by the whole process, so tests that change them set them back for those that follow. The
 * uninstall tests share a fixture that fills a database folder and a data folder, and a scripted
 * dialog answers the question RunUninstall asks.
 */
#include "ui/core/ProgramStart.h"

#include "framework/Qev.EurekaLog.h"
#include "framework/Qev.PathUtils.h"
#include "payments/VelmoOptions.h"
#include "platform/registry/Registry.h"
#include "platform/rtl/Application.h"

#include "support/CaseName.h"
#include "support/QtPrinters.h"
#include "support/ScriptedDialogPresenter.h"

#include <QAction>
#include <QDialogButtonBox>
#include <QDir>
#include <QIcon>
#include <QPixmap>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace {

struct DecisionCase
{
    const char* why;
    // These exclude the program name; the test puts "velmo" in front, so the first entry here
    // becomes parameter 1.
    QStringList parameters;
    TStartupMode mode;
    bool updateBLZ;
    bool noGui;
};

class StartupDecisionTest : public ::testing::TestWithParam<DecisionCase>
{
protected:
    // Runs after each case, so no switch leaks into a later test.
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

// Install, uninstall and crash report count only as the first parameter, while NoGui counts at any
// position. So "/install -NoGui" gives Install with NoGui set, but "/NOGUI /install" gives Normal
// with NoGui set. Updating the bank data is a flag beside the mode, which stays Normal. Case is
// ignored, but the slash or minus is required.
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
        DecisionCase{"no switch without its prefix", {"nogui"}, TStartupMode::Normal, false, false},
        DecisionCase{"the report window of a crash", {"/CRASHREPORT", "/tmp/r.txt"}, TStartupMode::CrashReport,
                     false, false},
        DecisionCase{"crash report only counts first", {"/NOGUI", "/CRASHREPORT", "/tmp/r.txt"},
                     TStartupMode::Normal, false, true}), NamedByWhy());

TEST(ProgramStart, CrashReportNamesItsReportAndMaySymbolizeOnly)
{
    // The report path is the parameter after the switch, and the symbolize option follows as a
    // third one that is off when absent.
    SetCommandLine({"velmo", "/CRASHREPORT", "/tmp/Velmo-1.txt"});
    TStartupDecision decision = TStartupDecision::FromCommandLine();
    EXPECT_EQ(decision.CrashReportFile, "/tmp/Velmo-1.txt");
    EXPECT_FALSE(decision.SymbolizeOnly);
    SetCommandLine({"velmo", "/CRASHREPORT", "/tmp/Velmo-1.txt", "--symbolize-only"});
    EXPECT_TRUE(TStartupDecision::FromCommandLine().SymbolizeOnly);
    SetCommandLine({"velmo"});
}

TEST(ProgramStart, BankDataFileIsTheSecondParameter)
{
    // The blank in the path shows that the parameter is taken whole, and the lower-case switch
    // that case does not matter here either.
    SetCommandLine({"velmo", "/updateblz", "/opt/bank data"});
    EXPECT_EQ(TStartupDecision::FromCommandLine().BLZFile, "/opt/bank data");
    SetCommandLine({"velmo"});
}

class UninstallTest : public ::testing::Test
{
protected:
    UninstallTest()
    {
        // The global options have to exist before DBPath can be pointed at the temporary folder.
        InitializeMain();
        folder = dbFolder.path();
        // Seven of these eight names belong to the database, including its journal, backups,
        // damaged copy and temporary copy; notizen.txt stands for a user's own file.
        for (const char* name : {"velmo.mdb", "velmo.mdb-journal", "velmo.ldb", "velmo0.backup", "velmo3.backup",
                                 "velmo.mdb.damaged-20240610-093000", "velmo.mdb.tmp-a1b2c3", "notizen.txt"})
            Touch(QDir(folder).filePath(QString::fromLatin1(name)));
        GlobalOptions().DBPath = folder;
        dataFolder = GetAppDataFolder(ProgramTitle, false, true);
        Touch(QDir(dataFolder).filePath("Velmo.config"));
    }
    ~UninstallTest() override
    {
        DiscardMainOptions();
        // A confirmed uninstall leaves the application terminated, a state the next test must not
        // inherit.
        Application().Reset();
    }
    // ASSERT_TRUE returns from the enclosing function, so it needs a void one and cannot stand in
    // the constructor. A failure here ends only Touch; the caller carries on.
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
    // Declining is a regular outcome, so the exit code is the same as after a deletion.
    EXPECT_EQ(RunUninstall(), ExitNormal);
    EXPECT_EQ(FilesLeft().size(), 8);
    EXPECT_TRUE(QFile::exists(QDir(dataFolder).filePath("Velmo.config")));
}

TEST_F(UninstallTest, AnsweredYesKeepsForeignFilesOfTheDatabaseFolder)
{
    ScriptedDialogPresenter dialogs;
    dialogs.Expect(TDialogKind::MessageDialog, "Anwendungsdaten und die Datenbank", mrYes);
    EXPECT_EQ(RunUninstall(), ExitNormal);
    // The foreign file keeps the database folder alive, whereas the data folder below must vanish
    // entirely.
    EXPECT_EQ(FilesLeft(), QStringList{"notizen.txt"});
    EXPECT_FALSE(QDir(dataFolder).exists()) << dataFolder.toStdString();
    EXPECT_TRUE(Application().Terminated());
}

TEST_F(UninstallTest, AnsweredYesDeletesTheCrashReportsAndTheirFoldersButNothingForeign)
{
    const QString stateHome = qEnvironmentVariable("XDG_STATE_HOME");
    QDir().mkpath(TEurekaUtils::ReportFolder());
    Touch(TEurekaUtils::ReportFolder() + "/Velmo-20260101-101010-10.txt");
    // This file sits directly in the state home, outside the fixture's temporary folder, so the
    // test has to remove it itself at the end.
    Touch(stateHome + "/fremd.txt");
    ScriptedDialogPresenter dialogs;
    dialogs.Expect(TDialogKind::MessageDialog, "Anwendungsdaten und die Datenbank", mrYes);

    EXPECT_EQ(RunUninstall(), ExitNormal);

    // Checking the folder below the state home, not just the report, shows that emptied parent
    // folders go too.
    EXPECT_FALSE(QFileInfo::exists(stateHome + "/Qev Software"));
    EXPECT_TRUE(QFileInfo::exists(stateHome + "/fremd.txt"));
    QFile::remove(stateHome + "/fremd.txt");
}

TEST_F(UninstallTest, TheQuestionSaysThatKeptCopiesHoldBookings)
{
    ScriptedDialogPresenter dialogs;
    // The expected text is the damaged copy's file name, so the question must list that file, not
    // merely mention copies.
    dialogs.Expect(TDialogKind::MessageDialog, "velmo.mdb.damaged-20240610-093000", mrNo);
    EXPECT_EQ(RunUninstall(), ExitNormal);
    ASSERT_EQ(dialogs.Requests().size(), 1u);
    EXPECT_TRUE(dialogs.Requests()[0].Text.contains("die noch Buchungen enthalten"));
    // With No as the default button, confirming the dialog unread keeps the data.
    EXPECT_EQ(dialogs.Requests()[0].DefaultButton, TMsgDlgBtn::mbNo);
}

TEST_F(UninstallTest, RemovesTheDesktopEntryAndTheIconThatInstallWrote)
{
    ASSERT_EQ(RunInstall(), ExitNormal);
    // Without these two assertions, the checks for absence at the end would also pass if nothing
    // had been installed.
    ASSERT_TRUE(QFile::exists(DesktopEntryPath()));
    ASSERT_TRUE(QFile::exists(DesktopIconPath()));
    ScriptedDialogPresenter dialogs;
    dialogs.Expect(TDialogKind::MessageDialog, "Anwendungsdaten", mrYes);
    EXPECT_EQ(RunUninstall(), ExitNormal);
    EXPECT_FALSE(QFile::exists(DesktopEntryPath()));
    EXPECT_FALSE(QFile::exists(DesktopIconPath()));
}

TEST_F(UninstallTest, OwnFilesOnlyLeaveAnEmptyFolderBehindNever)
{
    // With the foreign file gone only the seven database files remain, so the folder itself must
    // be deleted as well.
    QFile::remove(QDir(folder).filePath("notizen.txt"));
    ScriptedDialogPresenter dialogs;
    dialogs.Expect(TDialogKind::MessageDialog, "Anwendungsdaten", mrYes);
    EXPECT_EQ(RunUninstall(), ExitNormal);
    EXPECT_FALSE(QDir(folder).exists());
}

TEST(ProgramStart, OldRegistryKeyMovesToTheNewOne)
{
    {
        // The inner scope ends this registry object's life before InitializeMain moves the key.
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
    // The key is closed and then deleted so that the moved value does not reach later tests.
    registry.CloseKey();
    registry.DeleteKey(RegistryKey);
    Application().Reset();
}

TEST(ProgramStart, InstallPutsVelmoWithItsIconIntoTheApplicationsMenu)
{
    SetCommandLine({"velmo", "/install"});
    ASSERT_EQ(RunInstall(), ExitNormal);
    QFile entry(DesktopEntryPath());
    ASSERT_TRUE(entry.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(entry.readAll());
    EXPECT_TRUE(entry.fileName().startsWith(qEnvironmentVariable("XDG_DATA_HOME"))) << entry.fileName().toStdString();
    for (const char* line : {"Type=Application", "Name=Velmo", "Icon=velmo", "Categories=Office;Finance;"})
        EXPECT_TRUE(text.contains(QString::fromLatin1(line) + u'\n')) << line;
    // The path is compared unescaped, which holds only while the test program's own path contains
    // no character that needs escaping, such as a dollar or percent sign.
    EXPECT_TRUE(text.contains(QStringLiteral("Exec=\"%1\"\n").arg(ParamStr(0)))) << text.toStdString();
    QFile icon(DesktopIconPath());
    ASSERT_TRUE(icon.open(QIODevice::ReadOnly));
    EXPECT_TRUE(icon.readAll().contains("<svg"));
    QFile::remove(DesktopEntryPath());
    QFile::remove(DesktopIconPath());
    SetCommandLine({"velmo"});
}

struct ExecCase
{
    const char* program;
    const char* exec;
    const char* why;
};

TEST(ProgramStart, DesktopEntryQuotesTheProgramPath)
{
    // Two layers of escaping add up. Inside the quotes a backslash or dollar sign gets a backslash
    // in front, then the desktop file's string format doubles each backslash. One backslash thus
    // becomes two and then four, and $ becomes \$ and then \\$. The C++ literals double them once
    // more, hence eight in the source. A percent sign is simply doubled.
    const ExecCase cases[] = {
        {"/opt/velmo/velmo", "Exec=\"/opt/velmo/velmo\"", "a plain path"},
        {"/home/max muster/velmo", "Exec=\"/home/max muster/velmo\"", "a blank stays inside the quotes"},
        {"/tmp/$HOME/velmo", "Exec=\"/tmp/\\\\$HOME/velmo\"", "a dollar sign is not expanded"},
        {"/tmp/100%/velmo", "Exec=\"/tmp/100%%/velmo\"", "a percent sign is no field code"},
        {"/tmp/a\\b/velmo", "Exec=\"/tmp/a\\\\\\\\b/velmo\"", "a backslash takes four"},
    };
    for (const ExecCase& c : cases)
        EXPECT_TRUE(DesktopEntry(QString::fromUtf8(c.program)).contains(QByteArray(c.exec) + '\n')) << c.why;
}

struct DisplayCase
{
    const char* platform;
    const char* display;
    const char* wayland;
    bool available;
    const char* why;
};

TEST(ProgramStart, DisplayIsAvailableWhereQtCanReachOne)
{
    const QByteArray saved[] = {qgetenv("QT_QPA_PLATFORM"), qgetenv("DISPLAY"), qgetenv("WAYLAND_DISPLAY")};
    // The platform decides which variable counts: xcb looks at DISPLAY and wayland at
    // WAYLAND_DISPLAY, so ":0" does not help the wayland case.
    const DisplayCase cases[] = {
        {"xcb", "", "", false, "xcb without DISPLAY"},
        {"xcb", ":0", "", true, "xcb with DISPLAY"},
        {"", "", "", false, "no platform and no display"},
        {"", "", "wayland-0", true, "the platform left to Qt finds Wayland"},
        {"wayland", ":0", "", false, "Wayland needs its own display"},
        {"offscreen", "", "", true, "offscreen needs none"},
    };
    for (const DisplayCase& c : cases) {
        // Unused variables are set to an empty string rather than removed, so an empty value has
        // to count as no display.
        qputenv("QT_QPA_PLATFORM", c.platform);
        qputenv("DISPLAY", c.display);
        qputenv("WAYLAND_DISPLAY", c.wayland);
        EXPECT_EQ(DisplayAvailable(), c.available) << c.why;
    }
    qputenv("QT_QPA_PLATFORM", saved[0]);
    qputenv("DISPLAY", saved[1]);
    qputenv("WAYLAND_DISPLAY", saved[2]);
}

TEST(ProgramStart, QtsOwnDialogsSpeakGermanWhateverTheLocale)
{
    // A default-constructed QLocale takes the current default, which is restored at the end.
    const QLocale previous;
    for (const QLocale& locale : {QLocale(QLocale::German, QLocale::Germany), QLocale(QLocale::English, QLocale::UnitedStates)}) {
        QLocale::setDefault(locale);
        // The translations must be loaded before the widgets are created, because the buttons take
        // their texts on construction.
        LoadQtTranslations();
        QDialogButtonBox buttons(QDialogButtonBox::Cancel | QDialogButtonBox::Yes | QDialogButtonBox::No);
        EXPECT_EQ(buttons.button(QDialogButtonBox::Cancel)->text(), "Abbrechen") << locale.name().toStdString();
        // The ampersand marks the keyboard mnemonic and may stand anywhere in the text, so it is
        // removed before comparing.
        EXPECT_EQ(buttons.button(QDialogButtonBox::No)->text().remove(u'&'), "Nein") << locale.name().toStdString();
        QLineEdit edit;
        // Qt hands ownership of this menu to the caller, hence the unique_ptr.
        std::unique_ptr<QMenu> menu(edit.createStandardContextMenu());
        QStringList items;
        for (const QAction* item : menu->actions())
            items << item->text().remove(u'&');
        // A menu text can carry its shortcut after the label, so the joined list is searched
        // instead of compared entry by entry.
        EXPECT_TRUE(items.join(u'|').contains("Einfügen")) << items.join(u'|').toStdString();
    }
    QLocale::setDefault(previous);
}

TEST(ProgramStart, TheProgramIconIsDrawnFromItsResource)
{
    // An icon that cannot be drawn yields a null pixmap instead of an error, so that is checked
    // before the width.
    const QPixmap picture = QIcon(ProgramIconResource).pixmap(48, 48);
    ASSERT_FALSE(picture.isNull()) << "Qt's SVG icon engine (libqt6svg6) is missing";
    EXPECT_EQ(picture.width(), 48);
}

TEST(ProgramStart, DatabaseComponentsAreThere)
{
    EXPECT_TRUE(CheckDatabaseComponents());
}

} // namespace
