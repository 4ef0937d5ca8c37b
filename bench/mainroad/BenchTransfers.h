#pragma once
// Open credit transfers for the benchmarks, the same in every run: transfer I goes to one of
// a few real banks of the installed bank-code file (IBAN from account 100000 + I), is named
// "Müller & Söhne I", pays 19,99 € + (I mod 100) € for "Rechnung 2026-I" and is due in three
// days. They are written into a bookings database, and as a CSV file for the import and for
// the programs Velmo is compared with.

#include "platform/banking/BankData.h"

#include <QDate>
#include <QString>

#include <vector>

class Connection;
class THBCIBanking;

struct TBenchTransfer
{
    QString Name;
    QString Iban;
    QString Bic;
    qint64 Cents = 0;
    QString Purpose;
};

class TBenchTransfers
{
public:
    /// Takes the banks from Banking's bank-code file: those whose BIC the SEPA schema takes.
    explicit TBenchTransfers(THBCIBanking& banking);

    TBenchTransfer At(int index) const;
    /// Today plus three days, at midnight.
    static QDate DueDate();

    /// Inserts transfers 0..Count-1 as open bookings of Account in one transaction.
    void InsertOpen(Connection& db, const QString& account, int count) const;
    /// "Name;IBAN;BIC;Betrag;Verwendungszweck" and one line per transfer, UTF-8, amounts in
    /// German notation; false when the file cannot be written.
    bool WriteCsv(const QString& path, int count) const;

private:
    std::vector<BankListEntry> m_banks;
};
