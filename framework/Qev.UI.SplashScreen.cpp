/*
 * Owns the one startup window and keeps it reachable through g_splash. TSplashScreen::Show creates
 * and paints it, SetSplashStatus and SetSplashTitle change its labels, and Hide frees it at once
 * or starts the form's own timer, which does so later. The form reads the application's title and
 * icon while it is built, so these must be set beforehand. Its minimise and close labels and its
 * link panel get their mouse handling from one event filter.
 */
#include "framework/Qev.UI.SplashScreen.h"

#include "framework/Qev.SystemUtils.h"
#include "framework/Qev.Version.h"
#include "platform/rtl/Application.h"
#include "platform/rtl/FormatSettings.h"

#include <QApplication>
#include <QGuiApplication>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QWindow>

namespace {

// A QPointer turns null by itself when the form is destroyed some other way, so the null tests
// below hold.
QPointer<TSplashForm> g_splash;

constexpr QSize DesignSize(512, 307);
const QString Grey = QStringLiteral("#808080");
const QString Black = QStringLiteral("#000000");

void FreeSplash()
{
    // The reference goes first, so that nothing reaches a splash being freed.
    TSplashForm* splash = g_splash;
    g_splash = nullptr;
    delete splash;
}

bool IsWhite(QRgb pixel)
{
    return qRed(pixel) == 255 && qGreen(pixel) == 255 && qBlue(pixel) == 255;
}

} // namespace

QPixmap SplashIconPixmap(const QIcon& icon)
{
    constexpr int Side = 48;
    QImage image(Side, Side, QImage::Format_ARGB32);
    image.fill(Qt::white);
    {
        // The inner scope ends the painter, so the drawing is complete before the pixels are
        // examined.
        QPainter painter(&image);
        icon.paint(&painter, 0, 0, Side, Side);
    }
    // A cleared pixel is black underneath, not white, so the upward pass stops at once in a column
    // already cleared. White between coloured pixels stays: with colour in rows 10 to 20 and 31 to
    // 40, rows 0 to 9 and 41 to 47 are cleared, 21 to 30 are kept.
    for (int x = 0; x < Side; ++x) {
        for (int y = 0; y < Side && IsWhite(image.pixel(x, y)); ++y)
            image.setPixel(x, y, qRgba(0, 0, 0, 0));
        for (int y = Side - 1; y >= 0 && IsWhite(image.pixel(x, y)); --y)
            image.setPixel(x, y, qRgba(0, 0, 0, 0));
    }
    // Scaled last, since smoothing blends neighbouring colours and the border would no longer be
    // pure white.
    return QPixmap::fromImage(image.scaled(128, 128, Qt::KeepAspectRatio, Qt::SmoothTransformation));
}

TSplashForm::TSplashForm()
    : QWidget(nullptr, Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
    , ApplicationIcon(new QLabel(this))
    , LabelTitle(AddLabel({167, 104, 337, 22}, 16, true, Black))
    , LabelStatus(AddLabel({167, 67, 226, 20}, 12, false, Grey))
    , LabelVersion(AddLabel({167, 91, 208, 14}, 12, false, Grey))
    , LabelEdition(AddLabel({166, 127, 337, 22}, 16, true, Black))
    , LabelMinimize(AddLabel({482, 8, 12, 14}, 12, false, Grey))
    , LabelClose(AddLabel({494, 8, 12, 14}, 12, false, Grey))
    , LabelMaker(AddLabel({167, 213, 337, 18}, 12, false, Grey))
    , PanelUrlClick(AddLabel({118, 266, 219, 33}, 12, true, QStringLiteral("#ffffff")))
{
    setAttribute(Qt::WA_TranslucentBackground);
    // Labels sit at fixed pixel positions, so the window must not change size.
    setFixedSize(DesignSize);
    ApplicationIcon->setGeometry(23, 50, 128, 128);
    ApplicationIcon->setPixmap(SplashIconPixmap(QApplication::windowIcon()));
    LabelStatus->setWordWrap(true);
    LabelStatus->setText(QStringLiteral("Loading..."));
    LabelTitle->setText(Application().Title());
    LabelVersion->setText(Format(QStringLiteral("%s: %s"),
                                 {QStringLiteral("Version"), TVersion::GetFileInfo(TFileInfoKey::fiProductVersion)}));
    LabelEdition->setFont([this] {
        QFont font = LabelEdition->font();
        font.setItalic(true);
        return font;
    }());
    LabelMinimize->setText(QStringLiteral("-"));
    LabelClose->setText(QStringLiteral("x"));
    for (QLabel* label : {LabelMinimize, LabelClose}) {
        label->setAlignment(Qt::AlignCenter);
        label->installEventFilter(this);
    }
    PanelUrlClick->setAlignment(Qt::AlignCenter);
    PanelUrlClick->setAutoFillBackground(true);
    PanelUrlClick->setStyleSheet(QStringLiteral("background: black; color: white;"));
    PanelUrlClick->installEventFilter(this);
    SetLinkCaption(QString());
    DestructionTimer.setSingleShot(true);
    // The timer is a member of the form, so deleting the form inside its own timeout would destroy
    // the sender during the signal; deleteLater waits until control is back in the event loop.
    // g_splash is cleared first so that a new Show builds a fresh form.
    connect(&DestructionTimer, &QTimer::timeout, this, [this] {
        DestructionTimer.stop();
        g_splash = nullptr;
        deleteLater();
    });
    // On a screen with 1920 x 1040 free pixels from (0, 0) the centre (959, 519) minus the form's
    // (255, 153) puts the window at (704, 366).
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

QLabel* TSplashForm::AddLabel(const QRect& bounds, int pixelSize, bool bold, const QString& colour)
{
    auto* label = new QLabel(this);
    QFont font = label->font();
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    label->setFont(font);
    label->setStyleSheet(QStringLiteral("color: %1;").arg(colour));
    label->setGeometry(bounds);
    return label;
}

void TSplashForm::SetLinkCaption(const QString& caption)
{
    PanelUrlClick->setText(caption);
    PanelUrlClick->setVisible(!caption.isEmpty());
}

void TSplashForm::paintEvent(QPaintEvent*)
{
    // Our own plain artwork: a light card with a coloured band on the left.
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Half a pixel inwards, the one pixel outline falls on pixel centres and stays sharp under
    // antialiasing.
    const QRectF card = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QLinearGradient background(card.topLeft(), card.bottomRight());
    background.setColorAt(0, QColor(0xfb, 0xfc, 0xfe));
    background.setColorAt(1, QColor(0xe4, 0xea, 0xf3));
    painter.setPen(QColor(0xb0, 0xb8, 0xc8));
    painter.setBrush(background);
    painter.drawRoundedRect(card, 10, 10);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0x2b, 0x5c, 0x9e));
    painter.drawRoundedRect(QRectF(card.left() + 12, card.top() + 40, 4, card.height() - 80), 2, 2);
}

void TSplashForm::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    // Dragging the background moves the window, as if it had a title bar.
    if (QWindow* window = windowHandle())
        window->startSystemMove();
}

bool TSplashForm::eventFilter(QObject* watched, QEvent* event)
{
    auto* label = qobject_cast<QLabel*>(watched);
    if (label == LabelMinimize || label == LabelClose) {
        switch (event->type()) {
        // Each change replaces the entire style sheet, in the same form AddLabel gave it.
        case QEvent::Enter: label->setStyleSheet(QStringLiteral("color: %1;").arg(Black)); break;
        case QEvent::Leave: label->setStyleSheet(QStringLiteral("color: %1;").arg(Grey)); break;
        case QEvent::MouseButtonRelease:
            if (label == LabelMinimize) {
                // Hidden, not freed: g_splash stays set, status texts still arrive and the next
                // Show brings the window back.
                hide();
            } else {
                Application().Terminate();
                QCoreApplication::quit();
            }
            return true;
        default: break;
        }
    } else if (label == PanelUrlClick && event->type() == QEvent::MouseButtonDblClick) {
        OpenLink();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void TSplashForm::OpenLink()
{
    if (!LinkTarget.isEmpty())
        TExecute::ShellExecute(nullptr, QStringLiteral("open"), LinkTarget, QString(), QString(), SW_SHOWNORMAL);
}

void TSplashScreen::Show()
{
    if (FindCmdLineSwitch(QStringLiteral("NOGUI")) || FindCmdLineSwitch(QStringLiteral("NOSPLASH")))
        return;
    if (!g_splash)
        g_splash = new TSplashForm();
    g_splash->show();
    g_splash->raise();
    // Paints at once, without waiting for an event loop that may not run yet during startup.
    g_splash->repaint();
}

void TSplashScreen::Hide(int pDelay)
{
    if (!g_splash)
        return;
    // The delayed way needs a running event loop, since the timer fires from there.
    if (pDelay <= 0)
        FreeSplash();
    else
        g_splash->DestructionTimer.start(pDelay);
}

TSplashForm* TSplashScreen::Form()
{
    return g_splash;
}

void SetSplashStatus(const QString& status)
{
    if (!g_splash)
        return;
    g_splash->LabelStatus->setText(status);
    g_splash->repaint();
}

void SetSplashTitle(const QString& title)
{
    if (!g_splash)
        return;
    g_splash->LabelTitle->setText(title);
    g_splash->repaint();
}
