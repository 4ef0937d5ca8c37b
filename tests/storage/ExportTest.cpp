/*
 * Runs the SEPA and DTAUS exports against a fresh database and checks the file, the bookings
 * marked as done and the error or cancel state together. ExportTest sets up one ordering account
 * and a shared bookings data set; tests add bookings through it, start a manager through Run and
 * then ask the database with OpenIDs which bookings are still open. DTAUS files are read back with
 * ReadDtaus, SEPA files are checked against their schema after each test. Dialogs a run will show
 * must be announced with dialogs.Expect before the run starts.
 */
#include "storage/Velmo.Export.h"

#include "DataModuleFixture.h"
#include "payments/SepaWriterFixture.h"

#include "framework/Qev.UI.ProgressPanel.h"
#include "payments/QevDTA.h"
#include "platform/db/Command.h"
#include "platform/db/Transaction.h"
#include "platform/rtl/Application.h"

#include <QApplication>
#include <QPushButton>
#include <QTemporaryDir>
#include <QWidget>

#include <cstdio>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

/// Answers the drive questions as a drive of the given size and kind would.
class FakeDrive final : public DriveInfo
{
public:
    // Installs itself at once and keeps the drive it replaced, which the destructor puts back.
    // Nested fakes must therefore end in reverse order, as local variables do.
    FakeDrive(qint64 size, bool removable) : m_size(size), m_removable(removable) { m_previous = Install(this); }
    ~FakeDrive() override { Install(m_previous); }
    qint64 TotalSize(const QString&) const override { return m_size; }
    bool IsRemovable(const QString&) const override { return m_removable; }

private:
    qint64 m_size;
    bool m_removable;
    const DriveInfo* m_previous;
};

/// What a run wrote and left behind.
struct RunResult
{
    // Empty both after a good run and after a cancelled one, so it has to be read together with
    // cancelled.
    QString error;           // the export exception's message, "" when none
    // True when the exception was an EExportPredictableException, not just some EExportException.
    bool predictable = false;
    bool cancelled = false;
    TDatasetIDList invalid;
    // Only tells that a regular file is at the target after the run. A file left by an earlier run
    // counts too, and a directory of that name does not.
    bool fileWritten = false;
};

// Tests share bookings and accountRows with the managers they start, so a run moves the cursor of
// bookings and a test that starts several runs has to reset what the last one left.
class ExportTest : public DataModuleTest
{
public:
    // The data sets below are built with db() before this body runs, so datamod must already exist
    // by then. They can be opened only after ConnectNewDatabase, and the account is made from
    // accountRows once its row has been read.
    ExportTest()
    {
        qputenv("VELMO_RESOURCES_DIR", QByteArray(VELMO_FIXTURES_DIR) + "/../../resources");
        ConnectNewDatabase();
        Options().DTAPath = output.path();
        // The template's first account becomes the ordering party.
        Command(db(), QStringLiteral("UPDATE Kontos SET Auftraggeber = 'Velmo Test GmbH', KontoNr = '1234567890', "
                                     "BLZ = '10000000', HBCITyp = 0, PAINVersionTransaction = 3, "
                                     "SEPACreditorID = 'DE98ZZZ09999999999', Address = 'Weg 1' WHERE Konto = 'Konto 1'"))
            .Exec();
        accountRows.SetCommandText(QStringLiteral("SELECT * FROM Kontos WHERE Konto = 'Konto 1'"));
        accountRows.Open();
        account = std::make_unique<TVelmoAccount>(accountRows);
        bookings.SetCommandText(QStringLiteral("SELECT * FROM Buchungen WHERE Offen = 1 ORDER BY ID"));
        bookings.Open();
    }

    ~ExportTest() override { qunsetenv("VELMO_RESOURCES_DIR"); }

    /// Every SEPA file a test leaves behind passes its schema.
    void TearDown() override
    {
        // The schema check covers every *.xml in the output folder, so a test that puts other
        // content under such a name has to remove it before it ends.
        for (const QString& name : QDir(output.path()).entryList({QStringLiteral("*.xml")}, QDir::Files))
            EXPECT_EQ(SepaSchemaErrors(ReadFile(output.filePath(name))), QString()) << name.toStdString();
    }

    Connection& db() { return datamod->ADOConnectionAccess(); }

    // Adds an open booking over the shared data set and returns its ID. The due date is today plus
    // day, and changes may replace a default, add a field such as Vwz2, or set a field to null
    // with an empty QVariant.
    int AddBooking(const QString& account, const QString& bank, double amount, int day, const QVariantMap& changes = {})
    {
        QVariantMap values{{"KontoID", QStringLiteral("Konto 1")},
                           {"EmpfaengerName", QStringLiteral("Anna Alpha")},
                           {"EmpfaengerKtoNr", account},
                           {"EmpfaengerBLZ", bank},
                           {"Betrag", amount},
                           {"Datum", QDateTime(Today().addDays(day), QTime(0, 0))},
                           {"Vwz1", QStringLiteral("Rechnung 1")},
                           {"Zahlungsschluessel", QStringLiteral("51000")},
                           {"Lastschrift", 0}};
        // Inserting under a key that exists replaces its value, which is how an entry in changes
        // wins over the default.
        for (auto it = changes.cbegin(); it != changes.cend(); ++it)
            values.insert(it.key(), it.value());
        bookings.Append();
        for (auto it = values.cbegin(); it != values.cend(); ++it)
            bookings.FieldByName(it.key()).SetValue(it.value());
        bookings.Post();
        // The data set still stands on the posted row here, so the ID is that of the new booking.
        return bookings.FieldByName(QStringLiteral("ID")).AsInteger();
    }

    // Different numbers give different recipient accounts. The default due date is three days
    // ahead.
    int AddSepaBooking(int number, double amount = 10.0, int day = 3)
    {
        return AddBooking(FixtureBanking::Iban(number), QStringLiteral("MARKDEF1100"), amount, day);
    }

    QDate Today() const { return clock.Now().date(); }

    /// The IDs of the bookings still open.
    TDatasetIDList OpenIDs()
    {
        // A data set of its own reads the table anew. The rows bookings already holds would not
        // tell what a run has marked since.
        TDatasetIDList ids;
        DataSet open(db());
        open.SetCommandText(QStringLiteral("SELECT ID FROM Buchungen WHERE Offen = 1 ORDER BY ID"));
        open.Open();
        for (; !open.Eof(); open.Next())
            ids << open.FieldByName(QStringLiteral("ID")).AsInteger();
        return ids;
    }

    // The IDs of the rows in bookings, which stands past its end afterwards. Tests compare them
    // with OpenIDs to show that a failed run has marked none of them.
    TDatasetIDList AllIDs()
    {
        TDatasetIDList ids;
        for (bookings.First(); !bookings.Eof(); bookings.Next())
            ids << bookings.FieldByName(QStringLiteral("ID")).AsInteger();
        return ids;
    }

    /// Count bookings to pay, as SEPA transfers or as national DTAUS ones, in one transaction.
    void AddBookingsAtOnce(int count, bool sepa)
    {
        // One transaction around all inserts spares a commit for each row, which matters with
        // thousands of them.
        Transaction fill(db());
        Command insert(db(), QStringLiteral("INSERT INTO Buchungen (KontoID, EmpfaengerName, EmpfaengerKtoNr, EmpfaengerBLZ, "
                                            "Betrag, Datum, Vwz1, Zahlungsschluessel, Lastschrift) VALUES ('Konto 1', "
                                            "'Anna Alpha', :account, :bank, 10.0, :day, 'Rechnung', '51000', 0)"));
        // Day and bank are bound once and hold for every Exec; only the account changes from row
        // to row.
        insert.Bind(QStringLiteral("day"), QDateTime(Today().addDays(3), QTime(0, 0)));
        insert.Bind(QStringLiteral("bank"), sepa ? QStringLiteral("MARKDEF1100") : QStringLiteral("10000000"));
        for (int number = 1; number <= count; ++number) {
            // Number 1 becomes national account 4711, number 2 becomes 4712 and so on.
            insert.Bind(QStringLiteral("account"), sepa ? FixtureBanking::Iban(number) : QString::number(4710 + number));
            insert.Exec();
        }
        fill.Commit();
        // The rows went in through a command and not through bookings, which sees them only after
        // a new query.
        bookings.Requery();
    }

    QString SepaPath() const { return output.filePath(QStringLiteral("sepa.xml")); }
    QString DtausPath() const { return output.filePath(QStringLiteral("DTAUS0.TXT")); }

    // Starts the export and gathers its outcome. Only export exceptions are caught; another type
    // leaves this method and fails the test. The manager is asked after the catch, so InvalidIDs
    // and Cancelled are reported for failed runs as well.
    RunResult Run(TExportFileManager& manager, const QString& file)
    {
        RunResult result;
        manager.DataSet = &bookings;
        try {
            manager.SaveFile();
        } catch (const EExportException& error) {
            result.error = error.Message();
            result.predictable = dynamic_cast<const EExportPredictableException*>(&error) != nullptr;
        }
        result.cancelled = manager.Cancelled;
        result.invalid = manager.InvalidIDs;
        result.fileWritten = QFileInfo(file).isFile();
        return result;
    }

    // For tests that need only the RunResult. The manager is gone on return, so a test that looks
    // at TransactionCount or WrittenIDs builds its own and calls Run.
    RunResult RunSepa(QWidget* owner = nullptr, bool debits = false)
    {
        TExportSEPAManager manager(owner, QStringLiteral("SEPA-Datei erstellen"));
        manager.Account = account.get();
        manager.TargetPath = SepaPath();
        manager.Lastschriften = debits;
        return Run(manager, SepaPath());
    }

    RunResult RunDtaus(QWidget* owner = nullptr)
    {
        TExportDTAManager manager(owner, QStringLiteral("DTA-Datei erstellen"));
        manager.AccountDataSet = &accountRows;
        // Unlike the SEPA manager, which gets the full file path, this one gets the folder; the
        // file in it is DTAUS0.TXT.
        manager.TargetPath = output.path();
        manager.SetNoBegleitzettel(true);
        return Run(manager, DtausPath());
    }

    /// Clicks the progress dialog's cancel button when the bookings reach row Row.
    void CancelAtRow(TExportFileManager& manager, int row)
    {
        // The callback keeps a reference to manager, so it must be unsubscribed with
        // m_cancelSubscription before bookings scrolls again once the manager is gone. It clicks
        // only if a progress dialog with a form exists, so the manager needs an owner widget.
        m_cancelSubscription = bookings.SubscribeAfterScroll([&manager, row](DataSet& dataSet) {
            if (dataSet.RecNo() == row && manager.ProgressDialog && manager.ProgressDialog->Form())
                manager.ProgressDialog->Form()->findChild<QPushButton*>()->click();
        });
    }

    QTemporaryDir output;
    FixtureBanking fixtureBanking;
    DataSet accountRows{db()};
    // What every run reads. Its query takes open bookings only, so a Requery after a good run
    // drops the bookings that run marked.
    DataSet bookings{db()};
    std::unique_ptr<TVelmoAccount> account;
    // The subscription made by the last CancelAtRow, which the test itself has to end after the
    // run.
    int m_cancelSubscription = 0;
};

// One payment as the DTAUS reader reports it, without the bank code and the debit details, which
// the callback drops.
struct DtausPayment
{
    QString name;
    qint64 konto;
    double amount;
    QStringList purposes;
};

// Reads a DTAUS file back through TQevDTA, one entry per payment in file order. The reader takes
// folder and file name apart, and OnDTAImport must be set before Import, which calls it for each
// payment.
std::vector<DtausPayment> ReadDtaus(const QString& path)
{
    std::vector<DtausPayment> payments;
    TQevDTA reader;
    reader.SetPath(QFileInfo(path).absolutePath());
    reader.FileName = QFileInfo(path).fileName();
    reader.OnDTAImport = [&](const QString& name, qint64 konto, qint64, double amount, const QStringList& purposes, bool,
                             const QString&) { payments.push_back({name, konto, amount, purposes}); };
    reader.PrepareImport();
    reader.Import();
    return payments;
}

} // namespace

TEST_F(ExportTest, SepaRunWritesTheValidBookingsAndMarksOnlyThem)
{
    const int first = AddSepaBooking(1, 10.0);
    // Check digits 00 occur in no valid IBAN, so this booking has to be left out while its
    // neighbours are written.
    const int broken = AddBooking(QStringLiteral("DE00100000000000000002"), QStringLiteral("MARKDEF1100"), 20.0, 3);
    AddSepaBooking(3, 30.5);

    TExportSEPAManager manager(nullptr, QStringLiteral("SEPA"));
    manager.Account = account.get();
    manager.TargetPath = SepaPath();
    const RunResult result = Run(manager, SepaPath());

    ASSERT_TRUE(result.error.isEmpty()) << result.error.toStdString();
    EXPECT_EQ(result.invalid, TDatasetIDList{broken});
    EXPECT_EQ(OpenIDs(), TDatasetIDList{broken});
    // Bookings one and three are written: two orders, 10.0 + 30.5 = 40.5. The left-out 20.0 must
    // not show up in the count or the total.
    EXPECT_EQ(SepaMessage::loadFile(SepaPath())->orders().size(), 2u);
    EXPECT_EQ(manager.TransactionCount, 2);
    EXPECT_DOUBLE_EQ(manager.TotalAmount, 40.5);
    EXPECT_EQ(manager.ExecutionDate.ToDate(), Today().addDays(3));
    // Written bookings also record how they were carried out, not just that they are no longer
    // open.
    EXPECT_EQ(QueryValue(Options().DBPath + QStringLiteral("/velmo.mdb"),
                         QStringLiteral("SELECT Ausfuehrungsart FROM Buchungen WHERE ID = %1").arg(first)),
              QVariant(QStringLiteral("SEPA-Datei")));
}

TEST_F(ExportTest, DtausRunWritesNationalBookingsTheReaderReadsBack)
{
    AddBooking(QStringLiteral("4711"), QStringLiteral("10000000"), 12.34, 0, {{"Vwz2", "Zeile 2"}});
    const int unknownBank = AddBooking(QStringLiteral("4712"), QStringLiteral("30000000"), 5.0, 0);
    // 0.004 is above zero but comes to 0.00 in whole cents, so a test for a positive amount alone
    // would let an empty payment through.
    const int zero = AddBooking(QStringLiteral("4713"), QStringLiteral("10000000"), 0.004, 0);
    // An IBAN has no place in a national DTAUS file, so this booking is invalid here although a
    // SEPA run would take it.
    const int iban = AddSepaBooking(4);

    const RunResult result = RunDtaus();

    ASSERT_TRUE(result.error.isEmpty()) << result.error.toStdString();
    EXPECT_EQ(result.invalid, (TDatasetIDList{unknownBank, zero, iban}));
    EXPECT_EQ(OpenIDs(), (TDatasetIDList{unknownBank, zero, iban}));
    const auto payments = ReadDtaus(DtausPath());
    ASSERT_EQ(payments.size(), 1u);
    EXPECT_EQ(payments[0].konto, 4711);
    EXPECT_DOUBLE_EQ(payments[0].amount, 12.34);
}

TEST_F(ExportTest, DtausBookingWithoutAccountIsLeftOutNotPaidToTheAccountBefore)
{
    // The valid booking comes first on purpose of order: if the next rows kept its account and
    // bank code, their 5.0 and 6.0 would be paid to 4711.
    AddBooking(QStringLiteral("4711"), QStringLiteral("10000000"), 12.34, 0);
    const int empty = AddBooking(QString(), QString(), 5.0, 0, {{"EmpfaengerName", QStringLiteral("Berta Beta")}});
    // Null and empty string are separate cases in the database, and both must count as no account.
    const int null = AddBooking(QString(), QString(), 6.0, 0,
                                {{"EmpfaengerName", QStringLiteral("Carl Gamma")}, {"EmpfaengerKtoNr", QVariant()},
                                 {"EmpfaengerBLZ", QVariant()}});

    const RunResult result = RunDtaus();

    ASSERT_TRUE(result.error.isEmpty()) << result.error.toStdString();
    EXPECT_EQ(result.invalid, (TDatasetIDList{empty, null}));
    EXPECT_EQ(OpenIDs(), (TDatasetIDList{empty, null}));
    const auto payments = ReadDtaus(DtausPath());
    ASSERT_EQ(payments.size(), 1u);
    // The name comes back in capitals, as DTAUS writes it. The other two recipients have names of
    // their own, so a mix-up would show here.
    EXPECT_EQ(payments[0].name, QStringLiteral("ANNA ALPHA"));
}

TEST_F(ExportTest, DtausReadsAsManyPurposeLinesAsTheOptionSaysUpToFourteen)
{
    QVariantMap lines;
    for (int line = 1; line <= 14; ++line)
        lines.insert(QStringLiteral("Vwz%1").arg(line), QStringLiteral("ZEILE %1").arg(line));
    AddBooking(QStringLiteral("4711"), QStringLiteral("10000000"), 1.0, 0, lines);
    // With 14 lines filled, the option 20 is capped at 14 and the option 3 gives 3.
    for (const auto& [option, expected] : {std::pair{20, 14}, std::pair{3, 3}}) {
        Options().AnzVwz = option;
        bookings.Requery();
        // The run before has marked the booking as done. It is opened again and requeried, or the
        // second run would have nothing to write.
        Command(db(), QStringLiteral("UPDATE Buchungen SET Offen = 1")).Exec();
        bookings.Requery();
        ASSERT_TRUE(RunDtaus().error.isEmpty());
        const auto payments = ReadDtaus(DtausPath());
        // Without this the next run would find an earlier file at its target and show a message
        // the test does not expect.
        QFile::remove(DtausPath());
        ASSERT_EQ(payments.size(), 1u);
        EXPECT_EQ(payments[0].purposes.size(), expected) << option;
        // The last line read is ZEILE 14 or ZEILE 3, which shows that lines are cut from the end
        // and keep their order.
        EXPECT_EQ(payments[0].purposes.last(), QStringLiteral("ZEILE %1").arg(expected)) << option;
    }
}

TEST_F(ExportTest, EmptyDatasetIsRefusedBeforeAnyFileIsTouched)
{
    // Both runs are over before the loop body starts, since the list is filled first. Neither may
    // leave a file.
    for (const RunResult& result : {RunSepa(), RunDtaus()}) {
        EXPECT_EQ(result.error, QStringLiteral("Keine offenen Buchungen. Bitte neue Buchungssätze eingeben oder "
                                               "bestehende auswählen."));
        EXPECT_TRUE(result.predictable);
        EXPECT_FALSE(result.fileWritten);
    }
}

TEST_F(ExportTest, DtausRunOfOnlyUnwritableBookingsEndsCancelledWithoutFile)
{
    AddSepaBooking(1);
    AddBooking(QStringLiteral("4711"), QStringLiteral("10000000"), 0.0, 0);
    // With nothing valid to write, a DTAUS run tells the user and ends as cancelled without an
    // error. A SEPA run in the same state raises an export error instead.
    dialogs.Expect(TDialogKind::MessageDialog, QStringLiteral("keine gültigen Buchungen"), mrOk);

    const RunResult result = RunDtaus();

    EXPECT_TRUE(result.error.isEmpty());
    EXPECT_TRUE(result.cancelled);
    EXPECT_FALSE(result.fileWritten);
    EXPECT_EQ(OpenIDs(), AllIDs());
}

// No booking is marked as processed unless its file was written whole.
TEST_F(ExportTest, BookingsAreMarkedOnlyWhenTheirFileWasWrittenWhole)
{
    // The cancel cases hand this shown widget to their manager as owner, because CancelAtRow needs
    // a progress form whose button it can click.
    QWidget owner;
    owner.show();
    const struct
    {
        const char* why;
        // Also decides the error check below: a cancelled run must have no error text, a failed
        // one must have some.
        bool cancelled;
        std::function<RunResult(ExportTest&, QWidget&)> run;
    } cases[] = {
        {"SEPA run cancelled", true,
         [](ExportTest& test, QWidget& form) {
             TExportSEPAManager manager(&form, QStringLiteral("SEPA"));
             manager.Account = test.account.get();
             manager.TargetPath = test.SepaPath();
             test.CancelAtRow(manager, 2);
             return test.Run(manager, test.SepaPath());
         }},
        {"DTAUS run cancelled", true,
         [](ExportTest& test, QWidget& form) {
             TExportDTAManager manager(&form, QStringLiteral("DTA"));
             manager.AccountDataSet = &test.accountRows;
             manager.TargetPath = test.output.path();
             manager.SetNoBegleitzettel(true);
             test.CancelAtRow(manager, 2);
             return test.Run(manager, test.DtausPath());
         }},
        {"SEPA file cannot be written", false,
         [](ExportTest& test, QWidget&) {
             // A directory under the file's name makes writing fail. It is removed after the run
             // so that the next case finds the target free.
             QDir().mkpath(test.SepaPath());
             const RunResult result = test.RunSepa();
             QDir(test.SepaPath()).removeRecursively();
             return result;
         }},
        {"DTAUS file cannot be written", false,
         [](ExportTest& test, QWidget&) {
             QDir().mkpath(test.DtausPath());
             const RunResult result = test.RunDtaus();
             QDir(test.DtausPath()).removeRecursively();
             return result;
         }},
        {"debits due too early", false, [](ExportTest& test, QWidget&) { return test.RunSepa(nullptr, true); }},
    };
    // One set of three bookings serves all cases: national accounts due tomorrow, with mandate
    // data for the debit case. It can be used again only because no case may mark any of them.
    for (int number = 1; number <= 3; ++number)
        AddBooking(QStringLiteral("%1").arg(4710 + number), QStringLiteral("10000000"), 10.0, 1,
                   {{"SEPAMandateReference", QStringLiteral("M-%1").arg(number)},
                    {"SEPAMandateDate", QDateTime(Today().addDays(-9), QTime(0, 0))}});
    for (const auto& c : cases) {
        // The case before left the cursor elsewhere, and CancelAtRow counts on the run passing row
        // 2.
        bookings.First();
        RunResult result = c.run(*this, owner);
        // Must come before AllIDs and the next First, which scroll bookings: the manager the
        // callback refers to was destroyed when c.run returned.
        bookings.UnsubscribeAfterScroll(m_cancelSubscription);
        EXPECT_EQ(result.cancelled, c.cancelled) << c.why;
        EXPECT_EQ(result.error.isEmpty(), c.cancelled) << c.why << ": " << result.error.toStdString();
        EXPECT_FALSE(result.fileWritten) << c.why;
        EXPECT_EQ(OpenIDs(), AllIDs()) << c.why;
    }
}

TEST_F(ExportTest, AllBookingsSkippedLeavesEveryBookingOpen)
{
    const int first = AddBooking(QStringLiteral("DE00100000000000000002"), QStringLiteral("MARKDEF1100"), 20.0, 3);
    // A SEPA run whose bookings are all invalid raises an error and writes no file, so that an
    // empty payment file never appears.
    const RunResult sepa = RunSepa();
    EXPECT_EQ(sepa.error, QStringLiteral("Der Vorgang wurde abgebrochen, da keine gültigen Buchungen vorliegen."));
    EXPECT_FALSE(sepa.fileWritten);
    EXPECT_EQ(OpenIDs(), TDatasetIDList{first});
}

TEST_F(ExportTest, ExecutionDateIsNoneUntilTomorrowAndAtMostFifteenDaysAhead)
{
    TExportDTAManager manager(nullptr, QString());
    const QDate today = Today();
    const struct
    {
        QDate given;
        QDate expected;
    } cases[] = {
        {today, QDate()},
        {today.addDays(-2), QDate()},
        {today.addDays(1), today.addDays(1)},
        {today.addDays(15), today.addDays(15)},
        {today.addDays(30), today.addDays(15)},
    };
    for (const auto& c : cases) {
        manager.SetAusfuehrungsdatum(TDateTime::FromQDateTime(QDateTime(c.given, QTime(13, 30))));
        const TDateTime result = manager.Ausfuehrungsdatum();
        // The value 0.0 stands for no date and is turned into a null QDate, so that it can be
        // compared with the table.
        EXPECT_EQ(result.Value == 0.0 ? QDate() : result.ToDate(), c.expected) << c.given.toString().toStdString();
    }
    manager.SetAusfuehrungsdatum(TDateTime::FromQDateTime(QDateTime(today.addDays(30), QTime(13, 30))));
    // The date was given with 13:30, but the cut date comes back at midnight.
    EXPECT_EQ(manager.Ausfuehrungsdatum().ToQDateTime().time(), QTime(0, 0));
}

TEST_F(ExportTest, FinishErrorsOfTheWriterBecomeExportErrors)
{
    // Each case throws one exception type from the writer and names the message and kind of export
    // error that FinishDtaFile must make of it.
    const struct
    {
        std::function<void()> raise;
        QString message;
        bool predictable;
    } cases[] = {
        {[] { throw EFCreateError(QStringLiteral("kein Platz")); },
         QStringLiteral("Die Datei \"DTAUS0.TXT\" konnte nicht erstellt werden. Fehlerdetails: \r\nkein Platz"), true},
        {[] { throw EDTAException(QStringLiteral("Fehler im Satz")); }, QStringLiteral("Fehler im Satz"), false},
        {[] { throw EOSError(QStringLiteral("RPC"), 1722); },
         QStringLiteral("Es kann nicht gedruckt werden, da der Dienst 'Druckerwarteschlange' nicht gestartet ist.\r\n\r\n"
                        "Starten Sie diesen Dienst oder Wenden Sie sich an den Systemadministrator."),
         true},
        {[] { throw EOSError(QStringLiteral("Zugriff verweigert"), 5); },
         QStringLiteral("Es ist ein unbekannter Fehler aufgetreten. Fehlerbeschreibung: \r\nZugriff verweigert"), false},
        {[] { throw EPrinter(QStringLiteral("Kein Drucker")); },
         QStringLiteral("Es kann nicht gedruckt werden. Vermutlich ist kein Standarddrucker im System eingerichtet.\r\n\r\n"
                        "Kein Drucker"),
         true},
    };
    for (const auto& c : cases) {
        TExportDTAManager manager(nullptr, QString());
        // FinishWriter takes the place of the real finishing step, so each error can be raised
        // without a full disk or a missing printer.
        manager.FinishWriter = c.raise;
        try {
            manager.FinishDtaFile();
            ADD_FAILURE() << "nothing raised for " << c.message.toStdString();
        } catch (const EExportException& error) {
            EXPECT_EQ(error.Message(), c.message);
            EXPECT_EQ(dynamic_cast<const EExportPredictableException*>(&error) != nullptr, c.predictable)
                << c.message.toStdString();
        }
    }
    TExportDTAManager manager(nullptr, QString());
    // An exception type that FinishDtaFile does not know passes through unchanged and is not
    // dressed up as an export error.
    manager.FinishWriter = [] { throw EConvertError(QStringLiteral("anderes")); };
    EXPECT_THROW(manager.FinishDtaFile(), EConvertError);
}

TEST_F(ExportTest, DiskettesThatHoldFilesAreClearedOnlyWhenTheUserAgrees)
{
    const QString folder = NewTestFolder();
    QDir(folder).mkpath(QStringLiteral("alt/tiefer"));
    WriteFile(folder + QStringLiteral("/DTAUS0.TXT"), "alt");
    const QString keep = NewTestFolder();
    WriteFile(keep + QStringLiteral("/behalten.txt"), "bleibt");
    // A link to a folder outside. Clearing must remove the link itself and not follow it, or
    // behalten.txt would be lost.
    ASSERT_EQ(symlink(QFile::encodeName(keep).constData(), QFile::encodeName(folder + QStringLiteral("/link")).constData()), 0);

    {
        const FakeDrive harddisk(500'000'000'000, false);
        TExportFileManager::ClearFloppyTarget(folder);
        // Being removable is not enough: a large stick holds other data, so it is neither cleared
        // nor asked about. This fake lies on top of harddisk, and both end with the block.
        const FakeDrive stick(64'000'000'000, true);
        TExportFileManager::ClearFloppyTarget(folder);
    }
    EXPECT_TRUE(dialogs.Requests().empty());

    // Small and removable, so this target counts as a diskette and the files on it lead to a
    // question.
    const FakeDrive diskette(1'457'664, true);
    dialogs.Expect(TDialogKind::MessageDialog, QStringLiteral("Sollen diese Dateien gelöscht werden?"), mrNo);
    // After a No the files stay, and the method returns without an error.
    TExportFileManager::ClearFloppyTarget(folder);
    EXPECT_TRUE(QFile::exists(folder + QStringLiteral("/DTAUS0.TXT")));

    dialogs.Expect(TDialogKind::MessageDialog, QStringLiteral("Datei(en) löschen?"), mrYes);
    TExportFileManager::ClearFloppyTarget(folder);
    // Hidden and system entries are listed too, so the nested folders, the file and the link must
    // all be gone.
    EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System), QStringList());
    EXPECT_TRUE(QFile::exists(keep + QStringLiteral("/behalten.txt")));

    // The folder is empty now, so no question is asked and the number of dialogs stays at 2.
    TExportFileManager::ClearFloppyTarget(folder);
    EXPECT_EQ(dialogs.Requests().size(), 2u);
}

/// The user interface's clipboard, registered as the program's window registers its own.
class RecordingSheetClipboard final : public ISheetTextClipboard
{
public:
    // Text is declared before m_previous and so exists before this object is registered. A SetText
    // call right after registration finds it ready.
    RecordingSheetClipboard() : m_previous(SetSheetTextClipboard(this)) {}
    ~RecordingSheetClipboard() override { SetSheetTextClipboard(m_previous); }
    void SetText(const QString& text) override { Text = text; }
    QString Text;

private:
    ISheetTextClipboard* m_previous;
};

TEST_F(ExportTest, SheetTextGoesToTheClipboardOfAProgramWithUserInterface)
{
    AddBooking(QStringLiteral("4711"), QStringLiteral("10000000"), 12.34, 0);
    // Stays registered until the test ends, which covers the whole run.
    RecordingSheetClipboard clipboard;

    ASSERT_TRUE(RunDtaus().error.isEmpty());

    EXPECT_TRUE(clipboard.Text.contains(QStringLiteral("DTAUS0.TXT"))) << clipboard.Text.toStdString();
}

TEST_F(ExportTest, SheetTextGoesToStandardOutputWithoutUserInterface)
{
    AddBooking(QStringLiteral("4711"), QStringLiteral("10000000"), 12.34, 0);
    // Registered although it must not be used, so that the check for an empty Text at the end
    // means something.
    RecordingSheetClipboard clipboard;
    SetCommandLine({QStringLiteral("velmo"), QStringLiteral("/WRITE"), QStringLiteral("/NOGUI")});
    const QString captured = output.filePath(QStringLiteral("stdout.txt"));
    // Text still buffered from before would otherwise land in the captured file, since the buffer
    // is written to whatever the descriptor points to at that time.
    std::fflush(stdout);
    // Keeps the real standard output under a second descriptor, from which it is restored after
    // the run.
    const int saved = dup(STDOUT_FILENO);
    std::FILE* file = std::fopen(QFile::encodeName(captured).constData(), "w");
    dup2(fileno(file), STDOUT_FILENO);

    const RunResult result = RunDtaus();

    // The sheet text must reach the file before the descriptor is switched back, or it would go to
    // the real output.
    std::fflush(stdout);
    dup2(saved, STDOUT_FILENO);
    close(saved);
    std::fclose(file);
    // The command line is set for the whole process. It is put back before the first ASSERT, which
    // could leave the test early.
    SetCommandLine({QStringLiteral("velmo")});
    ASSERT_TRUE(result.error.isEmpty());
    const QByteArray sheet = ReadFile(captured);
    EXPECT_TRUE(QString::fromUtf8(sheet).contains(QStringLiteral("DTAUS0.TXT")));
    EXPECT_TRUE(sheet.endsWith("\r\n")) << sheet.toStdString();
    // Each CR LF also contains an LF, so equal counts mean that no LF stands alone.
    EXPECT_EQ(sheet.count("\n"), sheet.count("\r\n")) << "every line ends in CR LF";
    EXPECT_TRUE(clipboard.Text.isEmpty());
}

TEST_F(ExportTest, AnEarlierPaymentFileIsKeptUnderTheNextFreeNumber)
{
    const struct
    {
        const char* why;
        std::function<RunResult(ExportTest&)> run;
        QString target;
        QStringList copies;
        bool sepa;
    } cases[] = {
        {"SEPA", [](ExportTest& test) { return test.RunSepa(); }, QStringLiteral("sepa.xml"),
         {QStringLiteral("sepa.1.xml"), QStringLiteral("sepa.2.xml")}, true},
        {"DTAUS", [](ExportTest& test) { return test.RunDtaus(); }, QStringLiteral("DTAUS0.TXT"),
         {QStringLiteral("DTAUS0.1.TXT"), QStringLiteral("DTAUS0.2.TXT")}, false},
    };
    for (const auto& c : cases) {
        QList<QByteArray> written;
        // Run 0 writes the target, run 1 moves that file to number 1 and run 2 moves the file of
        // run 1 to number 2. The target is always the newest.
        for (int run = 0; run < 3; ++run) {
            // The run number in the name makes the three files tell apart, and the check below
            // compares in capitals because DTAUS writes them so.
            const QVariantMap name{{"EmpfaengerName", QStringLiteral("Lauf %1").arg(run)}};
            if (c.sepa)
                AddBooking(FixtureBanking::Iban(10 + run), QStringLiteral("MARKDEF1100"), 1.0 + run, 1, name);
            else
                AddBooking(QStringLiteral("%1").arg(4711 + run), QStringLiteral("10000000"), 1.0 + run, 1, name);
            // The first run finds a free target and shows nothing. From the second on the user is
            // told about the kept file.
            if (run > 0)
                dialogs.Expect(TDialogKind::MessageDialog, QStringLiteral("wurde nicht überschrieben"), mrOk);
            ASSERT_TRUE(c.run(*this).error.isEmpty()) << c.why;
            written << ReadFile(output.filePath(c.target));
        }
        EXPECT_EQ(ReadFile(output.filePath(c.target)), written[2]) << c.why;
        EXPECT_EQ(ReadFile(output.filePath(c.copies[1])), written[1]) << c.why << ": the newest earlier file has the highest number";
        EXPECT_EQ(ReadFile(output.filePath(c.copies[0])), written[0]) << c.why;
        EXPECT_TRUE(written[0].toUpper().contains("LAUF 0") && !written[1].toUpper().contains("LAUF 0")) << c.why;
        EXPECT_EQ(OpenIDs(), TDatasetIDList()) << c.why;
    }
}

TEST_F(ExportTest, ALinkOrSpecialFileAtTheTargetIsRefusedAndLeftAlone)
{
    // One booking for each kind of export, so that neither run stops early for lack of a valid
    // booking.
    AddSepaBooking(1);
    AddBooking(QStringLiteral("4711"), QStringLiteral("10000000"), 12.34, 1);
    QTemporaryDir elsewhere;
    const QString outside = elsewhere.filePath(QStringLiteral("wichtig.txt"));
    QFile file(outside);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("nicht anfassen");
    file.close();
    const struct
    {
        const char* why;
        std::function<void(const QString&)> make;
    } targets[] = {
        {"a link to a file elsewhere", [&](const QString& at) { QFile::link(outside, at); }},
        {"a dangling link", [&](const QString& at) { QFile::link(elsewhere.filePath(QStringLiteral("neu.txt")), at); }},
        {"a named pipe", [](const QString& at) { ::mkfifo(QFile::encodeName(at).constData(), 0600); }},
    };
    for (const auto& t : targets) {
        for (const bool sepa : {true, false}) {
            const QString target = sepa ? SepaPath() : DtausPath();
            t.make(target);
            const RunResult result = sepa ? RunSepa() : RunDtaus();
            // The result's fileWritten is not asked here: isFile follows links and would be true
            // for the link to wichtig.txt.
            EXPECT_TRUE(result.predictable && result.error.contains(QStringLiteral("keine gewöhnliche Datei")))
                << t.why << ": " << result.error.toStdString();
            EXPECT_EQ(OpenIDs(), AllIDs()) << t.why;
            EXPECT_EQ(ReadFile(outside), "nicht anfassen") << t.why;
            EXPECT_FALSE(QFileInfo::exists(elsewhere.filePath(QStringLiteral("neu.txt")))) << t.why;
            // Removes the link or pipe itself and not what a link points to, so the next target
            // can be made under the same name.
            QFile::remove(target);
        }
    }
    // Hidden entries are listed as well, so a temporary file left by a refused run would show.
    EXPECT_EQ(QDir(output.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
}

TEST_F(ExportTest, ARenameACrashLeftIsFinishedAndOldTemporaryFilesGo)
{
    // As a crash after the commit leaves it: the bookings marked, the file under its
    // temporary name, the rename recorded; and temporary files of runs that died earlier.
    const QString temporary = output.filePath(QStringLiteral(".sepa.xml.velmo-abc123"));
    const QString target = SepaPath();
    WriteFile(temporary, "neu");
    WriteFile(target, "alt");
    Command(db(), QStringLiteral("CREATE TABLE Exportumbenennungen (Temporaer TEXT PRIMARY KEY, Ziel TEXT NOT NULL)")).Exec();
    // Two recorded renames with the same target: one whose temporary file exists, and one whose
    // file is gone and which can never be carried out.
    Command record(db(), QStringLiteral("INSERT INTO Exportumbenennungen VALUES (:t, :z), (:gone, :z)"));
    record.Bind(QStringLiteral("t"), temporary);
    record.Bind(QStringLiteral("z"), target);
    record.Bind(QStringLiteral("gone"), output.filePath(QStringLiteral(".sepa.xml.velmo-gone00")));
    record.Exec();
    // Two forms of leftover name for this target, both without a recorded rename, so they are
    // rubbish and not a finished file.
    const QStringList leftovers{QStringLiteral(".sepa.xml.velmo-dead01"), QStringLiteral("..sepa.xml.velmo-dead01.x7k2")};
    for (const QString& name : leftovers)
        WriteFile(output.filePath(name), "halb");
    WriteFile(output.filePath(QStringLiteral(".andere.xml.velmo-keep01")), "fremd");

    TPaymentFileCommit::FinishPendingRenames(db());

    // The recorded file takes the target's place, and the file that was there is kept as number 1
    // as in a normal run.
    EXPECT_EQ(ReadFile(target), "neu");
    EXPECT_EQ(ReadFile(output.filePath(QStringLiteral("sepa.1.xml"))), "alt");
    // The record of the missing file must go as well, or it would be tried again at every start.
    EXPECT_EQ(QueryValue(Options().DBPath + QStringLiteral("/velmo.mdb"), QStringLiteral("SELECT count(*) FROM Exportumbenennungen")).toInt(), 0);

    // A normal run on the same target follows. Number 1 is taken by now, so the recovered "neu"
    // moves to number 2.
    AddSepaBooking(1);
    dialogs.Expect(TDialogKind::MessageDialog, QStringLiteral("wurde nicht überschrieben"), mrOk);
    ASSERT_TRUE(RunSepa().error.isEmpty());
    for (const QString& name : leftovers)
        EXPECT_FALSE(QFileInfo::exists(output.filePath(name))) << name.toStdString();
    EXPECT_TRUE(QFileInfo::exists(output.filePath(QStringLiteral(".andere.xml.velmo-keep01")))) << "another target's file";
    EXPECT_EQ(ReadFile(output.filePath(QStringLiteral("sepa.2.xml"))), "neu");
    // These two hold plain words and not SEPA data, and TearDown would check them against the
    // schema.
    for (const char* name : {"sepa.1.xml", "sepa.2.xml"})
        QFile::remove(output.filePath(QLatin1String(name)));
}

TEST_F(ExportTest, ASecondExporterOnTheDatabaseIsRefusedAndWritesNothing)
{
    AddSepaBooking(1);
    AddBooking(QStringLiteral("4711"), QStringLiteral("10000000"), 12.34, 1);
    Connection other;
    other.Open(db().Path());
    // Takes SQLite's write lock on a second connection, as an export in another program would hold
    // it. Reading stays possible, starting a write does not.
    other.ExecuteScript(QStringLiteral("BEGIN IMMEDIATE"));
    for (const bool sepa : {true, false}) {
        const RunResult result = sepa ? RunSepa() : RunDtaus();
        EXPECT_TRUE(result.predictable) << sepa;
        EXPECT_EQ(result.error, QStringLiteral("Ein anderer Export aus dieser Datenbank läuft gerade. Bitte versuchen Sie es gleich noch "
                                              "einmal."));
        EXPECT_FALSE(result.fileWritten) << sepa;
    }
    // Releases the lock. Both bookings must still be open, and the folder must hold no file, not
    // even a temporary one.
    other.ExecuteScript(QStringLiteral("ROLLBACK"));
    EXPECT_EQ(OpenIDs(), AllIDs());
    EXPECT_EQ(QDir(output.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
}

TEST_F(ExportTest, WhatAnotherExporterMarkedMeanwhileIsNeitherWrittenNorMarkedAgain)
{
    const int first = AddSepaBooking(1, 10.0);
    const int taken = AddSepaBooking(2, 20.0);
    // The bookings were read; another program exports one of them before this run starts.
    RunSql(db().Path(), QStringLiteral("UPDATE Buchungen SET Offen = 0, Ausfuehrungsart = 'HBCI-Übertragung' WHERE ID = %1").arg(taken));

    // No Requery on bookings here: it would drop the taken booking through its Offen = 1
    // condition, and the run would have nothing to notice.
    TExportSEPAManager manager(nullptr, QStringLiteral("SEPA"));
    manager.Account = account.get();
    manager.TargetPath = SepaPath();
    ASSERT_TRUE(Run(manager, SepaPath()).error.isEmpty());

    EXPECT_EQ(manager.WrittenIDs, TDatasetIDList{first});
    EXPECT_EQ(SepaMessage::loadFile(SepaPath())->orders().size(), 1u);
    // The other program's entry must stay; marking the booking again would replace it with
    // SEPA-Datei.
    EXPECT_EQ(QueryValue(db().Path(), QStringLiteral("SELECT Ausfuehrungsart FROM Buchungen WHERE ID = %1").arg(taken)),
              QVariant(QStringLiteral("HBCI-Übertragung")));
}

// More bookings than are marked at a time while their file is being written: still all of
// them with one time, or none.
TEST_F(ExportTest, ManyBookingsAreMarkedAsTheirFileIsWrittenAllAtOnceOrNone)
{
    // Enough for the open bookings' index to be dropped while the file is written.
    constexpr int many = 12000;
    const QString indexDefinition = QueryValue(db().Path(), QStringLiteral("SELECT sql FROM sqlite_master WHERE name = 'ix_offene_buchungen'")).toString();
    // Without this, an index missing from the start would equal one missing at the end, and the
    // comparison in the loop would prove nothing.
    ASSERT_FALSE(indexDefinition.isEmpty());
    QWidget owner;
    owner.show();
    enum class Outcome { Written, MarkingRefused, Cancelled };
    // Six runs: each of the two formats with each of the three outcomes, every one from a newly
    // filled table.
    for (const bool sepa : {true, false})
    for (const Outcome outcome : {Outcome::Written, Outcome::MarkingRefused, Outcome::Cancelled}) {
        const QString why = QStringLiteral("%1 %2").arg(sepa ? "SEPA" : "DTAUS").arg(int(outcome));
        Command(db(), QStringLiteral("DELETE FROM Buchungen")).Exec();
        AddBookingsAtOnce(many, sepa);
        // The 11,001st booking. Thousands before it can be marked by the time it is refused, and
        // all of those marks have to be taken back.
        const int refusedId = AllIDs().at(11000);
        // The trigger lets every update of Offen pass except the one for this row, which makes the
        // marking statement fail.
        if (outcome == Outcome::MarkingRefused)
            Command(db(), QStringLiteral("CREATE TRIGGER refuse BEFORE UPDATE OF Offen ON Buchungen WHEN old.ID = %1 "
                                         "BEGIN SELECT RAISE(ABORT, 'refused'); END").arg(refusedId)).Exec();
        QWidget* form = outcome == Outcome::Cancelled ? &owner : nullptr;
        TExportSEPAManager sepaRun(form, QStringLiteral("SEPA"));
        sepaRun.Account = account.get();
        sepaRun.TargetPath = SepaPath();
        TExportDTAManager dtausRun(form, QStringLiteral("DTA"));
        dtausRun.AccountDataSet = &accountRows;
        dtausRun.TargetPath = output.path();
        dtausRun.SetNoBegleitzettel(true);
        // Both managers are set up but just one runs. The cast gives both branches the common base
        // type.
        TExportFileManager& run = sepa ? static_cast<TExportFileManager&>(sepaRun) : dtausRun;
        // Row 11,500 of 12,000: late enough that much of the file is written and many bookings are
        // marked.
        if (outcome == Outcome::Cancelled)
            CancelAtRow(run, many - 500);
        const QString file = sepa ? SepaPath() : DtausPath();
        const RunResult result = Run(run, file);
        bookings.UnsubscribeAfterScroll(m_cancelSubscription);
        // The trigger would otherwise be in the way of the next round, which creates one with the
        // same name.
        Command(db(), QStringLiteral("DROP TRIGGER IF EXISTS refuse")).Exec();

        if (outcome == Outcome::Written) {
            EXPECT_TRUE(result.error.isEmpty()) << why.toStdString() << result.error.toStdString();
            EXPECT_EQ(OpenIDs(), TDatasetIDList()) << why.toStdString();
            // One distinct creation time over all rows shows that they were marked as a single run
            // and not batch by batch with times of their own.
            EXPECT_EQ(QueryValue(db().Path(), QStringLiteral("SELECT count(DISTINCT Erstelldatum) FROM Buchungen")).toInt(), 1);
            EXPECT_EQ(sepa ? int(SepaMessage::loadFile(file)->orders().size()) : int(ReadDtaus(file).size()), many);
            // The next outcome starts with a free target, so its fileWritten tells about its own
            // run and no earlier file has to be kept.
            QFile::remove(file);
        } else {
            EXPECT_EQ(result.cancelled, outcome == Outcome::Cancelled) << why.toStdString();
            // Only a refused mark gives this error; a cancelled run has no such text.
            EXPECT_EQ(result.error.contains(QStringLiteral("Fehler beim Markieren")), outcome == Outcome::MarkingRefused)
                << why.toStdString() << result.error.toStdString();
            EXPECT_FALSE(result.fileWritten) << why.toStdString();
            EXPECT_EQ(OpenIDs(), AllIDs()) << why.toStdString();
        }
        // Whether the run went through or was undone, the index must be back with exactly the text
        // it was created with.
        EXPECT_EQ(QueryValue(db().Path(), QStringLiteral("SELECT sql FROM sqlite_master WHERE name = 'ix_offene_buchungen'")).toString(),
                  indexDefinition) << why.toStdString();
        EXPECT_EQ(QueryValue(db().Path(), QStringLiteral("PRAGMA integrity_check")).toString(), QStringLiteral("ok")) << why.toStdString();
        // INDEXED BY makes SQLite count through this index or fail. The count is 0 after a written
        // run and 12,000 otherwise, so entries missing from a rebuilt index would show.
        EXPECT_EQ(QueryValue(db().Path(), QStringLiteral("SELECT count(*) FROM Buchungen INDEXED BY ix_offene_buchungen WHERE Offen = 1")).toInt(),
                  OpenIDs().size()) << why.toStdString();
    }
}
