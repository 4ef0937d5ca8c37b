#pragma once
// What the payment runs and the command-line automation need from around them: the
// program's window and data side (IAutomationHost) and the services that differ between a
// run with a window and one without (clipboard, folder chooser, mail). Messages go through
// the dialog service, which without a GUI writes to the event log and standard error; the
// PIN and TAN are asked through the banking layer's IBankingUi, which without a GUI nobody
// registers, so every prompt counts as cancelled. Qt implementations live in ui/, the
// implementations without a GUI here.

#include "storage/DataModule.h"

#include <QString>
#include <QStringList>

class Connection;
class DataSet;
class QObject;
class TVelmoAccount;

/// The main window's data side as the payment runs use it.
class IAutomationHost
{
public:
    virtual ~IAutomationHost() = default;
    virtual TDatamod& Data() = 0;
    /// The current ordering-party account, read from the accounts row on first use.
    virtual TVelmoAccount& Account() = 0;
    /// Forgets the cached account; the next Account() reads it again.
    virtual void DropAccount() = 0;
    /// Makes the named account current and reopens its bookings (LastschriftAction too).
    virtual void SwitchAccount(const QString& name) = 0;
    virtual void BuchungenReopen() = 0;
    virtual void DisconnectDatabase() = 0;
    /// Stores the booking on the form; false when it must stay (silent: without asking).
    virtual bool PostTransaction(bool silent) = 0;
    virtual void SetGridActive(bool active) = 0;
    virtual void HideSplash() = 0;
    /// The owner of progress dialogs; null without a window.
    virtual QObject* OwnerForm() = 0;
    /// The status bar's first panel.
    virtual void ShowStatus(const QString& text) = 0;
    /// Shows the settings dialog; false without a window, where nothing is shown.
    virtual bool OpenSettings() { return false; }
};

class IClipboard
{
public:
    virtual ~IClipboard() = default;
    virtual void SetText(const QString& text) = 0;
};

/// Reads the desktop clipboard (never the selection) as plain text.
class IClipboardReader
{
public:
    virtual ~IClipboardReader() = default;
    /// "" when it holds no text or cannot be read.
    virtual QString Text() const = 0;
};

class IFolderChooser
{
public:
    virtual ~IFolderChooser() = default;
    /// A folder, or "" when cancelled. The choice starts at StartFolder, or the nearest folder
    /// above it that exists, else in the user's home.
    virtual QString ChooseFolder(const QString& title, const QString& text, const QString& startFolder) = 0;
};

enum class TMailResult { Sent, NoMailAccount, Failed };

class IMailer
{
public:
    virtual ~IMailer() = default;
    virtual TMailResult Send(const QString& subject, const QString& body, const QString& attachment) = 0;
};

class TExportDTAManager;

/// Prints the accompanying sheet of a DTAUS file the window has just written.
class IAccompanyingSheetPrinter
{
public:
    virtual ~IAccompanyingSheetPrinter() = default;
    /// One job of `copies` (above 0).
    virtual void PrintAccompanyingSheet(const TExportDTAManager& Manager, int copies) = 0;
};

struct TAutomationServices
{
    IClipboard& Clipboard;
    IFolderChooser& FolderChooser;
    IMailer& Mailer;
    /// None without a window: the sheet's text then goes to the clipboard.
    IAccompanyingSheetPrinter* SheetPrinter = nullptr;
};

/// Clipboard text of a run without a GUI: standard output, UTF-8, LF line ends.
class TStandardOutputClipboard final : public IClipboard
{
public:
    void SetText(const QString& text) override;
};

/// Without a GUI no folder can be chosen.
class TCancelledFolderChooser final : public IFolderChooser
{
public:
    QString ChooseFolder(const QString& title, const QString& text, const QString& startFolder) override;
};

/// Hands the mail to the user's mail program (SendMailToList), which only opens it: a sent
/// mail is not confirmed. No mail program means no mail account.
class TXdgEmailMailer final : public IMailer
{
public:
    TMailResult Send(const QString& subject, const QString& body, const QString& attachment) override;
};

/// The services of a run without a GUI (one set per process).
TAutomationServices& NoGuiAutomationServices();
