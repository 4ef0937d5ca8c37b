#pragma once
// The bank search that card input asks for the bank of a card number's bank part: the
// fixture's banks, where the Commerzbank 37040044 has the card-number part 12345.

#include "payments/HBCIBanking.h"
#include "platform/db/DataSet.h"
#include "ui/core/BankCodeSearch.h"

#include "FixtureBanking.h"

#include <QTemporaryDir>

class CardBanks
{
public:
    /// Database holds table BLZ.
    explicit CardBanks(Connection& database)
        : m_banking(FixtureBanking::Prepared(m_dir, QStringLiteral("cards168.txt")), m_dir.filePath("user"))
        , m_search(m_list, database, m_banking)
    {
        m_list.SetFieldDefs({{"BLZ", FieldKind::String, 8},
                             {"BIC", FieldKind::String, 11},
                             {"Name", FieldKind::String, 60},
                             {"PAN", FieldKind::String, 5}});
        m_list.CreateDataSet();
        m_search.FillBankList();
    }
    const TBankCodeSearch& Search() const { return m_search; }

private:
    QTemporaryDir m_dir;
    THBCIBanking m_banking;
    DataSet m_list;
    TBankCodeSearch m_search;
};
