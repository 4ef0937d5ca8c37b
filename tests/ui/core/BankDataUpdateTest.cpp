/*
 * Installs newer bank code files from a picked file, a command line path or a download, and checks
 * what the user is told. The fixture starts with one file in use and puts fakes in place of the
 * file dialog, clipboard, address prompt, message presenter and clock. A test sets the answer of a
 * fake and scripts the expected messages before it starts the update, then compares the return
 * value, the texts and the bank data folder. Two tables hold most cases, one for local files and
 * one for a local HTTP server.
 */
#include "ui/core/BankDataUpdate.h"

#include "FixtureBanking.h"
#include "platform/clock/Clock.h"
#include "platform/db/DataSet.h"
#include "framework/Qev.RegUtils.h"
#include "platform/rtl/ErrorCodes.h"
#include "ui/core/AutomationServices.h"
#include "ui/core/BankCodeSearch.h"
#include "ui/core/DataHost.h"

#include "support/CaseName.h"
#include "support/FreshDatabase.h"
#include "support/LocalHttpServer.h"
#include "support/QtPrinters.h"
#include "support/ScriptedDialogPresenter.h"
#include "support/TemporaryFiles.h"
#include "support/TestEnvironment.h"
#include "support/Unprivileged.h"
#include "support/ZipFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

const QString kInstalledText = QStringLiteral("Es wurden neue Bankinformationen heruntergeladen und installiert.");
const QString kCurrentText = QStringLiteral("Die Bank-Informationen sind bereits auf dem neusten Stand.");
// Belongs to an installed package and not to the fixtures, so the test that uses it skips itself
// where the file cannot be opened.
const QString kRealBankFile = QStringLiteral("/usr/share/ktoblzcheck/blz_20200420.txt");

// Gives an empty array when the file cannot be opened and reports nothing itself; the caller then
// works with empty content.
QByteArray Fixture(const char* name)
{
    QFile file(FixturePath(QStringLiteral("platform/banking/bankdata/") + QLatin1String(name)));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A failed ASSERT leaves just this function, and the calling test goes on. That is also why it
// returns void, which ASSERT_TRUE requires.
void WriteFile(const QString& path, const QByteArray& content)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
}

/// Records the texts shown, for a child process where a scripted step cannot be checked off.
class RecordingPresenter final : public IDialogPresenter
{
public:
    TDialogAnswer Present(const TDialogRequest& request) override
    {
        Texts << request.Text;
        // Answers at once, so the update under test runs on without a user or a script.
        return DefaultAnswer(request);
    }
    QStringList Texts;
};

class FakeFileDialogs final : public IFileDialogs
{
public:
    QString OpenFileName(const QString& title, const QString& vclFilter) override
    {
        Titles << title;
        Filters << vclFilter;
        return Answer;
    }
    // Left unset it is a null string, which the update takes as a cancelled dialog.
    QString Answer;
    QStringList Titles;
    QStringList Filters;
};

class FakeClipboard final : public IClipboard
{
public:
    void SetText(const QString& text) override { Texts << text; }
    QStringList Texts;
};

class FakeAddressPrompt final : public IBankFileAddressPrompt
{
public:
    std::optional<QString> AskAddress(const QString& last) override
    {
        Prefilled << last;
        return Answer;
    }
    // Unset means the prompt was cancelled. A blank text is something else: it counts as an
    // address and is refused with a message.
    std::optional<QString> Answer;
    QStringList Prefilled;
};

/// The fixture bank data (file in use "blz_20240902.txt" with the eight banks of
/// public168.txt) and a folder for the files the user picks.
class BankDataUpdateTest : public ::testing::Test
{
protected:
    // Taken in the constructor body, when the members already exist, and compared in the
    // destructor body, before they are destroyed. Whatever the members themselves put into the
    // temporary folder is therefore in both lists.
    BankDataUpdateTest() { m_temporaryBefore = TemporaryFiles(); }
    ~BankDataUpdateTest() override
    {
        EXPECT_EQ(TemporaryFiles(), m_temporaryBefore) << "downloads and extracted copies are gone";
    }

    QString BankDataFolder() { return banking.Banking().GetBankInfo().userBankDataFolder(); }
    // Hidden files are listed too, so a leftover under a hidden name would show. QDir sorts by
    // name by default, which is why the tests sort the names they expect.
    QStringList BankDataFiles() { return QDir(BankDataFolder()).entryList(QDir::Files | QDir::Hidden); }
    QString SourcePath(const QString& name) const { return m_sources.filePath(name); }
    // Writes a file into the folder of picked files and returns its full path, ready to be handed
    // to the update.
    QString Source(const QString& name, const QByteArray& content)
    {
        const QString path = SourcePath(name);
        WriteFile(path, content);
        return path;
    }
    /// The text of every dialog shown.
    QStringList Shown() const
    {
        QStringList texts;
        for (const TDialogRequest& request : dialogs.Requests())
            texts << request.Text;
        return texts;
    }

    FixtureBanking banking;
    // Fixes today as 10 December 2026. A file whose name has no date is installed under this day,
    // hence blz_20261210.txt in both tables.
    ManualClock clock{QDateTime(QDate(2026, 12, 10), QTime(14, 5, 9))};
    // Stands after the clock, so it is destroyed before the clock it refers to.
    ClockGuard clockGuard{clock};
    ScriptedDialogPresenter dialogs;
    FakeFileDialogs files;
    FakeClipboard clipboard;
    FakeAddressPrompt prompt;
    // Comes after the three fakes it is given. Tests change their Answer later, and the update
    // sees that change when it asks.
    TBankDataUpdate update{files, clipboard, prompt};

    QString SourcesFolder() const { return m_sources.path(); }

private:
    // Lies apart from the bank data folder, so the picked files do not turn up in BankDataFiles.
    QTemporaryDir m_sources;
    QStringList m_temporaryBefore;
};

struct FileCase
{
    const char* why;
    // The name matters as well as the content: for a plain file it supplies the date that is
    // compared with the file in use.
    const char* fileName;
    std::function<void(const QString& path)> write;
    // Part of the second message, the result. The first one, with the instructions, is the same in
    // every case.
    const char* shownFragment;
    const char* installedAs; // "" when nothing is installed
};

class FileUpdateCases : public BankDataUpdateTest, public ::testing::WithParamInterface<FileCase>
{
};

TEST_P(FileUpdateCases, InstallsOnlyANewerBankCodeFile)
{
    const FileCase& c = GetParam();
    // The path is set before the file is written, because the writer of the case gets this same
    // path.
    files.Answer = SourcePath(QString::fromLatin1(c.fileName));
    c.write(files.Answer);
    // The instructions come before the file dialog and the result after it, so the two messages
    // are expected in this order.
    dialogs.Expect(TDialogKind::MessageDialog, "Aktualisierung der Bankleitzahlen", mrOk);
    dialogs.Expect(TDialogKind::MessageDialog, QString::fromUtf8(c.shownFragment), mrOk);

    const bool installed = update.FileUpdate();

    // One field gives three expectations. With "" the update must return false and the folder
    // keeps its one file; with "blz_20991231.txt" it must return true, and the folder holds that
    // file beside blz_20240902.txt, which is not removed.
    const QString target = QString::fromLatin1(c.installedAs);
    EXPECT_EQ(installed, !target.isEmpty()) << c.why;
    QStringList expectedFiles{QStringLiteral("blz_20240902.txt")};
    if (!target.isEmpty())
        expectedFiles << target;
    expectedFiles.sort();
    EXPECT_EQ(BankDataFiles(), expectedFiles) << c.why;
    EXPECT_TRUE(QFile::exists(files.Answer)) << c.why << ": the chosen file stays";
    if (!target.isEmpty()) {
        // Asked of the banking object that was there before the update, so the new data has to
        // take effect without building it again.
        EXPECT_EQ(banking.Banking().GetBankName("66000000"), QStringLiteral("BÄCKERBANK")) << c.why << ": at once";
        EXPECT_EQ(banking.Banking().GetBankInfo().loadedFile(), QDir(BankDataFolder()).filePath(target)) << c.why;
    }
}

// The result texts tell two refusals apart. "enthält keine" is for an archive that opens but has
// no usable entry, "ist keine" for content that is no bank code file, which includes a file that
// merely starts like a zip.
INSTANTIATE_TEST_SUITE_P(
    BankDataUpdate, FileUpdateCases,
    ::testing::Values(
        FileCase{"a zip: its newest dated entry, wherever it lies", "update.zip",
                 [](const QString& path) {
                     // Both dated entries are newer than the file in use, so the later date has to
                     // decide: 31 December 2099 wins over 1 January 2099. Folder and spelling of
                     // the entry are dropped, and BLZ_2099_12_31_txt.txt is installed as
                     // blz_20991231.txt.
                     WriteZip(path, {{"liesmich.txt", "Hallo"},
                                     {"alt/blz_20990101.txt", Fixture("public168.txt")},
                                     {"neu/BLZ_2099_12_31_txt.txt", Fixture("search168.txt")}});
                 },
                 "installiert", "blz_20991231.txt"},
        FileCase{"a plain file", "blz_20991231.txt",
                 [](const QString& path) { WriteFile(path, Fixture("search168.txt")); },
                 "installiert", "blz_20991231.txt"},
        FileCase{"a zip under a name without .zip is known by its bytes", "blz_20991231.txt",
                 [](const QString& path) {
                     // By its name this would be a plain text file with a valid date. It can be
                     // installed only if the content is recognised as an archive and unpacked.
                     WriteZip(path, {{"blz_20991231.txt", Fixture("search168.txt")}});
                 },
                 "installiert", "blz_20991231.txt"},
        FileCase{"the date of the file in use", "blz_20240902.txt",
                 [](const QString& path) { WriteFile(path, Fixture("search168.txt")); },
                 "bereits auf dem neusten Stand", ""},
        FileCase{"a dateless name with the bytes of the file in use", "blz-aktuell-txt-data.txt",
                 [](const QString& path) { WriteFile(path, Fixture("public168.txt")); },
                 "bereits auf dem neusten Stand", ""},
        FileCase{"a dateless name with new content takes today", "blz-aktuell-txt-data.txt",
                 [](const QString& path) { WriteFile(path, Fixture("search168.txt")); },
                 "installiert", "blz_20261210.txt"},
        FileCase{"a text that is no bank-code file", "blz_20991231.txt",
                 [](const QString& path) { WriteFile(path, "BLZ;Name\r\n10000000;Bundesbank\r\n"); },
                 "blz_20991231.txt ist keine Bankleitzahlendatei der Deutschen Bundesbank.", ""},
        FileCase{"a zip without a dated .txt", "update.zip",
                 [](const QString& path) {
                     // Three near misses: a text without a date, a date with the wrong extension,
                     // and a folder whose name looks right. A plain file without a date may take
                     // today's date, but an entry of an archive may not.
                     WriteZip(path, {{"blz-aktuell.txt", Fixture("search168.txt")},
                                     {"blz_20991231.csv", Fixture("search168.txt")},
                                     {"blz_20991231.txt/", ""}});
                 },
                 "update.zip enthält keine Bankleitzahlendatei.", ""},
        FileCase{"a zip whose entry would inflate beyond 64 MiB", "update.zip",
                 [](const QString& path) {
                     // One byte above the limit. Equal bytes compress very well, so the size of
                     // the archive itself gives no hint of what it unpacks to.
                     WriteZip(path, {{"blz_20991231.txt", QByteArray(MaxBankFileSize + 1, '0')}});
                 },
                 "update.zip enthält keine Bankleitzahlendatei.", ""},
        FileCase{"a zip bomb that declares a small size", "update.zip",
                 [](const QString& path) {
                     // The same oversized entry as in the case before, so the declared size is the
                     // one difference.
                     WriteZip(path, {{"blz_20991231.txt", QByteArray(MaxBankFileSize + 1, '0')}});
                     // Declares 1500 bytes for an entry that is far larger. A check of the
                     // declared size alone would let it pass, so the limit has to hold during
                     // unpacking too.
                     ASSERT_TRUE(DeclareZipEntrySize(path, 1500));
                 },
                 "update.zip enthält keine Bankleitzahlendatei.", ""},
        FileCase{"a damaged zip", "update.zip",
                 [](const QString& path) { WriteFile(path, "PK\x03\x04 kein Archiv"); },
                 "update.zip ist keine Bankleitzahlendatei der Deutschen Bundesbank.", ""}),
    NamedByWhy());

TEST_F(BankDataUpdateTest, TheFileDialogOffersTextFilesAndArchivesAndTheStoredAddressGoesToTheClipboard)
{
    // The address is stored as an earlier online update would leave it; FileUpdate reads it for
    // the clipboard.
    TRegUtils::WriteString(BankDataUpdateKey, "URL", HKEY_CURRENT_USER, "https://example.org/blz.zip");
    dialogs.Expect(TDialogKind::MessageDialog,
                   "Um die Bankleitzahlen zu aktualisieren, laden Sie bitte die aktuelle Bankleitzahlendatei der "
                   "Deutschen Bundesbank (z. B. blz_20251208.txt oder ein Zip-Archiv mit dieser Datei) in ein "
                   "Verzeichnis Ihrer Wahl herunter. Ein entsprechender Link wurde bereits in Ihre Zwischenablage "
                   "kopiert.",
                   mrOk);

    // files.Answer is unset, so the run ends after the instructions and no result message is
    // scripted.
    EXPECT_FALSE(update.FileUpdate()) << "the open dialog is cancelled";

    EXPECT_EQ(dialogs.Requests().at(0).Title, "Aktualisierung der Bankleitzahlen");
    EXPECT_EQ(clipboard.Texts, QStringList{"https://example.org/blz.zip"});
    EXPECT_EQ(files.Titles, QStringList{"Bitte wählen Sie die Update-Datei"});
    // Description and patterns are separated by a bar, the patterns by a semicolon. Both kinds of
    // file that the update accepts must be offered.
    EXPECT_EQ(files.Filters, QStringList{"BLZ-Update|*.txt;*.zip"});
    EXPECT_EQ(BankDataFiles(), QStringList{"blz_20240902.txt"});
}

TEST_F(BankDataUpdateTest, WithoutAStoredAddressNothingIsCopied)
{
    // The expected part ends where the sentence about the clipboard would follow, and the last
    // check makes sure that sentence is missing.
    dialogs.Expect(TDialogKind::MessageDialog, "in ein Verzeichnis Ihrer Wahl herunter.", mrOk);
    update.FileUpdate();
    EXPECT_TRUE(clipboard.Texts.isEmpty());
    EXPECT_FALSE(Shown().at(0).contains("Zwischenablage"));
}

TEST_F(BankDataUpdateTest, AMissingChosenFileIsNamed)
{
    // A path is set but no file is written there. This differs from a cancelled dialog, which ends
    // without a second message.
    files.Answer = SourcePath("blz_20991231.txt");
    dialogs.Expect(TDialogKind::MessageDialog, "Aktualisierung der Bankleitzahlen", mrOk);
    dialogs.Expect(TDialogKind::MessageDialog,
                   QStringLiteral("Aktualisierung fehlgeschlagen. Datei %1 wurde nicht gefunden.").arg(files.Answer), mrOk);
    EXPECT_FALSE(update.FileUpdate());
    // The last request is the result; the one before it holds the instructions.
    EXPECT_EQ(dialogs.Requests().back().DlgType, TMsgDlgType::mtWarning);
}

TEST_F(BankDataUpdateTest, TheCommandLineUpdateIsTrueWhenInstalledOrCurrentAndKeepsTheGivenFile)
{
    // Built without the fakes, as no file dialog or prompt is needed when the path is given. Its
    // messages still reach the scripted presenter of the fixture.
    TBankDataUpdate commandLine;
    const QString zip = SourcePath("update.zip");
    WriteZip(zip, {{"blz_20991231.txt", Fixture("search168.txt")}});
    // There are no instructions on this way: each of the three calls below shows one message, in
    // this order.
    dialogs.Expect(TDialogKind::MessageDialog, kInstalledText, mrOk);
    dialogs.Expect(TDialogKind::MessageDialog, kCurrentText, mrOk);
    dialogs.Expect(TDialogKind::MessageDialog, "keine Bankleitzahlendatei", mrOk);

    EXPECT_TRUE(commandLine.UpdateBLZDLL(zip));
    // Nothing is installed the second time, yet the answer is true. FileUpdate differs here and
    // returns false for a file that is already current.
    EXPECT_TRUE(commandLine.UpdateBLZDLL(zip)) << "already current";
    // The name promises a date newer than the installed one, so the refusal has to come from the
    // content.
    EXPECT_FALSE(commandLine.UpdateBLZDLL(Source("blz_21000101.txt", "kein Inhalt")));
    EXPECT_TRUE(QFile::exists(zip));
    EXPECT_EQ(BankDataFiles(), (QStringList{"blz_20240902.txt", "blz_20991231.txt"}));
}

TEST_F(BankDataUpdateTest, ARealBundesbankFileInstallsAndTheSearchFindsItsBanks)
{
    QFile real(kRealBankFile);
    if (!real.open(QIODevice::ReadOnly))
        GTEST_SKIP() << "ktoblzcheck's bank-code file is not installed";
    const QString zip = SourcePath("blz.zip");
    // The real file is dated 2020 and would count as older than the one in use. Packed under a
    // name of 2099 it is newer and gets installed.
    WriteZip(zip, {{"blz_20991231.txt", real.readAll()}});
    dialogs.Expect(TDialogKind::MessageDialog, kInstalledText, mrOk);

    ASSERT_TRUE(update.UpdateBLZDLL(zip));

    FreshDatabase database;
    DataSet list;
    list.SetFieldDefs({{"BLZ", FieldKind::String, 8},
                       {"BIC", FieldKind::String, 11},
                       {"Name", FieldKind::String, 60},
                       {"PAN", FieldKind::String, 5}});
    list.CreateDataSet();
    // Uses the banking object the update has just worked on, so the search sees the installed file
    // and not the fixture's.
    TBankCodeSearch search(list, database.Db(), banking.Banking());
    search.FillBankList();
    // An empty answer means that the filter was accepted. The code checked next is that of the
    // first row left.
    EXPECT_EQ(search.ApplyBankFilter("sparda-bank berlin"), "");
    EXPECT_EQ(search.CurrentBLZ(), "12096597");
}

// Permission bits do not stop a process with root rights, so the update runs in a child process
// without them. Everything the child has to reach must first be opened to other users, except for
// writing to the bank data folder.
TEST_F(BankDataUpdateTest, AReadOnlyBankDataFolderGivesTheCopyErrorWithTheSystemsReason)
{
    const QString source = Source("blz_20991231.txt", Fixture("search168.txt"));
    const QString folder = BankDataFolder();
    // Loads the file in use while the permissions are still unchanged, before the child starts.
    banking.Banking().GetBankInfo().ensureLoaded();
    OpenTestRootToOthers();
    // Climbs from the bank data folder to just below the test root and opens each folder on the
    // way, since a path can be followed only if every folder in it has the execute right. The
    // first condition also ends the loop if the folder lies outside the root.
    for (QString path = folder; path.startsWith(TestEnvironment::Root()) && path != TestEnvironment::Root();
         path = QFileInfo(path).path())
        QFile::setPermissions(path, QFile::permissions(path) | QFileDevice::ExeOther | QFileDevice::ReadOther);
    // Passing through this folder is enough, as the child knows the full path of the file; the
    // file itself needs the read right.
    QFile::setPermissions(SourcesFolder(), QFile::permissions(SourcesFolder()) | QFileDevice::ExeOther);
    QFile::setPermissions(source, QFile::permissions(source) | QFileDevice::ReadOther);
    // Replaces the whole set of rights, so nobody keeps the write right. Reading stays possible,
    // which leaves the creation of the new file as the step that fails.
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner | QFileDevice::ReadOther
                                      | QFileDevice::ExeOther);
    const QString expected = QStringLiteral("Die Bank-Informationsdatei %1 konnte nicht kopiert werden:\n%2")
                                 .arg(QDir(folder).filePath("blz_20991231.txt"), GermanSysErrorMessage(ERROR_ACCESS_DENIED));

    // The result of the child is its only report: 0 for the expected message, 1 if the update
    // claims success, 2 if the texts differ.
    const int result = RunUnprivileged([&] {
        RecordingPresenter shown;
        TDialogPresenterGuard guard(shown);
        if (TBankDataUpdate().UpdateBLZDLL(source))
            return 1;
        return shown.Texts == QStringList{expected} ? 0 : 2;
    });

    // The owner gets the write right back, because the folder could not be emptied and removed at
    // the end of the test without it.
    QFile::setPermissions(folder, QFile::permissions(folder) | QFileDevice::WriteOwner);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(BankDataFiles(), QStringList{"blz_20240902.txt"});
}

struct DateCase
{
    const char* name;
    QDate date;
};

TEST(BankFileDate, IsTheFirstValidDateOfTheBareName)
{
    // In blz_120251208.txt the first eight digits, 12025120, would mean month 51, so the search
    // moves on one digit and finds 20251208. Month 13 in 20251308 is passed over in the same way
    // for the next date. Mixed separators give no date, and neither do digits in a folder name.
    const DateCase cases[] = {
        {"blz_20251208.txt", QDate(2025, 12, 8)},
        {"BLZ_2025_12_08_txt.txt", QDate(2025, 12, 8)},
        {"bankleitzahlen-2025-12-08.txt", QDate(2025, 12, 8)},
        {"blz_120251208.txt", QDate(2025, 12, 8)},
        {"blz_20251308_20251207.txt", QDate(2025, 12, 7)},
        {"blz_2025-12_08.txt", QDate()},
        {"/daten/20251208/blz.txt", QDate()},
        {"https://www.example.org/blzupdate.php", QDate()},
        {"", QDate()},
    };
    for (const DateCase& c : cases)
        EXPECT_EQ(TBankDataUpdate::DateInFileName(QString::fromLatin1(c.name)), c.date) << c.name;
}

// Packs the entries into a file of a short-lived folder and returns its bytes for the server. The
// file object is declared after the folder, so it is closed before the folder is removed.
QByteArray ZipBytes(const ZipEntries& entries)
{
    QTemporaryDir folder;
    const QString path = folder.filePath("served.zip");
    WriteZip(path, entries);
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Shared by an error status, a closed port and a refused redirect: the user is not told which of
// them it was.
const QString kDownloadFailedText = QStringLiteral(
    "Die Bank-Informationsdatei konnte nicht heruntergeladen werden. Überprüfen Sie Ihre Internet-Verbindung oder "
    "versuchen Sie es später erneut.");

// One answer of the server and what the update makes of it. The address returned by serve is used
// as the text typed into the prompt.
struct OnlineCase
{
    const char* why;
    /// Sets up what the server answers; the address the user types.
    std::function<QString(LocalHttpServer&)> serve;
    QString shown; // the one message shown, or a part of it
    const char* installedAs; // "" when nothing is installed
};

class OnlineUpdateCases : public BankDataUpdateTest, public ::testing::WithParamInterface<OnlineCase>
{
};

TEST_P(OnlineUpdateCases, DownloadsChecksAndInstalls)
{
    const OnlineCase& c = GetParam();
    LocalHttpServer server;
    prompt.Answer = c.serve(server);
    // The online way shows no instructions first, so the result is the single message expected.
    dialogs.Expect(TDialogKind::MessageDialog, c.shown, mrOk);

    const bool installed = update.OnlineUpdate();

    const QString target = QString::fromLatin1(c.installedAs);
    EXPECT_EQ(installed, !target.isEmpty()) << c.why;
    // An ASSERT, because the next line takes the first text and needs one to be there.
    ASSERT_EQ(Shown().size(), 1) << c.why << ": one message";
    EXPECT_TRUE(Shown().first().contains(c.shown)) << c.why << ": " << Shown().first().toStdString();
    QStringList expectedFiles{QStringLiteral("blz_20240902.txt")};
    if (!target.isEmpty())
        expectedFiles << target;
    expectedFiles.sort();
    EXPECT_EQ(BankDataFiles(), expectedFiles) << c.why;
    if (!target.isEmpty())
        EXPECT_EQ(banking.Banking().GetBankName("66000000"), QStringLiteral("BÄCKERBANK")) << c.why << ": at once";
    // Just the redirect case serves this path. For the other cases the check holds trivially.
    EXPECT_FALSE(server.WasAsked("/other")) << c.why;
    // The address is kept even when the download or the check of the file fails, so the user can
    // try again without typing it.
    EXPECT_EQ(TBankDataUpdate::StoredAddress(), *prompt.Answer) << c.why << ": kept for the next time";
}

INSTANTIATE_TEST_SUITE_P(
    BankDataUpdate, OnlineUpdateCases,
    ::testing::Values(
        OnlineCase{"a zip from an address without a file name",
                   [](LocalHttpServer& server) {
                       // The address ends in a script name with a query and has no date, so the
                       // date has to come from the entry in the archive.
                       server.Serve("/velmo/blzupdate.php?format=2",
                                    ZipBytes({{"blz_20991231.txt", Fixture("search168.txt")}}));
                       return server.Url("/velmo/blzupdate.php?format=2");
                   },
                   kInstalledText, "blz_20991231.txt"},
        OnlineCase{"a plain file dated by the address",
                   [](LocalHttpServer& server) {
                       // A plain file has no entry name to go by; here the last part of the
                       // address supplies the date.
                       server.Serve("/daten/blz_20991231.txt", Fixture("search168.txt"));
                       return server.Url("/daten/blz_20991231.txt");
                   },
                   kInstalledText, "blz_20991231.txt"},
        OnlineCase{"the date of the file in use",
                   [](LocalHttpServer& server) {
                       // The bytes differ from the file in use, but the date is the same and that
                       // alone settles it.
                       server.Serve("/blz_20240902.txt", Fixture("search168.txt"));
                       return server.Url("/blz_20240902.txt");
                   },
                   kCurrentText, ""},
        OnlineCase{"a dateless name with the bytes of the file in use",
                   [](LocalHttpServer& server) {
                       // Without a date the content is compared. These are the bytes of the file
                       // in use, so it counts as current instead of taking today's date.
                       server.Serve("/blz-aktuell-txt-data.txt", Fixture("public168.txt"));
                       return server.Url("/blz-aktuell-txt-data.txt");
                   },
                   kCurrentText, ""},
        OnlineCase{"a dateless name with new content takes today",
                   [](LocalHttpServer& server) {
                       server.Serve("/blz-aktuell-txt-data.txt", Fixture("search168.txt"));
                       return server.Url("/blz-aktuell-txt-data.txt");
                   },
                   kInstalledText, "blz_20261210.txt"},
        OnlineCase{"status 404",
                   [](LocalHttpServer& server) { return server.Url("/blz_20991231.txt"); },
                   kDownloadFailedText, ""},
        OnlineCase{"a closed port",
                   [](LocalHttpServer&) {
                       return QStringLiteral("http://127.0.0.1:%1/blz_20991231.txt").arg(LocalHttpServer::ClosedPort());
                   },
                   kDownloadFailedText, ""},
        OnlineCase{"a text that is no bank-code file",
                   [](LocalHttpServer& server) {
                       // The download succeeds and the name is good, so a maintenance page can be
                       // caught only by looking at the content.
                       server.Serve("/blz_20991231.txt", "<html>Wartungsarbeiten</html>");
                       return server.Url("/blz_20991231.txt");
                   },
                   "ist keine Bankleitzahlendatei der Deutschen Bundesbank.", ""},
        OnlineCase{"a zip without a dated .txt",
                   [](LocalHttpServer& server) {
                       server.Serve("/blz.zip", ZipBytes({{"blz-aktuell.txt", Fixture("search168.txt")}}));
                       return server.Url("/blz.zip");
                   },
                   "enthält keine Bankleitzahlendatei.", ""},
        OnlineCase{"a zip bomb",
                   [](LocalHttpServer& server) {
                       server.Serve("/blz.zip", ZipBytes({{"blz_20991231.txt", QByteArray(MaxBankFileSize + 1, '0')}}));
                       return server.Url("/blz.zip");
                   },
                   "enthält keine Bankleitzahlendatei.", ""},
        OnlineCase{"a redirect to plain http",
                   [](LocalHttpServer& server) {
                       // The target holds a valid bank code file. If the redirect were followed,
                       // the update would succeed, so the failure shows that it is not.
                       server.ServeRedirect("/blz_20991231.txt", server.Url("/other"));
                       server.Serve("/other", Fixture("search168.txt"));
                       return server.Url("/blz_20991231.txt");
                   },
                   kDownloadFailedText, ""}),
    NamedByWhy());

TEST_F(BankDataUpdateTest, TheAddressIsPrefilledAndCancelEndsSilently)
{
    TRegUtils::WriteString(BankDataUpdateKey, "URL", HKEY_CURRENT_USER, "https://example.org/blz.zip");
    // The prompt has no answer set, which means cancel, and no message is scripted.
    EXPECT_FALSE(update.OnlineUpdate());
    EXPECT_EQ(prompt.Prefilled, QStringList{"https://example.org/blz.zip"});
    EXPECT_TRUE(dialogs.Requests().empty());
}

TEST_F(BankDataUpdateTest, AnAddressThatIsNotHttpsIsRefusedAndNotKept)
{
    for (const char* address : {"http://example.org/blz.zip", "ftp://127.0.0.1/blz.zip", "file:///etc/passwd", " "}) {
        prompt.Answer = QString::fromLatin1(address);
        dialogs.Expect(TDialogKind::MessageDialog, "Die Adresse muss mit https:// beginnen.", mrOk);
        EXPECT_FALSE(update.OnlineUpdate()) << address;
    }
    // Compare the online table, where an accepted address is stored even if its download fails.
    // Here none of the four may be.
    EXPECT_EQ(TBankDataUpdate::StoredAddress(), "");
}

} // namespace
