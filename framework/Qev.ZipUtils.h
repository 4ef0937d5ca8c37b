#pragma once
// Takes one named file out of a zip archive (libzip). The entry is matched by its bare name
// ignoring case, and it is always written as TargetFolder/FileName, never under the name the
// archive stores: an entry named "../x" or "/etc/x" cannot reach outside the target folder.
// The file is written whole (temporary file, fsync, rename, fsync of the folder) or not at all.
// Raises EZipOpenError when the archive is missing or unreadable, EZipInflateError when the
// entry cannot be decompressed, EFCreateError when the target cannot be written.

#include "platform/rtl/Exception.h"

#include <QList>
#include <QString>

#include <optional>

VELMO_DECLARE_EXCEPTION(EZipError, Exception)
VELMO_DECLARE_EXCEPTION(EZipOpenError, EZipError)
VELMO_DECLARE_EXCEPTION(EZipInflateError, EZipError)

/// The suffix of the temporary file written beside a target; six random characters follow.
inline const QString WholeFileTemporarySuffix = QStringLiteral(".tmp-");

/// ExtractedPath is TargetFolder/FileName after extraction, empty when no file entry's bare
/// name matches. TargetFolder is created with its parents. Mode sets the new file's
/// permission bits; without it the process's umask decides. An entry that inflates beyond
/// MaxSize bytes raises EZipInflateError and leaves no file: the size an archive declares
/// is not checked while inflating, so a crafted archive could fill the disk.
void ExtractFileFromZip(const QString& zipFileName, const QString& targetFolder, const QString& fileName,
                        QString& extractedPath, std::optional<unsigned> mode = std::nullopt,
                        std::optional<quint64> maxSize = std::nullopt);

/// One file entry of an archive. Size is the uncompressed size the archive declares.
struct TZipFileEntry
{
    QString Name; // the bare name: the stored name after its last "/"
    QString StoredName;
    quint64 Size = 0;
};

/// The file entries of an archive in stored order; folder entries are left out. Raises
/// EZipOpenError when the archive is missing or unreadable.
QList<TZipFileEntry> ListZipFiles(const QString& zipFileName);

/// Flushes a folder's entries (after a rename into it); false when the folder cannot be
/// opened or flushed.
bool SyncFolder(const QString& folder);
