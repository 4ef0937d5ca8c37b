/*
 * Checks the accompanying sheet that TQevDTA makes for a written file: as plain text, as a list of
 * positioned page items and as a printed PDF. The fixture starts a file with two payments under a
 * fixed clock and leaves it unfinished, so a test can still change the file name, the kind or the
 * printer. Only the last test calls Finish(), and it inspects the PDF with pdfinfo and pdftotext,
 * which have to be installed.
 */
#include "payments/QevDTA.h"

#include "platform/clock/Clock.h"
#include "support/QtPrinters.h"
#include "support/TestEnvironment.h"

#include <QPrinter>
#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

class DTASheetTest : public ::testing::Test
{
protected:
    DTASheetTest()
    {
        dta.SetPath(TestEnvironment::Root());
        dta.FileName = "DTAUS0.TXT";
        dta.SetAuftraggeberName("Senders Name");
        dta.SetAuftraggeberBLZ(16050000);
        dta.SetAuftraggeberKontoNr(3503007767);
        // A fixed label keeps the disk number on the sheet independent of the machine's drives.
        dta.VolumeLabelLookup = [](const QString&) { return QStringLiteral("0001"); };
        dta.Start();
        QStringList lines{"Test-Verwendungszweck"};
        dta.Buchung("Franz Mueller", 13579000, 33334444, 1234.56, lines);
        // The expected totals come from these two bookings: 1234.56 + 321.90 = 1556.46, 2 *
        // 13579000 = 27158000 and 2 * 33334444 = 66668888.
        dta.Buchung("Franz Mueller", 13579000, 33334444, 321.90, lines);
    }

    // Matches the exact position and returns a pointer into page, so the page must outlive it.
    // nullptr means that no text item stands there.
    const QString* TextAt(const std::vector<TBegleitzettelItem>& page, int x, int y)
    {
        for (const TBegleitzettelItem& item : page) {
            if (item.kind == TBegleitzettelItem::Kind::Text && item.position == QPoint(x, y))
                return &item.text;
        }
        return nullptr;
    }

    // The order counts: the guard needs the clock, and both are in place before dta is built and
    // until it is destroyed.
    ManualClock clock{QDateTime(QDate(2010, 8, 30), QTime(12, 0))};
    ClockGuard guard{clock};
    TQevDTA dta;
};

TEST_F(DTASheetTest, TextCarriesTheControlSums)
{
    EXPECT_EQ(dta.GetBegleitzettelText(),
              QStringLiteral("Dateiname: DTAUS0.TXT\r\nDisketten-Nr: 0001\r\nDatum: 30.08.2010\r\n"
                             "Anzahl Datensätze C: 2\r\nSumme Datensätze C (EUR): 1556,46\r\n"
                             "Summe Kontonummern: 00000000027158000\r\nSumme Bankleitzahlen: 00000000066668888\r\n"
                             "Bankleitzahl Absenderbank: 16050000\r\nKontonummer Absender: 3503007767\r\n"
                             "Absender: Senders Name"));
    dta.FileName.clear();
    // Without a file name the first two lines, name and disk number, are both left out.
    EXPECT_TRUE(dta.GetBegleitzettelText().startsWith(QStringLiteral("Datum: 30.08.2010\r\n")));
}

TEST_F(DTASheetTest, PageNamesTheFileAndItsKind)
{
    const struct { bool debits; const char* fileName; const char* title; bool label; } cases[] = {
        {false, "DTAUS0.TXT", "Datei DTAUS0.TXT für Gutschriften (Überweisungen)", true},
        {true, "DTAUS0.TXT", "Datei DTAUS0.TXT für Lastschriften", true},
        {true, "", "Datei für Lastschriften", false},
        {false, "", "Datei für Gutschriften (Überweisungen)", false},
    };
    for (const auto& c : cases) {
        dta.SetLastschriften(c.debits);
        dta.FileName = QString::fromLatin1(c.fileName);
        const auto page = dta.BegleitzettelPage();
        ASSERT_TRUE(TextAt(page, 300, 260));
        EXPECT_EQ(*TextAt(page, 300, 260), QString::fromUtf8(c.title));
        EXPECT_EQ(TextAt(page, 900, 440) != nullptr, c.label) << c.title;
    }
    // The last case left the file name empty, yet the fields below keep their coordinates:
    // dropping the label does not move the rest.
    const auto page = dta.BegleitzettelPage();
    EXPECT_EQ(*TextAt(page, 300, 200), QStringLiteral("Diskettenbegleitzettel vom 30.08.2010"));
    EXPECT_EQ(*TextAt(page, 900, 560), QStringLiteral("1556,46"));
    EXPECT_EQ(*TextAt(page, 900, 640), QStringLiteral("00000000027158000"));
    EXPECT_EQ(*TextAt(page, 900, 920), QStringLiteral("Senders Name"));
    EXPECT_EQ(*TextAt(page, 700, 1210), QStringLiteral("Unterschrift"));
}

TEST_F(DTASheetTest, FinishPrintsTheRequestedCopiesInOneJob)
{
    const QString pdf = TestEnvironment::Root() + "/begleitzettel.pdf";
    // Set before Finish(), which does the printing.
    dta.PrinterProvider = [pdf] {
        auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
        printer->setOutputFormat(QPrinter::PdfFormat);
        printer->setOutputFileName(pdf);
        return std::unique_ptr<QPagedPaintDevice>(std::move(printer));
    };
    dta.SetAnzahlBegleitzettel(2);
    dta.Finish();

    QProcess info;
    info.start("pdfinfo", {pdf});
    ASSERT_TRUE(info.waitForFinished(10000));
    // Two copies in one job make two pages; a second job would write the same file anew and leave
    // one.
    EXPECT_TRUE(QString::fromUtf8(info.readAllStandardOutput()).contains(QRegularExpression("Pages:\\s+2\\n")));
    QProcess text;
    text.start("pdftotext", {pdf, "-"});
    ASSERT_TRUE(text.waitForFinished(10000));
    const QString content = QString::fromUtf8(text.readAllStandardOutput());
    EXPECT_TRUE(content.contains("Summe Kontonummern:")) << content.toStdString();
    EXPECT_TRUE(content.contains("00000000027158000")) << content.toStdString();
}

} // namespace
