#include "ui/ImportActions.h"

#include "framework/Qev.DBUtils.h"
#include "framework/Qev.UI.Dialogs.h"
#include "payments/VelmoOptions.h"
#include "platform/db/DataSet.h"
#include "platform/rtl/FileName.h"
#include "storage/DataModule.h"
#include "ui/ActionTable.h"
#include "ui/ErrorListForm.h"
#include "ui/ImportWizardDialog.h"
#include "ui/PaymentActions.h"
#include "ui/core/DataHost.h"
#include "ui/core/MainWindowServices.h"

#include <QAction>
#include <QMenu>
#include <QSet>
#include <QToolBar>

namespace {

const TActionRow ImportActionTable[] = {
    {"ImportAction", "Daten importieren...", "Ctrl+O", "Buchungsimport aus ASCII-, Access- und Excel-Dateien sowie ADO-Quellen"},
    {"AImportDTA", "DTA-Datei importieren...", "Ctrl+D", "Importiert Buchungen aus Dateien im DTA-Format"},
    {"ActionImportXML", "SEPA-Datei importieren...", "", "Importiert eine SEPA-XML-Datei"},
};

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

class TRecentImportsService final : public IRecentImports
{
public:
    explicit TRecentImportsService(TImportActions& actions) : m_actions(actions) {}
    void Rebuild() override { m_actions.RebuildRecentImports(); }

private:
    TImportActions& m_actions;
};

}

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

TImportActions::TImportActions(QWidget& window, IMainDataHost& host, TPaymentActions& payments, TMainWindowServices& services)
    : QObject(&window), m_window(window), m_host(host), m_payments(payments), m_services(services)
{
    CreateActions();
    TImportDrivers& drivers = m_payments.Runs().Drivers();
    drivers.Services = &m_services;
    m_services.ImportErrors = std::make_unique<TErrorListService>(drivers.Errors());
    m_services.RecentImports = std::make_unique<TRecentImportsService>(*this);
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
    m_services.RecentImports = std::make_unique<IRecentImports>();
}

void TImportActions::CreateActions()
{
    m_actions = CreateWindowActions(m_window, ImportActionTable);
    connect(Action(QStringLiteral("ImportAction")), &QAction::triggered, this, &TImportActions::ImportActionExecute);
    connect(Action(QStringLiteral("AImportDTA")), &QAction::triggered, this, &TImportActions::AImportDTAExecute);
    connect(Action(QStringLiteral("ActionImportXML")), &QAction::triggered, this, &TImportActions::ActionImportXMLExecute);
}

void TImportActions::AddToMenu(QMenu& file)
{
    QMenu* menu = file.addMenu(QStringLiteral("&Buchungen importieren"));
    const std::pair<const char*, const char*> items[] = {{"ImportAction", "&Daten importieren..."},
                                                         {"AImportDTA", "D&TA-Datei importieren..."},
                                                         {"ActionImportXML", "&SEPA-Datei importieren..."}};
    for (const auto& [name, caption] : items) {
        // The menu item has its own accelerator; the action keeps its caption and shortcut.
        QAction* item = menu->addAction(QString::fromUtf8(caption));
        QAction* action = Action(QString::fromLatin1(name));
        item->setShortcut(action->shortcut());
        item->setShortcutContext(Qt::WidgetShortcut);
        item->setStatusTip(action->statusTip());
        connect(item, &QAction::triggered, action, &QAction::trigger);
    }
}

void TImportActions::AddToToolBar(QToolBar& toolBar)
{
    m_toolBar = &toolBar;
    toolBar.addSeparator();
    for (const char* name : {"ImportAction", "AImportDTA", "ActionImportXML"})
        toolBar.addAction(Action(QString::fromLatin1(name)));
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

void TImportActions::Import(const QString& source)
{
    if (!m_host.Connected())
        return;
    m_payments.Host().PostTransaction(true);
    TImportDrivers& drivers = m_payments.Runs().Drivers();
    drivers.View = &Wizard();
    drivers.ImportIntoFileAccount = false;
    if (m_toolBar)
        m_toolBar->setEnabled(false);
    const int type = m_host.Accounts().IsEmpty() ? 0 : int(m_host.Accounts().FieldByName(QStringLiteral("DefaultType")).AsInteger());
    drivers.Import(source, false, TTransactionType(type));
    if (m_toolBar)
        m_toolBar->setEnabled(true);
    RebuildRecentImports();
}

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
    drivers.ImportIntoFileAccount = !intoCurrent;
    drivers.ImportDTA(ExtractFilePath(files.first()), files);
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

void TImportActions::RebuildRecentImports()
{
    m_recent.clear();
    if (!m_host.Connected() || !Datamod())
        return;
    const auto history = Datamod()->GetRecentlyImportedFileNames();
    if (history)
        m_recent = RecentImportEntries(*history);
}
