/*
 * Makes a caption behave as a link: pressing the left button recolours it, releasing it restores
 * blue and opens Target while the pointer is still over the label.
 */
#include "framework/Qev.UI.UrlLabel.h"

#include "framework/Qev.LanguageModule.h"
#include "framework/Qev.SystemUtils.h"

#include <QAction>
#include <QGuiApplication>
#include <QClipboard>
#include <QMouseEvent>

TUrlLabel::TUrlLabel(QWidget* parent)
    : QLabel(parent)
{
    setCursor(Qt::PointingHandCursor);
    QFont underlined = font();
    underlined.setUnderline(true);
    setFont(underlined);
    SetTextColor(Qt::blue);
    setContextMenuPolicy(Qt::ActionsContextMenu);
    auto* copy = new QAction(LoadResString("Copy"), this);
    connect(copy, &QAction::triggered, this, [this] { QGuiApplication::clipboard()->setText(text()); });
    // ActionsContextMenu shows the widget's own actions, so adding the action is what fills the
    // menu.
    addAction(copy);
}

QString TUrlLabel::Target() const
{
    const QString url = m_url.trimmed();
    // Evaluated on each call, so without a URL a changed caption changes the link too.
    return url.isEmpty() ? text().trimmed() : url;
}

void TUrlLabel::Open()
{
    TExecute::ShellExecute(window(), QStringLiteral("open"), Target(), {}, {}, SW_SHOWNORMAL);
}

void TUrlLabel::SetTextColor(const QColor& color)
{
    QPalette colours = palette();
    colours.setColor(QPalette::WindowText, color);
    setPalette(colours);
}

void TUrlLabel::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        SetTextColor(m_activeColor);
    else if (event->button() == Qt::RightButton)
        emit RightClicked();
    QLabel::mousePressEvent(event);
}

void TUrlLabel::mouseReleaseEvent(QMouseEvent* event)
{
    QLabel::mouseReleaseEvent(event);
    if (event->button() != Qt::LeftButton)
        return;
    SetTextColor(Qt::blue);
    // Dragging off before releasing cancels: on a 100 x 20 label a release at (120, 10) opens
    // nothing.
    if (rect().contains(event->position().toPoint()))
        Open();
}
