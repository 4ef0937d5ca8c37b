/*
 * Collects the data of a new account on four wizard pages and leaves judging them to a checks
 * object, which reads the input back through the private view interface. "Weiter" and "Fertig
 * stellen" both end in validateCurrentPage, which passes the page to the matching check; on the
 * last page that check finishes the wizard. The checks can in turn send the user back to an
 * earlier page through ShowPage. The service at the end runs the wizard modally and, when an
 * account was made, switches the main window to it; for the first account it replaces the
 * placeholder beforehand.
 */
#include "ui/Velmo.UI.AccountWizard.h"

#include "payments/Transaction.h"
#include "payments/Velmo.Account.h"
#include "payments/VelmoOptions.h"
#include "platform/db/DataSet.h"
#include "ui/EntryWidgets.h"
#include "ui/HelpCommands.h"
#include "ui/core/DataHost.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QVBoxLayout>
#include <QWizardPage>

namespace {

/// A page with its title and, below it, its text; the classic header would cut a long
/// text after two lines. Content: the layout the page's controls go into.
template <class Layout>
QWizardPage* NewPage(const QString& name, const QString& title, const QString& text, Layout*& content)
{
    // Created without a parent: the caller passes the page to setPage, which gives it to the
    // wizard. The text label is named after the page, for example "JvWizardPageBasicText".
    auto* page = new QWizardPage;
    page->setObjectName(name);
    page->setTitle(title);
    auto* layout = new QVBoxLayout(page);
    auto* label = new QLabel(text, page);
    label->setObjectName(name + QStringLiteral("Text"));
    label->setWordWrap(true);
    layout->addWidget(label);
    layout->addSpacing(8);
    content = new Layout;
    // The stretch of 1 gives the controls' layout the height left over below the text.
    layout->addLayout(content, 1);
    return page;
}

QLabel* Example(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setStyleSheet(QStringLiteral("color: gray"));
    return label;
}

QLineEdit* NewEdit(const QString& name, QWidget* parent)
{
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(name);
    return edit;
}

} // namespace

// The cast to IAccountWizardView is needed here because the base is private: inside make_unique
// the conversion would not be accessible. The checks receive the view before its widgets exist, so
// the view's getters may be called only after the pages have been added.
TAccountWizardForm::TAccountWizardForm(DataSet& accounts, IBankCodeSearch& bankSearch, QWidget* parent)
    : QWizard(parent)
    , m_bankSearchDialog(bankSearch)
    , m_checks(std::make_unique<TAccountWizardChecks>(static_cast<IAccountWizardView&>(*this), accounts))
{
    setObjectName(QStringLiteral("AccountWizardForm"));
    setWindowTitle(QStringLiteral("Konto-Assistent"));
    setProperty("HelpKeyword", QStringLiteral("Einrichten_von_Konten"));
    setWizardStyle(QWizard::ClassicStyle);
    setOption(QWizard::HaveHelpButton, true);
    setButtonText(QWizard::BackButton, QStringLiteral("< &Zurück"));
    setButtonText(QWizard::NextButton, QStringLiteral("&Weiter >"));
    setButtonText(QWizard::FinishButton, QStringLiteral("&Fertig stellen"));
    setButtonText(QWizard::CancelButton, QStringLiteral("&Abbrechen"));
    setButtonText(QWizard::HelpButton, QStringLiteral("&Hilfe"));
    ConnectHelpButton(*button(QWizard::HelpButton), *this);
    // "Hilfe" stands left of the other buttons; the wizard puts it last in the Tab order each
    // time it lays out its buttons.
    connect(this, &QWizard::currentIdChanged, this, [this] { OrderButtons(); });
    // QWizard by default goes on to the page with the next higher ID, so the wp values, not the
    // order of these calls, decide the sequence.
    AddBasicPage();
    AddAccountPage();
    AddHomebankingPage();
    AddSEPAPage();
    setMinimumSize(560, 400);
}

TAccountWizardForm::~TAccountWizardForm() = default;

void TAccountWizardForm::AddBasicPage()
{
    QFormLayout* form = nullptr;
    QWizardPage* page = NewPage(
        QStringLiteral("JvWizardPageBasic"), QStringLiteral("Konto-Assistent"),
        QStringLiteral("Mit diesem Assistenten können Sie das Auftraggeberkonto einrichten, von dem aus Sie Überweisungen und "
                       "Lastschriften ausführen können. Geben Sie hier den Namen des Kontos (frei wählbar) und Ihren "
                       "Namen an."),
        form);
    // The widgets are children of the page and die with it; the members only point to them, so the
    // view's getters work as long as the wizard lives.
    m_name = NewEdit(QStringLiteral("EdAccountName"), page);
    m_name->setMaxLength(27);
    m_name->setValidator(TCharacterValidator::ForName(m_name));
    TypeAmpersandAsWord(m_name);
    m_owner = NewEdit(QStringLiteral("EdOwnerName"), page);
    m_owner->setMaxLength(27);
    m_owner->setValidator(TCharacterValidator::ForText(m_owner));
    form->addRow(QStringLiteral("Name des Kontos:"), m_name);
    form->addRow(QString(), Example(QStringLiteral("Beispiel: Sparkasse Giro"), page));
    form->addRow(QStringLiteral("Ihr Name:"), m_owner);
    form->addRow(QString(), Example(QStringLiteral("Beispiel: Max Mustermann"), page));
    setPage(wpBasic, page);
}

// One pair of fields serves both ways of naming an account: account number with bank code, or IBAN
// with BIC. Which of them was meant is decided from the text, for instance in SearchBank.
void TAccountWizardForm::AddAccountPage()
{
    QFormLayout* form = nullptr;
    QWizardPage* page = NewPage(
        QStringLiteral("JvWizardPageAccount"), QStringLiteral("Bankkontodaten"),
        QStringLiteral("Geben Sie hier die Daten Ihres Bankkontos an, das in Velmo genutzt werden soll. Sie können Ihre "
                       "Kontonummer und Ihre Bankleitzahl angeben, oder IBAN und BIC."),
        form);
    m_accountNo = NewEdit(QStringLiteral("EdAccountNo"), page);
    // Room for the longest IBAN the standard allows; the field for the bank code below likewise
    // takes a full BIC of 11 characters.
    m_accountNo->setMaxLength(34);
    m_accountNo->setValidator(TCharacterValidator::ForAccount(m_accountNo));
    m_bankCode = NewEdit(QStringLiteral("EdBankCode"), page);
    m_bankCode->setMaxLength(11);
    m_bankCode->setValidator(TCharacterValidator::ForAccount(m_bankCode));
    // Lets eventFilter see the focus entering this field, the moment at which the BIC can be
    // derived from an IBAN typed above.
    m_bankCode->installEventFilter(this);
    m_bankSearch = new QPushButton(QStringLiteral("Bankleitzahl suchen ..."), page);
    m_bankSearch->setObjectName(QStringLiteral("BlzSearchBtn"));
    m_bankSearch->setEnabled(m_bankSearchDialog.Available());
    auto* bankRow = new QHBoxLayout;
    bankRow->addWidget(m_bankCode, 1);
    bankRow->addWidget(m_bankSearch);
    m_bankName = new QLabel(page);
    m_bankName->setObjectName(QStringLiteral("LaBankName"));
    m_centralBank = new QCheckBox(QStringLiteral("Das Konto ist bei einer Landes- oder Zentralbank"), page);
    form->addRow(QStringLiteral("Kontonummer / IBAN:"), m_accountNo);
    form->addRow(QStringLiteral("Bankleitzahl / BIC:"), bankRow);
    form->addRow(QString(), m_bankName);
    form->addRow(QString(), m_centralBank);
    // textChanged also fires when the code sets the text, so the bank name follows a search result
    // or a derived BIC as well as typing.
    connect(m_bankCode, &QLineEdit::textChanged, this, [this] { ShowBankName(); });
    connect(m_bankSearch, &QPushButton::clicked, this, [this] { SearchBank(); });
    setPage(wpAccount, page);
}

// The type list stays empty here; initializePage fills it when the page is first reached.
void TAccountWizardForm::AddHomebankingPage()
{
    QVBoxLayout* layout = nullptr;
    QWizardPage* page = NewPage(
        QStringLiteral("JvWizardPageHomebanking"), QStringLiteral("Homebanking / HBCI"),
        QStringLiteral("Die Homebanking-Funktionen von Velmo ermöglichen es Ihnen, Ihre Buchungen direkt über eine "
                       "verschlüsselte Internetverbindung zu Ihrer Bank zu übertragen. Möchten Sie Homebanking "
                       "verwenden?"),
        layout);
    m_hbciNo = new QRadioButton(QStringLiteral("Nein, ich möchte die Homebanking-Funktionen nicht verwenden"), page);
    m_hbciNo->setObjectName(QStringLiteral("rb_HbciNo"));
    m_hbciYes = new QRadioButton(QStringLiteral("Ja, ich möchte die Homebanking-Funktionen verwenden"), page);
    m_hbciYes->setObjectName(QStringLiteral("rb_HbciYes"));
    m_hbciNo->setChecked(true);
    m_hbciPanel = new QWidget(page);
    auto* form = new QFormLayout(m_hbciPanel);
    m_hbciType = new QComboBox(m_hbciPanel);
    m_hbciType->setObjectName(QStringLiteral("ComboHBCI"));
    m_userId = NewEdit(QStringLiteral("EdUserID"), m_hbciPanel);
    m_userId->setMaxLength(30);
    m_test = new QPushButton(QStringLiteral("&Testen"), m_hbciPanel);
    m_test->setObjectName(QStringLiteral("ButtonTest"));
    form->addRow(QStringLiteral("HBCI-Typ:"), m_hbciType);
    form->addRow(QStringLiteral("Benutzerkennung:"), m_userId);
    form->addRow(QString(), m_test);
    layout->addWidget(m_hbciNo);
    layout->addWidget(m_hbciYes);
    layout->addWidget(m_hbciPanel);
    layout->addStretch(1);
    // "Ja" starts unchecked, so no toggled signal comes for the initial answer; the panel has to
    // be hidden by hand to match it.
    m_hbciPanel->hide();
    // Listening to "Ja" alone is enough: the two buttons exclude each other, so choosing "Nein"
    // toggles it too.
    connect(m_hbciYes, &QRadioButton::toggled, this, [this] { ShowHomebanking(); });
    connect(m_hbciType, &QComboBox::currentIndexChanged, this, [this] { ShowHomebanking(); });
    connect(m_test, &QPushButton::clicked, this, [this] { m_checks->TestHBCI(); });
    setPage(wpHomebanking, page);
}

void TAccountWizardForm::AddSEPAPage()
{
    QVBoxLayout* layout = nullptr;
    QWizardPage* page = NewPage(
        QStringLiteral("JvWizardPageSEPA"), QStringLiteral("SEPA"),
        QStringLiteral("Velmo unterstützt auch SEPA-Lastschriften. Durch SEPA können Sie Lastschriften von Konten in "
                       "vielen Ländern Europas einziehen. Möchten Sie SEPA-Lastschriften einrichten?"),
        layout);
    m_sepaNo = new QRadioButton(QStringLiteral("Nein, ich möchte SEPA-Lastschriften nicht verwenden"), page);
    m_sepaNo->setObjectName(QStringLiteral("rb_SepaNo"));
    m_sepaYes = new QRadioButton(QStringLiteral("Ja, ich möchte SEPA-Lastschriften verwenden"), page);
    m_sepaYes->setObjectName(QStringLiteral("rb_SepaYes"));
    m_sepaPanel = new QWidget(page);
    auto* form = new QFormLayout(m_sepaPanel);
    m_creditorId = NewEdit(QStringLiteral("EdCreditorID"), m_sepaPanel);
    // Fits the example shown below: DE02, ZZZ and eleven digits make 18 characters.
    m_creditorId->setMaxLength(18);
    m_creditorId->setValidator(TCharacterValidator::ForAccount(m_creditorId));
    m_address = new QPlainTextEdit(m_sepaPanel);
    m_address->setObjectName(QStringLiteral("MemoAddress"));
    // Otherwise Tab would be typed into the address and the keyboard user could not leave the
    // field with it.
    m_address->setTabChangesFocus(true);
    form->addRow(QStringLiteral("SEPA-Gläubiger-ID:"), m_creditorId);
    form->addRow(QString(), Example(QStringLiteral("Beispiel: DE02ZZZ01234567890"), m_sepaPanel));
    form->addRow(QStringLiteral("Ihre Adresse:"), m_address);
    layout->addWidget(m_sepaNo);
    layout->addWidget(m_sepaYes);
    layout->addWidget(m_sepaPanel);
    // The room below stays empty, also while the panel is hidden: the answers keep their place.
    layout->addStretch(1);
    m_sepaNo->setChecked(true);
    m_sepaPanel->hide();
    connect(m_sepaYes, &QRadioButton::toggled, this, [this] { ShowSEPA(); });
    setPage(wpSEPA, page);
}

// Links the buttons in pairs, each to the one before it: Help, Back, Next, Commit, Finish, Cancel.
// The links build on one another, so the list has to stay in the wanted order.
void TAccountWizardForm::OrderButtons()
{
    QWidget* previous = button(QWizard::HelpButton);
    for (QWizard::WizardButton next : {QWizard::BackButton, QWizard::NextButton, QWizard::CommitButton,
                                       QWizard::FinishButton, QWizard::CancelButton}) {
        QWidget::setTabOrder(previous, button(next));
        previous = button(next);
    }
}

// QWizard calls this when a page is reached by "Weiter", not by "Zurück", so it can run several
// times for one page.
void TAccountWizardForm::initializePage(int id)
{
    QWizard::initializePage(id);
    // The count guards against filling the list twice when the user goes back and comes here
    // again.
    if (id == wpHomebanking && m_hbciType->count() == 0)
        FillHBCITypes();
    // Presets the answer from the option each time the page is entered going forward. If that
    // changes "Ja", its toggled signal runs ShowSEPA, which shows or hides the panel.
    if (id == wpSEPA)
        (GlobalOptions().DebitAsSEPADebit ? m_sepaYes : m_sepaNo)->setChecked(true);
}

void TAccountWizardForm::FillHBCITypes()
{
    // The ID travels as item data; ShowHomebanking and HBCIType read it from there, so the texts
    // can change freely.
    for (const THBCITypeEntry& type : HBCITypes())
        m_hbciType->addItem(type.Text, type.ID);
    m_hbciType->setCurrentIndex(0);
}

// Brings the panel in line with the answer and the type. With "Nein" the type returns to the first
// entry; if that changes the index, the signal calls this method once more, and the nested run
// finds index 0 and ends there.
void TAccountWizardForm::ShowHomebanking()
{
    const bool yes = m_hbciYes->isChecked();
    m_hbciPanel->setVisible(yes);
    if (!yes)
        m_hbciType->setCurrentIndex(0);
    // Only a type with an ID above 0 needs user ID and test. An empty list has no data, which
    // reads as 0 and leaves both disabled.
    const bool online = m_hbciType->currentData().toInt() > 0;
    m_userId->setEnabled(online);
    m_test->setEnabled(online);
}

// Passes the choice on at once, not only on finishing. "Nein" also wipes ID and address, so a
// later "Ja" starts with empty fields.
void TAccountWizardForm::ShowSEPA()
{
    const bool yes = m_sepaYes->isChecked();
    TAccountWizardChecks::SetSEPADebits(yes);
    m_sepaPanel->setVisible(yes);
    if (!yes) {
        m_creditorId->clear();
        m_address->clear();
    }
}

// Runs for each change of the text, so the lookup also gets half-typed codes.
void TAccountWizardForm::ShowBankName()
{
    m_bankName->setText(TAccountWizardChecks::BankNameFor(m_bankCode->text()));
}

void TAccountWizardForm::SearchBank()
{
    // An IBAN goes with a BIC, an account number with a bank code.
    const QString found = m_bankSearchDialog.SearchForBankDialog(TTransaction::MatchesIBAN(m_accountNo->text()));
    // An empty result leaves the field as it was, so a search without a choice does not lose what
    // the user typed.
    if (!found.isEmpty())
        m_bankCode->setText(found);
}

// When the bank code field gets the focus, the BIC belonging to the IBAN replaces its content;
// without a result the content stays. The event is passed on in either case, as the field still
// needs it to take the focus properly.
bool TAccountWizardForm::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_bankCode && event->type() == QEvent::FocusIn) {
        const QString bic = TAccountWizardChecks::BICForIBAN(m_accountNo->text());
        if (!bic.isEmpty())
            m_bankCode->setText(bic);
    }
    return QWizard::eventFilter(watched, event);
}

// Returning false keeps the wizard on the page. The first two pages share one check, which can
// tell them apart through CurrentPage.
bool TAccountWizardForm::validateCurrentPage()
{
    switch (currentId()) {
    case wpBasic:
    case wpAccount: return m_checks->ValidatePages();
    case wpHomebanking: return m_checks->ValidateHomebankingPage();
    default: break;
    }
    // Reached only from the remaining page, the SEPA one. The result is kept because
    // CreatedAccount names an account only after a successful finish.
    m_finished = m_checks->FinishWizard();
    return m_finished;
}

// The checks are told first, while the dialog is still open; "Abbrechen" and Escape both arrive
// here.
void TAccountWizardForm::reject()
{
    m_checks->Cancel();
    QWizard::reject();
}

// Only goes back; a page at or after the current one changes nothing. Should the wizard be
// destroyed before the timer fires, the call is dropped, as the wizard is its context object.
void TAccountWizardForm::ShowPage(int page)
{
    // Called while a page is being checked: the wizard goes back once the check is over.
    QTimer::singleShot(0, this, [this, page] {
        // back() moves one page at a time: from the homebanking page to the first page it runs
        // twice.
        while (currentId() > page)
            back();
    });
}

TVelmoDatabaseSerializableAccount* TAccountWizardForm::Account() const
{
    return m_checks->Account();
}

// Needs both a successful finish and an account object, so a cancelled wizard or a failed last
// check gives an empty string.
QString TAccountWizardForm::CreatedAccount() const
{
    return m_finished && Account() ? Account()->GetKonto() : QString();
}

// This and the following getters hand over the input as it stands in the widgets, without
// trimming; cleaning it up is left to the caller.
QString TAccountWizardForm::AccountName() const
{
    return m_name->text();
}

QString TAccountWizardForm::OwnerName() const
{
    return m_owner->text();
}

QString TAccountWizardForm::AccountNo() const
{
    return m_accountNo->text();
}

QString TAccountWizardForm::BankCode() const
{
    return m_bankCode->text();
}

bool TAccountWizardForm::ZentralBank() const
{
    return m_centralBank->isChecked();
}

// "Nein" gives 0 whatever the list shows, so the checks need not ask for the answer separately.
int TAccountWizardForm::HBCIType() const
{
    return m_hbciYes->isChecked() ? m_hbciType->currentData().toInt() : 0;
}

QString TAccountWizardForm::UserID() const
{
    return m_userId->text();
}

// Empty when SEPA debits are declined; Address follows the same rule.
QString TAccountWizardForm::CreditorID() const
{
    return m_sepaYes->isChecked() ? m_creditorId->text() : QString();
}

QString TAccountWizardForm::Address() const
{
    return m_sepaYes->isChecked() ? m_address->toPlainText() : QString();
}

TAccountWizardService::TAccountWizardService(IMainDataHost& host, TMainWindowServices& services, QWidget* owner)
    : m_host(host)
    , m_services(services)
    , m_owner(owner)
{
}

// BankCodeSearch must be set before this runs, since it is dereferenced without a test. The result
// of exec is not needed: CreatedAccount is empty unless the wizard finished, and the name is
// returned by value before the wizard goes out of scope.
QString TAccountWizardService::Run()
{
    TAccountWizardForm wizard(m_host.Accounts(), *m_services.BankCodeSearch, m_owner);
    wizard.exec();
    return wizard.CreatedAccount();
}

// Switches only to an account that was made; after a cancel the current account stays and the
// caller gets an empty string.
QString TAccountWizardService::Execute()
{
    const QString created = Run();
    if (!created.isEmpty())
        m_host.SwitchAccount(created);
    return created;
}

// A cancel leaves the placeholder account in place.
void TAccountWizardService::ExecuteInitial()
{
    const QString created = Run();
    if (created.isEmpty())
        return;
    // The order matters: first the placeholder is replaced in the database, then the dataset is
    // read again to show that, and only then is the new account selected.
    ReplacePlaceholderAccount(m_host.Database(), created);
    m_host.Accounts().Requery();
    m_host.SwitchAccount(created);
}
