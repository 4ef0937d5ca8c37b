/*
 * Checks a candidate bank-code file and installs it when it is newer than the one in use.
 * FileUpdate and UpdateBLZDLL both go through Install, which unpacks a zip archive into a
 * temporary folder and passes the plain file to InstallBankFile. There the content is checked
 * first, then the date is settled, the version compared and the file written. The date taken from
 * a file name decides which version is newer and also names the installed copy, so DateInFileName
 * serves both the comparison and later runs.
 */
#include "ui/core/BankDataUpdate.h"

#include "framework/Qev.Debug.h"
#include "framework/Qev.PathUtils.h"
#include "framework/Qev.RegUtils.h"
#include "framework/Qev.UI.Dialogs.h"
#include "framework/Qev.ZipUtils.h"
#include "payments/HBCIBanking.h"
#include "platform/banking/BankData.h"
#include "platform/banking/BankingComponentError.h"
#include "platform/clock/Clock.h"
#include "platform/registry/Registry.h"
#include "platform/rtl/ErrorCodes.h"
#include "platform/rtl/SaveFile.h"
#include "ui/core/AutomationServices.h"
#include "ui/core/DataHost.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QUrl>

#include <cerrno>

namespace {

const QString kAddressValue = QStringLiteral("URL");

void ShowError(const QString& text)
{
    TDialog::ShowMessage(text, TMsgDlgType::mtError, {TMsgDlgBtn::mbOK}, TMsgDlgBtn::mbOK);
}

void ShowInformation(const QString& text)
{
    TDialog::ShowMessage(text, TMsgDlgType::mtInformation, {TMsgDlgBtn::mbOK}, TMsgDlgBtn::mbOK);
}

// Cuts at either kind of slash, because a path or archive entry may use both:
// "a\b/blz_20251208.txt" gives "blz_20251208.txt". Digits in folder names therefore never count as
// a date.
QString BareName(const QString& name)
{
    return name.section(QRegularExpression(QStringLiteral("[/\\\\]")), -1);
}

/// A zip archive is known by its first bytes, whatever its name.
bool IsZipArchive(const QString& file)
{
    // A file that cannot be opened or is shorter than four bytes counts as no archive; the
    // bank-file check then decides about it.
    QFile input(file);
    return input.open(QIODevice::ReadOnly) && input.read(4) == QByteArrayLiteral("PK\x03\x04");
}

/// The whole file when it is a bank-code file; nullopt else.
std::optional<QByteArray> BankFileContent(const QString& file)
{
    QFile input(file);
    // The size is tested before reading, so an oversized file is never loaded into memory.
    if (input.size() > MaxBankFileSize || !input.open(QIODevice::ReadOnly))
        return std::nullopt;
    QByteArray content = input.readAll();
    try {
        // Called for its exception alone; the parsed result is not kept.
        BankDataFile::parse(content);
    } catch (const BankDataFileError& error) {
        TDebug::Log(QStringLiteral("Not a bank-code file %1: %2").arg(file, QString::fromUtf8(error.what())));
        return std::nullopt;
    }
    return content;
}

QByteArray FileContent(const QString& file)
{
    // An unreadable file gives the same empty result as an empty one.
    QFile input(file);
    return input.open(QIODevice::ReadOnly) ? input.readAll() : QByteArray();
}

/// The file the bank data reads now; "" when none can be read.
QString FileInUse(BankData& bankData)
{
    try {
        // A failed load is logged and not passed on. If no file name comes back,
        // CheckBankFileVersion accepts the candidate whatever its date.
        bankData.ensureLoaded();
    } catch (const BankingComponentError& error) {
        TDebug::Log(QStringLiteral("No bank data in use: ") + QString::fromUtf8(error.what()));
    }
    return bankData.loadedFile();
}

/// The German reason of the last failed system call, errno cleared before it.
QString LastSystemError()
{
    // Some failures leave errno at 0; EIO then stands in, so the message still has a reason
    // instead of reporting success.
    return GermanSysErrorMessage(WinErrorFromErrno(errno != 0 ? errno : EIO));
}

/// A private folder for extracted files, removed with everything in it when it goes.
class TWorkFolder
{
public:
    TWorkFolder() : m_path(MakeTempFileName()) { QDir().mkpath(m_path); }
    ~TWorkFolder() { QDir(m_path).removeRecursively(); }
    TWorkFolder(const TWorkFolder&) = delete;
    TWorkFolder& operator=(const TWorkFolder&) = delete;
    const QString& Path() const { return m_path; }

private:
    QString m_path;
};

} // namespace

TBankDataUpdate::TBankDataUpdate(IFileDialogs& fileDialogs, IClipboard& clipboard,
                                 IBankFileAddressPrompt& addressPrompt)
    : m_fileDialogs(&fileDialogs), m_clipboard(&clipboard), m_addressPrompt(&addressPrompt)
{
}

// Needs the constructor with the three services, since the default one leaves these pointers null.
bool TBankDataUpdate::FileUpdate()
{
    const QString address = StoredAddress();
    QString text = QStringLiteral("Um die Bankleitzahlen zu aktualisieren, laden Sie bitte die aktuelle "
                                  "Bankleitzahlendatei der Deutschen Bundesbank (z. B. blz_20251208.txt oder ein "
                                  "Zip-Archiv mit dieser Datei) in ein Verzeichnis Ihrer Wahl herunter.");
    if (!address.isEmpty()) {
        m_clipboard->SetText(address);
        text += QStringLiteral(" Ein entsprechender Link wurde bereits in Ihre Zwischenablage kopiert.");
    }
    TDialog::ShowMessageDialog(QStringLiteral("Aktualisierung der Bankleitzahlen"), text, TMsgDlgType::mtInformation,
                               {TMsgDlgBtn::mbOK}, TMsgDlgBtn::mbOK);
    const QString file = m_fileDialogs->OpenFileName(QStringLiteral("Bitte wählen Sie die Update-Datei"),
                                                     QStringLiteral("BLZ-Update|*.txt;*.zip"));
    if (file.isEmpty())
        return false;
    // Here AlreadyCurrent counts as false, because nothing new was installed; UpdateBLZDLL treats
    // the same result as success.
    return Install(file, file, file) == TBankFileInstall::Installed;
}

bool TBankDataUpdate::UpdateBLZDLL(const QString& file)
{
    return Install(file, file, file) != TBankFileInstall::Failed;
}

QString TBankDataUpdate::ExtractBankFile(const QString& archive, const QString& folder, QString& entryName)
{
    entryName.clear();
    // Points into the entries list below, which stays unchanged until the function returns.
    const TZipFileEntry* newest = nullptr;
    QDate newestDate;
    const QList<TZipFileEntry> entries = ListZipFiles(archive);
    for (const TZipFileEntry& entry : entries) {
        const QDate date = DateInFileName(entry.Name);
        // Entries without a date in their name are passed over. The comparison is strict, so of
        // two entries with the same date the first one stays.
        if (entry.Name.endsWith(QStringLiteral(".txt"), Qt::CaseInsensitive) && date.isValid()
            && (!newest || date > newestDate)) {
            newest = &entry;
            newestDate = date;
        }
    }
    const QString refusal = QStringLiteral("Das Archiv %1 enthält keine Bankleitzahlendatei.").arg(archive);
    // The size listed in the archive is tested before anything is unpacked, and the same limit is
    // handed to the extraction.
    if (!newest || newest->Size > quint64(MaxBankFileSize)) {
        if (newest)
            TDebug::Log(QStringLiteral("%1 in %2 would inflate to %3 bytes").arg(newest->Name, archive).arg(newest->Size));
        ShowError(refusal);
        return {};
    }
    QString extracted;
    // Just the inflate error is handled here; other zip errors travel up to the handler in
    // Install.
    try {
        ExtractFileFromZip(archive, folder, newest->Name, extracted, 0600, MaxBankFileSize);
    } catch (const EZipInflateError& error) {
        TDebug::Log(QStringLiteral("ExtractBankFile: ") + error.Message());
        ShowError(refusal);
        return {};
    }
    entryName = newest->Name;
    return extracted;
}

bool TBankDataUpdate::CheckBankFileVersion(const QString& file, const QDate& date)
{
    const QString inUse = FileInUse(GetHBCIBanking().GetBankInfo());
    // The date must be later and the content different: a file equal to the one in use is not
    // installed again under a new date, and a changed file with the same date is not taken. A name
    // in use without a date gives an invalid QDate, which sorts before every valid one.
    const bool newer = inUse.isEmpty()
                       || (date > DateInFileName(inUse) && FileContent(file) != FileContent(inUse));
    if (!newer)
        ShowInformation(QStringLiteral("Die Bank-Informationen sind bereits auf dem neusten Stand."));
    return newer;
}

TBankFileInstall TBankDataUpdate::Install(const QString& source, const QString& dateName, const QString& shownName)
{
    if (!QFile::exists(source)) {
        TDialog::ShowMessage(QStringLiteral("Aktualisierung fehlgeschlagen. Datei %1 wurde nicht gefunden.").arg(source),
                             TMsgDlgType::mtWarning, {TMsgDlgBtn::mbOK}, TMsgDlgBtn::mbOK);
        return TBankFileInstall::Failed;
    }
    try {
        if (!IsZipArchive(source))
            return InstallBankFile(source, dateName, shownName);
        // Must live until InstallBankFile has returned, because the extracted file lies in this
        // folder and goes with it.
        const TWorkFolder work;
        QString entryName;
        const QString extracted = ExtractBankFile(source, work.Path(), entryName);
        if (extracted.isEmpty())
            return TBankFileInstall::Failed;
        // The entry's own name supplies the date, since the archive may be called anything.
        return InstallBankFile(extracted, entryName, entryName);
    } catch (const EZipError& error) {
        TDebug::Log(QStringLiteral("Install: ") + error.Message());
        ShowError(QStringLiteral("Die Datei %1 ist keine Bankleitzahlendatei der Deutschen Bundesbank.").arg(shownName));
        return TBankFileInstall::Failed;
    }
}

TBankFileInstall TBankDataUpdate::InstallBankFile(const QString& file, const QString& dateName, const QString& shownName)
{
    if (!BankFileContent(file)) {
        ShowError(QStringLiteral("Die Datei %1 ist keine Bankleitzahlendatei der Deutschen Bundesbank.").arg(shownName));
        return TBankFileInstall::Failed;
    }
    // The date found here is used for the comparison and for the target name, so an undated file
    // is treated and stored as today's.
    QDate date = DateInFileName(dateName);
    if (!date.isValid())
        date = Clock::Today();
    if (!CheckBankFileVersion(file, date))
        return TBankFileInstall::AlreadyCurrent;
    if (!WriteIntoBankDataFolder(file, date))
        return TBankFileInstall::Failed;
    ShowInformation(QStringLiteral("Es wurden neue Bankinformationen heruntergeladen und installiert."));
    return TBankFileInstall::Installed;
}

bool TBankDataUpdate::WriteIntoBankDataFolder(const QString& file, const QDate& date)
{
    BankData& bankData = GetHBCIBanking().GetBankInfo();
    const QString folder = bankData.userBankDataFolder();
    const QString target = QDir(folder).filePath(QStringLiteral("blz_%1.txt").arg(date.toString(QStringLiteral("yyyyMMdd"))));
    const QByteArray content = FileContent(file);
    // Cleared after the source has been read, so the reason shown comes from the steps below.
    errno = 0;
    QSaveFile output(target);
    // The order matters: the folder must exist before the file is opened. QSaveFile writes to a
    // temporary file and replaces the target on commit, so a failure midway leaves an earlier file
    // of that name intact.
    const bool written = QDir().mkpath(folder) && output.open(QIODevice::WriteOnly)
                         && output.write(content) == content.size() && CommitWhole(output);
    if (!written) {
        // Taken before logging and showing the message, as those calls may change errno.
        const QString reason = LastSystemError();
        TDebug::Log(QStringLiteral("Writing %1 failed: %2").arg(target, output.errorString()));
        ShowError(QStringLiteral("Die Bank-Informationsdatei %1 konnte nicht kopiert werden:\n%2").arg(target, reason));
        return false;
    }
    // Follows the commit, so the new file is already in place when the bank data looks again.
    bankData.reload();
    TDebug::Log(QStringLiteral("Bank data installed as ") + target);
    return true;
}

QDate TBankDataUpdate::DateInFileName(const QString& name)
{
    // The \2 demands the same separator twice: "2025-12-08" and "20251208" match, "2025-12_08"
    // does not.
    static const QRegularExpression pattern(QStringLiteral("(\\d{4})([-_]?)(\\d{2})\\2(\\d{2})"));
    const QString bare = BareName(name);
    // Each position is tried in turn, because an invalid match may overlap a valid one. In
    // "120251208" the first try reads month 51 and fails; one digit further on, 2025-12-08 is
    // found.
    for (qsizetype offset = 0; offset < bare.size(); ++offset) {
        const QRegularExpressionMatch match =
            pattern.match(bare, offset, QRegularExpression::NormalMatch, QRegularExpression::AnchorAtOffsetMatchOption);
        if (!match.hasMatch())
            continue;
        const QDate date(match.captured(1).toInt(), match.captured(3).toInt(), match.captured(4).toInt());
        if (date.isValid())
            return date;
    }
    return {};
}

QString TBankDataUpdate::StoredAddress()
{
    QString address;
    // An unreadable registry value leaves the address empty, and FileUpdate then skips the
    // clipboard and its hint.
    try {
        TRegUtils::ReadString(BankDataUpdateKey, kAddressValue, address);
    } catch (const ERegistryException& error) {
        TDebug::Log(QStringLiteral("The update address cannot be read: ") + error.Message());
    }
    return address;
}
