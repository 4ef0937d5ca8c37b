/*
 * Opens the SQLite bookings database, keeps the data sets over it in step with the current account
 * and with other users, and marks exported bookings as done. ConnectToDatabase drives the start:
 * it repeats OpenConnection, lets Classify choose a remedy for each failure, and on success
 * updates the schema, matches the list's index and opens the data sets.
 * GlobalOptions().KontoAktuell and DBPath are shared state that is read afresh at each use, so
 * SetBookingQueries has to run again before a changed account shows in the lists. Marking goes
 * through TBookingMarking inside one transaction, which may drop and rebuild the index of open
 * bookings.
 */
#include "storage/DataModule.h"

#include "framework/Qev.CommandLine.h"
#include "framework/Qev.DBUtils.h"
#include "framework/Qev.GlobalOptions.h"
#include "framework/Qev.Debug.h"
#include "framework/Qev.FileUtils.h"
#include "framework/Qev.StrUtils.h"
#include "framework/Qev.UI.Dialogs.h"
#include "framework/Qev.UI.SplashScreen.h"
#include "framework/shell/Brivel.h"
#include "payments/HBCIBanking.h"
#include "payments/Transaction.h"
#include "payments/VelmoOptions.h"
#include "platform/clock/Clock.h"
#include "platform/db/Command.h"
#include "platform/db/Connection.h"
#include "platform/db/DbError.h"
#include "platform/db/SessionRegistry.h"
#include "platform/db/SqlValue.h"
#include "platform/db/Transaction.h"
#include "platform/rtl/CrashPoint.h"
#include "platform/rtl/Application.h"
#include "platform/rtl/FileName.h"
#include "platform/rtl/FormatSettings.h"
#include "storage/OpenBookingsIndex.h"
#include "storage/VelmoDBUtils.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <sqlite3.h>

#include <algorithm>
#include <functional>
#include <vector>

namespace {

/// The help page about setting up accounts.
constexpr int NoAccountsHelpContext = 10;

// Returned by reference so that the constructor and destructor of TDatamod can write the pointer
// that Datamod() reads. It is null until the first TDatamod has been built.
TDatamod*& CurrentDatamod()
{
    static TDatamod* datamod = nullptr;
    return datamod;
}

// Limits what GetRecentlyImportedFileNames reads. Older rows stay in importspaltenschema.
constexpr int RecentFilesCount = 10;
/// Without a window a locked or unreadable database is tried this often, each try after
/// the connection's busy wait or this pause, so about 15 s in all.
constexpr int UnattendedOpenTries = 3;
constexpr int UnattendedRetryPauseMs = 5000;
// AddTransactionFileToRecentFiles cuts a path to this many characters before both its DELETE and
// its INSERT, so a longer path still finds its own earlier row.
constexpr int ImportPathWidth = 255;
const QString MultiUserSource = QStringLiteral("TDatamod.DoDBStateChange");
/// The bookings list's rows and their order; the ID orders equal names, so that the first
/// row is one and the same however it is read. A window's list takes the order from the
/// database's index over it and reads the rows it shows; without a window the rows are read
/// whole and ordered here, which costs the database no index walk.
const QString OpenBookingsOfAccountUnordered = QStringLiteral("WHERE KontoID = :konto AND Offen = 1");
const QString OpenBookingsOrder = QStringLiteral("EmpfaengerName");
const QString OpenBookingsOfAccount =
    OpenBookingsOfAccountUnordered + QStringLiteral(" ORDER BY EmpfaengerName COLLATE VELMO_DE, ID");
const QString RequeryNotice = QStringLiteral("Die offenen Buchungen werden nun automatisch aktualisiert.");

void ShowError(const QString& text)
{
    TDialog::ShowMessage(text, TMsgDlgType::mtError, {TMsgDlgBtn::mbOK}, TMsgDlgBtn::mbOK);
}

// value(0) yields an empty string instead of failing when there is no candidate folder.
QString FallbackFolder()
{
    return TDatabaseHelper::CandidateFolders().value(0);
}

/// Taking a marked booking out of ix_offene_buchungen is a seek through the German collation
/// for every row. When a run marks most open bookings, the index is built anew over those left
/// in the same transaction, which costs one pass over the table instead.
constexpr qsizetype BulkMarking = 10000;
const QString OpenBookingsIndex = QStringLiteral("ix_offene_buchungen");

// Both limits must hold. Marking 10000 of 20000 open bookings is bulk (20000 >= 20000), 10000 of
// 20001 is not, and 9999 of 9999 is not either, because it is below BulkMarking.
bool IsBulkMarking(qint64 marking, qint64 open)
{
    return marking >= BulkMarking && marking * 2 >= open;
}

/// The statement that builds the index again, when it is there, Bulk says so (asked only
/// then: it counts) and it could be dropped; else nothing.
QString DropOpenBookingsIndexIf(Connection& connection, const std::function<bool()>& bulk)
{
    // sqlite_master keeps the text of the CREATE INDEX statement. It is read before the drop, so
    // that the rebuild restores exactly the definition this database had.
    Command definition(connection, QStringLiteral("SELECT sql FROM sqlite_master WHERE type = 'index' AND name = :name"));
    definition.Bind(QStringLiteral("name"), OpenBookingsIndex);
    const QString sql = definition.QuerySingleValue().toString();
    if (sql.isEmpty() || !bulk())
        return {};
    try {
        connection.ExecuteScript(QStringLiteral("DROP INDEX ") + OpenBookingsIndex);
    } catch (const DbError&) {
        // A statement still reading the bookings locks the index; then it is kept up row by row.
        return {};
    }
    // From here on this text is the only record of the index. Whoever receives it must execute it,
    // or hand it on to MarkIDsProcessed as droppedIndex, otherwise the database is left without
    // the index.
    return sql;
}

QString DropOpenBookingsIndexForMarking(Connection& connection, qsizetype marking)
{
    // Fewer are never a bulk marking: nothing need be asked.
    if (marking < BulkMarking)
        return {};
    return DropOpenBookingsIndexIf(connection, [&connection, marking] {
        const qint64 open = Command(connection, QStringLiteral("SELECT count(*) FROM Buchungen WHERE Offen = 1")).QuerySingleValue().toLongLong();
        return IsBulkMarking(marking, open);
    });
}

QString LockedText(const QString& path)
{
    return QStringLiteral("Die Datenbank %1 wird gerade von einem anderen Benutzer gesperrt.").arg(path);
}

QString ReadOnlyText(const QString& path)
{
    return QStringLiteral("Die Datenbank %1 ist schreibgeschützt: Velmo darf die Datei oder ihren Ordner nicht "
                          "ändern.").arg(path);
}

// Permission is tested first because SQLite reports a file it may not read merely as one it cannot
// open, and ErrorText could say no more than that.
QString UnreadableReason(const DbError& error)
{
    if (!QFileInfo(TDatamod::DatabasePath()).isReadable())
        return QStringLiteral("Velmo hat keine Leserechte für die Datei.");
    return TDatamod::ErrorText(error);
}

const QString kApplicationEnds = QStringLiteral("\r\nDie Anwendung wird beendet");

/// Keeps a dataset's controls disabled for a scope, also when it ends by an exception.
class ControlsDisabled
{
public:
    explicit ControlsDisabled(DataSet& dataSet) : m_dataSet(dataSet) { m_dataSet.DisableControls(); }
    ~ControlsDisabled() { m_dataSet.EnableControls(); }
    // A copy would enable the controls a second time for a single DisableControls.
    ControlsDisabled(const ControlsDisabled&) = delete;
    ControlsDisabled& operator=(const ControlsDisabled&) = delete;

private:
    DataSet& m_dataSet;
};

}

// TBookingMarking stores these texts in the column Ausfuehrungsart, so changing one separates new
// rows from those already written. None of them may become 'Vorlage', the value by which
// TemplatesQuery finds templates and which ClearHistory spares.
QString TransactionExecuteTypeText(TransactionExecuteType type)
{
    switch (type) {
    case TransactionExecuteType::teDTAFile: return QStringLiteral("DTA-Datei");
    case TransactionExecuteType::teHBCITransmit: return QStringLiteral("HBCI-Übertragung");
    case TransactionExecuteType::tePrint: return QStringLiteral("Ausdruck");
    case TransactionExecuteType::teSEPAFile: return QStringLiteral("SEPA-Datei");
    }
    // Reached only for a value outside the enumeration. The switch has no default, so a compiler
    // can warn when a new type lacks its text.
    return {};
}

TDatamod* Datamod()
{
    return CurrentDatamod();
}

// Only wires events and sets command texts; no database is opened here. The handlers run later and
// therefore check for themselves whether the connection or another data set is ready.
TDatamod::TDatamod(IDataModuleHost& host, QObject* parent) : QObject(parent), m_host(host)
{
    // A first text without an account. SetBookingQueries replaces it during OpenConnection, before
    // OpenDataSets opens the list.
    m_buchungen.SetCommandText(QStringLiteral("SELECT * FROM Buchungen WHERE Offen=1 ORDER BY EmpfaengerName COLLATE VELMO_DE"));
    m_buchungen.AfterOpen = [this](DataSet& d) {
        UpdateSummary();
        // An empty list has no row to scroll to: its count is shown all the same, not the
        // one of the list before (all its bookings written to a file, or another account).
        if (!d.RowsPending() && d.IsEmpty())
            BookingsAfterScroll(d);
    };
    m_buchungen.AfterPost = [this](DataSet&) { UpdateSummary(); };
    m_buchungen.AfterRefresh = m_buchungen.AfterPost;
    // Whatever account the row carried before, it is stored under the current one.
    m_buchungen.BeforePost = [](DataSet& d) { d.FieldByName(QStringLiteral("KontoID")).SetAsString(GlobalOptions().KontoAktuell); };
    m_buchungen.AfterInsert = [this](DataSet& d) { BookingsAfterInsert(d); };
    // The deleted booking may have been the newest of its recipient and so the row TemplatesQuery
    // showed; an older one can now take its place, which needs a new read.
    m_buchungen.AfterDelete = [this](DataSet&) {
        if (m_vorlagen.Active())
            m_vorlagen.Requery();
        UpdateSummary();
    };
    m_buchungen.AfterScroll = [this](DataSet& d) { BookingsAfterScroll(d); };
    m_einst.SetCommandText(QStringLiteral("SELECT * FROM Kontos"));
    m_einst.AfterOpen = [this](DataSet& d) { AccountsAfterOpen(d); };
    m_blz.SetCommandText(QStringLiteral("SELECT * FROM BLZ ORDER BY BLZ"));
    // Filters only during a search by name with a text that is not blank; otherwise every bank
    // passes. Case counts and the text is compared untrimmed: "Spar" finds "Sparkasse", while
    // "spar" or "Spar " does not.
    m_blz.OnFilterRecord = [this](DataSet& d, bool& accept) {
        const QString text = m_host.BankSearchText();
        accept = !m_host.BankSearchByName() || text.trimmed().isEmpty()
                 || d.FieldByName(QStringLiteral("BTX")).AsString().contains(text, Qt::CaseSensitive);
    };
    m_hbci.SetCommandText(QStringLiteral("SELECT * FROM HBCI"));
    m_xmlBlz.SetFieldDefs({{QStringLiteral("BLZ"), FieldKind::String, 8},
                           {QStringLiteral("BIC"), FieldKind::String, 11},
                           {QStringLiteral("Name"), FieldKind::String, 60},
                           {QStringLiteral("PAN"), FieldKind::String, 5}});
    m_xmlBlz.CreateDataSet();
    // The instance built last is the one Datamod() returns.
    CurrentDatamod() = this;
    SetBookingsDataSet(&m_buchungen);
}

// Both registrations are cleared only if they still point here, so destroying an older instance
// does not unregister a newer one.
TDatamod::~TDatamod()
{
    if (BookingsDataSet() == &m_buchungen)
        SetBookingsDataSet(nullptr);
    if (CurrentDatamod() == this)
        CurrentDatamod() = nullptr;
}

// Built anew on each call, so a change of DBPath takes effect at once, as MoveToFallbackFolder
// relies on. With an empty DBPath the result names no usable place, which is why callers test for
// that first.
QString TDatamod::DatabasePath()
{
    return IncludeTrailingPathDelimiter(GlobalOptions().DBPath) + DatabaseFileName;
}

// ---- connection

QString TDatamod::ErrorText(const DbError& error)
{
    const QString path = DatabasePath();
    switch (error.Kind()) {
    case DbErrorKind::Busy:
        if (TQevGlobalOptions::IsGuiAllowed())
            return LockedText(path);
        return LockedText(path) + QStringLiteral("\r\nNach %1 Versuchen wird aufgegeben.").arg(UnattendedOpenTries);
    case DbErrorKind::ReadOnly: return ReadOnlyText(path);
    case DbErrorKind::Corrupt: return QStringLiteral("Die Datenbank %1 ist beschädigt.").arg(path);
    case DbErrorKind::CantOpen: return QStringLiteral("Die Datenbank %1 kann nicht geöffnet werden.").arg(path);
    default: break;
    }
    // Extended SQLite codes carry the primary code in their low byte: SQLITE_IOERR_READ is 266,
    // and 266 & 0xff is 10, SQLITE_IOERR. Without the mask such errors would end in the default
    // text.
    switch (error.SqliteCode() & 0xff) {
    case SQLITE_FULL:
        return QStringLiteral("Die Datenbank %1 kann nicht geschrieben werden: Kein Speicherplatz auf dem Gerät.").arg(path);
    case SQLITE_IOERR:
        return QStringLiteral("Die Datenbank %1 kann nicht gelesen oder geschrieben werden (Ein-/Ausgabefehler des "
                              "Datenträgers).").arg(path);
    case SQLITE_NOMEM:
        return QStringLiteral("Für die Datenbank %1 ist nicht genug Arbeitsspeicher frei.").arg(path);
    default:
        return QStringLiteral("Die Datenbank %1 hat die Änderung abgelehnt (SQLite-Fehler %2).")
            .arg(path)
            .arg(error.SqliteCode());
    }
}

void TDatamod::OpenConnection()
{
    // The kind given here does not decide what follows: Classify looks at the empty DBPath first
    // and answers Missing, which leads to the prompt for a folder.
    if (GlobalOptions().DBPath.isEmpty())
        throw DbError(DbErrorKind::CantOpen, QStringLiteral("No database folder is set"));
    m_connection.Open(DatabasePath());
    // SQLite also opens an empty file or a database of another program without complaint, so the
    // tables are checked. The connection must be closed before the throw: ConnectToDatabase loops
    // while it is not connected and would otherwise take this file for a success.
    if (!TDatabaseFile::HasBookingsTables(m_connection)) {
        m_connection.Close();
        throw DbError(DbErrorKind::Corrupt, QStringLiteral("'%1' holds no bookings").arg(DatabasePath()));
    }
    SetBookingQueries();
}

// The data sets go first, since SQLite does not fully close a connection while statements on it
// are still alive.
void TDatamod::CloseConnection()
{
    for (DataSet* dataSet : {&m_buchungen, &m_vorlagen, &m_einst, &m_hbci, &m_blz})
        dataSet->Close();
    m_connection.Close();
}

QString TDatamod::TemplatesQuery()
{
    // The inner query keeps the highest ID per recipient account and bank code, so a recipient
    // saved as 5, 9 and 12 appears once, as 12. A row counts as a template by its Vorlage flag
    // while its Ausfuehrungsart is still 'Unbekannt', or by the Ausfuehrungsart 'Vorlage' whatever
    // the flag.
    return QStringLiteral(
        "SELECT Buchungen.* FROM Buchungen INNER JOIN (SELECT Max(ID) AS MaxID FROM Buchungen "
        "WHERE KontoID = :konto AND ((Vorlage = 1 AND Ausfuehrungsart = 'Unbekannt') OR Ausfuehrungsart = 'Vorlage') "
        "GROUP BY EmpfaengerKtoNr, EmpfaengerBLZ) AS Buchungen2 ON Buchungen.ID = Buchungen2.MaxID "
        "ORDER BY EmpfaengerName COLLATE VELMO_DE");
}

// Binds both lists to the account that is current at this call. It opens nothing;
// DoBuchungsRequery shows the steps for a list already open: set the queries, close, open.
void TDatamod::SetBookingQueries()
{
    const QString account = GlobalOptions().KontoAktuell;
    m_vorlagen.SetCommandText(TemplatesQuery());
    m_vorlagen.SetParameter(QStringLiteral("konto"), account);
    // Decided by the command line: at connecting the window is not shown yet.
    const bool window = !NoGui();
    m_buchungen.SetCommandText(QStringLiteral("SELECT * FROM Buchungen ")
                               + (window ? OpenBookingsOfAccount : OpenBookingsOfAccountUnordered));
    // An empty local order leaves the rows as the query delivers them. Without a window the query
    // has no ORDER BY, and CompareGerman has to supply the German order here instead.
    m_buchungen.SetLocalOrder(window ? QString() : OpenBookingsOrder, Connection::CompareGerman);
    m_buchungen.SetReadByKeys(window);
    m_buchungen.SetParameter(QStringLiteral("konto"), account);
}

void TDatamod::ConnectToDatabase()
{
    // Leftovers are removed only while no session is registered for this file, as another session
    // might still be using them.
    if (!GlobalOptions().DBPath.isEmpty() && SessionRegistry::Count(DatabasePath()) == 0)
        TDatabaseFile::RemoveLeftovers(DatabasePath());
    // Shared by the busy and the unreadable case, so a run that meets first one and then the other
    // still gives up after UnattendedOpenTries failures in total.
    int unattendedTries = 0;
    // A remedy may itself leave the connection open, as a restore can. The condition then ends the
    // loop without a second OpenConnection.
    while (!m_connection.Connected() && !m_host.ApplicationEnding()) {
        try {
            OpenConnection();
            break;
        } catch (const DbError& error) {
            // Done before the remedies below, whose dialogs the splash screen could otherwise
            // cover.
            TSplashScreen::Hide(0);
            bool again = false;
            switch (Classify(error)) {
            case OpenFailure::Missing: again = m_host.PromptForDBOnStartup(); break;
            case OpenFailure::ReadOnly: again = MoveToFallbackFolder(error); break;
            case OpenFailure::Busy:
                // LockedText is used rather than ErrorText, because without a window both
                // ErrorText and AskRetry add the sentence about the number of tries, and it would
                // appear twice.
                again = AskRetry(LockedText(DatabasePath()), ++unattendedTries, true);
                break;
            case OpenFailure::Unreadable:
                again = AskRetry(QStringLiteral("Die Datenbank %1 konnte nicht geöffnet werden.\r\nFehlermeldung: %2")
                                     .arg(DatabasePath(), UnreadableReason(error)),
                                 ++unattendedTries, false);
                break;
            case OpenFailure::Damaged: again = RecoverDamagedDatabase(); break;
            // again stays false, since no repetition makes this format readable.
            case OpenFailure::Foreign:
                ShowError(QStringLiteral("Die Datenbank %1 ist eine Access-Datenbank der Windows-Version und kann "
                                         "nicht geöffnet werden.\r\nDie Datei wurde nicht verändert.").arg(DatabasePath()));
                break;
            }
            // Leaves without a connection and without an exception. Callers learn of the failure
            // only from the state of the connection.
            if (!again)
                return;
        }
    }
    if (!m_connection.Connected())
        return;
    // Nobody can be asked to try again: every statement waits for a lock as long as the
    // opening did in all its tries.
    if (!TQevGlobalOptions::IsGuiAllowed())
        m_connection.SetBusyTimeout(UnattendedOpenTries * Connection::DefaultBusyTimeout);
    // The update comes before any data set is opened, so their SELECT * statements meet the
    // finished schema. It can end the application, hence the check that follows.
    TDatabaseUpdater::UpdateDatabase(m_connection, [this] { CreateAutomaticBackup(); });
    if (Application().Terminated())
        return;
    // Has to precede OpenDataSets: a window's bookings list takes its order from this index. The
    // second argument tells whether a backup was restored during this start.
    TOpenBookingsIndex::MatchRunningOrder(m_connection, !m_lastRestoredBackup.isEmpty());
    TDatabaseUpdater::KeepImportPasswordsApart(m_connection);
    OpenDataSets();
}

// The first failure skips the remaining data sets, while those already open stay so and the
// connection is kept. That is why other methods ask Active() before they use one.
void TDatamod::OpenDataSets()
{
    try {
        m_blz.Open();
        m_hbci.Open();
        m_einst.Open();
        m_einst.Locate(QStringLiteral("Konto"), GlobalOptions().KontoAktuell);
        // Without a window nobody looks at the whole lists: a run reads what it needs.
        const bool onDemand = !TQevGlobalOptions::IsGuiAllowed();
        m_vorlagen.SetReadOnDemand(onDemand);
        m_vorlagen.Open();
        m_buchungen.SetReadOnDemand(onDemand);
        m_buchungen.Open();
    } catch (const DbError& error) {
        TDialog::ShowMessageDialog(QStringLiteral("Fehler"),
                                   QStringLiteral("Fehler beim Öffnen der Datenbankkomponenten.\r\nBitte überprüfen Sie die "
                                                  "Installation der MDAC-Komponenten.\r\n") + ErrorText(error),
                                   TMsgDlgType::mtError, {TMsgDlgBtn::mbOK}, TMsgDlgBtn::mbOK);
    }
}

TDatamod::OpenFailure TDatamod::Classify(const DbError& error)
{
    // Tested before the error's own kind, because SQLite reports a missing file just as one that
    // cannot be opened.
    if (GlobalOptions().DBPath.isEmpty() || !QFile::exists(DatabasePath()))
        return OpenFailure::Missing;
    switch (error.Kind()) {
    case DbErrorKind::ForeignFormat: return OpenFailure::Foreign;
    case DbErrorKind::Busy: return OpenFailure::Busy;
    case DbErrorKind::ReadOnly: return OpenFailure::ReadOnly;
    case DbErrorKind::Corrupt: return OpenFailure::Damaged;
    // Anything else (a share gone for a moment, no read permission) is worth another try,
    // never a move: a copy elsewhere would fork a shared database.
    default: return TDbUtils::IsAccessDBCorrupt(DatabasePath(), false) ? OpenFailure::Damaged : OpenFailure::Unreadable;
    }
}

// Returns whether ConnectToDatabase should try again, not whether the copy succeeded. After a
// failed copy the next round opens whatever lies at the new path, and Classify judges that result.
bool TDatamod::MoveToFallbackFolder(const DbError& error)
{
    const QString source = DatabasePath();
    const QString target = IncludeTrailingPathDelimiter(FallbackFolder()) + DatabaseFileName;
    // Allows one move per object. If the fallback folder is read-only as well, source and target
    // are now the same and the loop ends here. cleanPath makes spellings such as "/a//b" and
    // "/a/b" compare equal.
    if (m_movedToFallback || QDir::cleanPath(source) == QDir::cleanPath(target)) {
        ShowError(ReadOnlyText(source) + kApplicationEnds);
        return false;
    }
    m_movedToFallback = true;
    // ErrorText names DatabasePath(), so it must be called before DBPath changes below, or the
    // message would show the new folder.
    ShowError(QStringLiteral("Es wird versucht, die Datenbankbank in einen Ordner mit Schreibrecht zu verschieben.\r\n"
                             "Fehlermeldung: ") + ErrorText(error));
    GlobalOptions().DBPath = FallbackFolder();
    try {
        QDir().mkpath(FallbackFolder());
        // A database already lying in the fallback folder is set aside before the copy takes its
        // name.
        TDatabaseFile::MoveAside(target, QStringLiteral("replaced"));
        TDatabaseFile::Copy(source, target);
        // Reached only when the copy raised no exception, so this step does not make a folder
        // permanent whose copy failed.
        GlobalOptions().Save();
    } catch (const Exception& copyError) {
        TDebug::Log(QStringLiteral("Copy to the fallback folder failed: ") + copyError.Message());
    }
    return true;
}

// waited says that the failed opening has already spent the busy timeout, so no further pause is
// needed. Without a window tries 1 and 2 return true, and try 3 shows the message and returns
// false; with a window the user decides and tries is ignored.
bool TDatamod::AskRetry(const QString& reason, int tries, bool waited)
{
    if (TQevGlobalOptions::IsGuiAllowed())
        return TDialog::ShowMessage(reason + QStringLiteral("\r\nMöchten Sie es erneut versuchen?"), TMsgDlgType::mtWarning,
                                    {TMsgDlgBtn::mbRetry, TMsgDlgBtn::mbCancel}, TMsgDlgBtn::mbRetry)
               == mrRetry;
    // Nobody can answer: a few tries a few seconds apart, then one message and the end.
    if (tries >= UnattendedOpenTries) {
        ShowError(reason + QStringLiteral("\r\nNach %1 Versuchen wird aufgegeben.").arg(UnattendedOpenTries));
        return false;
    }
    if (!waited)
        QThread::msleep(UnattendedRetryPauseMs);
    return true;
}

// Needs m_lastRestoredBackup from the restore just done. The result tells ConnectToDatabase
// whether to go on: yes after a window's user has seen the warning, no in an unattended run.
bool TDatamod::ReportRestore()
{
    const QString text = QStringLiteral(
        "Die Datenbank %1 war beschädigt und wurde durch die Sicherung %2 ersetzt.\r\nDie beschädigte Datei liegt unter %3.\r\n"
        "Buchungen, die nach dieser Sicherung exportiert wurden, sind darin wieder offen. Bitte prüfen Sie die offenen "
        "Buchungen, bevor Sie die nächste Datei erstellen.")
                             .arg(DatabasePath(), m_lastRestoredBackup, m_lastDamagedCopy.isEmpty() ? QStringLiteral("(keine)") : m_lastDamagedCopy);
    if (TQevGlobalOptions::IsGuiAllowed()) {
        TDialog::ShowMessage(text, TMsgDlgType::mtWarning, {TMsgDlgBtn::mbOK}, TMsgDlgBtn::mbOK);
        return true;
    }
    // A person looks first: nothing is exported or imported from the restored copy unseen.
    ShowError(text + QStringLiteral("\r\nDer Lauf wird ohne Export und Import beendet."));
    return false;
}

// Tries the automatic backup first and only then offers a copy chosen by the user.
bool TDatamod::RecoverDamagedDatabase()
{
    if (RestoreDBFromBackup())
        return ReportRestore();
    // Without a window nobody could pick a copy: the question is not asked.
    if (TQevGlobalOptions::IsGuiAllowed()
        && TDialog::ShowMessage(QStringLiteral("Die Anwendungsdatenbank ist defekt und konnte nicht über eine automatische "
                                               "Sicherung wiederhergestellt werden.\r\nMöchten Sie eine manuell erstelle "
                                               "Sicherheitskopie wiederherstellen (Kopie muss vorhanden sein)?"),
                                TMsgDlgType::mtConfirmation, {TMsgDlgBtn::mbYes, TMsgDlgBtn::mbNo}, TMsgDlgBtn::mbYes)
               == mrYes)
        m_host.RestoreAccessDB();
    // RestoreAccessDB hands back no result here, so an open connection is the sign that it worked.
    // The answer "No" and a cancelled restore both arrive here unconnected and end with the
    // message.
    if (m_connection.Connected())
        return true;
    ShowError(QStringLiteral("Die Datenbank %1 ist beschädigt und konnte aus keiner Sicherung wiederhergestellt werden. "
                             "Die Datei wurde nicht verändert.").arg(DatabasePath())
              + kApplicationEnds);
    return false;
}

// ---- bookings in step with other users

void TDatamod::DoDBStateChange(TDBOperation operation)
{
    // Either error leaves as EMultiUserDatabaseException, after the list has been read again and a
    // pending edit cancelled. A caller that catches it therefore stands on fresh rows and must not
    // continue the old edit.
    try {
        TOpenBookingsIndex::RetryRebuilt(m_connection, [this, operation] { RunStateChange(operation); });
    } catch (const DbError& error) {
        // Only the dialog gets the replaced wording; the exception thrown below keeps the original
        // message and code.
        const QString text = error.ErrorCode() == DbError::RowDeletedCode ? DbError::RowDeleted().Message() : error.Message();
        TDialog::ShowMessage(text + QStringLiteral("\r\n") + RequeryNotice, TMsgDlgType::mtConfirmation, {TMsgDlgBtn::mbOK},
                             TMsgDlgBtn::mbOK);
        DoBuchungsRequery();
        throw EMultiUserDatabaseException(error.Message(), error.ErrorCode(), MultiUserSource);
    } catch (const DataSetError& error) {
        // No dialog is shown for this error. The text reaches the caller in the exception, with
        // code 0 since there is no database code.
        DoBuchungsRequery();
        throw EMultiUserDatabaseException(error.Message(), 0, MultiUserSource);
    }
}

void TDatamod::RunStateChange(TDBOperation operation)
{
    switch (operation) {
    case TDBOperation::dboEdit:
        m_buchungen.Edit();
        break;
    case TDBOperation::dboPost:
        m_buchungen.Post();
        // With a second connection, others may have changed bookings since the list was read.
        // Alone, the list already matches the table and the reread is saved.
        if (TMDBUtils::GetConnectionCount(DatabasePath()) > 1)
            DoBuchungsRequery();
        break;
    case TDBOperation::dboDelete:
        m_buchungen.Delete();
        break;
    }
}

// Rereads the list for the current account and returns to the same booking where possible. An edit
// in progress is discarded, so a caller that wants to keep it must post first.
void TDatamod::DoBuchungsRequery()
{
    if (m_buchungen.State() != TDataSetState::dsBrowse && m_buchungen.Active())
        m_buchungen.Cancel();
    // -1 stands for no row to return to. The ID has to be fetched before Close, which gives up the
    // rows.
    qint64 id = -1;
    // A list not read yet has no row anybody stands on.
    if (Field* field = m_buchungen.Active() && !m_buchungen.RowsPending() && !m_buchungen.IsEmpty()
                           ? m_buchungen.FindField(QStringLiteral("ID"))
                           : nullptr)
        id = field->AsLargeInt();
    SetBookingQueries();
    m_buchungen.Close();
    m_buchungen.Open();
    // The booking may be gone by now, deleted or no longer open; Locate then finds no match.
    if (id != -1)
        m_buchungen.Locate(QStringLiteral("ID"), id);
    UpdateSummary();
}

void TDatamod::UpdateSummary()
{
    if (!m_connection.Connected() || !m_host.SummaryShown())
        return;
    // Counted by the database, as the list holds exactly the account's open bookings: the
    // list need not be read for its count.
    // Read straight through the table: through the list's index every row would be a look-up.
    Command sum(m_connection, QStringLiteral("SELECT Count(*), Sum(Betrag) FROM %1 NOT INDEXED WHERE Buchungen.KontoID = :konto AND Buchungen.Offen = 1")
                                  .arg(TDbUtils::GetQuotedName(QStringLiteral("Buchungen"), &m_connection, false, false)));
    sum.Bind(QStringLiteral("konto"), GlobalOptions().KontoAktuell);
    if (!sum.Step())
        return;
    const int count = m_buchungen.Active() ? sum.ColumnValue(0).toInt() : 0;
    const double total = sum.ColumnValue(1).toDouble();
    // Ends the read before the host's code runs, so the statement holds no lock on the table
    // during it.
    sum.Reset();
    m_host.ShowSummary(CountedNoun(count, QStringLiteral("Buchung"), QStringLiteral("Buchungen")) + Format(QStringLiteral(" %.2n €"), {total}));
}

void TDatamod::BookingsAfterInsert(DataSet& dataSet)
{
    // Midnight, so that the new booking carries a day without a time.
    const QDateTime today(Clock::Now().date(), QTime(0, 0));
    dataSet.FieldByName(QStringLiteral("Datum")).SetAsDateTime(today);
    dataSet.FieldByName(QStringLiteral("SEPAMandateDate")).SetAsDateTime(today);
    dataSet.FieldByName(QStringLiteral("KontoID")).SetAsString(GlobalOptions().KontoAktuell);
    // The default comes from the row m_einst stands on, which OpenDataSets places on the current
    // account. With no accounts the transaction type stays as it was.
    if (m_einst.Active() && !m_einst.IsEmpty())
        TTransaction::SetTransactiontype(static_cast<TTransactionType>(m_einst.FieldByName(QStringLiteral("DefaultType")).AsInteger()));
    if (m_vorlagen.Active())
        m_vorlagen.Requery();
    UpdateSummary();
}

void TDatamod::BookingsAfterScroll(DataSet& dataSet)
{
    // A RecNo of -1 marks a new row that the count does not yet include. With 4 stored bookings it
    // reads "5 von 5", while the second stored one reads "2 von 4".
    const int count = dataSet.RecordCount();
    const int recNo = dataSet.RecNo();
    const bool unposted = recNo == -1;
    m_host.ShowStatusText(QStringLiteral("Buchung Nr. %1 von %2").arg(unposted ? count + 1 : recNo).arg(unposted ? count + 1 : count));
}

void TDatamod::AccountsAfterOpen(DataSet& dataSet)
{
    if (dataSet.IsEmpty()) {
        TDialog::ShowMessage(QStringLiteral("Es wurden keine Konten in den Einstellungen gefunden!\r\n\r\nMöglicherweise ist die "
                                            "Datenbank beschädigt. In diesem\r\nFall sollten Sie eine Sicherung "
                                            "wiederherstellen.\r\n\r\nAndernfalls müssen Sie ein neues Konto anlegen "
                                            "unter\r\n\"Datei > Einstellungen > Konten\"."),
                             TMsgDlgType::mtError, {TMsgDlgBtn::mbOK, TMsgDlgBtn::mbHelp}, TMsgDlgBtn::mbOK,
                             NoAccountsHelpContext);
        return;
    }
    // The remembered account may no longer exist. The first one then replaces it in the options
    // themselves, so that code reading KontoAktuell afterwards gets an account that is there.
    if (!dataSet.Locate(QStringLiteral("Konto"), GlobalOptions().KontoAktuell)) {
        dataSet.First();
        GlobalOptions().KontoAktuell = dataSet.FieldByName(QStringLiteral("Konto")).AsString();
    }
}

// ---- marking and history

TBookingMarking::TBookingMarking(Connection& connection, TransactionExecuteType type)
    : m_update(connection, QStringLiteral("UPDATE Buchungen SET Offen = 0, Ausfuehrungsart = :art, Abbuchungsauftrag = :aa, "
                                          "Erstelldatum = :now WHERE ID BETWEEN :first AND :last"))
{
    // These values hold for all ranges; Mark binds only first and last. Bookings marked through
    // one object thus share one Erstelldatum, even over several calls of Mark.
    m_update.Bind(QStringLiteral("art"), TransactionExecuteTypeText(type));
    m_update.Bind(QStringLiteral("aa"), GlobalOptions().LastschriftAlsAAuftrag);
    m_update.Bind(QStringLiteral("now"), SqlDateTimeText(Clock::Now()));
}

void TBookingMarking::Mark(const TDatasetIDList& ids)
{
    // Every run of consecutive IDs is one range, which holds those bookings and no other:
    // the bookings of a payment file were mostly entered or imported one after another.
    std::vector<int> sorted(ids.cbegin(), ids.cend());
    // The ranges below need ascending IDs: 7, 3, 4, 5, 9 become 3 to 5, 7 to 7 and 9 to 9, three
    // updates instead of five. An empty list runs none. Mark opens no transaction itself, so its
    // caller must hold one for the ranges to stand or fall together.
    std::sort(sorted.begin(), sorted.end());
    for (size_t first = 0; first < sorted.size();) {
        size_t last = first;
        // A difference of 0 is a duplicate and is absorbed: 4, 4, 5 gives the single range 4 to 5.
        while (last + 1 < sorted.size() && sorted[last + 1] - sorted[last] <= 1)
            ++last;
        m_update.Bind(QStringLiteral("first"), sorted[first]);
        m_update.Bind(QStringLiteral("last"), sorted[last]);
        m_update.Exec();
        CrashPoint("marking");
        first = last + 1;
    }
}

// For a caller that marks an account's bookings in several portions, where a single portion would
// not show the bulk. It measures all open bookings of the account that booking belongs to: 12000
// of 20000 drops the index. An unknown ID matches no account, counts 0 and leaves the index alone.
QString TBookingMarking::DropOpenIndexForAccountOf(Connection& connection, int booking)
{
    return DropOpenBookingsIndexIf(connection, [&connection, booking] {
        Command counts(connection, QStringLiteral("SELECT count(*), count(*) FILTER (WHERE KontoID = (SELECT KontoID FROM "
                                                  "Buchungen WHERE ID = :id)) FROM Buchungen WHERE Offen = 1"));
        counts.Bind(QStringLiteral("id"), booking);
        return counts.Step() && IsBulkMarking(counts.ColumnInteger(1), counts.ColumnInteger(0));
    });
}

bool TDatamod::MarkAsProcessed(const TDatasetIDList& ids, TransactionExecuteType type, bool clearHistory)
{
    try {
        MarkIDsProcessed(ids, type);
    } catch (const DbError& error) {
        ShowError(QStringLiteral("Es ist ein Fehler beim Markieren der Buchungen als getätigt aufgetreten.\r\n%1").arg(error.Message()));
        return false;
    }
    // Runs only after the marking is committed. The bookings just marked are no longer open and so
    // are deleted too if they belong to the current account. A failure here is reported by
    // ClearHistory and does not change the result.
    if (clearHistory)
        ClearHistory();
    return true;
}

void TDatamod::MarkIDsProcessed(const TDatasetIDList& ids, TransactionExecuteType type)
{
    TBookingMarking marking(m_connection, type);
    MarkIDsProcessed(marking, m_connection, ids);
}

void TDatamod::MarkIDsProcessed(TBookingMarking& marking, Connection& connection, const TDatasetIDList& ids,
                                const QString& droppedIndex)
{
    // All or none: a booking that went to the bank must never stay open beside marked ones.
    Transaction transaction(connection);
    // Dropped inside the transaction, so a rollback brings the index back along with the old
    // marks. A non-empty droppedIndex means the caller has dropped it already and expects it to be
    // rebuilt here.
    const QString rebuildIndex = droppedIndex.isEmpty() ? DropOpenBookingsIndexForMarking(connection, ids.size()) : droppedIndex;
    TOpenBookingsIndex::RetryRebuilt(connection, [&marking, &ids] { marking.Mark(ids); });
    // Must come before Commit, so that the marks and the rebuilt index become visible together.
    if (!rebuildIndex.isEmpty())
        connection.ExecuteScript(rebuildIndex);
    transaction.Commit();
}

void TDatamod::ClearHistory()
{
    try {
        // A row whose Ausfuehrungsart is NULL is kept as well: the comparison yields NULL, and so
        // does its NOT. Other accounts are not touched.
        Command remove(m_connection, QStringLiteral("DELETE FROM Buchungen WHERE Offen = 0 AND KontoID = :konto AND NOT (Ausfuehrungsart = :vorlage)"));
        remove.Bind(QStringLiteral("konto"), GlobalOptions().KontoAktuell);
        remove.Bind(QStringLiteral("vorlage"), QStringLiteral("Vorlage"));
        remove.Exec();
    } catch (const DbError& error) {
        ShowError(QStringLiteral("Es ist ein Fehler beim löschen der Buchungshistorie aufgetreten:\r\n%1").arg(error.Message()));
    }
}

// ---- lookups

bool TDatamod::FindBank(const QString& blz, QString& name)
{
    // The banking component is asked first and the table BLZ only when it knows no name. When the
    // result is false, name is empty, whatever it held before.
    name = GetHBCIBanking().GetBankName(blz);
    if (name.isEmpty() && m_blz.Active()) {
        // Asks the table directly, because m_blz may be filtered by the bank search and moving it
        // would shift the user's row. The order makes the answer the same each time if a code
        // occurs twice.
        Command lookup(m_connection, QStringLiteral("SELECT BTX FROM BLZ WHERE BLZ = :blz COLLATE NOCASE ORDER BY BLZ, rowid LIMIT 1"));
        lookup.Bind(QStringLiteral("blz"), blz);
        name = lookup.QuerySingleValue().toString();
    }
    return !name.isEmpty();
}

bool TDatamod::ContainsTransactionType(DataSet& dataSet, TTransactionTypes types)
{
    // The scopes end in reverse order: the row is restored while the controls are still disabled,
    // so the screen does not follow the search.
    const TDataSetOpenScope open(dataSet);
    const ControlsDisabled quiet(dataSet);
    const TCurrentRowScope keepRow(dataSet);
    bool found = false;
    for (dataSet.First(); !dataSet.Eof() && !found;) {
        found = types.Contains(TTransaction::GetDTATransactionTypeOf(dataSet.FieldByName(QStringLiteral("Zahlungsschluessel")).AsString()));
        if (!found)
            dataSet.Next();
    }
    return found;
}

QVariant TDatamod::CurrentBookingValue(const QString& field)
{
    if (!m_buchungen.Active())
        return {};
    // Once the rows are read, the list's own current row answers, or an invalid value when the
    // list is empty.
    if (!m_buchungen.RowsPending())
        return m_buchungen.IsEmpty() ? QVariant() : m_buchungen.FieldByName(field).Value();
    // The list is open but unread, and reading it whole for one value would be waste. The same
    // condition and order with LIMIT 1 give the row the list would start on. The column name
    // cannot be bound as a parameter, so it is taken from the field and quoted.
    Command first(m_connection, QStringLiteral("SELECT %1 FROM Buchungen %2 LIMIT 1")
                                    .arg(TDbUtils::GetQuotedName(m_buchungen.FieldByName(field).FieldName(), &m_connection,
                                                                 false, false),
                                         OpenBookingsOfAccount));
    first.Bind(QStringLiteral("konto"), GlobalOptions().KontoAktuell);
    return first.QuerySingleValue();
}

QDateTime TDatamod::GetEarliestTransactionDate()
{
    // With no bookings, today counts as the earliest date, so callers get a valid one.
    if (m_buchungen.IsEmpty())
        return QDateTime(Clock::Now().date(), QTime(0, 0));
    const TCurrentRowScope keepRow(m_buchungen);
    QDateTime earliest;
    for (m_buchungen.First(); !m_buchungen.Eof(); m_buchungen.Next()) {
        const QDateTime date = m_buchungen.FieldByName(QStringLiteral("Datum")).AsDateTime();
        // earliest starts out invalid, so the first booking's date is taken without a comparison.
        if (!earliest.isValid() || date < earliest)
            earliest = date;
    }
    return earliest;
}

// Compares days, not times: 08:00 and 17:00 on one day count as equal. The scan stops at the first
// day that differs from the first row's, and the row scope then undoes the movement.
bool TDatamod::HasDifferentDates(DataSet& dataSet, const QString& dateField)
{
    const TDataSetOpenScope open(dataSet);
    const TCurrentRowScope keepRow(dataSet);
    bool different = false;
    dataSet.First();
    const QDate first = dataSet.FieldByName(dateField).AsDateTime().date();
    for (; !dataSet.Eof() && !different; dataSet.Next())
        different = dataSet.FieldByName(dateField).AsDateTime().date() != first;
    return different;
}

// line must lie between 1 and 14, as it is not checked: 1 gives "Vwz1" and 14 gives "Vwz14". The
// list is static, so the returned reference stays valid after the call.
const QString& TDatamod::PurposeFieldName(int line)
{
    static const QStringList names = [] {
        QStringList columns;
        for (int number = 1; number <= 14; ++number)
            columns << QStringLiteral("Vwz%1").arg(number);
        return columns;
    }();
    return names[line - 1];
}

// The result has all of PrnVerw1 to PrnVerw14 whatever the setting, so a reader can rely on those
// columns. With AnzVwz at 2, PrnVerw1 and PrnVerw2 repeat Vwz1 and Vwz2, and PrnVerw3 to PrnVerw14
// are empty strings.
QString TDatamod::GetBuchungsFields()
{
    const int lines = GlobalOptions().AnzVwz;
    QString fields = QStringLiteral("*");
    for (int i = 1; i <= 14; ++i)
        fields = AppendWithSeparator(fields, i <= lines ? QStringLiteral("Vwz%1, Vwz%1 as PrnVerw%1").arg(i) : QStringLiteral("'' as PrnVerw%1").arg(i),
                                     QStringLiteral(","));
    return fields;
}

// ---- import-source history

void TDatamod::AddTransactionFileToRecentFiles(const QString& uidPath)
{
    const QString path = uidPath.left(ImportPathWidth);
    // Taken from the full path, since the shortened one may have lost its extension.
    const QString table = ExtractFileExt(uidPath);
    try {
        // Removing the old row before the insert keeps one entry per path and table and moves a
        // repeated import to the newest place. Errors are only logged below, so a failed record
        // does not disturb the import.
        Command remove(m_connection, QStringLiteral("DELETE FROM importspaltenschema WHERE Dateipfad = :path AND Tabelle = :table"));
        remove.Bind(QStringLiteral("path"), path);
        remove.Bind(QStringLiteral("table"), table);
        remove.Exec();
        Command insert(m_connection, QStringLiteral("INSERT INTO importspaltenschema (Dateipfad, Tabelle, ignorelines, timeid, transaction_type) "
                                                    "VALUES (:path, :table, :lines, :now, :transType)"));
        insert.Bind(QStringLiteral("path"), path);
        insert.Bind(QStringLiteral("table"), table);
        insert.Bind(QStringLiteral("lines"), 0);
        insert.Bind(QStringLiteral("now"), SqlDateTimeText(Clock::Now()));
        insert.Bind(QStringLiteral("transType"), QVariant());
        insert.Exec();
    } catch (const Exception& error) {
        TDebug::Log(QStringLiteral("Import source not recorded: ") + error.Message());
    }
}

std::unique_ptr<QStringList> TDatamod::GetRecentlyImportedFileNames()
{
    // The inner query picks the newest entries, the outer one turns them round: of 12 imports it
    // returns the 3rd to the 12th, newest last. rowid decides between equal times.
    Command query(m_connection, QStringLiteral("SELECT Dateipfad FROM (SELECT Dateipfad, timeid, rowid AS r FROM importspaltenschema "
                                               "ORDER BY timeid DESC, rowid DESC LIMIT :count) ORDER BY timeid, r"));
    query.Bind(QStringLiteral("count"), RecentFilesCount);
    auto names = std::make_unique<QStringList>();
    while (query.Step())
        *names << query.ColumnValue(0).toString();
    // An empty history gives a null pointer rather than an empty list, so callers must test for
    // it.
    return names->isEmpty() ? nullptr : std::move(names);
}

QString TDatamod::GetLastImportedADOConnection()
{
    // Connection strings share the column with file paths and are told apart by their beginning.
    // Without any such entry the result is an empty string.
    return QuerySingleValue(m_connection, QStringLiteral("SELECT Dateipfad FROM importspaltenschema WHERE Dateipfad LIKE 'Provider=%' "
                                                          "ORDER BY timeid DESC, rowid DESC LIMIT 1")).toString();
}

QVariant TDatamod::QuerySingleValue(Connection& connection, const QString& sql)
{
    return Command(connection, sql).QuerySingleValue();
}
