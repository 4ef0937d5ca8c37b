#pragma once
// The window's services for the payment runs and the automation: the clipboard, a folder
// dialog, and the German PIN and TAN prompts of online banking (the PIN is never logged or
// stored). Main thread only.

#include "platform/banking/BankingUi.h"
#include "storage/Velmo.Export.h"
#include "ui/ReportPreview.h"
#include "ui/core/AutomationServices.h"
#include "ui/core/Printing.h"

class QWidget;

/// The question for a kept password the secret store cannot give (SecretStore's prompt):
/// "Kennwort" over the active window.
std::optional<QString> AskKeptPassword(const QString& label);

/// The desktop's clipboard, for the automation, the export's accompanying sheet and smart paste.
class TQtClipboard final : public IClipboard, public ISheetTextClipboard, public IClipboardReader
{
public:
    void SetText(const QString& text) override;
    QString Text() const override;
};

class TQtFolderChooser final : public IFolderChooser
{
public:
    explicit TQtFolderChooser(QWidget* parent) : m_parent(parent) {}
    QString ChooseFolder(const QString& title, const QString& text, const QString& startFolder) override;

private:
    QWidget* m_parent;
};

/// PIN and TAN as password dialogs, "Neuer HBCI-Kontakt" (bank code, user id, contact
/// name) and "HBCI-Kontakte" (the stored contacts, one's description, deleting one).
class TPinTanDialog final : public IBankingUi
{
public:
    explicit TPinTanDialog(QWidget* parent) : m_parent(parent) {}
    std::optional<QString> askPin(const QString& contactName) override;
    std::optional<QString> askTan(const QString& orderDescription) override;
    std::optional<NewContactRequest> newContactWizard() override;
    void contactAdministration() override;

private:
    QWidget* m_parent;
};

/// The services of the window Parent (one set per window); the accompanying sheet of a
/// written DTAUS file is printed through a preview.
class TWindowAutomationServices
{
public:
    /// The window's clipboard also takes the export's accompanying sheet while it lives.
    explicit TWindowAutomationServices(QWidget* parent);
    ~TWindowAutomationServices();
    TWindowAutomationServices(const TWindowAutomationServices&) = delete;
    TWindowAutomationServices& operator=(const TWindowAutomationServices&) = delete;
    TAutomationServices& Services() { return m_services; }
    TPrinting& Printing() { return m_printing; }

private:
    TQtClipboard m_clipboard;
    TQtFolderChooser m_folders;
    TXdgEmailMailer m_mailer;
    TReportPreview m_preview;
    TPrinting m_printing{m_preview};
    TAutomationServices m_services{m_clipboard, m_folders, m_mailer, &m_printing};
    ISheetTextClipboard* m_previousSheetClipboard;
};
