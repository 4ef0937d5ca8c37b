/*
 * Looks up one file entry of a zip archive and writes it to disk, or lists the file entries. Both
 * public functions open the archive read-only and pass over folder entries through the same name
 * filter. Extraction streams the entry through a fixed buffer into a temporary file beside the
 * target, and only a fully read entry is renamed over the target. Archive, entry and temporary
 * file each belong to an object whose destructor releases it, so an exception at any step leaves
 * the old target in place.
 */
#include "framework/Qev.ZipUtils.h"

#include "platform/rtl/FileName.h"

#include <QDir>
#include <QFile>

#include <zip.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>

namespace {

struct ArchiveCloser
{
    // zip_discard closes without writing anything back, which suits an archive opened only for
    // reading.
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct EntryCloser
{
    void operator()(zip_file_t* entry) const { zip_fclose(entry); }
};
using Archive = std::unique_ptr<zip_t, ArchiveCloser>;
using Entry = std::unique_ptr<zip_file_t, EntryCloser>;

Archive OpenArchive(const QString& zipFileName)
{
    int error = 0;
    zip_t* archive = zip_open(QFile::encodeName(zipFileName).constData(), ZIP_RDONLY, &error);
    if (!archive) {
        zip_error_t details;
        zip_error_init_with_code(&details, error);
        // The message belongs to details, so it is copied into a QString before zip_error_fini
        // frees it.
        const QString reason = QString::fromUtf8(zip_error_strerror(&details));
        zip_error_fini(&details);
        throw EZipOpenError(QStringLiteral("Cannot open the archive '%1': %2").arg(zipFileName, reason));
    }
    return Archive(archive);
}

QString BareName(const QString& storedName)
{
    // Without a "/" lastIndexOf gives -1, so mid(0) returns the whole name; for "a/b/x.txt" the
    // last slash is at 3 and mid(4) gives "x.txt".
    return storedName.mid(storedName.lastIndexOf(u'/') + 1);
}

/// The stored name of a file entry; empty for a folder entry or an unnamed one.
QString FileEntryName(zip_t* archive, zip_int64_t index)
{
    const char* name = zip_get_name(archive, static_cast<zip_uint64_t>(index), ZIP_FL_ENC_GUESS);
    const QString storedName = name ? QString::fromUtf8(name) : QString();
    return storedName.endsWith(u'/') ? QString() : storedName;
}

/// The index of the first file entry whose bare name is FileName ignoring case; -1 for none.
zip_int64_t FindEntry(zip_t* archive, const QString& fileName)
{
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    for (zip_int64_t index = 0; index < count; ++index) {
        const QString storedName = FileEntryName(archive, index);
        // The empty check keeps folder entries out: their name arrives here as "", which would
        // otherwise equal an empty fileName.
        if (!storedName.isEmpty() && BareName(storedName).compare(fileName, Qt::CaseInsensitive) == 0)
            return index;
    }
    return -1;
}

/// A temporary file beside the target that is removed unless it was renamed into place.
class TemporaryFile
{
public:
    explicit TemporaryFile(const QString& target)
        : m_name(QFile::encodeName(target + WholeFileTemporarySuffix + QStringLiteral("XXXXXX")))
    {
        // mkostemp replaces the six X in m_name itself, so from here on m_name is the real name
        // that rename and unlink need. Lying beside the target keeps both on one file system,
        // which rename requires.
        m_fd = ::mkostemp(m_name.data(), O_CLOEXEC);
        if (m_fd < 0)
            throw EFCreateError(QStringLiteral("Cannot create a file beside '%1'").arg(target));
    }
    ~TemporaryFile()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        if (!m_renamed)
            ::unlink(m_name.constData());
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    void Write(const char* data, zip_int64_t size)
    {
        // write may take fewer bytes than asked for. If 40000 of 65536 are taken, data moves on by
        // 40000 and the loop offers the remaining 25536.
        while (size > 0) {
            const ssize_t written = ::write(m_fd, data, static_cast<size_t>(size));
            if (written < 0)
                throw EFCreateError(QStringLiteral("Cannot write '%1'").arg(QFile::decodeName(m_name)));
            data += written;
            size -= written;
        }
    }
    // Flushes and closes the file before renaming it, so the target's name never refers to data
    // that has not been flushed. Call it once, after the last Write, since the descriptor is given
    // up here.
    void Commit(const QString& target, std::optional<unsigned> mode)
    {
        const bool written = ApplyMode(mode) && ::fsync(m_fd) == 0 && ::close(m_fd) == 0;
        m_fd = -1;
        if (!written || ::rename(m_name.constData(), QFile::encodeName(target).constData()) != 0)
            throw EFCreateError(QStringLiteral("Cannot write '%1'").arg(target));
        m_renamed = true;
        SyncFolder(ExtractFilePath(target));
    }

private:
    bool ApplyMode(std::optional<unsigned> mode) const
    {
        if (mode)
            return ::fchmod(m_fd, *mode) == 0;
        // The umask can only be read by setting it, so it is set to 0 and put back at once.
        // mkostemp created the file as 0600, hence the explicit change: a mask of 022 gives 0666 &
        // ~022 = 0644.
        const mode_t mask = ::umask(0);
        ::umask(mask);
        return ::fchmod(m_fd, 0666 & ~mask) == 0;
    }

    QByteArray m_name;
    int m_fd = -1;
    bool m_renamed = false;
};

void ExtractEntry(zip_t* archive, zip_int64_t index, const QString& target, std::optional<unsigned> mode,
                  std::optional<quint64> maxSize)
{
    // The entry is opened before the temporary file is made, so one that cannot be opened creates
    // nothing on disk.
    Entry entry(zip_fopen_index(archive, static_cast<zip_uint64_t>(index), 0));
    if (!entry)
        throw EZipInflateError(QStringLiteral("Cannot decompress '%1': %2")
                                   .arg(target, QString::fromUtf8(zip_strerror(archive))));
    TemporaryFile file(target);
    char buffer[65536];
    zip_int64_t read = 0;
    quint64 total = 0;
    while ((read = zip_fread(entry.get(), buffer, sizeof buffer)) > 0) {
        // The total is checked before the chunk is written, so the temporary file never grows past
        // maxSize. With a limit of 100000, a first chunk of 65536 passes and a second full one
        // brings 131072 and raises; an entry of exactly the limit is accepted.
        total += static_cast<quint64>(read);
        if (maxSize && total > *maxSize)
            throw EZipInflateError(QStringLiteral("Cannot decompress '%1': it inflates beyond %2 bytes")
                                       .arg(target)
                                       .arg(*maxSize));
        file.Write(buffer, read);
    }
    // The loop ends both at the end of the entry (0) and on an error (-1). libzip also reports a
    // checksum mismatch this way, so this test must stay ahead of Commit.
    if (read < 0)
        throw EZipInflateError(QStringLiteral("Cannot decompress '%1': %2")
                                   .arg(target, QString::fromUtf8(zip_file_strerror(entry.get()))));
    file.Commit(target, mode);
}

}

void ExtractFileFromZip(const QString& zipFileName, const QString& targetFolder, const QString& fileName,
                        QString& extractedPath, std::optional<unsigned> mode, std::optional<quint64> maxSize)
{
    // Cleared first, so the caller finds it empty after an exception as well as when nothing
    // matches.
    extractedPath.clear();
    const Archive archive = OpenArchive(zipFileName);
    // Runs after the archive was opened, so an unreadable archive creates no folder; an archive
    // without a matching entry still does.
    if (!QDir().mkpath(targetFolder))
        throw EFCreateError(QStringLiteral("Cannot create the folder '%1'").arg(targetFolder));
    const zip_int64_t index = FindEntry(archive.get(), fileName);
    if (index < 0)
        return;
    // The target takes the caller's spelling: asking for "readme.txt" writes that name even if the
    // archive holds "README.TXT". A fileName containing "/" never gets here, because bare names
    // hold none.
    const QString target = IncludeTrailingPathDelimiter(targetFolder) + fileName;
    ExtractEntry(archive.get(), index, target, mode, maxSize);
    extractedPath = target;
}

QList<TZipFileEntry> ListZipFiles(const QString& zipFileName)
{
    const Archive archive = OpenArchive(zipFileName);
    QList<TZipFileEntry> entries;
    const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
    for (zip_int64_t index = 0; index < count; ++index) {
        const QString storedName = FileEntryName(archive.get(), index);
        if (storedName.isEmpty())
            continue;
        zip_stat_t stat;
        zip_stat_init(&stat);
        // libzip marks in valid which fields it filled in. An entry without a known size is still
        // listed, with 0, and so looks the same as an empty file.
        const bool sized = zip_stat_index(archive.get(), static_cast<zip_uint64_t>(index), 0, &stat) == 0
                           && (stat.valid & ZIP_STAT_SIZE);
        entries.append({BareName(storedName), storedName, sized ? static_cast<quint64>(stat.size) : 0});
    }
    return entries;
}

bool SyncFolder(const QString& folder)
{
    // O_DIRECTORY makes the open fail for anything but a folder.
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    return synced;
}
