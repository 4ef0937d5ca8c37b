// The command-line automation as a script uses it: the built program in a child process
// with a fresh home, no display and the xcb platform, so that any GUI object would abort it.

#include "payments/QevDTA.h"
#include "platform/db/Command.h"
#include "platform/db/Connection.h"
#include "platform/db/DataSet.h"
#include "platform/db/GermanCollation.h"
#include "storage/PendingSends.h"
#include "storage/SendLock.h"
#include "storage/VelmoDBUtils.h"
#include "support/BookingRows.h"
#include "support/CaseName.h"
#include "support/ChildHome.h"
#include "support/ReversedCollation.h"
#include "support/TestEnvironment.h"
#include "support/XmlSchemaCheck.h"

#include <QDate>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QVariantMap>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

// Builds a home folder with a prepared database, runs the velmo program in it as a child process
// and checks exit status, both output streams, the written files and the database. FixtureHome
// makes the bookings and reads them back through short read-only connections. CommandLineRunTest
// starts the program through RunVelmo, which keeps the output of the latest run, so a test must
// check it before the next one. Each test has its own home, while several runs inside one test
// share database and options. Two parameterized fixtures add interrupted sends and an index in a
// foreign order.
const QFile::Permissions kOwnerOnly = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser;

/// What a SEPA file of Privat's transfers leaves open of the fixture's bookings, on
/// standard error.
const QString kFixtureLeftOpen = QStringLiteral(
    "Information: 1 Lastschrift bleibt offen: eine SEPA-Datei nimmt nur Überweisungen oder nur Lastschriften auf, die "
    "übrigen schreibt der nächste Aufruf von /WRITESEPA.\n2 Überweisungen wurden nicht geschrieben und bleiben offen: "
    "Angaben fehlen oder sind ungültig (etwa der Betrag).\n");

/// A home whose database holds "Privat" (national data, IBAN, BIC, creditor ID, transfers
/// by default) and "Konto 1", open bookings of both kinds in both, a 0,00 and an invalid
/// booking of Privat, and no target folder set.
class FixtureHome
{
public:
    FixtureHome()
    {
        // The folder must exist before the database is created in it.
        QDir().mkpath(DataFolder());
        QDir().mkpath(ConfigFolder() + "/bankdata");
        QFile::copy(FixturePath("platform/banking/bankdata/public168.txt"),
                    ConfigFolder() + "/bankdata/blz_20240902.txt");
        // The template folder is static state of TDatabaseUpdater, so it is set for this one
        // creation and put back to empty right after.
        TDatabaseUpdater::SetTemplateFolder(QFileInfo(QStringLiteral(VELMO_BUILT_TEMPLATE)).absolutePath());
        EXPECT_TRUE(TDatabaseUpdater::CreateDatabaseFromTemplate(DataFolder()));
        TDatabaseUpdater::SetTemplateFolder({});
        m_db.Open(DatabasePath());
        // There is no WHERE, so this touches every account the template brings. It has to run
        // before Privat is inserted, or Privat would be renamed to Konto Eins as well.
        Exec("UPDATE Kontos SET KontoNr = '0532013000', BLZ = '37040044', Auftraggeber = 'Konto Eins'");
        Exec("INSERT INTO Kontos (Nr, Konto, Auftraggeber, KontoNr, BLZ, Kreditinstitut, HBCITyp, DefaultType, "
             "PAINVersionTransaction, SEPACreditorID, Address) VALUES (2, 'Privat', 'Paula Privat', '0532013000', "
             "'37040044', 'Testbank', 0, 0, 3, 'DE98ZZZ09999999999', 'Hauptstr. 1, 50667 Köln')");
        // Anna is paid by national account and bank number, Bernd by the IBAN and BIC defaults of
        // AddBooking, so each file format has to convert one of the two. Their amounts, 10.00 and
        // 20.50, give the 30.50 that later tests expect.
        transferA = AddBooking({{"EmpfaengerName", "Anna"}, {"EmpfaengerKtoNr", "532013000"}, {"EmpfaengerBLZ", "37040044"}});
        transferB = AddBooking({{"EmpfaengerName", "Bernd"}, {"Betrag", 20.5}});
        debit = AddBooking({{"EmpfaengerName", "Carla"}, {"Lastschrift", 1}, {"Zahlungsschluessel", "05000"},
                            {"SEPAMandateReference", "M-1"}, {"SEPAMandateDate", Day()}});
        // Dora and Emil are the two transfers that kFixtureLeftOpen counts as incomplete or
        // invalid; Carla is its one debit.
        zero = AddBooking({{"EmpfaengerName", "Dora"}, {"Betrag", 0.0}});
        invalid = AddBooking({{"EmpfaengerName", "Emil"}, {"EmpfaengerKtoNr", "123"}, {"EmpfaengerBLZ", "1"}});
        // Fritz and Greta belong to the other account and show up in a file if the filter by
        // account is lost.
        other = AddBooking({{"EmpfaengerName", "Fritz"}, {"KontoID", "Konto 1"}});
        otherDebit = AddBooking({{"EmpfaengerName", "Greta"}, {"KontoID", "Konto 1"}, {"Lastschrift", 1},
                                 {"Zahlungsschluessel", "05000"}});
        // Closed so that the child process does not meet this connection on the same database
        // file.
        m_db.Close();
    }

    QString Path() const { return m_home.path(); }
    QString DataFolder() const { return m_home.filePath(".local/share/Qev Software/Velmo"); }
    QString ConfigFolder() const { return m_home.filePath(".config/Qev Software/Velmo"); }
    QString DatabasePath() const { return DataFolder() + "/velmo.mdb"; }

    // Opens a new connection for each call and so sees what the child process has committed. The
    // column name is pasted into the SQL because names cannot be bound; pass fixed names only.
    QVariant Column(int id, const QString& column) const
    {
        Connection db;
        db.OpenReadOnly(DatabasePath());
        Command read(db, QStringLiteral("SELECT %1 FROM Buchungen WHERE ID = :id").arg(column));
        read.Bind("id", id);
        return read.QuerySingleValue();
    }
    bool IsOpen(int id) const { return Column(id, "Offen").toInt() == 1; }
    // Counts bookings of both accounts, open or done, so a difference between two calls shows what
    // an import added.
    int BookingCount() const
    {
        Connection db;
        db.OpenReadOnly(DatabasePath());
        Command count(db, QStringLiteral("SELECT COUNT(*) FROM Buchungen"));
        return count.QuerySingleValue().toInt();
    }

    /// The options file's text; "" before the program wrote one.
    QString Config() const
    {
        QFile file(ConfigFolder() + "/Velmo.config");
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    QStringList FilesNamed(const QString& name) const
    {
        QStringList found;
        // Name may be a wildcard such as "*.backup". QDir::Hidden matters because the data and
        // options lie below .local and .config, which the search would otherwise not enter.
        QDirIterator it(Path(), {name}, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext())
            found << it.next();
        return found;
    }

    int transferA = 0, transferB = 0, debit = 0, zero = 0, invalid = 0, other = 0, otherDebit = 0;

private:
    // Today at midnight, as the text that Datum and SEPAMandateDate hold.
    static QString Day() { return QDate::currentDate().toString("yyyy-MM-dd 00:00:00"); }

    void Exec(const QString& sql)
    {
        Command command(m_db, sql);
        command.Exec();
    }

    /// An open credit transfer of Privat by IBAN unless Values say otherwise.
    int AddBooking(const QVariantMap& values)
    {
        // Defaults of a valid transfer over 10.00; an entry of the same name in values replaces
        // the one here, so a caller lists just what differs.
        QVariantMap row{{"KontoID", "Privat"},
                        {"EmpfaengerName", "Empfänger"},
                        {"EmpfaengerKtoNr", "DE89370400440532013000"},
                        {"EmpfaengerBLZ", "COBADEFFXXX"},
                        {"Betrag", 10.0},
                        {"Vwz1", "Rechnung 1"},
                        {"Datum", Day()},
                        {"Lastschrift", 0},
                        {"Zahlungsschluessel", "51000"},
                        {"Offen", 1}};
        return InsertBooking(m_db, row, values);
    }

    // Declared before m_db, so the connection is destroyed first and the folder is removed after
    // it.
    QTemporaryDir m_home;
    Connection m_db;
};

class CommandLineRunTest : public ::testing::Test
{
protected:
    /// Runs velmo with Arguments in the fixture home; -1 when it did not end normally.
    int RunVelmo(const QStringList& arguments, const QString& outputFile = {})
    {
        // With outputFile set, standard output goes to that file, which lets a test choose a
        // target that fails.
        const ChildRun run = RunInChildHome(QStringLiteral(VELMO_PROGRAM), home.Path(), arguments, outputFile);
        Output = run.Output;
        Errors = run.Errors;
        return run.Status;
    }

    // Lies in a temporary folder outside the home, so FilesNamed does not find files written here.
    // Nothing is created; a test that needs the folder makes it.
    QString Target(const QString& name) const { return m_out.filePath(name); }

    // A missing file and an empty one both give empty bytes, so a test that cares about existence
    // has to check for content.
    static QByteArray Read(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    FixtureHome home;
    QString Output;
    QString Errors;

private:
    QTemporaryDir m_out;
};

TEST_F(CommandLineRunTest, WriteSepaWritesAValidFileAndMarksOnlyThoseBookings)
{
    // The space in the name shows that the path arrives as one argument, and the folder does not
    // exist yet, so the program has to make it.
    const QString folder = Target("Aus Gabe");
    // The account is given as "privat" but stored as "Privat": it is found regardless of case, and
    // the options checked below carry the stored spelling.
    EXPECT_EQ(RunVelmo({"/KONTO", "privat", "/WRITESEPA", folder, "/NOGUI"}), 0) << Errors.toStdString();
    // Compared as a whole, so an extra message fails the test too. Bookings left open do not
    // change the status, which stays 0.
    EXPECT_EQ(Errors, kFixtureLeftOpen) << "what stayed open, and why";
    const QByteArray xml = Read(folder + "/sepa.xml");
    ASSERT_FALSE(xml.isEmpty());
    EXPECT_EQ(SepaSchemaErrors(xml), "");
    EXPECT_TRUE(xml.contains("<Nm>ANNA</Nm>") && xml.contains("<Nm>BERND</Nm>")) << xml.toStdString();
    // Names are written in upper case, so the omitted ones are looked for in that form; "Carla"
    // would be absent in any case.
    for (const char* name : {"CARLA", "DORA", "EMIL", "FRITZ", "GRETA"})
        EXPECT_FALSE(xml.contains(name)) << name;
    for (int id : {home.transferA, home.transferB}) {
        EXPECT_FALSE(home.IsOpen(id)) << id;
        EXPECT_EQ(home.Column(id, "Ausfuehrungsart").toString(), "SEPA-Datei") << id;
    }
    // Each of these is left out for its own reason: a debit, a zero amount, invalid numbers, or
    // the other account.
    for (int id : {home.debit, home.zero, home.invalid, home.other, home.otherDebit})
        EXPECT_TRUE(home.IsOpen(id)) << id;
    EXPECT_TRUE(home.Config().contains("<KontoAktuell>Privat</KontoAktuell>")) << home.Config().toStdString();
    EXPECT_TRUE(home.Config().contains("<DTAPath/>")) << "the folder given is for this run only";
    EXPECT_EQ(home.FilesNamed("velmo0.backup").size(), 1);
    // QFile reports the rights of the current user beside those of the owner, so mode 0600 reads
    // back as the four flags of kOwnerOnly.
    EXPECT_EQ(QFile::permissions(folder + "/sepa.xml"), kOwnerOnly) << "names, IBANs and amounts are the owner's";
}

TEST_F(CommandLineRunTest, WriteGivesAReadableDtausFileAndTheSheetOnStandardOutput)
{
    const QString folder = Target("Out");
    EXPECT_EQ(RunVelmo({"/KONTO", "Privat", "/WRITE", folder, "/NOGUI"}), 0) << Errors.toStdString();
    // The file is read back through the importer, so the test checks the payments it holds instead
    // of its raw bytes.
    TQevDTA dta;
    dta.SetPath(folder);
    dta.FileName = "DTAUS0.TXT";
    QStringList names;
    double sum = 0.0;
    dta.OnExtendedDTAImport = [&](const QString& name, qint64, qint64, double amount, const QString&, qint64, qint64,
                                  const QStringList&, bool, const QString&) {
        // DTAUS fields have a fixed width, so a short name comes padded with blanks.
        names << name.trimmed();
        sum += amount;
    };
    ASSERT_NO_THROW({
        dta.PrepareImport();
        dta.Import();
    });
    EXPECT_EQ(names, QStringList({"ANNA", "BERND"}));
    EXPECT_EQ(dta.Count(), 2);
    // SumBetrag comes from the importer and sum from adding up the single payments in the
    // callback; both must give 10.00 + 20.50 = 30.50.
    EXPECT_DOUBLE_EQ(dta.SumBetrag(), 30.5);
    EXPECT_DOUBLE_EQ(sum, 30.5);
    for (int id : {home.transferA, home.transferB})
        EXPECT_EQ(home.Column(id, "Ausfuehrungsart").toString(), "DTA-Datei") << id;
    for (int id : {home.debit, home.other, home.otherDebit})
        EXPECT_TRUE(home.IsOpen(id)) << id;
    EXPECT_TRUE(Errors.contains("1 Lastschrift bleibt offen: /WRITE schreibt nur die Überweisungen des Kontos, "
                                "Lastschriften schreibt /WRITESEPA."))
        << Errors.toStdString();
    // The sheet goes to standard output and messages go to standard error, so a script can take
    // the sheet from the pipe on its own.
    EXPECT_TRUE(Output.contains("30,50")) << "the sheet: " << Output.toStdString();
    EXPECT_TRUE(home.Config().contains("<AnzZettel>1</AnzZettel>")) << home.Config().toStdString();
    EXPECT_EQ(QFile::permissions(folder + "/DTAUS0.TXT"), kOwnerOnly) << "names, account numbers and amounts are the owner's";
}

TEST_F(CommandLineRunTest, ASheetThatCannotBeWrittenToStandardOutputEndsWithStatusOne)
{
    const QString folder = Target("Out");
    // On Linux each write to /dev/full fails as if the disk were full, so the sheet is what goes
    // wrong here, not the DTAUS file.
    EXPECT_EQ(RunVelmo({"/KONTO", "Privat", "/WRITE", folder, "/NOGUI"}, "/dev/full"), 1) << Errors.toStdString();
    // Status 1 does not mean that nothing happened. The message names the finished file, since a
    // caller that simply repeats the run would find its bookings already marked.
    EXPECT_TRUE(Errors.contains("Der Begleitzettel konnte nicht auf die Standardausgabe geschrieben werden")
                && Errors.contains(folder + "/DTAUS0.TXT"))
        << Errors.toStdString();
    EXPECT_FALSE(Read(folder + "/DTAUS0.TXT").isEmpty()) << "the file is written";
    EXPECT_FALSE(home.IsOpen(home.transferA)) << "and its bookings marked";
}

TEST_F(CommandLineRunTest, AFailedRunLeavesNoneOfTheFoldersItMade)
{
    // The system makes about 20 levels of it before the path grows too long.
    const QString level = QString(200, u'o');
    QString tooDeep = Target("neu");
    // Each turn adds 201 characters, which makes about 500 levels: far over the 4096 bytes Linux
    // allows for a path, yet below its 128 KiB limit for a single argument, so the program still
    // starts.
    while (tooDeep.size() < 100000)
        tooDeep += u'/' + level;
    EXPECT_EQ(RunVelmo({"/KONTO", "Privat", "/WRITE", tooDeep, "/NOGUI"}), 1) << Errors.toStdString();
    // The message may repeat the huge path, so just its beginning is printed.
    EXPECT_TRUE(Errors.contains("konnte nicht erstellt werden")) << Errors.left(200).toStdString();
    // The topmost new folder is checked: if it is gone, so are the levels that had been made below
    // it.
    EXPECT_FALSE(QFileInfo::exists(Target("neu")));
}

TEST_F(CommandLineRunTest, ImportedCsvRowsReachTheSepaFileWithoutADisplay)
{
    const QString folder = Target("Import");
    QDir().mkpath(folder);
    // The umlaut in the file name has to survive the way through the child's arguments.
    QFile csv(folder + "/Überweisungen.csv");
    ASSERT_TRUE(csv.open(QIODevice::WriteOnly));
    csv.write("Name;IBAN;BIC;Betrag;Verwendungszweck\n"
              "Gustav Groß;DE89370400440532013000;COBADEFFXXX;1.234,56 EUR;Miete Januar\n");
    // Closing flushes the buffered rows to disk before the child reads them.
    csv.close();
    // One call both imports and writes, so the import has to be finished before the bookings for
    // the file are gathered.
    EXPECT_EQ(RunVelmo({"/KONTO", "Privat", "/IMPORT", csv.fileName(), "/WRITESEPA", folder, "/NOGUI"}), 0)
        << Errors.toStdString();
    const QByteArray xml = Read(folder + "/sepa.xml");
    EXPECT_EQ(SepaSchemaErrors(xml), "");
    // The German "1.234,56 EUR" must lose its thousands point and currency and become 1234.56, not
    // 1.23 or 123456.
    EXPECT_TRUE(xml.contains("1234.56")) << xml.toStdString();
    // The sharp s becomes SS when the name is put in upper case.
    EXPECT_TRUE(xml.contains("GUSTAV GROSS")) << xml.toStdString();
}

/// An online send of IDs that a crash interrupted: its record stays, its lock is gone.
void LeaveInterruptedSend(const FixtureHome& home, const TDatasetIDList& ids)
{
    Connection db;
    db.Open(home.DatabasePath());
    TPendingSend send;
    send.Time = QDateTime::currentDateTime();
    send.Account = "Privat";
    send.Kind = "SEPA";
    send.IDs = ids;
    // Record returns a handle that holds the send's lock. Dropping it at once frees the lock while
    // the row stays in the database, which is the state a dead process leaves.
    TPendingSends::Record(db, send).reset();
}

struct HeldSendCase
{
    const char* why;
    const char* writeSwitch;
    const char* file;
    // False holds back Anna's booking alone, so Bernd's can still be written; true holds both and
    // leaves nothing for the file.
    bool bothHeld;
    int status;
    // A part of the expected standard error, not the whole text.
    const char* errors;
};

class CommandLineHeldSendTest : public CommandLineRunTest, public ::testing::WithParamInterface<HeldSendCase>
{
};

// Without a window nobody can answer the question about an interrupted send: the run leaves
// its bookings out, says which on standard error, and fails when nothing else was written.
TEST_P(CommandLineHeldSendTest, AnInterruptedSendsBookingsStayOutOfTheFile)
{
    const HeldSendCase& c = GetParam();
    LeaveInterruptedSend(home, c.bothHeld ? TDatasetIDList{home.transferA, home.transferB} : TDatasetIDList{home.transferA});
    const QString folder = Target("Aus");
    EXPECT_EQ(RunVelmo({"/KONTO", "Privat", c.writeSwitch, folder, "/NOGUI"}), c.status) << Errors.toStdString();
    EXPECT_TRUE(Errors.contains(QString::fromUtf8(c.errors))) << Errors.toStdString();
    EXPECT_FALSE(Errors.contains("Frage:")) << "nothing is asked where nobody can answer";
    const QByteArray written = Read(folder + '/' + c.file);
    // If no file was written, Read gives empty bytes and this holds as well; the next check tells
    // the two situations apart.
    EXPECT_FALSE(written.contains("ANNA")) << written.toStdString();
    EXPECT_EQ(written.contains("BERND"), !c.bothHeld) << written.toStdString();
    EXPECT_TRUE(home.IsOpen(home.transferA));
    // Bernd's booking is marked done exactly when it went into the file, that is, when it was not
    // held.
    EXPECT_EQ(home.IsOpen(home.transferB), c.bothHeld);
    Connection db;
    db.OpenReadOnly(home.DatabasePath());
    // The run must not settle the question by itself, so the record is still there for a later run
    // with a window.
    EXPECT_EQ(TPendingSends::Unfinished(db).size(), 1) << "the send stays undecided";
}

// One held booking means 10.00 EUR, a warning and status 0, because Bernd is still written. Two
// mean 10.00 + 20.50 = 30.50 EUR, an error and status 1, because no file results.
const HeldSendCase kHeldSendCases[] = {
    {"a SEPA file leaves one held booking out", "/WRITESEPA", "sepa.xml", false, 0,
     "Warnung: 1 Buchung über 10,00 EUR einer unterbrochenen oder laufenden Online-Übertragung bleibt offen"},
    {"a DTAUS file leaves one held booking out", "/WRITE", "DTAUS0.TXT", false, 0, "Warnung: 1 Buchung über 10,00 EUR"},
    {"a SEPA file of held bookings only is not written", "/WRITESEPA", "sepa.xml", true, 1,
     "Fehler: Es wurde keine Datei geschrieben: 2 Buchungen über zusammen 30,50 EUR"},
};

INSTANTIATE_TEST_SUITE_P(Runs, CommandLineHeldSendTest, ::testing::ValuesIn(kHeldSendCases), NamedByWhy());

TEST_F(CommandLineRunTest, AnImportThatLeftRowsOutForTheirAmountEndsWithStatusOne)
{
    const QString folder = Target("Betraege");
    QDir().mkpath(folder);
    // Puts the header line before the rows and returns the full path. The local QFile closes on
    // return, which flushes the rows before the program reads them.
    const auto write = [&](const QString& name, const QByteArray& rows) {
        QFile csv(folder + "/" + name);
        EXPECT_TRUE(csv.open(QIODevice::WriteOnly));
        csv.write("Name;IBAN;BIC;Betrag\n" + rows);
        return csv.fileName();
    };
    const int bookings = home.BookingCount();
    // Three rows, one good: 12,50 is taken, while 1,234 and 0,005 have three decimals and make up
    // the two refused lines of the message. The status is 1 although a booking was imported.
    const QString some = write("teils.csv", "Anna;DE89370400440532013000;COBADEFFXXX;12,50\n"
                                            "Jana;DE89370400440532013000;COBADEFFXXX;1,234\n"
                                            "Kurt;DE89370400440532013000;COBADEFFXXX;0,005\n");
    EXPECT_EQ(RunVelmo({"/KONTO", "Privat", "/IMPORT", some, "/NOGUI"}), 1) << Errors.toStdString();
    EXPECT_TRUE(Errors.contains("2 Zeilen wurden wegen eines ungültigen Betrags nicht importiert.")) << Errors.toStdString();
    EXPECT_TRUE(Errors.contains("Der Betrag \"0,005\" hat mehr als zwei Nachkommastellen")) << Errors.toStdString();
    const int taken = home.BookingCount();
    EXPECT_GT(taken, bookings) << "the good row is taken";

    // A negative amount and one that is no number: no row is usable, so the count must stay where
    // the first import left it.
    const QString none = write("keine.csv", "Carl;DE89370400440532013000;COBADEFFXXX;-5\n"
                                            "Emil;DE89370400440532013000;COBADEFFXXX;NaN\n");
    EXPECT_EQ(RunVelmo({"/KONTO", "Privat", "/IMPORT", none, "/NOGUI"}), 1) << Errors.toStdString();
    EXPECT_EQ(home.BookingCount(), taken);
}

struct FailingLine
{
    QStringList arguments;
    // Points to text owned elsewhere; for the composed messages that is a byte array, which has to
    // outlive the table.
    const char* error;
    const char* why;
};

TEST_F(CommandLineRunTest, FailingLinesExitWithOneAndTheirTextOnStandardError)
{
    // The folder and the pipe below end in .csv so that they get past the check of the file
    // extension and are refused for what they are.
    const QString folder = Target("Ordner.csv");
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString pipe = Target("Rohr.csv");
    // Opening a pipe for reading blocks until somebody writes to it, so a program that opened this
    // one would hang instead of reporting an error.
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    // Kept in a named variable because the table stores the bare pointer from constData().
    const QByteArray folderError = ('"' + folder + "\" ist ein Ordner, keine Datei, und kann nicht importiert werden.").toUtf8();
    const QByteArray pipeError = ('"' + pipe + "\" ist keine gewöhnliche Datei").toUtf8();
    // Some lines also pin how arguments are read: "-nogui" counts as /NOGUI despite dash and lower
    // case, and a switch right after /IMPORT is not taken as its file, hence the empty name in
    // that message.
    const FailingLine lines[] = {
        {{"/KONTO", "Privat", "/IMPORT", folder, "/NOGUI"}, folderError.constData(), "a folder to import"},
        {{"/KONTO", "Privat", "/IMPORT", pipe, "/NOGUI"}, pipeError.constData(), "a pipe to import, never opened"},
        {{"/KONTO", "Privat", "/DTA", folder, "/NOGUI"}, folderError.constData(), "a folder as DTAUS file"},
        {{"/KONTO", "Unbekannt", "/WRITE", Target("y"), "/NOGUI"}, "Das Konto \"Unbekannt\" wurde nicht gefunden.",
         "an unknown account"},
        {{"/NOGUI"}, "/NOGUI kann nicht ohne weitere Parameter verwendet werden.", "no work"},
        {{"-nogui", "/WRITEHBCI"}, "Der Parameter /WRITEHBCI kann nicht mit dem Parameter /NOGUI kombiniert verwendet werden.",
         "sending needs a window for the PIN"},
        {{"/NOGUI", "/SETTINGS"}, "Der Parameter /SETTINGS kann nicht mit dem Parameter /NOGUI kombiniert verwendet werden.",
         "settings need a window"},
        {{"/IMPORT", "/WRITE", "/NOGUI"},
         "Die zu importierende Datei \"\" weist keine unterstützte Dateiendung auf und kann nicht importiert werden.",
         "an import without a file"},
        {{"/KONTO", "Privat", "/WRITESEPA", "/NOGUI"}, "Es ist noch kein Zielverzeichnis", "no target folder at all"},
    };
    // The runs share one home, so a file or a marked booking left by any of them shows in the
    // checks after the loop.
    for (const FailingLine& line : lines) {
        EXPECT_EQ(RunVelmo(line.arguments), 1) << line.why;
        EXPECT_TRUE(Errors.contains(QString::fromUtf8(line.error))) << line.why << ": " << Errors.toStdString();
    }
    EXPECT_FALSE(QFileInfo::exists(Target("y")));
    EXPECT_TRUE(home.FilesNamed("sepa.xml").isEmpty());
    EXPECT_TRUE(home.FilesNamed("DTAUS0.TXT").isEmpty());
    // An empty target folder joined with "/sepa.xml" would point to the root of the file system.
    EXPECT_FALSE(QFileInfo::exists("/sepa.xml"));
    for (int id : {home.transferA, home.transferB, home.debit, home.other})
        EXPECT_TRUE(home.IsOpen(id)) << id;
}

TEST_F(CommandLineRunTest, AnUnknownSwitchIsRefusedNamingItBeforeAnythingIsDone)
{
    // The whole file is kept so that the comparison at the end notices any changed byte.
    const QByteArray database = Read(home.DatabasePath());
    EXPECT_EQ(RunVelmo({"/KONTO", "Privat", "/WRITSEPA", Target("x"), "/NOGUI"}), 1);
    EXPECT_TRUE(Errors.contains("Der Parameter \"/WRITSEPA\" ist unbekannt; es wurde nichts ausgeführt."))
        << Errors.toStdString();
    EXPECT_FALSE(QFileInfo::exists(Target("x")));
    // A run that does its work leaves velmo0.backup, as the SEPA test shows, so the absence of a
    // backup tells that this run stopped earlier.
    EXPECT_TRUE(home.FilesNamed("*.backup").isEmpty()) << "the database was not even opened";
    EXPECT_EQ(Read(home.DatabasePath()), database);
}

TEST_F(CommandLineRunTest, ADamagedDatabaseWithoutBackupsIsNamedWithoutAQuestion)
{
    QFile file(home.DatabasePath());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // Fixed noise instead of random bytes, so a failure can be repeated: the first byte is 13, the
    // second (7919 + 13) % 251 = 151. It does not begin like an SQLite file.
    QByteArray noise(64 * 1024, '\0');
    for (int i = 0; i < noise.size(); ++i)
        noise[i] = char((i * 7919 + 13) % 251);
    file.write(noise);
    file.close();
    EXPECT_EQ(RunVelmo({"/KONTO", "Privat", "/NOGUI"}), 1);
    EXPECT_TRUE(Errors.contains(home.DatabasePath() + " ist beschädigt")) << Errors.toStdString();
    EXPECT_TRUE(Errors.contains("Die Datei wurde nicht verändert.")) << Errors.toStdString();
    // The message must blame the damage and not access rights, and must neither offer a choice nor
    // ask for another path, since nobody is there to answer.
    EXPECT_FALSE(Errors.contains("Berechtigungen")) << Errors.toStdString();
    EXPECT_FALSE(Errors.contains("Möchten Sie")) << Errors.toStdString();
    EXPECT_FALSE(Errors.contains("Pfad zur Datenbank")) << Errors.toStdString();
    EXPECT_EQ(Read(home.DatabasePath()), noise);
}

/// Open payments of Privat as "NAME cents", by name.
QStringList OpenPayments(const FixtureHome& home)
{
    Connection db;
    db.OpenReadOnly(home.DatabasePath());
    DataSet read(db);
    // The names come back from a DTAUS file as ANNA and BERND and still have to match 'Anna' and
    // 'Bernd', so the query relies on a comparison that ignores case. Ordering by ID as well keeps
    // equal names in a fixed order.
    read.SetCommandText("SELECT EmpfaengerName, Betrag FROM Buchungen WHERE Offen = 1 AND KontoID = 'Privat' "
                        "AND EmpfaengerName IN ('Anna', 'Bernd') ORDER BY EmpfaengerName, ID");
    read.Open();
    QStringList payments;
    // Amounts are compared in whole cents: 20.5 * 100 gives 2050, and rounding removes the small
    // error a binary fraction may carry.
    for (read.First(); !read.Eof(); read.Next())
        payments << QStringLiteral("%1 %2").arg(read.FieldByName("EmpfaengerName").AsString()).arg(qRound64(read.FieldByName("Betrag").AsFloat() * 100));
    return payments;
}

TEST_F(CommandLineRunTest, AWrittenDtausFileComesBackThroughDtaAndImport)
{
    const QString folder = Target("Rund");
    ASSERT_EQ(RunVelmo({"/KONTO", "Privat", "/WRITE", folder, "/NOGUI"}), 0) << Errors.toStdString();
    // Writing marked both bookings as done, so open ones found from here on come from the imports.
    ASSERT_TRUE(OpenPayments(home).isEmpty());
    const QString file = folder + "/DTAUS0.TXT";
    EXPECT_EQ(RunVelmo({"/KONTO", "Privat", "/DTA", file, "/NOGUI"}), 0) << Errors.toStdString();
    EXPECT_EQ(OpenPayments(home), QStringList({"ANNA 1000", "BERND 2050"}));
    EXPECT_EQ(RunVelmo({"/KONTO", "Privat", "/IMPORT", file, "/NOGUI"}), 0) << Errors.toStdString();
    // Importing the same file a second time adds its payments again; they are not matched against
    // those already there.
    EXPECT_EQ(OpenPayments(home), QStringList({"ANNA 1000", "ANNA 1000", "BERND 2050", "BERND 2050"}));
}

TEST_F(CommandLineRunTest, DamagedImportFilesAreReportedErrorsWithStatusOne)
{
    const QString folder = Target("Kaputt");
    QDir().mkpath(folder);
    // Writes the bytes as they are and returns the path; the local file is closed, and so flushed,
    // on return.
    const auto write = [&](const QString& name, const QByteArray& bytes) {
        QFile file(folder + "/" + name);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return file.fileName();
    };
    QFile crafted(FixturePath("platform/spreadsheet/freexl-crash.xls"));
    ASSERT_TRUE(crafted.open(QIODevice::ReadOnly));
    // The expected texts begin at the file name because the folder before it differs from run to
    // run. In the last case the E record is off by 1.556,46 - 556,46 = 1.000,00.
    const struct
    {
        QString file;
        const char* error;
        const char* why;
    } cases[] = {
        {write("absturz.xls", crafted.readAll()), "absturz.xls' kann nicht gelesen werden: die Excel-Datei ist beschädigt (das Lesen ist abgestürzt)",
         "a workbook that makes freexl crash"},
        {write("halb.xls", QByteArray("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + QByteArray(600, '\xFF')),
         "halb.xls' kann nicht gelesen werden: die Excel-Datei ist beschädigt", "a cut compound file"},
        {write("kaputt.xlsx", "PK\x03\x04 kein Archiv"), "kaputt.xlsx' kann nicht gelesen werden", "no zip archive"},
        {write("falsch.mdb", "Standard Jet DB, aber nicht wirklich"), "falsch.mdb' ist keine Access-Datenbank.", "no Access database"},
        {write("summe.dta", Read(TestDataPath("dtaus-samples/pear-Payment_DTA/testParserWrongCheckAmounts.dta"))),
         "Die Summe der Beträge im E-Satz (556,46) stimmt nicht mit den C-Sätzen der Datei überein (1.556,46).",
         "a DTAUS file whose E record disagrees with its payments"},
    };
    const int bookings = home.BookingCount();
    for (const auto& c : cases) {
        // RunVelmo gives -1 when the child does not end normally, so status 1 also proves that the
        // program outlived the crash while reading the first workbook.
        EXPECT_EQ(RunVelmo({"/KONTO", "Privat", "/IMPORT", c.file, "/NOGUI"}), 1) << c.why << ": " << Errors.toStdString();
        EXPECT_TRUE(Errors.contains(c.error)) << c.why << ": " << Errors.toStdString();
    }
    EXPECT_EQ(home.BookingCount(), bookings) << "a refused file left bookings";
}

TEST_F(CommandLineRunTest, ASepaFileWithAnAbsurdAmountIsRefusedNamingTheBooking)
{
    const QString folder = Target("Sepa");
    QDir().mkpath(folder);
    QFile xml(folder + "/absurd.xml");
    ASSERT_TRUE(xml.open(QIODevice::WriteOnly));
    // CtrlSum and the single amount are equal, so the file agrees with itself and it is the size
    // of the amount that gets it refused: 1000000000000000.00 is above 999.999.999,99.
    xml.write(R"(<?xml version="1.0" encoding="UTF-8"?>
<Document xmlns="urn:iso:std:iso:20022:tech:xsd:pain.001.002.03"><CstmrCdtTrfInitn><GrpHdr><MsgId>M1</MsgId><CreDtTm>2026-03-01T10:00:00</CreDtTm><NbOfTxs>1</NbOfTxs><InitgPty><Nm>Velmo</Nm></InitgPty></GrpHdr><PmtInf><PmtInfId>P1</PmtInfId><PmtMtd>TRF</PmtMtd><NbOfTxs>1</NbOfTxs><CtrlSum>1000000000000000.00</CtrlSum><ReqdExctnDt>2026-03-05</ReqdExctnDt><Dbtr><Nm>Paula Privat</Nm></Dbtr><DbtrAcct><Id><IBAN>DE89370400440532013000</IBAN></Id></DbtrAcct><DbtrAgt><FinInstnId><BIC>COBADEFFXXX</BIC></FinInstnId></DbtrAgt><ChrgBr>SLEV</ChrgBr><CdtTrfTxInf><PmtId><EndToEndId>E1</EndToEndId></PmtId><Amt><InstdAmt Ccy="EUR">1000000000000000.00</InstdAmt></Amt><CdtrAgt><FinInstnId><BIC>COBADEFFXXX</BIC></FinInstnId></CdtrAgt><Cdtr><Nm>Gier GmbH</Nm></Cdtr><CdtrAcct><Id><IBAN>DE02120300000000202051</IBAN></Id></CdtrAcct><RmtInf><Ustrd>x</Ustrd></RmtInf></CdtTrfTxInf></PmtInf></CstmrCdtTrfInitn></Document>)");
    xml.close();
    EXPECT_EQ(RunVelmo({"/KONTO", "Privat", "/IMPORT", xml.fileName(), "/NOGUI"}), 1) << Errors.toStdString();
    EXPECT_TRUE(Errors.contains("Buchung 1 (Gier GmbH): Der Betrag \"1000000000000000.00\" ist größer als 999.999.999,99."))
        << Errors.toStdString();
}

// Describes a database whose index is not in the order the program uses, and how many bookings are
// added to it.
struct IndexOrderCase
{
    const char* why;
    /// The order the database names for its index; empty: the running one.
    const char* recorded;
    /// Enough to be marked beside the writing, or not.
    int bookings;
};

const IndexOrderCase kIndexOrderCases[] = {
    {"an index built by another ICU", "VELMO_DE 1, ICU de_DE 0.0.0.0", 300},
    {"a tool with another order wrote the bookings", "", 3000},
};

class CommandLineIndexOrderTest : public CommandLineRunTest, public ::testing::WithParamInterface<IndexOrderCase>
{
};

TEST_P(CommandLineIndexOrderTest, AnIndexInAnotherOrderIsBuiltAnewAndEveryBookingMarked)
{
    const IndexOrderCase& row = GetParam();
    {
        // The block ends the connection, and with it the foreign order registered on it, before
        // the program opens the database.
        Connection db;
        db.Open(home.DatabasePath());
        Command record(db, "INSERT OR REPLACE INTO Kollationen (Name, Reihenfolge) VALUES ('VELMO_DE', :order)");
        // In the second case the recorded order equals the running one, so comparing the names
        // reveals nothing; the program has to notice the order of the index itself.
        record.Bind("order", *row.recorded ? QString::fromLatin1(row.recorded) : GermanCollation::OrderIdentity());
        record.Exec();
        // Has to come before the insert: from here on this connection sorts index entries in
        // reverse, so the new bookings land where the program's own order does not expect them.
        RegisterReversedGermanCollation(db);
        // The recursive query counts from 1 to :count and so adds 'Kunde 1', 'Kunde 2' and so on
        // in a single statement, far quicker than 3000 separate inserts.
        Command insert(db, "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < :count) "
                           "INSERT INTO Buchungen (KontoID, EmpfaengerName, EmpfaengerKtoNr, EmpfaengerBLZ, Betrag, Vwz1, "
                           "Datum, Lastschrift, Zahlungsschluessel, Offen) SELECT 'Privat', 'Kunde ' || i, "
                           "'DE89370400440532013000', 'COBADEFFXXX', 1.5, 'Rechnung', :day, 0, '51000', 1 FROM n");
        insert.Bind("count", row.bookings);
        insert.Bind("day", QDate::currentDate().toString("yyyy-MM-dd 00:00:00"));
        insert.Exec();
    }
    const QString folder = Target("Ausgabe");

    EXPECT_EQ(RunVelmo({"/KONTO", "Privat", "/WRITESEPA", folder, "/NOGUI"}), 0) << Errors.toStdString();

    // An exact match, so rebuilding the index must not produce a message of its own.
    EXPECT_EQ(Errors, kFixtureLeftOpen) << "nothing but what the fixture's bookings leave open";
    EXPECT_TRUE(Read(folder + "/sepa.xml").contains("<Nm>KUNDE 1</Nm>"));
    Connection db;
    db.OpenReadOnly(home.DatabasePath());
    // A lookup through a wrongly ordered index can miss rows, which would leave some of these
    // bookings open although they are in the file.
    EXPECT_EQ(Command(db, "SELECT count(*) FROM Buchungen WHERE EmpfaengerName LIKE 'Kunde %' AND Offen = 1").QuerySingleValue().toInt(), 0);
    // SQLite's check also verifies the order of index entries, here under the collation this
    // connection uses, so an index that is still reversed would not give "ok".
    EXPECT_EQ(Command(db, "PRAGMA integrity_check").QuerySingleValue().toString(), "ok");
    // The recorded order must name the running one now, or the next start would find a mismatch
    // again.
    EXPECT_EQ(Command(db, "SELECT Reihenfolge FROM Kollationen").QuerySingleValue().toString(), GermanCollation::OrderIdentity());
}

INSTANTIATE_TEST_SUITE_P(Cases, CommandLineIndexOrderTest, ::testing::ValuesIn(kIndexOrderCases), NamedByWhy());

} // namespace
