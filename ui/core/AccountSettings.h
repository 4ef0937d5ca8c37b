#pragma once
// The account page of the settings dialog without a widget: the list of ordering-party
// accounts, the page's check, what the bank-code and account-number edits fill in, saving
// (a rename moves the account's bookings in the same transaction), new and deleted
// accounts. It works on the dialog's accounts dataset, whose current row the page's
// controls edit. What it writes to the database is one transaction, begun at the first
// change and committed at OK: "Abbrechen" (or a signal, or a crash) leaves the accounts and
// their bookings as they were. Messages go through the dialog service. Main thread only.

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class Connection;
class DataSet;
class Transaction;

/// The account page's controls that a message points at.
enum class TAccountControl { Name, AccountNo, Institute, UserID };

class TAccountSettings
{
public:
    /// Accounts: "SELECT * FROM Kontos" on Connection.
    TAccountSettings(Connection& connection, DataSet& accounts);
    ~TAccountSettings();
    TAccountSettings(const TAccountSettings&) = delete;
    TAccountSettings& operator=(const TAccountSettings&) = delete;

    /// Shows the account page with the control focused (and its text selected).
    std::function<void(TAccountControl control)> OnFocus;

    /// Option KontoAktuell when the dialog was shown.
    QString InitialAccount;

    /// The entries "Konto %d: %s" (record number, name); with Locate the row of
    /// KontoAktuell becomes current.
    void FillAccountList(bool locate);
    const QStringList& EntryTexts() const { return m_texts; }
    /// The entry of the current row; -1 when there is none.
    int CurrentIndex() const;
    /// The current row's name.
    QString CurrentName() const;
    /// The current row has changes that are not saved.
    bool AccountModified() const;

    /// The page may be left: the checks pass and the row is saved.
    bool ValidateAccountPage();
    /// Asks whether to save a changed account; true when the current row may change.
    bool AskSaveAccountChanges();
    /// Makes the entry's account current (asking about unsaved changes first); false when
    /// the current one stays.
    bool SelectAccount(int index);

    /// The bank code was edited: the institute follows it.
    void BankCodeChanged();
    /// The owner edit is entered: an empty owner becomes the account name.
    void OwnerEntered();
    /// The account-number edit is entered: remembers the number.
    void AccountNoEntered();
    /// The account-number edit is left: the user id follows the number, and an IBAN's BIC
    /// is checked against (or fills) the bank code.
    void AccountNoLeft();

    /// "Neues Konto anlegen"; RunWizard makes an account and gives its name, or "".
    void NewAccount(const std::function<QString()>& runWizard);
    /// More than one account.
    bool CanDelete() const;
    /// Asks, naming what the account holds, and deletes it with its bookings, history and
    /// templates; the next account becomes current. Refused while an online send of the
    /// account is not settled.
    void DeleteAccount();
    /// OK: what the page changed is written.
    void CommitChanges();
    /// "&Abbrechen": every change of the page goes, KontoAktuell gets InitialAccount back.
    void CancelChanges();
    /// OK: KontoAktuell becomes the current account.
    void AcceptAccount();

private:
    struct TAccountData
    {
        qint64 Nr;
        QString Name;
    };

    QString Text(const char* field) const;
    void SetText(const char* field, const QString& value);
    void Focus(TAccountControl control);
    /// The name of an account on another row, ignoring case.
    bool NameTakenByOther(const QString& name) const;
    /// Posts the row; a rename moves the bookings first, both in one transaction.
    bool PostAccount();
    void ConvertIbanToNational();
    bool CheckAccountData();
    /// The first change of the page begins the transaction that OK commits.
    void BeginChanges();
    bool DeleteStoredAccount();

    Connection& m_connection;
    DataSet& m_accounts;
    QList<TAccountData> m_entries;
    QStringList m_texts;
    QString m_oldKontoNr;
    /// The current row's name as stored, taken when its editing began.
    QString m_storedName;
    std::unique_ptr<Transaction> m_changes;
};
