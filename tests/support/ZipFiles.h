#pragma once
// Writes and reads zip archives for tests with libzip. Header-only: only test programs that link the
// framework (and so libzip) include it.

#include <QByteArray>
#include <QFile>
#include <QString>

#include <zip.h>

#include <utility>
#include <vector>

using ZipEntries = std::vector<std::pair<QByteArray, QByteArray>>;

/// Entries ending in "/" are folders; the others hold their content, deflated.
inline void WriteZip(const QString& path, const ZipEntries& entries)
{
    int error = 0;
    zip_t* archive = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    for (const auto& [name, content] : entries) {
        if (name.endsWith('/')) {
            zip_dir_add(archive, name.constData(), ZIP_FL_ENC_UTF_8);
            continue;
        }
        zip_source_t* source = zip_source_buffer(archive, content.constData(), static_cast<zip_uint64_t>(content.size()), 0);
        const zip_int64_t index = zip_file_add(archive, name.constData(), source, ZIP_FL_ENC_UTF_8);
        zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 9);
    }
    zip_close(archive);
}

/// Writes Size as the uncompressed size that the local header and the central directory
/// declare for the archive's only entry, as a crafted archive may lie.
inline bool DeclareZipEntrySize(const QString& path, quint32 size)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite))
        return false;
    QByteArray bytes = file.readAll();
    const auto put = [&bytes, size](qsizetype at) {
        for (int i = 0; i < 4; ++i)
            bytes[at + i] = static_cast<char>((size >> (8 * i)) & 0xff);
    };
    put(22);
    put(bytes.indexOf(QByteArray("PK\x01\x02", 4)) + 24);
    return file.seek(0) && file.write(bytes) == bytes.size();
}

/// One entry of an archive (an .xlsx), read with libzip; "" when it or the archive is missing.
inline QByteArray ReadZipEntry(const QString& path, const char* name)
{
    int error = 0;
    zip_t* archive = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &error);
    if (!archive)
        return {};
    QByteArray content;
    zip_stat_t stat;
    if (zip_stat(archive, name, 0, &stat) == 0) {
        if (zip_file_t* entry = zip_fopen(archive, name, 0)) {
            content.resize(static_cast<qsizetype>(stat.size));
            if (zip_fread(entry, content.data(), stat.size) != static_cast<zip_int64_t>(stat.size))
                content.clear();
            zip_fclose(entry);
        }
    }
    zip_close(archive);
    return content;
}
