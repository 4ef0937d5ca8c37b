#pragma once
// What frames the program's life apart from the windows: the program's own start-up (title,
// the one options object, the registry key's move, the options file), the decision taken
// from the command line, the installer switches "/install" and "/uninstall", the bank-data
// switch, the locale lines of the debug log and the check of the database components.

#include <QString>
#include <QStringList>

class TGlobalOptions;

inline const QString ProgramTitle = QStringLiteral("Velmo");
/// The short name whose data folders "/uninstall" removes as well.
inline const QString ProductShortName = QStringLiteral("Velmo");
inline const QString OptionsFileName = QStringLiteral("Velmo.config");
inline const QString OldRegistryKey = QStringLiteral("\\Software\\Qev Software\\Krelto");
inline const QString RegistryKey = QStringLiteral("\\Software\\Qev Software\\Velmo");
/// The desktop entry "/install" writes into the user's applications folder.
inline const QString DesktopEntryName = QStringLiteral("velmo.desktop");
/// The program's icon, built into the program; the window shows it and "/install" copies it.
inline const QString ProgramIconResource = QStringLiteral(":/icons/velmo.svg");

/// How the program ends.
enum TExitStatus { ExitNormal = 0, ExitStartFailed = 1, ExitException = 2 };

enum class TStartupMode { Normal, Install, Uninstall, CrashReport };

/// The process's parameters after the program path.
QStringList ProgramParameters();

/// What the command line asks the body for.
struct TStartupDecision
{
    TStartupMode Mode = TStartupMode::Normal;
    /// "/UPDATEBLZ <Datei>" as the first parameter: the bank data first, then a normal start.
    bool UpdateBLZ = false;
    QString BLZFile;
    /// NoGui anywhere, with "/" or "-", any case: no window, no message loop.
    bool NoGui = false;
    /// "/CRASHREPORT <report> [--symbolize-only]" as the first parameters (only the crash
    /// handler writes them): the report window for that report, or only its symbolizing.
    QString CrashReportFile;
    bool SymbolizeOnly = false;
    /// "/ERRORREPORT <file>" anywhere: the report is mailed and the program ends, no window.
    bool ErrorReport = false;
    /// "/UPDATEBLZ <Datei>" with NoGui and nothing else: the update is all there is to do.
    bool UpdateBLZOnly = false;

    /// From the process's parameters.
    static TStartupDecision FromCommandLine();
};

/// The German locale, title, options object, registry key, options file, loaded options.
void InitializeMain();
/// Frees the options object, which saves it.
void FinalizeMain();
/// Frees the options object without saving it (after "/uninstall" removed its folder).
void DiscardMainOptions();
/// Moves the old registry key to the new one and gives Options the key that holds them.
void MigrateRegistryKey(TGlobalOptions& options);

/// The seam the bank-data update fills: installs the bank data of a downloaded file.
class IBankDataUpdate
{
public:
    virtual ~IBankDataUpdate() = default;
    /// True when File was installed or was already current. The default only writes a
    /// debug-log line.
    virtual bool UpdateBLZDLL(const QString& file);
};
IBankDataUpdate& BankDataUpdate();
/// Installs another update (null: the default) and returns the previous one.
IBankDataUpdate* SetBankDataUpdate(IBankDataUpdate* update);

/// "/install": the back end checked and repaired where it can be (its reason on standard
/// error when it still fails), the desktop entry and the icon written; ExitNormal or
/// ExitStartFailed.
int RunInstall();
/// "/uninstall": asks (naming kept database copies, which hold bookings), then removes
/// the program's files: those in the database folder, the data folders, the desktop entry
/// and the icon; reports what remains and gives ExitStartFailed then.
int RunUninstall();
/// "$XDG_DATA_HOME/applications/velmo.desktop" and the icon in the user's hicolor theme.
QString DesktopEntryPath();
QString DesktopIconPath();
/// Writes the desktop entry for Program (German name and comment, Office;Finance;) and
/// the icon; raises EFCreateError when a file cannot be written.
void InstallDesktopEntry();
QByteArray DesktopEntry(const QString& program);
/// Whether Qt's platform can reach a display (a window may then be made).
bool DisplayAvailable();
/// Whether a window can be seen by anyone: a display is reachable and the platform is not
/// one that draws into memory only (offscreen, minimal), where a question would wait for ever.
bool WindowsReachAPerson();
/// Qt's German texts for its own dialogs, buttons and menus, whatever the locale.
void LoadQtTranslations();
/// The locale lines of the debug log.
void WriteLocaleLines();
/// The SQLite library must be recent enough; else a warning and false.
bool CheckDatabaseComponents();
