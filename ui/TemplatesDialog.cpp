/*
 * Lets the user pick templates from a filtered, sortable grid and turns the pick into a list of
 * template IDs. Rows run from the dataset through a model that renames the columns and a filter
 * model into the grid, so a grid row must be mapped back before the dataset is asked about it.
 * Showing the dialog reads the dataset anew for the current account; closing it with a result
 * other than mrCancel stores the IDs of the selected rows. InsertTemplates works on those stored
 * IDs, so it has to run after ShowModal and before the next showing, which empties the list.
 */
#include "ui/TemplatesDialog.h"

#include "framework/Qev.UI.Dialogs.h"
#include "payments/VelmoOptions.h"
#include "platform/db/DataSet.h"
#include "platform/db/DataSetTableModel.h"
#include "ui/GridExport.h"
#include "ui/HelpCommands.h"
#include "ui/core/Templates.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QShortcut>
#include <QSortFilterProxyModel>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>

namespace {

constexpr int PurposeLines = 14;
constexpr int DefaultPurposeColumns = 3;

// The one holder behind getInstance, Instance and FreeInstance. A form still held here at exit
// would be deleted with the statics, after main has ended; FreeInstance has to run while the
// QApplication still lives.
std::unique_ptr<TVorlagenForm>& TheInstance()
{
    static std::unique_ptr<TVorlagenForm> instance;
    return instance;
}

// Brings the option into 1 to 14, so that field names built from it stay within Vwz1 to Vwz14: 0
// gives 1, 20 gives 14.
int ShownPurposeLines()
{
    return std::clamp(GlobalOptions().AnzVwz, 1, PurposeLines);
}

// Turns a field name into a column title, ignoring case: "Vwz3" becomes "Verwendungszweck 3". A
// name without a rule, such as "Betrag", is its own title.
QString TitleOf(const QString& field)
{
    static const QRegularExpression purpose(QStringLiteral("^Vwz(\\d+)$"), QRegularExpression::CaseInsensitiveOption);
    if (field.compare(QLatin1String("EmpfaengerName"), Qt::CaseInsensitive) == 0)
        return QStringLiteral("Name");
    if (field.compare(QLatin1String("EmpfaengerKtoNr"), Qt::CaseInsensitive) == 0)
        return QStringLiteral("Kontonr. / IBAN");
    if (field.compare(QLatin1String("EmpfaengerBLZ"), Qt::CaseInsensitive) == 0)
        return QStringLiteral("BLZ / BIC");
    if (const QRegularExpressionMatch match = purpose.match(field); match.hasMatch())
        return QStringLiteral("Verwendungszweck %1").arg(match.captured(1));
    return field;
}

/// The template columns' titles.
class TTemplateTableModel final : public DataSetTableModel
{
public:
    using DataSetTableModel::DataSetTableModel;
    // Only the text of the column headers is replaced; row headers and the other roles pass
    // through as the base class gives them.
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        const QVariant name = DataSetTableModel::headerData(section, orientation, role);
        if (orientation == Qt::Horizontal && role == Qt::DisplayRole)
            return TitleOf(name.toString());
        return name;
    }
};

} // namespace

/// Sorting by a column title, and the filter: a row stays when the text occurs, case
/// ignored, in the name or in one of the shown purpose lines.
class TTemplateFilterModel final : public QSortFilterProxyModel
{
public:
    TTemplateFilterModel(DataSet& data, QObject* parent)
        : QSortFilterProxyModel(parent)
        , m_data(data)
    {
        // Sorts by the edit role instead of the default display role: compared as display text,
        // "10.00" would come before "9.00".
        setSortRole(Qt::EditRole);
    }

    // Tests the rows again even when the text is the same as before; DeleteSelected relies on that
    // after loading the templates.
    void SetText(const QString& text)
    {
        m_text = text;
        invalidateFilter();
    }

protected:
    // Reads the values from the dataset by source row, not through the model's columns, so it
    // doesn't matter which columns the grid hides. With two purpose lines set, it looks at
    // EmpfaengerName, Vwz1 and Vwz2; a field the dataset lacks counts as no match.
    bool filterAcceptsRow(int sourceRow, const QModelIndex&) const override
    {
        if (m_text.isEmpty())
            return true;
        QStringList fields{QStringLiteral("EmpfaengerName")};
        for (int line = 1; line <= ShownPurposeLines(); ++line)
            fields << QStringLiteral("Vwz%1").arg(line);
        return std::any_of(fields.cbegin(), fields.cend(), [&](const QString& name) {
            const Field* field = m_data.FindField(name);
            return field && m_data.RowValue(sourceRow, field->Index()).toString().contains(m_text, Qt::CaseInsensitive);
        });
    }

private:
    // Must be the dataset behind the source model, because source row numbers are used directly as
    // its row numbers.
    DataSet& m_data;
    QString m_text;
};

// The arguments count only when the form is created; a later call returns the existing form with
// its first references. Both objects must therefore outlive the form.
TVorlagenForm& TVorlagenForm::getInstance(TTemplates& templates, DataSet& data)
{
    std::unique_ptr<TVorlagenForm>& instance = TheInstance();
    if (!instance)
        instance = TQEVForm::Create<TVorlagenForm>(templates, data);
    return *instance;
}

// Null before the first getInstance and after FreeInstance; asking does not create the form.
TVorlagenForm* TVorlagenForm::Instance()
{
    return TheInstance().get();
}

void TVorlagenForm::FreeInstance()
{
    TheInstance().reset();
}

TVorlagenForm::TVorlagenForm(TTemplates& templates, DataSet& data)
    : m_templates(templates)
    , m_data(data)
{
    setObjectName(QStringLiteral("VorlagenForm"));
    SetForDebits(false);
    setProperty("HelpContext", 20);
    setProperty("HelpKeyword", QStringLiteral("Ueberweisungs_Vorlagen"));
    auto* body = new QWidget(this);
    auto* layout = new QVBoxLayout(body);

    auto* top = new QHBoxLayout;
    m_accountName = new QLabel(body);
    m_accountName->setObjectName(QStringLiteral("LaKontoName"));
    QFont bold = m_accountName->font();
    bold.setBold(true);
    m_accountName->setFont(bold);
    auto* filterLabel = new QLabel(QStringLiteral("Filter:"), body);
    m_filterEdit = new QLineEdit(body);
    m_filterEdit->setObjectName(QStringLiteral("EdFilter"));
    m_filterEdit->setClearButtonEnabled(true);
    filterLabel->setBuddy(m_filterEdit);
    top->addWidget(m_accountName, 1);
    top->addWidget(filterLabel);
    top->addWidget(m_filterEdit);
    layout->addLayout(top);

    m_model = new TTemplateTableModel(m_data, this);
    m_filter = new TTemplateFilterModel(m_data, this);
    // The chain is dataset, table model, filter, grid. Selection and row numbers in the grid thus
    // belong to m_filter and change with sorting and filtering.
    m_filter->setSourceModel(m_model);
    m_grid = new QTableView(body);
    m_grid->setObjectName(QStringLiteral("dbg_vorlagen"));
    // Tab leaves the list: through its cells it would wrap round for good.
    m_grid->setTabKeyNavigation(false);
    m_grid->setModel(m_filter);
    m_grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_grid->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_grid->setSortingEnabled(true);
    m_grid->horizontalHeader()->setSortIndicatorShown(true);
    m_grid->verticalHeader()->hide();
    m_grid->verticalHeader()->setDefaultSectionSize(20);
    layout->addWidget(m_grid, 1);

    auto* bottom = new QHBoxLayout;
    m_count = new QLabel(body);
    m_count->setObjectName(QStringLiteral("lab_vorlganzahl"));
    m_onlyAccountData = new QCheckBox(QStringLiteral("Nur &Kontodaten übernehmen"), body);
    m_onlyAccountData->setObjectName(QStringLiteral("CBOnlyAccountData"));
    // The option is read only here, at creation. Later showings keep what the user or
    // SetOnlyAccountData has set.
    m_onlyAccountData->setChecked(GlobalOptions().VwzTerminRestore);
    bottom->addWidget(m_count);
    bottom->addSpacing(12);
    bottom->addWidget(m_onlyAccountData);
    bottom->addStretch();
    layout->addLayout(bottom);

    auto* buttons = new QHBoxLayout;
    auto button = [body](const QString& caption, const char* name) {
        auto* pushButton = new QPushButton(caption, body);
        pushButton->setObjectName(QString::fromLatin1(name));
        return pushButton;
    };
    m_create = button(QStringLiteral("Erstellen"), "btn_erstellen");
    m_create->setDefault(true);
    m_delete = button(QStringLiteral("Löschen"), "btn_loeschen");
    m_selectAll = button(QStringLiteral("Alle selektieren"), "btn_alle");
    auto* help = button(QStringLiteral("Hilfe"), "btn_hilfe");
    ConnectHelpButton(*help, *this);
    auto* close = button(QStringLiteral("&Schließen"), "btn_schliessen");
    buttons->addWidget(m_create);
    buttons->addWidget(m_delete);
    buttons->addWidget(m_selectAll);
    buttons->addStretch();
    buttons->addWidget(help);
    buttons->addWidget(close);
    layout->addLayout(buttons);
    setCentralWidget(body);
    resize(760, 420);

    // Emptying the filter also reads the templates anew, before the empty text lets all rows
    // through again.
    connect(m_filterEdit, &QLineEdit::textChanged, this, [this](const QString& text) {
        if (text.isEmpty())
            ReloadTemplates();
        m_filter->SetText(text);
        UpdateButtons();
    });
    connect(m_create, &QPushButton::clicked, this, [this] { SetModalResult(mrOk); });
    connect(m_delete, &QPushButton::clicked, this, [this] { DeleteSelected(); });
    connect(m_selectAll, &QPushButton::clicked, this, [this] { SelectAll(); });
    connect(close, &QPushButton::clicked, this, [this] {
        ReloadTemplates();
        SetModalResult(mrCancel);
    });
    // Escape goes through the button's click, so it reloads and cancels exactly as "Schließen"
    // does.
    connect(new QShortcut(QKeySequence(Qt::Key_Escape), this), &QShortcut::activated, close, &QPushButton::click);
    connect(m_grid, &QTableView::doubleClicked, this, [this](const QModelIndex& index) {
        // A Ctrl click can take the row out of the selection; a double click that leaves it
        // unselected must not confirm.
        if (m_grid->selectionModel()->isRowSelected(index.row(), {}))
            SetModalResult(mrOk);
    });
    // Has to come after setModel, which gives the grid a new selection model; a connection to the
    // earlier one would miss the changes.
    connect(m_grid->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { UpdateButtons(); });
    // A reset empties the selection without a selectionChanged signal, so the buttons have to be
    // brought up to date from here.
    connect(m_filter, &QAbstractItemModel::modelReset, this, [this] {
        LayOutColumns();
        UpdateButtons();
    });
    // Filtering removes and inserts rows in m_filter, which changes the count and whether there is
    // anything to select.
    connect(m_filter, &QAbstractItemModel::rowsRemoved, this, [this] { UpdateButtons(); });
    connect(m_filter, &QAbstractItemModel::rowsInserted, this, [this] { UpdateButtons(); });
    // One place collects the IDs for both the button and the double click, while the selection is
    // still there.
    OnCloseQuery = [this](QObject*, bool& canClose) {
        canClose = true;
        if (ModalResult() != mrCancel)
            CollectChosen();
    };
}

TVorlagenForm::~TVorlagenForm() = default;

// Emptied beforehand, so that a cancelled showing leaves no IDs of an earlier one behind.
int TVorlagenForm::ShowModal()
{
    m_chosenIds.clear();
    return TQEVForm::ShowModal();
}

void TVorlagenForm::showEvent(QShowEvent* event)
{
    TQEVForm::showEvent(event);
    ReloadTemplates();
    m_accountName->setText(GlobalOptions().KontoAktuell);
    LayOutColumns();
    RestoreSelection(1);
    m_chosenIds.clear();
    m_filterEdit->clear();
    m_grid->setFocus();
}

void TVorlagenForm::resizeEvent(QResizeEvent* event)
{
    TQEVForm::resizeEvent(event);
    ScaleGridColumns(*m_grid);
}

// The account parameter is set between Close and Open, so that the rows read belong to the account
// current now. The amount's display format is set after each opening; a dataset without "Betrag"
// is accepted.
void TVorlagenForm::ReloadTemplates()
{
    m_data.Close();
    m_data.SetParameter(QStringLiteral("konto"), GlobalOptions().KontoAktuell);
    m_data.Open();
    if (Field* amount = m_data.FindField(QStringLiteral("Betrag")))
        amount->SetDisplayFormat(QStringLiteral("0.00"));
    UpdateButtons();
}

// Shows the payee fields, the amount and the purpose lines, and hides the other fields, among them
// the ID that IdOfRow reads. Grid columns are addressed by field index, so the model's columns
// must follow the dataset's field order.
void TVorlagenForm::LayOutColumns()
{
    static const QStringList fixed{QStringLiteral("EmpfaengerName"), QStringLiteral("EmpfaengerKtoNr"),
                                   QStringLiteral("EmpfaengerBLZ"), QStringLiteral("Betrag")};
    // At least three purpose columns are shown: an option of 1 gives Vwz1 to Vwz3, an option of 5
    // gives Vwz1 to Vwz5.
    const int purposeColumns = std::max(DefaultPurposeColumns, ShownPurposeLines());
    for (int column = 0; column < m_data.FieldCount(); ++column) {
        const QString name = m_data.Fields(column).FieldName();
        bool shown = fixed.contains(name, Qt::CaseInsensitive);
        for (int line = 1; line <= purposeColumns && !shown; ++line)
            shown = name.compare(QStringLiteral("Vwz%1").arg(line), Qt::CaseInsensitive) == 0;
        m_grid->setColumnHidden(column, !shown);
        if (shown)
            m_grid->setColumnWidth(column, name == QLatin1String("Betrag") ? 80 : 160);
    }
    ScaleGridColumns(*m_grid);
}

// Selects the row with the 1-based number recNo, or the last one when fewer are left: recNo 5 with
// 4 rows selects index 3. An empty list stays without selection, which disables "Erstellen" and
// "Löschen". recNo must be at least 1.
void TVorlagenForm::RestoreSelection(int recNo)
{
    const int rows = m_filter->rowCount();
    m_grid->clearSelection();
    if (rows > 0) {
        const int row = std::min(recNo, rows) - 1;
        m_grid->selectionModel()->setCurrentIndex(m_filter->index(row, 0),
                                                  QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }
    UpdateButtons();
}

void TVorlagenForm::UpdateButtons()
{
    const bool selected = SelectedCount() > 0;
    m_create->setEnabled(selected);
    m_delete->setEnabled(selected);
    m_selectAll->setEnabled(m_filter->rowCount() > 0);
    // Counts the rows that pass the filter, not all templates of the account.
    m_count->setText(QStringLiteral("Einträge: %1").arg(m_filter->rowCount()));
}

int TVorlagenForm::SelectedCount() const
{
    return int(SelectedViewRows().size());
}

// Gives view rows, valid only until the next sort, filter or reload; turn them into IDs before any
// of these.
QList<int> TVorlagenForm::SelectedViewRows() const
{
    QList<int> rows;
    for (const QModelIndex& index : m_grid->selectionModel()->selectedRows())
        rows << index.row();
    return rows;
}

// Maps the view row back through sorting and filter before reading the ID. Used directly, the view
// row would name another template as soon as the two orders differ.
int TVorlagenForm::IdOfRow(int viewRow) const
{
    const int sourceRow = m_filter->mapToSource(m_filter->index(viewRow, 0)).row();
    return m_data.RowValue(sourceRow, m_data.FieldByName(QStringLiteral("ID")).Index()).toInt();
}

void TVorlagenForm::CollectChosen()
{
    m_chosenIds.clear();
    for (int row : SelectedViewRows())
        m_chosenIds << IdOfRow(row);
}

void TVorlagenForm::SetForDebits(bool debits)
{
    setWindowTitle(debits ? QStringLiteral("Neue Lastschrift aus Vorlage erstellen")
                          : QStringLiteral("Neue Überweisung aus Vorlage erstellen"));
}

void TVorlagenForm::SetOnlyAccountData(bool value)
{
    m_onlyAccountData->setChecked(value);
}

bool TVorlagenForm::OnlyAccountData() const
{
    return m_onlyAccountData->isChecked();
}

void TVorlagenForm::DeleteSelected()
{
    // Kept as a 1-based number for RestoreSelection, so the cursor stays near the deleted place; 1
    // when there is no current row.
    const int current = m_grid->currentIndex().isValid() ? m_grid->currentIndex().row() + 1 : 1;
    // All IDs are gathered before the first deletion, since row numbers need not hold once
    // templates disappear.
    QList<int> ids;
    for (int row : SelectedViewRows())
        ids << IdOfRow(row);
    for (int id : ids)
        m_templates.DeleteTemplate(id);
    m_templates.VorlagenLaden();
    m_filter->SetText(m_filterEdit->text());
    RestoreSelection(current);
}

// Reaches only the rows that pass the filter, so a following "Löschen" spares the templates
// filtered out.
void TVorlagenForm::SelectAll()
{
    m_grid->clearSelection();
    m_grid->selectAll();
    m_grid->setFocus();
    UpdateButtons();
}

// Uses the IDs stored on closing, not the present selection. They are cleared afterwards, so a
// second call passes an empty list instead of the same templates again.
void TVorlagenForm::InsertTemplates()
{
    m_templates.InsertTemplates(m_chosenIds, OnlyAccountData());
    m_chosenIds.clear();
    m_filterEdit->clear();
    // Clearing the edit reloads only if it held text; this call covers a filter that was already
    // empty.
    ReloadTemplates();
}
