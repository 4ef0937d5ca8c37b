#pragma once
// Zip archives of payment files for mail (libzip): each file under its bare name, deflated
// at level 9, optionally encrypted with the classic PKWARE scheme or WinZip AES-128. The
// archive is written whole or not at all.

#include "framework/Qev.ZipUtils.h"

#include <QString>
#include <QStringList>

/// PKFiles into a new archive PZipName (an older one is replaced). PPassword, as Windows-1252
/// bytes, encrypts every entry when it is not empty: PEncryption 0 with PKWARE, 1 with
/// AES-128. True when the archive holds as many entries as PFiles has items; a file that
/// cannot be read is left out. Raises EZipError when the archive cannot be written.
bool ZipFiles(const QStringList& pFiles, const QString& pZipName, const QString& pPassword, int pEncryption);
bool ZipFile(const QString& pFile, const QString& pZipName, const QString& pPassword, int pEncryption);
/// ZipFile with the entry named PEntryName instead of after PFile.
bool ZipFileAs(const QString& pFile, const QString& pEntryName, const QString& pZipName, const QString& pPassword,
               int pEncryption);
