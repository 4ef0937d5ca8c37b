/*
 * Exercises the input controls and small widgets: spin edit, filtered edits, printer list, link
 * label and shadow images. The tests send real key and mouse events or paste from the clipboard,
 * and then compare text, value, focus or rendered pixels. Printers and the shell opener are
 * replaced for the length of a test, so nothing outside the process is touched by them. Tests
 * about focus first show a form with a second field, since focus needs another widget to rest on.
 */
#include "framework/Qev.SystemUtils.h"
#include "framework/Qev.UI.DBFilterEdit.h"
#include "framework/Qev.UI.Edit.h"
#include "framework/Qev.UI.PrinterComboBox.h"
#include "framework/Qev.UI.ShadowArea.h"
#include "framework/Qev.UI.SpinEdit.h"
#include "framework/Qev.UI.UrlLabel.h"
#include "platform/printing/CurrentPrinter.h"
#include "support/TypeText.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QImage>
#include <QLineEdit>
#include <QMimeData>
#include <QStyle>
#include <QStyleOptionSpinBox>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// ---- spin edit -----------------------------------------------------------------------

TEST(SpinEdit, IncrementDividedValue)
{
    TQEVSpinEdit edit;
    edit.SetIncrement(5);
    edit.SetShowIncrementDividedValue(true);
    // The text shows the value divided by the increment, so typing 3 means 3 * 5 = 15.
    QTest::keyClicks(&edit, "3");
    EXPECT_EQ(edit.Value(), 15);
    // 17 / 5 is shown as 3, and the value is then read back as 3 * 5. The remainder of 2 is lost.
    edit.SetValue(17);
    EXPECT_EQ(edit.text(), "3");
    EXPECT_EQ(edit.Value(), 15);
}

TEST(SpinEdit, Bounds)
{
    TQEVSpinEdit edit;
    // A maximum of 0 stands for no upper limit and is reported as the largest 32-bit integer.
    edit.SetMaxValue(0);
    EXPECT_EQ(edit.MaxValue(), 2147483647);
    edit.SetMinValue(10);
    try {
        edit.SetMaxValue(5);
        // Reached only if the call above does not throw.
        ADD_FAILURE() << "no exception";
    } catch (const EQEVSpinEditException& error) {
        EXPECT_EQ(error.Message(), "QEVSpinEdit MinValue (10) is higher than MaxValue (5)");
    }
}

TEST(SpinEdit, ATextFarBelowZeroIsClampedNotWrapped)
{
    TQEVSpinEdit edit;
    edit.SetMinValue(-100);
    edit.SetMaxValue(100);
    edit.findChild<QLineEdit*>()->clear();
    // Cut down to 32 bits this number would become 4294967296 - 4294967200 = 96, which lies within
    // the bounds and would go unnoticed. The correct result is the minimum.
    QTest::keyClicks(&edit, "-4294967200");
    EXPECT_EQ(edit.Value(), -100);
}

TEST(SpinEdit, MinusOnlyWithNegativeMinimum)
{
    TQEVSpinEdit edit;
    edit.SetValue(4);
    // While no negative minimum is set, the minus sign is refused just like the letter.
    QTest::keyClicks(&edit, "-x");
    EXPECT_EQ(edit.text(), "4");
    edit.SetMinValue(-5);
    edit.SetValue(0);
    // Two equal whole steps cannot add up to 5, so ending at -5 shows that the value is held at
    // the minimum.
    for (int i = 0; i < 2; ++i)
        QTest::keyClick(&edit, Qt::Key_Down, Qt::ShiftModifier);
    EXPECT_EQ(edit.Value(), -5);
}

TEST(SpinEdit, AnUntickedBoxKeepsTheFocusAwayAndAnArrowTicksIt)
{
    QWidget form;
    auto* other = new QLineEdit(&form);
    auto* edit = new TQEVSpinEdit(&form);
    edit->setGeometry(0, 30, 120, 26);
    edit->SetShowCheckBox(true);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    other->setFocus();
    // Clicks the inner line edit, because that is the child which would receive the mouse and
    // could pull the focus in.
    QTest::mouseClick(edit->findChild<QLineEdit*>(), Qt::LeftButton);
    EXPECT_FALSE(edit->hasFocus());
    EXPECT_EQ(edit->focusPolicy(), Qt::NoFocus);

    QStringList events;
    QObject::connect(edit, &TQEVSpinEdit::CheckBoxClick, [&] { events << "box"; });
    QObject::connect(edit, &TQEVSpinEdit::Changed, [&] { events << "change"; });
    // The style is asked where the up arrow lies, so the click hits it whatever style is in use.
    QStyleOptionSpinBox option;
    option.initFrom(edit);
    option.subControls = QStyle::SC_SpinBoxUp;
    const QRect up = edit->style()->subControlRect(QStyle::CC_SpinBox, &option, QStyle::SC_SpinBoxUp, edit);
    QTest::mouseClick(edit, Qt::LeftButton, {}, up.center());
    EXPECT_TRUE(edit->Checked());
    // Guards the look at the first two events; further ones may follow. The box has to report
    // before the value changes.
    ASSERT_GE(events.size(), 2);
    EXPECT_EQ(events.mid(0, 2), QStringList({"box", "change"}));
    // A single click both ticks the box and makes the step.
    EXPECT_EQ(edit->Value(), 1);
    EXPECT_EQ(edit->focusPolicy(), Qt::StrongFocus);
}

// ---- character filters ---------------------------------------------------------------

TEST(QevEdit, KeepsOnlyValidCharacters)
{
    TQEVEdit edit;
    edit.SetValidChars("0123456789,.+-");
    // Text set by the program is filtered as well: the blank and the euro sign are dropped.
    edit.setText("12 €");
    EXPECT_EQ(edit.text(), "12");
    QTest::keyClicks(&edit, "a");
    EXPECT_EQ(edit.text(), "12");

    auto* picture = new QMimeData;
    picture->setImageData(QImage(4, 4, QImage::Format_RGB32));
    // The clipboard takes ownership of the data, so it must not be deleted here.
    QGuiApplication::clipboard()->setMimeData(picture);
    auto* mixed = new QMimeData;
    mixed->setText("1a2");
    mixed->setImageData(QImage(2, 2, QImage::Format_RGB32));
    QGuiApplication::clipboard()->setMimeData(mixed);
    // The foreign letter is left out of "1a2", and the remaining "12" is added to the existing
    // "12".
    edit.Paste();
    EXPECT_EQ(edit.text(), "1212");
    EXPECT_TRUE(QGuiApplication::clipboard()->mimeData()->hasImage()) << "the clipboard is never written";
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "1a2");
}

void PasteInto(TQevDBFilterEdit& edit, const QString& clipboard)
{
    QGuiApplication::clipboard()->setText(clipboard);
    edit.Paste();
}

TEST(DBFilterEdit, PastesThatBringForeignCharactersAreUndone)
{
    TQevDBFilterEdit edit;
    edit.setText("Alt");
    edit.selectAll();
    // The semicolon is not allowed, so the whole paste is taken back, including the replacement of
    // the selected text. TQEVEdit above would instead keep the valid part.
    PasteInto(edit, "Müller;Hans");
    EXPECT_EQ(edit.text(), "Alt");
    edit.clear();
    PasteInto(edit, "  Müller  ");
    EXPECT_EQ(edit.text(), "  Müller  ");
    edit.clear();
    PasteInto(edit, "Müller\r\n");
    EXPECT_EQ(edit.text(), "Müller") << "a copied spreadsheet cell ends with a line break";

    TQevDBFilterEdit noBlank;
    noBlank.SetValidChars("AB");
    // Blanks are not in this set, yet the paste is not refused: those at the ends are trimmed
    // away.
    PasteInto(noBlank, " AB ");
    EXPECT_EQ(noBlank.text(), "AB");
    EXPECT_EQ(noBlank.ValidChars(), "AB");
}

TEST(DBFilterEdit, RefusesCharactersOutsideTheSet)
{
    TQevDBFilterEdit edit;
    // Typed characters are judged one by one, so the refused ones do not affect the others.
    TypeText(&edit, "aé€;b");
    EXPECT_EQ(edit.text(), "ab");
    QTest::keyClick(&edit, Qt::Key_Backspace);
    EXPECT_EQ(edit.text(), "a");
    EXPECT_FALSE(edit.IsValidChar(QChar(0x20AC)));
    edit.SetValidChars(QString(QChar(0x0141)));
    EXPECT_EQ(edit.ValidChars(), "A") << "the low byte of L with stroke is 'A'";
}

TEST(DBFilterEdit, TypedCapitalsCanBeUndone)
{
    TQevDBFilterEdit edit;
    edit.SetUpperCase(true);
    QTest::keyClicks(&edit, "Max");
    EXPECT_EQ(edit.text(), "MAX");
    QTest::keyClick(&edit, Qt::Key_Backspace);
    EXPECT_EQ(edit.text(), "MA");
    // Converting to capitals must not disturb the undo history: one undo brings back exactly the
    // last deletion.
    QTest::keyClick(&edit, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(edit.text(), "MAX") << "the Backspace is undone";
    PasteInto(edit, "ßüx");
    EXPECT_EQ(edit.text(), "MAXßÜX") << "ß has no single capital";
}

QImage Rendered(QWidget& widget)
{
    // Draws the widget into an image, which allows comparing what it paints.
    return widget.grab().toImage();
}

TEST(DBFilterEdit, WatermarkOnlyWhileEmptyAndUnfocused)
{
    QWidget form;
    auto* other = new QLineEdit(&form);
    auto* edit = new TQevDBFilterEdit(&form);
    edit->setGeometry(0, 30, 200, 24);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    other->setFocus();
    // Taken while the other field has the focus, as a reference without watermark.
    const QImage plain = Rendered(*edit);
    edit->SetWaterMark("wird automatisch erstellt");
    const QImage marked = Rendered(*edit);
    EXPECT_NE(marked, plain);
    edit->setFocus();
    // Lets pending focus and paint events be handled before the picture is taken.
    QApplication::processEvents();
    EXPECT_TRUE(edit->hasFocus());
    const QImage focused = Rendered(*edit);
    // Removing the watermark must not change the focused picture, which proves that it was not
    // being drawn.
    edit->SetWaterMark(QString());
    EXPECT_EQ(focused, Rendered(*edit)) << "no watermark while focused";
}

// ---- printers, links, shadows --------------------------------------------------------

class FakePrinters final : public ICurrentPrinter
{
public:
    QStringList PrinterNames() const override { return {"Erster", "Zweiter", "Dritter"}; }
    // An empty name means that no printer is chosen, so the box has to start with index -1.
    QString SelectedName() const override { return {}; }
    bool Select(const QString&) override { return false; }
    TPrinterOrientation Orientation() const override { return TPrinterOrientation::poPortrait; }
    void SetOrientation(TPrinterOrientation) override {}
};

TEST(PrinterComboBox, ListsThePrintersWithNoneSelected)
{
    FakePrinters printers;
    CurrentPrinterGuard guard(printers);
    TQevPrinterComboBox box;
    box.show();
    EXPECT_EQ(box.count(), 3);
    EXPECT_EQ(box.SelectedPrinterIndex(), -1);
    EXPECT_EQ(box.SelectedPrinter(), QString());
    box.SetSelectedPrinter("Zweiter");
    EXPECT_EQ(box.SelectedPrinterIndex(), 1);
    // An unknown name clears the selection and does not keep the previous printer.
    box.SetSelectedPrinter("Unbekannt");
    EXPECT_EQ(box.SelectedPrinterIndex(), -1);
}

// Records what would be opened for as long as it exists, and reinstates the previous opener at its
// end. The opener holds a pointer to this object, so it must stay where it was created.
class OpenerRecord
{
public:
    OpenerRecord()
    {
        m_previous = TExecute::SetShellOpener([this](const TShellExecuteRequest& request) {
            Opened << request.Verb + u' ' + request.FileName;
            return 0;
        });
    }
    ~OpenerRecord() { TExecute::SetShellOpener(m_previous); }
    QStringList Opened;

private:
    TShellOpener m_previous;
};

TEST(UrlLabel, OpensItsUrlOrItsCaption)
{
    OpenerRecord opener;
    TUrlLabel label;
    label.setText(" https://example.org/caption ");
    label.resize(200, 20);
    // No URL is set yet, so the caption is opened, without its outer blanks. Once a URL is set, it
    // takes precedence.
    QTest::mouseClick(&label, Qt::LeftButton);
    label.SetURL(" https://example.org/url ");
    QTest::mouseClick(&label, Qt::LeftButton);
    EXPECT_EQ(opener.Opened, QStringList({"open https://example.org/caption", "open https://example.org/url"}));
}

TEST(ShadowArea, AlphaOfTheImages)
{
    const QColor grey(68, 68, 68);
    // The shadow fades away from the control. For the left part with depth 10, column 0 is
    // transparent and column 9 has 255 * 9 / 10 = 229.5, rounded to 230. The right part starts at
    // the control, so its column 0 is opaque. Corners are opaque at their inner pixel.
    const struct
    {
        TShadowPart part;
        int depth;
        QPoint pixel;
        int alpha;
    } cases[] = {
        {TShadowPart::Left, 10, {0, 0}, 0},
        {TShadowPart::Left, 10, {9, 0}, 230},
        {TShadowPart::Top, 10, {0, 9}, 230},
        {TShadowPart::Right, 10, {0, 0}, 255},
        {TShadowPart::TopLeft, 10, {9, 9}, 255},
        {TShadowPart::TopLeft, 10, {3, 1}, 0},
        {TShadowPart::BottomRight, 10, {0, 0}, 255},
        {TShadowPart::Left, 0, {0, 0}, 0},
    };
    for (const auto& each : cases) {
        const QImage image = ShadowImage(each.part, each.depth, grey);
        EXPECT_EQ(qAlpha(image.pixel(each.pixel)), each.alpha) << int(each.part) << " depth " << each.depth;
    }
    // A negative depth still yields an image of one pixel and not an empty one.
    EXPECT_EQ(ShadowImage(TShadowPart::TopLeft, -3, grey).size(), QSize(1, 1));
}

} // namespace
