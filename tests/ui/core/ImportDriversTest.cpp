/*
 * Runs the import drivers against a test database and checks what they leave behind: bookings,
 * mandates, stored column schemes, error entries, dialogs and the status text. The fixtures build
 * on each other, from one that writes a CSV file and imports it, through one that reads amounts in
 * German format, to ones that record templates or copy DTAUS files. A test sets options and
 * triggers first and registers the dialog it expects, because the import opens it while running.
 * Results are then read back by SQL or from the error collector that the import object was built
 * with.
 */
#include "ui/core/ImportDrivers.h"

#include "AutomationFixture.h"
#include "support/CaseName.h"
#include "payments/Transaction.h"
#include "payments/Velmo.SEPA.MandateStorage.h"
#include "ui/core/MainWindowServices.h"

#include <QFile>

#include "platform/rtl/FormatSettings.h"

namespace {

/// Direct debits of Privat (creditor id set) as rows of a CSV file would bring them.
class ImportMandateTest : public AutomationTest
{
protected:
    // Gives the account a creditor id and one stored mandate, M-ALT of 2025-03-01 for kKnownIban.
    // The tests rely on kNewIban having none.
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
        // The row vector has its own order: name, first name, account, bank, amount, date, then
        // the mandate reference in slot 6 and the purpose lines from slot 8. The stored column
        // scheme differs, with purpose lines from Spalte7 and the mandate reference in Spalte21.
        std::vector<QVariant> values{"Kunde", "", iban, "COBADEFFXXX", "12,50", "", reference, "", "Beitrag"};
        import.ImportFileRowOutput(values, TTransactionType::ttDirectDebit);
        // The booking just written is taken to be the one with the highest ID, so the import above
        // must have stored its row; otherwise an older booking would be read.
        Command last(Db(), "SELECT MAX(ID) FROM Buchungen");
        const int id = last.QuerySingleValue().toInt();
        return {Column(id, "SEPAMandateReference").toString(), Column(id, "SEPAMandateDate").toDateTime().date()};
    }

    // Counts the mandates of an IBAN, which shows both that a new one was stored and that none was
    // created as a side effect.
    int StoredMandates(const QString& iban)
    {
        Command count(Db(), "SELECT COUNT(*) FROM mandates WHERE iban = :iban");
        count.Bind("iban", iban);
        return count.QuerySingleValue().toInt();
    }

    // Has the mandate M-ALT from the constructor.
    static constexpr const char* kKnownIban = "DE89370400440532013000";
    // Has no mandate at the start of a test, so one found later was created by the import.
    static constexpr const char* kNewIban = "DE02120300000000202051";
    // Must stay declared before import: members are built in declaration order and import takes
    // errors in its initializer.
    CollectedImportErrors errors;
    TImportDrivers import{host, errors};
};

TEST_F(ImportMandateTest, DebitWithoutReferenceTakesTheRecurringMandateOfItsIban)
{
    // Without this option a debit gets no mandate at all, as the last mandate test shows.
    Options().DebitAsSEPADebit = true;
    const auto [reference, date] = ImportDebit(kKnownIban, "");
    EXPECT_EQ(reference, "M-ALT");
    EXPECT_EQ(date, QDate(2025, 3, 1));
}

TEST_F(ImportMandateTest, DebitOfAnUnknownIbanGetsANewStoredMandateOfToday)
{
    Options().DebitAsSEPADebit = true;
    const auto [reference, date] = ImportDebit(kNewIban, "");
    // The generated reference starts with the IBAN without country code and check digits.
    // DE02120300000000202051 has 22 characters, so right(18) gives 120300000000202051, followed by
    // a slash and a part that is not fixed here.
    EXPECT_TRUE(reference.startsWith(QString(kNewIban).right(18) + "/")) << reference.toStdString();
    EXPECT_EQ(date, Today());
    // The generated mandate must also be stored, so that a later debit of the same IBAN can find
    // it.
    EXPECT_EQ(StoredMandates(kNewIban), 1);
}

TEST_F(ImportMandateTest, GivenReferenceOrNoSepaDebitsLeaveTheMandateAlone)
{
    // The reference in the row takes precedence over the stored M-ALT of the same IBAN.
    Options().DebitAsSEPADebit = true;
    EXPECT_EQ(ImportDebit(kKnownIban, "EIGENE-1").first, "EIGENE-1");
    // Uses the IBAN without a mandate, so both the empty reference and the count of 0 show that
    // nothing was generated once the option is off.
    Options().DebitAsSEPADebit = false;
    EXPECT_EQ(ImportDebit(kNewIban, "").first, "");
    EXPECT_EQ(StoredMandates(kNewIban), 0);
}


/// CSV files imported without the wizard, and the column scheme kept for their source.
class ImportSchemeTest : public AutomationTest
{
protected:
    // OnShowErrors is emptied, so the tests read the entries from errors instead of having a
    // callback present them.
    ImportSchemeTest()
    {
        host.SwitchAccount("Privat");
        import.OnShowErrors = {};
    }

    // Writes the bytes unchanged and returns the path. The file is closed when the local QFile
    // goes out of scope, so the content is on disk before the import opens it. A failed open is
    // checked with EXPECT, since ASSERT cannot be used in a function that returns a value.
    QString WriteCsv(const QByteArray& text, const QString& name = "liste_1.csv")
    {
        const QString path = NewFolder("csv") + '/' + name;
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
        return path;
    }

    QVariant SchemeColumn(const QString& path, const QString& column)
    {
        // The column name is put into the SQL text because an identifier cannot be bound as a
        // parameter; the path is a value and is bound.
        Command read(Db(), QStringLiteral("SELECT %1 FROM importspaltenschema WHERE Dateipfad = :path AND Tabelle = 'Standard'")
                               .arg(column));
        read.Bind("path", path);
        return read.QuerySingleValue();
    }

    // Reads one column of the booking with the highest ID, which is the last row of the file when
    // the import succeeded.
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
    // The header names are ones the automatic assignment knows, so no stored scheme is needed. The
    // amount 12,50 contains a comma, which is harmless because the fields are separated by
    // semicolons.
    const QString path = WriteCsv("Name;IBAN;BIC;Betrag;Verwendungszweck;Mandatsreferenz\n"
                                  "Gustav;DE89370400440532013000;COBADEFFXXX;12,50;Miete;M-7\n");
    import.Import(path, true, TTransactionType::ttDirectDebit);
    // SpalteN holds the header name that was assigned to field N. The purpose lines take fields 7
    // to 20, which puts the mandate reference at 21.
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
    // Both sides are compared as text, so the integer 1 matches "1", and an unassigned column
    // matches whether it holds NULL or an empty text.
    for (const auto& c : cases)
        EXPECT_EQ(SchemeColumn(path, c.column).toString(), c.expected.toString()) << c.why;
    // The assignment is not just stored but used: the value of the sixth CSV column arrives in the
    // booking.
    EXPECT_EQ(LastBooking("SEPAMandateReference").toString(), "M-7");
}

TEST_F(ImportSchemeTest, StoredSchemeWinsOverAutomaticAssignmentAndIsKeptOnce)
{
    const QString path = WriteCsv("Kunde;Konto;Bank;Summe;Zweck\n"
                                  "Gustav;DE89370400440532013000;COBADEFFXXX;7,25;Miete\n");
    // Same folder and length, with an x where the first name has its underscore. In an SQL LIKE
    // pattern "_" matches any one character, so liste_1.csv used as a pattern would also hit
    // listex1.csv.
    const QString other = path.left(path.size() - QString("liste_1.csv").size()) + "listex1.csv";
    // Both sources get the same scheme before the run, so the count at the end can tell a replaced
    // row from an added or a deleted one.
    for (const QString& source : {path, other})
        Exec("INSERT INTO importspaltenschema (Dateipfad, Tabelle, Spalte1, Spalte3, Spalte4, Spalte5, Spalte7, "
             "Ersatztext21, ignorelines) VALUES (:path, 'Standard', 'Kunde', 'Konto', 'Bank', 'Summe', 'Zweck', 'Fest', 1)",
             {{"path", source}});
    import.Import(path, true, TTransactionType::ttTransaction);
    EXPECT_EQ(LastBooking("EmpfaengerName").toString(), "Gustav");
    EXPECT_DOUBLE_EQ(LastBooking("Betrag").toDouble(), 7.25);
    EXPECT_EQ(LastBooking("Vwz1").toString(), "Miete");
    EXPECT_EQ(LastBooking("SEPAMandateReference").toString(), "Fest") << "Ersatztext21 is the mandate reference's constant";
    // Two rows before and two after: the import stores the scheme of its source again without
    // adding a third row and without touching the neighbour's.
    Command count(Db(), "SELECT COUNT(*) FROM importspaltenschema WHERE Tabelle = 'Standard'");
    EXPECT_EQ(count.QuerySingleValue().toInt(), 2) << "a '_' in the path must not reach another source's scheme";
    EXPECT_EQ(SchemeColumn(path, "Spalte5").toString(), "Summe");
}

/// CSV files of German format imported without the wizard: every row with its exact cents,
/// or refused with its message; nothing half imported.
class ImportRowsTest : public ImportSchemeTest
{
protected:
    // Amounts in these tests depend on the process-wide format settings: the comma is the decimal
    // sign and the dot groups thousands, so "1.234,56" is 1234.56.
    ImportRowsTest() { FormatSettings() = TFormatSettings::German(); }

    /// Amount in cents per stored name, in file order.
    QList<std::pair<QString, qint64>> Stored()
    {
        QList<std::pair<QString, qint64>> rows;
        DataSet read(Db());
        read.SetCommandText("SELECT EmpfaengerName, Betrag FROM Buchungen ORDER BY ID");
        read.Open();
        // Rounds instead of truncating, because a decimal amount times 100 can land just below the
        // whole number: 0.29 * 100 gives 28.999999999999996 as a double, which would lose a cent.
        for (read.First(); !read.Eof(); read.Next())
            rows.append({read.FieldByName("EmpfaengerName").AsString(), qRound64(read.FieldByName("Betrag").AsFloat() * 100)});
        return rows;
    }
};

// Covers the limits of an amount: zero and 999.999.999,99 are accepted, while a larger value, a
// negative one, a non-number or a third decimal place refuses the row. A refused amount is never
// rounded or capped.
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
                                  "Ida;DE89370400440532013000;COBADEFFXXX;999999999,99\n"
                                  "Jana;DE89370400440532013000;COBADEFFXXX;1,234\n"
                                  "Kurt;DE89370400440532013000;COBADEFFXXX;0,005\n");
    // Of the eleven data rows six are refused; they are summed up in one dialog, and the
    // individual reasons go to the error list.
    dialogs.Expect(TDialogKind::MessageDialog, "6 Zeilen wurden wegen eines ungültigen Betrags nicht importiert.", mrOk);
    import.Import(path, true, TTransactionType::ttTransaction);
    // Ida sits exactly on the upper limit, which is 99999999999 cents. Hans shows that a currency
    // code before the number is dropped.
    const QList<std::pair<QString, qint64>> expected{
        {"Anna", 1250}, {"Bernd", 123456}, {"Greta", 0}, {"Hans", 725}, {"Ida", 99999999999}};
    EXPECT_EQ(Stored(), expected);
    const std::pair<int, const char*> refusals[] = {
        {4, "Der Betrag \"99999999999999999999,99\" ist größer als 999.999.999,99."},
        {5, "Der Betrag \"1e308\" ist größer als 999.999.999,99."},
        {6, "Der Betrag \"NaN\" ist keine Zahl."},
        {7, "Der Betrag \"-5,00\" ist negativ."},
        {11, "Der Betrag \"1,234\" hat mehr als zwei Nachkommastellen; der kleinste Betrag ist ein Cent."},
        {12, "Der Betrag \"0,005\" hat mehr als zwei Nachkommastellen; der kleinste Betrag ist ein Cent."},
    };
    for (const auto& [row, refusal] : refusals) {
        // Texts and Rows run parallel, so the index of the text also gives its row. indexOf
        // returns -1 for a missing text, and the ASSERT stops the test before that is used as an
        // index.
        const qsizetype at = errors.Texts().indexOf(QString::fromUtf8(refusal) + " Die Zeile wurde nicht importiert.");
        ASSERT_GE(at, 0) << refusal << "\n" << errors.Texts().join('\n').toStdString();
        EXPECT_EQ(errors.Rows()[at], row) << refusal;
    }
}

// One CSV content and the status text it must lead to.
struct ImportOutcomeCase
{
    // Data lines without the header; the test puts it in front.
    const char* rows;
    const char* status;  // "%1" the file
    bool refusals;       // the refused rows are also a message
    // Describes the case, and the test names are made from it by NamedByWhy.
    const char* why;
};

// A row without errors, as the baseline for the counts.
const char* const kGood = "Anna;DE89370400440532013000;COBADEFFXXX;12,50\n";

// Adds just the parameter interface, because ImportRowsTest already derives from the test base
// class; TestWithParam would bring in a second one.
class ImportOutcomeTest : public ImportRowsTest, public ::testing::WithParamInterface<ImportOutcomeCase> {};

TEST_P(ImportOutcomeTest, TheStatusBarCountsWhatCameInWhatHasErrorsAndWhatWasRefused)
{
    const ImportOutcomeCase& c = GetParam();
    const QString path = WriteCsv(QByteArray("Name;IBAN;BIC;Betrag\n") + c.rows);
    const QString status = QString::fromUtf8(c.status).arg(path);
    // The dialog repeats the last sentence of the status text. Splitting at ". " leaves the final
    // full stop in place, so the third sentence of "... importiert. 2 davon ... (siehe
    // Fehlerliste). 1 Zeile wurde ... importiert." is expected complete.
    if (c.refusals)
        dialogs.Expect(TDialogKind::MessageDialog, status.section(QStringLiteral(". "), -1), mrOk);
    import.Import(path, true, TTransactionType::ttTransaction);
    EXPECT_EQ(host.Status, status);
}

// Two kinds of bad row are told apart. One with a wrong IBAN is imported and counted in both
// numbers, such as 2 bookings of which 1 has errors; one with a refused amount is missing from the
// booking count and gets its own sentence. Singular and plural forms are covered for each
// sentence.
const ImportOutcomeCase kImportOutcomes[] = {
        ImportOutcomeCase{kGood, "1 Buchung wurde aus der Datei „%1“ importiert.", false, "one booking"},
        ImportOutcomeCase{"Anna;DE89370400440532013000;COBADEFFXXX;12,50\nBea;DE89370400440532013000;COBADEFFXXX;1,00\n",
                          "2 Buchungen wurden aus der Datei „%1“ importiert.", false, "two bookings"},
        ImportOutcomeCase{"Anna;DE89370400440532013000;COBADEFFXXX;12,50\nBert;DE00370400440532013000;COBADEFFXXX;5,00\n",
                          "2 Buchungen wurden aus der Datei „%1“ importiert. 1 davon enthält Fehler (siehe Fehlerliste).",
                          false, "a row kept with a wrong IBAN"},
        ImportOutcomeCase{"Bert;DE00370400440532013000;COBADEFFXXX;5,00\nBora;DE00370400440532013000;COBADEFFXXX;5,00\n"
                          "Carl;DE89370400440532013000;COBADEFFXXX;-5,00\n",
                          "2 Buchungen wurden aus der Datei „%1“ importiert. 2 davon enthalten Fehler (siehe Fehlerliste). "
                          "1 Zeile wurde wegen eines ungültigen Betrags nicht importiert.",
                          true, "two with errors and one refused"},
        ImportOutcomeCase{"Anna;DE89370400440532013000;COBADEFFXXX;12,50\nCarl;DE89370400440532013000;COBADEFFXXX;-5,00\n"
                          "Cleo;DE89370400440532013000;COBADEFFXXX;-1,00\n",
                          "1 Buchung wurde aus der Datei „%1“ importiert. 2 Zeilen wurden wegen eines ungültigen Betrags nicht "
                          "importiert.",
                          true, "two refused"},
};

INSTANTIATE_TEST_SUITE_P(Counts, ImportOutcomeTest, ::testing::ValuesIn(kImportOutcomes), NamedByWhy());

TEST_F(ImportRowsTest, ALineIsStoredColumnByColumnWithTheRunsDayAndNothingElse)
{
    // Type 0 writes bookings and no templates.
    Options().ImportAsTemplateType = 0;
    const QString path = WriteCsv("Name;IBAN;BIC;Betrag;Verwendungszweck\n"
                                  "Anna;DE89 3704 0044 0532 0130 00;COBADEFFXXX;1.234,5;Miete\n");
    // A time other than midnight is set on purpose: Datum and SEPAMandateDate must still be stored
    // as 2026-01-15 00:00:00, the day without the time.
    clock.Set(QDateTime(QDate(2026, 1, 15), QTime(10, 20, 30)));
    import.Import(path, true, TTransactionType::ttTransaction);
    Command last(Db(), "SELECT MAX(ID) FROM Buchungen");
    const int id = last.QuerySingleValue().toInt();
    // Each value is given with its SQLite storage type, so a NULL ("null ") differs from an empty
    // text ("text "). Unused purpose lines are NULL, whereas a missing mandate reference is an
    // empty text.
    const std::pair<const char*, const char*> expected[] = {
        {"KontoID", "text Privat"},
        {"EmpfaengerName", "text Anna"},
        {"EmpfaengerKtoNr", "text DE89370400440532013000"},
        {"EmpfaengerBLZ", "text COBADEFFXXX"},
        {"Betrag", "real 1234.5"},
        {"Vwz1", "text Miete"},
        {"Vwz2", "null "},
        {"Vwz14", "null "},
        {"Datum", "text 2026-01-15 00:00:00"},
        {"SEPAMandateReference", "text "},
        {"SEPAMandateDate", "text 2026-01-15 00:00:00"},
        {"Lastschrift", "integer 0"},
        {"Zahlungsschluessel", "text 51000"},
        {"Offen", "integer 1"},
        {"Vorlage", "integer 0"},
        {"PrintOptions", "null "},
    };
    // IFNULL is needed because concatenating NULL with || makes the whole result NULL, and the
    // type name would be lost. arg replaces both places of %1.
    for (const auto& [column, value] : expected)
        EXPECT_EQ(Column(id, QStringLiteral("typeof(%1) || ' ' || IFNULL(%1, '')").arg(column)).toString(), value) << column;
    EXPECT_TRUE(errors.Texts().isEmpty()) << errors.Texts().join('\n').toStdString();
}

TEST_F(ImportRowsTest, AnImpossibleDateIsARowErrorWithToday)
{
    // Anna has a valid date. Dora's 46041 is a day number counted from 1899-12-30 and gives
    // 2026-01-19. Bernd's 99999999 and Carla's 31 February are no dates, so those rows are kept
    // with the day of the run and an entry in the error list.
    const QString path = WriteCsv("Name;IBAN;BIC;Betrag;Termin\n"
                                  "Anna;DE89370400440532013000;COBADEFFXXX;1,00;20.01.2026\n"
                                  "Bernd;DE89370400440532013000;COBADEFFXXX;2,00;99999999\n"
                                  "Carla;DE89370400440532013000;COBADEFFXXX;3,00;31.02.2026\n"
                                  "Dora;DE89370400440532013000;COBADEFFXXX;4,00;46041\n");
    import.Import(path, true, TTransactionType::ttTransaction);
    DataSet read(Db());
    read.SetCommandText("SELECT EmpfaengerName, Datum FROM Buchungen ORDER BY ID");
    read.Open();
    QStringList dates;
    for (read.First(); !read.Eof(); read.Next())
        dates << read.FieldByName("EmpfaengerName").AsString() + " " + read.FieldByName("Datum").AsDateTime().date().toString(Qt::ISODate);
    EXPECT_EQ(dates, QStringList({"Anna 2026-01-20", "Bernd 2026-01-15", "Carla 2026-01-15", "Dora 2026-01-19"}));
    QList<int> dateRows;
    for (qsizetype i = 0; i < errors.Texts().size(); ++i)
        if (errors.Texts()[i] == QStringLiteral("Bitte Überprüfen Sie das Datum "))
            dateRows << errors.Rows()[i];
    EXPECT_EQ(dateRows, QList<int>({3, 4})) << errors.Texts().join('\n').toStdString();
}

TEST_F(ImportRowsTest, AFieldOfMegabytesGivesTheLinesThatCanBeUsedAndSaysItWasCut)
{
    // Allows all fourteen purpose lines, so at most 14 * 27 = 378 characters of the eight
    // megabytes can be stored.
    Options().AnzVwz = 14;
    QByteArray purpose;
    // Numbered words make the text differ along its length, so a line taken from the wrong place
    // would be noticed.
    for (int word = 0; purpose.size() < 8 * 1024 * 1024; ++word)
        purpose += "Rechnung " + QByteArray::number(word) + ' ';
    const QString path = WriteCsv("Name;IBAN;BIC;Betrag;Verwendungszweck\nAnna;DE89370400440532013000;COBADEFFXXX;1,00;"
                                  + purpose + '\n');
    import.Import(path, true, TTransactionType::ttTransaction);
    ASSERT_EQ(Stored().size(), 1);
    DataSet read(Db());
    read.SetCommandText("SELECT * FROM Buchungen");
    read.Open();
    // Every line must be filled, at most 27 characters long and free of blanks at its ends.
    for (int line = 1; line <= 14; ++line) {
        const QString text = read.FieldByName(QStringLiteral("Vwz%1").arg(line)).AsString();
        EXPECT_EQ(text.size(), text.trimmed().size()) << line;
        EXPECT_LE(text.size(), 27) << line;
        EXPECT_FALSE(text.isEmpty()) << line;
    }
    // The first 27 characters are "Rechnung 0 Rechnung 1 Rechn", so the text is cut at the line
    // length even inside a word. Case is ignored in the comparison.
    EXPECT_EQ(read.FieldByName("Vwz1").AsString().compare(QString::fromLatin1(purpose.left(27)).trimmed(), Qt::CaseInsensitive), 0)
        << read.FieldByName("Vwz1").AsString().toStdString();
    EXPECT_TRUE(errors.Texts().contains("Verwendungszweck ist zu lang und wurde gekürzt ")) << errors.Texts().join('\n').toStdString();
}

TEST_F(ImportRowsTest, AFileThatGivesNoRowSaysWhy)
{
    // 66 characters repeated 16000 times make 1,056,000 bytes without a line break, so the whole
    // file is one header line.
    const QByteArray unassigned = "Die Spalten dieser Datei kann niemand zuordnen, und sie endet nie ";
    const struct
    {
        QByteArray text;
        const char* reason;
        const char* why;
        // Defaults to a CSV name; the last case overrides it because an empty text file must give
        // the same reason.
        const char* name = "liste_1.csv";
    } cases[] = {
        {"Foo;Bar;Baz\n1;2;3\n4;5;6\n", "Keiner ihrer Spalten konnte ein Buchungsfeld zugeordnet werden", "unknown headers"},
        {unassigned.repeated(16000), "Keiner ihrer Spalten konnte ein Buchungsfeld zugeordnet werden", "one line of a megabyte"},
        {"Name;IBAN;BIC;Betrag\n", "Sie enthält keine Zeile mit Empfänger, Kontonummer, Bankleitzahl oder Betrag",
         "only the header"},
        {"", "Sie ist leer.", "an empty CSV file"},
        {"", "Sie ist leer.", "an empty text file", "liste_1.txt"},
    };
    for (const auto& c : cases) {
        const QString path = WriteCsv(c.text, c.name);
        // The message has a fixed start with the path, followed by the reason. It is registered
        // anew in each round, as each import opens one dialog.
        dialogs.Expect(TDialogKind::MessageDialog, QStringLiteral("Aus der Datei '%1' wurde keine Buchung importiert: ").arg(path)
                                                       + QString::fromUtf8(c.reason), mrOk);
        import.Import(path, true, TTransactionType::ttTransaction);
        EXPECT_TRUE(Stored().isEmpty()) << c.why;
    }
    // Requests pile up over the loop, so their number must equal the number of cases: no import
    // ended silently or with a second message.
    ASSERT_EQ(dialogs.Requests().size(), std::size(cases));
    for (const auto& request : dialogs.Requests())
        EXPECT_EQ(request.DlgType, TMsgDlgType::mtError);
}

TEST_F(ImportRowsTest, AFullDatabaseIsNamedInGerman)
{
    QByteArray rows = "Name;IBAN;BIC;Betrag;Verwendungszweck\n";
    for (int row = 0; row < 400; ++row)
        rows += "Anna;DE89370400440532013000;COBADEFFXXX;1,00;" + QByteArray(300, 'x') + '\n';
    const QString path = WriteCsv(rows);
    // Limits the database to the pages it has now. SQLite then reports a full database as soon as
    // the rows need a new page, without the disk having to be full.
    Command pages(Db(), "PRAGMA page_count");
    Db().ExecuteScript(QStringLiteral("PRAGMA max_page_count = %1").arg(pages.QuerySingleValue().toInt()));
    dialogs.Expect(TDialogKind::MessageDialog,
                   TDatamod::DatabasePath() + " kann nicht geschrieben werden: Kein Speicherplatz auf dem Gerät.", mrOk);
    import.Import(path, true, TTransactionType::ttTransaction);
    ASSERT_EQ(dialogs.Requests().size(), 1u);
    // SQLite's own English message for this is "database or disk is full"; it must not reach the
    // user.
    EXPECT_FALSE(dialogs.Requests()[0].Text.contains("full")) << dialogs.Requests()[0].Text.toStdString();
    // Rows that still fitted into free space of existing pages must be gone as well.
    EXPECT_TRUE(Stored().isEmpty());
}

TEST_F(ImportRowsTest, ARowWhoseDateColumnFillsBothDatesNamesTheImpossibleDateOnce)
{
    // The Datum column fills both date fields of a booking, so the same wrong value is checked
    // twice; the user must see one entry for it.
    const QString path = WriteCsv("Name;IBAN;BIC;Betrag;Datum\n"
                                  "Carla;DE89370400440532013000;COBADEFFXXX;3,00;31.02.2026\n");
    import.Import(path, true, TTransactionType::ttTransaction);
    EXPECT_EQ(errors.Texts().count(QStringLiteral("Bitte Überprüfen Sie das Datum ")), 1)
        << errors.Texts().join('\n').toStdString();
}

TEST_F(ImportRowsTest, ARowTheDatabaseRefusesTakesBackTheWholeFile)
{
    // The trigger makes SQLite refuse one particular row, which reaches the import as a database
    // error in the middle of the file, after Anna has been inserted.
    Exec("CREATE TRIGGER refuse_test BEFORE INSERT ON Buchungen WHEN NEW.EmpfaengerName = 'Verboten' "
         "BEGIN SELECT RAISE(ABORT, 'abgelehnt'); END",
         {});
    const QString path = WriteCsv("Name;IBAN;BIC;Betrag\n"
                                  "Anna;DE89370400440532013000;COBADEFFXXX;1,00\n"
                                  "Verboten;DE89370400440532013000;COBADEFFXXX;2,00\n"
                                  "Carla;DE89370400440532013000;COBADEFFXXX;3,00\n");
    // The header counts as record 1, so the refused row is 3. The remaining parts of the message
    // are checked after the run.
    dialogs.Expect(TDialogKind::MessageDialog, "Datensatz 3 der Datei", mrOk);
    import.Import(path, true, TTransactionType::ttTransaction);
    EXPECT_TRUE(Stored().isEmpty());
    ASSERT_EQ(dialogs.Requests().size(), 1u);
    EXPECT_TRUE(dialogs.Requests()[0].Text.contains("abgelehnt")) << dialogs.Requests()[0].Text.toStdString();
    EXPECT_TRUE(dialogs.Requests()[0].Text.contains("Es wurde keine Buchung aus dieser Datei importiert."));
    // The transaction must be closed after the failure; if it stayed open, later writes would
    // become part of it.
    EXPECT_EQ(Db().TransactionDepth(), 0);
}

} // namespace

namespace {

/// One wizard row at a time, with the error entries it leaves.
class ImportRowOutputTest : public ImportSchemeTest
{
protected:
    // Needs the German format because the amounts are passed as text, such as "1.234,56 EUR".
    ImportRowOutputTest() { FormatSettings() = TFormatSettings::German(); }

    /// Writes the row (name, first name, account, bank, amount, date, then purpose lines)
    /// and returns the new booking's ID, 0 when none was written.
    int Write(std::vector<QVariant> values)
    {
        // COALESCE turns the NULL of an empty table into 0, which fits the return value for "none
        // written". The same command is run again after the import.
        Command last(Db(), "SELECT COALESCE(MAX(ID), 0) FROM Buchungen");
        const int before = last.QuerySingleValue().toInt();
        // Short rows are filled up to the eight fixed slots with null values, so a test can leave
        // out trailing fields; longer rows with purpose lines keep their length.
        values.resize(qMax(values.size(), size_t(8)));
        import.ImportFileRowOutput(values, TTransactionType::ttTransaction);
        const int after = last.QuerySingleValue().toInt();
        return after == before ? 0 : after;
    }
};

TEST_F(ImportRowOutputTest, RowsBecomeBookingsWithCleanedValues)
{
    const QString iban = "DE89370400440532013000";
    // The currency is dropped on either side of the number, and spaces, hyphens and underscores
    // leave account and bank numbers. Name and first name are joined with a comma, but a first
    // name alone stands without one.
    const struct
    {
        std::vector<QVariant> row;
        const char* column;
        QVariant expected;
    } cases[] = {
        {{"A", "", iban, "COBADEFFXXX", "12,50 EUR"}, "Betrag", 12.5},
        {{"A", "", iban, "COBADEFFXXX", "EUR 12,50"}, "Betrag", 12.5},
        {{"A", "", iban, "COBADEFFXXX", "1.234,56 EUR"}, "Betrag", 1234.56},
        {{"Meier", "Hans", iban, "COBADEFFXXX", "1"}, "EmpfaengerName", "Meier, Hans"},
        {{"", "Hans", iban, "COBADEFFXXX", "1"}, "EmpfaengerName", "Hans"},
        {{"A", "", "12-34 56_7", "370 400 44", "1"}, "EmpfaengerKtoNr", "1234567"},
        {{"A", "", "12-34 56_7", "370-400_44", "1"}, "EmpfaengerBLZ", "37040044"},
    };
    for (const auto& c : cases) {
        const int id = Write(c.row);
        ASSERT_GT(id, 0) << c.column;
        EXPECT_EQ(Column(id, c.column).toString(), c.expected.toString()) << c.column;
    }
}

TEST_F(ImportRowOutputTest, BlankRowsAreSkippedAndWithTheOptionIncompleteOnesToo)
{
    // First name and date do not count: a row with just these is still blank, and so is a field
    // made of spaces.
    EXPECT_EQ(Write({"", "Hans", "", " ", "", "2026-01-20"}), 0) << "name, account, bank and amount blank";
    EXPECT_GT(Write({"A", "", "", "", "1"}), 0) << "incomplete rows are written without the option";
    // With this option the same row that was written above is skipped.
    Options().ImportIgnoreErrors = true;
    EXPECT_EQ(Write({"A", "", "", "", "1"}), 0);
}

TEST_F(ImportRowOutputTest, PurposeLinesBeyondTheOptionAreCutAndListed)
{
    Options().AnzVwz = 14;
    // The eight fixed slots come first, then sixteen purpose lines, two more than the option
    // allows. "Zeile 14" sits in slot 21 and must be the last one stored.
    std::vector<QVariant> row{"A", "", "DE89370400440532013000", "COBADEFFXXX", "1", "", "", ""};
    for (int line = 1; line <= 16; ++line)
        row.push_back(QStringLiteral("Zeile %1").arg(line));
    const int id = Write(row);
    EXPECT_EQ(Column(id, "Vwz14").toString(), "Zeile 14");
    EXPECT_TRUE(errors.Texts().contains("Verwendungszweck ist zu lang und wurde gekürzt ")) << errors.Texts().join('\n').toStdString();
}

TEST_F(ImportRowOutputTest, EachEntryCarriesItsOwnBookingAndTheCutFieldsCaption)
{
    const int invalid = Write({"Falsch", "", "DE00123", "COBADEFFXXX", "1"});
    // Thirty characters, which is more than the name field takes, so the booking gets a cut name.
    const QString longName(30, u'X');
    const int cut = Write({longName, "", "DE89370400440532013000", "COBADEFFXXX", "1"});
    bool cutListed = false;
    for (const TErrorList::TLine& line : errors.Lines()) {
        // An entry belongs to the first booking if it shows that booking's name or account; the
        // others must carry the ID of the second.
        const int expected = line.Recipient.contains("Falsch") || line.Account == "DE00123" ? invalid : cut;
        EXPECT_EQ(line.BookingID, expected) << line.Text.toStdString();
        // The entry keeps the full name of 30 characters, so the user can see what was lost from
        // the booking.
        if (line.Text == QStringLiteral("Der Wert für 'Empfänger' ist zu lang und wurde gekürzt.")) {
            cutListed = true;
            EXPECT_EQ(line.Recipient, longName);
            EXPECT_EQ(line.Account, "DE89370400440532013000");
            EXPECT_EQ(line.Bank, "COBADEFFXXX");
        }
    }
    EXPECT_TRUE(cutListed) << errors.Texts().join('\n').toStdString();
    ASSERT_GT(errors.Count(), 1);
    // Entries are removed by booking ID, which is why each must carry the right one: a wrong ID
    // would take out entries of a booking that still needs correction.
    errors.RemoveImportError(invalid);
    for (const TErrorList::TLine& line : errors.Lines())
        EXPECT_EQ(line.BookingID, cut) << "only the corrected booking's entries leave";
}

TEST_F(ImportRowsTest, ARefusedRowTakesBackTheSourcesEntriesAndSaysSoOnce)
{
    Exec("CREATE TRIGGER refuse_test BEFORE INSERT ON Buchungen WHEN NEW.EmpfaengerName = 'FEHLER' "
         "BEGIN SELECT RAISE(ABORT, 'abgelehnt'); END",
         {});
    // Needed so that Bernd's debit, whose IBAN has no mandate, creates one. Anna's "kein Datum"
    // leaves an error entry. Both happen before the row FEHLER is refused, so there is something
    // of each kind to take back.
    Options().DebitAsSEPADebit = true;
    const QString path = WriteCsv("Name;IBAN;BIC;Betrag;Termin\n"
                                  "Anna;DE89370400440532013000;COBADEFFXXX;1,00;kein Datum\n"
                                  "Bernd;DE02120300000000202051;BYLADEM1001;2,00;\n"
                                  "Carla;DE89370400440532013000;COBADEFFXXX;3,00;\n"
                                  "FEHLER;DE89370400440532013000;COBADEFFXXX;4,00;\n"
                                  "Emil;DE89370400440532013000;COBADEFFXXX;5,00;\n");
    dialogs.Expect(TDialogKind::MessageDialog, "Fehler beim Import eines Datensatzes. Bitte überprüfen Sie", mrOk);
    import.Import(path, true, TTransactionType::ttDirectDebit);
    EXPECT_TRUE(Stored().isEmpty());
    // The mandate is written in the same transaction as the bookings, so undoing the file removes
    // it too.
    Command mandates(Db(), "SELECT COUNT(*) FROM mandates WHERE iban = 'DE02120300000000202051'");
    EXPECT_EQ(mandates.QuerySingleValue().toInt(), 0) << "the new mandate went with the rows";
    // The error list lives outside the database and is not covered by a rollback; its entries must
    // be taken back separately, since their bookings no longer exist.
    EXPECT_TRUE(errors.IsEmpty()) << errors.Texts().join('\n').toStdString();
    EXPECT_EQ(dialogs.Requests().size(), 1u);
}

TEST_F(ImportSchemeTest, AFileAccountWhoseOwnerNamesAnotherAccountGetsItsNumberInTheName)
{
    // An account whose name differs from the file's owner just in case, but with another number.
    Exec("INSERT INTO Kontos (Nr, Konto, Auftraggeber, KontoNr, BLZ, DefaultType) "
         "VALUES (3, 'Max Mustermann', 'Max', '999', '70000997', 0)",
         {});
    // The row was inserted past the program, so the accounts have to be read again before the
    // import can see it.
    ReloadAccounts();
    TTransactionAccount account;
    account.OwnerName = "MAX MUSTERMANN";
    account.KontoNr = "1234567890";
    account.BLZ = "37040044";
    account.HasNationalData = true;
    import.UseFileAccount(account);
    // The name is taken, ignoring case, so the number is added to tell the two accounts apart.
    EXPECT_EQ(Options().KontoAktuell, "MAX MUSTERMANN (1234567890)");
    // A NULL in any of the four columns would make the joined value NULL, so a non-empty result
    // shows that all of them were filled. The user id at the end is the account number.
    Command row(Db(), "SELECT Kreditinstitut || '|' || PAINVersionTransaction || '|' || HBCITyp || '|' || Benutzerkennung "
                      "FROM Kontos WHERE Konto = 'MAX MUSTERMANN (1234567890)'");
    EXPECT_FALSE(row.QuerySingleValue().toString().isEmpty());
    EXPECT_TRUE(row.QuerySingleValue().toString().endsWith("|3|0|1234567890")) << row.QuerySingleValue().toString().toStdString();
    import.UseFileAccount(account);
    // The second call must find the new account although its name no longer equals the owner's.
    Command count(Db(), "SELECT COUNT(*) FROM Kontos WHERE KontoNr = '1234567890' AND BLZ = '37040044'");
    EXPECT_EQ(count.QuerySingleValue().toInt(), 1) << "found again by number and bank code";
}

}

namespace {

/// A templates service that records what the import hands it.
class RecordingTemplates final : public ITemplates
{
public:
    bool Available() const override { return true; }
    bool HandleTemplateIsAlreadyAvail(const QString& accountId, const QString& bankId, bool promptOverwrite) override
    {
        // The flag is appended as 0 or 1, so "/0" in the expected texts means that the import
        // asked for no overwrite prompt.
        Checked << QStringLiteral("%1/%2/%3").arg(accountId, bankId).arg(promptOverwrite);
        return true;
    }
    bool InsertTemplateIntoDB(const std::vector<QVariant>& values) override
    {
        // The values have the slots of an import row: 0 is the name and 4 the amount.
        Written << values.at(0).toString();
        Amounts << values.at(4);
        return true;
    }
    QStringList Checked;
    QStringList Written;
    QVariantList Amounts;
};

class ImportTemplatesTest : public ImportSchemeTest
{
protected:
    ImportTemplatesTest()
    {
        // The plain pointer is taken before the object moves into services, which owns it from
        // then on; it is valid until services.Templates is replaced.
        auto recording = std::make_unique<RecordingTemplates>();
        templates = recording.get();
        services.Templates = std::move(recording);
        import.Services = &services;
        // The spaces in the IBAN and the marks in BYLA-DEM1_001 show whether the template check
        // gets cleaned values: BYLADEM1001 is expected.
        path = WriteCsv("Name;IBAN;BIC;Betrag\n"
                        "Anna;DE89 3704 0044 0532 0130 00;COBADEFFXXX;1,00\n"
                        "Bernd;DE02120300000000202051;BYLA-DEM1_001;2,00\n");
    }

    QStringList StoredNames()
    {
        QStringList names;
        DataSet read(Db());
        read.SetCommandText("SELECT EmpfaengerName FROM Buchungen ORDER BY ID");
        read.Open();
        for (read.First(); !read.Eof(); read.Next())
            names << read.FieldByName("EmpfaengerName").AsString();
        return names;
    }

    TMainWindowServices services;
    RecordingTemplates* templates = nullptr;
    QString path;
};

TEST_F(ImportTemplatesTest, EachKindOfRunWritesItsTemplatesAndBookings)
{
    // Type 0 writes bookings, 1 both and 2 templates without bookings. The check for an existing
    // template is made for type 2 alone.
    const struct
    {
        int templateType;
        QStringList checked;
        QStringList written;
        QStringList bookings;
    } cases[] = {
        {0, {}, {}, {"Anna", "Bernd"}},
        {1, {}, {"Anna", "Bernd"}, {"Anna", "Bernd"}},
        {2, {"DE89370400440532013000/COBADEFFXXX/0", "DE02120300000000202051/BYLADEM1001/0"}, {"Anna", "Bernd"}, {}},
    };
    for (const auto& c : cases) {
        // Bookings and records are cleared first, as all cases share one database and one
        // recorder.
        Exec("DELETE FROM Buchungen", {});
        templates->Checked.clear();
        templates->Written.clear();
        Options().ImportAsTemplateType = c.templateType;
        import.Import(path, true, TTransactionType::ttTransaction);
        EXPECT_EQ(templates->Checked, c.checked) << c.templateType;
        EXPECT_EQ(templates->Written, c.written) << c.templateType;
        EXPECT_EQ(StoredNames(), c.bookings) << c.templateType;
        // The run must leave the user's option as it was.
        EXPECT_EQ(Options().ImportAsTemplateType, c.templateType);
    }
}

TEST_F(ImportTemplatesTest, TemplatesGetTheAmountAsTheRunReadsIt)
{
    Options().ImportAsTemplateType = 2;
    import.Import(path, true, TTransactionType::ttTransaction);
    // The service gets numbers, not the file's text "1,00" and "2,00".
    EXPECT_EQ(templates->Amounts, (QVariantList{1.0, 2.0}));
}

TEST_F(ImportTemplatesTest, WithoutTemplatesATemplatesOnlyRunStopsAndABothRunWritesBookings)
{
    // Replaces the recorder with the plain base service, which stands for a program without
    // templates. This destroys the recorder, so the pointer to it is reset.
    services.Templates = std::make_unique<ITemplates>();
    templates = nullptr;
    Options().ImportAsTemplateType = 2;
    dialogs.Expect(TDialogKind::MessageDialog, "Vorlagen können in dieser Version noch nicht importiert werden.", mrOk);
    import.Import(path, true, TTransactionType::ttTransaction);
    EXPECT_TRUE(StoredNames().isEmpty());
    EXPECT_EQ(dialogs.Requests().size(), 1u);
    // Bookings can still be written in this mode, so the run goes on without the templates.
    Options().ImportAsTemplateType = 1;
    import.Import(path, true, TTransactionType::ttTransaction);
    EXPECT_EQ(StoredNames(), QStringList({"Anna", "Bernd"}));
}

} // namespace

namespace {

/// DTAUS files of six bookings each, imported into the current account.
class ImportFilesTest : public ImportSchemeTest
{
protected:
    // Copies the sample under a new name. A negative count takes the whole file; any other keeps
    // that many bytes from the start, which yields a damaged file.
    QString CopySample(const QString& folder, const QString& name, qsizetype bytes = -1)
    {
        QFile sample(TestDataPath("dtaus-samples/king_dtaus/king_LK_six_bookings.dta"));
        EXPECT_TRUE(sample.open(QIODevice::ReadOnly));
        const QString path = folder + '/' + name;
        QFile copy(path);
        EXPECT_TRUE(copy.open(QIODevice::WriteOnly));
        const QByteArray whole = sample.readAll();
        copy.write(bytes < 0 ? whole : whole.left(bytes));
        return path;
    }

    int Bookings()
    {
        // Counts the account's bookings; each complete sample adds six.
        Command count(Db(), "SELECT COUNT(*) FROM Buchungen WHERE KontoID = 'Privat'");
        return count.QuerySingleValue().toInt();
    }

    QStringList History() { return *datamod->GetRecentlyImportedFileNames(); }
};

TEST_F(ImportFilesTest, ADamagedSecondFileLeavesTheFirstsBookingsAndTheFolderAsItWas)
{
    const QString folder = NewFolder("dta");
    const QString first = CopySample(folder, "eins.dta");
    // Cut off after 300 bytes, so the file begins normally and breaks off.
    const QString second = CopySample(folder, "zwei.dta", 300);
    // A marker value: it must survive the run, since the folder is remembered only if all files
    // were read.
    Options().DTAImportFolder = "/vorher/";
    dialogs.Expect(TDialogKind::MessageDialog, "", mrOk);
    import.ImportDTA(folder, {first, second});
    // Each file stands for itself: the six bookings of the first stay although the second fails.
    EXPECT_EQ(Bookings(), 6);
    ASSERT_EQ(dialogs.Requests().size(), 1u);
    EXPECT_TRUE(dialogs.Requests()[0].Text.contains("zwei.dta")) << dialogs.Requests()[0].Text.toStdString();
    EXPECT_EQ(Options().DTAImportFolder, "/vorher/");
    EXPECT_TRUE(History().contains(first));
    EXPECT_FALSE(History().contains(second));

    const QString third = CopySample(folder, "drei.dta");
    import.ImportDTA(folder, {first, third});
    // Six from before plus twice six: importing a file again adds its bookings again, and being in
    // the history does not prevent it.
    EXPECT_EQ(Bookings(), 18);
    EXPECT_EQ(Options().DTAImportFolder, folder);
    EXPECT_TRUE(History().contains(third));
}

TEST_F(ImportSchemeTest, ASepaFilesUnknownAccountIsCreatedAndAKnownOneMadeCurrent)
{
    TTransactionAccount account;
    account.OwnerName = "NEUE FIRMA";
    account.KontoNr = "4711";
    account.BLZ = "12345678";
    account.HasNationalData = true;
    import.UseFileAccount(account);
    EXPECT_EQ(Options().KontoAktuell, "NEUE FIRMA");
    // Joining the columns checks the whole new row at once. It gets number 3 after the two
    // existing accounts, the account number as user id, and a placeholder as the bank's name.
    Command row(Db(), "SELECT Nr || '|' || Konto || '|' || Auftraggeber || '|' || KontoNr || '|' || BLZ || '|' || HBCITyp || '|' || "
                      "PAINVersionTransaction || '|' || DefaultType || '|' || Benutzerkennung || '|' || Kreditinstitut || '|' || "
                      "ZentralBank FROM Kontos WHERE Konto = 'NEUE FIRMA'");
    EXPECT_EQ(row.QuerySingleValue().toString(), "3|NEUE FIRMA|NEUE FIRMA|4711|12345678|0|3|0|4711|UNBEKANNTES INSTITUT|0");

    TTransactionAccount known;
    known.OwnerName = "Ganz anders";
    known.KontoNr = "1234567890";
    known.BLZ = "70000997";
    known.HasNationalData = true;
    import.UseFileAccount(known);
    EXPECT_EQ(Options().KontoAktuell, "Konto 1") << "found by number and bank code, whatever its name";
    // Still the two accounts from the start and the new one, so the known account was selected and
    // not created again.
    Command count(Db(), "SELECT COUNT(*) FROM Kontos");
    EXPECT_EQ(count.QuerySingleValue().toInt(), 3);
}

} // namespace
