/*
 * Packs files into a zip archive through libzip. ZipFile and ZipFiles name the entries after the
 * files, ZipFileAs takes the name it is given, and all three end in ZipNamedFiles, which reserves
 * the target, adds the entries, closes the archive and reopens it to count them. A failure to open
 * or write raises an exception, while a shortfall in entries gives false.
 */
#include "storage/Velmo.Ziputils.h"

#include "framework/Qev.FileStream.h"
#include "platform/rtl/CodePage.h"

#include <QFile>
#include <QFileInfo>

#include <zip.h>

#include <memory>

namespace {

// Frees an archive that has not been closed and drops its pending changes, so an exception before
// zip_close writes nothing.
struct ArchiveDiscarder
{
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
using Archive = std::unique_ptr<zip_t, ArchiveDiscarder>;

QString ErrorText(int code)
{
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    // The text belongs to the error object, so it is copied before zip_error_fini frees it.
    const QString text = QString::fromUtf8(zip_error_strerror(&error));
    zip_error_fini(&error);
    return text;
}

Archive OpenArchive(const QString& zipName, int flags)
{
    int error = 0;
    Archive archive(zip_open(QFile::encodeName(zipName).constData(), flags, &error));
    if (!archive)
        throw EZipOpenError(QStringLiteral("Cannot open the archive '%1': %2").arg(zipName, ErrorText(error)));
    return archive;
}

zip_uint16_t EncryptionMethod(int encryption)
{
    // Any value other than 1 selects the PKWARE scheme.
    return encryption == 1 ? ZIP_EM_AES_128 : ZIP_EM_TRAD_PKWARE;
}

/// Adds one file under Name; false when it cannot be read or added.
bool AddFile(zip_t* archive, const QString& file, const QString& entryName, const QByteArray& password, int encryption)
{
    if (!QFileInfo(file).isFile())
        return false;
    // libzip reads the file's content when zip_close runs, so the file must stay in place until
    // then.
    zip_source_t* source = zip_source_file(archive, QFile::encodeName(file).constData(), 0, 0);
    if (!source)
        return false;
    const QByteArray name = entryName.toUtf8();
    const zip_int64_t index = zip_file_add(archive, name.constData(), source, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8);
    if (index < 0) {
        // zip_file_add takes the source over when it succeeds; after a failure it still has to be
        // freed here.
        zip_source_free(source);
        return false;
    }
    const auto entry = static_cast<zip_uint64_t>(index);
    if (zip_set_file_compression(archive, entry, ZIP_CM_DEFLATE, 9) != 0)
        return false;
    return password.isEmpty()
        || zip_file_set_encryption(archive, entry, EncryptionMethod(encryption), password.constData()) == 0;
}

zip_int64_t EntryCount(const QString& zipName)
{
    const Archive archive = OpenArchive(zipName, ZIP_RDONLY);
    return zip_get_num_entries(archive.get(), 0);
}

/// Each file under the name paired with it.
bool ZipNamedFiles(const QList<QPair<QString, QString>>& files, const QString& pZipName, const QString& pPassword,
                   int pEncryption)
{
    // zip_close gives the archive the mode of the file it replaces: payment data stays private.
    const bool reserved = CreatePrivateFile(pZipName);
    try {
        Archive archive = OpenArchive(pZipName, ZIP_CREATE | ZIP_TRUNCATE);
        const QByteArray password = ToCp1252(pPassword);
        for (const auto& [file, name] : files)
            AddFile(archive.get(), file, name, password, pEncryption);
        // zip_close writes a temporary file and renames it, so a failure leaves no archive.
        if (zip_close(archive.get()) != 0)
            throw EZipError(QStringLiteral("Cannot write the archive '%1': %2")
                                .arg(pZipName, QString::fromUtf8(zip_strerror(archive.get()))));
        // A successful zip_close has freed the archive already; without the release the deleter
        // would free it a second time.
        archive.release();
    } catch (...) {
        if (reserved)
            QFile::remove(pZipName);
        throw;
    }
    // libzip leaves no file for an archive without entries, and opening it for the count would
    // throw, so existence is tested first. The files a/x.xml and b/x.xml share the entry x.xml,
    // the later replacing the earlier: 1 entry against 2 files gives false.
    return QFile::exists(pZipName) && EntryCount(pZipName) == files.size();
}

} // namespace

bool ZipFiles(const QStringList& pFiles, const QString& pZipName, const QString& pPassword, int pEncryption)
{
    QList<QPair<QString, QString>> files;
    for (const QString& file : pFiles)
        files.append({file, QFileInfo(file).fileName()});
    return ZipNamedFiles(files, pZipName, pPassword, pEncryption);
}

bool ZipFile(const QString& pFile, const QString& pZipName, const QString& pPassword, int pEncryption)
{
    return ZipFiles(QStringList{pFile}, pZipName, pPassword, pEncryption);
}

bool ZipFileAs(const QString& pFile, const QString& pEntryName, const QString& pZipName, const QString& pPassword,
               int pEncryption)
{
    return ZipNamedFiles({{pFile, pEntryName}}, pZipName, pPassword, pEncryption);
}
