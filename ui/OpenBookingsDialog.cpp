/*
 * Shows the open bookings in a sortable grid and lets the user narrow them by date and by transfer
 * or debit before accepting them for a payment file or printed forms. The selection object holds
 * the data and the choices: ApplySelection pushes the button states into it and reads count, sum
 * and permission for OK back. Rows run from its data set through a model that translates headers
 * and a sorting proxy to the grid, whose delegate maps each cell back to the data set to colour
 * it. The mode setters belong before showing, because showEvent applies the first selection with
 * the modes then in force. Closing by either way passes through done, which settles path and print
 * options on acceptance and finishes the selection in both cases.
 */
#include "ui/OpenBookingsDialog.h"

#include "framework/Qev.UI.Dialogs.h"
#include "framework/shell/QevControls.h"
#include "payments/VelmoOptions.h"
#include "platform/clock/Clock.h"
#include "platform/db/DataSet.h"
#include "platform/db/DataSetTableModel.h"
#include "platform/db/Field.h"
#include "platform/rtl/FileName.h"
#include "storage/DataModule.h"
#include "platform/rtl/FormatSettings.h"
#include "ui/DateField.h"
#include "ui/HelpCommands.h"
#include "ui/BookingGridHighlighting.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSortFilterProxyModel>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QVBoxLayout>

namespace {

// Upper bound for the purpose lines, which count from 1. ColumnTitle and LayOutColumns both use
// it, so every purpose column that can be shown also has a title.
constexpr int kPurposeLines = 14;
const QString kAmount = QStringLiteral("Betrag");
const QString kMandate = QStringLiteral("SEPAMandateReference");

/// The grid's columns in their order, with their titles; the purpose lines follow.
const QList<std::pair<QString, QString>>& FixedColumns()
{
    // Built at the first call and kept from then on, so the returned reference stays valid for
    // callers.
    static const QList<std::pair<QString, QString>> columns{
        {QStringLiteral("Datum"), QStringLiteral("Datum")},
        {QStringLiteral("RcptName"), QStringLiteral("Name")},
        {QStringLiteral("RcptKto"), QStringLiteral("Kontonr. / IBAN")},
        {QStringLiteral("RcptBlz"), QStringLiteral("Bankleitzahl / BIC")},
        {kAmount, QStringLiteral("Betrag")},
        {kMandate, QStringLiteral("SEPA Mandatref.")}};
    return columns;
}

QString ColumnTitle(const QString& field)
{
    for (const auto& [name, title] : FixedColumns())
        if (name == field)
            return title;
    for (int line = 1; line <= kPurposeLines; ++line)
        if (field == TDatamod::PurposeFieldName(line))
            return QStringLiteral("Verwendungszweck %1").arg(line);
    return field;
}

class TOpenBookingsModel final : public DataSetTableModel
{
public:
    using DataSetTableModel::DataSetTableModel;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        // The base model supplies the field name as the horizontal header text, and that name is
        // the key for the title. Row headers and the other roles pass through untouched.
        const QVariant name = DataSetTableModel::headerData(section, orientation, role);
        if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
            return name;
        return ColumnTitle(name.toString());
    }
};

/// Every cell of a booking that does not validate is tinted; amounts with two decimals, and
/// none for a booking without one (which only printing forms may pass).
class TOpenBookingsDelegate final : public QStyledItemDelegate
{
public:
    // The delegate owns none of these objects and keeps references only, so the data set and the
    // selection must exist whenever the grid paints.
    TOpenBookingsDelegate(QAbstractItemView& grid, const QSortFilterProxyModel& sorted, DataSet& data,
                          const TOpenBookingsSelection& selection)
        : QStyledItemDelegate(&grid), m_grid(grid), m_sorted(sorted), m_data(data), m_selection(selection)
    {
    }
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QStyleOptionViewItem prepared = option;
        initStyleOption(&prepared, index);
        // The index comes from the sorted view, so its row is not the row in the data set. The
        // proxy leaves column numbers alone and moved headers are purely visual, which is why the
        // source column can serve as field index below.
        const QModelIndex row = m_sorted.mapToSource(index);
        if (m_data.Fields(row.column()).FieldName() == kAmount) {
            const QVariant amount = index.data(Qt::EditRole);
            prepared.text = amount.isNull() ? QString() : FormatFloat(QStringLiteral("0.00"), amount.toDouble());
            prepared.displayAlignment = Qt::AlignRight | Qt::AlignVCenter;
        }
        // Empty amounts are tolerated only when the option is set and forms are being printed.
        // Either condition alone leaves them to the normal check.
        const bool ignoreEmptyAmounts = GlobalOptions().DruckLeereBetraege && m_selection.PrintFormsMode();
        TXDBGridHelper::CellColoredHighlighting(m_grid, m_data, *painter, prepared, row, nullptr, ignoreEmptyAmounts,
                                                true);
    }

private:
    QAbstractItemView& m_grid;
    const QSortFilterProxyModel& m_sorted;
    DataSet& m_data;
    const TOpenBookingsSelection& m_selection;
};

} // namespace

TOffeneBuchungenForm::TOffeneBuchungenForm(Connection& connection, QWidget* parent)
    : QDialog(parent), m_selection(std::make_unique<TOpenBookingsSelection>(connection))
{
    setWindowTitle(QStringLiteral("Buchungen übertragen"));
    setObjectName(QStringLiteral("OffeneBuchungenForm"));
    setProperty("HelpContext", 60);
    setProperty("HelpKeyword", QStringLiteral("OffeneBuchungen"));
    auto* layout = new QVBoxLayout(this);

    m_grid = new QTableView(this);
    m_grid->setObjectName(QStringLiteral("dbg_offene"));
    m_grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Tab leaves the list: through its cells it would wrap round for good.
    m_grid->setTabKeyNavigation(false);
    m_model = new TOpenBookingsModel(m_selection->Data(), this);
    m_sorted = new QSortFilterProxyModel(this);
    // Sorts by the values behind the cells and not by their text, where 10 would come before 9.
    m_sorted->setSortRole(Qt::EditRole);
    m_sorted->setSourceModel(m_model);
    m_grid->setModel(m_sorted);
    m_grid->setItemDelegate(new TOpenBookingsDelegate(*m_grid, *m_sorted, m_selection->Data(), *m_selection));
    m_grid->setSortingEnabled(true);
    // A model reset makes the header set up its sections afresh, so hidden columns and their order
    // have to be laid out again. The grid got its model earlier and therefore handles the reset
    // before this slot runs.
    connect(m_sorted, &QAbstractItemModel::modelReset, this, [this] { LayOutColumns(); });
    LayOutColumns();
    if (const Field* date = m_selection->Data().FindField(QStringLiteral("Datum")))
        m_grid->sortByColumn(date->Index(), Qt::AscendingOrder);
    layout->addWidget(m_grid, 1);

    auto* dates = new QGridLayout;
    // Radio buttons with the same parent exclude each other. These three belong to the dialog and
    // the two kinds below to their group box, so a date choice and a kind can be checked at the
    // same time.
    m_all = new QRadioButton(QStringLiteral("Alle offenen &Buchungen"), this);
    m_today = new QRadioButton(QStringLiteral("Offene Buchungen bi&s heute"), this);
    m_untilDate = new QRadioButton(QStringLiteral("&Offene Buchungen bis:"), this);
    m_date = new TDateField(this);
    m_date->SetDate(Clock::Now().date());
    m_all->setObjectName(QStringLiteral("rdb_offeneall"));
    m_today->setObjectName(QStringLiteral("rdb_offeneheute"));
    m_untilDate->setObjectName(QStringLiteral("rdb_AllTransactionsuntildate"));
    m_date->setObjectName(QStringLiteral("OffeneDate"));
    dates->addWidget(m_all, 0, 0);
    dates->addWidget(m_today, 1, 0);
    dates->addWidget(m_untilDate, 2, 0);
    dates->addWidget(m_date, 2, 1);
    layout->addLayout(dates);

    m_kind = new QGroupBox(QStringLiteral(" Buchungsart "), this);
    auto* kinds = new QHBoxLayout(m_kind);
    m_transfer = new QRadioButton(QStringLiteral("Überweisung"), m_kind);
    m_debit = new QRadioButton(TOpenBookingsSelection::DebitCaption(), m_kind);
    m_kind->setObjectName(QStringLiteral("Buchungskind"));
    m_transfer->setObjectName(QStringLiteral("buchungueberweisung"));
    m_debit->setObjectName(QStringLiteral("buchunglastschrift"));
    m_transfer->setChecked(true);
    kinds->addWidget(m_transfer);
    kinds->addWidget(m_debit);
    layout->addWidget(m_kind);

    m_count = new QLabel(this);
    m_count->setObjectName(QStringLiteral("lab_offeneanzahl"));
    m_sum = new QLabel(this);
    m_sum->setObjectName(QStringLiteral("lab_offenesum"));
    m_fileDate = new QLabel(this);
    m_fileDate->setObjectName(QStringLiteral("lab_filedate"));
    // Stays hidden until ShowExecutionDate has a text for it.
    m_fileDate->hide();
    layout->addWidget(m_count);
    layout->addWidget(m_sum);
    layout->addWidget(m_fileDate);

    auto* path = new QHBoxLayout;
    m_pathLabel = new QLabel(QStringLiteral("DTA-Dateipfad:"), this);
    m_destination = new TQevPathEdit(this);
    m_destination->setObjectName(QStringLiteral("EdDestination"));
    m_destination->SetFolderMode(true);
    path->addWidget(m_pathLabel);
    path->addWidget(m_destination, 1);
    layout->addLayout(path);
    m_pathLabel->hide();
    m_destination->hide();

    m_swap = new QCheckBox(QStringLiteral(" &Empfänger und Absender vertauschen"), this);
    m_swap->hide();
    layout->addWidget(m_swap);

    auto* buttons = new QDialogButtonBox(this);
    m_ok = buttons->addButton(QStringLiteral("&OK"), QDialogButtonBox::AcceptRole);
    m_ok->setObjectName(QStringLiteral("btn_offenebuchok"));
    m_ok->setDefault(true);
    buttons->addButton(QStringLiteral("&Abbrechen"), QDialogButtonBox::RejectRole);
    ConnectHelpButton(*buttons->addButton(QStringLiteral("&Hilfe"), QDialogButtonBox::HelpRole), *this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);

    // The clicked signal comes from the user's action and not from setChecked. Code that checks a
    // button itself must therefore call ApplySelection afterwards, as showEvent does.
    for (QRadioButton* button : {m_all, m_today, m_untilDate})
        connect(button, &QRadioButton::clicked, this, [this] {
            m_date->setEnabled(m_untilDate->isChecked());
            ApplySelection();
        });
    for (QRadioButton* button : {m_transfer, m_debit})
        connect(button, &QRadioButton::clicked, this, [this] {
            // Swapping goes with transfers only. The tick survives while the box is disabled, so
            // done tests the enabled state as well.
            m_swap->setEnabled(m_transfer->isChecked());
            ApplySelection();
        });
    connect(m_date, &TDateField::DateChanged, this, [this] { ApplySelection(); });
    // A folder picked with "..." is taken at once; typing only when the edit is left.
    m_destination->OnKeyDown = [this](QObject*, int&, Qt::KeyboardModifiers) { m_takeDestinationChanges = false; };
    m_destination->OnKeyUp = [this](QObject*, int&, Qt::KeyboardModifiers) { m_takeDestinationChanges = true; };
    m_destination->OnChange = [this](QObject*) {
        if (m_takeDestinationChanges)
            DestinationChanged();
    };
    m_destination->OnExit = [this](QObject*) { DestinationChanged(); };
    // Wide enough that the amounts show without scrolling.
    resize(860, 540);
}

// Members are destroyed before the QDialog base deletes the child widgets, so the selection goes
// first. Without a model the grid has no cells left that would make the delegate read it.
TOffeneBuchungenForm::~TOffeneBuchungenForm()
{
    // The grid outlives the selection's data while the dialog base class hides it.
    m_grid->setModel(nullptr);
}

void TOffeneBuchungenForm::LayOutColumns()
{
    DataSet& data = m_selection->Data();
    // A data set without fields has no columns to arrange; the modelReset connection calls this
    // again once the model is reset.
    if (data.FieldCount() == 0)
        return;
    QStringList shown;
    for (const auto& column : FixedColumns())
        shown << column.first;
    // Mandate references are shown only when SEPA mode is on and debits are possible, so a change
    // to either has to be followed by a new layout.
    if (!(m_selection->SEPAMode() && m_selection->IsDebitEnabled()))
        shown.removeOne(kMandate);
    // The configured number is capped: 20 shows 14 purpose lines, 2 shows two, and 0 shows none.
    for (int line = 1; line <= qMin(int(GlobalOptions().AnzVwz), kPurposeLines); ++line)
        shown << TDatamod::PurposeFieldName(line);
    QHeaderView* header = m_grid->horizontalHeader();
    // Everything is hidden first, so columns from an earlier layout and fields not listed in shown
    // do not remain visible.
    for (int column = 0; column < data.FieldCount(); ++column)
        m_grid->setColumnHidden(column, true);
    // Advances only for fields that exist, so a missing one leaves no gap: without RcptKto,
    // RcptBlz moves to position 2 instead of 3. The visual index is looked up anew for each field
    // because every move shifts other sections.
    int position = 0;
    for (const QString& name : shown)
        if (const Field* field = data.FindField(name)) {
            m_grid->setColumnHidden(field->Index(), false);
            header->moveSection(header->visualIndex(field->Index()), position++);
        }
    // Accounts and IBANs whole, as far as the rows on screen need.
    m_grid->resizeColumnsToContents();
}

void TOffeneBuchungenForm::SetSEPAMode(bool value)
{
    // Must precede the layout, which asks the selection for the mode to decide on the mandate
    // column.
    m_selection->SetSEPAMode(value);
    LayOutColumns();
    setWindowTitle(QStringLiteral("SEPA-XML-Datei erstellen"));
    m_pathLabel->setText(QStringLiteral("SEPA-Dateipfad"));
}

void TOffeneBuchungenForm::DisableDebits()
{
    m_selection->DisableDebits();
    // The disabled button is also what showEvent checks, so transfer stays chosen there even if
    // CurrentBookingIsDebit is set.
    m_debit->setEnabled(false);
    m_transfer->setChecked(true);
    LayOutColumns();
}

void TOffeneBuchungenForm::SetPrintFormsMode(bool value)
{
    // The visibility of this box doubles as the dialog's record of the mode: IsPrintFormsMode
    // reads it back.
    m_swap->setVisible(value);
    if (value)
        m_selection->SetPrintFormsMode(true);
    DisableDebits();
    if (value)
        for (QWidget* widget : {static_cast<QWidget*>(m_pathLabel), static_cast<QWidget*>(m_destination)})
            widget->hide();
    m_kind->hide();
}

void TOffeneBuchungenForm::SetDestination(const QString& path)
{
    // The file name is taken over only while the path row is still hidden, that is on the first
    // call. Later calls change the folder and the displayed path but keep the remembered name,
    // which DestinationChanged appends to a newly picked folder.
    if (m_pathLabel->isHidden())
        DestinationFileName = ExtractFileName(path);
    DestinationFolder = ExtractFilePath(path);
    m_pathLabel->setVisible(true);
    m_destination->setVisible(true);
    // Keeps a change raised by SetPath from being handled as user input, which would lead back
    // through DestinationChanged into this method.
    m_takeDestinationChanges = false;
    m_destination->SetPath(path);
    m_takeDestinationChanges = true;
}

QString TOffeneBuchungenForm::GetDestination() const
{
    return m_destination->Path();
}

bool TOffeneBuchungenForm::IsDebit() const
{
    return m_selection->IsDebit();
}

bool TOffeneBuchungenForm::IsDebitEnabled() const
{
    return m_selection->IsDebitEnabled();
}

bool TOffeneBuchungenForm::IsPrintFormsMode() const
{
    // Asks for isHidden because isVisible is also false for a child whose dialog is not on screen
    // yet, and the mode has to be readable before showing.
    return !m_swap->isHidden();
}

void TOffeneBuchungenForm::DestinationChanged()
{
    const QString text = m_destination->Path();
    // The test asks the file system, so only an existing folder counts. If "out" exists and the
    // remembered name is "a.txt", the edit then shows "a.txt" inside "out"; other text is split at
    // its last delimiter into folder and file name.
    if (QFileInfo(text).isDir()) {
        DestinationFolder = IncludeTrailingPathDelimiter(text);
        SetDestination(DestinationFolder + DestinationFileName);
        return;
    }
    DestinationFolder = ExtractFilePath(text);
    DestinationFileName = ExtractFileName(text);
}

void TOffeneBuchungenForm::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Each showing starts from AllOpen and today's date, not from the buttons as they were left.
    // The date field is disabled because "until date" is never the starting choice.
    m_all->setChecked(AllOpen);
    m_today->setChecked(!AllOpen);
    m_date->setEnabled(false);
    m_date->SetDate(Clock::Now().date());
    m_debit->setText(TOpenBookingsSelection::DebitCaption());
    const bool debit = m_debit->isEnabled() && CurrentBookingIsDebit;
    (debit ? m_debit : m_transfer)->setChecked(true);
    // Has to come before the notices: ShowExecutionDate looks at the count and the dates of the
    // bookings selected here.
    ApplySelection();
    const QString warning = m_selection->PurposeLineWarning();
    if (!warning.isEmpty())
        TDialog::ShowMessage(warning, TMsgDlgType::mtWarning, {TMsgDlgBtn::mbOK}, TMsgDlgBtn::mbOK);
    if (!m_selection->SEPAMode() && !m_selection->PrintFormsMode())
        ShowExecutionDate();
}

void TOffeneBuchungenForm::ApplySelection()
{
    // Handed over before the date is checked, so the selection knows the kind even when the method
    // returns early.
    m_selection->SetDebit(m_debit->isChecked());
    if (m_untilDate->isChecked() && !m_date->Date().isValid()) {
        // No other day is put in place of a text that is no date: nothing can be taken.
        m_ok->setEnabled(false);
        // The selection is not applied, so count and sum keep their previous texts. OK stays
        // disabled until a later call gets past this check and asks CanAccept.
        return;
    }
    if (m_untilDate->isChecked())
        m_selection->SetDateChoice(TOpenBookingsDateChoice::UntilDate, m_date->Date());
    else
        m_selection->SetDateChoice(m_today->isChecked() ? TOpenBookingsDateChoice::UntilToday
                                                        : TOpenBookingsDateChoice::AllOpen);
    m_selection->ApplySelection();
    m_ok->setEnabled(m_selection->CanAccept());
    m_count->setText(m_selection->CountText());
    m_sum->setText(m_selection->SumText());
}

void TOffeneBuchungenForm::ShowExecutionDate()
{
    // EarliestDate is an optional callback; when none is set, today counts as the earliest day.
    const QDate earliest = EarliestDate ? EarliestDate() : Clock::Now().date();
    // The order of the conditions matters: the data module is used only after it is known to
    // exist, and dates are compared only when there are bookings.
    const bool different = Datamod() && m_selection->Count() > 0
                           && Datamod()->HasDifferentDates(m_selection->Data(), QStringLiteral("Datum"));
    const TExecutionDateNotice notice = TOpenBookingsSelection::ExecutionDateNotice(earliest, different);
    if (!notice.Warning.isEmpty())
        TDialog::ShowMessage(notice.Warning, TMsgDlgType::mtWarning, {TMsgDlgBtn::mbOK}, TMsgDlgBtn::mbOK);
    m_fileDate->setText(notice.Label);
    // An empty label text hides the line, so no notice from an earlier showing remains.
    m_fileDate->setVisible(!notice.Label.isEmpty());
}

// Accepting and rejecting both end here. The widgets are read before the base call, because
// QDialog::done hides the dialog and isVisible would then be false for the path edit.
void TOffeneBuchungenForm::done(int result)
{
    if (result == QDialog::Accepted) {
        // Return accepts while the path edit still has the focus: its text counts.
        if (m_destination->isVisible())
            DestinationChanged();
        if (IsPrintFormsMode())
            m_selection->SetPrintOptions(m_swap->isEnabled() && m_swap->isChecked());
        // Stored on acceptance only, so cancelling leaves the earlier preference. It knows just
        // two states: accepting with "until date" stores false, which showEvent turns into "until
        // today".
        AllOpen = m_all->isChecked();
    }
    // Runs after the print options have been handed over and also when the user cancels.
    m_selection->FinishSelection();
    QDialog::done(result);
}
