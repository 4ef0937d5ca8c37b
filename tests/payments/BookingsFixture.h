#pragma once
// What the payment record's and the validation's tests share: the record's bank-data
// questions answered from the small bank-code fixture and counted, and a fresh bookings
// table with rows made from field values.

#include "payments/HBCIBanking.h"
#include "payments/Transaction.h"
#include "platform/db/DataSet.h"

#include "support/FreshDatabase.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QVariantMap>

#include <gtest/gtest.h>

/// Answers from the bank-code fixture and counts every question.
class CountingBanking final : public ITransactionBanking
{
public:
    CountingBanking()
    {
        QDir().mkpath(m_dir.filePath("user/bankdata"));
        QFile::copy(FixturePath("platform/banking/bankdata/public168.txt"),
                    m_dir.filePath("user/bankdata/blz_20240902.txt"));
    }

    bool IsIBANValid(const QString& iban) override { return ++Calls, m_banking.IsIBANValid(iban); }
    bool IsKnownBLZ(const QString& blz) override { return ++Calls, m_banking.IsKnownBLZ(blz); }
    bool IsKnownBIC(const QString& bic) override { return ++Calls, m_banking.IsKnownBIC(bic); }
    QString GenerateIBAN(const QString& countryCode, const QString& blz,
                         const QString& kontoNr) override
    {
        ++Calls;
        return m_banking.GenerateIBAN(countryCode, blz, kontoNr, {}, {});
    }
    QString FindBIC(const QString& iban) override { return ++Calls, m_banking.FindBIC(iban); }

    int Calls = 0;

private:
    QTemporaryDir m_dir;
    THBCIBanking m_banking{m_dir.filePath("system"), m_dir.filePath("user")};
};

/// A fresh bookings table, open, with the record's questions going to the fixture.
class BookingsTest : public ::testing::Test
{
protected:
    BookingsTest()
    {
        bookings.SetCommandText(QStringLiteral("SELECT * FROM Buchungen ORDER BY ID"));
        bookings.Open();
    }

    /// Appends and posts a row; the dataset stays on it.
    void AddBooking(const QVariantMap& values)
    {
        bookings.Append();
        for (auto it = values.cbegin(); it != values.cend(); ++it)
            bookings.FieldByName(it.key()).SetValue(it.value());
        bookings.Post();
    }

    CountingBanking banking;
    TransactionBankingGuard bankingGuard{banking};
    FreshDatabase database;
    DataSet bookings{database.Db()};
};
