/*
 * Shows and edits two kinds of settings in one tabbed dialog: the rows of the table Kontos and the
 * program-wide values in GlobalOptions(). The constructor builds the tabs, connects them to the
 * account dataset and fills them, so the dialog is complete before it is executed. Account edits
 * go into the dataset while the user works, and most handlers first flush the typed text, then let
 * m_accountPage or m_onlineBanking act on the record, and finally redraw from it. The option
 * controls are only read back when the dialog is accepted. Closing runs through done(), whose
 * order of validating, committing, moving the database and writing options matters. The service at
 * the end runs the dialog in full or for the database folder alone.
 */
#include "ui/SettingsDialog.h"

#include "framework/Qev.SystemUtils.h"
#include "framework/Qev.UI.Dialogs.h"
#include "framework/Qev.UI.Form.h"
#include "framework/Qev.UI.PrinterComboBox.h"
#include "framework/Qev.UI.SpinEdit.h"
#include "framework/shell/QevControls.h"
#include "payments/Velmo.Account.h"
#include "payments/VelmoOptions.h"
#include "platform/db/DataSet.h"
#include "platform/printing/CurrentPrinter.h"
#include "platform/report/Report.h"
#include "ui/AccountWizard.h"
#include "ui/AutomationWidgets.h"
#include "ui/EntryWidgets.h"
#include "ui/HelpCommands.h"
#include "ui/ReportPreview.h"
#include "ui/SettingsControls.h"
#include "ui/SettingsPrintPage.h"
#include "ui/core/AccountSettings.h"
#include "ui/core/AccountWizardChecks.h"
#include "ui/core/DataHost.h"
#include "ui/core/DataSource.h"
#include "ui/core/DatabaseFolder.h"
#include "ui/core/OnlineBankingSetup.h"
#include "ui/core/Printing.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QEvent>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QShortcut>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {

// The position in this list encodes two options: from 2 on DebitAsSEPADebit is set, and an odd
// position sets LastschriftAlsAAuftrag. FillOptions and WriteOptions both calculate with it, so
// the order must not change without them.
const char* const kDebitKinds[] = {"Alle Lastschriften als Einzugsermächtigung",
                                   "Alle Lastschriften als Abbuchungsauftrag",
                                   "Alle Lastschriften als SEPA-Basis-Lastschrift (CORE)",
                                   "Alle Lastschriften als SEPA-Firmenlastschrift (B2B)"};
constexpr int kBalloonWidth = 180;

// A maxLength of 0 leaves the limit QLineEdit has by default.
QLineEdit* NewEdit(const QString& name, QWidget* parent, int maxLength = 0)
{
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(name);
    if (maxLength > 0)
        edit->setMaxLength(maxLength);
    return edit;
}

/// A folder path edit; its line carries the name too, as the plain edits' do.
TQevPathEdit* NewFolderEdit(const QString& name, QWidget* parent, const QString& dialogTitle)
{
    auto* edit = new TQevPathEdit(parent);
    edit->setObjectName(name);
    edit->Edit()->setObjectName(name);
    edit->SetFolderMode(true);
    edit->SetDialogTitle(dialogTitle);
    return edit;
}

/// Two rows of a form side by side are easier to read than one long column.
QHBoxLayout* Row(std::initializer_list<QWidget*> widgets)
{
    // Created without a parent; the form layout takes ownership when the row is added to it.
    auto* row = new QHBoxLayout;
    for (QWidget* widget : widgets)
        row->addWidget(widget);
    return row;
}

} // namespace

// The order inside is fixed: the dataset and the objects working on it come first, then the tabs
// with their controls, then the bindings and handlers that need those controls, and FormShow last,
// because opening the accounts fires handlers that touch nearly all of them.
TEinstellungenForm::TEinstellungenForm(IMainDataHost& host, IBankCodeSearch& bankSearch, QWidget* parent)
    : QDialog(parent)
    , m_host(host)
    , m_bankSearch(bankSearch)
    , m_accounts(std::make_unique<DataSet>(host.Database()))
{
    setObjectName(QStringLiteral("EinstellungenForm"));
    setWindowTitle(QStringLiteral("Einstellungen"));
    setProperty("HelpContext", 50);
    setProperty("HelpKeyword", QStringLiteral("einstellungen"));
    m_accounts->SetCommandText(QStringLiteral("SELECT * FROM Kontos"));
    m_accountSource = std::make_unique<TDataSource>(*m_accounts);
    // Off until FormShow, while the controls it will feed do not exist yet.
    m_accountSource->SetEnabled(false);
    m_accountPage = std::make_unique<TAccountSettings>(host.Database(), *m_accounts);
    // The account logic knows no widgets; it names a control by enum value and the dialog finds
    // the matching edit.
    m_accountPage->OnFocus = [this](TAccountControl control) { FocusAccountControl(control); };
    m_onlineBanking = std::make_unique<TOnlineBankingSetup>(*m_accounts, *m_accountPage);
    // The two callbacks with which TDatabaseFolder lets go of the database and takes it up again.
    // The accounts are closed before the connection they read from goes, and they are reopened
    // only if the new connection came about. The online banking account is dropped in either case,
    // since it was built from the dataset as it was before.
    m_databaseFolder = std::make_unique<TDatabaseFolder>(
        [this] {
            m_accounts->Close();
            m_host.DisconnectDatabase();
        },
        [this] {
            m_host.ConnectToDatabase();
            if (m_host.Connected())
                m_accounts->Open();
            m_onlineBanking->DropAccount();
        });

    m_tabs = Named(new QTabWidget(this), QStringLiteral("PageControl"));
    m_accountsTab = CreateAccountsTab();
    m_filesTab = CreateFilesTab();
    m_programTab = CreateProgramTab();
    m_printTab = new TSettingsPrintPage(this);
    m_debitsTab = CreateDebitsTab();
    m_tabs->addTab(m_accountsTab, QStringLiteral("&Konten"));
    m_tabs->addTab(m_filesTab, QStringLiteral("DTA / SEPA"));
    m_tabs->addTab(m_programTab, QStringLiteral("&Programm"));
    m_tabs->addTab(m_printTab, QStringLiteral("&Drucken"));
    m_tabs->addTab(m_debitsTab, QStringLiteral("&Lastschriften"));

    auto* buttons = new QDialogButtonBox(this);
    QPushButton* ok = buttons->addButton(QStringLiteral("&OK"), QDialogButtonBox::AcceptRole);
    ok->setObjectName(QStringLiteral("btn_ok"));
    // Otherwise the first button of the page would be Enter's, "Konto löschen" among them.
    ok->setDefault(true);
    buttons->addButton(QStringLiteral("&Abbrechen"), QDialogButtonBox::RejectRole)->setObjectName(QStringLiteral("btn_cancel"));
    ConnectHelpButton(*buttons->addButton(QStringLiteral("&Hilfe"), QDialogButtonBox::HelpRole), *this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_tabs);
    layout->addWidget(buttons);

    BindAccountControls();
    ConnectAccountHandlers();
    auto* information = new QShortcut(QKeySequence(QStringLiteral("Shift+Ctrl+Alt+I")), this);
    connect(information, &QShortcut::activated, this, [this] {
        TQtClipboard clipboard;
        // Text being typed is still only in the edit; without this the copied information would
        // show the old value.
        m_binder->UpdateRecord();
        m_onlineBanking->CopyAccountInformation(clipboard);
    });
    // The template list is filled anew each time the print tab comes to the front.
    connect(m_tabs, &QTabWidget::currentChanged, this, [this] {
        if (m_tabs->currentWidget() == m_printTab)
            m_printTab->FillTemplateList();
    });
    FormShow();
}

TEinstellungenForm::~TEinstellungenForm()
{
    // The binder works on m_accountSource, which is destroyed with the members, before the QDialog
    // base deletes its child objects. Deleting the binder here makes sure it goes before the
    // source it refers to.
    delete m_binder;
    m_binder = nullptr;
}

// ---- layout

QWidget* TEinstellungenForm::CreateAccountsTab()
{
    auto* tab = Named(new QWidget(this), QStringLiteral("TabSheetKonten"));
    auto* layout = new QVBoxLayout(tab);
    m_accountList = Named(new QComboBox(tab), QStringLiteral("cmb_einskto"));
    m_newAccount = Named(new QPushButton(QStringLiteral("&Neues Konto anlegen..."), tab), QStringLiteral("btn_newAccount"));
    m_deleteAccount = Named(new QPushButton(QStringLiteral("Konto &löschen"), tab), QStringLiteral("btn_deleteAccount"));
    m_deleteAccount->setToolTip(QStringLiteral("Löscht das ausgewählte Konto"));
    // Buttons in a QDialog are auto-default, so Enter would press this one while it has the focus.
    // With that off, Enter goes to the default button OK instead.
    m_deleteAccount->setAutoDefault(false);
    auto* choose = new QHBoxLayout;
    choose->addWidget(new QLabel(QStringLiteral("Konto:"), tab));
    choose->addWidget(m_accountList, 1);
    choose->addWidget(m_newAccount);
    choose->addWidget(m_deleteAccount);
    layout->addLayout(choose);
    auto* groups = new QHBoxLayout;
    groups->addWidget(CreateAccountGroup(tab), 3);
    groups->addWidget(CreateOnlineBankingGroup(tab), 2);
    layout->addLayout(groups);
    auto* print = Named(new QPushButton(QStringLiteral("Liste mit einer Kontenübersicht drucken"), tab),
                        QStringLiteral("btn_printAccounts"));
    connect(print, &QPushButton::clicked, this, [this] { PrintAccountOverview(); });
    layout->addWidget(print, 0, Qt::AlignLeft);
    layout->addStretch(1);
    return tab;
}

QWidget* TEinstellungenForm::CreateAccountGroup(QWidget* parent)
{
    auto* group = new QGroupBox(QStringLiteral("Kontodaten"), parent);
    auto* form = new QFormLayout(group);
    m_name = NewEdit(QStringLiteral("edt_einsktoname"), group, 27);
    m_name->setValidator(TCharacterValidator::ForName(m_name));
    TypeAmpersandAsWord(m_name);
    m_owner = NewEdit(QStringLiteral("edt_einsname"), group, 27);
    m_owner->setValidator(TCharacterValidator::ForText(m_owner));
    // Account number or IBAN: the IBAN rule of this edit needs its 22 characters and more.
    m_accountNo = NewEdit(QStringLiteral("edt_einsKtoNr"), group, 34);
    m_accountNo->setValidator(TCharacterValidator::ForAccount(m_accountNo));
    // Bank code, or the BIC an IBAN brings.
    m_bankCode = NewEdit(QStringLiteral("edt_einsblz"), group, 11);
    m_bankCode->setValidator(TCharacterValidator::ForAccount(m_bankCode));
    m_institute = NewEdit(QStringLiteral("edt_einsinst"), group, 58);
    m_institute->setValidator(TCharacterValidator::ForText(m_institute));
    m_iban = NewEdit(QStringLiteral("EditIBAN"), group);
    m_bic = NewEdit(QStringLiteral("EditBIC"), group);
    // Both are display fields filled by RefreshAccountDisplay. The event filter gives them a
    // balloon hint, under the mouse, telling where their values come from.
    for (QLineEdit* edit : {m_iban, m_bic}) {
        edit->setReadOnly(true);
        edit->installEventFilter(this);
    }
    m_centralBank = Named(new QCheckBox(QStringLiteral("Für Landes-/Bundes&zentralbank"), group), QStringLiteral("chk_einstlzb"));
    form->addRow(QStringLiteral("Name des Kontos:"), m_name);
    form->addRow(QStringLiteral("Konto-Inhaber:"), m_owner);
    form->addRow(QStringLiteral("Kontonummer:"), m_accountNo);
    form->addRow(QStringLiteral("Bankleitzahl:"), m_bankCode);
    form->addRow(QStringLiteral("Kreditinstitut:"), m_institute);
    form->addRow(QStringLiteral("IBAN:"), m_iban);
    form->addRow(QStringLiteral("BIC:"), m_bic);
    form->addRow(QString(), m_centralBank);
    return group;
}

QWidget* TEinstellungenForm::CreateOnlineBankingGroup(QWidget* parent)
{
    auto* group = new QGroupBox(QStringLiteral("Online-Banking (HBCI)"), parent);
    auto* form = new QFormLayout(group);
    // Stays empty until FormShow adds the types with their IDs as item data.
    m_hbciType = Named(new QComboBox(group), QStringLiteral("dbl_hbcityp"));
    m_userId = NewEdit(QStringLiteral("edt_einsbenutzerkennung"), group, 30);
    m_test = Named(new QPushButton(QStringLiteral("&Testen"), group), QStringLiteral("btn_test"));
    m_extended = Named(new QPushButton(QStringLiteral("Er&weiterte Konfiguration"), group), QStringLiteral("btn_extended"));
    m_successMessage = Named(new QCheckBox(QStringLiteral("Erfolgsmeldung nach dem Senden anzeigen"), group),
                             QStringLiteral("chk_hbciSuccess"));
    form->addRow(QStringLiteral("HBCI-Typ:"), m_hbciType);
    form->addRow(QStringLiteral("Benutzerkennung:"), m_userId);
    form->addRow(QString(), Row({m_test, m_extended}));
    form->addRow(QString(), m_successMessage);
    return group;
}

QWidget* TEinstellungenForm::CreateFilesTab()
{
    auto* tab = Named(new QWidget(this), QStringLiteral("TabSheetDTASEPA"));
    auto* layout = new QVBoxLayout(tab);
    auto* output = new QGroupBox(QStringLiteral("Ausgabeverzeichnis"), tab);
    auto* outputForm = new QFormLayout(output);
    m_dtaPath = NewFolderEdit(QStringLiteral("edt_einstpfad"), output, QStringLiteral("DTA-Pfad auswählen"));
    outputForm->addRow(QStringLiteral("Verzeichnis:"), m_dtaPath);
    m_dtaFileName = NewEdit(QStringLiteral("edt_einsdtafilename"), output);
    m_sepaFileName = NewEdit(QStringLiteral("edt_sepafilename"), output);
    m_sheets = NewSpin(QStringLiteral("edt_einstanz"), output, 0, 20);
    outputForm->addRow(QStringLiteral("DTA-Dateiname:"), m_dtaFileName);
    outputForm->addRow(QStringLiteral("SEPA-Dateiname:"), m_sepaFileName);
    outputForm->addRow(QStringLiteral("Drucke Begleitzettel:"), m_sheets);
    m_zip = Named(new QCheckBox(QStringLiteral("Als Zip-Datei erstellen und per E-Mail verschicken"), output),
                  QStringLiteral("chk_einstdtazip"));
    m_zipPassword = NewEdit(QStringLiteral("edt_einstzippw"), output);
    m_zipPassword->setEchoMode(QLineEdit::Password);
    // Radio buttons with the same parent exclude each other, so these two form a pair without a
    // QButtonGroup. Another radio button placed in this box would join them.
    m_pkzip = Named(new QRadioButton(QStringLiteral("PKZ&ip 2.0"), output), QStringLiteral("rdb_pkzip"));
    m_aes = Named(new QRadioButton(QStringLiteral("&AES-128"), output), QStringLiteral("rdb_aes"));
    outputForm->addRow(QString(), m_zip);
    outputForm->addRow(QStringLiteral("Zip-Passwort:"), m_zipPassword);
    outputForm->addRow(QStringLiteral("Verschlüsselung:"), Row({m_pkzip, m_aes}));
    connect(m_zip, &QCheckBox::toggled, this, [this](bool on) {
        for (QWidget* widget : std::initializer_list<QWidget*>{m_zipPassword, m_pkzip, m_aes})
            widget->setEnabled(on);
    });
    layout->addWidget(output);

    auto* sepa = new QGroupBox(QStringLiteral("SEPA"), tab);
    auto* sepaForm = new QFormLayout(sepa);
    m_creditorId = NewEdit(QStringLiteral("edt_SEPACreditorID"), sepa, 18);
    m_creditorId->setValidator(TCharacterValidator::ForText(m_creditorId));
    m_address = Named(new QPlainTextEdit(sepa), QStringLiteral("mem_Address"));
    // Tab moves on to the next control instead of putting a tab character into the address.
    m_address->setTabChangesFocus(true);
    m_address->setFixedHeight(70);
    // Its entries depend on the selected account, so RefreshAccountDisplay puts them in.
    m_painVersion = Named(new QComboBox(sepa), QStringLiteral("cmb_PainVer"));
    sepaForm->addRow(QStringLiteral("SEPA-Gläubiger-ID:"), m_creditorId);
    sepaForm->addRow(QStringLiteral("Adresse:"), m_address);
    sepaForm->addRow(QStringLiteral("SEPA-Überweisungen:"), m_painVersion);
    layout->addWidget(sepa);
    layout->addStretch(1);
    return tab;
}

QWidget* TEinstellungenForm::CreateProgramTab()
{
    auto* tab = Named(new QWidget(this), QStringLiteral("TabSheetProgramm"));
    auto* layout = new QVBoxLayout(tab);
    m_databaseGroup = new QGroupBox(QStringLiteral("Datenbank"), tab);
    auto* database = new QVBoxLayout(m_databaseGroup);
    m_databaseLabel = Named(new QLabel(QStringLiteral("Verzeichnis der Anwendungsdatenbank:"), m_databaseGroup),
                            QStringLiteral("lab_dbpfad"));
    m_databaseLabel->setWordWrap(true);
    m_appDataFolder = new QRadioButton(QStringLiteral("Verzeichnis für An&wendungsdaten"), m_databaseGroup);
    m_commonFolder = new QRadioButton(QStringLiteral("Gemeinsame Daten"), m_databaseGroup);
    m_customFolder = new QRadioButton(QStringLiteral("Benutzerd&efiniertes Verzeichnis"), m_databaseGroup);
    m_databasePath = NewFolderEdit(QStringLiteral("edt_einstdbpfad"), m_databaseGroup,
                                   QStringLiteral("Datenbank-Pfad auswählen"));
    database->addWidget(m_databaseLabel);
    for (QRadioButton* choice : {m_appDataFolder, m_commonFolder, m_customFolder})
        database->addWidget(choice);
    database->addWidget(m_databasePath);
    // The path can be edited only while the user-defined folder is chosen; for the other two
    // choices it is mere display.
    connect(m_customFolder, &QRadioButton::toggled, this, [this](bool on) { m_databasePath->SetEnabled(on); });
    layout->addWidget(m_databaseGroup);

    auto* entry = new QGroupBox(QStringLiteral("Eingabe"), tab);
    auto* entryForm = new QFormLayout(entry);
    m_purposeLines = NewSpin(QStringLiteral("edt_einstanzvwz"), entry, 1, 14);
    entryForm->addRow(QStringLiteral("Anzahl Verwendungszwecke:"), m_purposeLines);
    layout->addWidget(entry);

    m_menuGroup = new QGroupBox(QStringLiteral("Benutzeroberfläche"), tab);
    auto* menu = new QVBoxLayout(m_menuGroup);
    m_classicMenu = Named(new QRadioButton(QStringLiteral("Klassisches Menü mit Symbolleiste"), m_menuGroup),
                          QStringLiteral("rb_ClassicMenu"));
    m_ribbonMenu = Named(new QRadioButton(QStringLiteral("Menüband"), m_menuGroup), QStringLiteral("rb_RibbonMenu"));
    menu->addWidget(m_classicMenu);
    menu->addWidget(m_ribbonMenu);
    m_menuGroup->setToolTip(QStringLiteral("Die Änderung wird mit dem Neustart des Programms wirksam."));
    layout->addWidget(m_menuGroup);
    layout->addStretch(1);
    return tab;
}

QWidget* TEinstellungenForm::CreateDebitsTab()
{
    auto* tab = Named(new QWidget(this), QStringLiteral("TabSheetLastschrift"));
    auto* layout = new QVBoxLayout(tab);
    auto* forms = new QGroupBox(QStringLiteral("Einzugsermächtigung / SEPA-Mandat"), tab);
    auto* formsLayout = new QFormLayout(forms);
    m_normalForm = Named(new QRadioButton(QStringLiteral("Normale Vorlage"), forms), QStringLiteral("rdb_normal"));
    m_receiptForm = Named(new QRadioButton(QStringLiteral("Vorlage für Bondrucker"), forms), QStringLiteral("rdb_bon"));
    m_receiptPrinter = Named(new TQevPrinterComboBox(forms), QStringLiteral("cmb_BonPrinter"));
    // The list has to be there before FillOptions looks up the stored printer in it.
    m_receiptPrinter->Refill();
    m_printImmediately = Named(new QCheckBox(QStringLiteral("Einzugsermächtigung / SEPA-Mandat sofort ausdrucken"), forms),
                               QStringLiteral("chk_printImmediately"));
    formsLayout->addRow(m_normalForm);
    formsLayout->addRow(m_receiptForm, m_receiptPrinter);
    formsLayout->addRow(m_printImmediately);
    connect(m_receiptForm, &QRadioButton::toggled, m_receiptPrinter, &QWidget::setEnabled);
    layout->addWidget(forms);
    auto* kinds = new QGroupBox(QStringLiteral("Lastschriftverfahren"), tab);
    auto* kindsLayout = new QVBoxLayout(kinds);
    // The loop index is the position in kDebitKinds and also ends the object name, so the third
    // button is rdb_debitKind2.
    for (int kind = 0; kind < 4; ++kind) {
        m_debitKinds[kind] = Named(new QRadioButton(QString::fromUtf8(kDebitKinds[kind]), kinds),
                                   QStringLiteral("rdb_debitKind%1").arg(kind));
        kindsLayout->addWidget(m_debitKinds[kind]);
    }
    layout->addWidget(kinds);
    layout->addStretch(1);
    return tab;
}

// ---- the account controls

void TEinstellungenForm::BindAccountControls()
{
    // These seven edits are tied to their columns, and UpdateRecord carries their text into the
    // record. HBCITyp, ZentralBank, Address and the SEPA version are not bound: ShowRowControls
    // shows them, and handlers of their own write them back. A new account control needs one way
    // or the other.
    m_binder = new TFieldBinder(*m_accountSource, this);
    m_binder->Bind(m_name, QStringLiteral("Konto"));
    m_binder->Bind(m_owner, QStringLiteral("Auftraggeber"));
    m_binder->Bind(m_accountNo, QStringLiteral("KontoNr"));
    m_binder->Bind(m_bankCode, QStringLiteral("BLZ"));
    m_binder->Bind(m_institute, QStringLiteral("Kreditinstitut"));
    m_binder->Bind(m_userId, QStringLiteral("Benutzerkennung"));
    m_binder->Bind(m_creditorId, QStringLiteral("SEPACreditorID"));
    connect(m_accountSource.get(), &TDataSource::DataChange, this, [this] { ShowRowControls(); });
    // Another row is another account, so the account object is rebuilt as well, which a plain
    // DataChange does not ask for.
    connect(m_accounts.get(), &DataSet::scrolled, this, [this] { RefreshAccountDisplay(true); });
}

void TEinstellungenForm::ConnectAccountHandlers()
{
    // Wraps a step of the account logic: the typed text goes into the record first, because the
    // step reads the dataset and not the controls, and the account list is refilled afterwards.
    // Leaving the bank code, for example, stores it, runs BankCodeChanged and then redraws the
    // list. The returned lambda keeps its own copy of work, as the argument is gone by the time
    // the signal fires.
    const auto run = [this](auto work) {
        return [this, work] {
            m_binder->UpdateRecord();
            work();
            FillAccountList();
        };
    };
    // The signal activated comes only from a choice by the user, so the setCurrentIndex calls made
    // while refilling do not lead back here. The same holds for the HBCI type and the SEPA
    // version.
    connect(m_accountList, &QComboBox::activated, this, [this](int index) { AccountChosen(index); });
    connect(m_newAccount, &QPushButton::clicked, this, [this] { NewAccount(); });
    connect(m_deleteAccount, &QPushButton::clicked, this, [this] { DeleteAccount(); });
    connect(m_bankCode, &QLineEdit::editingFinished, this, run([this] { m_accountPage->BankCodeChanged(); }));
    connect(m_accountNo, &QLineEdit::editingFinished, this, run([this] { m_accountPage->AccountNoLeft(); }));
    connect(m_test, &QPushButton::clicked, this, run([this] {
        m_onlineBanking->Test();
        // Builds the account object again after the test, so that IBAN and BIC are read afresh.
        RefreshAccountDisplay(true);
    }));
    connect(m_extended, &QPushButton::clicked, this, run([this] { m_onlineBanking->ExtendedConfiguration(); }));
    connect(m_hbciType, &QComboBox::activated, this, [this](int index) { HBCITypeChosen(index); });
    connect(m_painVersion, &QComboBox::activated, this, [this](int index) {
        m_onlineBanking->PainChosen(index);
        // Sets the box from PainSelection again, so it shows what was taken over rather than
        // merely what was clicked.
        ShowRowControls();
    });
    // Unlike toggled, clicked is not emitted by setChecked, so showing a row never writes to it.
    connect(m_centralBank, &QCheckBox::clicked, this, [this](bool on) {
        // A field takes a value only while the record is being edited. A record already in edit or
        // insert state is left in it, since starting again would disturb the changes under way.
        if (m_accounts->State() == TDataSetState::dsBrowse)
            m_accounts->Edit();
        m_accounts->FieldByName(QStringLiteral("ZentralBank")).SetValue(on);
    });
    connect(m_address, &QPlainTextEdit::textChanged, this, [this] {
        // textChanged also comes when the program sets the text. m_showing tells that case apart,
        // as otherwise merely showing an account would put its record into edit state. Without an
        // open dataset and a row there is no field to write to.
        if (m_showing || !m_accounts->Active() || m_accounts->RowCount() == 0)
            return;
        if (m_accounts->State() == TDataSetState::dsBrowse)
            m_accounts->Edit();
        m_accounts->FieldByName(QStringLiteral("Address")).SetValue(m_address->toPlainText());
    });
    m_owner->installEventFilter(this);
    m_accountNo->installEventFilter(this);
    m_userId->installEventFilter(this);
}

// Serves two groups of edits: IBAN and BIC show their hint when the mouse enters, and owner,
// account number and user ID run their entry step when they get the focus. The base class result
// is returned, so the event still reaches the edit.
bool TEinstellungenForm::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Enter && (watched == m_iban || watched == m_bic)) {
        const bool iban = watched == m_iban;
        ShowBalloonHint(static_cast<QWidget*>(watched), iban ? QStringLiteral("IBAN") : QStringLiteral("BIC"),
                        (iban ? QStringLiteral("Die IBAN") : QStringLiteral("Der BIC"))
                            + QStringLiteral(" wird automatisch ermittelt, nachdem Sie ihr Konto für HBCI eingerichtet "
                                             "und synchronisiert haben."),
                        kBalloonWidth, 0);
    }
    // The focus can arrive while no account exists or the database is closed, and then there is no
    // record for the entry steps. The flush comes before them so that they see what was typed in
    // the edit just left.
    if (event->type() == QEvent::FocusIn && m_accounts->Active() && m_accounts->RowCount() > 0) {
        m_binder->UpdateRecord();
        if (watched == m_owner)
            m_accountPage->OwnerEntered();
        else if (watched == m_accountNo)
            m_accountPage->AccountNoEntered();
        else if (watched == m_userId)
            UserIdEntered();
    }
    return QDialog::eventFilter(watched, event);
}

void TEinstellungenForm::UserIdEntered()
{
    // A contact the banking component cannot look up leaves the account without online banking.
    m_onlineBanking->FindAccountContact();
    // The lookup may have changed the record's HBCI type, on which the type box and the buttons
    // beside it depend.
    ShowRowControls();
}

void TEinstellungenForm::FillAccountList()
{
    // The combo box holds no state of its own: entries, selection and the permission to delete all
    // come from m_accountPage. Refilling it is therefore harmless at any time and also undoes a
    // selection that was not accepted.
    m_accountPage->FillAccountList(false);
    const QSignalBlocker blocker(m_accountList);
    m_accountList->clear();
    m_accountList->addItems(m_accountPage->EntryTexts());
    m_accountList->setCurrentIndex(m_accountPage->CurrentIndex());
    m_deleteAccount->setEnabled(m_accountPage->CanDelete());
}

void TEinstellungenForm::ShowRowControls()
{
    // Brings the controls that are not bound to columns in line with the current record. Without a
    // row it shows type 0, an empty address and no central bank mark, and disables the account
    // fields.
    const bool hasRow = m_accounts->Active() && m_accounts->RowCount() > 0;
    const QSignalBlocker typeBlocker(m_hbciType);
    const QSignalBlocker bankBlocker(m_centralBank);
    // Tells the address handler that the text change below comes from the program.
    m_showing = true;
    const int type = hasRow ? m_accounts->FieldByName(QStringLiteral("HBCITyp")).AsInteger() : 0;
    // findData gives -1 for a type the list does not contain; the first entry is then shown
    // instead of an empty box.
    m_hbciType->setCurrentIndex(std::max(0, m_hbciType->findData(type)));
    m_centralBank->setChecked(hasRow && m_accounts->FieldByName(QStringLiteral("ZentralBank")).AsBoolean());
    const QString address = hasRow ? m_accounts->FieldByName(QStringLiteral("Address")).AsString() : QString();
    // setPlainText moves the cursor to the start and clears the undo history. Typing writes the
    // field, which can bring control back here through DataChange, so equal text must be left
    // alone or the cursor would jump while typing.
    if (m_address->toPlainText() != address)
        m_address->setPlainText(address);
    m_showing = false;
    // Type 0 stands for an account without online banking, so user ID, test and extended
    // configuration are off. As 0 is also used when there is no row, these three need no place in
    // the list at the end.
    const bool online = type != 0;
    m_userId->setEnabled(online);
    m_test->setEnabled(online);
    m_extended->setEnabled(online);
    const QSignalBlocker painBlocker(m_painVersion);
    if (hasRow)
        m_painVersion->setCurrentIndex(m_onlineBanking->PainSelection());
    for (QWidget* widget : std::initializer_list<QWidget*>{m_name, m_owner, m_accountNo, m_bankCode, m_institute,
                                                           m_centralBank, m_hbciType, m_creditorId, m_address,
                                                           m_painVersion})
        widget->setEnabled(hasRow);
}

void TEinstellungenForm::RefreshAccountDisplay(bool rebuild)
{
    // m_onlineBanking keeps the account object between calls. Dropping it makes GetAccount below
    // answer for the current record instead of the one shown before.
    if (rebuild)
        m_onlineBanking->DropAccount();
    // Without a row there is nothing to build an account from, so GetAccount must not be reached.
    if (!m_accounts->Active() || m_accounts->RowCount() == 0)
        return;
    {
        const QSignalBlocker blocker(m_painVersion);
        m_painVersion->clear();
        m_painVersion->addItems(m_onlineBanking->PainVersions());
    }
    TVelmoDatabaseSerializableAccount& account = m_onlineBanking->GetAccount();
    m_iban->setText(account.GetIBAN());
    m_bic->setText(account.GetBIC());
    // Has to follow the filling of the version list: the refill leaves the first entry selected,
    // and only this call sets the one that PainSelection names.
    ShowRowControls();
}

void TEinstellungenForm::FocusAccountControl(TAccountControl control)
{
    // The tab comes first, because an edit on a hidden page cannot take the focus.
    m_tabs->setCurrentWidget(m_accountsTab);
    QLineEdit* edit = control == TAccountControl::Name        ? m_name
                    : control == TAccountControl::AccountNo   ? m_accountNo
                    : control == TAccountControl::Institute   ? m_institute
                                                              : m_userId;
    edit->setFocus();
    edit->selectAll();
}

void TEinstellungenForm::AccountChosen(int index)
{
    // Must run before the selection moves on, while the typed text still belongs to the account
    // being left.
    m_binder->UpdateRecord();
    m_accountPage->SelectAccount(index);
    FillAccountList();
    RefreshAccountDisplay(true);
}

void TEinstellungenForm::HBCITypeChosen(int index)
{
    m_binder->UpdateRecord();
    if (m_accounts->State() == TDataSetState::dsBrowse)
        m_accounts->Edit();
    // The item data is the type's ID, which need not equal its position in the list.
    // HBCITypeChanged comes after the write so that it finds the new type in the record.
    m_accounts->FieldByName(QStringLiteral("HBCITyp")).SetValue(m_hbciType->itemData(index));
    m_onlineBanking->HBCITypeChanged();
    RefreshAccountDisplay(true);
}

void TEinstellungenForm::NewAccount()
{
    m_binder->UpdateRecord();
    // The account page decides when the wizard runs and receives the created account from it. The
    // result of exec is not looked at; CreatedAccount alone reports the outcome. The wizard works
    // on the same dataset as this dialog, hence the flush before and the full redraw after.
    m_accountPage->NewAccount([this] {
        TAccountWizardForm wizard(*m_accounts, m_bankSearch, this);
        wizard.exec();
        return wizard.CreatedAccount();
    });
    FillAccountList();
    RefreshAccountDisplay(true);
}

void TEinstellungenForm::DeleteAccount()
{
    m_accountPage->DeleteAccount();
    FillAccountList();
    // The current record is a different one after a deletion, so the account object is rebuilt
    // too.
    RefreshAccountDisplay(true);
}

void TEinstellungenForm::PrintAccountOverview()
{
    // The printing object refers to the preview, so the preview is declared first and is destroyed
    // last.
    TReportPreview preview(this);
    TPrinting printing(preview);
    printing.PrintAccountOverview(*m_accounts, GlobalOptions().PrinterName());
}

// ---- showing and closing

void TEinstellungenForm::FormShow()
{
    // The source is switched on before the dataset opens, so that the bound edits receive the
    // first record.
    m_accountSource->SetEnabled(true);
    // Must be set before the first FillAccountList, which is the call that passes true.
    m_accountPage->InitialAccount = GlobalOptions().KontoAktuell;
    m_hbciType->clear();
    // The types have to be in the box before an account is shown, as ShowRowControls looks them up
    // by ID.
    for (const THBCITypeEntry& type : HBCITypes())
        m_hbciType->addItem(type.Text, type.ID);
    if (m_host.Connected()) {
        m_accounts->Open();
        m_accountPage->FillAccountList(true);
        FillAccountList();
        RefreshAccountDisplay(true);
    }
    FillOptions();
    ShowDatabaseFolderChoice();
    // Without a database the accounts tab has nothing to show, so the program tab comes up, where
    // the folder of the database is chosen.
    m_tabs->setCurrentWidget(m_host.Connected() ? m_accountsTab : m_programTab);
    if (m_host.Connected())
        m_accountList->setFocus();
}

void TEinstellungenForm::FillOptions()
{
    const TGlobalOptions& options = GlobalOptions();
    m_successMessage->setChecked(options.ShowHBCISuccessMessage);
    m_dtaPath->SetPath(options.DTAPath);
    m_zip->setChecked(options.ZipDTA);
    m_zipPassword->setText(options.KnownZipPassword());
    // With a stored value other than 0 or 1 neither button is checked, and WriteOptions then
    // leaves that value as it is.
    m_pkzip->setChecked(options.ZipEncryption == 0);
    m_aes->setChecked(options.ZipEncryption == 1);
    // toggled is emitted only on a change. A new check box starts unchecked, so with ZipDTA off
    // the handler would not run and these controls would stay enabled. The receipt printer further
    // down is set directly for the same reason.
    for (QWidget* widget : std::initializer_list<QWidget*>{m_zipPassword, m_pkzip, m_aes})
        widget->setEnabled(options.ZipDTA);
    m_dtaFileName->setText(options.DTAFilename);
    m_sheets->SetValue(options.AnzZettel);
    m_sepaFileName->setText(options.SEPAFileName);
    m_purposeLines->SetValue(options.AnzVwz);
    (options.UseRibbonMenu ? m_ribbonMenu : m_classicMenu)->setChecked(true);
    m_printTab->FillOptions(options);
    (options.BonDrucker ? m_receiptForm : m_normalForm)->setChecked(true);
    m_receiptPrinter->setEnabled(options.BonDrucker);
    // Without a stored receipt printer the current printer is proposed. A printer no longer in the
    // list gives -1 from findText, and the first entry is taken.
    const QString printer = options.BonDruckerName.isEmpty() ? CurrentPrinter().SelectedName() : options.BonDruckerName;
    m_receiptPrinter->setCurrentIndex(std::max(0, m_receiptPrinter->findText(printer)));
    m_printImmediately->setChecked(options.PrintDebtOrderImmediately);
    // Calculates the position in kDebitKinds: a SEPA debit without LastschriftAlsAAuftrag gives 2
    // + 0 = 2, the CORE entry, and with it 2 + 1 = 3, the B2B entry.
    m_debitKinds[(options.DebitAsSEPADebit ? 2 : 0) + (options.LastschriftAlsAAuftrag ? 1 : 0)]->setChecked(true);
}

void TEinstellungenForm::WriteOptions()
{
    TGlobalOptions& options = GlobalOptions();
    options.ShowHBCISuccessMessage = m_successMessage->isChecked();
    options.DTAPath = m_dtaPath->Path();
    options.ZipDTA = m_zip->isChecked();
    // The password is stored only when the text differs from the known one, so an OK that did not
    // touch it does not store it again.
    if (m_zipPassword->text() != options.KnownZipPassword())
        options.KeepZipPassword(m_zipPassword->text());
    if (m_pkzip->isChecked() || m_aes->isChecked())
        options.ZipEncryption = m_aes->isChecked() ? 1 : 0;
    options.DTAFilename = m_dtaFileName->text();
    options.AnzZettel = m_sheets->Value();
    options.SEPAFileName = m_sepaFileName->text();
    options.AnzVwz = m_purposeLines->Value();
    // Compared before the next line overwrites the old value. The service passes the outcome on to
    // the main window, as the other menu takes effect only after a restart.
    m_ribbonChanged = m_ribbonMenu->isChecked() != options.UseRibbonMenu;
    options.UseRibbonMenu = m_ribbonMenu->isChecked();
    m_printTab->WriteOptions(options);
    options.BonDrucker = m_receiptForm->isChecked();
    // The name is kept even when the normal form is chosen. An empty name makes FillOptions
    // propose the current printer next time.
    options.BonDruckerName = m_receiptPrinter->currentText();
    options.PrintDebtOrderImmediately = m_printImmediately->isChecked();
    for (int kind = 0; kind < 4; ++kind) {
        if (m_debitKinds[kind]->isChecked()) {
            // The reverse of the calculation in FillOptions: position 3 gives 3 >= 2 and 3 % 2 ==
            // 1, so both options are set, while position 1 sets only LastschriftAlsAAuftrag.
            options.DebitAsSEPADebit = kind >= 2;
            options.LastschriftAlsAAuftrag = kind % 2 == 1;
        }
    }
}

void TEinstellungenForm::ShowDatabaseFolderChoice()
{
    // The choice itself is not stored. It is worked out from the path each time, so a path that
    // matches neither standard folder appears as user-defined.
    const QString dbPath = GlobalOptions().DBPath;
    m_databasePath->SetPath(dbPath);
    switch (DatabaseFolderChoiceOf(dbPath)) {
    case TDatabaseFolderChoice::AppData: m_appDataFolder->setChecked(true); break;
    case TDatabaseFolderChoice::CommonData: m_commonFolder->setChecked(true); break;
    case TDatabaseFolderChoice::Custom: m_customFolder->setChecked(true); break;
    }
    // Set directly as well, because toggled stays silent when the button's state does not change.
    m_databasePath->SetEnabled(m_customFolder->isChecked());
}

QString TEinstellungenForm::ChosenDatabaseFolder() const
{
    // Custom is also the answer when none of the three buttons is checked.
    const TDatabaseFolderChoice choice = m_appDataFolder->isChecked() ? TDatabaseFolderChoice::AppData
                                       : m_commonFolder->isChecked()  ? TDatabaseFolderChoice::CommonData
                                                                      : TDatabaseFolderChoice::Custom;
    return DatabaseTargetFolder(choice, m_databasePath->Path().trimmed(), GlobalOptions().DBPath);
}

bool TEinstellungenForm::ApplyDatabaseFolder()
{
    const bool moved = m_databaseFolder->ApplyDatabaseFolder(ChosenDatabaseFolder(), m_host.Connected(), m_databaseOnly);
    if (!moved)
        m_databasePath->SetPath(GlobalOptions().DBPath);
    // Choice and path are read again from the stored DBPath in both cases: after a move they show
    // the new folder, and after a refusal they go back to the one still in use.
    ShowDatabaseFolderChoice();
    return moved;
}

void TEinstellungenForm::SetDatabaseOnlyMode(bool value)
{
    // done() reads this flag to leave out the account checks and the writing of options, so it
    // must be set before the dialog is executed.
    m_databaseOnly = value;
    // Looks the tabs up by widget and not by a fixed index, so their order can change freely. Only
    // the program tab remains.
    for (QWidget* tab : std::initializer_list<QWidget*>{m_accountsTab, m_filesTab, m_printTab, m_debitsTab})
        m_tabs->setTabVisible(m_tabs->indexOf(tab), !value);
    m_menuGroup->setVisible(!value);
    if (value) {
        m_databaseLabel->setText(QStringLiteral("Geben Sie den Pfad zur Anwendungsdatenbank an."));
        m_databaseLabel->setStyleSheet(QStringLiteral("font-weight: bold; color: #8b0000"));
        m_tabs->setCurrentWidget(m_programTab);
    }
    adjustSize();
}

void TEinstellungenForm::done(int result)
{
    // OK, Cancel and Escape all end here. Returning without calling QDialog::done keeps the dialog
    // open, which is how a failed check or a refused move sends the user back to the form.
    if (result == QDialog::Accepted && !m_databaseOnly) {
        // Enter presses OK while an edit still has the focus, so its text may not have reached the
        // record yet.
        m_binder->UpdateRecord();
        // The account page first: moving the database closes the accounts, which would drop
        // unsaved changes.
        if (m_host.Connected() && !m_accountPage->ValidateAccountPage()) {
            // The list is redrawn so that it shows the account the validation stopped at.
            FillAccountList();
            return;
        }
        // Before the database may be copied elsewhere.
        if (m_host.Connected())
            m_accountPage->CommitChanges();
        // A moved database is opened again on its first account.
        const QString chosen = m_accountPage->CurrentName();
        // On a refused move the options stay unwritten, but the account changes above are already
        // committed, and a later Cancel does not take them back.
        if (!ApplyDatabaseFolder())
            return;
        WriteOptions();
        // Asks the dataset and not for the earlier connection, since the database may not have
        // come up again at its new place. The account noted before the move is looked up by name,
        // because AcceptAccount works on the current record.
        if (m_accounts->Active()) {
            m_accounts->Locate(QStringLiteral("Konto"), chosen, {TLocateOption::loCaseInsensitive});
            m_accountPage->AcceptAccount();
        }
    } else if (result == QDialog::Accepted) {
        ApplyDatabaseFolder();
    } else if (m_host.Connected()) {
        // Account edits went into the dataset while the user typed, so leaving without OK has to
        // discard them there. The option controls need nothing of the kind, as WriteOptions has
        // not run.
        m_accountPage->CancelChanges();
    }
    GlobalOptions().Save();
    // From here on the controls no longer follow the dataset.
    m_accountSource->SetEnabled(false);
    QDialog::done(result);
}

// ---- the main window's service

TSettingsDialogService::TSettingsDialogService(IMainDataHost& host, TMainWindowServices& services, QWidget* owner)
    : m_host(host)
    , m_services(services)
    , m_owner(owner)
{
}

TSettingsResult TSettingsDialogService::Execute()
{
    // BankCodeSearch is dereferenced here, so it must be set in the services before the dialog is
    // requested.
    TEinstellungenForm form(m_host, *m_services.BankCodeSearch, m_owner);
    TSettingsResult result;
    result.Accepted = form.exec() == QDialog::Accepted;
    // RibbonChanged is asked for while the form still exists, and it counts only after OK.
    result.RibbonChanged = result.Accepted && form.RibbonChanged();
    return result;
}

bool TSettingsDialogService::ExecuteDatabasePathOnly()
{
    TEinstellungenForm form(m_host, *m_services.BankCodeSearch, m_owner);
    // Comes before exec, so that the dialog appears already reduced to the database folder.
    form.SetDatabaseOnlyMode(true);
    return form.exec() == QDialog::Accepted;
}
