/*
 * Runs the database's life from connecting to closing and keeps the objects that depend on it in
 * step. Connecting first settles interrupted exports, then lets the booking data source follow the
 * rows and tells the window. The current account is named by GlobalOptions().KontoAktuell, while
 * the accounts data set has a cursor of its own that LocateAccount moves to it. The account object
 * and the mandate manager are built on demand and freed before the database is closed or replaced.
 * Questions and errors go through Ask, so that the message boxes can be exchanged.
 */
#include "ui/core/MainDataHost.h"

#include "framework/Qev.Debug.h"
#include "framework/Qev.PathUtils.h"
#include "framework/Qev.SystemUtils.h"
#include "payments/Velmo.Account.h"
#include "payments/Velmo.SEPA.MandateStorage.h"
#include "payments/VelmoOptions.h"
#include "platform/db/Command.h"
#include "platform/db/DbError.h"
#include "platform/rtl/Application.h"
#include "platform/rtl/FileName.h"
#include "storage/Velmo.Export.h"
#include "storage/VelmoDBUtils.h"
#include "ui/core/InterruptedSends.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace {

const QString DatabaseFilter = QStringLiteral("Velmo-Datenbank (*.mdb;*.backup)|*.mdb;*.backup");

const QString CreateFailedText = QStringLiteral(
    "Die Anwendungsdatenbank konnte nicht neu erstellt werden!\r\nWomöglich fehlen Ihnen Schreibrechte für den Pfad %1");

void StartProgramAgain()
{
    TExecute::CreateProcess(QCoreApplication::applicationFilePath(), QString());
}

} // namespace

// The data module receives this object while it is still being built, so a call back from its
// constructor would find m_datamod empty. The data source is built on a data set of the data
// module and therefore has to come after it; the declaration order in the class decides that, and
// also that the source is destroyed first.
TMainDataHost::TMainDataHost(TMainWindowServices& services, QObject* parent)
    : QObject(parent)
    , Restart(StartProgramAgain)
    , m_services(services)
    , m_datamod(std::make_unique<TDatamod>(*this))
    , m_buchungenSync(std::make_unique<TDataSource>(m_datamod->BetterADODataSetBuchungen()))
{
    // Nothing follows the bookings until the database is connected.
    m_buchungenSync->SetEnabled(false);
}

// Defined here because the header only declares the account and mandate classes, and unique_ptr
// needs the complete types to delete them.
TMainDataHost::~TMainDataHost() = default;

// The boxes stay owned by the caller and must live as long as they are set; null goes back to the
// built-in ones.
void TMainDataHost::SetMessageBoxes(IMessageBoxes* boxes)
{
    m_boxes = boxes ? boxes : &m_defaultBoxes;
}

void TMainDataHost::SetFileDialogs(IFileDialogs* dialogs)
{
    m_fileDialogs = dialogs ? dialogs : &m_defaultFileDialogs;
}

TModalResult TMainDataHost::Ask(const QString& text, TMsgDlgType type, TMsgDlgButtons buttons)
{
    return m_boxes->Show(text, type, buttons);
}

DataSet& TMainDataHost::Accounts()
{
    return m_datamod->BetterADODataSetEinst();
}

bool TMainDataHost::Connected()
{
    return m_datamod->ADOConnectionAccess().Connected();
}

void TMainDataHost::ConnectToDatabase()
{
    if (Connected())
        return;
    m_datamod->ConnectToDatabase();
    if (!Connected()) {
        // Terminate asks the application to end, and processEvents lets pending events be handled
        // before the caller goes on. None of the connection events below is raised in this case.
        Application().Terminate();
        QCoreApplication::processEvents();
        return;
    }
    FinishPendingExports();
    if (OnLastschriftAction)
        OnLastschriftAction();
    m_buchungenSync->SetEnabled(true);
    ShowAccountName();
    if (OnConnected)
        OnConnected();
}

// Both handlers let the start continue, so the interrupted sends are resolved even when the
// pending renames could not be finished. DbError needs its own handler ahead of the general one,
// as it is only logged and not shown.
void TMainDataHost::FinishPendingExports()
{
    // A payment file that a crash left between its marking and its rename goes into place
    // before anyone looks at the bookings.
    try {
        TPaymentFileCommit::FinishPendingRenames(m_datamod->ADOConnectionAccess());
    } catch (const DbError& error) {
        // Another export runs; it finishes its own file, and the next export any other.
        TDebug::Log(QStringLiteral("Pending exports not finished at start: ") + error.Message());
    } catch (const Exception& error) {
        Ask(error.Message(), TMsgDlgType::mtError, {TMsgDlgBtn::mbOK});
    }
    // Bookings that may already be at the bank although open: the user hears of them first.
    TInterruptedSends::Resolve(*m_datamod);
}

void TMainDataHost::DisconnectDatabase()
{
    if (!Connected())
        return;
    // Listeners are told while the connection is still open. The mandate manager works on this
    // connection and the account was read from its data, so both go before it closes. The backup
    // follows the closing, and its failure only warns, since the disconnect is already done. A
    // second call returns above and makes no further backup.
    if (OnDisconnecting)
        OnDisconnecting();
    m_mandateManager.reset();
    m_account.reset();
    m_datamod->CloseConnection();
    if (!m_datamod->CreateAutomaticBackup())
        Ask(QStringLiteral("Die automatische Sicherung der Datenbank %1 ist fehlgeschlagen:\r\n%2")
                .arg(TDatamod::DatabasePath(), m_datamod->LastBackupError()),
            TMsgDlgType::mtWarning, {TMsgDlgBtn::mbOK});
}

bool TMainDataHost::CreateDatabaseIn(const QString& folder)
{
    if (TDatabaseUpdater::CreateDatabaseFromTemplate(folder))
        return true;
    Ask(CreateFailedText.arg(folder), TMsgDlgType::mtError, {TMsgDlgBtn::mbOK});
    return false;
}

namespace {

bool AnyCandidateHoldsADatabase()
{
    // Tests only that the file exists, so a database that cannot be opened counts as well.
    const QStringList folders = TDatabaseHelper::CandidateFolders();
    return std::any_of(folders.cbegin(), folders.cend(), [](const QString& folder) {
        return QFile::exists(IncludeTrailingPathDelimiter(folder) + DatabaseFileName);
    });
}

}

// True means that options.DBPath now names a database to use. Without a configured path, a
// database that is found is taken without a question, and if there is none, a new one is created
// in the common documents folder. With a configured path, the user first decides on a found copy,
// then on a new database in the configured folder, and last may choose another path. Without a
// GUI, a configured path that fails ends the attempt at once.
bool TMainDataHost::PromptForDBOnStartup()
{
    TGlobalOptions& options = GlobalOptions();
    // A copy, because LocateDBFile puts the folder it finds into options.DBPath; the old value is
    // needed for the question and for going back.
    const QString configured = options.DBPath;
    if (!configured.isEmpty() && !TQevGlobalOptions::IsGuiAllowed()) {
        // An unmounted share must not send a run to a stale copy elsewhere, which would pay
        // again what the shared database has marked.
        Ask(QStringLiteral("Die Datenbank wurde im Verzeichnis %1 nicht gefunden. Der Ordner fehlt oder kann nicht gelesen "
                           "werden (bei einem Netzwerkpfad ist die Netzwerk-Ressource vielleicht nicht verfügbar).\r\nOhne "
                           "Fenster wird keine andere Datenbank verwendet; der Lauf wird beendet.")
                .arg(configured),
            TMsgDlgType::mtError, {TMsgDlgBtn::mbOK});
        return false;
    }
    const bool found = TDatabaseHelper::LocateDBFile();
    if (!found && AnyCandidateHoldsADatabase())
        // Told already why it cannot be opened; a new database beside it would split the bookings.
        return false;
    if (found) {
        // Another copy may be stale: bookings the configured one has marked would be open in
        // it and paid again. The user decides.
        if (configured.isEmpty()
            || Ask(QStringLiteral("Die Anwendungsdatenbank wurde nicht im Verzeichnis %1 gefunden.\r\n\r\nEs wurde aber eine "
                                  "Datenbank in %2 gefunden. Wenn das Verzeichnis %1 nur gerade nicht erreichbar ist (zum "
                                  "Beispiel ein Netzlaufwerk), kann diese Datenbank veraltet sein, und Buchungen, die schon "
                                  "bezahlt sind, wären darin wieder offen.\r\n\r\nMöchten Sie die Datenbank in %2 "
                                  "stattdessen verwenden?\r\n\r\nSie können den Pfad zur Datenbank in den Einstellungen unter "
                                  "'Programm' festlegen.")
                       .arg(configured, options.DBPath),
                   TMsgDlgType::mtConfirmation, {TMsgDlgBtn::mbYes, TMsgDlgBtn::mbNo})
                   == mrYes)
            return true;
        // The user refused the found copy: its connection is closed and the configured path put
        // back, so that the copy is not used later by way of the options.
        m_datamod->CloseConnection();
        options.DBPath = configured;
    }
    if (configured.isEmpty()) {
        options.DBPath = GetUserDataFolder(TQevShellFolder::SF_COMMON_DOCUMENTS, Application().Title(), false);
        return CreateDatabaseIn(options.DBPath);
    }
    const QString question = QStringLiteral(
        "Der Pfad zur Datenbank '%1' wurde nicht gefunden. Wenn dies ein Netzwerkpfad ist, ist die Netzwerk-Ressource "
        "nicht verfügbar. \r\n\r\nMöchten Sie eine neue Datenbank erstellen?\r\n\r\nWenden Sie sich im Zweifelsfall an "
        "ihren System-Administrator");
    // Reached when nothing was found or the found copy was refused. A No and a failed creation
    // both lead on to the path dialog, whose default implementation answers false.
    if (Ask(question.arg(configured), TMsgDlgType::mtError, {TMsgDlgBtn::mbYes, TMsgDlgBtn::mbNo}) == mrYes
        && CreateDatabaseIn(configured)) {
        options.DBBackupNumber = 0;
        return true;
    }
    return m_services.SettingsDialog->ExecuteDatabasePathOnly();
}

void TMainDataHost::BackupAccessDB()
{
    QString target = m_fileDialogs->SaveFileName(QStringLiteral("Datenbank-Sicherheitskopie erstellen unter:"),
                                                 DatabaseFilter);
    if (target.isEmpty())
        return;
    // The restore dialog lists only "*.mdb" and "*.backup".
    if (QFileInfo(target).suffix().isEmpty())
        target += QStringLiteral(".backup");
    // The name is complete by now: "Sicherung" has become "Sicherung.backup", while
    // "Sicherung.mdb" stayed as it was.
    if (m_datamod->BackUpDatabase(target))
        Ask(QStringLiteral("Die Sicherungskopie der Anwendungsdatenbank wurde erfolgreich erstellt als %1.").arg(target),
            TMsgDlgType::mtInformation, {TMsgDlgBtn::mbOK});
    else
        Ask(QStringLiteral("Die Sicherungskopie der Anwendungsdatenbank konnte nicht als %1 erstellt werden. Prüfen Sie "
                           "ihre Berechtigungen. Wenden Sie sich im Zweifelsfalle an ihren Systemadministrator.")
                .arg(target),
            TMsgDlgType::mtError, {TMsgDlgBtn::mbOK});
}

void TMainDataHost::RestoreAccessDB()
{
    if (Connected()
        && Ask(QStringLiteral("Sind Sie sicher, dass Sie die Datenbank wiederherstellen möchten? Ihre aktuellen Daten werden "
                              "überschrieben.\r\nMöchten Sie fortfahren?"),
               TMsgDlgType::mtWarning, {TMsgDlgBtn::mbYes, TMsgDlgBtn::mbNo})
            != mrYes)
        return;
    const QString source = m_fileDialogs->OpenFileName(QStringLiteral("Datenbank wiederherstellen:"), DatabaseFilter);
    if (source.isEmpty())
        return;
    // Both hold data from the database about to be replaced. They stay freed even if the restore
    // fails; the next GetAccount or GetMandateManager reads them again.
    m_mandateManager.reset();
    m_account.reset();
    if (m_datamod->RestoreDatabase(source))
        Ask(QStringLiteral("Die Anwendungsdatenbank wurde erfolgreich wiederhergestellt."), TMsgDlgType::mtInformation,
            {TMsgDlgBtn::mbOK});
    else
        Ask(QStringLiteral("Die Anwendungsdatenbank konnte nicht auf den Stand der Sicherungskopie zurückgesetzt werden. "
                           "\r\nPrüfen Sie ihre Berechtigungen. Womöglich ist die Sicherungsdatei beschädigt.\r\nWenden Sie "
                           "sich im Zweifelsfalle an ihren Systemadministrator."),
            TMsgDlgType::mtError, {TMsgDlgBtn::mbOK});
}

bool TMainDataHost::ApplicationEnding() const
{
    return Application().Terminated();
}

void TMainDataHost::ShowStatusText(const QString& text)
{
    if (OnStatusText)
        OnStatusText(text);
}

void TMainDataHost::ShowSummary(const QString& text)
{
    if (OnSummary)
        OnSummary(text);
}

DataSet& TMainDataHost::Bookings()
{
    return m_datamod->BetterADODataSetBuchungen();
}

Connection& TMainDataHost::Database()
{
    return m_datamod->ADOConnectionAccess();
}

void TMainDataHost::DoEdit()
{
    m_datamod->DoEdit();
}

void TMainDataHost::DoPost()
{
    m_datamod->DoPost();
}

void TMainDataHost::DoDelete()
{
    m_datamod->DoDelete();
}

void TMainDataHost::DoBuchungsRequery()
{
    m_datamod->DoBuchungsRequery();
}

void TMainDataHost::BuchungenReopen()
{
    // The data source must not follow the rows while the data set is closed, filled again and
    // moved to the old row.
    m_buchungenSync->SetEnabled(false);
    DataSet& bookings = Bookings();
    // The ID is read before Close, as the row is gone afterwards. It stays null when the set is
    // closed, has rows pending or is empty, and then no row is looked up again.
    const QVariant id = bookings.Active() && !bookings.RowsPending() && bookings.RowCount() > 0
        ? bookings.FieldByName(QStringLiteral("ID")).Value()
        : QVariant();
    try {
        // The requery reads the current account's bookings, once.
        bookings.Close();
        m_datamod->DoBuchungsRequery();
        if (!id.isNull())
            bookings.Locate(QStringLiteral("ID"), id);
        m_services.Templates->VorlagenLaden();
    } catch (const std::exception&) {
        TDialog::ShowMessage(QStringLiteral("Um die Änderung durchzuführen, wird Velmo nun neu gestartet."),
                             TMsgDlgType::mtWarning, {TMsgDlgBtn::mbOK}, TMsgDlgBtn::mbOK);
        // The connection is closed before the new process starts, so that the two do not hold the
        // database together. This bypasses DisconnectDatabase, so neither OnDisconnecting nor its
        // backup step runs.
        m_datamod->CloseConnection();
        Application().Terminate();
        Restart();
    }
    m_buchungenSync->SetEnabled(true);
    ShowAccountName();
}

// Moves the cursor of the shared accounts data set as a side effect, and callers rely on it: they
// read or edit the row it stands on afterwards. False when the set is closed or has no such
// account.
bool TMainDataHost::LocateAccount(const QString& name)
{
    DataSet& accounts = m_datamod->BetterADODataSetEinst();
    return accounts.Active() && accounts.Locate(QStringLiteral("Konto"), name);
}

void TMainDataHost::SwitchAccount(const QString& name)
{
    if (!LocateAccount(name))
        return;
    {
        TDataSourcePause syncOff(*m_buchungenSync);
        // The list holds the current account's bookings already.
        const bool otherAccount = GlobalOptions().KontoAktuell != name || !Bookings().Active();
        // Stored after the comparison, which needs the old name, and before the reopening and
        // AccountDefaultType, which work on the new one.
        GlobalOptions().KontoAktuell = name;
        // Reloaded in place and not replaced, so references handed out by GetAccount stay valid
        // across a switch.
        if (m_account)
            m_account->Reload(Accounts());
        // Its mandates were collected for the former account's creditor ID.
        m_mandateManager.reset();
        if (otherAccount)
            BuchungenReopen();
    }
    // A failed reopening closes the connection and returns normally, so the update needs this
    // test.
    if (!Connected())
        return;
    // Unset kinds become the account's: 1 for a direct debit, else 0 (never the type itself).
    Command update(Database(), QStringLiteral("UPDATE Buchungen SET Lastschrift = :kind "
                                              "WHERE KontoID = :konto AND Lastschrift IS NULL"));
    update.Bind(QStringLiteral("kind"), AccountDefaultType() == static_cast<int>(TTransactionType::ttDirectDebit) ? 1 : 0);
    update.Bind(QStringLiteral("konto"), name);
    update.Exec();
    if (OnLastschriftAction)
        OnLastschriftAction();
}

// Reads the row under the cursor, not KontoAktuell; empty when the accounts are closed or there
// are none.
QString TMainDataHost::AccountName()
{
    DataSet& accounts = m_datamod->BetterADODataSetEinst();
    if (!accounts.Active() || accounts.RowCount() == 0)
        return {};
    return accounts.FieldByName(QStringLiteral("Konto")).AsString();
}

void TMainDataHost::ShowAccountName()
{
    if (OnAccountName)
        OnAccountName();
}

// An account that is not found also gives 0, which callers cannot tell from a stored 0.
int TMainDataHost::AccountDefaultType()
{
    if (!LocateAccount(GlobalOptions().KontoAktuell))
        return 0;
    return m_datamod->BetterADODataSetEinst().FieldByName(QStringLiteral("DefaultType")).AsInteger();
}

void TMainDataHost::SetAccountDefaultType(int type)
{
    if (!LocateAccount(GlobalOptions().KontoAktuell))
        return;
    DataSet& accounts = m_datamod->BetterADODataSetEinst();
    // LocateAccount has put the cursor on the current account, so the edit changes that row; Post
    // writes it.
    accounts.Edit();
    accounts.FieldByName(QStringLiteral("DefaultType")).SetValue(type);
    accounts.Post();
}

TVelmoAccount& TMainDataHost::GetAccount()
{
    if (!m_account) {
        // The constructor reads from the accounts data set, so the cursor has to be on the current
        // account first. The reference returned ends with DisconnectDatabase or a restore.
        LocateAccount(GlobalOptions().KontoAktuell);
        m_account = std::make_unique<TVelmoAccount>(Accounts());
    }
    return *m_account;
}

TSEPAMandateManager& TMainDataHost::GetMandateManager()
{
    if (!m_mandateManager) {
        // Kept only once its mandates are loaded, so that a failed load is tried again.
        auto manager = std::make_unique<TSEPAMandateManager>(Database());
        // GetAccount builds the account here if needed. The manager holds the mandates of this one
        // creditor ID, so it has to be reset when the ID changes.
        manager->Collect(GetAccount().GetSEPACreditorID());
        m_mandateManager = std::move(manager);
    }
    return *m_mandateManager;
}

void TMainDataHost::ResetMandateManager()
{
    m_mandateManager.reset();
}
