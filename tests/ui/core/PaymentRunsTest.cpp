/*
 * Drives the payment export through command lines and direct calls, then checks two results
 * against each other: what the written SEPA or DTAUS file contains, and which bookings are marked
 * as executed. The fixture stores bookings that belong in a file next to ones that must stay out,
 * and the tests read the file back from disk and the rows from the database. A run takes its
 * account, target folder and further settings from the shared options. Where a test hands over its
 * own bookings, the selection is applied and finished before its data goes to a writer. A table
 * test checks the import's amount parser alone, without the fixture.
 */
#include "ui/core/PaymentRuns.h"

#include "AutomationFixture.h"
#include "payments/HBCIBanking.h"
#include "support/XmlSchemaCheck.h"
#include "framework/Qev.PathUtils.h"
#include "ui/core/OpenBookingsSelection.h"

#include <QFile>
#include <QTemporaryDir>

namespace {

/// Privat with national data of a bank the bank-code fixture knows, its open bookings of
/// every kind, and Konto 1 with a credit transfer of its own.
class PaymentRunsTest : public AutomationTest
{
protected:
    // The members are built before this body runs, so banking already exists when the bank-code
    // file is copied into its user folder. The copy still comes before the first booking is added.
    PaymentRunsTest()
    {
        // Creates the missing parent folders too; QFile::copy makes none and would fail without
        // them.
        QDir().mkpath(m_dir.filePath("user/bankdata"));
        QFile::copy(FixturePath("platform/banking/bankdata/public168.txt"), m_dir.filePath("user/bankdata/blz_20240902.txt"));
        // Both accounts get the same number and bank code, so the sender in a file cannot tell
        // them apart. Payee names and booking marks show whose bookings were taken.
        Exec("UPDATE Kontos SET KontoNr = '0532013000', BLZ = '37040044', Address = 'Hauptstr. 1, 50667 Köln' "
             "WHERE Konto = 'Privat'", {});
        Exec("UPDATE Kontos SET KontoNr = '0532013000', BLZ = '37040044' WHERE Konto = 'Konto 1'", {});
        ReloadAccounts();
        // The two transfers name one payee account in two notations: DE89370400440532013000 is the
        // bank code 37040044 followed by 532013000 padded to ten digits. A run must accept both
        // the national form and IBAN with BIC.
        transferA = AddBooking({{"EmpfaengerName", "Anna"}, {"EmpfaengerKtoNr", "532013000"}, {"EmpfaengerBLZ", "37040044"}});
        transferB = AddBooking({{"EmpfaengerName", "Bernd"}, {"Betrag", 20.5}, {"EmpfaengerKtoNr", "DE89370400440532013000"},
                                {"EmpfaengerBLZ", "COBADEFFXXX"}});
        // This booking and the next three must stay out of a credit-transfer run for Privat, each
        // for one reason: it is a debit, its amount is zero, its account number and bank code are
        // unusable, or it belongs to Konto 1.
        debit = AddBooking({{"EmpfaengerName", "Carla"}, {"Lastschrift", 1}, {"Zahlungsschluessel", "05000"},
                            {"SEPAMandateReference", "M-1"}, {"SEPAMandateDate", Day(Today())}});
        zero = AddBooking({{"EmpfaengerName", "Dora"}, {"Betrag", 0.0}});
        invalid = AddBooking({{"EmpfaengerName", "Emil"}, {"EmpfaengerKtoNr", "123"}, {"EmpfaengerBLZ", "1"}});
        other = AddBooking({{"EmpfaengerName", "Fritz"}, {"KontoID", "Konto 1"}});
        // Starting on the other account makes the /KONTO tests meaningful: a run that ignored the
        // parameter would pick up Fritz instead of Anna and Bernd.
        Options().KontoAktuell = "Konto 1";
        host.SwitchAccount("Konto 1");
        Options().DruckLeereBetraege = false;
    }

    // A fresh runner per call, but over the fixture's host, services and payment runs, so what a
    // run changes there can be checked afterwards. Returns the code compared with asSuccess or
    // asFailure.
    int Run(const QStringList& parameters)
    {
        TAutomationRunner runner(host, services, runs);
        return runner.Run(parameters);
    }

    // A file that cannot be opened gives the same empty array as an empty one, so a test's check
    // for emptiness covers both.
    static QByteArray Read(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // Declared first because the next member takes its paths from it. Members are destroyed in
    // reverse order, so the folder outlives banking and its guard.
    QTemporaryDir m_dir;
    THBCIBanking banking{m_dir.filePath("system"), m_dir.filePath("user")};
    THBCIBankingGuard bankingGuard{banking};
    // Must precede runs, which is built with it; the CSV test reads the collected texts from here.
    CollectedImportErrors importErrors;
    TPaymentRuns runs{host, services, importErrors};
    int transferA = 0, transferB = 0, debit = 0, zero = 0, invalid = 0, other = 0;
};

// The account is given as "privat" though it is stored as "Privat", so the name must be found
// regardless of case. The target folder has a blank in its name and is not created by the test.
TEST_F(PaymentRunsTest, KontoWriteSepaWritesAndMarksOnlyThatAccountsValidTransfers)
{
    Options().SetNoGui(true);
    const QString folder = TestEnvironment::Root() + "/Aus Gabe";
    const QString oldPath = Options().DTAPath;
    EXPECT_EQ(Run({"/KONTO", "privat", "/WRITESEPA", folder, "/NOGUI"}), asSuccess);
    Options().SetNoGui(false);
    const QByteArray xml = Read(folder + "/sepa.xml");
    // Stops here if nothing was written; the checks for absent names below would pass on an empty
    // file.
    ASSERT_FALSE(xml.isEmpty());
    EXPECT_EQ(SepaSchemaErrors(xml), "");
    EXPECT_TRUE(xml.contains("<Nm>ANNA</Nm>") && xml.contains("<Nm>BERND</Nm>")) << xml.toStdString();
    // Names go into this file in capitals, as the line above shows, so the unwanted ones must be
    // searched for in capitals as well.
    EXPECT_FALSE(xml.contains("CARLA") || xml.contains("FRITZ") || xml.contains("DORA") || xml.contains("EMIL"));
    for (int id : {transferA, transferB})
        EXPECT_EQ(Column(id, "Ausfuehrungsart").toString(), "SEPA-Datei") << id;
    for (int id : {debit, zero, invalid, other})
        EXPECT_TRUE(IsOpen(id)) << id;
    // The two settings behave differently after a run: the account chosen by /KONTO stays current,
    // while the folder given to /WRITESEPA leaves the stored path as it was.
    EXPECT_EQ(Options().KontoAktuell, "Privat");
    EXPECT_EQ(Options().DTAPath, oldPath);
}

TEST_F(PaymentRunsTest, KontoWriteWritesAndMarksOnlyTheAccountsCreditTransfers)
{
    Options().SetNoGui(true);
    // A recognisable value that must be unchanged after the run.
    Options().AnzZettel = 3;
    const QString folder = TestEnvironment::Root() + "/Out";
    EXPECT_EQ(Run({"/KONTO", "Privat", "/WRITE", folder, "/NOGUI"}), asSuccess);
    Options().SetNoGui(false);
    const QByteArray dtaus = Read(folder + "/DTAUS0.TXT");
    ASSERT_FALSE(dtaus.isEmpty());
    // The header differs by kind: GK follows 0128A for these credit transfers, LK in the debit
    // test further down.
    EXPECT_TRUE(dtaus.startsWith("0128AGK"));
    EXPECT_TRUE(dtaus.contains("ANNA") || dtaus.contains("Anna"));
    EXPECT_FALSE(dtaus.contains("CARLA") || dtaus.contains("FRITZ"));
    for (int id : {transferA, transferB})
        EXPECT_EQ(Column(id, "Ausfuehrungsart").toString(), "DTA-Datei") << id;
    for (int id : {debit, zero, invalid, other})
        EXPECT_TRUE(IsOpen(id)) << id;
    EXPECT_EQ(Options().AnzZettel, 3);
}

TEST_F(PaymentRunsTest, GivenSelectionAndKindOverrideTheAccountsOpenBookings)
{
    // A re-export hands over an earlier run's bookings and their kind: the account's
    // default type and current booking must not choose them.
    Options().KontoAktuell = "Privat";
    host.SwitchAccount("Privat");
    Options().DTAPath = NewFolder("again");
    const int debitB = AddBooking({{"EmpfaengerName", "Gerda"}, {"Lastschrift", 1}, {"Zahlungsschluessel", "05000"},
                                   {"EmpfaengerKtoNr", "DE89370400440532013000"}, {"EmpfaengerBLZ", "COBADEFFXXX"},
                                   {"SEPAMandateReference", "M-2"}, {"SEPAMandateDate", Day(Today())},
                                   {"Datum", Day(Today().addDays(5))}});
    const int laterDebit = AddBooking({{"EmpfaengerName", "Hanna"}, {"Lastschrift", 1}, {"Zahlungsschluessel", "05000"},
                                       {"EmpfaengerKtoNr", "DE89370400440532013000"}, {"EmpfaengerBLZ", "COBADEFFXXX"},
                                       {"SEPAMandateReference", "M-3"}, {"SEPAMandateDate", Day(Today())},
                                       {"Datum", Day(Today().addDays(20))}});
    TOpenBookingsSelection debits(Db());
    debits.SetDebit(true);
    // The limit lies between the two new debits: Gerda is due in 5 days and falls inside the 10,
    // Hanna in 20 and falls outside.
    debits.SetDateChoice(TOpenBookingsDateChoice::UntilDate, Today().addDays(10));
    debits.ApplySelection();
    debits.FinishSelection();
    // The data set replaces the run's own choice of bookings, and the last argument says that it
    // holds debits. Without it the account's open transfers would be candidates.
    runs.ShowWriteSEPA(false, &debits.Data(), true);
    const QByteArray xml = Read(Options().DTAPath + "/sepa.xml");
    EXPECT_EQ(SepaSchemaErrors(xml), "");
    // CstmrDrctDbtInitn is the element that holds a direct debit message, so finding it proves the
    // kind of the file, not just its payee.
    EXPECT_TRUE(xml.contains("CstmrDrctDbtInitn") && xml.contains("GERDA")) << xml.toStdString();
    EXPECT_EQ(Column(debitB, "Ausfuehrungsart").toString(), "SEPA-Datei");
    EXPECT_FALSE(xml.contains("HANNA")) << "outside the given selection";
    for (int id : {transferA, transferB, laterDebit})
        EXPECT_TRUE(IsOpen(id)) << id;
}

TEST_F(PaymentRunsTest, ABookingAddedWhileTheMailProgramHasTheFileStaysOpen)
{
    // The window marks after mailing: exactly what went into the file, not what the
    // selection holds by then.
    Options().KontoAktuell = "Privat";
    host.SwitchAccount("Privat");
    Options().ZipDTA = true;
    // Runs one scenario through both writers. The SEPA path is put together when the function is
    // called, so it uses the folder the loop has set for that round.
    const struct
    {
        const char* why;
        std::function<bool(TPaymentRuns&, DataSet&)> write;
        const char* kind;
    } cases[] = {
        {"SEPA", [this](TPaymentRuns& r, DataSet& d) { return r.WriteSEPAFile(d, false, Options().DTAPath + "/sepa.xml"); },
         "SEPA-Datei"},
        {"DTAUS", [](TPaymentRuns& r, DataSet& d) { return r.WriteDTAFile(d, false); }, "DTA-Datei"},
    };
    for (const auto& c : cases) {
        Options().DTAPath = NewFolder(c.why);
        const int first = AddBooking({{"EmpfaengerName", "Ida"}, {"EmpfaengerKtoNr", "532013000"}, {"EmpfaengerBLZ", "37040044"}});
        int late = 0;
        // The mailer calls this in the middle of sending, when the file is already written but its
        // bookings are not yet marked. That is the moment at which a second look at the open
        // bookings would wrongly include Jan.
        mailer.WhileSending = [&] {
            late = AddBooking({{"EmpfaengerName", "Jan"}, {"EmpfaengerKtoNr", "532013000"}, {"EmpfaengerBLZ", "37040044"}});
        };
        // Taken before sending, so this round's late booking is not in it. The late booking of the
        // SEPA round is still open and may be selected in the DTAUS round, which checks just its
        // own two bookings.
        TOpenBookingsSelection selection(Db());
        selection.ApplySelection();
        selection.FinishSelection();
        EXPECT_TRUE(c.write(runs, selection.Data())) << c.why;
        // Still 0 would mean that the mailer was not called, and the checks below would prove
        // nothing.
        ASSERT_NE(late, 0) << c.why;
        EXPECT_EQ(Column(first, "Ausfuehrungsart").toString(), c.kind) << c.why;
        EXPECT_TRUE(IsOpen(late)) << c.why << ": never in the file, so never marked";
        // The callback refers to a local variable of this round, so it is removed before that
        // variable goes out of scope.
        mailer.WhileSending = nullptr;
    }
}

TEST_F(PaymentRunsTest, GivenDebitKindWritesADebitDtausFileWhateverTheDefaultType)
{
    Options().KontoAktuell = "Privat";
    host.SwitchAccount("Privat");
    Options().DTAPath = NewFolder("again");
    Options().AnzZettel = 0;
    const int debitB = AddBooking({{"EmpfaengerName", "Gerda"}, {"Lastschrift", 1}, {"Zahlungsschluessel", "05000"},
                                   {"EmpfaengerKtoNr", "532013000"}, {"EmpfaengerBLZ", "37040044"}});
    TOpenBookingsSelection debits(Db());
    debits.SetDebit(true);
    debits.ApplySelection();
    debits.FinishSelection();
    // Debit kind is passed explicitly, as in the SEPA re-export, so the LK header below must come
    // from this argument and not from the account.
    runs.WriteDTAFileUnattended(false, &debits.Data(), true);
    const QByteArray dtaus = Read(Options().DTAPath + "/DTAUS0.TXT");
    EXPECT_TRUE(dtaus.startsWith("0128ALK")) << dtaus.left(40).toStdString();
    EXPECT_EQ(Column(debitB, "Ausfuehrungsart").toString(), "DTA-Datei");
    for (int id : {transferA, transferB})
        EXPECT_TRUE(IsOpen(id)) << id;
}

TEST_F(PaymentRunsTest, WriteSepaWithoutTargetFolderFailsWithoutAnyFile)
{
    Options().SetNoGui(true);
    // /WRITESEPA is followed directly by /NOGUI and so has no folder; clearing the stored path
    // removes the fallback as well.
    Options().DTAPath.clear();
    EXPECT_EQ(Run({"/KONTO", "Privat", "/WRITESEPA", "/NOGUI"}), asFailure);
    Options().SetNoGui(false);
    // An empty folder joined with "/sepa.xml" would name a file in the root of the file system, so
    // that is the place to look for a stray one.
    EXPECT_FALSE(QFile::exists("/sepa.xml"));
    EXPECT_TRUE(IsOpen(transferA));
}

TEST_F(PaymentRunsTest, ImportedCsvRowsGoIntoTheSepaFileWithTheirThousands)
{
    const QString folder = NewFolder("import");
    // The umlaut in the file name also checks that the path gets through the command line and the
    // import intact.
    QFile csv(folder + "/Überweisungen.csv");
    ASSERT_TRUE(csv.open(QIODevice::WriteOnly));
    csv.write("Name;IBAN;BIC;Betrag;Verwendungszweck\n"
              "Gustav Groß;DE89370400440532013000;COBADEFFXXX;1.234,56 EUR;Miete Januar\n");
    // Closing flushes the buffered rows to disk before the run opens the file by name.
    csv.close();
    Options().SetNoGui(true);
    const QString target = TestEnvironment::Root() + "/x";
    // Import and export happen in one run, so the imported row must already be an open booking of
    // Privat when the file is written. The amount 1.234,56 EUR has to arrive as 1234.56, with the
    // point read as a thousands mark.
    EXPECT_EQ(Run({"/KONTO", "Privat", "/IMPORT", csv.fileName(), "/WRITESEPA", target, "/NOGUI"}), asSuccess);
    Options().SetNoGui(false);
    const QByteArray xml = Read(target + "/sepa.xml");
    EXPECT_TRUE(xml.contains("1234.56")) << xml.toStdString();
    // The capital form of ß is SS, so the name grows by one letter on its way into the file.
    EXPECT_TRUE(xml.contains("GUSTAV GROSS")) << xml.toStdString();
    EXPECT_EQ(importErrors.Texts(), QStringList());
}

// One input with its expected outcome. An accepted amount has an empty refusal; a refused one has
// its message and 0 cents.
struct AmountCase
{
    const char* text;
    QChar decimalSeparator;
    // The largest amount is 99999999999 cents, which does not fit into 32 bits.
    qint64 cents;
    const char* refusal;
    const char* why;
};

// With a currency the parser accepts either grouping style, so 1.234,56 EUR and 1,234.56 € both
// give 123456 cents. Without one the given separator decides: 12.50 is refused where a comma is
// expected. Three digits after a single separator count as decimals, not thousands, so 12,345 EUR
// is refused. Zeros after the cents do no harm: 2150,500000 gives 215050, but 2150,001000 is
// refused.
TEST(ImportAmountTest, TakesCentsExactlyOrSaysWhyNot)
{
    const AmountCase cases[] = {
        {"12,50", u',', 1250, "", "a number in the run's format"},
        {"12.50", u'.', 1250, "", "a source with a decimal point"},
        {"12,50 EUR", u',', 1250, "", "currency after"},
        {"EUR 12,50", u',', 1250, "", "currency before"},
        {"1.234,56 EUR", u',', 123456, "", "German thousands group"},
        {"1,234.56 €", u',', 123456, "", "English thousands group, euro sign"},
        {"1.234.567 €", u',', 123456700, "", "only thousands groups"},
        {"999999999,99", u',', 99999999999, "", "the largest amount"},
        {"0,00", u',', 0, "", "zero is left to the booking check"},
        {"", u',', 0, "", "empty"},
        {"12.50", u',', 0, "Der Betrag \"12.50\" ist keine Zahl.", "a point is no decimal separator here"},
        {"Gratis", u',', 0, "Der Betrag \"Gratis\" ist keine Zahl.", "no number"},
        {"NaN", u',', 0, "Der Betrag \"NaN\" ist keine Zahl.", "not a number"},
        {"1e308", u',', 0, "Der Betrag \"1e308\" ist größer als 999.999.999,99.", "beyond every payment file"},
        {"99999999999999999999,99", u',', 0, "Der Betrag \"99999999999999999999,99\" ist größer als 999.999.999,99.",
         "too many digits"},
        {"1000000000,00 EUR", u',', 0, "Der Betrag \"1000000000,00 EUR\" ist größer als 999.999.999,99.", "one cent too many"},
        {"-5,00", u',', 0, "Der Betrag \"-5,00\" ist negativ.", "below zero"},
        {"1,234", u',', 0, "Der Betrag \"1,234\" hat mehr als zwei Nachkommastellen; der kleinste Betrag ist ein Cent.",
         "a third decimal is never rounded away"},
        {"0,005", u',', 0, "Der Betrag \"0,005\" hat mehr als zwei Nachkommastellen; der kleinste Betrag ist ein Cent.",
         "half a cent"},
        {"2150,001000", u',', 0,
         "Der Betrag \"2150,001000\" hat mehr als zwei Nachkommastellen; der kleinste Betrag ist ein Cent.",
         "a tenth of a cent among zeros"},
        {"12.345", u'.', 0, "Der Betrag \"12.345\" hat mehr als zwei Nachkommastellen; der kleinste Betrag ist ein Cent.",
         "three decimals in a comma-separated file"},
        {"12,345 EUR", u',', 0,
         "Der Betrag \"12,345 EUR\" hat mehr als zwei Nachkommastellen; der kleinste Betrag ist ein Cent.",
         "three decimals before the currency"},
        {"2150,500000", u',', 215050, "", "zeros after the cents"},
    };
    for (const AmountCase& c : cases) {
        // The texts contain €, ö and ß, so they are decoded explicitly as UTF-8.
        const TImportAmount amount = ImportAmount(QString::fromUtf8(c.text), c.decimalSeparator);
        EXPECT_EQ(amount.Cents, c.cents) << c.why;
        EXPECT_EQ(amount.Refusal, QString::fromUtf8(c.refusal)) << c.why;
    }
}

}

namespace {

TEST_F(PaymentRunsTest, FailedSendingKeepsTheFileOptionsAndLeavesNoTemporaryFile)
{
    Options().KontoAktuell = "Privat";
    host.SwitchAccount("Privat");
    // Known values for name and folder, so that anything the sending step puts there for its own
    // use shows up in the comparison afterwards.
    Options().DTAFilename = "DTAUS0.TXT";
    Options().DTAPath = "/daten/dta/";
    // Taken before sending; the same list afterwards proves that a failed attempt cleans up after
    // itself.
    const QStringList before = TemporaryFiles();
    TOpenBookingsSelection selection(Db());
    selection.ApplySelection();
    selection.FinishSelection();
    // The error message must be scripted before the call, because it appears while sending is
    // still in progress.
    dialogs.Expect(TDialogKind::MessageDialog, "Der Vorgang war nicht erfolgreich", mrOk);
    EXPECT_FALSE(runs.SendDTAViaHBCI(selection.Data(), false, "Geheim1", false));
    EXPECT_EQ(Options().DTAFilename, "DTAUS0.TXT");
    EXPECT_EQ(Options().DTAPath, "/daten/dta/");
    EXPECT_EQ(TemporaryFiles(), before);
    EXPECT_TRUE(IsOpen(transferA));
}

}
