/*
 * Puts the window's interactive services on Qt: the clipboard, a folder chooser, prompts for
 * secrets, and the dialogs that enter and manage banking contacts. The prompts share one password
 * dialog and return no value on cancel, so callers can tell that from an empty entry. The contact
 * list keeps its table rows in step with a vector of contacts and rebuilds both after a deletion.
 * The service set at the end also registers its clipboard for the accompanying sheet and puts the
 * former one back when it is destroyed.
 */
#include "ui/AutomationWidgets.h"

#include "framework/Qev.UI.Dialogs.h"
#include "framework/shell/QEVDialogs.h"
#include "payments/HBCIBanking.h"
#include "platform/banking/BankingModel.h"

#include <QApplication>
#include <QClipboard>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QFormLayout>
#include <QGuiApplication>
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

// Blocks until the dialog closes. OK with nothing typed returns an empty string, while Cancel or
// closing the dialog returns nullopt.
std::optional<QString> AskSecret(QWidget* parent, const QString& title, const QString& label)
{
    QInputDialog dialog(parent);
    dialog.setWindowTitle(title);
    dialog.setLabelText(label);
    dialog.setTextEchoMode(QLineEdit::Password);
    dialog.setOkButtonText(QStringLiteral("OK"));
    dialog.setCancelButtonText(QStringLiteral("Abbrechen"));
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.textValue();
}

}

std::optional<QString> AskKeptPassword(const QString& label)
{
    // No parent is handed in, so the dialog goes over whichever window is active; with none active
    // it has no parent.
    return AskSecret(QApplication::activeWindow(), QStringLiteral("Kennwort"),
                     QStringLiteral("Bitte geben Sie das Kennwort für %1 ein:").arg(label));
}

void TQtClipboard::SetText(const QString& text)
{
    QGuiApplication::clipboard()->setText(text);
}

QString TQtClipboard::Text() const
{
    const QClipboard* clipboard = QGuiApplication::clipboard();
    // Without a clipboard object the text is empty. The mode named here is the ordinary clipboard,
    // not the mouse selection.
    return clipboard ? clipboard->text(QClipboard::Clipboard) : QString();
}

namespace {

/// The configured folder, or the nearest folder above it that still exists (the mount point
/// of an unplugged stick), else the user's home; never the root.
QString StartFolder(const QString& configured)
{
    QString folder = QDir::cleanPath(configured);
    // Climbs one level per turn. "/media/stick/export" with the stick gone tries "/media/stick"
    // and then "/media". A relative "daten/export" ends at "." and an empty setting ends at once;
    // both give the home folder.
    while (!folder.isEmpty() && folder != QLatin1String("/") && folder != QLatin1String(".")) {
        if (QFileInfo(folder).isDir())
            return folder;
        folder = QFileInfo(folder).path();
    }
    return QDir::homePath();
}

} // namespace

QString TQtFolderChooser::ChooseFolder(const QString& title, const QString& text, const QString& startFolder)
{
    TQevBrowseForFolder browser(m_parent);
    browser.SetOptions({TQevBrowseFlag::bfFileSystemOnly});
    browser.SetPath(StartFolder(startFolder));
    browser.SetWindowTitle(title);
    browser.SetTitle(text);
    // An empty string means that the user cancelled.
    return browser.Execute() ? browser.Path() : QString();
}

std::optional<QString> TPinTanDialog::askPin(const QString& contactName)
{
    return AskSecret(m_parent, QStringLiteral("PIN-Eingabe"),
                     QStringLiteral("Bitte geben Sie die PIN für \"%1\" ein:").arg(contactName));
}

std::optional<QString> TPinTanDialog::askTan(const QString& orderDescription)
{
    return AskSecret(m_parent, QStringLiteral("TAN-Eingabe"),
                     QStringLiteral("Bitte geben Sie die TAN für den Auftrag ein:\n%1").arg(orderDescription));
}

// Returns the request only after OK, which stays locked until all three fields are usable. The
// widgets are children of the dialog on the stack and go with it.
std::optional<NewContactRequest> TPinTanDialog::newContactWizard()
{
    QDialog dialog(m_parent);
    dialog.setObjectName(QStringLiteral("NewContactDialog"));
    dialog.setWindowTitle(QStringLiteral("Neuer HBCI-Kontakt"));
    auto* form = new QFormLayout(&dialog);
    auto* bankCode = new QLineEdit(&dialog);
    bankCode->setObjectName(QStringLiteral("edt_bankCode"));
    bankCode->setMaxLength(8);
    // The validator keeps out everything but digits, yet it accepts fewer than eight; the full
    // length is checked below.
    bankCode->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), bankCode));
    auto* userId = new QLineEdit(&dialog);
    userId->setObjectName(QStringLiteral("edt_userId"));
    auto* name = new QLineEdit(&dialog);
    name->setObjectName(QStringLiteral("edt_contactName"));
    form->addRow(QStringLiteral("Bankleitzahl:"), bankCode);
    form->addRow(QStringLiteral("Benutzerkennung:"), userId);
    form->addRow(QStringLiteral("Name des Kontakts:"), name);
    auto* buttons = new QDialogButtonBox(&dialog);
    QPushButton* ok = buttons->addButton(QStringLiteral("&OK"), QDialogButtonBox::AcceptRole);
    buttons->addButton(QStringLiteral("&Abbrechen"), QDialogButtonBox::RejectRole);
    // Seven digits, or a user id of blanks alone, keep OK disabled. The lambda copies the widget
    // pointers, which stay valid as long as the dialog.
    const auto complete = [=] {
        ok->setEnabled(bankCode->text().size() == 8 && !userId->text().trimmed().isEmpty()
                       && !name->text().trimmed().isEmpty());
    };
    for (QLineEdit* edit : {bankCode, userId, name})
        QObject::connect(edit, &QLineEdit::textChanged, &dialog, complete);
    // The fields start empty and have sent no signal yet, so this first call is what disables OK.
    complete();
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    form->addRow(buttons);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    // Trimmed just as in the check above, so what was tested is what is returned; the bank code
    // can hold digits only.
    return NewContactRequest{bankCode->text(), userId->text().trimmed(), name->text().trimmed()};
}

namespace {

// Any media type other than "4", an empty one included, is shown as key file or chip card.
QString SecurityKind(const THBCICustomerAdaptor& contact)
{
    return contact.GetSecurityMediaType() == QLatin1String("4") ? QStringLiteral("PIN/TAN")
                                                                : QStringLiteral("Schlüsseldatei / Chipkarte");
}

} // namespace

// Shows the stored contacts and deletes a chosen one after a question. exec() keeps this function
// running, and with it the locals that the slots capture by reference, until the dialog is closed.
void TPinTanDialog::contactAdministration()
{
    QDialog dialog(m_parent);
    dialog.setObjectName(QStringLiteral("ContactsDialog"));
    dialog.setWindowTitle(QStringLiteral("HBCI-Kontakte"));
    dialog.resize(640, 420);
    auto* layout = new QVBoxLayout(&dialog);
    auto* table = new QTableWidget(0, 4, &dialog);
    table->setObjectName(QStringLiteral("grd_contacts"));
    // Tab leaves the list: through its cells it would wrap round for good.
    table->setTabKeyNavigation(false);
    table->setHorizontalHeaderLabels({QStringLiteral("Name"), QStringLiteral("Bankleitzahl"),
                                      QStringLiteral("Benutzerkennung"), QStringLiteral("Art")});
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->horizontalHeader()->setStretchLastSection(true);
    auto* description = new QPlainTextEdit(&dialog);
    description->setObjectName(QStringLiteral("mem_description"));
    description->setReadOnly(true);
    auto* remove = new QPushButton(QStringLiteral("Kontakt &löschen"), &dialog);
    remove->setObjectName(QStringLiteral("btn_deleteContact"));
    // Enter closes the dialog; deleting takes the button itself.
    remove->setAutoDefault(false);
    auto* buttons = new QDialogButtonBox(&dialog);
    buttons->addButton(remove, QDialogButtonBox::ActionRole);
    QPushButton* close = buttons->addButton(QStringLiteral("&Schließen"), QDialogButtonBox::RejectRole);
    close->setObjectName(QStringLiteral("btn_close"));
    close->setDefault(true);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(table, 2);
    layout->addWidget(new QLabel(QStringLiteral("Beschreibung:"), &dialog));
    layout->addWidget(description, 1);
    layout->addWidget(buttons);

    // Entry n belongs to table row n; the slots below rely on this to find the contact of a row.
    std::vector<std::shared_ptr<IContact>> contacts;
    // Reads the contacts afresh and rebuilds the rows. The vector is filled before the table is
    // resized, because resizing can change the current cell and so call the slot below, which must
    // find the new contacts.
    const auto fill = [&] {
        contacts.clear();
        const std::shared_ptr<IContacts> stored = GetHBCIBanking().GetContacts();
        // A null collection counts as empty and leaves the table without rows.
        for (int index = 0; stored && index < stored->count(); ++index)
            contacts.push_back(stored->item(index));
        table->setRowCount(static_cast<int>(contacts.size()));
        for (int row = 0; row < table->rowCount(); ++row) {
            const THBCICustomerAdaptor contact(contacts[static_cast<size_t>(row)]);
            const QString cells[] = {contact.GetContact(), contacts[static_cast<size_t>(row)]->property(QStringLiteral("BankCode")),
                                     contact.GetUserID(), SecurityKind(contact)};
            for (int column = 0; column < 4; ++column)
                table->setItem(row, column, new QTableWidgetItem(cells[column]));
        }
        table->resizeColumnsToContents();
        // Comes last, so no description of a deleted contact remains and the button starts
        // disabled after every filling.
        description->clear();
        remove->setEnabled(false);
    };
    QObject::connect(table, &QTableWidget::currentCellChanged, &dialog, [&](int row) {
        // The row is -1 when no cell is current, and the upper bound guards against a row beyond
        // the vector; in both cases the description is emptied and deleting is locked.
        const bool chosen = row >= 0 && row < static_cast<int>(contacts.size());
        remove->setEnabled(chosen);
        description->setPlainText(chosen ? THBCICustomerAdaptor(contacts[static_cast<size_t>(row)]).ToString() : QString());
    });
    QObject::connect(remove, &QPushButton::clicked, &dialog, [&] {
        const int row = table->currentRow();
        if (row < 0 || row >= static_cast<int>(contacts.size()))
            return;
        const QString name = THBCICustomerAdaptor(contacts[static_cast<size_t>(row)]).GetContact();
        // Anything but Yes, closing the question included, leaves the contact in place.
        if (TDialog::ShowMessage(QStringLiteral("Möchten Sie den Kontakt \"%1\" wirklich löschen?").arg(name),
                                 TMsgDlgType::mtConfirmation, {TMsgDlgBtn::mbYes, TMsgDlgBtn::mbNo}, TMsgDlgBtn::mbNo)
            != mrYes)
            return;
        // A copy of the pointer keeps the contact alive while it is deleted from the store and
        // while fill() empties the vector.
        std::shared_ptr<IContact> contact = contacts[static_cast<size_t>(row)];
        GetHBCIBanking().DeleteContact(contact);
        // Reads the store again instead of removing one row, so the list shows what is really
        // stored after the deletion.
        fill();
    });
    fill();
    dialog.exec();
}

// Members are built in the order of their declaration, and the previous clipboard is declared
// last; m_clipboard therefore exists before its address is registered.
TWindowAutomationServices::TWindowAutomationServices(QWidget* parent)
    : m_folders(parent)
    , m_preview(parent)
    , m_previousSheetClipboard(SetSheetTextClipboard(&m_clipboard))
{
}

// Runs before the members are destroyed, so the registration never points to a dead clipboard of
// this set. With several sets alive, the one created last must go first, or an older pointer would
// be put back.
TWindowAutomationServices::~TWindowAutomationServices()
{
    SetSheetTextClipboard(m_previousSheetClipboard);
}
