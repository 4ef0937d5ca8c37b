#include "ui/core/ProgramStart.h"

#include "framework/Qev.Debug.h"
#include "framework/Qev.FileUtils.h"
#include "framework/Qev.PathUtils.h"
#include "framework/Qev.UI.Dialogs.h"
#include "payments/HBCIBanking.h"
#include "payments/VelmoOptions.h"
#include "platform/registry/Registry.h"
#include "platform/rtl/Application.h"
#include "platform/rtl/FormatSettings.h"

#include <QCoreApplication>
#include <QDir>
#include <QLocale>
#include <QProcessEnvironment>

#include <sqlite3.h>

namespace {

TOptionsPtr<TGlobalOptions>& MainOptions()
{
    static TOptionsPtr<TGlobalOptions> options;
    return options;
}

IBankDataUpdate*& InstalledBankDataUpdate()
{
    static IBankDataUpdate* update = nullptr;
    return update;
}

/// The database, its journals and the four automatic backups: all the program puts into
/// the database folder, which may be any folder the user chose.
QStringList OwnDatabaseFiles(const QString& folder)
{
    const QString database = QDir(folder).filePath(DatabaseFileName);
    QStringList files{database, database + QStringLiteral("-journal"), database + QStringLiteral("-wal"),
                      database + QStringLiteral("-shm")};
    for (int slot = 0; slot < 4; ++slot)
        files << QDir(folder).filePath(QString(DatabaseBackupPattern).replace(QStringLiteral("%d"), QString::number(slot)));
    return files;
}

/// Deletes the program's files in the database folder and the folder when it is empty;
/// what could not be deleted is added to Remaining.
void DeleteDatabaseFiles(const QString& folder, QStringList& remaining)
{
    for (const QString& file : OwnDatabaseFiles(folder)) {
        if (TFile::Exists(file) && TFile::Delete(file, true) != 0)
            remaining << file;
    }
    TDirectory::DeleteIfEmpty(folder, false);
}

void DeleteDataFolder(const QString& folder, QStringList& remaining)
{
    if (folder.isEmpty() || !TDirectory::Exists(folder))
        return;
    int deletedFolders = 0;
    try {
        TDirectory::DeleteEx(folder, true, true, deletedFolders);
    } catch (const Exception& error) {
        TDebug::Log(QStringLiteral("Uninstall: ") + error.Message());
    }
    if (TDirectory::Exists(folder))
        remaining << folder;
}

} // namespace

TStartupDecision TStartupDecision::FromCommandLine()
{
    TStartupDecision decision;
    const QString first = ParamStr(1);
    if (SameText(first, QStringLiteral("/install")))
        decision.Mode = TStartupMode::Install;
    else if (SameText(first, QStringLiteral("/uninstall")))
        decision.Mode = TStartupMode::Uninstall;
    else if (SameText(first, QStringLiteral("/UPDATEBLZ"))) {
        decision.UpdateBLZ = true;
        decision.BLZFolder = ParamStr(2);
    }
    decision.NoGui = FindCmdLineSwitch(QStringLiteral("NoGui"));
    return decision;
}

void MigrateRegistryKey(TGlobalOptions& options)
{
    TRegistry registry;
    registry.SetRootKey(HKEY_CURRENT_USER);
    try {
        if (registry.KeyExists(OldRegistryKey))
            registry.MoveKey(OldRegistryKey, RegistryKey, true);
    } catch (const ERegistryException& error) {
        TDebug::Log(QStringLiteral("MigrateRegistryKey: ") + error.Message());
        options.SetRegPath(OldRegistryKey);
        return;
    } catch (...) {
        options.SetRegPath(OldRegistryKey);
        throw;
    }
    options.SetRegPath(RegistryKey);
}

void InitializeMain()
{
    Application().SetTitle(ProgramTitle);
    MainOptions() = TQevGlobalOptions::Create<TGlobalOptions>();
    TGlobalOptions& options = *MainOptions();
    MigrateRegistryKey(options);
    options.SetFileName(CombinePath(GetAppDataFolder(ProgramTitle, false, true), OptionsFileName));
    options.Load();
}

void FinalizeMain()
{
    MainOptions().reset();
}

void DiscardMainOptions()
{
    // Freed without the deleter's save, so the removed options folder stays removed.
    std::unique_ptr<TGlobalOptions> unsaved(MainOptions().release());
}

void IBankDataUpdate::UpdateBLZDLL(const QString& folder)
{
    TDebug::Log(QStringLiteral("UpdateBLZDLL: no bank-data update is installed (folder %1)").arg(folder));
}

IBankDataUpdate& BankDataUpdate()
{
    static IBankDataUpdate standard;
    return InstalledBankDataUpdate() ? *InstalledBankDataUpdate() : standard;
}

IBankDataUpdate* SetBankDataUpdate(IBankDataUpdate* update)
{
    return std::exchange(InstalledBankDataUpdate(), update);
}

bool EnsureDDBACFunctional()
{
    try {
        GetHBCIBanking();
        return true;
    } catch (const std::exception& error) {
        TDebug::Log(QStringLiteral("EnsureDDBACFunctional faulted with: ") + QString::fromUtf8(error.what()));
        return false;
    }
}

int RunInstall()
{
    return EnsureDDBACFunctional() ? ExitNormal : ExitStartFailed;
}

int RunUninstall()
{
    if (TDialog::ShowMessage(QStringLiteral("Möchten Sie alle Anwendungsdaten und die Datenbank von Ihrem System entfernen?"),
                             TMsgDlgType::mtConfirmation, {TMsgDlgBtn::mbYes, TMsgDlgBtn::mbNo}, TMsgDlgBtn::mbNo)
        != mrYes)
        return ExitNormal;
    QStringList remaining;
    const QString dbPath = GlobalOptions().DBPath;
    if (!dbPath.isEmpty())
        DeleteDatabaseFiles(dbPath, remaining);
    for (const QString& name : {ProgramTitle, ProductShortName}) {
        DeleteDataFolder(GetAppDataFolder(name, false), remaining);
        DeleteDataFolder(GetAppDataFolder(name, true), remaining);
    }
    Application().Terminate();
    QCoreApplication::processEvents();
    if (remaining.isEmpty())
        return ExitNormal;
    TDialog::ShowMessage(QStringLiteral("Folgende Dateien und Ordner konnten nicht entfernt werden:\r\n")
                             + remaining.join(QStringLiteral("\r\n")),
                         TMsgDlgType::mtError, {TMsgDlgBtn::mbOK}, TMsgDlgBtn::mbOK);
    return ExitStartFailed;
}

void WriteLocaleLines()
{
    const QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    const QLocale german(QLocale::German, QLocale::Germany);
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    TDebug::Log(QStringLiteral("Pref: ") + QLocale::system().uiLanguages().join(QLatin1Char(',')));
    TDebug::Log(QStringLiteral("Thread: ") + environment.value(QStringLiteral("LC_ALL")));
    TDebug::Log(QStringLiteral("UserDefaultLCID : ") + environment.value(QStringLiteral("LANG")));
    TDebug::Log(QStringLiteral("GetUILanguages($407/1031) : ") + german.uiLanguages().join(QLatin1Char(',')));
    TDebug::Log(QStringLiteral("GetUILanguages($409/1033) : ") + english.uiLanguages().join(QLatin1Char(',')));
    TDebug::Log(QStringLiteral("Decimal : ") + FormatSettings().DecimalSeparator);
    TDebug::Log(QStringLiteral("Thread LOCALE_USER_DEFAULT: ") + QLocale::system().name());
    QCoreApplication::processEvents();
}

bool CheckDatabaseComponents()
{
    sqlite3* db = nullptr;
    const int result = sqlite3_open_v2(":memory:", &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    const QString error = result == SQLITE_OK ? QString() : QString::fromUtf8(sqlite3_errstr(result));
    sqlite3_close(db);
    if (result == SQLITE_OK)
        return true;
    TDialog::ShowMessage(QStringLiteral("Die Datenbank-Komponenten (SQLite) sind nicht verfügbar: ") + error,
                         TMsgDlgType::mtError, {TMsgDlgBtn::mbOK}, TMsgDlgBtn::mbOK);
    return false;
}
