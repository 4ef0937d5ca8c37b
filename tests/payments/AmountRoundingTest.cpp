// One amount, one rounding: what the booking check judges is what the SEPA and the DTAUS
// files carry, to the cent, and what no field can hold is refused by both writers.

#include "SepaWriterFixture.h"

#include "payments/QevDTA.h"
#include "payments/validation.h"
#include "support/ScriptedDialogPresenter.h"

#include <QRegularExpression>

namespace {

struct AmountCase
{
    double amount;
    qint64 cents;  // -1: no field can hold it
    const char* why;
};

// Amounts in euros beside the cents they must become. 10.00495 is 1000.495 cents and gives 1000;
// rounded to four decimals first it would be 10.0050 and end as 1001. 999999999.99 makes eleven
// digits of cents, just the width of the DTAUS amount field read below. 1e17 would be 1e19 cents,
// more than a qint64 holds.
const AmountCase kAmounts[] = {
    {0.01, 1, "the smallest payment"},
    {10.00495, 1000, "five decimals from an import: rounded once, not first to four decimals"},
    {10.005, 1001, "half a cent as typed rounds up"},
    {2.675, 268, "a value the binary double holds just below its text"},
    {999999999.99, 99999999999, "the largest amount"},
    {1e17, -1, "beyond 64-bit cents"},
};

// Expects cents of zero or more. The remainder is padded to two digits, so 1 gives "0.01" and 268
// gives "2.68".
QString CentsText(qint64 cents)
{
    return QStringLiteral("%1.%2").arg(cents / 100).arg(cents % 100, 2, 10, QLatin1Char('0'));
}

// Returns the amounts in document order, whatever attributes the element carries, so the result
// can be compared with the expected list item by item.
QStringList InstructedAmounts(const QByteArray& xml)
{
    static const QRegularExpression element(QStringLiteral("<InstdAmt[^>]*>([^<]*)</InstdAmt>"));
    QStringList values;
    for (auto it = element.globalMatch(QString::fromUtf8(xml)); it.hasNext();)
        values << it.next().captured(1);
    return values;
}

class AmountRoundingTest : public SepaWriterTest
{
protected:
    /// One booking per amount, transfers or debits.
    void AddBookings(bool debit)
    {
        // The running number gives each booking its own name and IBAN. The rows go in in the order
        // of kAmounts, which the tests rely on when they walk both side by side.
        int number = 0;
        for (const AmountCase& c : kAmounts) {
            const QString name = QStringLiteral("Kunde %1").arg(++number);
            if (debit)
                AddDebit(name, Iban(number), c.amount, Day(5));
            else
                AddTransfer(name, Iban(number), c.amount, Day(5));
        }
    }
};

TEST_F(AmountRoundingTest, TheCheckAndTheSepaFileAgreeToTheCent)
{
    for (const bool debit : {false, true}) {
        // The second pass must not find the transfers of the first among its debits.
        RemoveBookings();
        auto account = MakeAccount();
        AddBookings(debit);

        QStringList expected;
        QList<int> refused;
        qint64 sum = 0;
        bookings.First();
        for (const AmountCase& c : kAmounts) {
            QString issue;
            // Judges the row the dataset stands on, so Next() has to follow every case, refused or
            // not, to keep row and case in step.
            const TTransactionState state = TValidate::ContainsErrors(bookings, issue, false, false, false);
            EXPECT_EQ(state == TTransactionState::tsError, c.cents < 0) << c.why << ": " << issue.toStdString();
            if (c.cents < 0) {
                EXPECT_EQ(issue, QStringLiteral("Bitte überprüfen Sie den Betrag ")) << c.why;
                // The writer has to report these same IDs, in this order, as the payments it left
                // out.
                refused << bookings.FieldByName(QStringLiteral("ID")).AsInteger();
            } else {
                expected << CentsText(c.cents);
                sum += c.cents;
            }
            bookings.Next();
        }

        const Written file = Write(*account, debit);

        ASSERT_TRUE(file.error.isEmpty()) << file.error.toStdString();
        EXPECT_EQ(InstructedAmounts(file.xml), expected) << "debit " << debit;
        EXPECT_EQ(file.invalid, refused) << "debit " << debit;
        // The sum counts accepted amounts only: 1 + 1000 + 1001 + 268 + 99999999999 = 100000002269
        // cents, written as 1000000022.69.
        EXPECT_EQ(file.controlSum, Currency::FromCents(sum)) << "debit " << debit;
        EXPECT_TRUE(file.xml.contains("<CtrlSum>" + CentsText(sum).toUtf8() + "</CtrlSum>")) << "debit " << debit;
    }
}

class DTAAmountTest : public ::testing::Test
{
protected:
    DTAAmountTest()
    {
        dta.SetAuftraggeberName("Velmo Test GmbH");
        dta.SetAuftraggeberBLZ(16050000);
        dta.SetAuftraggeberKontoNr(3503007767);
        dta.SetPath(folder.path());
    }

    QString FilePath() const { return dta.Path() + dta.FileName; }

    // Clock and guard stand before the writer, so the fixed time is in force when the writer is
    // built and until it is gone.
    ManualClock clock{QDateTime(QDate(2026, 1, 15), QTime(10, 0))};
    ClockGuard guard{clock};
    QTemporaryDir folder;
    TQevDTA dta;
};

TEST_F(DTAAmountTest, TheFileCarriesTheCheckedCentsAndRefusesWhatNoFieldHoldsWhateverTheFlags)
{
    for (const bool validate : {true, false}) {
        for (const bool showWarnings : {false, true}) {
            const std::string flags = "validate " + std::to_string(validate) + ", warnings " + std::to_string(showWarnings);
            dta.SetValidateData(validate);
            dta.SetShowWarnings(showWarnings);
            // A file left by the previous flag combination would otherwise pass for this one's
            // result.
            QFile::remove(FilePath());

            dta.Start();
            qint64 sum = 0;
            int record = 0;
            for (const AmountCase& c : kAmounts) {
                if (c.cents < 0)
                    continue;
                QStringList lines{QStringLiteral("Zweck")};
                dta.Buchung(QStringLiteral("Kunde"), 13579000, 33334444, c.amount, lines);
                sum += c.cents;
                ++record;
            }
            dta.Finish();
            QFile written(FilePath());
            ASSERT_TRUE(written.open(QIODevice::ReadOnly)) << flags;
            const QByteArray bytes = written.readAll();
            // A header of 128 bytes, 256 for each payment and a trailer of 128: five payments make
            // 1536 bytes.
            ASSERT_EQ(bytes.size(), 128 + 256 * record + 128) << flags;
            int index = 0;
            for (const AmountCase& c : kAmounts) {
                if (c.cents < 0)
                    continue;
                // The amount is eleven digits at offset 79 of its record, filled with zeros on the
                // left: 268 cents read 00000000268.
                EXPECT_EQ(bytes.mid(128 + 256 * index++ + 79, 11), QByteArray::number(c.cents).rightJustified(11, '0'))
                    << c.why << "; " << flags;
            }
            // The trailer is the last 128 bytes; its total is thirteen digits at offset 64, here
            // 0100000002269.
            EXPECT_EQ(bytes.mid(bytes.size() - 128 + 64, 13), QByteArray::number(sum).rightJustified(13, '0')) << flags;

            QFile::remove(FilePath());
            ScriptedDialogPresenter dialogs;
            // The dialog is scripted only when warnings are on; the exception below is expected
            // either way.
            if (showWarnings)
                dialogs.Expect(TDialogKind::MessageDialog, QStringLiteral("Der Betrag muss zwischen"), mrOk);
            dta.Start();
            for (const AmountCase& c : kAmounts) {
                if (c.cents >= 0)
                    continue;
                QStringList lines{QStringLiteral("Zweck")};
                EXPECT_THROW(dta.Buchung(QStringLiteral("Kunde"), 13579000, 33334444, c.amount, lines), EDTAException)
                    << c.why << "; " << flags;
            }
            // Start() alone, followed by a refused payment, must leave no file behind.
            EXPECT_FALSE(QFile::exists(FilePath())) << flags;
        }
    }
}

} // namespace
