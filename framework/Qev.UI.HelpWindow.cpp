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
    return active && active != TheWindow().data() ? active->window() : nullptr;
}

} // namespace

THelpWindow::THelpWindow(QWidget* parent) : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("HelpWindow"));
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
    connect(m_browser, &QTextBrowser::backwardAvailable, m_back, &QToolButton::setEnabled);
    connect(m_browser, &QTextBrowser::forwardAvailable, m_forward, &QToolButton::setEnabled);
    connect(m_browser, &QTextBrowser::sourceChanged, this,
            [this] { setWindowTitle(m_browser->documentTitle()); });
    resize(720, 600);
}

void THelpWindow::TakeOwner(QWidget* owner)
{
    if (parentWidget() == owner)
        return;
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
    const int rightRoom = room.right() - dialog.right();
    const int leftRoom = dialog.left() - room.left();
    const bool right = rightRoom >= leftRoom;
    const int side = right ? rightRoom : leftRoom;
    // Narrower rather than over the dialog, as long as a page can still be read.
    // Not shown yet, the window has no frame of its own: the owner's tells its size.
    const QMargins frame(owner.geometry().left() - dialog.left(), owner.geometry().top() - dialog.top(),
                         dialog.right() - owner.geometry().right(), dialog.bottom() - owner.geometry().bottom());
    const int readable = qMax(MinimumReadableWidth, minimumSizeHint().width()) + frame.left() + frame.right();
    const bool fits = side >= readable;
    const int width = fits ? qMin(720, side) : 720;
    const int left = fits ? (right ? dialog.right() + 1 : dialog.left() - width) : room.right() + 1 - width;
    const int height = qMin(600, room.height());
    const int top = qBound(room.top(), dialog.top(), room.bottom() + 1 - height);
    setGeometry(QRect(left, top, width, height).marginsRemoved(frame));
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
    window.raise();
    window.activateWindow();
}

THelpWindow* THelpWindow::Instance()
{
    return TheWindow();
}
