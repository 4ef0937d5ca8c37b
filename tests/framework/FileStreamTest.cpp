/*
 * Checks, byte for byte, how text streams read and write lines, how whole text files are read and
 * written, and how a file is built from pieces and put in place at once. Helpers put raw bytes
 * under the test root, the tested code works on them, and Contents reads the result back
 * untranslated. Stream writers live in a block or as temporaries, so they are closed before that
 * check. Line reading is also tested without a disk, on an in-memory or failing device that the
 * stream takes over. TestFile and WriterFolder share fixed paths, so each clears leftovers before
 * a test uses its path.
 */
#include "framework/Qev.FileStream.h"

#include "platform/rtl/ErrorCodes.h"
#include "platform/rtl/Exception.h"
#include "support/TestEnvironment.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

namespace {

// Makes only the "stream" folder itself. For a name such as "sub/dir/utf16.txt" the folders in
// between are left to the tested code, which is how the tests see that it creates them.
QString TestFile(const QString& name)
{
    const QString folder = TestEnvironment::Root() + "/stream";
    QDir().mkpath(folder);
    QFile::remove(folder + "/" + name);
    return folder + "/" + name;
}

// Opens without text mode, so CR LF and byte order marks arrive as stored. The marker "<missing>"
// keeps a file that cannot be opened apart from an empty one.
QByteArray Contents(const QString& fileName)
{
    QFile file(fileName);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// A failed ASSERT leaves only this helper, not the calling test. The bytes are on the file when
// Store returns because the QFile closes at the end of the scope.
void Store(const QString& fileName, const QByteArray& bytes)
{
    QFile file(fileName);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

std::unique_ptr<QIODevice> Buffer(const QByteArray& bytes)
{
    auto buffer = std::make_unique<QBuffer>();
    // The data must be set before opening, as QBuffer ignores setData on an open buffer.
    buffer->setData(bytes);
    buffer->open(QIODevice::ReadOnly);
    return buffer;
}

// Serves the first bytes of its data, then fails every read as a broken disk would.
class FailingDevice : public QIODevice
{
public:
    // Opens itself, so the stream gets a device that is ready to read. goodBytes may not exceed
    // the length of the data, because readData limits its copies by goodBytes alone.
    FailingDevice(QByteArray data, qint64 goodBytes) : m_data(std::move(data)), m_goodBytes(goodBytes)
    {
        open(QIODevice::ReadOnly);
    }
    // Reports the full length, including the bytes that will fail, so the size gives no hint of
    // the error.
    qint64 size() const override { return m_data.size(); }

protected:
    qint64 readData(char* data, qint64 maxSize) override
    {
        // With 10 good bytes and a request for 4096, the first call gives 10; the next finds 10 -
        // 10 = 0 left and fails.
        const qint64 count = qMin(maxSize, m_goodBytes - m_served);
        if (count <= 0) {
            // The text is set before -1 is returned, since it is what the reader's exception has
            // to carry.
            setErrorString("Input/output error");
            return -1;
        }
        memcpy(data, m_data.constData() + m_served, count);
        m_served += count;
        return count;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QByteArray m_data;
    qint64 m_goodBytes;
    qint64 m_served = 0;
};

// The count leaves out the line break and the byte order mark. It is in bytes for UTF-8 and
// single-byte text but in 16-bit units for UTF-16.
struct ReadLineCase
{
    QByteArray bytes;
    TEncoding encoding;
    std::vector<std::pair<int, QString>> lines;   // count and text of each line before -1
    const char* why;
};

TEST(ReadLineTest, EndsLinesAtLfAndKeepsLoneCarriageReturns)
{
    const QString umlaut = QString::fromUtf8("Müller");
    // In UTF-8 the umlaut takes two bytes, so the six-letter name counts 7, against 6 in the
    // single-byte code page. A break at the end starts no further empty line, while two breaks in
    // a row give a line of count 0. The UTF-16 bytes need their length given, 2 for the mark plus
    // 4 units of 2, because a plain literal would end at the first zero byte.
    const ReadLineCase cases[] = {
        {"a\r\nb", TEncoding::UTF8, {{1, "a"}, {1, "b"}}, "no break after the last line"},
        {"a\rb\r\n", TEncoding::UTF8, {{3, "a\rb"}}, "a lone CR stays in the line"},
        {"a\r\r\nb", TEncoding::UTF8, {{2, "a\r"}, {1, "b"}}, "CR CR LF ends in one CR"},
        {"a\r", TEncoding::UTF8, {{2, "a\r"}}, "a CR at the very end stays"},
        {"", TEncoding::UTF8, {}, "an empty stream ends at once"},
        {"a\r\n\r\nb", TEncoding::UTF8, {{1, "a"}, {0, ""}, {1, "b"}}, "an empty middle line"},
        {"a\nb\n", TEncoding::UTF8, {{1, "a"}, {1, "b"}}, "LF alone ends a line too"},
        {"\xEF\xBB\xBFM\xC3\xBCller", TEncoding::UTF8, {{7, umlaut}}, "mark skipped, bytes counted"},
        {"M\xFCller\r\n", TEncoding::ASCII, {{6, umlaut}}, "single-byte code page"},
        {QByteArray("\xFF\xFE" "a\0\r\0\n\0b\0", 10), TEncoding::UTF16, {{1, "a"}, {1, "b"}},
         "UTF-16 units"},
    };
    for (const ReadLineCase& c : cases) {
        TQevFileStream stream(Buffer(c.bytes));
        stream.SetEncoding(c.encoding);
        QString line;
        for (const auto& [count, text] : c.lines) {
            EXPECT_EQ(stream.ReadLine(line), count) << c.why;
            EXPECT_EQ(line, text) << c.why;
        }
        // The end must also empty the variable, or a caller that ignores -1 would handle the last
        // line twice.
        EXPECT_EQ(stream.ReadLine(line), -1) << c.why;
        EXPECT_EQ(line, "") << c.why;
    }
}

TEST(ReadLineTest, AReadErrorRaisesInsteadOfEndingTheFile)
{
    // The 10 good bytes cover "line1" with its break, 7 bytes, and "lin" of the second line. The
    // error thus strikes inside a line, where giving back "lin" or -1 would pass off a cut file as
    // complete.
    TQevFileStream stream(std::make_unique<FailingDevice>("line1\r\nline2 is longer\r\n", 10));
    QString line;
    EXPECT_EQ(stream.ReadLine(line), 5);
    try {
        stream.ReadLine(line);
        // FAIL returns from the test and throws nothing here, so the catch below sees only what
        // ReadLine raised.
        FAIL() << "a read error passed for the end of the file";
    } catch (const EReadError& e) {
        EXPECT_EQ(e.Message(), "Input/output error");
    }
}

TEST(ReadLineTest, RefusesAStreamWithoutEncoding)
{
    TQevFileStream stream(Buffer("a"));
    // Without an encoding, bytes cannot be turned into text, so reading raises instead of falling
    // back to a default.
    stream.SetEncoding(TEncoding::None);
    QString line;
    try {
        stream.ReadLine(line);
        FAIL() << "no exception";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "Unknown Encoding None");
    }
}

TEST(FileStreamTest, AnEmptyFirstLineWritesTheMarkAndTheBreak)
{
    const QString name = TestFile("empty-line.txt");
    {
        TQevFileStream stream(name, fmCreate);
        // Only the two bytes of the break are counted; the mark written ahead of them is not. An
        // empty text must still bring out the mark, as it is the first write.
        EXPECT_EQ(stream.WriteLine(""), 2);
    }
    EXPECT_EQ(Contents(name), "\xEF\xBB\xBF\r\n");
}

TEST(FileStreamTest, WritesTheMarkOnlyAtTheStart)
{
    const QString name = TestFile("sub/dir/utf16.txt");
    {
        TQevFileStream stream(name, fmCreate | fmShareDenyWrite);   // creates the folders
        stream.SetEncoding(TEncoding::UTF16);
        // "ab" and the break are four units, 8 bytes, and "c" adds 2. With the uncounted mark of 2
        // bytes the file has 12, which also shows that the second write adds no mark.
        EXPECT_EQ(stream.WriteLine("ab", true), 8);
        EXPECT_EQ(stream.WriteText("c", true), 2);
    }
    EXPECT_EQ(Contents(name), QByteArray("\xFF\xFE" "a\0b\0\r\0\n\0c\0", 12));
    // Reads its own output back: the mark is skipped and the count is 2 units, not 4 bytes.
    TQevFileStream stream(name, fmOpenRead);
    stream.SetEncoding(TEncoding::UTF16);
    QString line;
    EXPECT_EQ(stream.ReadLine(line), 2);
    EXPECT_EQ(line, "ab");
}

TEST(FileStreamTest, AppendsOrEmptiesAnExistingFile)
{
    const QString name = TestFile("append.txt");
    Store(name, "a\r\n");
    // The temporary stream dies at the end of the statement, which closes the file before Contents
    // looks at it. True appends and false empties the file. Neither adds a mark here, unlike the
    // streams opened with fmCreate above.
    TQevFileStream(name, true).WriteLine("b");
    EXPECT_EQ(Contents(name), "a\r\nb\r\n");
    TQevFileStream(name, false).WriteLine("c");
    EXPECT_EQ(Contents(name), "c\r\n");
}

TEST(FileStreamTest, OpeningAMissingFileRaisesWithTheSystemsText)
{
    const QString name = TestFile("missing.txt");
    try {
        TQevFileStream stream(name, fmOpenRead);
        FAIL() << "no exception";
    } catch (const EFOpenError& e) {
        EXPECT_EQ(e.Message(), "Cannot open file \"" + name + "\". " + SysErrorMessage(ERROR_FILE_NOT_FOUND));
    }
    // A regular file stands where a folder would have to be, so the path cannot be created,
    // whatever rights the user has.
    const QString plainFile = TestFile("plain");
    Store(plainFile, "x");
    EXPECT_THROW(TQevFileStream(plainFile + "/below-a-file.txt", fmCreate), EFCreateError);
}

TEST(LogFileStreamTest, CountsSuccessesAndFailures)
{
    const QString name = TestFile("operations.log");
    {
        TQEVFileOperationLogFileStream log(name, fmCreate);
        log.LogSucceeded("/a/b.txt");
        // With ERROR_SUCCESS this logs the quoted name just as LogSucceeded does and counts as a
        // success; with another code it writes a failure line.
        log.LogBurnedFile(nullptr, "/a/c.txt", ERROR_SUCCESS);
        log.LogBurnedFile(nullptr, "/a/d.txt", ERROR_ACCESS_DENIED);
        // An error report with ERROR_SUCCESS leaves no line in the log, as the expected text
        // shows.
        log.LogBurnError(nullptr, "/a/e.txt", ERROR_SUCCESS);
        log.LogBurnError(nullptr, "/a/f.txt", ERROR_WRITE_FAULT);
        log.IncFailedCount();
        EXPECT_EQ(log.SucceededCount(), 2u);
        // Two failures are logged and IncFailedCount is called once, yet the count is 2, so one of
        // the three does not raise it. Callers cannot take the number of failure lines for the
        // count.
        EXPECT_EQ(log.FailedCount(), 2u);
    }
    const QString expected = "\xEF\xBB\xBF\"/a/b.txt\"\r\n\"/a/c.txt\"\r\n"
                             "Failed to burn file \"/a/d.txt\". Error: " + SysErrorMessage(ERROR_ACCESS_DENIED) + "\r\n"
                             "Error while burning file \"/a/f.txt\" to disk\r\n" + SysErrorMessage(ERROR_WRITE_FAULT) + "\r\n";
    EXPECT_EQ(QString::fromUtf8(Contents(name)), expected);
}

TEST(WriteTextFileTest, AppendingKeepsTheEncodingTheFileHas)
{
    // The encoding passed in is UTF-8 every time, but the bytes already in the file decide. C3 A4
    // is valid UTF-8, so the new letter becomes C3 BC; a lone E4 is not, so it becomes the single
    // byte FC. Mixing the two would leave a file that no single encoding can read.
    const struct
    {
        QByteArray existing;
        QByteArray expected;
        const char* why;
    } cases[] = {
        {QByteArray("\xFF\xFE" "a\0", 4), QByteArray("\xFF\xFE" "a\0\xFC\0", 6), "UTF-16 stays UTF-16"},
        {"\xEF\xBB\xBF" "a", "\xEF\xBB\xBF" "a\xC3\xBC", "UTF-8 with mark"},
        {"a\xC3\xA4", "a\xC3\xA4\xC3\xBC", "UTF-8 without mark, written on Linux"},
        {"a\xE4", "a\xE4\xFC", "Windows-1252 from a Windows program"},
    };
    for (const auto& c : cases) {
        const QString name = TestFile("append-encoding.txt");
        Store(name, c.existing);
        EXPECT_EQ(WriteTextFile(name, QString::fromUtf8("ü"), true, TEncoding::UTF8), 0) << c.why;
        EXPECT_EQ(Contents(name), c.expected) << c.why;
    }
}

TEST(WriteTextFileTest, WritesANewTextWholeWithItsMark)
{
    const QString name = TestFile("new/folder/note.txt");
    EXPECT_EQ(WriteTextFileUTF8(name, QString::fromUtf8("Müller")), 0);
    EXPECT_EQ(Contents(name), "\xEF\xBB\xBFM\xC3\xBCller");
    // Without an encoding the text is written in the single-byte code page with no mark, and it
    // replaces the longer UTF-8 content completely.
    EXPECT_EQ(WriteTextFile(name, QString::fromUtf8("Müller")), 0);
    EXPECT_EQ(Contents(name), "M\xFCller");
    // Appending nothing must change nothing, not even add a UTF-16 mark to the single-byte text.
    EXPECT_EQ(WriteTextFile(name, "", true, TEncoding::UTF16), 0);
    EXPECT_EQ(Contents(name), "M\xFCller");
    // Hidden files are listed too, so a temporary file left beside the target would make this 2.
    EXPECT_EQ(QFileInfo(name).dir().entryList(QDir::Files | QDir::Hidden).size(), 1);
}

TEST(WriteTextFileTest, ALinkKeepsPointingAtTheFileItNames)
{
    const QString target = TestFile("target.txt");
    const QString link = TestFile("link.txt");
    Store(target, "old");
    ASSERT_TRUE(QFile::link(target, link));
    // Renaming a new file onto the link's own name would replace the link and leave the target
    // old. The two checks below catch both halves of that.
    EXPECT_EQ(WriteTextFile(link, "new"), 0);
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_EQ(Contents(target), "new");
}

TEST(WriteTextFileTest, AFolderThatCannotBeMadeGivesPathNotFound)
{
    const QString file = TestFile("plain-file");
    Store(file, "x");
    // Comes back as an error code, whereas a stream on such a path raises EFCreateError.
    EXPECT_EQ(WriteTextFile(file + "/below/note.txt", "x"), ERROR_PATH_NOT_FOUND);
}

TEST(ReadTextFileTest, SkipsAndLimitsLines)
{
    const QString name = TestFile("lines.txt");
    Store(name, "1\r\n2\n3\r4\r\n");
    // Unlike ReadLine, this also ends a line at a lone CR, so "3\r4" is two lines. Lines are
    // joined with CR LF, with none after the last.
    EXPECT_EQ(ReadTextFile(name), "1\r\n2\r\n3\r\n4");
    EXPECT_EQ(ReadTextFile(name, false, 2, 1), "2\r\n3");
    EXPECT_EQ(ReadTextFile(name, false, -1, 3), "4");
    EXPECT_EQ(ReadTextFile(name, false, 0), "");
}

TEST(ReadTextFileTest, ReadsMarkedUtf8AndWindowsText)
{
    const QString umlaut = QString::fromUtf8("Müller");
    // The same text in four byte forms, with no encoding passed. Without a mark, valid UTF-8 is
    // taken as such, and the lone FC, which is not valid, is read as Windows-1252.
    const struct
    {
        QByteArray bytes;
        const char* why;
    } cases[] = {
        {"M\xC3\xBCller", "UTF-8 without mark"},
        {"\xEF\xBB\xBFM\xC3\xBCller", "UTF-8 with mark"},
        {"M\xFCller", "Windows-1252"},
        {QByteArray("\xFF\xFEM\0\xFC\0l\0l\0e\0r\0", 14), "UTF-16"},
    };
    for (const auto& c : cases) {
        const QString name = TestFile("read.txt");
        Store(name, c.bytes);
        EXPECT_EQ(ReadTextFile(name), umlaut) << c.why;
    }
}

TEST(ReadTextFileTest, CanKeepTheLastAccessTime)
{
    const QString name = TestFile("atime.txt");
    Store(name, "x");
    // Both times are set far back, because Linux file systems mounted with relatime renew an
    // access time only if it is old or not later than the last change. A fresh one might stay put
    // by itself and prove nothing.
    const timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(name).constData(), old, 0), 0);
    EXPECT_EQ(ReadTextFile(name, true), "x");
    struct stat status;
    ASSERT_EQ(::stat(QFile::encodeName(name).constData(), &status), 0);
    EXPECT_EQ(status.st_atim.tv_sec, 1000000000);
    EXPECT_THROW(ReadTextFile(TestFile("absent.txt")), EFOpenError);
}

} // namespace

// ---- a whole file written piece by piece

namespace {

QString WriterFolder()
{
    const QString folder = TestEnvironment::Root() + "/whole-writer";
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    return folder;
}

// Lists hidden entries as well, so that temporary files with a leading dot are counted.
QStringList EntriesOf(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
}

/// Bytes that show where a piece went astray: each position's own pattern.
QByteArray Pattern(qsizetype size, char seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    // A period of 251 does not divide the usual block sizes: 4096 bytes further on the pattern has
    // moved by 80, so a swapped or repeated block shows up.
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char(seed + i % 251);
    return bytes;
}

} // namespace

TEST(WholeFileWriterTest, PiecesAndSpoolsOfAnySizeComeOutInTheirOrder)
{
    const QString folder = WriterFolder();
    // A spool within its buffer stays in memory; one of several megabytes lies on the disk.
    TSpoolFile small(folder);
    TSpoolFile large(folder);
    QByteArray expected = "<head>";
    const QByteArray smallPart = Pattern(1000, 'a');
    small.Append(smallPart);
    QByteArray largeParts;
    // The lengths run from 100000 to 100039, about 4 MB in total, so the joins fall at uneven
    // places relative to a buffer.
    for (int i = 0; i < 40; ++i) {
        const QByteArray part = Pattern(100000 + i, char('A' + i % 20));
        large.Append(part);
        largeParts += part;
    }
    const QByteArray bigPiece = Pattern(3 << 20, '0');

    TWholeFileWriter file(folder + "/out.xml");
    file.Append("<head>");
    // The large spool goes in before the small one, although it was filled later: the order of
    // Append on the writer decides.
    file.Append(large);
    file.Append("<between>");
    file.Append(small);
    file.Append(bigPiece);
    file.Append("<tail>");
    EXPECT_EQ(EntriesOf(folder).size(), 1) << "only the temporary file beside the target, no spool by name";
    ASSERT_EQ(file.Commit(), 0);

    // Appending a spool to the writer does not use it up; it still reports its full size after the
    // commit.
    EXPECT_EQ(large.Size(), largeParts.size());
    EXPECT_EQ(Contents(folder + "/out.xml"), expected + largeParts + "<between>" + smallPart + bigPiece + "<tail>");
    EXPECT_EQ(EntriesOf(folder), QStringList{"out.xml"});
}

TEST(WholeFileWriterTest, WithoutCommitOrAfterAFailureNothingIsLeftAndTheOldFileStays)
{
    const QString folder = WriterFolder();
    Store(folder + "/sepa.xml", "old");
    {
        TWholeFileWriter file(folder + "/sepa.xml");
        // Several megabytes, left without Commit: the destructor has to remove what was already
        // written.
        file.Append(Pattern(5 << 20, 'x'));
    }
    EXPECT_EQ(EntriesOf(folder), QStringList{"sepa.xml"});
    EXPECT_EQ(Contents(folder + "/sepa.xml"), "old");

    TSpoolFile spool(folder + "/missing");
    spool.Append(Pattern(2 << 20, 'y'));
    // A spool that cannot create its file does not raise. It keeps the error, the writer takes it
    // over on Append, and Commit reports it and leaves the old file alone.
    EXPECT_EQ(spool.Error(), ERROR_FILE_NOT_FOUND);
    TWholeFileWriter file(folder + "/sepa.xml");
    file.Append("head");
    file.Append(spool);
    EXPECT_EQ(file.Commit(), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(EntriesOf(folder), QStringList{"sepa.xml"});
    EXPECT_EQ(Contents(folder + "/sepa.xml"), "old");

    // The constructor does not raise either, and the missing folder is not created, unlike with
    // WriteTextFile.
    EXPECT_EQ(TWholeFileWriter(folder + "/missing/sepa.xml").Commit(), ERROR_FILE_NOT_FOUND);
}

TEST(WholeFileWriterTest, AnUnsyncedCommitPutsTheFileInPlaceAndItsHolderSyncsItLater)
{
    const QString folder = WriterFolder();
    Store(folder + "/DTAUS0.TXT", "old");
    TWholeFileWriter file(folder + "/DTAUS0.TXT");
    file.Append(Pattern(3 << 20, 'q'));
    ASSERT_EQ(file.CommitUnsynced(), 0);
    // Takes hold of the file by its final name, so it must come after the commit has put it there.
    TWrittenFile written(folder + "/DTAUS0.TXT");
    EXPECT_EQ(Contents(folder + "/DTAUS0.TXT"), Pattern(3 << 20, 'q'));
    EXPECT_EQ(EntriesOf(folder), QStringList{"DTAUS0.TXT"});
    EXPECT_EQ(written.Sync(), 0);

    // A file that cannot be opened is reported by Sync, not by the constructor.
    EXPECT_EQ(TWrittenFile(folder + "/gone.txt").Sync(), ERROR_FILE_NOT_FOUND);
}
