/*
 * Calculates a cash discount and shows the resulting purpose lines while the fields are being
 * filled in. A change to a field or the check box runs UpdatePreview, which collects the widgets
 * with Input and lets DiscountPreview do the work. BuildPurposeLines and the check on closing use
 * the same Input, so preview, result and check rest on the same texts. Closing with OK goes
 * through CheckClose, which can keep the dialog open.
 */
#include "ui/DiscountDialog.h"

#include "framework/Qev.UI.Dialogs.h"
#include "ui/EntryWidgets.h"
#include "ui/HelpCommands.h"

#include <QCheckBox>
#include <QFontDatabase>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>

namespace {

// The order must match the lines array in UpdatePreview, and there must be a name for each label
// in m_preview.
const char* const PreviewNames[] = {"KdNrLab", "RnLab", "BruttoLab", "SkontoLab", "NettoLab", "BuLab"};

QLineEdit* NewEdit(QWidget* parent, const char* name, int maxLength, QValidator* validator)
{
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(QString::fromLatin1(name));
    edit->setMaxLength(maxLength);
    if (validator) {
        // The validator arrives without a parent; the edit takes it over and deletes it with
        // itself. With a null validator no key is refused.
        validator->setParent(edit);
        edit->setValidator(validator);
    }
    return edit;
}

QValidator* AmountCharacters()
{
    // Digits, comma, point and both signs; the hyphen is escaped so that it stands for itself and
    // not for a range.
    return new TCharacterValidator(QStringLiteral("0-9,.+\\-"), false);
}

} // namespace

TDiscountForm::TDiscountForm(QWidget* parent)
    : TQEVForm(parent)
{
    setObjectName(QStringLiteral("DiscountForm"));
    setWindowTitle(QStringLiteral("Skontoberechnung"));
    setProperty("HelpContext", 40);
    setProperty("HelpKeyword", QStringLiteral("Skonto"));
    auto* body = new QWidget(this);
    auto* layout = new QVBoxLayout(body);
    auto* columns = new QHBoxLayout;
    auto* fields = new QGridLayout;
    m_customer = NewEdit(body, "KdNrEd", 16, TCharacterValidator::ForText(nullptr));
    m_invoice = NewEdit(body, "RnNrEd", 14, TCharacterValidator::ForText(nullptr));
    // Read as a whole like the booking's amount: no key is refused and no length cut.
    m_gross = NewEdit(body, "BruttoEd", 32767, nullptr);
    m_percent = NewEdit(body, "SkontoEd", 5, AmountCharacters());
    m_net = NewEdit(body, "NettoEd", 12, nullptr);
    // Filled in by UpdatePreview alone.
    m_net->setReadOnly(true);
    m_bookingAccount = NewEdit(body, "BuEd", 21, TCharacterValidator::ForText(nullptr));
    for (QLineEdit* amount : {m_gross, m_percent, m_net})
        amount->setAlignment(Qt::AlignRight);
    const std::pair<const char*, QLineEdit*> rows[] = {
        {"Kundennummer: ", m_customer}, {"Rechnungsnummer:", m_invoice}, {"Brutto/ Betrag:", m_gross},
        {"Skonto (%):", m_percent},     {"Netto:", m_net},               {"Buchungskonto:", m_bookingAccount}};
    int row = 0;
    for (const auto& [caption, edit] : rows) {
        auto* label = new QLabel(QString::fromUtf8(caption), body);
        label->setBuddy(edit);
        fields->addWidget(label, row, 0);
        fields->addWidget(edit, row++, 1);
        // m_net is one of these edits, so UpdatePreview setting a new net amount calls itself once
        // more. It ends there, because setting the same text again emits no textChanged.
        connect(edit, &QLineEdit::textChanged, this, [this] { UpdatePreview(); });
    }
    columns->addLayout(fields);

    auto* preview = new QGroupBox(QStringLiteral("Verwendungszweck"), body);
    auto* previewLayout = new QVBoxLayout(preview);
    const QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    for (size_t line = 0; line < m_preview.size(); ++line) {
        auto* label = new QLabel(preview);
        label->setObjectName(QString::fromLatin1(PreviewNames[line]));
        label->setFont(fixed);
        // Reserves room for 27 wide characters, so lines up to that length do not change the
        // dialog's width while typing.
        label->setMinimumWidth(QFontMetrics(fixed).horizontalAdvance(QString(27, u'W')));
        previewLayout->addWidget(label);
        m_preview[line] = label;
    }
    previewLayout->addStretch();
    columns->addWidget(preview);
    layout->addLayout(columns);

    m_smallDiscount = new QCheckBox(QStringLiteral("Nur den  Skontobetrag in eine Verwendungszweckzeile einfügen"), body);
    m_smallDiscount->setObjectName(QStringLiteral("SmallDiscountBox"));
    connect(m_smallDiscount, &QCheckBox::toggled, this, [this] { UpdatePreview(); });
    layout->addWidget(m_smallDiscount);

    auto* buttons = new QHBoxLayout;
    auto* help = new QPushButton(QStringLiteral("&Hilfe"), body);
    ConnectHelpButton(*help, *this);
    auto* ok = new QPushButton(QStringLiteral("OK"), body);
    ok->setObjectName(QStringLiteral("OKBtn"));
    ok->setDefault(true);
    auto* cancel = new QPushButton(QStringLiteral("Abbrechen"), body);
    cancel->setObjectName(QStringLiteral("CancelBtn"));
    buttons->addWidget(help);
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);
    setCentralWidget(body);

    connect(ok, &QPushButton::clicked, this, [this] { SetModalResult(mrOk); });
    // Cancelling gives mrAbort, so callers should test for mrOk rather than for a particular
    // cancel value.
    connect(cancel, &QPushButton::clicked, this, [this] { SetModalResult(mrAbort); });
    // Covers the main and the keypad Enter key. The shortcut takes the key before the focused edit
    // sees it, so Enter does not cause that edit's editingFinished.
    for (const QKeySequence key : {QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter)})
        connect(new QShortcut(key, this), &QShortcut::activated, ok, &QPushButton::click);
    connect(new QShortcut(QKeySequence(Qt::Key_Escape), this), &QShortcut::activated, cancel, &QPushButton::click);
    // Typing removes the mark at once; the text is judged again when the field is left or OK is
    // pressed.
    connect(m_gross, &QLineEdit::textEdited, this, [this] { MarkRefusedText(m_gross, {}); });
    connect(m_gross, &QLineEdit::editingFinished, this, [this] { GrossFinished(); });
    OnCloseQuery = [this](QObject*, bool& canClose) { CheckClose(canClose); };
    // Waits until the labels and the check box exist, since UpdatePreview uses them all.
    UpdatePreview();
}

void TDiscountForm::GrossFinished()
{
    // A readable amount is rewritten in its standard form, which also refreshes the preview; an
    // unreadable one stays as typed and is marked with the reason. The comparison avoids a
    // needless textChanged.
    const TAmountText read = CheckGrossText(m_gross->text());
    if (read.Cents && m_gross->text() != GrossShown(*read.Cents))
        m_gross->setText(GrossShown(*read.Cents));
    MarkRefusedText(m_gross, read.Issue);
}

void TDiscountForm::SetBrutto(Currency gross)
{
    m_gross->setText(GrossText(gross));
}

void TDiscountForm::SetSkontoPercent(double percent)
{
    m_percent->setText(PercentText(percent));
}

void TDiscountForm::SetSmallDiscount(bool small)
{
    m_smallDiscount->setChecked(small);
}

void TDiscountForm::SetPurposeLineCount(int count)
{
    m_purposeLineCount = count;
    // The count has no widget whose signal could refresh the preview, unlike the amount,
    // percentage and check box set above.
    UpdatePreview();
}

Currency TDiscountForm::GetBrutto() const
{
    // Read from the text on each call and not stored, so discount and net amount follow whatever
    // the fields hold at that moment, including a percentage CheckClose has replaced.
    return ReadGross(m_gross->text());
}

double TDiscountForm::GetSkontoPercent() const
{
    return ReadPercent(m_percent->text());
}

Currency TDiscountForm::GetDiscountAmount() const
{
    return DiscountAmount(GetBrutto(), GetSkontoPercent());
}

Currency TDiscountForm::GetNetto() const
{
    return NetAmount(GetBrutto(), GetSkontoPercent());
}

bool TDiscountForm::IsSmallDiscount() const
{
    return m_smallDiscount->isChecked();
}

QString TDiscountForm::BuildPurposeLines() const
{
    // The leading colons pick the free function; inside the class the plain name would find this
    // member instead.
    return ::BuildPurposeLines(Input());
}

TDiscountInput TDiscountForm::Input() const
{
    // Amount and percentage are passed on as typed; reading them is left to the functions that
    // receive the input.
    TDiscountInput input;
    input.CustomerNumber = m_customer->text();
    input.InvoiceNumber = m_invoice->text();
    input.GrossText = m_gross->text();
    input.PercentText = m_percent->text();
    input.BookingAccount = m_bookingAccount->text();
    input.SmallDiscount = IsSmallDiscount();
    input.PurposeLineCount = m_purposeLineCount;
    return input;
}

void TDiscountForm::UpdatePreview()
{
    // One call yields both the net field and the six lines, so they cannot come from different
    // states of the fields.
    const TDiscountPreview preview = DiscountPreview(Input());
    m_net->setText(preview.Net);
    // Same order as PreviewNames, since the position alone links a text to its label.
    const QString lines[] = {preview.Customer, preview.Invoice, preview.Gross,
                             preview.Discount, preview.NetLine, preview.BookingAccount};
    for (size_t line = 0; line < m_preview.size(); ++line)
        m_preview[line]->setText(lines[line]);
}

void TDiscountForm::CheckClose(bool& canClose)
{
    canClose = true;
    // Closing by any way other than OK is allowed without a check, so unreadable entries do not
    // hold up cancelling.
    if (ModalResult() != mrOk)
        return;
    // Needed because OK by the Enter key leaves the focus in the edit, and a gross amount just
    // typed would otherwise be neither rewritten nor marked.
    GrossFinished();
    const TDiscountInput input = Input();
    // Decided on the input as the user left it, before the percentage is replaced: for 120 the
    // check sees 120, and the field then changes to the clamped text. Exactly 100 is left alone.
    const QString refusal = DiscountCloseRefusal(input);
    if (ReadPercent(input.PercentText) > 100.0)
        m_percent->setText(ClampedPercentText());
    // Without a refusal the dialog closes, and the getters then read the replaced percentage.
    if (refusal.isEmpty())
        return;
    TDialog::ShowMessage(refusal, TMsgDlgType::mtError, {TMsgDlgBtn::mbOK}, TMsgDlgBtn::mbOK);
    canClose = false;
}
