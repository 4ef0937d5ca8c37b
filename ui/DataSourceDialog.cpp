/*
 * Lets the user choose an ODBC source by name or by connection text and converts between the
 * widgets and an OdbcLink. Build creates the widgets, SetConnectionString fills them from an
 * existing string, and Link reads them back. The resulting string, the button states, the
 * connection test and the keeping of the password all go through Link, so the radio buttons decide
 * in one place which source counts.
 */
#include "ui/DataSourceDialog.h"

#include "framework/Qev.UI.Dialogs.h"
#include "platform/dbsource/OdbcDataSource.h"
#include "platform/secrets/SecretStore.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

TDataSourceDialog::TDataSourceDialog(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Datenquelle auswählen"));
    setProperty("HelpKeyword", QStringLiteral("Datenimport"));
    Build();
    // Needs the widgets Build creates, and sets the first state of OK and the test button, since
    // Build connects its signals only after choosing the initial radio button.
    UpdateButtons();
}

void TDataSourceDialog::Build()
{
    auto* layout = new QVBoxLayout(this);

    auto* sourceBox = new QGroupBox(QStringLiteral(" Datenquelle "), this);
    auto* source = new QGridLayout(sourceBox);
    m_byName = new QRadioButton(QStringLiteral("&ODBC-Datenquelle:"), sourceBox);
    m_names = new QComboBox(sourceBox);
    m_names->setObjectName(QStringLiteral("DataSourceNames"));
    m_names->addItems(OdbcDataSourceNames());
    m_names->setMinimumWidth(260);
    m_noNames = new QLabel(QStringLiteral("Es ist keine ODBC-Datenquelle eingerichtet (\"odbcinst -q -s\" listet sie)."),
                           sourceBox);
    m_noNames->setVisible(m_names->count() == 0);
    m_byText = new QRadioButton(QStringLiteral("&Verbindungstext:"), sourceBox);
    m_byText->setObjectName(QStringLiteral("ByText"));
    m_text = new QLineEdit(sourceBox);
    m_text->setObjectName(QStringLiteral("ConnectionText"));
    m_text->setPlaceholderText(QStringLiteral("DRIVER={SQLite3};Database=/pfad/daten.db"));
    m_text->setToolTip(QStringLiteral("Ein ODBC-Verbindungstext, z. B. DRIVER={SQLite3};Database=/pfad/daten.db"));
    source->addWidget(m_byName, 0, 0);
    source->addWidget(m_names, 0, 1);
    source->addWidget(m_noNames, 1, 1);
    source->addWidget(m_byText, 2, 0);
    source->addWidget(m_text, 2, 1);
    source->setColumnStretch(1, 1);

    auto* loginBox = new QGroupBox(QStringLiteral(" Anmeldung "), this);
    auto* login = new QGridLayout(loginBox);
    m_user = new QLineEdit(loginBox);
    m_user->setObjectName(QStringLiteral("User"));
    m_password = new QLineEdit(loginBox);
    m_password->setObjectName(QStringLiteral("Password"));
    m_password->setEchoMode(QLineEdit::Password);
    m_persist = new QCheckBox(QStringLiteral("Kennwort speichern zulassen"), loginBox);
    m_persist->setObjectName(QStringLiteral("PersistSecurityInfo"));
    m_persist->setChecked(true);
    m_persist->setToolTip(QStringLiteral("Das Kennwort wird mit der Verbindung gespeichert. Ohne diese Option kann der "
                                         "Import-Assistent die Datenquelle nicht lesen."));
    login->addWidget(new QLabel(QStringLiteral("&Benutzername:"), loginBox), 0, 0);
    login->addWidget(m_user, 0, 1);
    login->addWidget(new QLabel(QStringLiteral("&Kennwort:"), loginBox), 1, 0);
    login->addWidget(m_password, 1, 1);
    login->addWidget(m_persist, 2, 1);
    // The labels were created inline, so they are fetched back from column 0 of the grid. Their
    // buddies make Alt+B and Alt+K jump to the edits; moving a label to another cell means
    // changing the position here too.
    qobject_cast<QLabel*>(login->itemAtPosition(0, 0)->widget())->setBuddy(m_user);
    qobject_cast<QLabel*>(login->itemAtPosition(1, 0)->widget())->setBuddy(m_password);

    auto* buttons = new QDialogButtonBox(this);
    // A button with ActionRole triggers neither accepted nor rejected, so testing leaves the
    // dialog open.
    m_test = buttons->addButton(QStringLiteral("Verbindung &testen"), QDialogButtonBox::ActionRole);
    m_ok = buttons->addButton(QStringLiteral("&OK"), QDialogButtonBox::AcceptRole);
    m_ok->setObjectName(QStringLiteral("Ok"));
    m_ok->setDefault(true);
    buttons->addButton(QStringLiteral("&Abbrechen"), QDialogButtonBox::RejectRole);

    layout->addWidget(sourceBox);
    layout->addWidget(loginBox);
    layout->addWidget(buttons);

    // Starts with the list if it has an entry, otherwise with the connection text.
    m_byName->setChecked(m_names->count() > 0);
    m_byText->setChecked(m_names->count() == 0);
    // One connection is enough: the two radio buttons share a parent and exclude each other, so
    // switching either way toggles this one.
    connect(m_byName, &QRadioButton::toggled, this, &TDataSourceDialog::UpdateButtons);
    // Picking a name also selects its radio button. The signal comes for changes made by code too,
    // not just for the user's.
    connect(m_names, &QComboBox::currentIndexChanged, this, [this] {
        m_byName->setChecked(true);
        UpdateButtons();
    });
    // textEdited reports typing but not setText, so filling the field from code does not switch
    // the choice.
    connect(m_text, &QLineEdit::textEdited, this, [this] {
        m_byText->setChecked(true);
        UpdateButtons();
    });
    connect(m_test, &QPushButton::clicked, this, &TDataSourceDialog::TestConnection);
    // accept is virtual, so this connection reaches the override below, which keeps the password
    // first.
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

void TDataSourceDialog::SetConnectionString(const QString& connectionString)
{
    const OdbcLink link = OdbcLink::FromConnectionString(connectionString);
    // A connection text takes precedence over a name. If the string holds neither, the current
    // choice stays.
    if (!link.connectionText.isEmpty()) {
        m_text->setText(link.connectionText);
        // Set by hand, because setText does not trigger the textEdited handler.
        m_byText->setChecked(true);
    } else if (!link.dataSourceName.isEmpty()) {
        // A name that is not set up on this computer is added to the list, so that the stored
        // choice is shown rather than replaced by another source.
        if (m_names->findText(link.dataSourceName) < 0)
            m_names->addItem(link.dataSourceName);
        m_names->setCurrentText(link.dataSourceName);
        // Needed when the name was already the current entry: the index then does not change and
        // its handler does not run.
        m_byName->setChecked(true);
    }
    m_user->setText(link.user);
    // The password in the secret store comes first; the one in the link serves when the store has
    // none for this string.
    m_password->setText(SecretStore::Find(connectionString).value_or(link.password));
    // An empty string carries no earlier choice, so the box keeps the checked state from Build.
    if (!connectionString.isEmpty())
        m_persist->setChecked(link.persistSecurityInfo);
    UpdateButtons();
}

OdbcLink TDataSourceDialog::Link() const
{
    OdbcLink link;
    // Fills in just the chosen kind of source and leaves the other empty, even if its widget holds
    // something. The text is trimmed, so one of blanks alone counts as no choice; user name and
    // password are taken exactly as typed.
    if (m_byText->isChecked())
        link.connectionText = m_text->text().trimmed();
    else
        link.dataSourceName = m_names->currentText();
    link.user = m_user->text();
    link.password = m_password->text();
    link.persistSecurityInfo = m_persist->isChecked();
    return link;
}

QString TDataSourceDialog::ConnectionString() const
{
    return Link().ConnectionString();
}

void TDataSourceDialog::accept()
{
    // Comes before the base call, which closes the dialog and emits accepted, so the password has
    // been handled by the time a caller reads the connection string.
    Link().KeepPassword();
    QDialog::accept();
}

void TDataSourceDialog::UpdateButtons()
{
    const OdbcLink link = Link();
    // With the text option chosen and the field blank, both parts of the link are empty and OK and
    // the test are disabled, even if the list has names.
    const bool chosen = !link.connectionText.isEmpty() || !link.dataSourceName.isEmpty();
    m_ok->setEnabled(chosen);
    m_test->setEnabled(chosen);
}

void TDataSourceDialog::TestConnection()
{
    try {
        // Listing the tables is the test itself: both opening the source and reading its tables
        // must succeed. The data source is a temporary, gone before the message appears, so no
        // connection stays open behind it.
        const qsizetype tables = OdbcDataSource(Link().OdbcConnectionString()).TableNames().size();
        TDialog::ShowMessage(QStringLiteral("Die Verbindung wurde hergestellt. Die Datenquelle enthält %1 Tabelle(n).").arg(tables),
                             TMsgDlgType::mtInformation, {TMsgDlgBtn::mbOK}, TMsgDlgBtn::mbOK);
    } catch (const EDbSourceError& error) {
        TDialog::ShowMessage(QStringLiteral("Die Verbindung konnte nicht hergestellt werden: %1").arg(error.Message()),
                             TMsgDlgType::mtError, {TMsgDlgBtn::mbOK}, TMsgDlgBtn::mbOK);
    }
}
