/*
 * Maps the path in DBPath to one of three folder choices and back to a folder, and carries the
 * database over when the settings are confirmed. ApplyDatabaseFolder decides between storing the
 * path, connecting and moving; MoveDatabase does its file work with the connection closed. Each
 * return after that disconnect comes after Reconnect, which saves the options and opens the
 * database again. DBPath is the shared state: a cancelled or failed move leaves it alone, so the
 * old database is the one reopened.
 */
#include "ui/core/DatabaseFolder.h"

#include "framework/Qev.PathUtils.h"
#include "framework/Qev.UI.Dialogs.h"
#include "framework/shell/Brivel.h"
#include "payments/VelmoOptions.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/FileName.h"
#include "storage/DataModule.h"
#include "storage/VelmoDBUtils.h"

#include <QDir>
#include <QFileInfo>

#include <filesystem>

namespace {

const QString kShortName = QStringLiteral("Velmo");

QString Clean(const QString& folder)
{
    return QDir::cleanPath(QDir::fromNativeSeparators(folder));
}

bool IsBelow(const QString& path, const QString& folder)
{
    const QString base = Clean(folder);
    const QString cleaned = Clean(path);
    // The appended slash keeps siblings out: "/data/Velmo2" is not below "/data/Velmo". An empty
    // base matches nothing, so an unknown special folder cannot claim a path.
    return !base.isEmpty() && (cleaned == base || cleaned.startsWith(base + u'/'));
}

/// The application-data folder of a choice: "Qev Software/" + the title, or + "Velmo" where
/// the current database already uses the short name.
QString ProgramFolder(TQevShellFolder special, const QString& dbPath)
{
    // Both sides are upper-cased, so the case in which the stored path is written does not matter.
    const bool shortName = Clean(dbPath).toUpper().contains((QevSoftwareFolderName + u'/' + kShortName).toUpper());
    return shortName ? GetUserDataFolder(special, kShortName) : GetUserDataFolder(special);
}

} // namespace

TDatabaseFolderChoice DatabaseFolderChoiceOf(const QString& dbPath)
{
    if (IsBelow(dbPath, GetSpecialFolderPath(TQevShellFolder::SF_APPDATA)))
        return TDatabaseFolderChoice::AppData;
    if (IsBelow(dbPath, GetSpecialFolderPath(TQevShellFolder::SF_COMMON_DOCUMENTS)))
        return TDatabaseFolderChoice::CommonData;
    return TDatabaseFolderChoice::Custom;
}

QString DatabaseTargetFolder(TDatabaseFolderChoice choice, const QString& customFolder, const QString& dbPath)
{
    switch (choice) {
    case TDatabaseFolderChoice::AppData: return ProgramFolder(TQevShellFolder::SF_APPDATA, dbPath);
    case TDatabaseFolderChoice::CommonData: return ProgramFolder(TQevShellFolder::SF_COMMON_DOCUMENTS, dbPath);
    case TDatabaseFolderChoice::Custom: break;
    }
    return customFolder;
}

bool SameFolder(const QString& first, const QString& second)
{
    return Clean(first) == Clean(second);
}

TDatabaseFolder::TDatabaseFolder(std::function<void()> disconnect, std::function<void()> connect)
    : m_disconnect(std::move(disconnect))
    , m_connect(std::move(connect))
{
}

bool TDatabaseFolder::ApplyDatabaseFolder(const QString& target, bool connected, bool databaseOnly)
{
    TGlobalOptions& options = GlobalOptions();
    if (databaseOnly) {
        options.DBPath = target;
        return true;
    }
    if (!connected) {
        TDatabaseHelper::TryToConnect(target, true);
        return true;
    }
    // Without the comparison, MoveDatabase would find the current database itself at the target
    // and ask whether to overwrite it. An empty target counts as "no change", not as a failure.
    if (target.trimmed().isEmpty() || SameFolder(target, options.DBPath))
        return true;
    if (MoveDatabase(TDatamod::DatabasePath(), target))
        return true;
    TDialog::ShowMessage(QStringLiteral("Die Datenbank konnte nicht in das Zielverzeichnis %1 verschoben werden.\r\n\r\n"
                                        "Vom System wurde folgende Fehlermeldung zurückgegeben: %2")
                             .arg(target, m_lastError),
                         TMsgDlgType::mtError, {TMsgDlgBtn::mbOK}, TMsgDlgBtn::mbOK);
    return false;
}

bool TDatabaseFolder::MoveDatabase(const QString& source, const QString& target)
{
    m_lastError.clear();
    m_disconnect();
    const QString targetFile = IncludeTrailingPathDelimiter(target) + QFileInfo(source).fileName();
    if (QFileInfo::exists(targetFile)) {
        const TModalResult answer = TDialog::ShowMessageDialog(
            QStringLiteral("Datenbank verschieben"),
            QStringLiteral("In dem von Ihnen gewählten Verzeichnis existiert bereits eine Datenbank von Velmo. Möchten "
                           "Sie diese überschreiben?"),
            TMsgDlgType::mtConfirmation, {TMsgDlgBtn::mbYes, TMsgDlgBtn::mbNo, TMsgDlgBtn::mbCancel},
            TMsgDlgBtn::mbCancel);
        // "No" adopts the database already lying in the target without copying; "Cancel" keeps the
        // old DBPath. Both return true, since the user's decision is not a failure the caller
        // should report.
        if (answer == mrNo)
            GlobalOptions().DBPath = target;
        if (answer != mrYes) {
            Reconnect();
            return true;
        }
    }
    bool copied = false;
    std::error_code failure;
    // The error_code overload reports failure without throwing, and a folder that already exists
    // is no failure.
    std::filesystem::create_directories(std::filesystem::path(target.toStdString()), failure);
    if (failure) {
        m_lastError = QString::fromLocal8Bit(failure.message().c_str());
    } else {
        try {
            TDatabaseFile::Copy(source, targetFile);
            // DBPath changes only after the copy has returned. When Copy throws, it still names
            // the old folder, and Reconnect below goes back there.
            GlobalOptions().DBPath = target;
            copied = true;
        } catch (const Exception& error) {
            m_lastError = error.Message();
        }
    }
    Reconnect();
    return copied;
}

void TDatabaseFolder::Reconnect()
{
    // Saving comes before connecting, so the stored options already name the folder that is about
    // to be opened.
    GlobalOptions().Save();
    m_connect();
}
