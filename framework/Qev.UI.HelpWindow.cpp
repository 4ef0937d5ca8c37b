#include "framework/Qev.UI.HelpWindow.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QPointer>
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

void THelpWindow::ShowPage(const QString& page)
{
    QWidget* owner = OwnerWindow();
    if (!TheWindow())
        TheWindow() = new THelpWindow(owner);
    else
        TheWindow()->TakeOwner(owner);
    THelpWindow& window = *TheWindow();
    window.m_browser->setSource(QUrl::fromLocalFile(page));
    window.show();
    window.raise();
    window.activateWindow();
}

THelpWindow* THelpWindow::Instance()
{
    return TheWindow();
}
