#pragma once
// In-memory copies of bookings with their accounts in one form, for the payment files and
// the printed lists.

#include "platform/db/DataSet.h"
#include "storage/DataModule.h"

#include <QString>

#include <functional>
#include <memory>

class TTransaction;

/// An in-memory copy of a bookings dataset whose account columns are converted into one form:
/// every row in SEPA form (IBAN and BIC), or every row in national form (account number and
/// bank code), rows without national data being dropped and their IDs listed. The copy keeps
/// each row's ID unchanged and never writes to the database. It stays closed between
/// operations; its rows persist. Main thread only.
class TTemporaryDataSetAdaptor : public DataSet
{
public:
    /// Copies Source (opened for the copy when it is closed, and closed again).
    explicit TTemporaryDataSetAdaptor(DataSet& pSource);
    ~TTemporaryDataSetAdaptor() override;

    /// A copy over "RcptKto", "RcptBLZ", "SendKto" and "SendBLZ", converted to SEPA form
    /// when pToSepa, else to national form.
    static std::unique_ptr<TTemporaryDataSetAdaptor> GetConvertedBankData(DataSet& pSource, bool pToSepa);

    /// National accounts get their IBAN and BIC, "0" where one cannot be derived.
    void ConvertNational2SEPA();
    /// SEPA accounts get their account number and bank code; rows whose accounts are then not
    /// valid national accounts are dropped and their IDs listed.
    void ConvertSEPA2National();
    /// The bank data's name for each row's pBICField (as bank code, else as BIC), "" when unknown.
    /// With pKeepGiven a row whose pFieldName already holds a name keeps it.
    void FillBankNameField(const QString& pFieldName, const QString& pBICField, bool pKeepGiven = false);
    /// The IDs of the rows ConvertSEPA2National dropped.
    TDatasetIDList& GetInvalidIDs();

    DataSet& Source;
    // The account columns to convert; "" leaves that account alone.
    QString RecipientAccountField;
    QString RecipientBankField;
    QString SenderAccountField;
    QString SenderBankField;

private:
    void CopySource();
    void CopyRow();
    /// Opens the copy with a payment record bound to it, runs Step on every row from the
    /// first, and closes the copy again, also after an error.
    void ForEachBoundRow(const std::function<void(TTransaction&)>& step);
    /// The current row's accounts that are in the other form, written in the wanted one;
    /// national account numbers all in one form.
    void ConvertRowAccounts(TTransaction& transaction, bool toSepa);
    void WriteAccount(const QString& accountField, const QString& bankField, const QString& account,
                      const QString& bank);
    void WriteAccountNumber(const QString& accountField, const QString& account);

    std::unique_ptr<TDatasetIDList> m_invalidIDs;
};
