// The import error list's print button: the list in landscape after the print dialog, into
// a PDF file, and the printer's orientation as it was.

#include "ui/ErrorListForm.h"

#include "framework/Qev.UI.ListView.h"
#include "platform/printing/CurrentPrinter.h"
#include "platform/rtl/Application.h"

#include "support/QtPrinters.h"
#include "support/ReportPdf.h"

#include <QApplication>
#include <QPrinter>
#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// A printer kept in memory: the tests write Names and read Current directly, so printers can come
// and go in the middle of a test.
class RecordingPrinter final : public ICurrentPrinter
{
public:
    QStringList PrinterNames() const override { return Names; }
    // With Names empty, value(0) gives an empty string instead of failing.
    QString SelectedName() const override { return Names.value(0); }
    bool Select(const QString&) override { return true; }
    TPrinterOrientation Orientation() const override { return Current; }
    void SetOrientation(TPrinterOrientation orientation) override { Current = orientation; }
    QStringList Names{QStringLiteral("Büro")};
    TPrinterOrientation Current = TPrinterOrientation::poPortrait;
};

class ErrorListPrintTest : public ::testing::Test
{
protected:
    ErrorListPrintTest()
    {
        errors.FileName = QStringLiteral("/daten/import.csv");
        errors.AddError(QStringLiteral("Die Kontonummer ist ungültig"), QStringLiteral("123"), QStringLiteral("37040044"),
                        QStringLiteral("Anna Alt"));
    }

    // The order of these members counts: pdf is made from dir, and the guards refer to printer and
    // pdf, so they are declared later and destroyed earlier.
    QTemporaryDir dir;
    QString pdf = dir.filePath(QStringLiteral("fehler.pdf"));
    RecordingPrinter printer;
    CurrentPrinterGuard printerGuard{printer};
    PrinterForGuard pdfPrinters{[this](const QString&) {
        auto target = std::make_unique<QPrinter>(QPrinter::HighResolution);
        target->setOutputFormat(QPrinter::PdfFormat);
        target->setOutputFileName(pdf);
        // Read when the form asks for the printer, so landscape here shows that the form had
        // switched Current before that.
        target->setPageOrientation(printer.Current == TPrinterOrientation::poLandscape ? QPageLayout::Landscape
                                                                                      : QPageLayout::Portrait);
        return target;
    }};
    TErrorList errors;
};

TEST_F(ErrorListPrintTest, PrintsTitleAndLinesInLandscapeAndGivesTheOrientationBack)
{
    TErrorListForm form(errors, nullptr);
    ASSERT_TRUE(form.PrintButton()->isEnabled());
    bool landscape = false;
    // Called in place of the print dialog, true meaning confirmed. The target's layout is noted
    // here because Current is expected back at portrait once the click returns.
    PrintDialogGuard dialog([&](QPrinter& target, QWidget*) {
        landscape = target.pageLayout().orientation() == QPageLayout::Landscape;
        return true;
    });
    form.PrintButton()->click();
    EXPECT_TRUE(landscape);
    EXPECT_EQ(printer.Current, TPrinterOrientation::poPortrait);
    const QString text = PdfText(pdf);
    for (const char* expected : {"Velmo - Importfehler (/daten/import.csv)", "Die Kontonummer ist ungültig", "Anna Alt", "Page 1"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(expected))) << expected << "\n" << text.toStdString();
}

TEST_F(ErrorListPrintTest, ACancelledDialogPrintsNothing)
{
    TErrorListForm form(errors, nullptr);
    PrintDialogGuard dialog([](QPrinter&, QWidget*) { return false; });
    form.PrintButton()->click();
    EXPECT_FALSE(QFile::exists(pdf));
    EXPECT_EQ(printer.Current, TPrinterOrientation::poPortrait);
}

TEST_F(ErrorListPrintTest, WithoutPrinterOrLinesThereIsNothingToPrint)
{
    printer.Names.clear();
    TErrorListForm form(errors, nullptr);
    EXPECT_FALSE(form.PrintButton()->isEnabled());
    printer.Names = QStringList{QStringLiteral("Büro")};
    // Names is a plain field that tells nobody of a change, so the form has to look again.
    // Clearing the errors below needs no such call: the button must follow the list by itself.
    form.Update();
    EXPECT_TRUE(form.PrintButton()->isEnabled());
    errors.DeleteAllImportErrors();
    EXPECT_FALSE(form.PrintButton()->isEnabled());
}

TEST_F(ErrorListPrintTest, TheCaptionIsTheProgramsTitleNotTheNameOfItsFile)
{
    // If the display name were "Velmo" already, the last check would pass even for a form that
    // ignored the title.
    ASSERT_NE(QApplication::applicationDisplayName(), "Velmo") << "the test program's file name stands in for velmo's";
    Application().SetTitle("Velmo");
    TErrorListForm form(errors, nullptr);
    // The title would outlive this test, so it is cleared before the check; the form has to keep
    // the caption it took when it was made.
    Application().SetTitle({});
    EXPECT_EQ(form.windowTitle(), "Velmo");
}

} // namespace
