/*
 * Reads and writes files along two paths: a stream that raises exceptions, and whole-file
 * functions that answer error codes. Text without a byte order mark is decoded as UTF-8 when its
 * bytes are valid, else as code page 1252. A replacement is written to a temporary file beside the
 * target and renamed over it on commit, so the old content stays until the new one is complete.
 * Large content can be gathered in a spool first and then handed to the writer, and a file put in
 * place without waiting for the disk can be synced afterwards through TWrittenFile.
 */
#include "framework/Qev.FileStream.h"

#include "platform/rtl/CodePage.h"
#include "platform/rtl/CrashPoint.h"
#include "platform/rtl/ErrorCodes.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/FileName.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <QRandomGenerator>
#include <QStringDecoder>
#include <QStringEncoder>

#include <algorithm>
#include <fcntl.h>
#include <optional>
#include <span>
#include <string>
#include <system_error>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

const QByteArray Utf8Mark("\xEF\xBB\xBF");
const QByteArray Utf16LEMark("\xFF\xFE");
const QByteArray Utf16BEMark("\xFE\xFF");

// Empty for an encoding without a mark, so the result can be put in front of the bytes without a
// test. UTF-16 is written little-endian, so the big-endian mark matters only when reading and
// appending.
QByteArray Preamble(TEncoding encoding)
{
    switch (encoding) {
    case TEncoding::UTF8:
        return Utf8Mark;
    case TEncoding::UTF16:
        return Utf16LEMark;
    default:
        return {};
    }
}

// The UTF-16 encoder adds no mark by itself; that is left to Preamble. Every encoding without a
// case of its own ends in code page 1252.
QByteArray Encode(const QString& text, TEncoding encoding)
{
    switch (encoding) {
    case TEncoding::UTF8:
        return text.toUtf8();
    case TEncoding::UTF16:
        return QStringEncoder(QStringConverter::Utf16LE).encode(text);
    default:
        return ToCp1252(text);
    }
}

QString EncodingName(TEncoding encoding)
{
    switch (encoding) {
    case TEncoding::ASCII:
        return QStringLiteral("ASCII");
    case TEncoding::UTF8:
        return QStringLiteral("UTF8");
    case TEncoding::UTF16:
        return QStringLiteral("UTF16");
    default:
        return QStringLiteral("None");
    }
}

// Valid UTF-8 that is not plain ASCII: a file written on Linux.
bool IsUtf8Text(const QByteArray& bytes)
{
    // Checked without decoding: a file is decoded once, after its encoding is known.
    return bytes.isValidUtf8();
}

bool HasNonAscii(const QByteArray& bytes)
{
    for (const char c : bytes) {
        // Where char is signed, the byte C3 is -61 and would never reach 0x80 without the cast.
        if (static_cast<unsigned char>(c) >= 0x80)
            return true;
    }
    return false;
}

} // namespace

// A part must not end inside a multi-byte sequence: "é" is C3 A9, and cut between the two bytes it
// decodes to two replacement characters. Cutting at ASCII bytes such as line breaks avoids this.
QString TPartwiseDecoding::Decode(QByteArrayView part) const
{
    return Utf8 ? QString::fromUtf8(part) : FromCp1252(part.toByteArray());
}

std::optional<TPartwiseDecoding> PartwiseDecoding(const QByteArray& bytes)
{
    // Invalid UTF-8 after a mark is no obstacle: the decoder never takes an ASCII byte into
    // the replacement of a broken sequence.
    if (bytes.startsWith(Utf8Mark))
        return TPartwiseDecoding{Utf8Mark.size(), true};
    // UTF-16 cannot be cut at line break bytes: 0A may be half of another unit, as in U+010A. Such
    // text has to be decoded as a whole.
    if (bytes.startsWith(Utf16LEMark) || bytes.startsWith(Utf16BEMark))
        return std::nullopt;
    return TPartwiseDecoding{0, IsUtf8Text(bytes)};
}

QString DecodeText(const QByteArray& bytes)
{
    if (const auto decoding = PartwiseDecoding(bytes))
        return decoding->Decode(QByteArrayView(bytes).sliced(decoding->Skip));
    // PartwiseDecoding answers nothing only for the two UTF-16 marks, so what is not little-endian
    // here is big-endian. Both marks are 2 bytes long.
    const auto encoding = bytes.startsWith(Utf16LEMark) ? QStringConverter::Utf16LE : QStringConverter::Utf16BE;
    return QStringDecoder(encoding).decode(bytes.mid(2));
}

namespace {

// Lines as the platform's string list reads them: CR LF, LF and a lone CR end a line, and a
// break at the very end opens no further line.
QStringList SplitLines(const QString& text)
{
    // In "a\r\nb\n" the first line ends at 1, the CR LF moves the start to 3, and the second line
    // ends at 4. The start is then 5, the text's size, so the result is "a" and "b".
    QStringList lines;
    qsizetype start = 0;
    while (start < text.size()) {
        qsizetype end = start;
        while (end < text.size() && text.at(end) != u'\r' && text.at(end) != u'\n')
            ++end;
        lines.append(text.mid(start, end - start));
        if (end < text.size() && text.at(end) == u'\r' && end + 1 < text.size() && text.at(end + 1) == u'\n')
            ++end;
        start = end + 1;
    }
    return lines;
}

QByteArray EncodeName(const QString& fileName)
{
    return QFile::encodeName(fileName);
}

std::unique_ptr<QIODevice> OpenFile(const QString& fileName, int flags, bool creating)
{
    // O_CLOEXEC keeps the descriptor from leaking into programs started later.
    const int fd = ::open(EncodeName(fileName).constData(), flags | O_CLOEXEC, 0666);
    if (fd < 0) {
        const QString reason = SysErrorMessage(SetLastErrorFromErrno());
        if (creating)
            throw EFCreateError(QStringLiteral("Cannot create file \"") + fileName + QStringLiteral("\". ") + reason);
        throw EFOpenError(QStringLiteral("Cannot open file \"") + fileName + QStringLiteral("\". ") + reason);
    }
    // The access mode is a field of values, not single bits: O_RDONLY is 0 and cannot be tested
    // with a plain mask.
    const int access = flags & O_ACCMODE;
    const QIODevice::OpenMode mode = access == O_RDONLY ? QIODevice::ReadOnly
                                     : access == O_WRONLY ? QIODevice::WriteOnly
                                                          : QIODevice::ReadWrite;
    // Opened by descriptor because QFile, given a name and WriteOnly, would truncate a file whose
    // content must stay. AutoCloseHandle passes the descriptor to the QFile, which closes it.
    auto file = std::make_unique<QFile>();
    file->open(fd, mode, QFileDevice::AutoCloseHandle);
    return file;
}

int FlagsOfMode(int mode)
{
    // Creation is tested first and needs all bits of fmCreate. Otherwise the two lowest bits
    // choose the access, and the remaining bits have no effect here.
    if ((mode & fmCreate) == fmCreate)
        return O_RDWR | O_CREAT | O_TRUNC;
    switch (mode & 0x0003) {
    case fmOpenWrite:
        return O_WRONLY;
    case fmOpenReadWrite:
        return O_RDWR;
    default:
        return O_RDONLY;
    }
}

// A failure is not reported here: the open that follows fails and carries the reason. A bare file
// name has no folder to create.
void ForceFolderOf(const QString& fileName)
{
    const QString folder = ExtractFileDir(fileName);
    if (!folder.isEmpty())
        QDir().mkpath(folder);
}

QString DeviceError(const QIODevice& device, const char* fallback)
{
    // Qt's placeholder text says nothing useful, so the caller's fallback replaces it.
    const QString text = device.errorString();
    return text.isEmpty() || text == QLatin1String("Unknown error") ? QString::fromLatin1(fallback) : text;
}

// Small helpers over file descriptors for the whole-file functions, which answer error codes.
class Descriptor
{
public:
    explicit Descriptor(int fd) : m_fd(fd) {}
    ~Descriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;

    int Get() const { return m_fd; }
    bool Close()
    {
        // The member is cleared before closing, so the destructor cannot close the same number
        // again after it may have been given to another file.
        const int fd = std::exchange(m_fd, -1);
        return ::close(fd) == 0;
    }

private:
    int m_fd;
};

// write may take fewer bytes than offered: if 6 of 10 are taken, the next round offers the
// remaining 4. On failure errno is left for the caller to translate.
bool WriteAll(int fd, QByteArrayView bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t written = ::write(fd, bytes.constData() + done, bytes.size() - done);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        done += written;
    }
    return true;
}

// pread leaves the file position alone. A short file gives a shorter head, and a failed read an
// empty one.
QByteArray ReadHead(int fd, int count)
{
    QByteArray head(count, '\0');
    const ssize_t got = ::pread(fd, head.data(), count, 0);
    head.truncate(got < 0 ? 0 : got);
    return head;
}

QByteArray ReadWhole(int fd)
{
    QByteArray bytes;
    char buffer[65536];
    for (off_t offset = 0;;) {
        const ssize_t got = ::pread(fd, buffer, sizeof buffer, offset);
        if (got <= 0)
            return bytes;
        bytes.append(buffer, got);
        offset += got;
    }
}

// The bytes of text in the encoding the file already has: its mark, else UTF-8 when the
// file is UTF-8 text, else the single-byte code page.
QByteArray EncodeLikeFile(int fd, const QString& text)
{
    // Four bytes cover the longest mark, which has three.
    const QByteArray head = ReadHead(fd, 4);
    if (head.startsWith(Utf8Mark))
        return text.toUtf8();
    if (head.startsWith(Utf16LEMark))
        return QStringEncoder(QStringConverter::Utf16LE).encode(text);
    if (head.startsWith(Utf16BEMark))
        return QStringEncoder(QStringConverter::Utf16BE).encode(text);
    const QByteArray existing = ReadWhole(fd);
    // Pure ASCII fits both encodings and is continued in the single-byte code page, so an "é"
    // appended to it becomes the one byte E9. UTF-8 needs proof in the form of a valid non-ASCII
    // sequence.
    return HasNonAscii(existing) && IsUtf8Text(existing) ? text.toUtf8() : ToCp1252(text);
}

int AppendText(const QString& fileName, const QString& text)
{
    // Read access is needed to find out the file's encoding, while O_APPEND puts each write at the
    // end. The explicit Close is part of the chain because a close can still report a failed
    // write.
    Descriptor file(::open(EncodeName(fileName).constData(), O_RDWR | O_APPEND | O_CLOEXEC));
    if (file.Get() < 0 || !WriteAll(file.Get(), EncodeLikeFile(file.Get(), text)) || !file.Close())
        return SetLastErrorFromErrno();
    return ERROR_SUCCESS;
}

int ReplaceWhole(const QString& fileName, std::span<const QByteArrayView> parts)
{
    // The appends need no checks of their own: the writer remembers its first error, ignores later
    // pieces and gives the error back from Commit.
    TWholeFileWriter file(fileName);
    for (const QByteArrayView part : parts)
        file.Append(part);
    return file.Commit();
}

/// Pieces gathered before they go to the disk: few and large writes.
constexpr qsizetype kWriteBufferBytes = qsizetype(1) << 20;

/// A file in Folder that has no name, so that nothing is left of it once it is closed.
int OpenUnnamedFile(const QString& folder)
{
    const QByteArray path = EncodeName(folder.isEmpty() ? QStringLiteral(".") : folder);
    const int fd = ::open(path.constData(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    // Only errors that mean "no unnamed files here" lead to the fallback. Others are returned as
    // -1 with errno kept.
    if (fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL))
        return fd;
    // A file system without unnamed files: a named one, unlinked at once.
    QByteArray name = path + "/.velmo-spool-XXXXXX";
    const int named = ::mkostemp(name.data(), O_CLOEXEC);
    if (named >= 0)
        ::unlink(name.constData());
    return named;
}

} // namespace

TQevFileStream::TQevFileStream(const QString& fileName, int mode) : m_fileName(fileName)
{
    const int flags = FlagsOfMode(mode);
    // Reading must not create folders as a side effect.
    if ((flags & O_ACCMODE) != O_RDONLY)
        ForceFolderOf(fileName);
    m_device = OpenFile(fileName, flags, (flags & O_CREAT) != 0);
}

TQevFileStream::TQevFileStream(const QString& fileName, bool append) : m_fileName(fileName)
{
    ForceFolderOf(fileName);
    // Appending uses no O_APPEND but moves to the end once, so SetPosition can still lead writes
    // elsewhere. In a new file the end is position 0, where WriteText puts the mark.
    m_device = OpenFile(fileName, append ? O_RDWR | O_CREAT : O_WRONLY | O_CREAT | O_TRUNC, true);
    if (append)
        m_device->seek(m_device->size());
}

// The device must be present and already open: the methods use it without a test.
TQevFileStream::TQevFileStream(std::unique_ptr<QIODevice> device) : m_device(std::move(device)) {}

TQevFileStream::~TQevFileStream() = default;

qint64 TQevFileStream::Position() const
{
    return m_device->pos();
}

void TQevFileStream::SetPosition(qint64 position)
{
    m_device->seek(position);
}

qint64 TQevFileStream::Size() const
{
    return m_device->size();
}

qint64 TQevFileStream::Read(char* data, qint64 count)
{
    // A result of 0 is the end of the data; only a negative one is an error.
    const qint64 got = m_device->read(data, count);
    if (got < 0)
        throw EReadError(DeviceError(*m_device, "Stream read error"));
    return got;
}

void TQevFileStream::WriteBuffer(const QByteArray& data)
{
    // A partly written block counts as a failure too.
    if (m_device->write(data) != data.size())
        throw EWriteError(DeviceError(*m_device, "Stream write error"));
}

// The mark goes out only at position 0 and is not counted: "é" as the first UTF-8 text with a mark
// writes 5 bytes and returns 2. Empty text writes nothing, not even the mark.
int TQevFileStream::WriteText(const QString& text, bool writePreamble)
{
    if (text.isEmpty())
        return 0;
    if (writePreamble && Position() == 0)
        WriteBuffer(Preamble(m_encoding));
    const QByteArray bytes = Encode(text, m_encoding);
    WriteBuffer(bytes);
    return static_cast<int>(bytes.size());
}

int TQevFileStream::WriteLine(const QString& text, bool writePreamble)
{
    const int written = WriteText(text, writePreamble);
    // Empty text writes nothing itself, so in a file that begins with an empty line the mark comes
    // with the break. The break counts in the result: "ab" in a single-byte encoding gives 4.
    return written + WriteText(QStringLiteral("\r\n"), true);
}

// Peeking leaves the bytes of an unmarked file to be read as text. A mark is merely stepped over;
// the lines are still decoded by m_encoding.
void TQevFileStream::SkipByteOrderMark()
{
    char head[4];
    const qint64 got = m_device->peek(head, sizeof head);
    if (got < 0)
        throw EReadError(DeviceError(*m_device, "Stream read error"));
    const QByteArray start(head, got);
    if (start.startsWith(Utf8Mark))
        m_device->skip(Utf8Mark.size());
    else if (start.startsWith(Utf16LEMark) || start.startsWith(Utf16BEMark))
        m_device->skip(2);
}

// A unit is two bytes, low byte first, for UTF-16 (41 00 gives 0x0041) and one raw byte otherwise,
// so a UTF-8 character can span several units. A single byte left at the end of UTF-16 data counts
// as the end.
bool TQevFileStream::ReadUnit(char16_t& unit)
{
    if (m_encoding == TEncoding::UTF16) {
        unsigned char pair[2];
        if (Read(reinterpret_cast<char*>(pair), 2) < 2)
            return false;
        unit = static_cast<char16_t>(pair[0] | pair[1] << 8);
        return true;
    }
    char byte;
    if (Read(&byte, 1) < 1)
        return false;
    unit = static_cast<unsigned char>(byte);
    return true;
}

// Returns the number of units without the break, bytes in the case of UTF-8, so "é" gives 2. An
// empty line gives 0 and the end of the file -1.
int TQevFileStream::ReadLine(QString& line)
{
    line.clear();
    if (m_encoding == TEncoding::None)
        throw Exception(QStringLiteral("Unknown Encoding ") + EncodingName(m_encoding));
    if (Position() == 0)
        SkipByteOrderMark();

    std::u16string units;
    bool readAny = false;
    // Holds the unit read while looking for the LF after a CR. In "a\rb\n" the "b" waits here
    // while the CR joins the line, and the result is "a\rb" with 3 units; SplitLines would break
    // at that CR.
    std::optional<char16_t> pending;
    char16_t unit;
    while (pending || ReadUnit(unit)) {
        if (pending)
            unit = *std::exchange(pending, std::nullopt);
        readAny = true;
        if (unit == u'\n')
            break;
        if (unit == u'\r') {
            // Only CR LF ends a line; the unit after a lone CR is read again as any other.
            char16_t after;
            const bool more = ReadUnit(after);
            if (more && after == u'\n')
                break;
            units.push_back(unit);
            if (more)
                pending = after;
            continue;
        }
        units.push_back(unit);
    }
    // Tells the end of the file from an empty line, which has read at least its break.
    if (!readAny)
        return -1;
    if (m_encoding == TEncoding::UTF16) {
        line = QString::fromStdU16String(units);
    } else {
        // The bytes are collected before decoding because one character may be spread over several
        // units.
        QByteArray bytes;
        bytes.reserve(static_cast<qsizetype>(units.size()));
        for (const char16_t byte : units)
            bytes.append(static_cast<char>(byte));
        line = m_encoding == TEncoding::UTF8 ? QString::fromUtf8(bytes) : FromCp1252(bytes);
    }
    return static_cast<int>(units.size());
}

void TQEVFileOperationLogFileStream::LogSucceeded(const QString& path)
{
    WriteLine(u'"' + path + u'"', true);
    // Counted after the write, so a line that could not be logged raises and is not counted.
    ++m_succeededCount;
}

void TQEVFileOperationLogFileStream::IncFailedCount()
{
    ++m_failedCount;
}

void TQEVFileOperationLogFileStream::LogBurnedFile(QObject* /*sender*/, const QString& path, int errorCode)
{
    if (errorCode == ERROR_SUCCESS) {
        LogSucceeded(path);
        return;
    }
    WriteLine(QStringLiteral("Failed to burn file \"") + path + QStringLiteral("\". Error: ")
                  + SysErrorMessage(errorCode),
              true);
    IncFailedCount();
}

// Unlike LogBurnedFile, this leaves both counters alone.
void TQEVFileOperationLogFileStream::LogBurnError(QObject* /*sender*/, const QString& path, int errorCode)
{
    if (errorCode == ERROR_SUCCESS)
        return;
    WriteLine(QStringLiteral("Error while burning file \"") + path + QStringLiteral("\" to disk\r\n")
                  + SysErrorMessage(errorCode),
              true);
}

QString ReadTextFile(const QString& fileName, bool keepLastAccessTime, int maxLines, int skipLines)
{
    struct stat before;
    // Taken before the file is opened, since reading may change the access time. If the stat
    // fails, nothing is restored.
    const bool restoreAccessTime = keepLastAccessTime && ::stat(EncodeName(fileName).constData(), &before) == 0;
    QByteArray bytes;
    {
        TQevFileStream stream(fileName, fmOpenRead | fmShareDenyWrite);
        char buffer[65536];
        for (qint64 got; (got = stream.Read(buffer, sizeof buffer)) > 0;)
            bytes.append(buffer, got);
    }
    if (restoreAccessTime) {
        // UTIME_OMIT leaves the modification time untouched. The stream is closed by now, so no
        // later read can disturb the restored time.
        const timespec times[2] = {before.st_atim, {0, UTIME_OMIT}};
        ::utimensat(AT_FDCWD, EncodeName(fileName).constData(), times, 0);
    }
    // A negative skipLines counts as 0 and a negative maxLines means no limit. With lines a, b, c,
    // d, skipping 1 and taking 2 gives "b\r\nc": breaks become CR LF and the last line has none.
    QStringList lines = SplitLines(DecodeText(bytes)).mid(qMax(skipLines, 0));
    if (maxLines >= 0)
        lines = lines.mid(0, maxLines);
    return lines.join(QStringLiteral("\r\n"));
}

int WriteTextFile(const QString& fileName, const QString& text, bool append, TEncoding encoding)
{
    // Appending nothing does not even create the file; without append, empty text still replaces
    // the content.
    if (append && text.isEmpty())
        return ERROR_SUCCESS;
    const QString folder = ExtractFileDir(fileName);
    if (!folder.isEmpty() && !QDir().mkpath(folder))
        return ERROR_PATH_NOT_FOUND;
    struct stat existing;
    // A file with content keeps its own encoding, and the encoding argument is ignored. A missing
    // or empty file is written anew below, with its mark.
    if (append && ::stat(EncodeName(fileName).constData(), &existing) == 0 && existing.st_size > 0)
        return AppendText(fileName, text);
    const QByteArray bytes = Preamble(encoding) + Encode(text, encoding);
    return WriteWholeFile(fileName, bytes);
}

int WriteWholeFile(const QString& fileName, const QByteArray& bytes)
{
    const QByteArrayView whole(bytes);
    return ReplaceWhole(fileName, {&whole, 1});
}

int WriteWholeFile(const QString& fileName, std::initializer_list<QByteArrayView> parts)
{
    return ReplaceWhole(fileName, {parts.begin(), parts.size()});
}

int WriteWholeFile(const QString& fileName, const std::vector<QByteArrayView>& parts)
{
    return ReplaceWhole(fileName, parts);
}

bool CreatePrivateFile(const QString& fileName)
{
    // O_EXCL refuses an existing name, so true means that this call created the file, with
    // owner-only rights from the start. The temporary Descriptor closes it once the comparison is
    // done.
    return Descriptor(::open(EncodeName(fileName).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600)).Get() >= 0;
}

int WriteTextFileUTF8(const QString& fileName, const QString& text, bool append)
{
    return WriteTextFile(fileName, text, append, TEncoding::UTF8);
}

// ---- TSpoolFile

TSpoolFile::TSpoolFile(const QString& folder) : m_folder(folder) {}

// The file has no name, so closing it also frees its disk space.
TSpoolFile::~TSpoolFile()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

void TSpoolFile::Append(QByteArrayView bytes)
{
    // Counts the bytes in memory and on disk together; CopyFrom later relies on it as the length
    // of the spooled file.
    m_size += bytes.size();
    if (m_error != 0)
        return;
    m_buffer.append(bytes);
    if (m_buffer.size() >= kWriteBufferBytes)
        Spill();
}

void TSpoolFile::Spill()
{
    if (m_error != 0 || m_buffer.isEmpty())
        return;
    // The file is created at the first spill, so content that stays below the buffer limit never
    // touches the disk.
    if (m_fd < 0)
        m_fd = OpenUnnamedFile(m_folder);
    if (m_fd < 0 || !WriteAll(m_fd, m_buffer)) {
        m_error = SetLastErrorFromErrno();
        m_buffer = QByteArray();
        return;
    }
    // Keeps the buffer's room for the next bytes.
    m_buffer.resize(0);
}

// ---- TWholeFileWriter

TWholeFileWriter::TWholeFileWriter(const QString& fileName)
{
    const QFileInfo info(fileName);
    // A rename onto a symbolic link would replace the link itself, so the file behind it becomes
    // the target. A link that leads nowhere is not followed.
    const QString target = info.isSymLink() && info.exists() ? info.canonicalFilePath() : fileName;
    m_target = EncodeName(target);
    // The temporary lies in the target's folder because a rename cannot cross file systems. For
    // data.txt it is named .data.txt. plus a random number, and O_EXCL turns a name clash into an
    // error.
    m_temporary = EncodeName(ExtractFilePath(target) + u'.' + ExtractFileName(target) + u'.'
                             + QString::number(QRandomGenerator::global()->generate64(), 36));
    // The file it replaces decides the mode from the first moment: a private payment file
    // is never readable by others, not even while its successor is being written.
    struct stat existing;
    const bool replaces = ::stat(m_target.constData(), &existing) == 0;
    const mode_t mode = replaces ? existing.st_mode & 07777 : 0666;
    m_fd = ::open(m_temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (m_fd < 0) {
        m_error = SetLastErrorFromErrno();
        return;
    }
    CrashPoint("whole-file-created");
    // The umask may have taken bits that the replaced file has.
    if (replaces && ::fchmod(m_fd, mode) != 0)
        Fail();
}

// The descriptor is still open only when the writer was neither committed nor failed. The
// temporary is then dropped and the target stays as it was.
TWholeFileWriter::~TWholeFileWriter()
{
    if (m_fd >= 0) {
        ::close(m_fd);
        ::unlink(m_temporary.constData());
    }
}

void TWholeFileWriter::Fail(int code)
{
    // ERROR_SUCCESS means "take errno", which must happen before the close and unlink below can
    // overwrite it. The first error recorded is the one that stays.
    if (code == ERROR_SUCCESS)
        code = SetLastErrorFromErrno();
    if (m_error == 0)
        m_error = code;
    m_buffer = QByteArray();
    if (m_fd >= 0) {
        ::close(std::exchange(m_fd, -1));
        ::unlink(m_temporary.constData());
    }
}

bool TWholeFileWriter::Flush()
{
    if (m_error != 0)
        return false;
    if (!m_buffer.isEmpty() && !WriteAll(m_fd, m_buffer)) {
        Fail();
        return false;
    }
    m_buffer.resize(0);
    return true;
}

void TWholeFileWriter::Append(QByteArrayView bytes)
{
    if (m_error != 0)
        return;
    // Earlier bytes must leave the buffer before a large piece bypasses it, or the order would
    // break. With 700 KiB waiting, a piece of 400 KiB exceeds the 1024 KiB limit: the 700 are
    // written and the 400 buffered.
    if (m_buffer.size() + bytes.size() > kWriteBufferBytes && !Flush())
        return;
    if (bytes.size() < kWriteBufferBytes)
        m_buffer.append(bytes);
    else if (!WriteAll(m_fd, bytes))
        Fail();
}

void TWholeFileWriter::Append(TSpoolFile& spool)
{
    // Once a spool has a file, its remaining buffer is moved there too, so that the file holds
    // everything. This can fail, which is why the error is tested afterwards.
    if (spool.m_fd >= 0)
        spool.Spill();
    if (spool.m_error != 0) {
        Fail(spool.m_error);
        return;
    }
    if (spool.m_fd < 0) {
        Append(spool.m_buffer);
        return;
    }
    // The copy writes directly to the descriptor, so the writer's own buffered bytes must go
    // first.
    if (Flush())
        CopyFrom(spool.m_fd, spool.m_size);
}

void TWholeFileWriter::CopyFrom(int fd, qint64 size)
{
    loff_t offset = 0;
    while (offset < size) {
        // The call advances the offset itself and leaves the spool's own file position alone.
        const ssize_t copied = ::copy_file_range(fd, &offset, m_fd, nullptr, size_t(size - offset), 0);
        if (copied > 0 || (copied < 0 && errno == EINTR))
            continue;
        // Only the errors that say this kind of copy is unavailable lead to the loop below;
        // others, such as a full disk, fail at once.
        if (copied < 0 && errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) {
            Fail();
            return;
        }
        break;
    }
    // Where the kernel cannot copy between these files: through a buffer.
    QByteArray chunk;
    // Goes on from the offset the kernel copy reached, so nothing is copied twice.
    while (offset < size) {
        chunk.resize(qsizetype(std::min<qint64>(kWriteBufferBytes, size - offset)));
        const ssize_t got = ::pread(fd, chunk.data(), size_t(chunk.size()), offset);
        if (got < 0 && errno == EINTR)
            continue;
        // The source ended before the expected size. pread sets no errno for that, so one is
        // supplied for Fail.
        if (got == 0)
            errno = EIO;
        if (got <= 0 || !WriteAll(m_fd, QByteArrayView(chunk.constData(), got))) {
            Fail();
            return;
        }
        offset += got;
    }
}

int TWholeFileWriter::Commit()
{
    return PutInPlace(true);
}

// The new content is in place on return but may not have reached the disk; TWrittenFile can wait
// for that.
int TWholeFileWriter::CommitUnsynced()
{
    return PutInPlace(false);
}

int TWholeFileWriter::PutInPlace(bool waitForDisk)
{
    if (!Flush())
        return m_error;
    CrashPoint("whole-file-unsynced");
    if (!waitForDisk) {
        // Only a head start for the caller's fsync, which reports what fails.
        ::sync_file_range(m_fd, 0, 0, SYNC_FILE_RANGE_WRITE);
    } else if (::fsync(m_fd) != 0) {
        // The sync comes before the rename so that the target's name does not point to content the
        // disk failed to take.
        Fail();
        return m_error;
    }
    // With the member cleared, the destructor no longer removes the temporary, so the failure
    // branch has to do it.
    const int fd = std::exchange(m_fd, -1);
    if (::close(fd) != 0 || ::rename(m_temporary.constData(), m_target.constData()) != 0) {
        m_error = SetLastErrorFromErrno();
        ::unlink(m_temporary.constData());
        return m_error;
    }
    return ERROR_SUCCESS;
}

// ---- TWrittenFile

TWrittenFile::TWrittenFile(const QString& fileName)
    : m_fd(::open(EncodeName(fileName).constData(), O_RDONLY | O_CLOEXEC))
{
    if (m_fd < 0) {
        m_error = SetLastErrorFromErrno();
        return;
    }
    // The thread gets its own copy of the number and does not touch the object. errno belongs to
    // each thread, so the task returns it as its value.
    const int fd = m_fd;
    try {
        m_synced = std::async(std::launch::async, [fd] { return ::fsync(fd) == 0 ? 0 : errno; });
    } catch (const std::system_error&) {
        // Without a thread Sync waits itself.
    }
}

TWrittenFile::~TWrittenFile()
{
    // The thread may still be using the descriptor, so it must finish before the close.
    if (m_synced.valid())
        m_synced.wait();
    if (m_fd >= 0)
        ::close(m_fd);
}

int TWrittenFile::Sync()
{
    // After success the descriptor is -1 and after failure the error is set, so a repeated call
    // gives the stored result and does not ask the future twice.
    if (m_error != 0 || m_fd < 0)
        return m_error;
    const int failure = m_synced.valid() ? m_synced.get() : (::fsync(m_fd) == 0 ? 0 : errno);
    // The number may come from the other thread, so it is translated directly and not taken from
    // this thread's errno. On this path the destructor closes the descriptor.
    if (failure != 0)
        m_error = WinErrorFromErrno(failure);
    else if (::close(std::exchange(m_fd, -1)) != 0)
        m_error = SetLastErrorFromErrno();
    return m_error;
}
