/*
 * Checks how payment files are packed into ZIP archives, by reading the results back with libzip
 * directly instead of through the code under test. A test writes a file into its own folder, sets
 * password and encryption in the options, and calls the export, which receives nothing but the
 * path; the options therefore have to be set first. Message boxes are answered by a scripted
 * presenter, whose expected texts must be in place before the call. In the last test the password
 * comes from a secret store or a prompt instead of the options.
 */
#include "payments/VelmoOptions.h"
#include "platform/rtl/CodePage.h"
#include "storage/Velmo.Export.h"
#include "storage/Velmo.Ziputils.h"

#include "StorageTestSupport.h"
#include "support/CaseName.h"
#include "support/MemorySecretBackend.h"
#include "support/QtPrinters.h"
#include "support/ScriptedDialogPresenter.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>
#include <zip.h>

#include <memory>

namespace {

// 1000 bytes that repeat every 25, so that Deflate has something to shrink.
const QByteArray kPaymentBytes = QByteArray("0128ALK12345678VELMO TEST").repeated(40);

// Replaces whatever the file held before. The QFile closes on return, so the bytes are written out
// before the caller passes the path on, which allows nested calls.
QString WriteFile(const QString& path, const QByteArray& bytes = kPaymentBytes)
{
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(bytes);
    return path;
}

struct ArchiveCloser
{
    // zip_discard closes the archive without writing anything back, which suits archives that are
    // only read.
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
using Archive = std::unique_ptr<zip_t, ArchiveCloser>;

// Gives null when the file is missing or no archive, so callers have to check before use. Opened
// read-only, a missing archive is not created.
Archive OpenForReading(const QString& path)
{
    return Archive(zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, nullptr));
}

// A missing archive and an empty one both give an empty list.
QStringList EntryNames(const QString& zipPath)
{
    const Archive archive = OpenForReading(zipPath);
    QStringList names;
    if (!archive)
        return names;
    for (zip_int64_t i = 0; i < zip_get_num_entries(archive.get(), 0); ++i)
        names << QString::fromUtf8(zip_get_name(archive.get(), zip_uint64_t(i), 0));
    return names;
}

zip_stat_t StatOfFirstEntry(const QString& zipPath)
{
    const Archive archive = OpenForReading(zipPath);
    zip_stat_t stat;
    // Without an archive the caller gets these defaults, with ZIP_EM_NONE among them. That value
    // alone is no proof of an unencrypted entry, so the tests read the content as well.
    zip_stat_init(&stat);
    if (archive)
        zip_stat_index(archive.get(), 0, 0, &stat);
    return stat;
}

/// The first entry's content read with the password; null when it cannot be read.
QByteArray ReadFirstEntry(const QString& zipPath, const QByteArray& password)
{
    const Archive archive = OpenForReading(zipPath);
    if (!archive)
        return {};
    // An empty password is passed as null, which opens the entry without one.
    zip_file_t* entry = zip_fopen_index_encrypted(archive.get(), 0, 0, password.isEmpty() ? nullptr : password.constData());
    if (!entry)
        return {};
    QByteArray content;
    char buffer[4096];
    zip_int64_t read = 0;
    // zip_fread gives 0 at the end and a negative value on failure, so the last result has to
    // outlive the loop.
    while ((read = zip_fread(entry, buffer, sizeof buffer)) > 0)
        content.append(buffer, int(read));
    const bool failed = read < 0;
    zip_fclose(entry);
    // What was read before a failure is dropped, so a wrong password cannot leave part of the
    // content behind. The entry is closed before the archive, which goes on return.
    return failed ? QByteArray() : content;
}

// GoogleTest builds a new fixture object for each test, so each one starts with fresh options and
// an empty folder.
class ZipExportTest : public ::testing::Test
{
protected:
    // The cases further down show 0 as the classic PKZip encryption and 1 as AES-128, both only
    // with a password that is not empty.
    void SetOptions(const QString& password, int encryption)
    {
        options->ZipPassword = password;
        options->ZipEncryption = encryption;
    }

    TOptionsPtr<TGlobalOptions> options = TQevGlobalOptions::Create<TGlobalOptions>();
    QDir folder{NewTestFolder()};
};

} // namespace

TEST_F(ZipExportTest, PaymentFileBecomesArchiveOfSameNameWithBareEntry)
{
    SetOptions(QString(), 1);
    const QString payment = WriteFile(folder.filePath("DTAUS0.TXT"));

    EXPECT_TRUE(TZIPExport::ZipDTAorSEPAFile(payment));

    EXPECT_FALSE(QFile::exists(payment));
    // The entry must carry the bare file name, without the folder it came from.
    EXPECT_EQ(EntryNames(folder.filePath("DTAUS0.zip")), QStringList{"DTAUS0.TXT"});
    const zip_stat_t stat = StatOfFirstEntry(folder.filePath("DTAUS0.zip"));
    EXPECT_EQ(stat.comp_method, ZIP_CM_DEFLATE);
    EXPECT_EQ(stat.encryption_method, ZIP_EM_NONE);
    EXPECT_EQ(ReadFirstEntry(folder.filePath("DTAUS0.zip"), {}), kPaymentBytes);
    // For a file owned by the current user, Qt reports the owner's rights a second time as the
    // user's. Both pairs have to be named, and any right for group or others fails the comparison.
    EXPECT_EQ(QFile::permissions(folder.filePath("DTAUS0.zip")), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser)
        << "names, IBANs and amounts are for the owner only";
}

TEST_F(ZipExportTest, OlderArchiveIsKeptUnderANumberNeitherReplacedNorAppendedTo)
{
    SetOptions(QString(), 0);
    // The older archive holds a differently named entry, which shows afterwards which archive
    // ended up where. ZipFile is called directly and with a path, so that this archive takes the
    // name the export needs for sepa.xml.
    ASSERT_TRUE(ZipFile(WriteFile(folder.filePath("alt.txt")), folder.filePath("sepa.zip"), {}, 0));
    const QString payment = WriteFile(folder.filePath("sepa.xml"));
    ScriptedDialogPresenter dialogs;
    dialogs.Expect(TDialogKind::MessageDialog, QStringLiteral("liegt jetzt als \"sepa.1.zip\" daneben"), mrOk);

    EXPECT_TRUE(TZIPExport::ZipDTAorSEPAFile(payment));

    EXPECT_EQ(EntryNames(folder.filePath("sepa.zip")), QStringList{"sepa.xml"});
    EXPECT_EQ(EntryNames(folder.filePath("sepa.1.zip")), QStringList{"alt.txt"});
    ASSERT_EQ(dialogs.Requests().size(), 1u) << "the user learns where the earlier archive went";
    EXPECT_TRUE(dialogs.Requests().front().Text.contains(folder.filePath("sepa.zip")));
}

TEST_F(ZipExportTest, UnknownEncryptionZipsNothingAndStillDeletesThePaymentFile)
{
    // 2 is neither of the two known encryptions. The export must refuse instead of falling back to
    // another one, yet the plain payment file still has to go.
    SetOptions(QStringLiteral("geheim"), 2);
    const QString payment = WriteFile(folder.filePath("DTAUS0.TXT"));

    EXPECT_FALSE(TZIPExport::ZipDTAorSEPAFile(payment));

    EXPECT_FALSE(QFile::exists(payment));
    EXPECT_FALSE(QFile::exists(folder.filePath("DTAUS0.zip")));
}

TEST_F(ZipExportTest, MissingPaymentFileIsReportedAndNothingIsTouched)
{
    SetOptions(QString(), 1);
    // Only the archive's name matters here, so its content need not be a real ZIP file. The
    // payment file itself is never written.
    const QString oldArchive = WriteFile(folder.filePath("DTAUS0.zip"), "old");
    ScriptedDialogPresenter dialogs;
    dialogs.Expect(TDialogKind::MessageDialog, QStringLiteral("Die Datei existiert nicht."), mrOk);

    EXPECT_FALSE(TZIPExport::ZipDTAorSEPAFile(folder.filePath("DTAUS0.TXT")));

    ASSERT_EQ(dialogs.Requests().size(), 1u);
    EXPECT_EQ(dialogs.Requests().front().DlgType, TMsgDlgType::mtError);
    EXPECT_TRUE(QFile::exists(oldArchive));
}

TEST_F(ZipExportTest, ArchiveThatCannotBeWrittenRaisesAndLeavesNoArchive)
{
    SetOptions(QString(), 1);
    const QString payment = WriteFile(folder.filePath("DTAUS0.TXT"));
    // A folder where the archive should go cannot be replaced by it.
    ASSERT_TRUE(folder.mkdir("DTAUS0.zip"));
    const QString zipPath = folder.filePath("DTAUS0.zip");

    EXPECT_THROW(ZipFile(payment, zipPath, {}, 1), EZipError);

    EXPECT_TRUE(QFileInfo(zipPath).isDir());
    // ZipFile leaves its source alone even when it fails; the deleting seen in the other tests
    // belongs to ZipDTAorSEPAFile.
    EXPECT_TRUE(QFile::exists(payment));
}

TEST_F(ZipExportTest, UnreadableSourceGivesFalse)
{
    // The first source exists and the second does not. The result is false, but the archive is
    // still written with the file that could be read.
    EXPECT_FALSE(ZipFiles({WriteFile(folder.filePath("a.txt")), folder.filePath("fehlt.txt")},
                          folder.filePath("zwei.zip"), {}, 0));
    EXPECT_EQ(EntryNames(folder.filePath("zwei.zip")), QStringList{"a.txt"});
}

// A password and encryption setting with the method libzip must report for the entry.
struct EncryptionCase
{
    const char* password;
    int encryption;
    zip_uint16_t method;
    const char* why;
};

// GoogleTest prints the parameter through this function. The number keeps cases apart that share
// the same text, such as the two without a password.
void PrintTo(const EncryptionCase& param, std::ostream* out)
{
    *out << param.why << " (" << param.encryption << ")";
}

class ZipEncryptionTest : public ZipExportTest, public ::testing::WithParamInterface<EncryptionCase>
{
};

TEST_P(ZipEncryptionTest, EntryIsEncryptedAsChosenAndOpensWithThePassword)
{
    const EncryptionCase& param = GetParam();
    const QString password = QString::fromUtf8(param.password);
    SetOptions(password, param.encryption);
    const QString payment = WriteFile(folder.filePath("sepa.xml"));

    ASSERT_TRUE(TZIPExport::ZipDTAorSEPAFile(payment)) << param.why;

    const QString zipPath = folder.filePath("sepa.zip");
    EXPECT_EQ(StatOfFirstEntry(zipPath).encryption_method, param.method) << param.why;
    // The archive is opened with the Windows-1252 bytes of the password, the form the export has
    // to use. For the empty password this opens the entry without one.
    EXPECT_EQ(ReadFirstEntry(zipPath, ToCp1252(password)), kPaymentBytes) << param.why;
    if (param.method == ZIP_EM_AES_128) {
        EXPECT_TRUE(ReadFirstEntry(zipPath, "falsch").isNull()) << param.why;
        // The password is the Windows-1252 bytes, not UTF-8.
        if (ToCp1252(password) != password.toUtf8()) {
            // "geheim" has the same bytes in both encodings and would prove nothing. In "Prüfung"
            // the ü is one byte in Windows-1252 and two in UTF-8, so the UTF-8 form must fail.
            EXPECT_TRUE(ReadFirstEntry(zipPath, password.toUtf8()).isNull()) << param.why;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Passwords, ZipEncryptionTest,
    ::testing::Values(EncryptionCase{"geheim", 0, ZIP_EM_TRAD_PKWARE, "classic PKZip 2.0"},
                      EncryptionCase{"geheim", 1, ZIP_EM_AES_128, "WinZip AES-128"},
                      EncryptionCase{"", 1, ZIP_EM_NONE, "no password, no encryption"},
                      EncryptionCase{"", 0, ZIP_EM_NONE, "no password, no encryption"},
                      EncryptionCase{"Prüfung", 1, ZIP_EM_AES_128, "umlaut password as Windows-1252"},
                      EncryptionCase{"Prüfung", 0, ZIP_EM_TRAD_PKWARE, "umlaut password as Windows-1252"}),
    NamedByPrint());

// Two files are exported for each case, to see both whether the password is found and how often
// the user is asked for it.
TEST_F(ZipExportTest, ASetPasswordThatCannotBeHadLeavesNoUnprotectedArchive)
{
    const struct
    {
        const char* why;
        bool passwordSet;
        bool storeReachable;
        bool keptInStore;
        bool window;
        // What the user enters in the prompt; no value stands for a cancelled question.
        std::optional<QString> typed;
        // An empty string expects an archive without encryption, unlike nullptr, which expects no
        // archive at all.
        const char* expectedPassword; // nullptr: refused
        // The total over both files. A typed password is asked for once and serves the second file
        // too, while a cancelled question comes again, which makes 2.
        int questions;
    } cases[] = {
        {"kept in the desktop's keyring", true, true, true, false, std::nullopt, "geheim", 0},
        {"no keyring and no window to ask in", true, false, false, false, std::nullopt, nullptr, 0},
        {"no keyring: the window asks once", true, false, false, true, "getippt", "getippt", 1},
        {"no keyring: the question cancelled, and asked again for the next file", true, false, false, true, std::nullopt,
         nullptr, 2},
        {"the keyring lost it: the window asks once", true, true, false, true, "getippt", "getippt", 1},
        {"the keyring lost it: the question cancelled", true, true, false, true, std::nullopt, nullptr, 2},
        {"none set: nothing to ask for", false, false, false, true, "getippt", "", 0},
        {"set before the flag was kept", false, true, true, false, std::nullopt, "geheim", 0},
    };
    for (const auto& c : cases) {
        MemorySecretBackend store(c.storeReachable);
        if (c.keptInStore)
            SecretStore::Keep("zip-password", "Zip", "geheim");
        store.NewRun();
        int questions = 0;
        // The comma expression counts the question and then returns the prepared answer.
        if (c.window)
            SecretStore::SetPrompt([&](const QString&) { return ++questions, c.typed; });
        // The options hold no password, so it can only come from the store or the prompt.
        SetOptions(QString(), 1);
        options->ZipPasswordSet = c.passwordSet;
        // The cases share one fixture, so each needs a folder of its own; otherwise it would find
        // the archives of the case before.
        const QDir out(NewTestFolder());
        const QString earlier = WriteFile(out.filePath("sepa.zip"), "earlier archive");
        ScriptedDialogPresenter dialogs;
        for (const char* name : {"sepa.xml", "DTAUS0.TXT"}) {
            // A refusal is reported for each of the two files. On success only sepa.xml brings a
            // message, since an earlier sepa.zip is in its way and has to be renamed, while
            // DTAUS0.zip is still free.
            if (!c.expectedPassword)
                dialogs.Expect(TDialogKind::MessageDialog, QStringLiteral("keine ungeschützte Zip-Datei"), mrOk);
            else if (QString(name) == "sepa.xml")
                dialogs.Expect(TDialogKind::MessageDialog, QStringLiteral("liegt jetzt als \"sepa.1.zip\" daneben"), mrOk);
            EXPECT_EQ(TZIPExport::ZipDTAorSEPAFile(WriteFile(out.filePath(name))), c.expectedPassword != nullptr)
                << c.why;
            EXPECT_FALSE(QFile::exists(out.filePath(name))) << c.why << ": the unprotected payment file is gone";
        }
        EXPECT_EQ(questions, c.questions) << c.why;
        if (!c.expectedPassword) {
            EXPECT_EQ(out.entryList({"DTAUS0*"}), QStringList()) << c.why;
            // No sepa.1.zip either: a refused export must not have moved the earlier archive
            // aside.
            EXPECT_EQ(out.entryList({"sepa*"}), QStringList{"sepa.zip"}) << c.why;
            // sizeof counts the terminating zero of the literal, hence 16 - 1 = 15 bytes.
            EXPECT_EQ(QFileInfo(earlier).size(), qint64(sizeof "earlier archive" - 1)) << c.why << ": left as it was";
            // The checks below dereference expectedPassword, which is null here.
            continue;
        }
        for (const char* zip : {"sepa.zip", "DTAUS0.zip"}) {
            EXPECT_EQ(ReadFirstEntry(out.filePath(zip), QByteArray(c.expectedPassword)), kPaymentBytes) << c.why << zip;
            // The first character is the terminating zero when the expected password is empty, and
            // then the entry must be unencrypted.
            EXPECT_EQ(StatOfFirstEntry(out.filePath(zip)).encryption_method,
                      *c.expectedPassword ? ZIP_EM_AES_128 : ZIP_EM_NONE) << c.why << zip;
        }
    }
}
