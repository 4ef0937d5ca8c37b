/*
 * Builds the entry panel for one booking and ties its fields to the dataset, the helpers and the
 * window's actions. The constructor creates the widgets and then binds them; bank lookup, amount
 * checks, templates and the key handlers start to work once AttachHelpers has been called. What
 * the user types reaches the booking through the binder, while text set by code takes the way
 * through SetEditText. UpdateRecord settles a half-typed amount or date before the binder writes.
 * Callers address the edits by TEntryField, by purpose line counted from 1, or by a data position
 * that covers both groups.
 */
#include "ui/MainEntryForm.h"

#include "framework/Qev.UI.DBFilterEdit.h"
#include "platform/rtl/Currency.h"
#include "ui/DateField.h"
#include "ui/EntryWidgets.h"
#include "ui/Ribbon.h"
#include "ui/core/EntryFieldHelpers.h"
#include "ui/core/Templates.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QToolButton>

namespace {

// The position in this list is the transaction type: ShowTransactionType selects the item with
// look.Type, and ShownTransactionType returns the current index. Reordering the items would
// therefore show bookings under the wrong type.
const char* const TransactionTypeItems[] = {"Überweisungsauftrag an", "Lastschriftauftrag an",
                                            "Lohn-/Gehaltszahlung an", "Vermögenswirksame Leistungen an"};

// Sets how many purpose edits are created, bound and laid out. The dataset fields Vwz1 to Vwz14
// and the positions 5 to 18 in DataEdit rest on the same number, so they have to change together
// with it.
constexpr int PurposeLineCount = 14;
constexpr int NameAndPurposeWidth = 27;

QColor FromRgb(quint32 rgb)
{
    return QColor::fromRgb(static_cast<QRgb>(rgb));
}

// Qt has separate key codes for the main Return key and the keypad's Enter; both count here.
bool IsReturn(const QKeyEvent& key)
{
    return key.key() == Qt::Key_Return || key.key() == Qt::Key_Enter;
}

} // namespace

// The window is the QObject parent as well as the stored reference, so it deletes this form at the
// latest when it goes itself. The actions must be complete on entry, because CreatePanel already
// looks some up, and the edits must exist before Bind passes them to the binder.
TMainEntryForm::TMainEntryForm(QMainWindow& window, TDataSource& bookings, const QHash<QString, QAction*>& actions,
                               TRunner run, double scale)
    : QObject(&window)
    , m_window(window)
    , m_actions(actions)
    , m_run(std::move(run))
    , m_scale(scale)
{
    CreatePanel();
    Bind(bookings);
}

// QHash::value gives a null pointer for an unknown name, and the callers use the result directly.
// The hash must therefore hold ABuchungAbschluss, ActionMandateManager and ActionPrinting.
QAction* TMainEntryForm::Action(const char* name) const
{
    return m_actions.value(QString::fromLatin1(name));
}

QLineEdit* TMainEntryForm::NewEdit(const QString& name, const QString& validChars, bool upperCase)
{
    auto* edit = new TQevDBFilterEdit(m_panel);
    edit->setObjectName(name);
    edit->SetValidChars(validChars);
    if (upperCase) {
        edit->SetUpperCase(true);
        // For what arrives another way (an input method, a drop).
        edit->setValidator(new TUpperCaseValidator(edit));
    }
    // textChanged, unlike textEdited, also fires when code sets the text, so OnEdited hears of
    // both. The handler is tested at each change and can be assigned after construction.
    connect(edit, &QLineEdit::textChanged, this, [this] {
        if (OnEdited)
            OnEdited();
    });
    return edit;
}

TDateField* TMainEntryForm::NewDateField(const QString& name)
{
    auto* field = new TDateField(m_panel);
    field->setObjectName(name);
    connect(field, &QLineEdit::textChanged, this, [this] {
        if (OnEdited)
            OnEdited();
    });
    return field;
}

// Lays the panel out in two columns with one running row counter. The row is advanced by the last
// widget placed in it: the name edit goes to row 2, column 0, the template list to row 2, column
// 1, and the counter is then 3. The Create functions that take the row by reference leave it at
// the next free row.
void TMainEntryForm::CreatePanel()
{
    m_panel = new TEntryPanel(&m_window);
    auto* grid = new QGridLayout(m_panel);
    grid->setContentsMargins(18, 14, 18, 14);
    grid->setVerticalSpacing(3);
    int row = 0;
    auto label = [this](const QString& text) { return new QLabel(text, m_panel); };

    m_typeList = new QComboBox(m_panel);
    m_typeList->setObjectName(QStringLiteral("lab_h1_cb"));
    for (const char* item : TransactionTypeItems)
        m_typeList->addItem(QString::fromUtf8(item));
    QFont bold = m_typeList->font();
    bold.setBold(true);
    m_typeList->setFont(bold);
    grid->addWidget(m_typeList, row++, 0, 1, 2, Qt::AlignLeft);

    // This caption and those of the account and the initiator stay empty until ShowTransactionType
    // fills them, since their wording depends on the type.
    m_nameLabel = label({});
    grid->addWidget(m_nameLabel, row++, 0, 1, 2);
    m_name = NewEdit(QStringLiteral("edt_empname"), TQevDBFilterEdit::DefaultValidChars, true);
    m_name->setMaxLength(NameAndPurposeWidth);
    m_templateList = new TTemplateList(m_panel);
    m_templateList->setObjectName(QStringLiteral("cmb_TemplateByName"));
    m_templateList->setPlaceholderText(QStringLiteral("Vorlage wählen"));
    m_templateList->setToolTip(QStringLiteral("Eine Buchung aus einer Vorlage erstellen"));
    // Keeps the list out of the Tab path between name and account; from the keyboard it is opened
    // with Alt and an arrow key, see NameKeyPress.
    m_templateList->setFocusPolicy(Qt::ClickFocus);
    grid->addWidget(m_name, row, 0);
    grid->addWidget(m_templateList, row++, 1);

    m_accountLabel = label({});
    grid->addWidget(m_accountLabel, row, 0);
    grid->addWidget(label(QStringLiteral("BLZ / BIC")), row++, 1);
    // Blanks are taken, so that an IBAN pasted in groups of four arrives; the field drops them.
    m_account = NewEdit(QStringLiteral("edt_empkto"), EntryCharacters::Account() + u' ', true);
    // The longest IBAN has 34 characters. The limit also applies to the blanks of a pasted text: a
    // German IBAN in groups of four comes to 22 characters plus 5 blanks, 27 in all, and arrives
    // whole before the blanks are dropped.
    m_account->setMaxLength(34);
    grid->addWidget(m_account, row, 0);
    grid->addWidget(CreateBankCodeCell(), row++, 1);
    m_bankName = label(QStringLiteral("UNBEKANNTES INSTITUT"));
    m_bankName->setObjectName(QStringLiteral("lab_inst"));
    grid->addWidget(m_bankName, row++, 1);

    grid->addWidget(label(QStringLiteral("Betrag: Euro, Cent")), row, 0);
    grid->addWidget(label(QStringLiteral("Ausführungstermin")), row++, 1);
    // Read as a whole when it is complete: no key is refused while typing, and no length cut
    // ("999.999.999,99" has 14 characters). Left-aligned like the other fields: a question box
    // in the middle of the window would hide an amount at the field's right end.
    m_amount = NewEdit(QStringLiteral("edt_betrag"), EntryCharacters::Amount());
    m_executionDate = NewDateField(QStringLiteral("dtp_termin"));
    connect(m_executionDate, &TDateField::IssueChanged, this,
            [this](const QString& issue) { ShowIssueInStatusBar(m_executionDateIssue, issue); });
    grid->addWidget(m_amount, row, 0);
    grid->addWidget(m_executionDate, row++, 1, Qt::AlignLeft);

    CreatePurposeLines(row);
    CreateMandateFields(row);

    m_initiatorLabel = label({});
    grid->addWidget(m_initiatorLabel, row++, 0, 1, 2);
    CreateInitiatorName(row);

    m_keepValues = new QCheckBox(QStringLiteral("Verwendungszweck, Betrag und  Termin beibehalten"), m_panel);
    m_keepValues->setObjectName(QStringLiteral("chk_vwzbeh"));
    m_saveAsTemplate = new QCheckBox(QStringLiteral("Als Vorlage-Buchung speichern"), m_panel);
    m_saveAsTemplate->setObjectName(QStringLiteral("chk_vorlage"));
    auto* close = new QPushButton(QStringLiteral("Buchung abschließen"), m_panel);
    close->setObjectName(QStringLiteral("btn_abschluss"));
    // Going through the action keeps the button in step with it: while the action is disabled, the
    // click has no effect.
    connect(close, &QPushButton::clicked, Action("ABuchungAbschluss"), &QAction::trigger);
    grid->addWidget(m_keepValues, row++, 0, 1, 2);
    grid->addWidget(m_saveAsTemplate, row, 0);
    grid->addWidget(close, row++, 1, Qt::AlignRight);
    // The empty row below the last one takes the spare height, so the fields stay packed at the
    // top when the panel grows.
    grid->setRowStretch(row, 1);
    SetTabOrder(close);
}

// Needs every widget in the list to exist, so it is called last in CreatePanel. The bank search
// button has its place here although it starts without focus; SetBankSearchInTabOrder then only
// has to change the focus policy.
void TMainEntryForm::SetTabOrder(QWidget* closeButton)
{
    // The reading order; moving the bank code into its cell would otherwise put it last.
    QList<QWidget*> order{m_typeList, m_name, m_account, m_bankCode, m_bankSearch, m_amount, m_executionDate};
    for (QLineEdit* line : m_vwzEdits)
        order << line;
    order << m_mandateReference << m_mandateDate << m_multiMandate << m_keepValues << m_saveAsTemplate << closeButton;
    // setTabOrder puts the second widget directly behind the first, so the pairs must be linked
    // from front to back to give one chain.
    for (qsizetype i = 1; i < order.size(); ++i)
        QWidget::setTabOrder(order[i - 1], order[i]);
}

// The line under the initiator caption shows whose account pays or collects; it is kept in
// the account's settings, so the form only shows it.
void TMainEntryForm::CreateInitiatorName(int& row)
{
    // The cast relies on CreatePanel having given the panel a QGridLayout before it calls this;
    // the purpose and mandate functions do the same.
    auto* grid = static_cast<QGridLayout*>(m_panel->layout());
    // Made directly instead of with NewEdit, so that showing another account holder does not count
    // as an edit through OnEdited.
    m_initiatorName = new QLineEdit(m_panel);
    m_initiatorName->setObjectName(QStringLiteral("edt_auftraggeber"));
    m_initiatorName->setReadOnly(true);
    m_initiatorName->setFocusPolicy(Qt::NoFocus);
    m_initiatorName->setPlaceholderText(QStringLiteral("kein Kontoinhaber eingetragen"));
    m_initiatorName->setToolTip(
        QStringLiteral("Der Kontoinhaber des aktuellen Kontos; zu ändern unter Einstellungen > Konten"));
    grid->addWidget(m_initiatorName, row++, 0, 1, 2);
}

void TMainEntryForm::CreatePurposeLines(int& row)
{
    auto* grid = static_cast<QGridLayout*>(m_panel->layout());
    grid->addWidget(new QLabel(QStringLiteral("Verwendungszweck"), m_panel), row, 0);
    m_clearPurposes = new QPushButton(QStringLiteral("Alle Verwendungszwecke löschen"), m_panel);
    m_clearPurposes->setObjectName(QStringLiteral("Button1"));
    // Tab goes on from the execution date to the first purpose line without landing on the button
    // that empties them all.
    m_clearPurposes->setFocusPolicy(Qt::ClickFocus);
    grid->addWidget(m_clearPurposes, row++, 1, Qt::AlignRight);
    // Lines count from 1 in object names and dataset fields but from 0 in the array: edt_vwz1 is
    // m_vwzEdits[0].
    for (int line = 1; line <= PurposeLineCount; ++line) {
        QLineEdit* edit = NewEdit(QStringLiteral("edt_vwz%1").arg(line), TQevDBFilterEdit::DefaultValidChars, true);
        edit->setMaxLength(NameAndPurposeWidth);
        m_vwzEdits[line - 1] = edit;
        grid->addWidget(edit, row++, 0, 1, 2);
    }
}

void TMainEntryForm::CreateMandateFields(int& row)
{
    auto* grid = static_cast<QGridLayout*>(m_panel->layout());
    auto* referenceLabel = new QLabel(QStringLiteral("Mandatsreferenz"), m_panel);
    auto* dateLabel = new QLabel(QStringLiteral("Datum der Mandatserteilung"), m_panel);
    grid->addWidget(referenceLabel, row, 0);
    grid->addWidget(dateLabel, row++, 1);
    // NewEdit always creates a TQevDBFilterEdit and only returns it as a QLineEdit, so the cast
    // holds; SetWaterMark needs the derived type.
    auto* mandateReference = static_cast<TQevDBFilterEdit*>(
        NewEdit(QStringLiteral("edt_debtorMandateRef"), EntryCharacters::MandateReference()));
    mandateReference->setMaxLength(35);
    mandateReference->SetWaterMark(QStringLiteral("wird automatisch erstellt"));
    m_mandateReference = mandateReference;
    m_mandateDate = NewDateField(QStringLiteral("dtp_debtorMandateRef"));
    connect(m_mandateDate, &TDateField::IssueChanged, this,
            [this](const QString& issue) { ShowIssueInStatusBar(m_mandateDateIssue, issue); });
    grid->addWidget(m_mandateReference, row, 0);
    grid->addWidget(m_mandateDate, row++, 1, Qt::AlignLeft);
    m_multiMandate = new QCheckBox(QStringLiteral("Wiederkehrendes Mandat"), m_panel);
    m_multiMandate->setObjectName(QStringLiteral("cb_multi_mandate"));
    auto* mandateManager = new QToolButton(m_panel);
    // The button takes its text, icon, tool tip and enabled state from the action and follows
    // later changes to it.
    mandateManager->setDefaultAction(Action("ActionMandateManager"));
    grid->addWidget(m_multiMandate, row, 0);
    grid->addWidget(mandateManager, row++, 1, Qt::AlignLeft);
    // Captions and controls are kept together so that ShowTransactionType shows or hides the whole
    // block in one loop. MandateReferenceVisible and MandateDateIssue read the outcome from the
    // widgets themselves.
    m_mandateWidgets = {referenceLabel, dateLabel, m_mandateReference, m_mandateDate, m_multiMandate, mandateManager};
}

// Lets the user type the amount while the focus is still on the bank search button: pressing 5
// there moves to the amount and enters the 5. Space is left to the button, which it presses, and
// so are Ctrl and Alt combinations and keys without a printable character, such as Tab. True
// swallows the key so that the button does not see it as well.
bool TMainEntryForm::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != m_bankSearch || event->type() != QEvent::KeyPress)
        return false;
    const auto& key = static_cast<const QKeyEvent&>(*event);
    const bool typed = key.text().size() == 1 && key.text().at(0).isPrint() && key.text() != QLatin1String(" ");
    if (!typed || (key.modifiers() & (Qt::ControlModifier | Qt::AltModifier)))
        return false;
    // With the Tab reason a line edit selects its whole text when it gets the focus, so the insert
    // that follows replaces an old amount instead of adding a digit to it.
    m_amount->setFocus(Qt::TabFocusReason);
    m_amount->insert(key.text());
    return true;
}

// Puts the bank code and its search button into one grid cell, because the grid has only two
// columns. Both are created under the panel and get the cell as their parent when the layout takes
// them.
QWidget* TMainEntryForm::CreateBankCodeCell()
{
    auto* cell = new QWidget(m_panel);
    auto* layout = new QHBoxLayout(cell);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    m_bankCode = NewEdit(QStringLiteral("edt_empblz"), EntryCharacters::Account(), true);
    // Room for the longest BIC, which has 11 characters; a BLZ has 8 digits.
    m_bankCode->setMaxLength(11);
    m_bankSearch = new QToolButton(m_panel);
    m_bankSearch->setObjectName(QStringLiteral("BlzSearchBtn"));
    m_bankSearch->setText(QStringLiteral("..."));
    m_bankSearch->setToolTip(QStringLiteral("Bankleitzahl suchen ..."));
    m_bankSearch->setFocusPolicy(Qt::NoFocus);
    m_bankSearch->setEnabled(false);
    m_bankSearch->installEventFilter(this);
    connect(m_bankSearch, &QToolButton::clicked, this, [this] {
        if (OnBankSearch)
            m_run(OnBankSearch);
    });
    layout->addWidget(m_bankCode, 1);
    layout->addWidget(m_bankSearch);
    return cell;
}

// Ties the edits to the fields of the booking dataset. Name, account, bank code, mandate reference
// and purpose lines are bound without a conversion. The amount and the two dates bring a pair of
// functions, the first from text to field value, the second from field value to text; a null
// amount is shown as an empty edit, not as zero.
void TMainEntryForm::Bind(TDataSource& bookings)
{
    m_binder = new TFieldBinder(bookings, &m_window);
    m_binder->Bind(m_name, QStringLiteral("EmpfaengerName"));
    m_binder->Bind(m_account, QStringLiteral("EmpfaengerKtoNr"));
    m_binder->Bind(m_bankCode, QStringLiteral("EmpfaengerBLZ"));
    // A text that is no amount leaves the booking without one, never with another.
    m_binder->Bind(m_amount, QStringLiteral("Betrag"),
                   {[](const QString& text) { return CheckAmountText(text).Value(); },
                    [](const QVariant& value) { return value.isNull() ? QString() : AmountShown(AmountToCents(value.toDouble())); }});
    m_binder->Bind(m_mandateReference, QStringLiteral("SEPAMandateReference"));
    for (int line = 1; line <= PurposeLineCount; ++line)
        m_binder->Bind(m_vwzEdits[line - 1], QStringLiteral("Vwz%1").arg(line));
    // A text that is no date leaves the booking without one, never with another day.
    const TFieldBinder::TConversion date{[](const QString& text) { return CheckDateText(text).Value(); },
                                         [](const QVariant& value) { return DateShown(value.toDateTime().date()); }};
    m_binder->Bind(m_executionDate, QStringLiteral("Datum"), date);
    m_binder->Bind(m_mandateDate, QStringLiteral("SEPAMandateDate"), date);
}

void TMainEntryForm::Reload()
{
    if (m_binder)
        m_binder->Reload();
}

// The pointer is reset because Reload, SetEditText and UpdateRecord test it: they can still be
// called afterwards, but the edits then no longer read from or write to the dataset. Deleting the
// binder here also takes it off the window's list of children, so it is not deleted twice.
void TMainEntryForm::ReleaseBinder()
{
    delete m_binder;
    m_binder = nullptr;
}

// Only the addresses are kept, so both objects must live as long as the panel can still send
// signals or keys. To be called once: a second call would connect every handler again and run each
// of them twice per signal.
void TMainEntryForm::AttachHelpers(TEntryFieldHelpers& helpers, TTemplates& templates)
{
    m_helpers = &helpers;
    m_templates = &templates;
    connect(m_bankCode, &QLineEdit::textChanged, this, [this] { m_helpers->LookUpBankName(); });
    connect(m_amount, &QLineEdit::textChanged, this, [this] { m_helpers->AmountChanged(); });
    connect(m_amount, &QLineEdit::editingFinished, this, [this] { m_helpers->AmountFinished(); });
    // Setting the cleaned text fires textChanged again, but that text has no blank left, so the
    // handler ends after one extra round: "1234 5678" becomes "12345678".
    connect(m_account, &QLineEdit::textChanged, this, [this](const QString& text) {
        if (text.contains(u' '))
            SetEditText(m_account, QString(text).remove(u' '));
    });
    m_templateList->OnDropDown = [this] { m_run([this] { m_templates->VorlagenLaden(); }); };
    connect(m_templateList, &QComboBox::activated, this, [this](int index) {
        // The name is read before the reset, because index -1 has no text and brings back the
        // placeholder. It is captured by value, so the run does not depend on a list that
        // SetTemplateNames may have refilled.
        const QString name = m_templateList->itemText(index);
        m_templateList->setCurrentIndex(-1);
        m_run([this, name] { m_templates->TemplateChosen(name); });
    });
    connect(m_clearPurposes, &QPushButton::clicked, this, [this] { m_run([this] { m_helpers->SetPurposeLines({}); }); });
}

// True means that the key has been dealt with here. An edit that is neither the name nor a purpose
// line ends in PurposeKeyPress, which finds no line for it and returns false.
bool TMainEntryForm::KeyPress(QLineEdit* edit, const QKeyEvent& key)
{
    if (!m_helpers)
        return false;
    if (edit == m_name)
        return NameKeyPress(key);
    return PurposeKeyPress(edit, key);
}

bool TMainEntryForm::NameKeyPress(const QKeyEvent& key)
{
    if (IsReturn(key) && key.modifiers() == Qt::NoModifier) {
        // The flag is captured by reference and read straight after the call, so the runner has to
        // execute the function before it returns.
        bool taken = false;
        m_run([&] { taken = m_templates->TakeTemplateForName(m_name->text()); });
        return taken;
    }
    if ((key.key() == Qt::Key_Down || key.key() == Qt::Key_Up) && key.modifiers() == Qt::AltModifier
        && m_templateList->isVisible()) {
        m_templateList->setFocus();
        m_templateList->showPopup();
        return true;
    }
    return false;
}

bool TMainEntryForm::PurposeKeyPress(QLineEdit* edit, const QKeyEvent& key)
{
    const auto line = std::find(m_vwzEdits.cbegin(), m_vwzEdits.cend(), edit);
    if (line == m_vwzEdits.cend() || (key.modifiers() & (Qt::ControlModifier | Qt::AltModifier)))
        return false;
    QChar typed;
    if (IsReturn(key))
        typed = u'\r';
    else if (key.key() == Qt::Key_Backspace)
        typed = u'\b';
    else if (key.text().size() == 1)
        typed = key.text().at(0);
    else
        return false;
    return m_helpers->PurposeKey(int(line - m_vwzEdits.cbegin()) + 1, typed);
}

// Works on the release because only then is the typed character in the edit; at the press the edit
// has not taken it yet.
void TMainEntryForm::KeyRelease(QLineEdit* edit, const QKeyEvent& key)
{
    // Only keys that type something complete the name; Backspace and Delete must not.
    if (!m_helpers || edit != m_name || key.text().isEmpty() || !key.text().at(0).isPrint())
        return;
    m_run([this] { m_helpers->NameTyped(); });
}

// Code that changes a bound edit in this form goes through here, including the removal of blanks
// from the account. setText still fires textChanged, so OnEdited and the helpers react as they do
// to typing.
void TMainEntryForm::SetEditText(QLineEdit* edit, const QString& text)
{
    // Marked first: a handler of the text change may write another field, and the reload
    // that follows must not put the field's old value back into this edit.
    if (m_binder)
        m_binder->MarkEdited(edit);
    edit->setText(text);
}

void TMainEntryForm::SetInitiatorHint(const QString& initiator)
{
    m_initiatorLabel->setToolTip(initiator);
    m_initiatorName->setText(initiator);
}

QLineEdit* TMainEntryForm::Edit(TEntryField field) const
{
    switch (field) {
    case TEntryField::Name: return m_name;
    case TEntryField::Account: return m_account;
    case TEntryField::BankCode: return m_bankCode;
    case TEntryField::Amount: return m_amount;
    case TEntryField::MandateReference: return m_mandateReference;
    }
    // Reached only by a value outside the cases above; the name edit stands in, so callers need no
    // null test.
    return m_name;
}

QString TMainEntryForm::Text(TEntryField field) const
{
    return Edit(field)->text();
}

void TMainEntryForm::SetText(TEntryField field, const QString& text)
{
    SetEditText(Edit(field), text);
}

// Lines run from 1 to PurposeLineCount, here and in the other purpose functions, and are not
// checked: a 0 would turn into a huge index through the cast.
QString TMainEntryForm::PurposeText(int line) const
{
    return m_vwzEdits[static_cast<size_t>(line - 1)]->text();
}

// Read from the edit and not from the dataset, so it gives the date as typed even before
// UpdateRecord has written it.
QVariant TMainEntryForm::ExecutionDate() const
{
    return CheckDateText(m_executionDate->text()).Value();
}

QVariant TMainEntryForm::MandateDate() const
{
    return CheckDateText(m_mandateDate->text()).Value();
}

// An empty result means there is nothing to object to. A text that was refused returns its own
// issue; if there is neither a date nor an issue, the field has not been filled in and the request
// to enter a date is returned.
QString TMainEntryForm::ExecutionDateIssue() const
{
    const TDateText execution = CheckDateText(m_executionDate->text());
    if (execution.Date || !execution.Issue.isEmpty())
        return execution.Issue;
    return QStringLiteral("Bitte geben Sie den Ausführungstermin ein.");
}

// A hidden mandate date raises no issue, and a missing one gets no request here, unlike the
// execution date. isVisibleTo asks only about the state within the panel, so the answer does not
// change while the window itself is hidden.
QString TMainEntryForm::MandateDateIssue() const
{
    return m_mandateDate->isVisibleTo(m_panel) ? CheckDateText(m_mandateDate->text()).Issue : QString();
}

bool TMainEntryForm::MultiMandate() const
{
    return m_multiMandate->isChecked();
}

void TMainEntryForm::SetMultiMandate(bool checked)
{
    m_multiMandate->setChecked(checked);
}

bool TMainEntryForm::KeepPurposeAmountDate() const
{
    return m_keepValues->isChecked();
}

bool TMainEntryForm::MandateReferenceVisible() const
{
    return m_mandateReference->isVisibleTo(m_panel);
}

bool TMainEntryForm::WindowVisible() const
{
    return m_window.isVisible();
}

void TMainEntryForm::Focus(TEntryField field, bool selectAll)
{
    QLineEdit* edit = Edit(field);
    edit->setFocus();
    if (selectAll)
        edit->selectAll();
}

void TMainEntryForm::FocusPurpose(int line)
{
    m_vwzEdits[static_cast<size_t>(line - 1)]->setFocus();
}

void TMainEntryForm::ShowTransactionType(const TTransactionTypeLook& look)
{
    m_nameLabel->setText(look.NameLabel);
    m_accountLabel->setText(look.AccountLabel);
    m_initiatorLabel->setText(look.InitiatorLabel);
    m_panel->SetColors(FromRgb(look.BrushColor), FromRgb(look.PenColor));
    for (QWidget* widget : m_mandateWidgets)
        widget->setVisible(look.MandateFieldsVisible);
    // Taken over only while the mandate fields are shown; for the other types the box keeps its
    // state.
    if (look.MandateFieldsVisible)
        m_multiMandate->setChecked(look.MultiMandateChecked);
    // Blocks the list's change signals, so that showing a booking's type is not mistaken for the
    // user choosing one.
    const QSignalBlocker blocker(m_typeList);
    m_typeList->setCurrentIndex(look.Type);
}

// Without a hint the tool tip falls back to the caption minus its mnemonic sign, so "&Drucken"
// reads "Drucken". The ribbon needs its own form of the caption, hence the look at the widget in
// the window's menu place.
void TMainEntryForm::ShowPrintActionText(const TPrintActionText& text)
{
    QAction* printing = Action("ActionPrinting");
    const bool ribbon = qobject_cast<TRibbon*>(m_window.menuWidget()) != nullptr;
    printing->setText(ribbon ? RibbonCaption(text.Caption) : text.Caption);
    printing->setStatusTip(text.Hint);
    printing->setToolTip(text.Hint.isEmpty() ? QString(text.Caption).remove(QLatin1Char('&')) : text.Hint);
}

void TMainEntryForm::UpdateRecord()
{
    // A decimal point still open while typing is decided before the amount is written, and
    // a date being typed is read as a whole.
    if (m_helpers)
        m_helpers->AmountFinished();
    m_executionDate->Finish();
    m_mandateDate->Finish();
    if (m_binder)
        m_binder->UpdateRecord();
}

void TMainEntryForm::ShowBankName(const QString& text, bool unknown)
{
    m_bankName->setText(text);
    QPalette colours = m_bankName->palette();
    // The normal colour comes from the window because the label's own palette may still hold the
    // red of an earlier unknown bank.
    colours.setColor(QPalette::WindowText, unknown ? QColor(Qt::red) : m_window.palette().color(QPalette::WindowText));
    m_bankName->setPalette(colours);
}

// An issue that is already shown is not announced again. m_amountIssue is compared first, since
// ShowIssueInStatusBar overwrites it through its reference parameter.
void TMainEntryForm::ShowAmountIssue(const QString& issue)
{
    if (issue == m_amountIssue)
        return;
    MarkRefusedText(m_amount, issue);
    ShowIssueInStatusBar(m_amountIssue, issue);
}

// Each field passes its own remembered text as shown, and the status bar is cleared only while it
// still displays exactly that text. If the amount's issue has since been replaced by one about a
// date, settling the amount leaves the date's message in place.
void TMainEntryForm::ShowIssueInStatusBar(QString& shown, const QString& issue)
{
    QStatusBar* status = m_window.statusBar();
    if (!shown.isEmpty() && status->currentMessage() == shown)
        status->clearMessage();
    shown = issue;
    if (!issue.isEmpty())
        status->showMessage(issue);
}

void TMainEntryForm::SetBankSearchInTabOrder(bool reachable)
{
    m_bankSearch->setFocusPolicy(reachable ? Qt::TabFocus : Qt::NoFocus);
}

int TMainEntryForm::CursorPosition(TEntryField field) const
{
    return Edit(field)->cursorPosition();
}

// A length of 0 or less selects nothing and just places the cursor at start.
void TMainEntryForm::SetSelection(TEntryField field, int start, int length)
{
    QLineEdit* edit = Edit(field);
    if (length > 0)
        edit->setSelection(start, length);
    else
        edit->setCursorPosition(start);
}

void TMainEntryForm::SetPurposeText(int line, const QString& text)
{
    SetEditText(m_vwzEdits[static_cast<size_t>(line - 1)], text);
}

void TMainEntryForm::SetPurposeCursor(int line, int position)
{
    m_vwzEdits[static_cast<size_t>(line - 1)]->setCursorPosition(position);
}

void TMainEntryForm::LayOutPurposeLines(int count, int panelHeight, int minimumHeight)
{
    for (int line = 1; line <= PurposeLineCount; ++line)
        m_vwzEdits[line - 1]->setVisible(line <= count);
    m_panel->setMinimumHeight(panelHeight);
    const QScreen* shownOn = m_window.screen();
    const int available = shownOn ? shownOn->availableGeometry().height() : minimumHeight;
    m_window.setMinimumHeight(qRound(std::min(minimumHeight, available) * m_scale));
    if (!m_window.isMaximized() && m_window.height() < m_window.minimumHeight())
        m_window.resize(m_window.width(), m_window.minimumHeight());
}

// Uses the size hint instead of the current height, so the value does not depend on the menu
// having been laid out; without a menu widget it is 0.
int TMainEntryForm::MenuHeight() const
{
    const QWidget* menus = m_window.menuWidget();
    return menus ? menus->sizeHint().height() : 0;
}

int TMainEntryForm::ShownTransactionType() const
{
    return m_typeList->currentIndex();
}

void TMainEntryForm::SetTemplateNames(const QStringList& names)
{
    const QSignalBlocker blocker(m_templateList);
    m_templateList->clear();
    m_templateList->addItems(names);
    // Adding to an empty combo box can make the first item current, which would look like a chosen
    // template; -1 shows the placeholder again.
    m_templateList->setCurrentIndex(-1);
}

// Maps a position, which must be at least 1, to an edit: 1 to 4 are name, account, bank code and
// amount, 5 to 18 the purpose lines, and anything above is the mandate reference. Position 7 gives
// index 2, the third purpose line, and position 19 the reference.
QLineEdit* TMainEntryForm::DataEdit(int position) const
{
    const std::array<QLineEdit*, 5> fields{m_name, m_account, m_bankCode, m_amount, m_mandateReference};
    if (position >= 5 && position <= 18)
        return m_vwzEdits[static_cast<size_t>(position - 5)];
    return fields[static_cast<size_t>(position <= 4 ? position - 1 : 4)];
}

QString TMainEntryForm::DataEditText(int position) const
{
    return DataEdit(position)->text();
}

// A purpose line hidden by LayOutPurposeLines, or a reference hidden by the transaction type,
// counts as not visible.
bool TMainEntryForm::DataEditVisible(int position) const
{
    return DataEdit(position)->isVisibleTo(m_panel);
}

void TMainEntryForm::SelectInDataEdit(int position, int start, int length)
{
    QLineEdit* edit = DataEdit(position);
    edit->setFocus();
    edit->setSelection(start, length);
}

// Without a selection selectionStart() is -1, so the cursor position is given as start, together
// with a length of 0.
void TMainEntryForm::DataEditSelection(int position, int& start, int& length) const
{
    const QLineEdit* edit = DataEdit(position);
    start = edit->hasSelectedText() ? edit->selectionStart() : edit->cursorPosition();
    length = int(edit->selectedText().size());
}

void TMainEntryForm::SetDataEditText(int position, const QString& text)
{
    SetEditText(DataEdit(position), text);
}

void TMainEntryForm::Deselect(int position)
{
    DataEdit(position)->deselect();
}
