#pragma once
// The framework's file stream: a file (or any open QIODevice) that creates its folder when
// it writes and reads and writes text line by line in a chosen encoding, plus the log
// stream of the file-operation engine and two whole-file text functions.
//
// Lines are written as the text and CR LF; lines read end at LF, a CR right before the LF
// is dropped and any other CR stays in the line. A read error raises EReadError (never
// passes for the end of the file); a failed write raises EWriteError.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <future>
#include <initializer_list>
#include <memory>
#include <optional>
#include <vector>

class QIODevice;
class QObject;

/// The encodings of the line functions. UTF16 is little endian; ASCII is the single-byte
/// code page (Windows-1252); None is "no encoding set" (WriteTextFile: single bytes, no mark).
enum class TEncoding { None, ASCII, UTF8, UTF16 };

// The platform's file-mode values. Share modes have no meaning here and are ignored.
inline constexpr quint16 fmOpenRead = 0x0000;
inline constexpr quint16 fmOpenWrite = 0x0001;
inline constexpr quint16 fmOpenReadWrite = 0x0002;
inline constexpr quint16 fmShareCompat = 0x0000;
inline constexpr quint16 fmShareExclusive = 0x0010;
inline constexpr quint16 fmShareDenyWrite = 0x0020;
inline constexpr quint16 fmShareDenyRead = 0x0030;
inline constexpr quint16 fmShareDenyNone = 0x0040;
inline constexpr quint16 fmCreate = 0xFF00;

class TQevFileStream
{
public:
    /// Opens with a file mode; any mode but plain reading first creates the file's folder.
    /// Raises EFCreateError (fmCreate) or EFOpenError when the file cannot be opened.
    TQevFileStream(const QString& fileName, int mode);
    /// Opens an existing file for writing (reading and writing when append) at its end
    /// (append) or emptied; a missing file is created. Raises EFCreateError.
    TQevFileStream(const QString& fileName, bool append);
    /// Works on a device that is already open (tests hand in one that fails).
    explicit TQevFileStream(std::unique_ptr<QIODevice> device);
    virtual ~TQevFileStream();
    TQevFileStream(const TQevFileStream&) = delete;
    TQevFileStream& operator=(const TQevFileStream&) = delete;

    TEncoding Encoding() const { return m_encoding; }
    void SetEncoding(TEncoding encoding) { m_encoding = encoding; }
    QString FileName() const { return m_fileName; }

    qint64 Position() const;
    void SetPosition(qint64 position);
    qint64 Size() const;
    /// Bytes read, 0 at the end; raises EReadError on a read error.
    qint64 Read(char* data, qint64 count);
    /// Writes all of data or raises EWriteError.
    void WriteBuffer(const QByteArray& data);

    /// The text's bytes in Encoding, after the encoding's mark when writePreamble and the
    /// stream stands at 0. Returns the text's byte count (0 for an empty text, which
    /// writes nothing).
    int WriteText(const QString& text, bool writePreamble = false);
    /// WriteText of the text, then of CR LF asking for the mark; returns the sum.
    int WriteLine(const QString& text, bool writePreamble = false);
    /// The next line into line; returns its length in code units, -1 at the end.
    int ReadLine(QString& line);

private:
    bool ReadUnit(char16_t& unit);
    void SkipByteOrderMark();

    QString m_fileName;
    std::unique_ptr<QIODevice> m_device;
    TEncoding m_encoding = TEncoding::UTF8;
};

/// The log of the file-operation engine: one line per entry, counting successes and failures.
class TQEVFileOperationLogFileStream : public TQevFileStream
{
public:
    using TQevFileStream::TQevFileStream;

    quint32 SucceededCount() const { return m_succeededCount; }
    quint32 FailedCount() const { return m_failedCount; }

    void LogSucceeded(const QString& path);
    /// The caller has written its error line already.
    void IncFailedCount();
    void LogBurnedFile(QObject* sender, const QString& path, int errorCode);
    void LogBurnError(QObject* sender, const QString& path, int errorCode);

private:
    quint32 m_succeededCount = 0;
    quint32 m_failedCount = 0;
};

/// A file's bytes as text: a byte-order mark decides; without one, valid UTF-8 is read as
/// UTF-8 and anything else as Windows-1252.
QString DecodeText(const QByteArray& bytes);
/// How DecodeText reads bytes whose every ASCII byte is that character: after a mark of
/// Skip bytes, as UTF-8 or Windows-1252. Parts cut at ASCII characters then decode alone
/// as they do within the whole text.
struct TPartwiseDecoding
{
    qsizetype Skip = 0;
    bool Utf8 = false;

    QString Decode(QByteArrayView part) const;
};
/// None for UTF-16, which is decoded whole only.
std::optional<TPartwiseDecoding> PartwiseDecoding(const QByteArray& bytes);
/// The file's lines from skipLines on, at most maxLines of them (-1: all), joined with
/// CR LF. A byte-order mark decides the encoding; without one, valid UTF-8 is read as UTF-8
/// and anything else as Windows-1252. Raises EFOpenError or EReadError.
QString ReadTextFile(const QString& fileName, bool keepLastAccessTime = false, int maxLines = -1,
                     int skipLines = 0);
/// Writes text (with the encoding's mark) or appends it (in the encoding the file already
/// has); returns a Windows error code, 0 on success, and never raises. A new text replaces
/// the file whole or not at all.
int WriteTextFile(const QString& fileName, const QString& text, bool append = false,
                  TEncoding encoding = TEncoding::None);
int WriteTextFileUTF8(const QString& fileName, const QString& text, bool append = false);
/// Writes Bytes as the file's whole content through a temporary file beside it, flushed to
/// the disk before it is renamed into place: the file is whole or not changed at all. A link
/// keeps pointing at the file it names. Returns a Windows error code, 0 on success.
int WriteWholeFile(const QString& fileName, const QByteArray& bytes);
/// The same with the content given in parts, written one after another: a large file is
/// never copied into one piece first.
int WriteWholeFile(const QString& fileName, std::initializer_list<QByteArrayView> parts);
int WriteWholeFile(const QString& fileName, const std::vector<QByteArrayView>& parts);
/// Makes a new, empty file that only its owner may read and write (mode 0600), so that
/// what is later written into it through WriteWholeFile stays private; false when the
/// name is taken or the file cannot be made (errno tells why).
bool CreatePrivateFile(const QString& fileName);

/// Bytes put aside on the disk instead of in memory, to be copied into a file later: held
/// in a buffer until it is full, then in an unnamed file in the folder that is gone when the
/// spool is (nothing is left behind, not even after a crash). A failure is kept for Error.
class TSpoolFile
{
public:
    explicit TSpoolFile(const QString& folder);
    ~TSpoolFile();
    TSpoolFile(const TSpoolFile&) = delete;
    TSpoolFile& operator=(const TSpoolFile&) = delete;

    void Append(QByteArrayView bytes);
    qint64 Size() const { return m_size; }
    /// The Windows error code of the first failure; 0 while there is none.
    int Error() const { return m_error; }

private:
    friend class TWholeFileWriter;
    /// Moves the buffer into the file, made on first use.
    void Spill();

    QString m_folder;
    int m_fd = -1;
    QByteArray m_buffer;
    qint64 m_size = 0;
    int m_error = 0;
};

/// WriteWholeFile for content that comes piece by piece: the pieces go through a buffer
/// into a temporary file beside the target, which Commit flushes to the disk and renames
/// into place, so that memory stays flat however large the file. The file is whole or not
/// changed at all: without Commit, or after a failure, the temporary file goes. Failures
/// never raise; the first one is kept and Commit reports it.
class TWholeFileWriter
{
public:
    explicit TWholeFileWriter(const QString& fileName);
    ~TWholeFileWriter();
    TWholeFileWriter(const TWholeFileWriter&) = delete;
    TWholeFileWriter& operator=(const TWholeFileWriter&) = delete;

    void Append(QByteArrayView bytes);
    /// Appends everything the spool holds (copied by the kernel where it can).
    void Append(TSpoolFile& spool);
    /// Puts the file in place; a Windows error code, 0 on success.
    int Commit();
    /// The same without waiting for the disk: the data is only on its way there, and the
    /// caller syncs the file (TWrittenFile) and its folder before it relies on them, doing
    /// other work meanwhile. A failed write may show only then.
    int CommitUnsynced();

private:
    /// Keeps the first failure (Code, or errno's when 0) and drops the temporary file.
    void Fail(int code = 0);
    bool Flush();
    void CopyFrom(int fd, qint64 size);
    int PutInPlace(bool waitForDisk);

    QByteArray m_target;
    QByteArray m_temporary;
    int m_fd = -1;
    QByteArray m_buffer;
    int m_error = 0;
};

/// A file put in place by TWholeFileWriter::CommitUnsynced, held open from the moment it is
/// made until Sync, so that the kernel keeps a failed write-back of it for Sync to report.
/// The wait for the disk starts at once on a thread of its own, beside the caller's work.
class TWrittenFile
{
public:
    explicit TWrittenFile(const QString& fileName);
    ~TWrittenFile();
    TWrittenFile(const TWrittenFile&) = delete;
    TWrittenFile& operator=(const TWrittenFile&) = delete;

    /// Waits until the content is on the disk; a Windows error code, 0 on success. The
    /// file's name is its folder's to keep: SyncFolder.
    int Sync();

private:
    int m_fd = -1;
    int m_error = 0;
    /// fsync's errno, 0 on success.
    std::future<int> m_synced;
};
