#include "ui/AutomationWidgets.h"

#include <QClipboard>
#include <QFileDialog>
#include <QGuiApplication>
#include <QInputDialog>
#include <QLineEdit>

namespace {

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

void TQtClipboard::SetText(const QString& text)
{
    QGuiApplication::clipboard()->setText(text);
}

QString TQtFolderChooser::ChooseFolder(const QString& title, const QString& text)
{
    QFileDialog dialog(m_parent, title);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    dialog.setLabelText(QFileDialog::LookIn, text);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().first();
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

TWindowAutomationServices::TWindowAutomationServices(QWidget* parent)
    : m_folders(parent)
    , m_preview(parent)
    , m_previousSheetClipboard(SetSheetTextClipboard(&m_clipboard))
{
}

TWindowAutomationServices::~TWindowAutomationServices()
{
    SetSheetTextClipboard(m_previousSheetClipboard);
}
