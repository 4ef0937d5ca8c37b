/*
 * Fills one in-memory list from two sources, the bank data and the manual rows of table BLZ, and
 * lets a filter narrow what it shows. FillBankList comes first: it keeps the bank data in m_banks,
 * which both the duplicate check for manual codes and the card prefix lookup read. The filter
 * affects the shown list and the current row, but not that lookup.
 */
#include "ui/core/BankCodeSearch.h"

#include "payments/HBCIBanking.h"
#include "platform/db/Command.h"
#include "platform/db/DataSet.h"

#include <QRegularExpression>
#include <QSet>

#include <algorithm>

namespace {

const QString kBLZ = QStringLiteral("BLZ");
const QString kBIC = QStringLiteral("BIC");
const QString kName = QStringLiteral("Name");
const QString kPAN = QStringLiteral("PAN");
constexpr int kBankCodeLength = 8;

bool IsDigitsOnly(const QString& text)
{
    static const QRegularExpression digits(QStringLiteral("^[0-9]+$"));
    return digits.match(text).hasMatch();
}

void AppendBank(DataSet& list, const QString& blz, const QString& bic, const QString& name, const QString& pan)
{
    list.Append();
    list.FieldByName(kBLZ).SetAsString(blz);
    list.FieldByName(kBIC).SetAsString(bic);
    list.FieldByName(kName).SetAsString(name);
    list.FieldByName(kPAN).SetAsString(pan);
    list.Post();
}

} // namespace

TBankCodeSearch::TBankCodeSearch(DataSet& bankList, Connection& connection, THBCIBanking& banking)
    : m_list(bankList), m_connection(connection), m_banking(banking)
{
}

void TBankCodeSearch::FillBankList()
{
    m_banks = m_banking.GetXMLBankInformation();
    m_list.DisableControls();
    // The old filter goes before the rows are replaced, so the rebuilt list starts out showing
    // every bank.
    m_list.SetFiltered(false);
    m_list.SetRowFilter({});
    m_list.DropRows();
    for (const BankListEntry& bank : m_banks)
        AppendBank(m_list, bank.blz, bank.bic, bank.name, bank.pan);
    AppendManualBankCodes();
    m_list.First();
    m_list.EnableControls();
}

void TBankCodeSearch::AppendManualBankCodes()
{
    DataSet manual(m_connection);
    manual.SetCommandText(QStringLiteral("SELECT rowid AS RowKey, BLZ, BTX FROM BLZ WHERE Manual = 1 ORDER BY BLZ"));
    manual.Open();
    Command remove(m_connection, QStringLiteral("DELETE FROM BLZ WHERE rowid = :rowKey"));
    // Built from m_banks, not from the list, so a manual code is compared with the fresh bank data
    // alone. A set keeps the check cheap for each manual row.
    QSet<QString> codes;
    for (const BankListEntry& bank : m_banks)
        codes.insert(bank.blz);
    for (; !manual.Eof(); manual.Next()) {
        const QString blz = manual.FieldByName(kBLZ).AsString();
        const bool known = codes.contains(blz);
        if (known) {
            // The rowid picks out exactly this row; a second manual row with the same code is
            // judged on its own turn.
            remove.Bind(QStringLiteral("rowKey"), manual.FieldByName(QStringLiteral("RowKey")).Value());
            remove.Exec();
        } else {
            AppendBank(m_list, blz, QString(), manual.FieldByName(QStringLiteral("BTX")).AsString(), QString());
        }
    }
}

QString TBankCodeSearch::ApplyBankFilter(const QString& text)
{
    const QString wanted = text.trimmed();
    if (wanted.isEmpty())
        return QStringLiteral("Bitte geben Sie eine Bank/BLZ ein!");
    DataSet::RowFilter filter;
    // Digits are searched in the bank code alone. Eight digits must match it exactly, while a
    // shorter or longer run may stand anywhere in it: "100500" finds "10050000". Any other text,
    // even digits with a space between them, is looked for in name and BIC, ignoring case.
    if (IsDigitsOnly(wanted) && wanted.size() == kBankCodeLength)
        filter = [wanted](DataSet& d) { return d.FieldByName(kBLZ).AsString() == wanted; };
    else if (IsDigitsOnly(wanted))
        filter = [wanted](DataSet& d) { return d.FieldByName(kBLZ).AsString().contains(wanted); };
    else
        filter = [wanted](DataSet& d) {
            return d.FieldByName(kName).AsString().contains(wanted, Qt::CaseInsensitive)
                   || d.FieldByName(kBIC).AsString().contains(wanted, Qt::CaseInsensitive);
        };
    m_list.SetRowFilter(std::move(filter));
    m_list.SetFiltered(true);
    m_list.First();
    return {};
}

void TBankCodeSearch::ResetBankFilter()
{
    m_list.SetFiltered(false);
    m_list.SetRowFilter({});
    m_list.First();
}

bool TBankCodeSearch::GetBankDataForPAN(const QString& pPAN, QString& pBLZ, QString& pBankName, QString& pBIC) const
{
    pBLZ.clear();
    pBankName.clear();
    pBIC.clear();
    // Most banks have no prefix: an empty one belongs to none of them.
    if (pPAN.isEmpty())
        return false;
    // The whole argument must equal the stored prefix, so a full card number finds nothing. When
    // banks share a prefix, the first in bank data order wins. Manual codes are not in m_banks and
    // cannot be found here.
    const auto bank = std::find_if(m_banks.begin(), m_banks.end(),
                                   [&pPAN](const BankListEntry& entry) { return entry.pan == pPAN; });
    if (bank == m_banks.end())
        return false;
    pBLZ = bank->blz;
    pBankName = bank->name;
    pBIC = bank->bic;
    return true;
}

QString TBankCodeSearch::CurrentBLZ() const
{
    return CurrentValue(kBLZ);
}

QString TBankCodeSearch::CurrentBIC() const
{
    return CurrentValue(kBIC);
}

QString TBankCodeSearch::CurrentValue(const QString& field) const
{
    // A filter that matches nothing leaves no row to read from, hence the test before the field
    // access.
    return m_list.IsEmpty() ? QString() : m_list.FieldByName(field).AsString();
}
