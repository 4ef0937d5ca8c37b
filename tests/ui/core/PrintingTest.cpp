/*
 * Prints through TPrinting into an output that renders jobs as PDF files, then compares the
 * recorded job settings and the text read back from the PDF with literal values. The fixture
 * supplies an account row, an export manager with fixed sums and a manual clock. The last test
 * loads a small template of its own to check how named report objects are addressed.
 */
#include "ui/core/Printing.h"

#include "payments/VelmoOptions.h"
#include "platform/clock/Clock.h"
#include "platform/db/DataSet.h"
#include "platform/printing/CurrentPrinter.h"
#include "storage/Velmo.Export.h"
#include "support/QtPrinters.h"
#include "support/ReportPdf.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

/// Prints into a PDF file and keeps what each job asked for.
class PdfOutput final : public IReportOutput
{
public:
    // The copy count is only recorded; the report is rendered once whatever its value.
    bool Print(Report& report, const QString& printerName, int copies) override
    {
        // Jobs go to job1.pdf, job2.pdf and so on, and Path moves along, so Text() reads the
        // latest job and needs at least one print before it.
        Path = m_dir.filePath(QStringLiteral("job%1.pdf").arg(++Jobs));
        Template = report.FileName();
        PrinterName = printerName;
        Copies = copies;
        RenderToPdf(report, Path);
        return true;
    }
    QString Text() const { return PdfText(Path); }

    int Jobs = 0;
    QString Path, Template, PrinterName;
    int Copies = 0;

private:
    QTemporaryDir m_dir;
};

class PrintingTest : public ::testing::Test
{
protected:
    PrintingTest()
    {
        // The variable belongs to the whole process, which is why the destructor unsets it again.
        qputenv("VELMO_RESOURCES_DIR", QByteArray(VELMO_FIXTURES_DIR) + "/../../resources");
        accounts.SetFieldDefs({{"Auftraggeber", FieldKind::String, 27},
                               {"KontoNr", FieldKind::String, 34},
                               {"BLZ", FieldKind::String, 11}});
        accounts.CreateDataSet();
        // The row leaves BLZ unset, so the 300200100 expected on the sheet can only come from
        // SumBLZ.
        accounts.Append();
        accounts.FieldByName("Auftraggeber").SetValue(QStringLiteral("Muster GmbH"));
        accounts.FieldByName("KontoNr").SetValue(QStringLiteral("1234567890"));
        accounts.Post();
        // Opening for writing creates an empty DTAUS0.TXT, so FilePath names a file that exists.
        QFile written(m_dir.filePath(QStringLiteral("DTAUS0.TXT")));
        written.open(QIODevice::WriteOnly);
        manager.AccountDataSet = &accounts;
        manager.FilePath = written.fileName();
        manager.TargetPath = m_dir.path();
        manager.TotalAmount = 1234.5;
        manager.TransactionCount = 3;
        manager.SumBLZ = 300200100;
        manager.SumKontoNr = 98765432101;
    }
    ~PrintingTest() override { qunsetenv("VELMO_RESOURCES_DIR"); }

    QTemporaryDir m_dir;
    // Members are built in this order and destroyed in reverse: clock must precede clockGuard,
    // accounts must outlive the manager that points to it, and output must exist before printing.
    ManualClock clock;
    ClockGuard clockGuard{clock};
    TOptionsPtr<TGlobalOptions> options = TQevGlobalOptions::Create<TGlobalOptions>();
    DataSet accounts;
    TExportDTAManager manager{nullptr, QStringLiteral("DTA-Datei erstellen...")};
    PdfOutput output;
    TPrinting printing{output};
};

TEST_F(PrintingTest, TheAccompanyingSheetShowsTheFilesSums)
{
    manager.Lastschriften = true;
    printing.PrintAccompanyingSheet(manager, 1);
    ASSERT_EQ(output.Jobs, 1);
    EXPECT_TRUE(output.Template.endsWith(QStringLiteral("/Begleitzettel.fr3")));
    const QString text = output.Text();
    // The total 1234.5 is expected in German form with two decimals, 1234,50, while both check
    // sums appear without grouping.
    for (const char* expected : {"Lastschriften", "1234,50", "300200100", "98765432101", "Muster GmbH",
                                 "Erstellt mit Velmo", "DTAUS0.TXT"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(expected))) << expected << "\n" << text.toStdString();
}

TEST_F(PrintingTest, TheExecutionDateShowsOnlyWhenItLiesAfterToday)
{
    const QDate today = clock.Now().date();
    struct Case
    {
        int DaysAhead;
        bool Shown;
    };
    // The limit is strict: with 0 days ahead the date equals the clock's today and stays off the
    // sheet, with 1 it appears.
    for (const Case c : {Case{0, false}, Case{1, true}}) {
        SCOPED_TRACE(c.DaysAhead);
        const QDate day = today.addDays(c.DaysAhead);
        manager.SetAusfuehrungsdatum(TDateTime::FromDate(day));
        printing.PrintAccompanyingSheet(manager, 1);
        const QString text = output.Text();
        const int occurrences = int(text.count(day.toString(QStringLiteral("dd.MM.yyyy"))));
        // The file's own date is the day the test runs, not the clock's.
        EXPECT_EQ(occurrences > 0, c.Shown) << text.toStdString();
    }
}

TEST_F(PrintingTest, CopiesOfTheSheetAreOneJob)
{
    printing.PrintAccompanyingSheet(manager, 2);
    EXPECT_EQ(output.Jobs, 1);
    EXPECT_EQ(output.Copies, 2);
    printing.PrintAccompanyingSheet(manager, 0);
    // The counter still stands at 1 from the first call, so an unchanged value proves that zero
    // copies never reached Print.
    EXPECT_EQ(output.Jobs, 1) << "no copies, no job";
}

TEST_F(PrintingTest, NamedObjectsAreSetOnlyWhereTheyExist)
{
    Report& report = printing.frxReport();
    QTemporaryDir folder;
    QFile file(folder.filePath(QStringLiteral("m.fr3")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // One page with a check box and a memo is enough to tell a wrong object type from a wrong
    // page.
    file.write("<TfrxReport><TfrxReportPage><TfrxReportTitle Height=\"40\">"
               "<TfrxCheckBoxView Name=\"MultiMandate\" Width=\"20\" Height=\"20\"/>"
               "<TfrxMemoView Name=\"MemoInfo\" Width=\"300\" Height=\"20\" Text=\"alt\"/>"
               "</TfrxReportTitle></TfrxReportPage></TfrxReport>");
    file.close();
    ASSERT_TRUE(report.LoadFromFile(file.fileName()));
    TPrinting::SetMultiMandateMark(report, true);
    TPrinting::SetMemoText(report, 0, QStringLiteral("MemoInfo"), QStringLiteral("[kein Ausdruck]"));
    // This call names a check box and the next one a page index past the only page, 0; both must
    // pass without effect or failure.
    TPrinting::SetMemoText(report, 0, QStringLiteral("MultiMandate"), QStringLiteral("nicht für Kästchen"));
    TPrinting::SetMemoText(report, 1, QStringLiteral("MemoInfo"), QStringLiteral("keine Seite 2"));
    EXPECT_TRUE(report.FindObject(QStringLiteral("MultiMandate"))->Checked);
    EXPECT_TRUE(printing.PrintReport(QStringLiteral("Büro")));
    EXPECT_EQ(output.PrinterName, QStringLiteral("Büro"));
    EXPECT_TRUE(output.Text().contains(QStringLiteral("[kein Ausdruck]")));
}

} // namespace
