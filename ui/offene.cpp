/*
 * Dialog for choosing which open bookings to transfer, as transfers or debits and up to which
 * date, with a grid, a count and a sum. The radio buttons and the date field feed ApplySelection,
 * which pushes their state into m_selection and reads back whether OK is allowed and the texts to
 * show. The selection object does the filtering; the form holds the controls and the destination
 * path. The mode setters belong before the dialog is shown, because showEvent uses their results
 * to pick the booking kind and to decide on the execution date notice. Every way through done ends
 * the selection.
 */
#include "ui/offene.h"

#include "framework/Qev.UI.Dialogs.h"
#include "payments/VelmoOptions.h"
#include "platform/clock/Clock.h"
#include "platform/db/DataSetTableModel.h"
#include "platform/rtl/FileName.h"
#include "storage/DataModule.h"
#include "ui/core/AutomationServices.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>
#include <QVBoxLayout>

TOffeneBuchungenForm::TOffeneBuchungenForm(Connection& connection, IFolderChooser& folders, QWidget* parent)
    : QDialog(parent), m_selection(std::make_unique<TOpenBookingsSelection>(connection)), m_folders(folders)
{
    setWindowTitle(QStringLiteral("Buchungen übertragen"));
    setObjectName(QStringLiteral("OffeneBuchungenForm"));
    auto* layout = new QVBoxLayout(this);

    m_grid = new QTableView(this);
    m_grid->setObjectName(QStringLiteral("dbg_offene"));
    m_grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_grid->setSortingEnabled(false);
    // The model sits directly on the selection's data set, so ApplySelection has no separate step
    // for filling the grid.
    m_model = new DataSetTableModel(m_selection->Data(), this);
    m_grid->setModel(m_model);
    layout->addWidget(m_grid, 1);

    auto* dates = new QGridLayout;
    m_all = new QRadioButton(QStringLiteral("Alle offenen &Buchungen"), this);
    m_today = new QRadioButton(QStringLiteral("Offene Buchungen bi&s heute"), this);
    m_untilDate = new QRadioButton(QStringLiteral("&Offene Buchungen bis:"), this);
    m_date = new QDateEdit(Clock::Now().date(), this);
    m_date->setCalendarPopup(true);
    dates->addWidget(m_all, 0, 0);
    dates->addWidget(m_today, 1, 0);
    dates->addWidget(m_untilDate, 2, 0);
    dates->addWidget(m_date, 2, 1);
    layout->addLayout(dates);

    m_kind = new QGroupBox(QStringLiteral(" Buchungsart "), this);
    auto* kinds = new QHBoxLayout(m_kind);
    // Radio buttons exclude each other per parent. With m_kind as parent these two form a group of
    // their own, so picking a kind leaves the date choice, whose buttons belong to the dialog,
    // untouched.
    m_transfer = new QRadioButton(QStringLiteral("Überweisung"), m_kind);
    m_debit = new QRadioButton(TOpenBookingsSelection::DebitCaption(), m_kind);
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
    m_fileDate->hide();
    layout->addWidget(m_count);
    layout->addWidget(m_sum);
    layout->addWidget(m_fileDate);

    auto* path = new QHBoxLayout;
    m_pathLabel = new QLabel(QStringLiteral("DTA-Dateipfad:"), this);
    m_destination = new QLineEdit(this);
    m_destination->setObjectName(QStringLiteral("EdDestination"));
    m_browse = new QPushButton(QStringLiteral("..."), this);
    path->addWidget(m_pathLabel);
    path->addWidget(m_destination, 1);
    path->addWidget(m_browse);
    layout->addLayout(path);
    // The path row stays hidden until SetDestination is called, and that method reads the hidden
    // state to recognise its first call. The casts give the list one element type.
    for (QWidget* widget : {static_cast<QWidget*>(m_pathLabel), static_cast<QWidget*>(m_destination),
                            static_cast<QWidget*>(m_browse)})
        widget->hide();

    m_swap = new QCheckBox(QStringLiteral(" &Empfänger und Absender vertauschen"), this);
    m_swap->hide();
    layout->addWidget(m_swap);

    auto* buttons = new QDialogButtonBox(this);
    m_ok = buttons->addButton(QStringLiteral("&OK"), QDialogButtonBox::AcceptRole);
    m_ok->setObjectName(QStringLiteral("btn_offenebuchok"));
    m_ok->setDefault(true);
    buttons->addButton(QStringLiteral("&Abbrechen"), QDialogButtonBox::RejectRole);
    // There is no help to open yet.
    buttons->addButton(QStringLiteral("&Hilfe"), QDialogButtonBox::HelpRole)->setEnabled(false);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);

    // The clicked signal comes from the user's action and not from setChecked, so code that
    // presets these buttons has to call ApplySelection itself.
    for (QRadioButton* button : {m_all, m_today, m_untilDate})
        connect(button, &QRadioButton::clicked, this, [this] {
            m_date->setEnabled(m_untilDate->isChecked());
            ApplySelection();
        });
    for (QRadioButton* button : {m_transfer, m_debit})
        connect(button, &QRadioButton::clicked, this, [this] {
            // Swapping is offered for transfers only. Disabling the box keeps its check mark,
            // which is why done tests both states.
            m_swap->setEnabled(m_transfer->isChecked());
            ApplySelection();
        });
    connect(m_date, &QDateEdit::dateChanged, this, [this] { ApplySelection(); });
    connect(m_destination, &QLineEdit::editingFinished, this, [this] { DestinationChanged(); });
    connect(m_browse, &QPushButton::clicked, this, [this] { Browse(); });
}

TOffeneBuchungenForm::~TOffeneBuchungenForm() = default;

void TOffeneBuchungenForm::SetSEPAMode(bool value)
{
    m_selection->SetSEPAMode(value);
    setWindowTitle(QStringLiteral("SEPA-XML-Datei erstellen"));
    m_pathLabel->setText(QStringLiteral("SEPA-Dateipfad"));
}

void TOffeneBuchungenForm::DisableDebits()
{
    m_selection->DisableDebits();
    m_debit->setEnabled(false);
    // Only the button changes here; the selection learns of it at the next ApplySelection, which
    // showEvent runs.
    m_transfer->setChecked(true);
}

void TOffeneBuchungenForm::SetPrintFormsMode(bool value)
{
    // The box's own hidden flag doubles as the form's record of the mode, see IsPrintFormsMode.
    m_swap->setVisible(value);
    if (value)
        m_selection->SetPrintFormsMode(true);
    DisableDebits();
    // Hiding the row also makes the next SetDestination behave like a first call: it shows the row
    // again and takes the file name from its path.
    if (value)
        for (QWidget* widget : {static_cast<QWidget*>(m_pathLabel), static_cast<QWidget*>(m_destination),
                                static_cast<QWidget*>(m_browse)})
            widget->hide();
    m_kind->hide();
}

void TOffeneBuchungenForm::SetDestination(const QString& path)
{
    // The file name is taken only while the row is still hidden. Later calls, such as the one from
    // DestinationChanged, change the folder and keep the remembered name.
    if (m_pathLabel->isHidden())
        DestinationFileName = ExtractFileName(path);
    DestinationFolder = ExtractFilePath(path);
    for (QWidget* widget : {static_cast<QWidget*>(m_pathLabel), static_cast<QWidget*>(m_destination),
                            static_cast<QWidget*>(m_browse)})
        widget->setVisible(true);
    const QSignalBlocker quiet(m_destination);
    m_destination->setText(path);
}

QString TOffeneBuchungenForm::GetDestination() const
{
    return m_destination->text();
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
    // isHidden reports the explicit flag, so the answer is right even before the dialog is on
    // screen, when isVisible would still be false.
    return !m_swap->isHidden();
}

void TOffeneBuchungenForm::DestinationChanged()
{
    const QString text = m_destination->text();
    // A bare folder gets the remembered file name appended: with "a.txt" remembered, entering the
    // existing folder D:\Out gives D:\Out\a.txt. Any other text is split into folder and name, and
    // that name becomes the remembered one.
    if (QFileInfo(text).isDir()) {
        DestinationFolder = IncludeTrailingPathDelimiter(text);
        SetDestination(DestinationFolder + DestinationFileName);
        return;
    }
    DestinationFolder = ExtractFilePath(text);
    DestinationFileName = ExtractFileName(text);
}

void TOffeneBuchungenForm::Browse()
{
    const QString folder = m_folders.ChooseFolder(QStringLiteral("Pfad auswählen"), m_pathLabel->text());
    // An empty result leaves the destination as it was.
    if (folder.isEmpty())
        return;
    m_destination->setText(folder);
    // setText does not emit editingFinished, so the folder has to be processed by hand.
    DestinationChanged();
}

void TOffeneBuchungenForm::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Checking one button of the group clears the others, so exactly one of the two ends up
    // checked whatever AllOpen holds.
    m_all->setChecked(AllOpen);
    m_today->setChecked(!AllOpen);
    m_date->setEnabled(false);
    m_date->setDate(Clock::Now().date());
    m_debit->setText(TOpenBookingsSelection::DebitCaption());
    // The kind follows the current booking, but a disabled debit button wins: after DisableDebits
    // even a debit booking starts as a transfer.
    const bool debit = m_debit->isEnabled() && CurrentBookingIsDebit;
    (debit ? m_debit : m_transfer)->setChecked(true);
    // Needed because the setChecked calls above trigger no clicked handler. The warning below is
    // asked for only once the selection is in place.
    ApplySelection();
    const QString warning = m_selection->PurposeLineWarning();
    if (!warning.isEmpty())
        TDialog::ShowMessage(warning, TMsgDlgType::mtWarning, {TMsgDlgBtn::mbOK}, TMsgDlgBtn::mbOK);
    if (!m_selection->SEPAMode() && !m_selection->PrintFormsMode())
        ShowExecutionDate();
}

void TOffeneBuchungenForm::ApplySelection()
{
    // Kind and date choice must both be set before the selection is applied, and the OK state,
    // count and sum are read only afterwards.
    m_selection->SetDebit(m_debit->isChecked());
    if (m_untilDate->isChecked())
        m_selection->SetDateChoice(TOpenBookingsDateChoice::UntilDate, m_date->date());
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
    // Without an EarliestDate callback, today is the earliest date.
    const QDate earliest = EarliestDate ? EarliestDate() : Clock::Now().date();
    // The dates are compared only when there is a data module and at least one booking; otherwise
    // they count as not different.
    const bool different = Datamod() && m_selection->Count() > 0
                           && Datamod()->HasDifferentDates(m_selection->Data(), QStringLiteral("Datum"));
    const TExecutionDateNotice notice = TOpenBookingsSelection::ExecutionDateNotice(earliest, different);
    if (!notice.Warning.isEmpty())
        TDialog::ShowMessage(notice.Warning, TMsgDlgType::mtWarning, {TMsgDlgBtn::mbOK}, TMsgDlgBtn::mbOK);
    m_fileDate->setText(notice.Label);
    // An empty label text hides the line, so no blank row remains.
    m_fileDate->setVisible(!notice.Label.isEmpty());
}

void TOffeneBuchungenForm::done(int result)
{
    // Options and the date choice are kept only on OK. "Until date" is stored as AllOpen false, so
    // the next showing starts with "until today".
    if (result == QDialog::Accepted) {
        if (IsPrintFormsMode())
            m_selection->SetPrintOptions(m_swap->isEnabled() && m_swap->isChecked());
        AllOpen = m_all->isChecked();
    }
    // Runs on cancel too, since accept and reject both end here, and before the base class closes
    // the dialog and reports the result.
    m_selection->FinishSelection();
    QDialog::done(result);
}
