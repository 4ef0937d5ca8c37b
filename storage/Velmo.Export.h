#pragma once
// Export runs: payment files written from open bookings, and the zip of a payment file for
// mail.

#include <QString>

class TZIPExport
{
public:
    TZIPExport() = delete;

    /// Packs the file into "<same folder>/<name>.zip" with the options' zip password and
    /// encryption, replacing an older archive, and deletes the file afterwards in every case,
    /// so only the archive stays. False when the file is missing (after telling the user), when
    /// ZipEncryption is neither 0 nor 1, or when the archive lacks the entry.
    static bool ZipDTAorSEPAFile(const QString& pFilePath);
};
