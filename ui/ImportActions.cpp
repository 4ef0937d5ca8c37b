/*
 * Runs the three import actions of the main window and keeps the list of recently imported
 * sources. Each action sets up the shared TImportDrivers, starts the matching import there and
 * rebuilds the recent list when it returns. The wizard path goes through Import, while the DTA and
 * XML paths first ask for files in a common open dialog. The constructor also puts two small
 * adapters into the window services, through which other code reaches the error list and the
 * recent list; the destructor swaps them for the default objects.
 */
#include "ui/ImportActions.h"

#include "framework/Qev.DBUtils.h"
#include "framework/Qev.UI.Dialogs.h"
#include "payments/VelmoOptions.h"
#include "platform/db/DataSet.h"
#include "platform/rtl/FileName.h"
#include "storage/DataModule.h"
#include "ui/ErrorListForm.h"
#include "ui/ImportWizardDialog.h"
#include "ui/PaymentActions.h"
#include "ui/core/DataHost.h"
#include "ui/core/MainWindowServices.h"
#include "ui/core/MenuLayout.h"

#include <QAction>
#include <QPointer>
#include <QSet>

namespace {

/// The window's import error list stands in for the do-nothing default.
class TErrorListService final : public IImportErrorList
{
public:
    explicit TErrorListService(TErrorList& errors) : m_errors(errors) {}
    void RemoveImportError(int bookingId) override { m_errors.RemoveImportError(bookingId); }
    void Clear() override { m_errors.DeleteAllImportErrors(); }

private:
    TErrorList& m_errors;
};

// Keeps a plain reference to the TImportActions, so it must be replaced before that object is
// gone; the destructor of TImportActions does this.
class TRecentImportsService final : public IRecentImports
{
public:
    explicit TRecentImportsService(TImportActions& actions) : m_actions(actions) {}
    void Rebuild() override { m_actions.RebuildRecentImports(); }

private:
    TImportActions& m_actions;
};

}

// Walks the history backwards, so the newest use of a source wins and fixes its place. Case is
// ignored when comparing: a.csv, b.csv, A.CSV gives A.CSV, then b.csv.
std::vector<TRecentImport> RecentImportEntries(const QStringList& history)
{
    std::vector<TRecentImport> entries;
    QSet<QString> seen;
    for (auto it = history.crbegin(); it != history.crend(); ++it) {
        const QString& source = *it;
        if (seen.contains(source.toLower()))
            continue;
        seen.insert(source.toLower());
        QString caption;
        // A semicolon marks the source as a connection string; other sources are taken as file
        // paths. The whole source stays in Hint in both cases.
        if (source.contains(u';')) {
            const QString server = TADOUtils::GetServerNameByConnectionString(source);
            const QString database = TADOUtils::GetDatabaseNameByConnectionString(source);
            caption = database.isEmpty() ? QStringLiteral("(ADO) ") + ExtractFileName(server)
                                         : QStringLiteral("(ADO) ") + QStringLiteral("Tabelle [%1] von %2").arg(database, server);
        } else {
            caption = ExtractFileName(source);
        }
        entries.push_back({caption, source});
    }
    return entries;
}

// The action hash is kept by reference, so it must outlive this object, and it must already hold
// the three import actions, because ConnectActions looks them up right here.
TImportActions::TImportActions(QWidget& window, IMainDataHost& host, TPaymentActions& payments, TMainWindowServices& services,
                               const QHash<QString, QAction*>& actions)
    : QObject(&window), m_window(window), m_host(host), m_payments(payments), m_services(services), m_actions(actions)
{
    ConnectActions();
    TImportDrivers& drivers = m_payments.Runs().Drivers();
    drivers.Services = &m_services;
    m_services.ImportErrors = std::make_unique<TErrorListService>(drivers.Errors());
    m_services.RecentImports = std::make_unique<TRecentImportsService>(*this);
    // With the window hidden the errors go out as warnings instead of through the modal list.
    drivers.OnShowErrors = [this, &drivers] {
        if (m_window.isVisible())
            GetErrorList().ShowModal();
        else
            ShowImportErrorsAsWarnings(drivers.Errors());
    };
}

TImportActions::~TImportActions()
{
    // The services outlive the window; their window-bound parts go with it.
    m_services.ImportErrors = std::make_unique<IImportErrorList>();
    // A default object rather than a null pointer, so a later call through the services still
    // finds something to call.
    m_services.RecentImports = std::make_unique<IRecentImports>();
}

void TImportActions::ConnectActions()
{
    connect(Action(QStringLiteral("ImportAction")), &QAction::triggered, this, &TImportActions::ImportActionExecute);
    connect(Action(QStringLiteral("AImportDTA")), &QAction::triggered, this, &TImportActions::AImportDTAExecute);
    connect(Action(QStringLiteral("ActionImportXML")), &QAction::triggered, this, &TImportActions::ActionImportXMLExecute);
}

TImportWizardDialog& TImportActions::Wizard()
{
    if (!m_wizard)
        m_wizard = new TImportWizardDialog(&m_window);
    return *m_wizard;
}

TErrorListForm& TImportActions::GetErrorList()
{
    if (!m_errorList)
        m_errorList = new TErrorListForm(m_payments.Runs().Drivers().Errors(), &m_window);
    return *m_errorList;
}

void TImportActions::ImportActionExecute()
{
    Import(QString());
}

// Does nothing without a connection. The drivers are shared with the DTA and XML imports, so the
// settings that matter here are set again on each run.
void TImportActions::Import(const QString& source)
{
    if (!m_host.Connected())
        return;
    m_payments.Host().PostTransaction(true);
    TImportDrivers& drivers = m_payments.Runs().Drivers();
    drivers.View = &Wizard();
    // The payment file imports may have left this flag on.
    drivers.ImportIntoFileAccount = false;
    // Without an account there is no record to read a default type from, so type 0 is used.
    const int type = m_host.Accounts().IsEmpty() ? 0 : int(m_host.Accounts().FieldByName(QStringLiteral("DefaultType")).AsInteger());
    {
        // The guard needs a name: it lives to the end of this block, so the actions are enabled
        // again before the recent list is rebuilt, also when the import throws.
        const auto enableAgain = DisableToolBarActions();
        drivers.Import(source, false, TTransactionType(type));
    }
    RebuildRecentImports();
}

// Remembers just the actions that were enabled, so one that was already off stays off afterwards.
QScopeGuard<std::function<void()>> TImportActions::DisableToolBarActions()
{
    // QPointer turns null if an action is destroyed while the import runs, and the guard then
    // skips it.
    QList<QPointer<QAction>> disabled;
    for (const QString& name : ClassicToolBar()) {
        QAction* action = Action(name);
        if (action && action->isEnabled()) {
            action->setEnabled(false);
            disabled << action;
        }
    }
    // The list is captured by copy because the local one ends with this method.
    return QScopeGuard<std::function<void()>>([disabled] {
        for (const QPointer<QAction>& action : disabled)
            if (action)
                action->setEnabled(true);
    });
}

// On cancel the list is empty and intoCurrentAccount keeps the caller's value.
QStringList TImportActions::ChoosePaymentFiles(const QString& filter, bool& intoCurrentAccount)
{
    TQEVCheckBoxOpenDialog dialog;
    dialog.SetTitle(QStringLiteral("Datei auswählen"));
    dialog.SetFilter(filter);
    dialog.SetInitialDir(GlobalOptions().DTAImportFolder);
    dialog.SetMultiSelect(true);
    dialog.SetCheckBoxCaption1(QStringLiteral("Importiere in aktuelles Konto"));
    dialog.SetChecked1(GlobalOptions().DTAImportIntoCurrentAccount);
    if (!dialog.Execute())
        return {};
    intoCurrentAccount = dialog.Checked1();
    return dialog.Files();
}

void TImportActions::AImportDTAExecute()
{
    bool intoCurrent = false;
    const QStringList files =
        ChoosePaymentFiles(QStringLiteral("DTA-Datei (*.txt; *.dta)|*.txt;*.dta|Alle Dateien (*.*)|*.*"), intoCurrent);
    if (files.isEmpty())
        return;
    TImportDrivers& drivers = m_payments.Runs().Drivers();
    // The check box asks for the current account, the driver's flag for the account of the file,
    // hence the negation.
    drivers.ImportIntoFileAccount = !intoCurrent;
    drivers.ImportDTA(ExtractFilePath(files.first()), files);
    // Stored only after a selection was confirmed; the next open dialog, for DTA or XML, starts
    // with this tick.
    GlobalOptions().DTAImportIntoCurrentAccount = intoCurrent;
    RebuildRecentImports();
}

void TImportActions::ActionImportXMLExecute()
{
    bool intoCurrent = false;
    const QStringList files = ChoosePaymentFiles(QStringLiteral("SEPA-XML-Datei (*.xml)|*.xml"), intoCurrent);
    if (files.isEmpty())
        return;
    TImportDrivers& drivers = m_payments.Runs().Drivers();
    drivers.ImportIntoFileAccount = !intoCurrent;
    drivers.ImportXML(files);
    GlobalOptions().DTAImportIntoCurrentAccount = intoCurrent;
    RebuildRecentImports();
}

// Clears first, so that without a connection or data module the list is empty instead of showing
// old sources.
void TImportActions::RebuildRecentImports()
{
    m_recent.clear();
    if (!m_host.Connected() || !Datamod())
        return;
    const auto history = Datamod()->GetRecentlyImportedFileNames();
    // The result can be absent, so it is tested before it is dereferenced; the list then stays
    // empty.
    if (history)
        m_recent = RecentImportEntries(*history);
}
