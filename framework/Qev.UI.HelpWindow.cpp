/*
 * Shows help pages in one window that is reused for the whole run. A request first picks the
 * owner, then creates the window or moves it to that owner, places it if it is hidden, and only
 * then loads the page and brings the window to the front. Back and forward follow the browser's
 * own history, which survives closing because the window is only hidden.
 */
#include "framework/Qev.UI.HelpWindow.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QPointer>
#include <QScreen>
#include <QTextBrowser>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

namespace {

QPointer<THelpWindow>& TheWindow()
{
    // The owner deletes the window as its child; the QPointer then turns null and the next request
    // builds a new one.
    static QPointer<THelpWindow> window;
    return window;
}

QToolButton* NavigationButton(const QString& caption, const QString& name, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setText(caption);
    button->setObjectName(name);
    button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    button->setEnabled(false);
    return button;
}

/// A window behind a modal dialog takes no input: the help goes with the dialog in front.
QWidget* OwnerWindow()
{
    if (QWidget* modal = QApplication::activeModalWidget())
        return modal;
    QWidget* active = QApplication::activeWindow();
    // The help window may be the active one itself, and it cannot become its own parent.
    return active && active != TheWindow().data() ? active->window() : nullptr;
}

} // namespace

THelpWindow::THelpWindow(QWidget* parent) : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("HelpWindow"));
    // An open help window must not keep the program running after its last other window has
    // closed.
    setAttribute(Qt::WA_QuitOnClose, false);
    auto* layout = new QVBoxLayout(this);
    auto* bar = new QHBoxLayout;
    m_back = NavigationButton(QStringLiteral("< &Zurück"), QStringLiteral("HelpBack"), this);
    m_forward = NavigationButton(QStringLiteral("&Vorwärts >"), QStringLiteral("HelpForward"), this);
    bar->addWidget(m_back);
    bar->addWidget(m_forward);
    bar->addStretch(1);
    layout->addLayout(bar);
    m_browser = new QTextBrowser(this);
    m_browser->setObjectName(QStringLiteral("HelpBrowser"));
    m_browser->setOpenExternalLinks(true);
    layout->addWidget(m_browser, 1);
    connect(m_back, &QToolButton::clicked, m_browser, &QTextBrowser::backward);
    connect(m_forward, &QToolButton::clicked, m_browser, &QTextBrowser::forward);
    // Both buttons start disabled and follow the browser's signals, so they can be clicked only
    // while there is a page to go to.
    connect(m_browser, &QTextBrowser::backwardAvailable, m_back, &QToolButton::setEnabled);
    connect(m_browser, &QTextBrowser::forwardAvailable, m_forward, &QToolButton::setEnabled);
    connect(m_browser, &QTextBrowser::sourceChanged, this,
            [this] { setWindowTitle(m_browser->documentTitle()); });
    resize(720, 600);
}

void THelpWindow::TakeOwner(QWidget* owner)
{
    // Returning early matters: setParent hides a window even when the owner stays the same.
    if (parentWidget() == owner)
        return;
    // setParent also resets the position, so the geometry is taken before and put back after. The
    // window stays hidden until ShowPage shows it.
    const QRect placed = geometry();
    setParent(owner, Qt::Window);
    setGeometry(placed);
}

void THelpWindow::PlaceBeside(const QWidget& owner)
{
    const QScreen* screen = owner.screen();
    if (!screen)
        return;
    const QRect room = screen->availableGeometry();
    const QRect dialog = owner.frameGeometry();
    // Not shown yet, the window has no frame of its own: the owner's tells its size.
    const QMargins frame(owner.geometry().left() - dialog.left(), owner.geometry().top() - dialog.top(),
                         dialog.right() - owner.geometry().right(), dialog.bottom() - owner.geometry().bottom());
    // The smallest acceptable outer size, frame included, because the sides below are measured in
    // outer pixels.
    const QSize readable = QSize(qMax(MinimumReadableWidth, minimumSizeHint().width()), MinimumReadableHeight)
                           .grownBy(frame);
    const QSize wanted(qMin(720, room.width()), qMin(600, room.height()));
    // Right, left, below or above the dialog, narrower or lower where the screen has less
    // room, as long as a page can still be read; else at the screen's right edge.
    const QRect sides[] = {QRect(QPoint(dialog.right() + 1, dialog.top()), room.bottomRight()),
                           QRect(QPoint(room.left(), dialog.top()), QPoint(dialog.left() - 1, room.bottom())),
                           QRect(QPoint(dialog.left(), dialog.bottom() + 1), room.bottomRight()),
                           QRect(QPoint(dialog.left(), room.top()), QPoint(room.right(), dialog.top() - 1))};
    // The fallback may cover the dialog. On a screen 1920 wide starting at 0, a window 720 wide
    // begins at x = 1200.
    QRect placed(QPoint(room.right() + 1 - wanted.width(), qMax(room.top(), dialog.top())), wanted);
    for (const QRect& side : sides) {
        // A dialog reaching past the screen edge gives a side of zero or negative size, which is
        // skipped here too.
        if (side.width() < readable.width() || side.height() < readable.height())
            continue;
        placed = QRect(side.topLeft(), wanted.boundedTo(side.size()));
        // Left of the dialog the window must touch it, not the screen edge: with the dialog at x =
        // 800, a width of 720 covers 80 to 799. The side above is likewise aligned to its bottom.
        if (&side == &sides[1])
            placed.moveRight(side.right());
        if (&side == &sides[3])
            placed.moveBottom(side.bottom());
        break;
    }
    // setGeometry takes the area without the frame, so the margins come off last, after the outer
    // rectangle has been cut to the screen.
    setGeometry(placed.intersected(room).marginsRemoved(frame));
}

void THelpWindow::ShowPage(const QString& page)
{
    QWidget* owner = OwnerWindow();
    if (!TheWindow())
        TheWindow() = new THelpWindow(owner);
    else
        TheWindow()->TakeOwner(owner);
    THelpWindow& window = *TheWindow();
    // The user reads the help beside the dialog asked from; once moved, it stays where put.
    if (!window.isVisible() && owner)
        window.PlaceBeside(*owner);
    window.m_browser->setSource(QUrl::fromLocalFile(page));
    window.show();
    // A window already open may lie behind others, where show alone changes nothing.
    window.raise();
    window.activateWindow();
}

THelpWindow* THelpWindow::Instance()
{
    // Null before the first page is shown and after an owner has taken the window with it.
    return TheWindow();
}
