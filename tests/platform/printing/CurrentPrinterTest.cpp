/*
 * Checks the selected printer, which is one object shared by the whole process, and PrinterFor,
 * which makes a QPrinter for a name. A PrinterForGuard replaces how PrinterFor makes printers for
 * as long as it lives; orientation set on the shared object reaches printers made afterwards.
 */
#include "platform/printing/CurrentPrinter.h"

#include "support/QtPrinters.h"

#include <QPrinter>

#include <gtest/gtest.h>

namespace {

TEST(CurrentPrinterTest, AnUnlistedPrinterLeavesTheSelectionAsItWas)
{
    // The selection is shared, so the test compares with the name found at its start, whatever it
    // is.
    ICurrentPrinter& printer = CurrentPrinter();
    const QString before = printer.SelectedName();
    EXPECT_FALSE(printer.Select(QStringLiteral("Kein Drucker dieses Namens")));
    EXPECT_EQ(printer.SelectedName(), before);
}

TEST(CurrentPrinterTest, KeepsTheOrientationItWasGiven)
{
    ICurrentPrinter& printer = CurrentPrinter();
    printer.SetOrientation(TPrinterOrientation::poLandscape);
    EXPECT_EQ(printer.Orientation(), TPrinterOrientation::poLandscape);
    printer.SetOrientation(TPrinterOrientation::poPortrait);
    EXPECT_EQ(printer.Orientation(), TPrinterOrientation::poPortrait);
}

TEST(CurrentPrinterTest, ThePdfFileIsAlwaysAPrinter)
{
    EXPECT_TRUE(CurrentPrinter().PrinterNames().contains(QStringLiteral("PDF-Datei")));
    const std::unique_ptr<QPrinter> printer = PrinterFor(kPdfPrinterName);
    EXPECT_EQ(printer->outputFormat(), QPrinter::PdfFormat);
}

TEST(CurrentPrinterTest, AGuardReplacesThePrintersAndGivesThemTheCurrentOrientation)
{
    QString asked;
    {
        PrinterForGuard guard([&asked](const QString& name) {
            asked = name;
            auto printer = std::make_unique<QPrinter>();
            printer->setOutputFormat(QPrinter::PdfFormat);
            printer->setOutputFileName(QStringLiteral("/dev/null"));
            return printer;
        });
        // Orientation is taken over when the printer is made: switching to portrait afterwards
        // leaves this one in landscape.
        CurrentPrinter().SetOrientation(TPrinterOrientation::poLandscape);
        const std::unique_ptr<QPrinter> printer = PrinterFor(QStringLiteral("Büro"));
        CurrentPrinter().SetOrientation(TPrinterOrientation::poPortrait);
        EXPECT_EQ(printer->pageLayout().orientation(), QPageLayout::Landscape);
        EXPECT_EQ(asked, QStringLiteral("Büro"));
    }
    // The guard's printers write to /dev/null; an empty file name therefore shows the usual ones
    // are back.
    EXPECT_TRUE(PrinterFor(kPdfPrinterName)->outputFileName().isEmpty()) << "the guard is gone";
}

} // namespace
