#pragma once
// The main window's calls into features that other parts of the program bring later. Each
// is a small interface whose default does nothing; the feature replaces it when it
// arrives. One TMainWindowServices bundle holds the ones in force.

#include <QDateTime>
#include <QString>
#include <QVariant>

#include <memory>
#include <vector>

/// Bank names and the purpose-line layout of the entry form.
class IEntryFieldHelpers
{
public:
    virtual ~IEntryFieldHelpers() = default;
    /// Looks up the bank name for the bank code on the form.
    virtual void LookUpBankName() {}
    /// Lays out the purpose lines for the option AnzVwz; the window shows the first
    /// AnzVwz lines itself until then. Then warns as WarnOfHiddenPurposeLines.
    virtual void AdjustVerwendungszwecke() {}
    /// Only the layout of AdjustVerwendungszwecke.
    virtual void LayOutPurposeLines() {}
    /// Warns when open bookings of the account use lines beyond those shown.
    virtual void WarnOfHiddenPurposeLines() {}
};

/// Booking templates.
class ITemplates
{
public:
    virtual ~ITemplates() = default;
    virtual void VorlagenLaden() {}
    /// Stores the current booking as a template of its payee's account; with the prompt an
    /// older template is replaced only when the user agrees. True when it was stored.
    virtual bool AddOrUpdateTemplate(bool promptOverwrite)
    {
        (void)promptOverwrite;
        return false;
    }
    /// Whether templates can be stored yet (the check box stays disabled until then).
    virtual bool Available() const { return false; }
    /// Makes room for a new template of the current account with that account number and
    /// bank code (the older one goes); false when the new one must not replace it.
    virtual bool HandleTemplateIsAlreadyAvail(const QString& accountId, const QString& bankId, bool promptOverwrite)
    {
        (void)accountId;
        (void)bankId;
        (void)promptOverwrite;
        return false;
    }
    /// Writes one template of the current account from an import row (values in the order of
    /// the default import fields) on the data module's connection, so it joins the import's
    /// transaction; false when it was not written.
    virtual bool InsertTemplateIntoDB(const std::vector<QVariant>& values)
    {
        (void)values;
        return false;
    }
    /// The moment the template rows of an import run are written at; invalid outside a run,
    /// where each row reads the clock.
    virtual void SetRunMoment(const QDateTime& moment) { (void)moment; }
};

/// The bank-code search dialog. Until it is installed the search controls stay disabled.
class IBankCodeSearch
{
public:
    virtual ~IBankCodeSearch() = default;
    virtual bool Available() const { return false; }
    /// Lets the user pick a bank; gives its BIC when returnBIC, else its bank code, and ""
    /// when the user cancelled.
    virtual QString SearchForBankDialog(bool returnBIC)
    {
        (void)returnBIC;
        return {};
    }
};

/// The list of import errors.
class IImportErrorList
{
public:
    virtual ~IImportErrorList() = default;
    virtual void RemoveImportError(int bookingId) { (void)bookingId; }
    virtual void Clear() {}
};

/// The sources imported recently.
class IRecentImports
{
public:
    virtual ~IRecentImports() = default;
    virtual void Rebuild() {}
};

/// Card readers and the magnetic-stripe input.
class ICardInput
{
public:
    virtual ~ICardInput() = default;
    virtual void StartListening() {}
    virtual void ClearStripeBuffer() {}
};

/// What the settings dialog answered.
struct TSettingsResult
{
    bool Accepted = false;
    /// The menu kind changed: the window must be built again.
    bool RibbonChanged = false;
};

/// The settings dialog.
class ISettingsDialog
{
public:
    virtual ~ISettingsDialog() = default;
    virtual TSettingsResult Execute() { return {}; }
    /// Only the database path; true when it closed with OK.
    virtual bool ExecuteDatabasePathOnly() { return false; }
};

/// The account wizards.
class IAccountWizard
{
public:
    virtual ~IAccountWizard() = default;
    virtual bool Available() const { return false; }
    /// The first account in place of the placeholder, made current.
    virtual void ExecuteInitial() {}
    /// A new account; its name, or "" when none was made.
    virtual QString Execute() { return {}; }
};

/// The history dialog with its mandate tab.
class IHistoryDialog
{
public:
    virtual ~IHistoryDialog() = default;
    virtual bool Available() const { return false; }
    /// The dialog on its tab "Buchungen", shown modally.
    virtual void Show() {}
    /// The dialog on its tab "SEPA Mandate", shown modally.
    virtual void ShowMandates() {}
};

/// Printing forms of the current booking.
class IFormPrinting
{
public:
    virtual ~IFormPrinting() = default;
    virtual bool Available() const { return false; }
    virtual void PrintCurrentForm() {}
};

struct TMainWindowServices
{
    std::unique_ptr<IEntryFieldHelpers> EntryFieldHelpers = std::make_unique<IEntryFieldHelpers>();
    std::unique_ptr<ITemplates> Templates = std::make_unique<ITemplates>();
    std::unique_ptr<IBankCodeSearch> BankCodeSearch = std::make_unique<IBankCodeSearch>();
    std::unique_ptr<IImportErrorList> ImportErrors = std::make_unique<IImportErrorList>();
    std::unique_ptr<IRecentImports> RecentImports = std::make_unique<IRecentImports>();
    std::unique_ptr<ICardInput> CardInput = std::make_unique<ICardInput>();
    std::unique_ptr<ISettingsDialog> SettingsDialog = std::make_unique<ISettingsDialog>();
    std::unique_ptr<IAccountWizard> AccountWizard = std::make_unique<IAccountWizard>();
    std::unique_ptr<IHistoryDialog> History = std::make_unique<IHistoryDialog>();
    std::unique_ptr<IFormPrinting> Printing = std::make_unique<IFormPrinting>();
};
