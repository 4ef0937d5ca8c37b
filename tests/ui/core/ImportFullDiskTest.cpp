#include "ui/core/ImportDrivers.h"

#include "AutomationFixture.h"
#include "framework/Qev.XLSReadWrite.h"
#include "platform/rtl/FileName.h"
#include "platform/rtl/FormatSettings.h"
#include "support/CaseName.h"
#include "support/FailingDisk.h"
#include "ui/core/MainWindowServices.h"

#include <QFile>

#include <functional>
#include <tuple>

namespace {

/// The disk comes first, so that the data module's connection goes through it.
struct DiskFirst
{
    FailingDisk disk;
};

/// What each kind of source writes: enough rows to fill more pages than a small cache holds.
QString WriteCsv(const QString& folder)
{
    QByteArray text = "Name;IBAN;BIC;Betrag;Verwendungszweck\n";
    for (int row = 1; row <= 300; ++row)
        text += "Kunde " + QByteArray::number(row) + ";DE89370400440532013000;COBADEFFXXX;1,00;Rechnung "
                + QByteArray::number(row) + ' ' + QByteArray(60, 'x') + '\n';
    const QString path = folder + "/liste.csv";
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(text);
    return path;
}

QString WriteWorkbook(const QString& folder)
{
    const QString path = folder + "/liste.xlsx";
    TQEVXLSReadWrite workbook;
    workbook.SetFilename(path);
    SpreadsheetSheet& sheet = workbook.AddSheetWithName("Tabelle1");
    const QStringList header{"Name", "IBAN", "BIC", "Betrag", "Verwendungszweck"};
    for (int column = 1; column <= header.size(); ++column)
        sheet.SetCell(1, column, header[column - 1]);
    for (int row = 2; row <= 301; ++row) {
        sheet.SetCell(row, 1, QStringLiteral("Kunde %1").arg(row));
        sheet.SetCell(row, 2, "DE89370400440532013000");
        sheet.SetCell(row, 3, "COBADEFFXXX");
        sheet.SetCell(row, 4, "1,00");
        sheet.SetCell(row, 5, QStringLiteral("Rechnung %1 %2").arg(row).arg(QString(60, u'x')));
    }
    workbook.Write();
    return path;
}

QString CopyTestData(const QString& relative, const QString& folder, const QString& name)
{
    const QString path = folder + '/' + name;
    QFile::copy(TestDataPath(relative), path);
    return path;
}

/// Writes each template on the run's connection and, as the program's own service does,
/// lets a row the database refuses fail the import.
class TemplatesOnTheConnection final : public ITemplates
{
public:
    explicit TemplatesOnTheConnection(Connection& connection) : m_connection(connection) {}
    bool Available() const override { return true; }
    bool InsertTemplateIntoDB(const std::vector<QVariant>& values) override
    {
        Command insert(m_connection, "INSERT INTO Buchungen (KontoID, EmpfaengerName, Vorlage, Offen, Ausfuehrungsart) "
                                     "VALUES ('Privat', :name, 1, 0, 'Vorlage')");
        insert.Bind("name", values.at(0));
        insert.Exec();
        return true;
    }

private:
    Connection& m_connection;
};

class ImportFullDiskTest : public DiskFirst, public AutomationTest
{
protected:
    ImportFullDiskTest()
    {
        FormatSettings() = TFormatSettings::German();
        host.SwitchAccount("Privat");
        import.OnShowErrors = {};
        // Bookings and templates, as a new installation imports.
        Options().ImportAsTemplateType = 1;
        services.Templates = std::make_unique<TemplatesOnTheConnection>(Db());
        import.Services = &services;
    }

    int Bookings()
    {
        Command count(Db(), "SELECT COUNT(*) FROM Buchungen");
        return count.QuerySingleValue().toInt();
    }

    TMainWindowServices services;
    CollectedImportErrors errors;
    TImportDrivers import{host, errors};
};

struct SourceCase
{
    const char* why;
    std::function<QString(const QString& folder)> write;
    std::function<void(TImportDrivers&, const QString& path)> run;
    /// Bookings and, for a table, a template each.
    int rows;
};

void RunWizard(TImportDrivers& import, const QString& path)
{
    import.Import(path, true, TTransactionType::ttTransaction);
}

const SourceCase kSources[] = {
    {"a CSV file", WriteCsv, RunWizard, 600},
    {"a spreadsheet", WriteWorkbook, RunWizard, 600},
    {"a DTAUS file",
     [](const QString& folder) { return CopyTestData("dtaus-samples/king_dtaus/king_LK_six_bookings.dta", folder, "lastschriften.dta"); },
     [](TImportDrivers& import, const QString& path) { import.ImportDTA(ExtractFilePath(path), {path}); }, 6},
    {"a SEPA file",
     [](const QString& folder) { return CopyTestData("sepa-samples/sepa_king/pain.001.003.03.xml", folder, "ueberweisungen.xml"); },
     [](TImportDrivers& import, const QString& path) { import.ImportXML({path}); }, 2},
};

class ImportFullDiskSourceTest : public ImportFullDiskTest, public ::testing::WithParamInterface<SourceCase>
{
};

// Whatever fails, and whenever: not one row of the file stays, the user reads why in German,
// and once there is room again the same file comes in whole, once.
TEST_P(ImportFullDiskSourceTest, AFailingDiskLeavesNoRowOfTheFileAndSaysWhyInGerman)
{
    const struct
    {
        const char* why;
        DiskMoment moment;
        int n;
        /// A page cache of a few pages spills rows to the database file before the commit.
        bool smallCache;
        /// Only a file of many rows surely needs new pages: a few fit the last one.
        bool manyRows;
        const char* reason;
    } moments[] = {
        {"the journal's first write", DiskMoment::JournalGrows, 1, false, false, "Kein Speicherplatz auf dem Gerät"},
        {"the journal's third write", DiskMoment::JournalGrows, 3, false, false, "Kein Speicherplatz auf dem Gerät"},
        {"the database file growing while rows are written", DiskMoment::DatabaseGrows, 2, true, true,
         "Kein Speicherplatz auf dem Gerät"},
        {"the database file growing at the commit", DiskMoment::DatabaseGrows, 1, false, true,
         "Kein Speicherplatz auf dem Gerät"},
        {"the journal's sync", DiskMoment::Sync, 1, false, false, "Ein-/Ausgabefehler"},
        {"the database's sync", DiskMoment::Sync, 2, false, false, "Ein-/Ausgabefehler"},
    };
    const SourceCase& source = GetParam();
    const QString path = source.write(NewFolder("quelle"));
    QStringList shown;
    ObservingPresenter presenter([&shown](const TDialogRequest& request) { shown << request.Text; });
    TDialogPresenterGuard guard(presenter);
    for (const auto& m : moments) {
        if (m.manyRows && source.rows < 100)
            continue;
        // Rows stay between the cases, so that each new row needs a new page of the file.
        const int before = Bookings();
        shown.clear();
        if (m.smallCache)
            Db().ExecuteScript("PRAGMA cache_size = 4");
        disk.FailFrom(m.moment, m.n);
        source.run(import, path);
        disk.Heal();
        EXPECT_TRUE(disk.Failed()) << m.why;
        EXPECT_EQ(Bookings(), before) << m.why;
        EXPECT_EQ(Db().TransactionDepth(), 0) << m.why;
        // Saving the column choice before the rows may fail too, and says so on its own.
        EXPECT_EQ(shown.filter(m.reason).size(), 1) << m.why << ": " << shown.join("\n| ").toStdString();
        for (const QString& text : shown)
            for (const char* english : {"disk", "full", "error", "I/O"})
                EXPECT_FALSE(text.contains(english)) << m.why << ": " << text.toStdString();
        // The disk's trouble first; no row is blamed for it.
        for (const QString& text : shown.filter(m.reason)) {
            EXPECT_TRUE(text.startsWith("Die Datenbank")) << m.why << ": " << text.toStdString();
            EXPECT_FALSE(text.contains("Datensatz")) << m.why << ": " << text.toStdString();
        }
        if (source.rows >= 100) {
            EXPECT_TRUE(host.Status.startsWith("0 Buchungen wurden")) << m.why << ": " << host.Status.toStdString();
        }

        errors.DeleteAllImportErrors();
        source.run(import, path);
        EXPECT_EQ(Bookings(), before + source.rows) << m.why << ", again with room on the disk";
    }
}

INSTANTIATE_TEST_SUITE_P(Sources, ImportFullDiskSourceTest, ::testing::ValuesIn(kSources), NamedByWhy());

int Accounts(Connection& db)
{
    Command count(db, "SELECT COUNT(*) FROM Kontos");
    return count.QuerySingleValue().toInt();
}

// The file's account comes and goes with the file's rows: a file the disk refuses leaves no
// account behind, and the current account is the one before.
TEST_F(ImportFullDiskTest, AFailingDiskLeavesNoFileAccountAndTheCurrentAccountAsItWas)
{
    const QString path = CopyTestData("sepa-samples/sepa_king/pain.001.003.03.xml", NewFolder("quelle"), "datei.xml");
    ObservingPresenter presenter([](const TDialogRequest&) {});
    TDialogPresenterGuard guard(presenter);
    import.ImportIntoFileAccount = true;
    const int accounts = Accounts(Db());
    const int before = Bookings();
    for (const auto& [why, moment, n] : {std::tuple{"the account's own row", DiskMoment::JournalGrows, 1},
                                         std::tuple{"the commit", DiskMoment::Sync, 2}}) {
        disk.FailFrom(moment, n);
        import.ImportXML({path});
        disk.Heal();
        EXPECT_TRUE(disk.Failed()) << why;
        EXPECT_EQ(Accounts(Db()), accounts) << why;
        EXPECT_EQ(Options().KontoAktuell, "Privat") << why;
        EXPECT_EQ(Bookings(), before) << why;
    }
    import.ImportXML({path});
    EXPECT_EQ(Accounts(Db()), accounts + 1) << "with room on the disk";
    EXPECT_NE(Options().KontoAktuell, "Privat");
    EXPECT_EQ(Bookings(), before + 2);
}

// A template the database refuses is no smaller fault than a refused booking.
TEST_F(ImportFullDiskTest, ATemplateTheDatabaseRefusesTakesTheWholeFileBack)
{
    const QString path = WriteCsv(NewFolder("quelle"));
    QStringList shown;
    ObservingPresenter presenter([&shown](const TDialogRequest& request) { shown << request.Text; });
    TDialogPresenterGuard guard(presenter);
    Db().ExecuteScript("CREATE TRIGGER vorlage_abgelehnt BEFORE INSERT ON Buchungen WHEN NEW.Ausfuehrungsart = 'Vorlage' "
                       "AND NEW.EmpfaengerName = 'Kunde 150' BEGIN SELECT RAISE(ABORT, 'abgelehnt'); END");
    const int before = Bookings();
    RunWizard(import, path);
    EXPECT_EQ(Bookings(), before);
    EXPECT_EQ(shown.filter("Es wurde keine Buchung aus dieser Datei importiert").size(), 1) << shown.join("\n| ").toStdString();
    EXPECT_TRUE(host.Status.startsWith("0 Buchungen wurden")) << host.Status.toStdString();
}

} // namespace
