/*
 * Shows the bank-code window, in which the user filters a list of banks, picks one or renews the
 * list from a file or an online address. One form is kept per data module: getInstance makes it,
 * and SearchForBankDialog runs it modally and hands back the BIC or bank code of the current row.
 * The grid's model and m_search are given the same data set; the buttons pass filtering to
 * m_search and updates to m_update. After a successful update the list is filled again and the
 * filter dropped.
 */
#include "ui/blz.h"

#include "framework/Qev.UI.Dialogs.h"
#include "payments/HBCIBanking.h"
#include "platform/db/DataSet.h"
#include "platform/db/DataSetTableModel.h"
#include "storage/DataModule.h"
#include "ui/AutomationWidgets.h"
#include "ui/HelpCommands.h"
#include "ui/core/BankCodeSearch.h"
#include "ui/core/BankDataUpdate.h"
#include "ui/core/DataHost.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

namespace {

constexpr int kHelpContext = 80;

// Owner is only compared with the present data module to tell whether Form still fits it; it is
// never followed.
struct TInstance
{
    std::unique_ptr<TBLZForm> Form;
    const TDatamod* Owner = nullptr;
};

TInstance& Instance()
{
    static TInstance instance;
    return instance;
}

/// Titles the list's columns as the form shows them.
class TBankListModel final : public DataSetTableModel
{
public:
    using DataSetTableModel::DataSetTableModel;

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        // Only the shown text changes. The field keeps its name, so lookups through FieldByName
        // are not affected.
        const QVariant name = DataSetTableModel::headerData(section, orientation, role);
        if (orientation == Qt::Horizontal && role == Qt::DisplayRole && name.toString() == QLatin1String("Name"))
            return QStringLiteral("Bezeichnung");
        return name;
    }
};

QPushButton* AddButton(QBoxLayout& layout, QWidget& parent, const QString& caption, const QString& name)
{
    // The parent widget owns the button; the layout only places it, in the order of the calls.
    auto* button = new QPushButton(caption, &parent);
    button->setObjectName(name);
    layout.addWidget(button);
    return button;
}

/// "Online Update": the address of the bank-code file, prefilled with the last one.
class TBankFileAddressDialog final : public IBankFileAddressPrompt
{
public:
    explicit TBankFileAddressDialog(QWidget& parent) : m_parent(parent) {}
    // No value means the dialog was cancelled, while OK on an empty line gives an empty string, so
    // the caller can tell the two apart.
    std::optional<QString> AskAddress(const QString& last) override
    {
        QInputDialog dialog(&m_parent);
        dialog.setWindowTitle(QStringLiteral("Online Update"));
        dialog.setLabelText(QStringLiteral("Adresse der Bankleitzahlendatei (https://...):"));
        dialog.setTextValue(last);
        dialog.setOkButtonText(QStringLiteral("OK"));
        dialog.setCancelButtonText(QStringLiteral("Abbrechen"));
        dialog.resize(520, dialog.sizeHint().height());
        if (dialog.exec() != QDialog::Accepted)
            return std::nullopt;
        return dialog.textValue();
    }

private:
    QWidget& m_parent;
};

} // namespace

/// What the update asks through: the open dialog of the dialog service, the desktop's
/// clipboard and the address dialog.
struct TBLZForm::TUpdateServices
{
    explicit TUpdateServices(QWidget& parent) : AddressDialog(parent) {}
    IFileDialogs FileDialogs;
    TQtClipboard Clipboard;
    TBankFileAddressDialog AddressDialog;
};

// m_update is built from the members of m_updateServices, so the class must declare
// m_updateServices before it: members are initialised in the order of their declaration, not of
// this list. Destruction runs the other way round and lets m_update go first.
TBLZForm::TBLZForm(DataSet& bankList, Connection& connection, QWidget* parent)
    : TQEVForm(parent)
    , m_search(std::make_unique<TBankCodeSearch>(bankList, connection, GetHBCIBanking()))
    , m_updateServices(std::make_unique<TUpdateServices>(*this))
    , m_update(std::make_unique<TBankDataUpdate>(m_updateServices->FileDialogs, m_updateServices->Clipboard,
                                                 m_updateServices->AddressDialog))
{
    setObjectName(QStringLiteral("BLZForm"));
    setWindowTitle(QStringLiteral("Bankleitzahlen"));
    setProperty("HelpContext", kHelpContext);
    setProperty("HelpKeyword", QStringLiteral("Bankleitzahlen"));
    auto* body = new QWidget(this);
    auto* layout = new QVBoxLayout(body);

    auto* filterRow = new QHBoxLayout;
    auto* caption = new QLabel(QStringLiteral("Filtertext"), body);
    filterRow->addWidget(caption);
    m_searchText = new QLineEdit(body);
    m_searchText->setObjectName(QStringLiteral("edt_blzsuch"));
    caption->setBuddy(m_searchText);
    filterRow->addWidget(m_searchText, 1);
    QPushButton* filter = AddButton(*filterRow, *body, QStringLiteral("Fil&tern"), QStringLiteral("btn_filtern"));
    QPushButton* all = AddButton(*filterRow, *body, QStringLiteral("&Alle anzeigen"), QStringLiteral("btn_alle"));
    layout->addLayout(filterRow);

    m_grid = new QTableView(body);
    m_grid->setObjectName(QStringLiteral("dbg_blz"));
    // Tab leaves the list: through its cells it would wrap round for good.
    m_grid->setTabKeyNavigation(false);
    m_grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_grid->setSelectionMode(QAbstractItemView::SingleSelection);
    m_grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_grid->verticalHeader()->hide();
    auto* model = new TBankListModel(bankList, this);
    m_grid->setModel(model);
    // setModel gives the view a new selection model, so it may be fetched only afterwards.
    model->SetSelectionModel(m_grid->selectionModel());
    // The field stays in the data set but out of sight; its index there serves as the column
    // number.
    m_grid->setColumnHidden(bankList.FieldByName(QStringLiteral("PAN")).Index(), true);
    // Room for the widest bank code and BIC in the grid's font, plus the cell margins.
    const QFontMetrics metrics = m_grid->fontMetrics();
    m_grid->setColumnWidth(0, metrics.horizontalAdvance(QStringLiteral("00000000")) + 24);
    m_grid->setColumnWidth(1, metrics.horizontalAdvance(QStringLiteral("WWWWDEWWWWW")) + 24);
    m_grid->horizontalHeader()->setStretchLastSection(true);
    // The list stays disabled until SearchForBankDialog has reset the filter.
    m_grid->setEnabled(false);
    layout->addWidget(m_grid, 1);

    auto* buttons = new QHBoxLayout;
    m_onlineUpdate = AddButton(*buttons, *body, QStringLiteral("Online &Update"), QStringLiteral("btn_onlineupdate"));
    m_fileUpdate = AddButton(*buttons, *body, QStringLiteral("&Datei Update"), QStringLiteral("btn_dateiupdate"));
    m_fileUpdate->setToolTip(QStringLiteral("Aktualisiert die Bankleitzahlen aus einer Datei"));
    buttons->addStretch();
    QPushButton* ok = AddButton(*buttons, *body, QStringLiteral("&OK"), QStringLiteral("btn_ok"));
    QPushButton* cancel = AddButton(*buttons, *body, QStringLiteral("&Abbrechen"), QStringLiteral("btn_abbrechen"));
    ConnectHelpButton(*AddButton(*buttons, *body, QStringLiteral("&Hilfe"), QStringLiteral("btn_hilfe")), *this);
    layout->addLayout(buttons);
    setCentralWidget(body);
    resize(560, 440);

    connect(filter, &QPushButton::clicked, this, [this] { ApplyBankFilter(); });
    connect(m_searchText, &QLineEdit::returnPressed, this, [this] { ApplyBankFilter(); });
    connect(all, &QPushButton::clicked, this, [this] { ResetBankFilter(); });
    // The result set here is what ShowModal returns to SearchForBankDialog, where only mrOk yields
    // a bank.
    connect(ok, &QPushButton::clicked, this, [this] { SetModalResult(mrOk); });
    connect(cancel, &QPushButton::clicked, this, [this] { SetModalResult(mrCancel); });
    connect(m_onlineUpdate, &QPushButton::clicked, this, [this] {
        RunUpdate([](TBankDataUpdate& update) { return update.OnlineUpdate(); });
    });
    connect(m_fileUpdate, &QPushButton::clicked, this, [this] {
        RunUpdate([](TBankDataUpdate& update) { return update.FileUpdate(); });
    });
    connect(m_grid, &QTableView::doubleClicked, this, [this](const QModelIndex& index) {
        if (index.isValid())
            SetModalResult(mrOk);
    });

    // Qt stacks override cursors, so each call with true needs one with false, or the wait cursor
    // stays.
    m_update->OnBusy = [](bool busy) {
        if (busy)
            QApplication::setOverrideCursor(Qt::WaitCursor);
        else
            QApplication::restoreOverrideCursor();
    };
    m_search->FillBankList();
}

// Defined here because the unique_ptr to TUpdateServices needs the complete type to delete it.
TBLZForm::~TBLZForm() = default;

// Makes the form on demand and keeps ownership; the pointer holds until FreeInstance or until a
// call finds another data module. The module must exist when a form is made, since its data set
// and connection are handed to the form.
TBLZForm* TBLZForm::getInstance()
{
    TInstance& instance = Instance();
    // A data module made again since gets a list of its own.
    if (instance.Owner != Datamod())
        instance.Form.reset();
    if (!instance.Form) {
        TDatamod& datamod = *Datamod();
        instance.Form = TQEVForm::Create<TBLZForm>(datamod.ClientDataSetXMLBLZ(), datamod.ADOConnectionAccess());
        instance.Owner = &datamod;
    }
    return instance.Form.get();
}

void TBLZForm::FreeInstance()
{
    // Destroys the form and clears Owner, so the next getInstance starts afresh.
    Instance() = {};
}

// Starts each search with the whole list and an empty filter text. Any result other than mrOk
// returns an empty string.
QString TBLZForm::SearchForBankDialog(bool pReturnBIC)
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    ResetBankFilter();
    m_grid->setEnabled(true);
    // Must come before ShowModal, which returns only when the window closes; the wait cursor would
    // otherwise last as long.
    QApplication::restoreOverrideCursor();
    if (ShowModal() != mrOk)
        return {};
    return pReturnBIC ? m_search->CurrentBIC() : m_search->CurrentBLZ();
}

bool TBLZForm::GetBankDataForPAN(const QString& pPAN, QString& pBLZ, QString& pBankName, QString& pBIC) const
{
    return m_search->GetBankDataForPAN(pPAN, pBLZ, pBankName, pBIC);
}

void TBLZForm::keyPressEvent(QKeyEvent* event)
{
    // Escape reaches the form from any control that has no use for it.
    if (event->key() == Qt::Key_Escape)
        SetModalResult(mrCancel);
    else
        TQEVForm::keyPressEvent(event);
}

void TBLZForm::ApplyBankFilter()
{
    // An empty string means there is nothing to report; anything else is the message for the user.
    const QString error = m_search->ApplyBankFilter(m_searchText->text());
    if (!error.isEmpty())
        TDialog::ShowMessage(error, TMsgDlgType::mtError, {TMsgDlgBtn::mbOK}, TMsgDlgBtn::mbOK);
}

void TBLZForm::ResetBankFilter()
{
    // The text is cleared along with the filter, so that the empty field matches the full list.
    m_search->ResetBankFilter();
    m_searchText->clear();
    m_searchText->setFocus();
}

void TBLZForm::RunUpdate(const std::function<bool(TBankDataUpdate&)>& update)
{
    // When the update returns false, the list, its filter and the typed text stay as they were.
    if (!update(*m_update))
        return;
    m_search->FillBankList();
    ResetBankFilter();
}
