/*
 * Follows the splash screen from Show through its status texts and mouse clicks to Hide, and
 * checks how an icon becomes a pixmap with transparent surroundings. The form is reached through
 * static calls, so it belongs to the process and not to a test. The fixture therefore clears it
 * away after each test, together with the command line and the application state.
 */
#include "framework/Qev.UI.SplashScreen.h"

#include "platform/rtl/Application.h"

#include <QApplication>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>

#include <gtest/gtest.h>

namespace {

class SplashTest : public ::testing::Test
{
protected:
    ~SplashTest() override
    {
        // One test leaves a suppressing switch in the command line and another leaves the
        // application terminated; both would otherwise carry over into the next test.
        TSplashScreen::Hide(0);
        SetCommandLine({QStringLiteral("velmo")});
        Application().Reset();
    }
};

TEST_F(SplashTest, SwitchesThatSuppressItCreateNothing)
{
    for (const char* suppressing : {"/NOSPLASH", "-nogui"}) {
        SetCommandLine({QStringLiteral("velmo"), QString::fromLatin1(suppressing)});
        TSplashScreen::Show();
        EXPECT_EQ(TSplashScreen::Form(), nullptr) << suppressing;
        // With no form in existence, the text calls and a delayed Hide must do nothing, and must
        // not create one either.
        SetSplashStatus("wird geladen...");
        SetSplashTitle("Velmo");
        TSplashScreen::Hide(150);
        EXPECT_EQ(TSplashScreen::Form(), nullptr) << suppressing;
    }
}

TEST_F(SplashTest, ShowsTitleVersionAndStatus)
{
    Application().SetTitle("Velmo");
    TSplashScreen::Show();
    TSplashForm* splash = TSplashScreen::Form();
    ASSERT_NE(splash, nullptr);
    EXPECT_TRUE(splash->isVisible());
    EXPECT_EQ(splash->LabelTitle->text(), "Velmo");
    EXPECT_EQ(splash->LabelStatus->text(), "Loading...");
    EXPECT_TRUE(splash->LabelVersion->text().startsWith("Version: ")) << splash->LabelVersion->text().toStdString();
    SetSplashStatus("Kopiere Bankleitzahlen...");
    EXPECT_EQ(splash->LabelStatus->text(), "Kopiere Bankleitzahlen...");
    TSplashScreen::Show();
    EXPECT_EQ(TSplashScreen::Form(), splash) << "one splash at a time";
}

TEST_F(SplashTest, ALaterHideRestartsTheWait)
{
    TSplashScreen::Show();
    TSplashScreen::Hide(5000);
    // This refers to a member of the form, so it is valid only while the form lives. No event loop
    // runs in this test, so the 150 ms wait cannot fire before the checks.
    const QTimer& timer = TSplashScreen::Form()->DestructionTimer;
    EXPECT_TRUE(timer.isActive());
    TSplashScreen::Hide(150);
    EXPECT_TRUE(timer.isActive());
    EXPECT_EQ(timer.interval(), 150);
    EXPECT_LT(timer.remainingTime(), 1000) << "the long wait is gone";
    EXPECT_NE(TSplashScreen::Form(), nullptr) << "still there while the wait runs";
}

TEST_F(SplashTest, HideWithoutDelayFreesItAtOnce)
{
    TSplashScreen::Show();
    // A QPointer turns null when its object is destroyed. This shows that the form is really
    // deleted before Hide returns, and not merely forgotten by the accessor.
    QPointer<TSplashForm> splash = TSplashScreen::Form();
    TSplashScreen::Hide(-1);
    EXPECT_EQ(TSplashScreen::Form(), nullptr);
    EXPECT_TRUE(splash.isNull());
}

void Click(QWidget* widget)
{
    const QPointF inside(widget->width() / 2.0, widget->height() / 2.0);
    QMouseEvent release(QEvent::MouseButtonRelease, inside, widget->mapToGlobal(inside), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    // The event is delivered before this returns, so it can live on the stack. It goes straight to
    // the widget, which is why the close mark still reacts after the form has been hidden.
    QApplication::sendEvent(widget, &release);
}

TEST_F(SplashTest, CloseMarkEndsTheProgramAndMinusOnlyHides)
{
    TSplashScreen::Show();
    TSplashForm* splash = TSplashScreen::Form();
    Click(splash->LabelMinimize);
    EXPECT_FALSE(splash->isVisible());
    EXPECT_FALSE(Application().Terminated());
    Click(splash->LabelClose);
    EXPECT_TRUE(Application().Terminated());
}

TEST(SplashIcon, WhiteSurroundingsBecomeTransparentButNotWhiteInside)
{
    QPixmap art(48, 48);
    art.fill(Qt::white);
    {
        // The inner block ends the painter before the pixmap is used.
        QPainter painter(&art);
        painter.fillRect(8, 8, 32, 32, Qt::darkBlue);
        painter.fillRect(20, 20, 8, 8, Qt::white);
    }
    // The art grows from 48 to 128 pixels, so 64 corresponds to 24 in the art, inside the white
    // square, and 30 to about 11, in the blue. White enclosed by blue stays opaque, so colour
    // alone does not decide what becomes transparent.
    const QImage icon = SplashIconPixmap(QIcon(art)).toImage();
    ASSERT_EQ(icon.size(), QSize(128, 128));
    EXPECT_EQ(qAlpha(icon.pixel(2, 2)), 0) << "corner";
    EXPECT_EQ(qAlpha(icon.pixel(64, 2)), 0) << "above the art";
    EXPECT_EQ(qAlpha(icon.pixel(64, 125)), 0) << "below the art";
    EXPECT_EQ(icon.pixel(64, 64), qRgb(255, 255, 255)) << "white inside stays";
    EXPECT_EQ(qAlpha(icon.pixel(30, 30)), 255);
}

} // namespace
