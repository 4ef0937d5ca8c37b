#pragma once
// The content of the import error list: per error its text, the account (IBAN or account
// number), the bank (BIC or bank code), the payee or payer and the ID of its booking, which
// is -1 until the booking is stored. The window's list form shows it; the command line
// shows each entry as a warning. Main thread only.

#include <QString>

#include <functional>
#include <map>
#include <vector>

class DataSet;

class TErrorList
{
public:
    struct TLine
    {
        int Number = 0;
        QString Text;
        QString Account;
        QString Bank;
        QString Recipient;
        int BookingID = -1;
        /// The source's row (1-based), 0 when unknown.
        int Row = 0;
    };

    /// Adds an error with booking ID -1; returns its number.
    int AddError(const QString& pText, const QString& pAccountID, const QString& pBankID, const QString& pRecipient,
                 int pRow = 0);
    /// The same with account, bank and payee of the data set's current row.
    int AddError(const QString& pText, DataSet& pDataset, int pRow = 0);
    /// Every entry whose booking ID is still -1 gets pID.
    void SetIDAfterPost(int pID);
    /// Removes every error of the booking.
    void RemoveImportError(int pID);
    /// Removes the errors numbered from First on (what one source added).
    void RemoveErrorsFrom(int first);
    void DeleteAllImportErrors();

    int Count() const { return int(m_texts.size()); }
    bool IsEmpty() const { return m_texts.empty(); }
    /// The number the next error gets.
    int NextNumber() const { return m_next; }
    /// The errors in the order of their numbers.
    std::vector<TLine> Lines() const;

    /// The imported file's name, for the printed title.
    QString FileName;
    /// Called after every change, so a shown list refreshes.
    std::function<void()> OnChanged;

private:
    void Remove(int number);
    void Changed();

    // Numbers run on while the list holds entries, so none is used twice, and start again
    // at 0 once it is empty.
    int m_next = 0;
    std::map<int, QString> m_texts;
    std::map<int, QString> m_accounts;
    std::map<int, QString> m_banks;
    std::map<int, QString> m_recipients;
    std::map<int, int> m_bookingIDs;
    std::map<int, int> m_rows;
};
