/*
 * Steps a progress bar, a progress panel and two progress dialogs and reads back their positions,
 * texts and visibility. The fixture puts a manual clock in force, so only the time a test advances
 * passes, and delays, refresh limits and estimates can be checked without waiting. Order matters
 * in these tests: time counts from Show, and the clock has to move before a step if that step is
 * to see the new time. The time format has its own table, and the bar tests at the end run without
 * the manual clock.
 */
#include "framework/Qev.UI.ProgressBar.h"
#include "framework/Qev.UI.ProgressPanel.h"

#include "platform/clock/Clock.h"
#include "platform/rtl/Exception.h"
#include "support/CaseName.h"

#include <QPushButton>
#include <QVariantMap>

#include <gtest/gtest.h>

namespace {

struct TimeCase
{
    qint64 milliseconds;
    // False drops the hours instead of folding them into the minutes, so one hour and 61 seconds
    // reads 01:01, not 61:01.
    bool showHours;
    const char* expected;
    const char* why;
};

class ProgressTimeText : public ::testing::TestWithParam<TimeCase>
{
};

TEST_P(ProgressTimeText, ShowsHoursInFullFromOneHourOn)
{
    const TimeCase& c = GetParam();
    EXPECT_EQ(FormatProgressTime(c.milliseconds, c.showHours), QString::fromLatin1(c.expected)) << c.why;
}

constexpr qint64 Second = 1000;
constexpr qint64 Hour = 3600 * Second;

// The second row adds up to 3,599,999 ms, one millisecond short of Hour, and the third is Hour
// itself, so the pair pins down exactly where the text gains its third part.
const TimeCase TimeCases[] = {
    {0, true, "00:00", "nothing yet"},
    {59 * 60 * Second + 59 * Second + 999, true, "59:59", "just below an hour; parts of a second are cut"},
    {Hour, true, "01:00:00", "exactly one hour is no longer read as 00:00"},
    {25 * Hour, true, "25:00:00", "a day or more keeps its hours"},
    {Hour + 61 * Second, false, "01:01", "without hours only minutes and seconds of the hour"},
    {-5 * Second, true, "00:00", "an estimate below zero shows zero"},
};

INSTANTIATE_TEST_SUITE_P(Table, ProgressTimeText, ::testing::ValuesIn(TimeCases), NamedByWhy());

class ProgressTest : public ::testing::Test
{
protected:
    ManualClock m_clock;
    // Declared after the clock it refers to, because members are destroyed in reverse order and
    // the guard must go first.
    ClockGuard m_guard{m_clock};
};

TEST_F(ProgressTest, StepBeyondMaxRaisesMax)
{
    TProgressPanel panel;
    panel.SetMax(10);
    panel.Show();
    // Going from 0 to 12 passes the maximum of 10. StepBy then raises the maximum to 12 in both
    // the panel and its bar, which leaves 0 items to do.
    panel.StepBy(12);

    EXPECT_EQ(panel.GetMax(), 12);
    EXPECT_EQ(panel.Position(), 12);
    EXPECT_EQ(panel.Bar()->GetMax(), 12);
    EXPECT_EQ(panel.Bar()->value(), 12);
    EXPECT_EQ(panel.ItemsLeftText(), "0");
    EXPECT_EQ(panel.ItemsDoneText(), "12");
}

TEST_F(ProgressTest, CountsCarryThousandsSeparators)
{
    TProgressPanel panel;
    panel.SetMax(12345);
    panel.Show();
    // The panel limits how often its texts change, so time has to pass before the step for the
    // labels to follow it. What is left is 12345 - 1000 = 11345.
    m_clock.Advance(1000);
    panel.StepBy(1000);
    EXPECT_EQ(panel.ItemsLeftText(), "11.345");
    EXPECT_EQ(panel.ItemsDoneText(), "1.000");
}

TEST_F(ProgressTest, PositionsOutsideTheRangeAreIgnored)
{
    TProgressPanel panel;
    panel.SetMax(10);
    panel.Show();
    // Unlike StepBy, setting a position never stretches the range here: 11 is above the maximum of
    // 10 and -1 below zero, and both leave the position at 0.
    panel.SetPosition(11);
    panel.SetPosition(-1);
    EXPECT_EQ(panel.Position(), 0);
}

TEST_F(ProgressTest, BothTimesReadZeroRightAfterShow)
{
    TProgressPanel panel;
    panel.SetMax(100);
    // These five seconds pass before Show and must not count, as the time needed starts at Show
    // and not at construction or SetMax.
    m_clock.Advance(5000);
    panel.Show();
    EXPECT_EQ(panel.TimeLeftText(), "00:00");
    EXPECT_EQ(panel.TimeNeededText(), "00:00");
}

TEST_F(ProgressTest, EstimatesTheTimeLeftFromTheTimeSoFar)
{
    TProgressPanel panel;
    panel.SetMax(100);
    panel.Show();
    m_clock.Advance(60 * Second);
    // 25 of 100 items took 60 s, which is 2.4 s for each. The remaining 75 therefore need 180 s,
    // shown as 03:00.
    panel.StepBy(25);
    EXPECT_EQ(panel.TimeNeededText(), "01:00");
    EXPECT_EQ(panel.TimeLeftText(), "03:00");
}

TEST_F(ProgressTest, RefreshesTheTextsAtMostEveryRefreshRateAndAlwaysAtTheEnd)
{
    TProgressPanel panel;
    panel.SetMax(10);
    panel.Show();
    m_clock.Advance(500);
    panel.StepBy(1);
    EXPECT_EQ(panel.ItemsDoneText(), "1");
    // Position 2 is reached only 100 ms after the last refresh, so the label keeps showing 1. The
    // next step comes with no further time passing and still refreshes, because it reaches the
    // maximum.
    m_clock.Advance(100);
    panel.StepBy(1);
    EXPECT_EQ(panel.ItemsDoneText(), "1") << "within 400 ms of the last refresh";
    panel.StepBy(8);
    EXPECT_EQ(panel.ItemsDoneText(), "10") << "the last step always shows";
}

/// Runs Steps one by one, the clock advancing by StepMs before each.
void RunSteps(TProgressDialog& dialog, int steps, int stepMs, ManualClock& clock)
{
    for (int i = 0; i < steps; ++i) {
        clock.Advance(stepMs);
        dialog.StepIt();
    }
}

TEST_F(ProgressTest, DialogAppearsAfterTheDelayForSlowWork)
{
    TProgressDialog dialog;
    dialog.SetMax(10);
    dialog.Show();
    RunSteps(dialog, 1, 400, m_clock);
    EXPECT_FALSE(dialog.Form()->isVisible()) << "before the delay";
    // The second step comes 1100 ms after Show with 2 of 10 done. The delay is over and less than
    // half is finished, so the dialog appears.
    RunSteps(dialog, 1, 700, m_clock);
    EXPECT_TRUE(dialog.Form()->isVisible());
    EXPECT_TRUE(dialog.Form()->isModal());
    dialog.Close();
    EXPECT_FALSE(dialog.Form()->isVisible());
}

TEST_F(ProgressTest, WorkHalfDoneBeforeTheDelayShowsOnlyAtItsLastStep)
{
    TProgressDialog dialog;
    dialog.SetMax(10);
    dialog.Show();
    // Six of ten steps are done after 60 ms, past the halfway mark before the delay ends. Steps
    // seven to nine then come after the delay and still leave the dialog hidden.
    RunSteps(dialog, 6, 10, m_clock);
    m_clock.Advance(2000);
    RunSteps(dialog, 3, 10, m_clock);
    EXPECT_FALSE(dialog.Form()->isVisible()) << "more than half done";
    RunSteps(dialog, 1, 10, m_clock);
    EXPECT_TRUE(dialog.Form()->isVisible()) << "the last step after the delay";
    dialog.Close();
}

TEST_F(ProgressTest, ClosedDialogStaysHidden)
{
    TProgressDialog dialog;
    dialog.SetMax(10);
    dialog.Show();
    dialog.Close();
    // Two seconds with only one of ten steps done would otherwise bring the dialog up, so it is
    // Close alone that keeps it hidden.
    m_clock.Advance(2000);
    dialog.StepIt();
    EXPECT_FALSE(dialog.Form()->isVisible());
}

TEST_F(ProgressTest, CancelButtonSetsTheFlagUntilTheNextRun)
{
    TProgressDialog dialog;
    dialog.SetMax(10);
    dialog.Show();
    // The search names no object and takes the first push button it finds; the caption check
    // confirms that it is the cancel button. The pointer is used again after the second Show, so
    // the form must survive from one run to the next.
    auto* cancel = dialog.Form()->findChild<QPushButton*>();
    ASSERT_NE(cancel, nullptr);
    EXPECT_EQ(cancel->text(), dialog.CancelCaption());
    cancel->click();
    EXPECT_TRUE(dialog.IsCancelled());
    EXPECT_FALSE(cancel->isEnabled());
    dialog.Show();
    EXPECT_FALSE(dialog.IsCancelled());
    EXPECT_TRUE(cancel->isEnabled());
}

TEST_F(ProgressTest, RefusedMaximumNamesTheValue)
{
    TProgressDialog dialog;
    dialog.SetMin(5);
    try {
        dialog.SetMax(3);
        // FAIL returns from the test and does not throw, so the handler sees only what SetMax
        // raised.
        FAIL() << "no exception";
    } catch (const Exception& error) {
        EXPECT_TRUE(error.Message().endsWith("(3)")) << error.Message().toStdString();
    }
}

TEST_F(ProgressTest, GeometryIsKeptUntilTheFormExists)
{
    TProgressDialog dialog;
    EXPECT_EQ(dialog.Height(), 139);
    // The border counts at both edges: 139 + 2 * 4 = 147. No form has been shown yet, so the
    // dialog has to answer from its own values.
    dialog.SetBorderWidth(4);
    EXPECT_EQ(dialog.Height(), 147);
    dialog.SetCaptionForm("Import");
    dialog.Show();
    EXPECT_EQ(dialog.Form()->windowTitle(), "Import");
    EXPECT_EQ(dialog.CaptionForm(), "Import");
    dialog.Close();
}

TEST_F(ProgressTest, ShellStyleDialogRefusesAnOwnerThatIsNoWidget)
{
    QObject owner;
    try {
        TWinProgressDialog dialog(&owner);
        FAIL() << "no exception";
    } catch (const Exception& error) {
        EXPECT_EQ(error.Message(), "Error: Component must be owned by TForm or descendent of TForm QObject");
    }
}

TEST_F(ProgressTest, ShellStyleDialogPassesATextLineAtMostOnceASecond)
{
    QWidget owner;
    TWinProgressDialog dialog(&owner);
    dialog.SetMax(10);
    dialog.Show();
    dialog.SetTextLine1("eins");
    EXPECT_EQ(dialog.DisplayedLines().value(0), "eins");
    m_clock.Advance(300);
    dialog.SetTextLine1("zwei");
    EXPECT_EQ(dialog.DisplayedLines().value(0), "eins");
    EXPECT_EQ(dialog.TextLine1(), "zwei") << "stored at once";
    dialog.SetTextLine2("zweite Zeile");
    EXPECT_EQ(dialog.DisplayedLines().value(1), "zweite Zeile") << "each line has its own timer";
    m_clock.Advance(700);
    // One second has now passed since "eins" was displayed. The text equals the stored one but not
    // the displayed one, so the setter must not return early just because nothing changed in the
    // stored line.
    dialog.SetTextLine1("zwei");
    EXPECT_EQ(dialog.DisplayedLines().value(0), "zwei");
    dialog.Close();
}

TEST_F(ProgressTest, ShellStyleDialogStepsWithTextsAndReportsCancel)
{
    auto dialog = TWinProgressDialog::CreateForWindow(nullptr);
    dialog->SetCancelMessage("Wird abgebrochen...");
    dialog->SetMax(4);
    dialog->Show();
    dialog->StepIt(2, "Datei a", "");
    EXPECT_EQ(dialog->Position(), 2);
    EXPECT_EQ(dialog->DisplayedLines().value(0), "Datei a");
    EXPECT_FALSE(dialog->IsCancelled());
    // Closing the window counts as cancelling: it sets the flag and puts the cancel message in the
    // first line. The flag also outlasts Close, so callers can still ask afterwards.
    dialog->Window()->close();
    EXPECT_TRUE(dialog->IsCancelled());
    EXPECT_EQ(dialog->DisplayedLines().value(0), "Wird abgebrochen...");
    bool abort = false;
    // The cancellation is handed back through the reference parameter, which goes in as false and
    // comes out as true.
    dialog->ZipProgress(nullptr, 50, abort);
    EXPECT_TRUE(abort);
    dialog->Close();
    EXPECT_TRUE(dialog->IsCancelled());
}

TEST_F(ProgressTest, ShellStyleDialogOpensBesideItsParent)
{
    QWidget parent;
    parent.setGeometry(100, 80, 400, 300);
    parent.show();
    TWinProgressDialog dialog(&parent);
    dialog.Show();
    // Both sides include the window frame, so the offset of 20 pixels is measured from frame
    // corner to frame corner.
    EXPECT_EQ(dialog.Window()->pos(), parent.frameGeometry().topLeft() + QPoint(20, 20));
    dialog.Close();
}

TEST(ProgressBarTest, BarIsAProgressControlThatNeverCancels)
{
    TQevProgressBar bar;
    IQevProgressControl& control = bar;
    control.SetMax(20);
    control.SetCaption("Kopieren");
    control.Show();
    control.StepIt(3, "ignored", "ignored");
    control.StepIt();
    EXPECT_EQ(bar.value(), 4);
    EXPECT_EQ(bar.toolTip(), "Kopieren");
    EXPECT_FALSE(control.IsCancelled());
    // Qt shows a busy indicator when minimum and maximum are both 0. The real maximum of 20 must
    // therefore be kept apart, to be reported by GetMax and put back when stepping ends the
    // marquee.
    bar.SetMarquee(true);
    EXPECT_EQ(bar.maximum(), 0);
    EXPECT_EQ(control.GetMax(), 20);
    control.StepBy(1);
    EXPECT_FALSE(bar.Marquee()) << "stepping ends the marquee";
    EXPECT_EQ(bar.maximum(), 20);
    control.Close();
    EXPECT_FALSE(bar.isVisible());
}

TEST(ProgressBarTest, LauncherSignalCarriesProgressAndVisibility)
{
    const QDBusMessage message = TTaskbarProgress::Message(0.25, true);
    EXPECT_EQ(message.type(), QDBusMessage::SignalMessage);
    EXPECT_EQ(message.interface(), "com.canonical.Unity.LauncherEntry");
    EXPECT_EQ(message.member(), "Update");
    ASSERT_EQ(message.arguments().size(), 2);
    EXPECT_TRUE(message.arguments()[0].toString().startsWith("application://"));
    EXPECT_TRUE(message.arguments()[0].toString().endsWith(".desktop"));
    const QVariantMap properties = message.arguments()[1].toMap();
    EXPECT_DOUBLE_EQ(properties.value("progress").toDouble(), 0.25);
    EXPECT_TRUE(properties.value("progress-visible").toBool());
    TTaskbarProgress::Publish(0.25, true); // harmless without a session bus
}

} // namespace
