/*
 * Checks how bookings are copied with their bank details converted between IBAN with BIC and the
 * national account number with bank code. The fixture sets up a fresh database with one ordering
 * account; tests add bookings through one data set and hand a second one, source, to the
 * conversion. The second argument of GetConvertedBankData picks the direction: true gives IBAN and
 * BIC, false the national form. The result is a separate copy, which Rows flattens into strings
 * for comparison, along with a list of the IDs that had no national form.
 */
#include "storage/TemporaryDataSetAdaptor.h"

#include "payments/SepaWriterFixture.h"

#include "platform/db/Command.h"

namespace {

// The recipient's side of a booking, in either form: IBAN and BIC, or account number and bank
// code. Both may be empty.
struct Booking
{
    QString account;
    QString bank;
};

class AccountFormConversionTest : public ::testing::Test
{
protected:
    // Stores the one account that the bookings refer to as "Konto 1"; its number 1234567890 at
    // bank 10000000 is the sender in the expected rows. bookings is opened for appending, while
    // source only gets its query.
    AccountFormConversionTest()
    {
        Command(database.Db(), QStringLiteral("INSERT INTO Kontos (Nr, Konto, Auftraggeber, KontoNr, BLZ) "
                                              "VALUES (1, 'Konto 1', 'Velmo', '1234567890', '10000000')"))
            .Exec();
        bookings.SetCommandText(QStringLiteral("SELECT * FROM Buchungen ORDER BY ID"));
        bookings.Open();
        source.SetCommandText(QStringLiteral("SELECT * FROM AllBuUnion1 ORDER BY ID"));
    }

    /// Adds bookings after a gap, so their IDs differ from their row numbers; gives the IDs.
    QList<int> AddBookings(const QList<Booking>& rows)
    {
        // SQLite continues an automatic ID from the number in this table, so the first booking
        // gets 41 although it is row 1. A result that confuses row numbers with IDs then shows.
        Command(database.Db(), QStringLiteral("INSERT INTO sqlite_sequence (name, seq) VALUES ('Buchungen', 40)")).Exec();
        QList<int> ids;
        for (const Booking& row : rows) {
            bookings.Append();
            bookings.FieldByName(QStringLiteral("KontoID")).SetValue(QStringLiteral("Konto 1"));
            bookings.FieldByName(QStringLiteral("EmpfaengerName")).SetValue(QStringLiteral("Anna"));
            bookings.FieldByName(QStringLiteral("EmpfaengerKtoNr")).SetValue(row.account);
            bookings.FieldByName(QStringLiteral("EmpfaengerBLZ")).SetValue(row.bank);
            bookings.FieldByName(QStringLiteral("Betrag")).SetValue(1.0);
            bookings.Post();
            // Read after Post, because the database assigns the ID only when the row is inserted.
            ids << bookings.FieldByName(QStringLiteral("ID")).AsInteger();
        }
        return ids;
    }

    /// The copy's rows as "ID RcptKto RcptBLZ SendKto SendBLZ".
    static QStringList Rows(TTemporaryDataSetAdaptor& copy)
    {
        // Opens and closes the copy itself, so a test can pass it just as the conversion returned
        // it. Empty fields are kept as empty parts and show up as adjoining spaces.
        QStringList rows;
        copy.Open();
        for (copy.First(); !copy.Eof(); copy.Next()) {
            QStringList values;
            for (const char* name : {"ID", "RcptKto", "RcptBLZ", "SendKto", "SendBLZ"})
                values << copy.FieldByName(QString::fromLatin1(name)).AsString();
            rows << values.join(u' ');
        }
        copy.Close();
        return rows;
    }

    // Members are built in this order: the data sets take their connection from database, so they
    // have to stay below it.
    TOptionsPtr<TGlobalOptions> options = TQevGlobalOptions::Create<TGlobalOptions>();
    FixtureBanking fixtureBanking;
    FreshDatabase database;
    DataSet bookings{database.Db()};
    DataSet source{database.Db()};
};

// A French IBAN, which has no German account number and bank code to convert to.
const QString kForeignIban = QStringLiteral("FR7630006000011234567890189");

} // namespace

TEST_F(AccountFormConversionTest, GermanIbanBecomesAccountNumberAndBankCode)
{
    const QList<int> ids = AddBookings({{FixtureBanking::Iban(4711), QStringLiteral("MARKDEF1100")}});

    auto copy = TTemporaryDataSetAdaptor::GetConvertedBankData(source, false);

    // The IBAN holds the account number padded to ten digits, 0000004711; the national form is
    // expected without the leading zeros.
    EXPECT_EQ(Rows(*copy), QStringList{QStringLiteral("%1 4711 10000000 1234567890 10000000").arg(ids[0])});
    EXPECT_TRUE(copy->GetInvalidIDs().isEmpty());
    // The conversion has to open source to read it and must leave it closed, as it found it.
    EXPECT_FALSE(source.Active());
}

TEST_F(AccountFormConversionTest, RowsWithoutNationalFormAreDroppedAndListedWithTheirIds)
{
    // Two rows to be dropped stand next to each other, so dropping one must not skip the next, and
    // another stands at the end. With IDs from 41 on, the list has to be 41, 42 and 44, and row 43
    // stays.
    const QList<int> ids = AddBookings({{kForeignIban, QStringLiteral("BNPAFRPPXXX")},
                                        {kForeignIban, QStringLiteral("BNPAFRPPXXX")},
                                        {FixtureBanking::Iban(1200), QStringLiteral("MARKDEF1100")},
                                        {kForeignIban, QStringLiteral("BNPAFRPPXXX")}});

    auto copy = TTemporaryDataSetAdaptor::GetConvertedBankData(source, false);

    EXPECT_EQ(copy->GetInvalidIDs(), (TDatasetIDList{ids[0], ids[1], ids[3]}));
    EXPECT_EQ(Rows(*copy), QStringList{QStringLiteral("%1 1200 10000000 1234567890 10000000").arg(ids[2])});
}

TEST_F(AccountFormConversionTest, NationalAccountsGetIbanAndBicOrZero)
{
    // 30000000 has the shape of a bank code but no bank behind it.
    const QList<int> ids = AddBookings({{QStringLiteral("4711"), QStringLiteral("10000000")},
                                        {QStringLiteral("4711"), QStringLiteral("30000000")}});

    auto copy = TTemporaryDataSetAdaptor::GetConvertedBankData(source, true);

    const QString sender = FixtureBanking::Iban(1234567890) + QStringLiteral(" MARKDEF1100");
    // In this direction a row that cannot be converted stays in the copy, with 0 for both of the
    // recipient's fields. The two-argument arg() fills %2 and %3 together.
    EXPECT_EQ(Rows(*copy), (QStringList{QStringLiteral("%1 %2 MARKDEF1100 %3").arg(ids[0]).arg(FixtureBanking::Iban(4711), sender),
                                        QStringLiteral("%1 0 0 %2").arg(ids[1]).arg(sender)}));
}

TEST_F(AccountFormConversionTest, ARowWithoutAccountNeverTakesTheAccountOfTheRowBefore)
{
    // The row without an account follows one that converts, so a value left over from that row
    // would appear in its place.
    const QList<int> ids = AddBookings({{FixtureBanking::Iban(4711), QStringLiteral("MARKDEF1100")}, {QString(), QString()}});

    auto national = TTemporaryDataSetAdaptor::GetConvertedBankData(source, false);
    EXPECT_EQ(national->GetInvalidIDs(), TDatasetIDList{ids[1]});
    EXPECT_EQ(Rows(*national), QStringList{QStringLiteral("%1 4711 10000000 1234567890 10000000").arg(ids[0])});

    auto sepa = TTemporaryDataSetAdaptor::GetConvertedBankData(source, true);
    const QString sender = FixtureBanking::Iban(1234567890) + QStringLiteral(" MARKDEF1100");
    // The three spaces enclose two empty fields: a missing account stays empty here and does not
    // become 0, as an unknown bank does.
    EXPECT_EQ(Rows(*sepa).value(1), QStringLiteral("%1   %2").arg(ids[1]).arg(sender));
}

TEST_F(AccountFormConversionTest, BankNamesComeFromTheBankDataAndUnknownCodesGiveNone)
{
    AddBookings({{QStringLiteral("4711"), QStringLiteral("10000000")},
                 {QStringLiteral("4711"), QStringLiteral("30000000")}});
    TTemporaryDataSetAdaptor copy(source);

    // The first name is the field to fill, the second the field that holds the bank code to look
    // up.
    copy.FillBankNameField(QStringLiteral("RcptInstitut"), QStringLiteral("RcptBLZ"));

    copy.Open();
    EXPECT_EQ(copy.FieldByName(QStringLiteral("RcptInstitut")).AsString(), QStringLiteral("Bundesbank"));
    copy.Next();
    // The second booking has the unknown code 30000000, so its name stays empty and must not
    // repeat "Bundesbank" from the row before.
    EXPECT_EQ(copy.FieldByName(QStringLiteral("RcptInstitut")).AsString(), QString());
}

TEST_F(AccountFormConversionTest, EmptySourceGivesAnEmptyCopy)
{
    // The fixture stores an account but no bookings, so source is empty in both directions.
    for (const bool toSepa : {true, false}) {
        auto copy = TTemporaryDataSetAdaptor::GetConvertedBankData(source, toSepa);
        EXPECT_EQ(Rows(*copy), QStringList());
        EXPECT_TRUE(copy->GetInvalidIDs().isEmpty());
    }
}

TEST_F(AccountFormConversionTest, TheDatabaseIsNeverWritten)
{
    AddBookings({{kForeignIban, QStringLiteral("BNPAFRPPXXX")}, {QStringLiteral("4711"), QStringLiteral("10000000")}});

    // The copies are thrown away at once; only what the conversions might do to the table matters
    // here.
    TTemporaryDataSetAdaptor::GetConvertedBankData(source, true);
    TTemporaryDataSetAdaptor::GetConvertedBankData(source, false);

    // Reads the table again, so the checks below see the database and not the rows that bookings
    // still holds from appending them. Both rows must be there, even the foreign one that the
    // national copy drops.
    bookings.Requery();
    EXPECT_EQ(bookings.RecordCount(), 2);
    EXPECT_EQ(bookings.FieldByName(QStringLiteral("EmpfaengerKtoNr")).AsString(), kForeignIban);
    bookings.Next();
    EXPECT_EQ(bookings.FieldByName(QStringLiteral("EmpfaengerKtoNr")).AsString(), QStringLiteral("4711"));
}
