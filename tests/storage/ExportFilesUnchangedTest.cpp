// The payment files of a month's run stay the same to the byte: 5,000 credit transfers of
// many shapes (umlauts and signs in names, one to four purpose lines, amounts from cents to
// thousands, due dates over two weeks) written as a SEPA file and as a DTAUS file must
// equal the files kept in tests/fixtures/storage/unchanged, apart from the message and
// payment-block identities and the creation time that differ in every run.
//
// Setting VELMO_WRITE_FIXTURES=1 writes the fixtures from the files of this build instead;
// only do so when a change of the files is meant.

#include "DataModuleFixture.h"
#include "payments/SepaWriterFixture.h"

#include "platform/db/Command.h"
#include "platform/db/Transaction.h"
#include "storage/Velmo.Export.h"

#include <QRegularExpression>

#include <zlib.h>

namespace {

constexpr int kBookings = 5000;

const char* const kNames[] = {"Müller & Söhne GmbH", "Jürgen Groß", "Ærøskøbing ApS", "O'Neill, Seán",
                              "Café \"Zur Börse\" <Inh. Weiß>", "ANNA ALPHA", "Zoë Žák-Ørsted", "bäckerei brötchen e.K."};
const char* const kPurposes[] = {"Rechnung 2026-%1", "Kundennummer 4711/%1", "Mitgliedsbeitrag %1 März + April",
                                 "Danke für Einkauf %1! €uro 100%"};

QByteArray Gunzip(const QString& path)
{
    QByteArray bytes;
    gzFile file = gzopen(QFile::encodeName(path).constData(), "rb");
    if (!file)
        return bytes;
    char buffer[65536];
    int read = 0;
    while ((read = gzread(file, buffer, sizeof buffer)) > 0)
        bytes.append(buffer, read);
    gzclose(file);
    return bytes;
}

bool Gzip(const QString& path, const QByteArray& bytes)
{
    gzFile file = gzopen(QFile::encodeName(path).constData(), "wb9");
    if (!file)
        return false;
    const bool written = gzwrite(file, bytes.constData(), unsigned(bytes.size())) == int(bytes.size());
    return gzclose(file) == Z_OK && written;
}

/// The SEPA file with what every run gives anew blanked.
QByteArray WithoutRunIdentity(const QByteArray& xml)
{
    static const QRegularExpression identity(QStringLiteral("<(MsgId|CreDtTm|PmtInfId)>[^<]*</\\1>"));
    return QString::fromUtf8(xml).replace(identity, QStringLiteral("<\\1>-</\\1>")).toUtf8();
}

/// The first line where Actual and Expected part, for a readable failure.
std::string FirstDifference(const QByteArray& actual, const QByteArray& expected)
{
    const QList<QByteArray> a = actual.split('\n');
    const QList<QByteArray> e = expected.split('\n');
    for (qsizetype line = 0; line < std::max(a.size(), e.size()); ++line) {
        const QByteArray left = line < a.size() ? a[line] : QByteArray("(end)");
        const QByteArray right = line < e.size() ? e[line] : QByteArray("(end)");
        if (left != right)
            return QStringLiteral("line %1: written \"%2\", kept \"%3\"")
                .arg(line + 1)
                .arg(QString::fromUtf8(left.left(300)), QString::fromUtf8(right.left(300)))
                .toStdString();
    }
    return "same lines";
}

class ExportFilesUnchangedTest : public DataModuleTest
{
public:
    ExportFilesUnchangedTest()
    {
        qputenv("VELMO_RESOURCES_DIR", QByteArray(VELMO_FIXTURES_DIR) + "/../../resources");
        ConnectNewDatabase();
        Options().DTAPath = m_output.path();
        Options().AnzVwz = 4;
        Command(db(), QStringLiteral("UPDATE Kontos SET Auftraggeber = 'Velmo Test GmbH', KontoNr = '1234567890', "
                                     "BLZ = '10000000', HBCITyp = 0, PAINVersionTransaction = 3, "
                                     "SEPACreditorID = 'DE98ZZZ09999999999', Address = 'Weg 1' WHERE Konto = 'Konto 1'"))
            .Exec();
        m_accountRows.SetCommandText(QStringLiteral("SELECT * FROM Kontos WHERE Konto = 'Konto 1'"));
        m_accountRows.Open();
        m_account = std::make_unique<TVelmoAccount>(m_accountRows);
    }

    ~ExportFilesUnchangedTest() override { qunsetenv("VELMO_RESOURCES_DIR"); }

    Connection& db() { return datamod->ADOConnectionAccess(); }

    /// The transfers, by IBAN when ByIban, else by national account and bank code, as the open
    /// bookings read with Columns.
    void AddTransfers(bool byIban, const QString& columns = QStringLiteral("*"))
    {
        Transaction transaction(db());
        Command insert(db(), QStringLiteral("INSERT INTO Buchungen (KontoID, EmpfaengerName, EmpfaengerKtoNr, "
                                            "EmpfaengerBLZ, Betrag, Datum, Vwz1, Vwz2, Vwz3, Vwz4, "
                                            "Zahlungsschluessel, Lastschrift) VALUES ('Konto 1', :name, :account, "
                                            ":bank, :amount, :date, :vwz1, :vwz2, :vwz3, :vwz4, :key, 0)"));
        for (int i = 0; i < kBookings; ++i) {
            insert.Bind(QStringLiteral("name"), QStringLiteral("%1 %2").arg(QString::fromUtf8(kNames[i % 8])).arg(i));
            insert.Bind(QStringLiteral("account"), byIban ? FixtureBanking::Iban(1000 + i) : QString::number(1000 + i));
            insert.Bind(QStringLiteral("bank"), byIban ? QStringLiteral("MARKDEF1100") : QStringLiteral("10000000"));
            insert.Bind(QStringLiteral("amount"), double((i * 7919) % 500000 + 1) / 100.0);
            insert.Bind(QStringLiteral("date"), QDateTime(clock.Now().date().addDays(i % 14), QTime(0, 0)));
            for (int line = 1; line <= 4; ++line)
                insert.Bind(QStringLiteral("vwz%1").arg(line),
                            line <= 1 + i % 4 ? QString::fromUtf8(kPurposes[line - 1]).arg(i) : QString());
            insert.Bind(QStringLiteral("key"), i % 10 == 9 ? QStringLiteral("53000") : QStringLiteral("51000"));
            insert.Exec();
        }
        transaction.Commit();
        m_bookings.SetCommandText(QStringLiteral("SELECT %1 FROM Buchungen WHERE Offen = 1 ORDER BY ID").arg(columns));
        m_bookings.Open();
    }

    /// The bookings are read again at the run, one row at a time.
    void WalkBookingsForwardOnly()
    {
        m_bookings.Close();
        m_bookings.SetForwardOnly(true);
    }

    QByteArray WriteSepa()
    {
        TExportSEPAManager manager(nullptr, QStringLiteral("SEPA-Datei erstellen"));
        manager.DataSet = &m_bookings;
        manager.Account = m_account.get();
        manager.TargetPath = m_output.filePath(QStringLiteral("sepa.xml"));
        manager.SaveFile();
        EXPECT_EQ(manager.TransactionCount, kBookings);
        const QByteArray xml = ReadFile(manager.TargetPath);
        EXPECT_EQ(SepaSchemaErrors(xml), QString());
        return WithoutRunIdentity(xml);
    }

    QByteArray WriteDtaus()
    {
        TExportDTAManager manager(nullptr, QStringLiteral("DTA-Datei erstellen"));
        manager.DataSet = &m_bookings;
        manager.AccountDataSet = &m_accountRows;
        manager.TargetPath = m_output.path();
        manager.SetNoBegleitzettel(true);
        manager.SaveFile();
        EXPECT_TRUE(manager.InvalidIDs.isEmpty());
        return ReadFile(m_output.filePath(QStringLiteral("DTAUS0.TXT")));
    }

    /// The file equals the kept fixture Name (gzip), or becomes it when fixtures are written.
    static void ExpectKept(const QByteArray& written, const QString& name)
    {
        const QString path = FixturePath(QStringLiteral("storage/unchanged/") + name + QStringLiteral(".gz"));
        if (qEnvironmentVariableIsSet("VELMO_WRITE_FIXTURES")) {
            QDir().mkpath(QFileInfo(path).absolutePath());
            ASSERT_TRUE(Gzip(path, written)) << path.toStdString();
            return;
        }
        const QByteArray kept = Gunzip(path);
        ASSERT_FALSE(kept.isEmpty()) << "no fixture " << path.toStdString();
        EXPECT_TRUE(written == kept) << name.toStdString() << ": " << FirstDifference(written, kept);
    }

private:
    QTemporaryDir m_output;
    FixtureBanking m_banking;
    DataSet m_accountRows{db()};
    DataSet m_bookings{db()};
    std::unique_ptr<TVelmoAccount> m_account;
};

TEST_F(ExportFilesUnchangedTest, SepaFileOfFiveThousandTransfersIsTheKeptOne)
{
    AddTransfers(true);
    ExpectKept(WriteSepa(), QStringLiteral("sepa-transfers.xml"));
}

TEST_F(ExportFilesUnchangedTest, SepaFileFromOnlyTheColumnsARunReadsIsTheKeptOne)
{
    AddTransfers(true, TExportSEPAManager::BookingColumns());
    ExpectKept(WriteSepa(), QStringLiteral("sepa-transfers.xml"));
}

TEST_F(ExportFilesUnchangedTest, DtausFileOfFiveThousandTransfersIsTheKeptOne)
{
    AddTransfers(false);
    ExpectKept(WriteDtaus(), QStringLiteral("dtaus-transfers.txt"));
}

TEST_F(ExportFilesUnchangedTest, DtausFileFromOnlyTheColumnsARunReadsWalkedForwardIsTheKeptOne)
{
    AddTransfers(false, TExportDTAManager::BookingColumns());
    WalkBookingsForwardOnly();
    ExpectKept(WriteDtaus(), QStringLiteral("dtaus-transfers.txt"));
}

} // namespace
