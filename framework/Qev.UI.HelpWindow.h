#pragma once
// The program's own help window: the HTML help pages shown in a text browser where the
// desktop cannot open them (no browser installed). Links between the pages are followed,
// back and forward go through the pages seen, and the caption is the page's title.
// One window per process, created on first use. Main thread only.

#include <QWidget>

class QTextBrowser;
class QToolButton;

class THelpWindow final : public QWidget
{
    Q_OBJECT

public:
    /// Shows Page (a local HTML file) in the help window and brings the window to the front.
    /// The window belongs to the modal dialog in front, so that it can be used beside it,
    /// else to the active window; it never keeps the program from ending.
    static void ShowPage(const QString& page);
    /// The help window when it exists, else null.
    static THelpWindow* Instance();

    QTextBrowser& Browser() const { return *m_browser; }

private:
    explicit THelpWindow(QWidget* parent);
    void TakeOwner(QWidget* owner);
    void PlaceBeside(const QWidget& owner);

    static constexpr int MinimumReadableWidth = 480;
    static constexpr int MinimumReadableHeight = 300;

    QTextBrowser* m_browser = nullptr;
    QToolButton* m_back = nullptr;
    QToolButton* m_forward = nullptr;
};
