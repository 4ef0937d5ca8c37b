#pragma once
// The main window's import actions: "Daten importieren..." (Ctrl+O) through the import
// wizard, "DTA-Datei importieren..." (Ctrl+D) and "SEPA-Datei importieren..." for payment
// files, several at once; the import error list that opens after a wizard import; the
// list of recently imported sources. Main thread only.

#include <QHash>
#include <QObject>
#include <QScopeGuard>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

class IMainDataHost;
class QAction;
class QWidget;
class TErrorListForm;
class TImportWizardDialog;
class TPaymentActions;
struct TMainWindowServices;

/// One recently imported source: its caption and, as hint, the whole source.
struct TRecentImport
{
    QString Caption;
    QString Hint;
};

/// The captions of the recent sources, newest first, each source once; History has the
/// newest last.
std::vector<TRecentImport> RecentImportEntries(const QStringList& history);

class TImportActions : public QObject
{
    Q_OBJECT

public:
    TImportActions(QWidget& window, IMainDataHost& host, TPaymentActions& payments, TMainWindowServices& services,
                   const QHash<QString, QAction*>& actions);
    ~TImportActions() override;

    QAction* Action(const QString& name) const { return m_actions.value(name); }
    /// The wizard the next import shows (tests hand in their own view).
    TImportWizardDialog& Wizard();
    TErrorListForm& GetErrorList();
    const std::vector<TRecentImport>& RecentImports() const { return m_recent; }

    void ImportActionExecute();
    void AImportDTAExecute();
    void ActionImportXMLExecute();
    /// A wizard import of Source (empty: the wizard proposes one).
    void Import(const QString& source);
    void RebuildRecentImports();

private:
    void ConnectActions();
    /// The tool bar's actions are off while the wizard imports (menus and ribbon stay drawn);
    /// the guard gives each its enabling back, however the import ends.
    QScopeGuard<std::function<void()>> DisableToolBarActions();
    /// The open dialog for payment files; empty when cancelled.
    QStringList ChoosePaymentFiles(const QString& filter, bool& intoCurrentAccount);

    QWidget& m_window;
    IMainDataHost& m_host;
    TPaymentActions& m_payments;
    TMainWindowServices& m_services;
    const QHash<QString, QAction*>& m_actions;
    // Owned by the window, made on first use.
    TImportWizardDialog* m_wizard = nullptr;
    TErrorListForm* m_errorList = nullptr;
    std::vector<TRecentImport> m_recent;
};
