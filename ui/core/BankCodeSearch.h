#pragma once
// The window-free half of the bank-code search: the list of every German bank (the bank
// data's main entries and the bank codes the user entered by hand), its filter, the
// chosen row, and the bank belonging to a card number prefix. Main thread only.

#include "platform/banking/BankData.h"

#include <QString>

#include <vector>

class Connection;
class DataSet;
class THBCIBanking;

class TBankCodeSearch
{
public:
    /// BankList is the in-memory list with the fields BLZ, BIC, Name and PAN (the data
    /// module's ClientDataSetXMLBLZ); Connection holds table BLZ.
    TBankCodeSearch(DataSet& bankList, Connection& connection, THBCIBanking& banking);

    /// Builds the list again from the bank data and the manual bank codes, and goes to its
    /// first row. A manual bank code that the bank data knows now is deleted from table BLZ.
    void FillBankList();
    /// Shows only the banks matching Text; the error text when there is nothing to filter
    /// by (the filter then stays as it was), else "".
    QString ApplyBankFilter(const QString& text);
    /// Every bank again.
    void ResetBankFilter();
    /// The bank of a card number prefix; false with every output empty when none has it.
    bool GetBankDataForPAN(const QString& pPAN, QString& pBLZ, QString& pBankName, QString& pBIC) const;

    /// The current row's bank code and BIC; "" when the list shows no row.
    QString CurrentBLZ() const;
    QString CurrentBIC() const;

private:
    void AppendManualBankCodes();
    QString CurrentValue(const QString& field) const;

    DataSet& m_list;
    Connection& m_connection;
    THBCIBanking& m_banking;
    std::vector<BankListEntry> m_banks;
};
