#pragma once
// The online-banking part of the settings dialog's account page without a widget: the
// online-banking type of the account row and the contact at the bank that goes with it,
// the test that synchronises the contact, the contact administration, the account
// information for the clipboard and the SEPA credit-transfer version (PAIN). It works on
// the current row of the dialog's accounts dataset. Messages go through the dialog
// service, the contact dialogs through the banking layer's prompts. Main thread only.

#include <QString>
#include <QStringList>

#include <memory>

class DataSet;
enum class THBCITestOutcome;
class IClipboard;
class IContact;
class TAccountSettings;
class TVelmoDatabaseSerializableAccount;

class TOnlineBankingSetup
{
public:
    TOnlineBankingSetup(DataSet& accounts, TAccountSettings& page);
    ~TOnlineBankingSetup();
    TOnlineBankingSetup(const TOnlineBankingSetup&) = delete;
    TOnlineBankingSetup& operator=(const TOnlineBankingSetup&) = delete;

    /// The current row as an account object, read on first use.
    TVelmoDatabaseSerializableAccount& GetAccount();
    /// The next GetAccount reads the row again (after every change of account).
    void DropAccount();

    /// The contact the account row names; none for an account without online banking.
    std::shared_ptr<IContact> FindAccountContact();
    /// The type in the row changed: the contact of the other kind goes, a missing one is
    /// made (PIN/TAN) or asked for (key file or chip card; cancelled: type 0).
    void HBCITypeChanged();
    /// True when a contact was made.
    bool CreatePinTanContact();
    /// "&Testen": the page is saved, the contact found or made and synchronised, and the
    /// best PAIN version chosen.
    void Test();
    /// "Er&weiterte Konfiguration": the contact administration.
    void ExtendedConfiguration();
    /// "Kontoinformationen": the contact and the bank's parameters as text on the clipboard.
    void CopyAccountInformation(IClipboard& clipboard);

    /// The entries of the PAIN list for the current account.
    QStringList PainVersions();
    /// The entry the current account uses.
    int PainSelection();
    /// The user chose an entry: the row takes its version, with a warning when the bank
    /// does not offer it.
    void PainChosen(int index);

private:
    QString Text(const char* field) const;
    void SetField(const char* field, const QVariant& value);
    int HBCIType() const;
    bool IsInserting() const;
    QString KnownBankName() const;
    void ShowNoBankData() const;

    DataSet& m_accounts;
    TAccountSettings& m_page;
    std::unique_ptr<TVelmoDatabaseSerializableAccount> m_account;
};

/// Tells the user how a press of "&Testen" ended (the settings dialog's or the account wizard's).
void ShowHBCITestOutcome(THBCITestOutcome outcome);
