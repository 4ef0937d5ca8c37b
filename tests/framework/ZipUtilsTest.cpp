/*
 * Tests extracting one named file from a zip archive and listing the files an archive holds. The
 * tests build real archives in new folders, some then damaged or given a false size, and look at
 * the target folder as well as at the reported path. Two rules run through them: a file lands
 * directly in the target under the requested name, whatever path the archive stores, and a failed
 * extraction leaves neither a file nor a path behind.
 */
#include "framework/Qev.ZipUtils.h"

#include "support/CaseName.h"
#include "support/QtPrinters.h"
#include "support/TestEnvironment.h"
#include "support/ZipFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <gtest/gtest.h>

#include <sys/stat.h>


namespace {

// A random name gives each call its own folder, so the checks of folder contents see nothing from
// other tests.
QString NewFolder()
{
    const QString folder = TestEnvironment::Root() + QStringLiteral("/zip-") + QUuid::createUuid().toString(QUuid::Id128);
    QDir().mkpath(folder);
    return folder;
}

QString MakeZip(const ZipEntries& entries)
{
    const QString path = NewFolder() + QStringLiteral("/archive.zip");
    WriteZip(path, entries);
    return path;
}

QByteArray ReadAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Lists one level only, but with folders and hidden entries, so a leftover of either kind is
// noticed. A folder that does not exist gives an empty list.
QStringList FilesBelow(const QString& folder)
{
    QStringList files;
    for (const QFileInfo& info : QDir(folder).entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden))
        files << info.fileName();
    return files;
}

struct ExtractCase
{
    // Printed with each failed check to tell which case it was.
    const char* why;
    ZipEntries entries;
    QByteArray expectedContent; // empty: nothing extracted
};

class ExtractFileFromZipTest : public ::testing::TestWithParam<ExtractCase>
{
};

TEST_P(ExtractFileFromZipTest, WritesOnlyTargetFolderSlashFileName)
{
    const ExtractCase& c = GetParam();
    const QString zip = MakeZip(c.entries);
    const QString parent = NewFolder();
    // Neither level exists yet, so the extraction has to create both.
    const QString target = parent + QStringLiteral("/deep/target");
    // A value from before the call must not survive when nothing is extracted.
    QString extracted = QStringLiteral("stale");

    ExtractFileFromZip(zip, target, QStringLiteral("velmo.mdb"), extracted);

    if (c.expectedContent.isEmpty()) {
        EXPECT_TRUE(extracted.isEmpty()) << c.why;
        EXPECT_TRUE(FilesBelow(target).isEmpty()) << c.why;
    } else {
        EXPECT_EQ(extracted, target + QStringLiteral("/velmo.mdb")) << c.why;
        EXPECT_EQ(ReadAll(extracted), c.expectedContent) << c.why;
        EXPECT_EQ(FilesBelow(target), QStringList{QStringLiteral("velmo.mdb")}) << c.why;
    }
    // This holds in the cases without a match too: the target folder is created even if it stays
    // empty. A stored name that climbed out would add an entry here or one level down.
    EXPECT_EQ(FilesBelow(parent), QStringList{QStringLiteral("deep")}) << c.why << ": nothing above the target";
    EXPECT_EQ(FilesBelow(parent + QStringLiteral("/deep")), QStringList{QStringLiteral("target")}) << c.why;
}

// Matching looks at the last part of the stored path and ignores case; where two entries match,
// the earlier one wins. An empty expected content means no extraction, so an entry that is itself
// empty can't be described as a successful case.
INSTANTIATE_TEST_SUITE_P(
    Cases, ExtractFileFromZipTest,
    ::testing::Values(
        ExtractCase{"upper-case stored name matches and is written under the name asked for",
                    {{"VELMO.MDB", "upper"}}, "upper"},
        ExtractCase{"a match followed by other entries still extracts the match",
                    {{"readme.txt", "r"}, {"velmo.mdb", "first"}, {"other.bin", "o"}, {"x/velmo.mdb", "second"}},
                    "first"},
        ExtractCase{"no entry of that name extracts nothing", {{"readme.txt", "r"}, {"velmo.mdb.bak", "b"}}, ""},
        ExtractCase{"a folder entry of that name is skipped", {{"velmo.mdb/", ""}}, ""},
        ExtractCase{"a climbing stored name cannot leave the target", {{"../evil/velmo.mdb", "evil"}}, "evil"},
        ExtractCase{"an absolute stored name cannot leave the target", {{"/tmp/velmo.mdb", "abs"}}, "abs"},
        ExtractCase{"an entry in a sub-folder lands directly in the target", {{"sub/dir/velmo.mdb", "sub"}}, "sub"}), NamedByWhy());

TEST(ExtractFileFromZip, RaisesOpenErrorForMissingOrCorruptArchive)
{
    const QString folder = NewFolder();
    QFile corrupt(folder + QStringLiteral("/corrupt.zip"));
    ASSERT_TRUE(corrupt.open(QIODevice::WriteOnly));
    // The signature at the start is right, but no archive structure follows.
    corrupt.write("PK\x03\x04 this is not really an archive");
    corrupt.close();
    QString extracted;

    // Both archives must fail in the same way, whether there is no file or one that can't be read.
    for (const QString& zip : {folder + QStringLiteral("/missing.zip"), corrupt.fileName()}) {
        EXPECT_THROW(ExtractFileFromZip(zip, folder + QStringLiteral("/out"), QStringLiteral("velmo.mdb"), extracted),
                     EZipOpenError) << zip.toStdString();
        EXPECT_TRUE(extracted.isEmpty());
    }
}

TEST(ExtractFileFromZip, RaisesInflateErrorForDamagedEntryAndLeavesNoFile)
{
    const QByteArray content(100000, 'v');
    const QString zip = MakeZip({{"velmo.mdb", content}});
    // The data begin at byte 39, so the inverted bytes 45 to 59 lie inside the compressed stream.
    // The headers and the directory at the end stay intact, so the archive opens and the fault
    // appears only while inflating.
    QByteArray bytes = ReadAll(zip);
    // The deflated data start after the 30-byte local header and the 9-byte name.
    for (int i = 45; i < 60; ++i)
        bytes[i] = static_cast<char>(~bytes[i]);
    QFile file(zip);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    file.close();
    const QString target = NewFolder();
    QString extracted;

    EXPECT_THROW(ExtractFileFromZip(zip, target, QStringLiteral("velmo.mdb"), extracted), EZipInflateError);
    EXPECT_TRUE(extracted.isEmpty());
    EXPECT_TRUE(FilesBelow(target).isEmpty());
}

TEST(ExtractFileFromZip, StopsAnEntryThatInflatesBeyondTheLimitWhateverItDeclares)
{
    const QString zip = MakeZip({{"blz_20991231.txt", QByteArray(300000, '0')}});
    // The entry claims 10 bytes but inflates to 300000, so a check of the declared size against
    // the limit would let it through.
    ASSERT_TRUE(DeclareZipEntrySize(zip, 10));
    ASSERT_EQ(ListZipFiles(zip).first().Size, 10u) << "the archive lies about the size";
    const QString target = NewFolder();
    QString extracted;

    // The limit of 100000 has to be applied to the bytes as they are produced.
    EXPECT_THROW(ExtractFileFromZip(zip, target, QStringLiteral("blz_20991231.txt"), extracted, std::nullopt, 100000),
                 EZipInflateError);
    EXPECT_TRUE(extracted.isEmpty());
    EXPECT_TRUE(FilesBelow(target).isEmpty()) << "no part of the entry stays";

    // The same archive now passes: the limit is inclusive, and the false size of 10 does not cut
    // the output short.
    ExtractFileFromZip(zip, target, QStringLiteral("blz_20991231.txt"), extracted, std::nullopt, 300000);
    EXPECT_EQ(ReadAll(extracted).size(), 300000) << "exactly the limit is allowed";
}

TEST(ExtractFileFromZip, GivesTheRequestedMode)
{
    const QString zip = MakeZip({{"velmo.mdb", "db"}});
    QString extracted;
    ExtractFileFromZip(zip, NewFolder(), QStringLiteral("velmo.mdb"), extracted, 0600);

    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(extracted).constData(), &info), 0);
    // The wider mask also takes in the set-id and sticky bits, which must be clear.
    EXPECT_EQ(info.st_mode & 07777, 0600u);
}

TEST(ListZipFiles, GivesBareNamesAndSizesOfFileEntriesInStoredOrder)
{
    const QString zip = MakeZip({{"blz_20251208.txt", QByteArray(70000, 'b')},
                                 {"docs/", ""},
                                 {"docs/Liesmich.TXT", "hallo"},
                                 {"empty.bin", ""}});

    const QList<TZipFileEntry> entries = ListZipFiles(zip);

    // Four entries were stored; the folder entry docs/ is left out, while the empty file counts
    // although its size is 0 as well.
    ASSERT_EQ(entries.size(), 3);
    EXPECT_EQ(entries[0].Name, QStringLiteral("blz_20251208.txt"));
    EXPECT_EQ(entries[0].StoredName, QStringLiteral("blz_20251208.txt"));
    EXPECT_EQ(entries[0].Size, 70000u);
    // Name keeps only the part after the last slash, with its case unchanged; StoredName keeps the
    // whole path.
    EXPECT_EQ(entries[1].Name, QStringLiteral("Liesmich.TXT"));
    EXPECT_EQ(entries[1].StoredName, QStringLiteral("docs/Liesmich.TXT"));
    EXPECT_EQ(entries[1].Size, 5u);
    EXPECT_EQ(entries[2].Name, QStringLiteral("empty.bin"));
    EXPECT_EQ(entries[2].Size, 0u);
}

TEST(ListZipFiles, RaisesOpenErrorForMissingArchive)
{
    // A missing archive must not pass for one without entries.
    EXPECT_THROW(ListZipFiles(NewFolder() + QStringLiteral("/missing.zip")), EZipOpenError);
}

}
