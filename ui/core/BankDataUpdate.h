#pragma once
// Brings the bank data up to date from a Bundesbank bank-code file: one the user chose, one
// downloaded from an address, or one named on the command line ("/UPDATEBLZ <Datei>"). A zip
// archive counts when it holds such a file. The file is checked against the one in use and
// written into the user's bank-data folder as "blz_YYYYMMDD.txt", where the bank data finds
// it as the newest; the running program reads it at once, so nothing needs a restart.
// Every outcome is told through the dialog service. Main thread only.

#include "ui/core/ProgramStart.h"

#include <QDate>
#include <QString>

#include <functional>
#include <optional>

class IClipboard;
class IFileDialogs;

/// Asks for the address of the bank-code file.
class IBankFileAddressPrompt
{
public:
    virtual ~IBankFileAddressPrompt() = default;
    /// The address typed, prefilled with Last; nullopt when cancelled.
    virtual std::optional<QString> AskAddress(const QString& last) = 0;
};

/// The largest bank-code file or archive entry taken; the Bundesbank's file has about 3 MiB.
inline constexpr qint64 MaxBankFileSize = 64 * 1024 * 1024;
/// Where the last address used is kept (value "URL").
inline const QString BankDataUpdateKey = QStringLiteral("Software\\Qev Software\\Velmo\\BLZUpdate");

enum class TBankFileInstall { Installed, AlreadyCurrent, Failed };

class TBankDataUpdate final : public IBankDataUpdate
{
public:
    /// For the command line's update, which asks nothing.
    TBankDataUpdate() = default;
    TBankDataUpdate(IFileDialogs& fileDialogs, IClipboard& clipboard, IBankFileAddressPrompt& addressPrompt);

    /// "&Datei Update": the user picks a downloaded file. True when a new file was installed.
    bool FileUpdate();
    /// Installs File (a bank-code file or a zip holding one), which itself stays. True when
    /// it was installed or was already current.
    bool UpdateBLZDLL(const QString& file) override;

    /// Of Archive's ".txt" entries, the one whose name carries the newest date, extracted
    /// into Folder; EntryName receives its bare name. "" (after the message) when the archive
    /// holds none or the entry is larger than MaxBankFileSize.
    QString ExtractBankFile(const QString& archive, const QString& folder, QString& entryName);
    /// Whether File, dated Date, is newer than the file in use (always when none is in use);
    /// else says that the data is current.
    bool CheckBankFileVersion(const QString& file, const QDate& date);
    /// Checks and installs Source. DateName is the name its date comes from (today when it
    /// carries none); ShownName names it in messages.
    TBankFileInstall Install(const QString& source, const QString& dateName, const QString& shownName);

    /// The first YYYYMMDD, YYYY_MM_DD or YYYY-MM-DD in the bare name that forms a valid date;
    /// invalid when there is none.
    static QDate DateInFileName(const QString& name);
    /// The address stored by the last online update; "" when none.
    static QString StoredAddress();

private:
    TBankFileInstall InstallBankFile(const QString& file, const QString& dateName, const QString& shownName);
    bool WriteIntoBankDataFolder(const QString& file, const QDate& date);

    IFileDialogs* m_fileDialogs = nullptr;
    IClipboard* m_clipboard = nullptr;
    IBankFileAddressPrompt* m_addressPrompt = nullptr;
};
