/*
 * Derives benchmark transfers from an index, so the database and the CSV file receive matching
 * payments without a stored list. The constructor picks a few banks, At combines one of them with
 * an account, an amount and texts, and InsertOpen and WriteCsv both run through At from 0 upwards.
 * Nothing changes after construction; only the due date follows the clock.
 */
#include "mainroad/BenchTransfers.h"

#include "payments/HBCIBanking.h"
#include "platform/clock/Clock.h"
#include "platform/db/Command.h"
#include "platform/db/Transaction.h"
#include "platform/rtl/Exception.h"

#include <QDateTime>
#include <QSaveFile>

namespace {

constexpr size_t kBanks = 5;

// Computes the check digits over bank code, ten-digit account and "131400", which is DE as 13 and
// 14 plus two zeros. Bank code 37040044 with account 532013000 leaves 9, so the digits are 98 - 9
// = 89.
QString GermanIban(const QString& blz, int account)
{
    const QString bban = blz + QString::number(account).rightJustified(10, u'0');
    int remainder = 0;
    // The 24-digit number fits no integer type, so the remainder is carried from digit to digit
    // and stays below 97.
    for (const QChar c : bban + QStringLiteral("131400"))
        remainder = (remainder * 10 + c.digitValue()) % 97;
    return QStringLiteral("DE%1%2").arg(98 - remainder, 2, 10, QLatin1Char('0')).arg(bban);
}

/// A BIC of 11 characters whose location code the schema takes (not 0 or 1 second).
bool SchemaTakes(const QString& bic)
{
    // The length is tested first because at(6) needs at least seven characters.
    return bic.size() == 11 && bic.at(6) != u'0' && bic.at(6) != u'1';
}

// Expects an amount that is not negative; 2005 becomes "20,05", the cents padded to two digits.
QString GermanAmount(qint64 cents)
{
    return QStringLiteral("%1,%2").arg(cents / 100).arg(cents % 100, 2, 10, QLatin1Char('0'));
}

} // namespace

TBenchTransfers::TBenchTransfers(THBCIBanking& banking)
{
    for (const BankListEntry& entry : banking.GetXMLBankInformation())
        if (SchemaTakes(entry.bic) && m_banks.size() < kBanks)
            m_banks.push_back(entry);
    // At takes the index modulo the number of banks, so an empty list must not get past the
    // constructor.
    if (m_banks.empty())
        throw Exception(QStringLiteral("the bank-code file has no bank with a usable BIC"));
}

// With five banks, index 7 uses the third bank, account 100007 and 1999 + 700 = 2699 cents.
TBenchTransfer TBenchTransfers::At(int index) const
{
    const BankListEntry& bank = m_banks[size_t(index) % m_banks.size()];
    return {QStringLiteral("Müller & Söhne %1").arg(index), GermanIban(bank.blz, 100000 + index), bank.bic,
            1999 + (index % 100) * 100, QStringLiteral("Rechnung 2026-%1").arg(index)};
}

QDate TBenchTransfers::DueDate()
{
    return Clock::Today().addDays(3);
}

void TBenchTransfers::InsertOpen(Connection& db, const QString& account, int count) const
{
    Transaction transaction(db);
    Command insert(db, QStringLiteral("INSERT INTO Buchungen (KontoID, EmpfaengerName, EmpfaengerKtoNr, "
                                      "EmpfaengerBLZ, Betrag, Vwz1, Datum, Zahlungsschluessel, Lastschrift) "
                                      "VALUES (:konto, :name, :iban, :bic, :amount, :purpose, :date, '51000', 0)"));
    // Account and date are bound once and hold for all rows; the loop binds only what differs.
    insert.Bind(QStringLiteral("konto"), account);
    insert.Bind(QStringLiteral("date"), QDateTime(DueDate(), QTime(0, 0)));
    for (int i = 0; i < count; ++i) {
        const TBenchTransfer transfer = At(i);
        insert.Bind(QStringLiteral("name"), transfer.Name);
        insert.Bind(QStringLiteral("iban"), transfer.Iban);
        insert.Bind(QStringLiteral("bic"), transfer.Bic);
        insert.Bind(QStringLiteral("amount"), double(transfer.Cents) / 100.0);
        insert.Bind(QStringLiteral("purpose"), transfer.Purpose);
        insert.Exec();
    }
    // Reached only when every insert succeeded; an exception leaves the function before it.
    transaction.Commit();
}

bool TBenchTransfers::WriteCsv(const QString& path, int count) const
{
    // QSaveFile writes to a temporary file and replaces the target in commit, which also returns
    // false after a failed write.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QByteArray lines = "Name;IBAN;BIC;Betrag;Verwendungszweck\n";
    lines.reserve(qsizetype(count) * 80);
    for (int i = 0; i < count; ++i) {
        const TBenchTransfer transfer = At(i);
        // The fields are joined without quoting, which works because the generated names and
        // purposes contain no semicolon.
        lines += QStringList{transfer.Name, transfer.Iban, transfer.Bic, GermanAmount(transfer.Cents), transfer.Purpose}
                     .join(u';')
                     .toUtf8();
        lines += '\n';
    }
    file.write(lines);
    return file.commit();
}
