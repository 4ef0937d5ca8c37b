/*
 * Builds the world a SEPA writer test runs in and drives the writer over it. A test makes an
 * account with MakeAccount, adds rows with AddTransfer or AddDebit, then calls Write, which
 * gathers ID lists, totals, error text and file content in one result. These steps work through
 * shared data sets, so the current row matters between calls. Members are built in declaration
 * order and freed in reverse, which keeps guards and data sets within the lifetime of what they
 * use.
 */
#pragma once
// What the SEPA writer's and the export runs' tests share: a fresh database with an
// ordering-party account and bookings, the bank data of the small fixture with the simulated
// bank, a fixed clock, and an output folder whose SEPA files must all pass their schema.

#include "payments/HBCIBanking.h"
#include "payments/Velmo.Account.h"
#include "payments/Velmo.SEPAXML.h"
#include "payments/VelmoOptions.h"
#include "platform/clock/Clock.h"
#include "platform/db/DataSet.h"

#include "support/FreshDatabase.h"
#include "support/QtPrinters.h"
#include "support/TestEnvironment.h"
#include "support/XmlSchemaCheck.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QVariantMap>

#include <gtest/gtest.h>

#include <memory>

/// The bank data of the small fixture, joined by the simulated bank, as the process-wide
/// online-banking adapter for the object's lifetime.
class FixtureBanking
{
public:
    // The body runs after the members are built, so banking already exists when the file arrives.
    // The folder comes first because QFile::copy creates no directories.
    FixtureBanking()
    {
        QDir().mkpath(m_folder.filePath("user/bankdata"));
        QFile::copy(FixturePath("platform/banking/bankdata/public168.txt"),
                    m_folder.filePath("user/bankdata/blz_20240902.txt"));
    }

    /// A German IBAN at the Bundesbank (bank code 10000000, whose accounts are not checked).
    static QString Iban(int account)
    {
        const QString bban = QStringLiteral("10000000") + QString::number(account).rightJustified(10, u'0');
        int remainder = 0;
        // ISO 7064 check digits: D and E count as 13 and 14, then 00 stands in for the check
        // digits. Reducing at each digit keeps the value below 970, where the whole 24-digit
        // number would overflow an int. Account 1 leaves remainder 48, and 98 - 48 gives
        // DE50100000000000000001.
        for (const QChar c : bban + QStringLiteral("131400"))
            remainder = (remainder * 10 + c.digitValue()) % 97;
        return QStringLiteral("DE%1%2").arg(98 - remainder, 2, 10, QLatin1Char('0')).arg(bban);
    }

private:
    // Declared before banking, whose initialiser takes its paths from here, and therefore removed
    // after it.
    QTemporaryDir m_folder;

public:
    THBCIBanking banking{m_folder.filePath("system"), m_folder.filePath("user")};

private:
    THBCIBankingGuard m_guard{banking};
};

class SepaWriterTest : public ::testing::Test
{
protected:
    static constexpr const char* kCreditorId = "DE98ZZZ09999999999";
    static constexpr const char* kBic = "MARKDEF1100";

    SepaWriterTest()
    {
        qputenv("VELMO_RESOURCES_DIR", QByteArray(VELMO_FIXTURES_DIR) + "/../../resources");
        bookings.SetCommandText(QStringLiteral("SELECT * FROM Buchungen ORDER BY ID"));
        bookings.Open();
        accounts.SetCommandText(QStringLiteral("SELECT * FROM Kontos ORDER BY Nr"));
        accounts.Open();
    }

    ~SepaWriterTest() override { qunsetenv("VELMO_RESOURCES_DIR"); }

    /// Every SEPA file a test leaves in the output folder passes its schema.
    void TearDown() override
    {
        // An empty folder passes, so a test that expects a file must check for it itself. An
        // unreadable file ends the loop, while a schema error still lets the remaining files be
        // checked.
        for (const QString& name : QDir(output.path()).entryList({QStringLiteral("*.xml")}, QDir::Files)) {
            QFile file(output.filePath(name));
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            const QByteArray xml = file.readAll();
            EXPECT_EQ(SepaSchemaErrors(xml), QString()) << name.toStdString() << "\n" << xml.constData();
        }
    }

    static QString Iban(int account) { return FixtureBanking::Iban(account); }

    /// The fixed today (2026-01-15) plus Offset days.
    static QDate Day(int offset) { return QDate(2026, 1, 15).addDays(offset); }

    /// An account row (bank code 10000000, pain.001.002.03, creditor id) with Changes, read
    /// back as the ordering party.
    std::unique_ptr<TVelmoAccount> MakeAccount(const QVariantMap& changes = {})
    {
        // Braced lists are evaluated left to right, so the second entry sees the raised counter:
        // the first account gets Nr 1 and the name Konto 1.
        QVariantMap values{{"Nr", ++m_accountCount},
                           {"Konto", QStringLiteral("Konto %1").arg(m_accountCount)},
                           {"Auftraggeber", QStringLiteral("Velmo Test GmbH")},
                           {"KontoNr", QStringLiteral("1234567890")},
                           {"BLZ", QStringLiteral("10000000")},
                           {"HBCITyp", 0},
                           {"PAINVersionTransaction", 3},
                           {"SEPACreditorID", QString::fromLatin1(kCreditorId)},
                           {"Address", QStringLiteral("Weg 1, 12345 Ort")}};
        // insert replaces an existing key, so Changes win over the defaults and can add further
        // columns.
        for (auto it = changes.cbegin(); it != changes.cend(); ++it)
            values.insert(it.key(), it.value());
        accounts.Append();
        for (auto it = values.cbegin(); it != values.cend(); ++it)
            accounts.FieldByName(it.key()).SetValue(it.value());
        accounts.Post();
        return std::make_unique<TVelmoAccount>(accounts);
    }

    /// Starts again without bookings.
    void RemoveBookings()
    {
        bookings.First();
        // Ends on IsEmpty rather than Eof, because deleting shrinks the set instead of walking
        // through it.
        while (!bookings.IsEmpty())
            bookings.Delete();
    }

    /// Appends a booking and gives its ID.
    int AddBooking(const QVariantMap& values)
    {
        bookings.Append();
        for (auto it = values.cbegin(); it != values.cend(); ++it)
            bookings.FieldByName(it.key()).SetValue(it.value());
        bookings.Post();
        return bookings.FieldByName(QStringLiteral("ID")).AsInteger();
    }

    // A credit transfer dated at midnight, booked on the name MakeAccount gives its first account.
    // Pass KontoID in Changes for another one.
    int AddTransfer(const QString& name, const QString& iban, double amount, const QDate& date,
                    const QVariantMap& changes = {})
    {
        QVariantMap values{{"KontoID", QStringLiteral("Konto 1")},
                           {"EmpfaengerName", name},
                           {"EmpfaengerKtoNr", iban},
                           {"EmpfaengerBLZ", QString::fromLatin1(kBic)},
                           {"Betrag", amount},
                           {"Datum", QDateTime(date, QTime(0, 0))},
                           {"Vwz1", QStringLiteral("Rechnung")},
                           {"Zahlungsschluessel", QStringLiteral("51000")},
                           {"Lastschrift", 0}};
        for (auto it = changes.cbegin(); it != changes.cend(); ++it)
            values.insert(it.key(), it.value());
        return AddBooking(values);
    }

    // Hands its own values to AddTransfer as changes, so 05000 and Lastschrift 1 displace the
    // transfer defaults, and the caller's changes displace both.
    int AddDebit(const QString& name, const QString& iban, double amount, const QDate& date,
                 const QVariantMap& changes = {})
    {
        // The mandate number counts all bookings present, transfers included: with two rows in the
        // table the debit gets MANDAT-3. The mandate date is 2025-12-16.
        QVariantMap values{{"Zahlungsschluessel", QStringLiteral("05000")},
                           {"Lastschrift", 1},
                           {"SEPAMandateReference", QStringLiteral("MANDAT-%1").arg(bookings.RecordCount() + 1)},
                           {"SEPAMandateDate", QDateTime(Day(-30), QTime(0, 0))}};
        for (auto it = changes.cbegin(); it != changes.cend(); ++it)
            values.insert(it.key(), it.value());
        return AddTransfer(name, iban, amount, date, values);
    }

    QString OutputPath() const { return output.filePath(QStringLiteral("sepa.xml")); }

    // Outcome of one Write call. When the writer throws, controlSum, orderCount and executionDate
    // keep their initial values, since they are read only after Finish.
    struct Written
    {
        QString path;
        QByteArray xml;
        QString error;  // the message of the writer's exception, "" when none
        QList<int> invalid;
        QList<int> written;
        Currency controlSum;
        int orderCount = 0;
        QDate executionDate;
    };

    /// Runs the writer over every booking the way an export run does.
    Written Write(TVelmoAccount& account, bool debit, bool b2b = false)
    {
        Written result;
        result.path = OutputPath();
        try {
            // The writer's scope ends with the try block, before the file is read below. The ID
            // lists belong to result and outlive it.
            TSEPAStreamFile writer(account, bookings);
            writer.InvalidIDs = &result.invalid;
            writer.WrittenIDs = &result.written;
            writer.TransactionType = debit ? TTransactionType::ttDirectDebit : TTransactionType::ttTransaction;
            writer.B2B = b2b;
            writer.FileName = result.path;
            writer.Start();
            while (!bookings.Eof())
                writer.NextOrder();
            writer.Finish();
            result.controlSum = writer.ControlSum();
            result.orderCount = writer.OrderCount();
            result.executionDate = writer.ExecutionDate();
        } catch (const ESEPAException& error) {
            result.error = error.Message();
        }
        // Read after an error as well, so a test can see what stands at the path. Each call uses
        // the same path.
        QFile file(result.path);
        if (file.open(QIODevice::ReadOnly))
            result.xml = file.readAll();
        return result;
    }

    TOptionsPtr<TGlobalOptions> options = TQevGlobalOptions::Create<TGlobalOptions>();
    // The same date as Day(0); the two must change together.
    ManualClock clock{QDateTime(QDate(2026, 1, 15), QTime(10, 0))};
    ClockGuard clockGuard{clock};
    FixtureBanking fixtureBanking;
    THBCIBanking& banking = fixtureBanking.banking;
    FreshDatabase database;
    DataSet bookings{database.Db()};
    DataSet accounts{database.Db()};
    QTemporaryDir output;

private:
    int m_accountCount = 0;
};
