#include "ui/core/ImportDrivers.h"

#include "AutomationFixture.h"
#include "payments/Velmo.SEPA.MandateStorage.h"

#include <QFile>

#include "platform/rtl/FormatSettings.h"

namespace {

/// Direct debits of Privat (creditor id set) as rows of a CSV file would bring them.
class ImportMandateTest : public AutomationTest
{
protected:
    ImportMandateTest()
    {
        host.SwitchAccount("Privat");
        TSEPAMandateManager mandates(Db());
        mandates.Collect("DE98ZZZ09999999999");
        mandates.InsertOrUpdateMandate(kKnownIban, "M-ALT", QDate(2025, 3, 1), true);
    }

    /// Imports one debit row and returns its reference and mandate date.
    std::pair<QString, QDate> ImportDebit(const QString& iban, const QString& reference)
    {
        std::vector<QVariant> values{"Kunde", "", iban, "COBADEFFXXX", "12,50", "", reference, "", "Beitrag"};
        import.ImportFileRowOutput(values, TTransactionType::ttDirectDebit);
        Command last(Db(), "SELECT MAX(ID) FROM Buchungen");
        const int id = last.QuerySingleValue().toInt();
        return {Column(id, "SEPAMandateReference").toString(), Column(id, "SEPAMandateDate").toDateTime().date()};
    }

    int StoredMandates(const QString& iban)
    {
        Command count(Db(), "SELECT COUNT(*) FROM mandates WHERE iban = :iban");
        count.Bind("iban", iban);
        return count.QuerySingleValue().toInt();
    }

    static constexpr const char* kKnownIban = "DE89370400440532013000";
    static constexpr const char* kNewIban = "DE02120300000000202051";
    CollectedImportErrors errors;
    TImportDrivers import{host, errors};
};

TEST_F(ImportMandateTest, DebitWithoutReferenceTakesTheRecurringMandateOfItsIban)
{
    Options().DebitAsSEPADebit = true;
    const auto [reference, date] = ImportDebit(kKnownIban, "");
    EXPECT_EQ(reference, "M-ALT");
    EXPECT_EQ(date, QDate(2025, 3, 1));
}

TEST_F(ImportMandateTest, DebitOfAnUnknownIbanGetsANewStoredMandateOfToday)
{
    Options().DebitAsSEPADebit = true;
    const auto [reference, date] = ImportDebit(kNewIban, "");
    EXPECT_TRUE(reference.startsWith(QString(kNewIban).right(18) + "/")) << reference.toStdString();
    EXPECT_EQ(date, Today());
    EXPECT_EQ(StoredMandates(kNewIban), 1);
}

TEST_F(ImportMandateTest, GivenReferenceOrNoSepaDebitsLeaveTheMandateAlone)
{
    Options().DebitAsSEPADebit = true;
    EXPECT_EQ(ImportDebit(kKnownIban, "EIGENE-1").first, "EIGENE-1");
    Options().DebitAsSEPADebit = false;
    EXPECT_EQ(ImportDebit(kNewIban, "").first, "");
    EXPECT_EQ(StoredMandates(kNewIban), 0);
}


/// CSV files imported without the wizard, and the column scheme kept for their source.
class ImportSchemeTest : public AutomationTest
{
protected:
    ImportSchemeTest() { host.SwitchAccount("Privat"); }

    QString WriteCsv(const QByteArray& text)
    {
        const QString path = NewFolder("csv") + "/liste_1.csv";
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
        return path;
    }

    QVariant SchemeColumn(const QString& path, const QString& column)
    {
        Command read(Db(), QStringLiteral("SELECT %1 FROM importspaltenschema WHERE Dateipfad = :path AND Tabelle = 'Standard'")
                               .arg(column));
        read.Bind("path", path);
        return read.QuerySingleValue();
    }

    QVariant LastBooking(const QString& column)
    {
        Command last(Db(), "SELECT MAX(ID) FROM Buchungen");
        return Column(last.QuerySingleValue().toInt(), column);
    }

    CollectedImportErrors errors;
    TImportDrivers import{host, errors};
};

TEST_F(ImportSchemeTest, AutomaticAssignmentIsStoredUnderTheFileWithMandateFieldsAtTheEnd)
{
    const QString path = WriteCsv("Name;IBAN;BIC;Betrag;Verwendungszweck;Mandatsreferenz\n"
                                  "Gustav;DE89370400440532013000;COBADEFFXXX;12,50;Miete;M-7\n");
    import.Import(path, TTransactionType::ttDirectDebit, false);
    const struct
    {
        const char* column;
        QVariant expected;
        const char* why;
    } cases[] = {
        {"Spalte1", "Name", "name is field 1"},
        {"Spalte3", "IBAN", "account or IBAN"},
        {"Spalte5", "Betrag", "amount"},
        {"Spalte7", "Verwendungszweck", "purpose line 1 follows the date"},
        {"Spalte21", "Mandatsreferenz", "mandate reference sits after the purpose lines"},
        {"Spalte2", QVariant(), "no first-name column"},
        {"ignorelines", 1, "the header line is skipped"},
        {"transaction_type", int(TTransactionType::ttDirectDebit), "the kind of the run"},
        {"timeid", "2026-01-15 10:00:00", "the time of the import"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SchemeColumn(path, c.column).toString(), c.expected.toString()) << c.why;
    EXPECT_EQ(LastBooking("SEPAMandateReference").toString(), "M-7");
}

TEST_F(ImportSchemeTest, StoredSchemeWinsOverAutomaticAssignmentAndIsKeptOnce)
{
    const QString path = WriteCsv("Kunde;Konto;Bank;Summe;Zweck\n"
                                  "Gustav;DE89370400440532013000;COBADEFFXXX;7,25;Miete\n");
    const QString other = path.left(path.size() - QString("liste_1.csv").size()) + "listex1.csv";
    for (const QString& source : {path, other})
        Exec("INSERT INTO importspaltenschema (Dateipfad, Tabelle, Spalte1, Spalte3, Spalte4, Spalte5, Spalte7, "
             "Ersatztext21, ignorelines) VALUES (:path, 'Standard', 'Kunde', 'Konto', 'Bank', 'Summe', 'Zweck', 'Fest', 1)",
             {{"path", source}});
    import.Import(path, TTransactionType::ttTransaction, false);
    EXPECT_EQ(LastBooking("EmpfaengerName").toString(), "Gustav");
    EXPECT_DOUBLE_EQ(LastBooking("Betrag").toDouble(), 7.25);
    EXPECT_EQ(LastBooking("Vwz1").toString(), "Miete");
    EXPECT_EQ(LastBooking("SEPAMandateReference").toString(), "Fest") << "Ersatztext21 is the mandate reference's constant";
    Command count(Db(), "SELECT COUNT(*) FROM importspaltenschema WHERE Tabelle = 'Standard'");
    EXPECT_EQ(count.QuerySingleValue().toInt(), 2) << "a '_' in the path must not reach another source's scheme";
    EXPECT_EQ(SchemeColumn(path, "Spalte5").toString(), "Summe");
}

/// CSV files of German format imported without the wizard: every row with its exact cents,
/// or refused with its message; nothing half imported.
class ImportRowsTest : public ImportSchemeTest
{
protected:
    ImportRowsTest() { FormatSettings() = TFormatSettings::German(); }

    /// Amount in cents per stored name, in file order.
    QList<std::pair<QString, qint64>> Stored()
    {
        QList<std::pair<QString, qint64>> rows;
        DataSet read(Db());
        read.SetCommandText("SELECT EmpfaengerName, Betrag FROM Buchungen ORDER BY ID");
        read.Open();
        for (read.First(); !read.Eof(); read.Next())
            rows.append({read.FieldByName("EmpfaengerName").AsString(), qRound64(read.FieldByName("Betrag").AsFloat() * 100)});
        return rows;
    }
};

TEST_F(ImportRowsTest, EveryAmountIsTakenToTheCentOrItsRowIsRefused)
{
    const QString path = WriteCsv("Name;IBAN;BIC;Betrag\n"
                                  "Anna;DE89370400440532013000;COBADEFFXXX;12,50\n"
                                  "Bernd;DE89370400440532013000;COBADEFFXXX;1.234,56\n"
                                  "Carla;DE89370400440532013000;COBADEFFXXX;99999999999999999999,99\n"
                                  "Dora;DE89370400440532013000;COBADEFFXXX;1e308\n"
                                  "Emil;DE89370400440532013000;COBADEFFXXX;NaN\n"
                                  "Fritz;DE89370400440532013000;COBADEFFXXX;-5,00\n"
                                  "Greta;DE89370400440532013000;COBADEFFXXX;0,00\n"
                                  "Hans;DE89370400440532013000;COBADEFFXXX;EUR 7,25\n"
                                  "Ida;DE89370400440532013000;COBADEFFXXX;999999999,99\n");
    dialogs.Expect(TDialogKind::MessageDialog, "4 Zeile(n) der Datei", mrOk);
    import.Import(path, TTransactionType::ttTransaction, false);
    const QList<std::pair<QString, qint64>> expected{
        {"Anna", 1250}, {"Bernd", 123456}, {"Greta", 0}, {"Hans", 725}, {"Ida", 99999999999}};
    EXPECT_EQ(Stored(), expected);
    const std::pair<int, const char*> refusals[] = {
        {4, "Der Betrag \"99999999999999999999,99\" ist größer als 999.999.999,99."},
        {5, "Der Betrag \"1e308\" ist größer als 999.999.999,99."},
        {6, "Der Betrag \"NaN\" ist keine Zahl."},
        {7, "Der Betrag \"-5,00\" ist negativ."},
    };
    for (const auto& [row, refusal] : refusals) {
        const qsizetype at = errors.Texts.indexOf(QString::fromUtf8(refusal) + " Die Zeile wurde nicht importiert.");
        ASSERT_GE(at, 0) << refusal << "\n" << errors.Texts.join('\n').toStdString();
        EXPECT_EQ(errors.Rows[at], row) << refusal;
    }
}

TEST_F(ImportRowsTest, AnImpossibleDateIsARowErrorWithToday)
{
    const QString path = WriteCsv("Name;IBAN;BIC;Betrag;Termin\n"
                                  "Anna;DE89370400440532013000;COBADEFFXXX;1,00;20.01.2026\n"
                                  "Bernd;DE89370400440532013000;COBADEFFXXX;2,00;99999999\n"
                                  "Carla;DE89370400440532013000;COBADEFFXXX;3,00;31.02.2026\n"
                                  "Dora;DE89370400440532013000;COBADEFFXXX;4,00;46041\n");
    import.Import(path, TTransactionType::ttTransaction, false);
    DataSet read(Db());
    read.SetCommandText("SELECT EmpfaengerName, Datum FROM Buchungen ORDER BY ID");
    read.Open();
    QStringList dates;
    for (read.First(); !read.Eof(); read.Next())
        dates << read.FieldByName("EmpfaengerName").AsString() + " " + read.FieldByName("Datum").AsDateTime().date().toString(Qt::ISODate);
    EXPECT_EQ(dates, QStringList({"Anna 2026-01-20", "Bernd 2026-01-15", "Carla 2026-01-15", "Dora 2026-01-19"}));
    QList<int> dateRows;
    for (qsizetype i = 0; i < errors.Texts.size(); ++i)
        if (errors.Texts[i] == QStringLiteral("Bitte Überprüfen Sie das Datum "))
            dateRows << errors.Rows[i];
    EXPECT_EQ(dateRows, QList<int>({3, 4})) << errors.Texts.join('\n').toStdString();
}

TEST_F(ImportRowsTest, ARowTheDatabaseRefusesTakesBackTheWholeFile)
{
    Exec("CREATE TRIGGER refuse_test BEFORE INSERT ON Buchungen WHEN NEW.EmpfaengerName = 'Verboten' "
         "BEGIN SELECT RAISE(ABORT, 'abgelehnt'); END",
         {});
    const QString path = WriteCsv("Name;IBAN;BIC;Betrag\n"
                                  "Anna;DE89370400440532013000;COBADEFFXXX;1,00\n"
                                  "Verboten;DE89370400440532013000;COBADEFFXXX;2,00\n"
                                  "Carla;DE89370400440532013000;COBADEFFXXX;3,00\n");
    dialogs.Expect(TDialogKind::MessageDialog, "Datensatz 3 der Datei", mrOk);
    import.Import(path, TTransactionType::ttTransaction, false);
    EXPECT_TRUE(Stored().isEmpty());
    ASSERT_EQ(dialogs.Requests().size(), 1u);
    EXPECT_TRUE(dialogs.Requests()[0].Text.contains("abgelehnt")) << dialogs.Requests()[0].Text.toStdString();
    EXPECT_TRUE(dialogs.Requests()[0].Text.contains("Es wurde keine Buchung aus dieser Datei importiert."));
    EXPECT_EQ(Db().TransactionDepth(), 0);
}

} // namespace
