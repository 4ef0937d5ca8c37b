/*
 * Carries the program through its start, its end and the install and uninstall runs, apart from
 * the windows. InitializeMain builds the options object and has the registry key moved and the
 * file name set before it loads the options. FinalizeMain and DiscardMainOptions are the two ways
 * to end: one saves the options, the other drops them. RunInstall and RunUninstall get the paths
 * of the desktop entry and icon from the same functions, so what one writes the other finds.
 * Deletions collect what they could not remove in one list, from which the exit status follows.
 */
#include "ui/core/ProgramStart.h"

#include "framework/Qev.DBUtils.h"
#include "framework/Qev.Debug.h"
#include "framework/Qev.EurekaLog.h"
#include "framework/Qev.FileUtils.h"
#include "framework/Qev.PathUtils.h"
#include "framework/Qev.UI.Dialogs.h"
#include "framework/Qev.ZipUtils.h"
#include "payments/HBCIBanking.h"
#include "payments/VelmoOptions.h"
#include "platform/db/SessionRegistry.h"
#include "storage/SendLock.h"
#include "platform/registry/Registry.h"
#include "platform/rtl/Application.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/FormatSettings.h"
#include "platform/rtl/SaveFile.h"
#include "storage/VelmoDBUtils.h"
#include "ui/core/CommandLineItems.h"

#include <QCoreApplication>
#include <cstdio>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QLocale>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTranslator>

namespace {

// Made on first use, so no other static object can meet it half-built. It is handed out by
// reference because InitializeMain fills it, FinalizeMain resets it and DiscardMainOptions
// releases it.
TOptionsPtr<TGlobalOptions>& MainOptions()
{
    static TOptionsPtr<TGlobalOptions> options;
    return options;
}

// Null stands for the built-in update. The pointer does not own its object: whoever installs an
// update keeps it alive until another is set.
IBankDataUpdate*& InstalledBankDataUpdate()
{
    static IBankDataUpdate* update = nullptr;
    return update;
}

// Returns paths that include the folder. An empty folder name would mean the current directory to
// QDir, so callers must rule it out first, as RunUninstall does; a folder that does not exist
// simply gives an empty list.
QStringList FilesMatching(const QString& folder, const QStringList& masks)
{
    QStringList files;
    const QDir dir(folder);
    for (const QString& name : dir.entryList(masks, QDir::Files | QDir::Hidden | QDir::System | QDir::CaseSensitive))
        files << dir.filePath(name);
    return files;
}

/// Copies that the database folder keeps of replaced, damaged or restored databases; each
/// still holds bookings.
QStringList KeptDatabaseCopies(const QString& folder)
{
    QStringList masks;
    // The label goes into the suffix before the database name is put in front, so "damaged" gives
    // the database name followed by ".damaged-*".
    for (const char* label : {"damaged", "replaced", "restored"})
        masks << DatabaseFileName + QStringLiteral(".%1-*").arg(QLatin1String(label));
    return FilesMatching(folder, masks);
}

/// Everything the program puts into the database folder, which may be any folder the user
/// chose: the database with its journals and lock file, the four automatic backups,
/// temporary files and the kept copies.
QStringList OwnDatabaseFiles(const QString& folder)
{
    const QString database = QDir(folder).filePath(DatabaseFileName);
    // These fixed names are listed whether or not the files exist; DeleteFile passes over the
    // missing ones.
    QStringList files{database, SessionRegistry::LockFilePath(database), TSendLock::LockFilePath(database)};
    for (const QString& suffix : TDatabaseFile::JournalSuffixes())
        files << database + suffix;
    // The pattern is copied first because replace changes the string it is called on. Slot 2, for
    // example, puts "2" where the pattern has "%d"; the bound has to follow the number of backup
    // slots.
    for (int slot = 0; slot < 4; ++slot)
        files << QDir(folder).filePath(QString(DatabaseBackupPattern).replace(QStringLiteral("%d"), QString::number(slot)));
    // Temporary files of whole-file writes that a crash left behind.
    files << FilesMatching(folder, {QStringLiteral("velmo*") + WholeFileTemporarySuffix + u'*'});
    return files + KeptDatabaseCopies(folder);
}

void DeleteFile(const QString& file, QStringList& remaining)
{
    // A missing file counts as removed, so it is not reported. A result other than 0 from Delete
    // means that the file is still there for the user to deal with.
    if (TFile::Exists(file) && TFile::Delete(file, true) != 0)
        remaining << file;
}

/// Deletes the program's files in the database folder and the folder when it is empty;
/// what could not be deleted is added to Remaining.
void DeleteDatabaseFiles(const QString& folder, QStringList& remaining)
{
    for (const QString& file : OwnDatabaseFiles(folder))
        DeleteFile(file, remaining);
    // Comes after the files, since the folder can be empty only then. A folder that still holds
    // other files stays and is not reported as remaining.
    TDirectory::DeleteIfEmpty(folder, false);
}

/// Writes Content as File, whole or not at all; the folder is made when missing.
void WriteWholeFile(const QString& file, const QByteArray& content)
{
    // The result is not looked at: without the folder, opening the file below fails and raises the
    // error.
    QDir().mkpath(QFileInfo(file).path());
    QSaveFile output(file);
    // The steps stop at the first failure, and a short write counts as one. QSaveFile collects the
    // bytes in a temporary file until the commit, so an existing file keeps its old content when
    // any step fails.
    if (!output.open(QIODevice::WriteOnly) || output.write(content) != content.size() || !CommitWhole(output))
        throw EFCreateError(QStringLiteral("Die Datei %1 konnte nicht geschrieben werden: %2").arg(file, output.errorString()));
}

void DeleteDataFolder(const QString& folder, QStringList& remaining)
{
    // Folders already gone need no work, as when two names passed by RunUninstall lead to the same
    // place.
    if (folder.isEmpty() || !TDirectory::Exists(folder))
        return;
    int deletedFolders = 0;
    try {
        TDirectory::DeleteEx(folder, true, true, deletedFolders);
    } catch (const Exception& error) {
        TDebug::Log(QStringLiteral("Uninstall: ") + error.Message());
    }
    // The folder's existence decides, not the exception: this also catches a deletion that ended
    // early without raising one, and the uninstall goes on in either case.
    if (TDirectory::Exists(folder))
        remaining << folder;
}

} // namespace

QStringList ProgramParameters()
{
    QStringList parameters;
    for (int i = 1; i <= ParamCount(); ++i)
        parameters << ParamStr(i);
    return parameters;
}

// The mode and "/UPDATEBLZ" count only as the first parameter, while the two switches are searched
// for separately. "/UPDATEBLZ" leaves Mode at Normal, because a normal start may follow the
// update. With "/updateblz banks.dat /NoGui", UpdateBLZ and NoGui are true and BLZFile is
// "banks.dat".
TStartupDecision TStartupDecision::FromCommandLine()
{
    TStartupDecision decision;
    const QString first = ParamStr(1);
    if (SameText(first, QStringLiteral("/install")))
        decision.Mode = TStartupMode::Install;
    else if (SameText(first, QStringLiteral("/uninstall")))
        decision.Mode = TStartupMode::Uninstall;
    else if (SameText(first, QStringLiteral("/CRASHREPORT"))) {
        decision.Mode = TStartupMode::CrashReport;
        decision.CrashReportFile = ParamStr(2);
        // Compared exactly, including case, unlike the first parameter.
        decision.SymbolizeOnly = ParamStr(3) == QStringLiteral("--symbolize-only");
    } else if (SameText(first, QStringLiteral("/UPDATEBLZ"))) {
        decision.UpdateBLZ = true;
        decision.BLZFile = ParamStr(2);
    }
    decision.NoGui = FindCmdLineSwitch(QStringLiteral("NoGui"));
    decision.ErrorReport = FindCmdLineSwitch(QStringLiteral("ERRORREPORT"));
    decision.UpdateBLZOnly = decision.UpdateBLZ && TCommandLineItems(ProgramParameters()).IsOnly(QStringLiteral("NOGUI"));
    return decision;
}

// Each way out leaves the options with a key. If the old key is absent, they get the new one at
// once; if the move raises an error, they stay on the old one, and the next start tries again as
// long as that key exists. A registry error is logged and the start continues; any other exception
// is passed on, but only after the path is set.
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
    // German whatever the system's: Qt's own widgets (the date pickers' calendar with its
    // month and day names, number fields) follow the default locale.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    Application().SetTitle(ProgramTitle);
    MainOptions() = TQevGlobalOptions::Create<TGlobalOptions>();
    TGlobalOptions& options = *MainOptions();
    MigrateRegistryKey(options);
    // Like the registry key above, the file name must be known before Load is called.
    options.SetFileName(CombinePath(GetAppDataFolder(ProgramTitle, false, true), OptionsFileName));
    options.Load();
}

void FinalizeMain()
{
    // Resetting runs the pointer's deleter, and that is what saves the options.
    MainOptions().reset();
}

// The alternative to FinalizeMain, not a step before it: release leaves MainOptions empty, so
// there is nothing left to save afterwards.
void DiscardMainOptions()
{
    // Freed without the deleter's save, so the removed options folder stays removed.
    std::unique_ptr<TGlobalOptions> unsaved(MainOptions().release());
}

bool IBankDataUpdate::UpdateBLZDLL(const QString& file)
{
    TDebug::Log(QStringLiteral("UpdateBLZDLL: no bank-data update is installed (file %1)").arg(file));
    return false;
}

IBankDataUpdate& BankDataUpdate()
{
    // The fallback lives as long as the program, so callers get a usable object without testing
    // for null.
    static IBankDataUpdate standard;
    return InstalledBankDataUpdate() ? *InstalledBankDataUpdate() : standard;
}

IBankDataUpdate* SetBankDataUpdate(IBankDataUpdate* update)
{
    // Exchange stores the new pointer and hands back the old one in one step, so a caller can
    // later restore the previous update by passing the result in again.
    return std::exchange(InstalledBankDataUpdate(), update);
}

// A back end that does not work does not stop the desktop entry from being written; it only turns
// the result into ExitStartFailed. An entry that cannot be written gives the same status, with the
// reason in a dialog.
int RunInstall()
{
    QString reason;
    const bool backEnd = THBCIBanking::EnsureDDBACFunctional(&reason);
    if (!backEnd)
        std::fprintf(stderr, "Velmo: Das Online-Banking ist nicht nutzbar: %s\n", reason.toLocal8Bit().constData());
    try {
        InstallDesktopEntry();
    } catch (const Exception& error) {
        TDialog::ShowMessage(QStringLiteral("Velmo konnte nicht in das Anwendungsmenü eingetragen werden: ") + error.Message(),
                             TMsgDlgType::mtError, {TMsgDlgBtn::mbOK}, TMsgDlgBtn::mbOK);
        return ExitStartFailed;
    }
    return backEnd ? ExitNormal : ExitStartFailed;
}

// The options must be loaded before this runs, as they name the database folder. Afterwards the
// caller should end with DiscardMainOptions, since saving the options would bring back the folder
// just removed.
int RunUninstall()
{
    // Copied out of the options before anything is deleted. It may be empty, and then neither the
    // listing nor the deletion may run, because an empty name would stand for the current
    // directory.
    const QString dbPath = GlobalOptions().DBPath;
    const QStringList copies = dbPath.isEmpty() ? QStringList() : KeptDatabaseCopies(dbPath);
    QString question = QStringLiteral("Möchten Sie alle Anwendungsdaten und die Datenbank von Ihrem System entfernen?");
    // The count is filled in before the paths are appended, so a "%1" in a path is left as it is.
    if (!copies.isEmpty())
        question += QStringLiteral("\r\n\r\nDer Datenbankordner enthält außerdem %1 aufbewahrte Kopien der Datenbank "
                                   "(ersetzte, beschädigte oder wiederhergestellte Datenbanken), die noch Buchungen "
                                   "enthalten; sie werden ebenfalls entfernt:\r\n")
                        .arg(copies.size())
                    + copies.join(QStringLiteral("\r\n"));
    // No is the default, and any answer but Yes leaves everything in place; declining is a normal
    // end, not a failure.
    if (TDialog::ShowMessage(question, TMsgDlgType::mtConfirmation, {TMsgDlgBtn::mbYes, TMsgDlgBtn::mbNo},
                             TMsgDlgBtn::mbNo)
        != mrYes)
        return ExitNormal;
    TEurekaUtils::DeleteLogFiles();
    // Shared by the steps below: one that fails adds its path here and the next still runs.
    QStringList remaining;
    if (!dbPath.isEmpty())
        DeleteDatabaseFiles(dbPath, remaining);
    for (const QString& name : {ProgramTitle, ProductShortName}) {
        DeleteDataFolder(GetAppDataFolder(name, false), remaining);
        DeleteDataFolder(GetAppDataFolder(name, true), remaining);
    }
    for (const QString& file : {DesktopEntryPath(), DesktopIconPath()})
        DeleteFile(file, remaining);
    Application().Terminate();
    QCoreApplication::processEvents();
    if (remaining.isEmpty())
        return ExitNormal;
    TDialog::ShowMessage(QStringLiteral("Folgende Dateien und Ordner konnten nicht entfernt werden:\r\n")
                             + remaining.join(QStringLiteral("\r\n")),
                         TMsgDlgType::mtError, {TMsgDlgBtn::mbOK}, TMsgDlgBtn::mbOK);
    return ExitStartFailed;
}

QString DesktopEntryPath()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::ApplicationsLocation)).filePath(DesktopEntryName);
}

// The base name "velmo" must match the "Icon=" line in DesktopEntry, because desktops look icons
// up by that name. "hicolor" is the theme the others fall back to.
QString DesktopIconPath()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation))
        .filePath(QStringLiteral("icons/hicolor/scalable/apps/velmo.svg"));
}

// The entry starts the program from where it lies now, so a moved program needs "/install" again.
// The entry is written first; if the icon then fails, the entry stays.
void InstallDesktopEntry()
{
    WriteWholeFile(DesktopEntryPath(), DesktopEntry(ParamStr(0)));
    QFile icon(ProgramIconResource);
    if (!icon.open(QIODevice::ReadOnly))
        throw EFOpenError(QStringLiteral("Das Programmsymbol %1 fehlt.").arg(ProgramIconResource));
    WriteWholeFile(DesktopIconPath(), icon.readAll());
}

QByteArray DesktopEntry(const QString& program)
{
    // Exec quotes the path (blanks); inside the quotes and then in the entry's own string
    // syntax the backslash, quote, backquote and dollar sign are escaped, and "%" doubled.
    QString quoted = program;
    // The backslash has to come first, or it would double the backslashes added for the other
    // characters.
    for (const QChar special : {u'\\', u'"', u'`', u'$'})
        quoted.replace(special, QStringLiteral("\\") + special);
    // Second layer: a reader undoes the string syntax first and the quoting after it. "/opt/a$b"
    // becomes "/opt/a\$b" in the loop and "/opt/a\\$b" here; a backslash in the path itself ends
    // up as four.
    quoted.replace(u'\\', QStringLiteral("\\\\"));
    quoted.replace(u'%', QStringLiteral("%%"));
    return QStringLiteral("[Desktop Entry]\n"
                          "Type=Application\n"
                          "Name=Velmo\n"
                          "GenericName=Zahlungsverkehr\n"
                          "Comment=Überweisungen und Lastschriften erfassen und als SEPA- oder DTAUS-Datei an die "
                          "Bank geben\n"
                          "Keywords=SEPA;DTAUS;Überweisung;Lastschrift;Bank;\n"
                          "Exec=\"%1\"\n"
                          "Icon=velmo\n"
                          "Terminal=false\n"
                          "Categories=Office;Finance;\n"
                          "StartupWMClass=velmo\n")
        .arg(quoted)
        .toUtf8();
}

// Looks at environment variables only, so it can be called before the application object exists;
// it does not try to connect. The first platform named decides, without its options: "xcb;wayland"
// is judged by DISPLAY alone, and "offscreen:x=1" counts as "offscreen".
bool DisplayAvailable()
{
    const QString platform = qEnvironmentVariable("QT_QPA_PLATFORM").section(u';', 0, 0).section(u':', 0, 0).toLower();
    const bool x11 = !qEnvironmentVariableIsEmpty("DISPLAY");
    const bool wayland = !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
    if (platform.isEmpty())
        return x11 || wayland;
    if (platform == u"xcb")
        return x11;
    if (platform.startsWith(u"wayland"))
        return wayland;
    // offscreen, minimal, vnc, linuxfb, eglfs: they need no display server.
    return true;
}

// DisplayAvailable says yes to offscreen and minimal, as windows can be made there, so they are
// excluded here. Both functions must cut the platform name out in the same way.
bool WindowsReachAPerson()
{
    const QString platform = qEnvironmentVariable("QT_QPA_PLATFORM").section(u';', 0, 0).section(u':', 0, 0).toLower();
    return DisplayAvailable() && platform != u"offscreen" && platform != u"minimal";
}

// Needs the application object, which becomes the translator's parent and frees it at the end;
// installTranslator itself takes no ownership. A translator that loaded nothing is deleted at
// once, and Qt's texts then stay untranslated.
void LoadQtTranslations()
{
    // The program speaks German whatever the locale, and so do Qt's own dialogs.
    auto* translator = new QTranslator(QCoreApplication::instance());
    if (translator->load(QLocale(QLocale::German, QLocale::Germany), QStringLiteral("qtbase"), QStringLiteral("_"),
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(translator);
    else {
        TDebug::Log(QStringLiteral("LoadQtTranslations: qtbase_de.qm not found in ")
                    + QLibraryInfo::path(QLibraryInfo::TranslationsPath));
        delete translator;
    }
}

// QLocale::system() still describes the user's system, whereas a plain QLocale() would give the
// German default that InitializeMain sets. Pending events are processed at the end, so event
// handlers may run before this returns.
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
    return TMDACUtils::CheckMDACVersion();
}
