#include "platform/printing/CurrentPrinter.h"

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

namespace {

TEST(CurrentPrinterTest, AnUnlistedPrinterLeavesTheSelectionAsItWas)
{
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

} // namespace
