#pragma once
// The splash window shown while the program starts: icon, title, version and a status
// line. The first form shown removes it 150 ms later, a modal dialog at once. NOGUI and
// NOSPLASH suppress it. Main thread only; every entry point does nothing without a splash.

#include <QPixmap>
#include <QString>
#include <QTimer>
#include <QWidget>

class QIcon;
class QLabel;

class TSplashForm : public QWidget
{
    Q_OBJECT
public:
    TSplashForm();

    QLabel* ApplicationIcon;
    QLabel* LabelTitle;
    QLabel* LabelStatus;
    QLabel* LabelVersion;
    QLabel* LabelEdition;
    QLabel* LabelMinimize;
    QLabel* LabelClose;
    QLabel* LabelMaker;
    QLabel* PanelUrlClick;
    QTimer DestructionTimer;
    /// Opened by a double-click on the link panel; empty: nothing to open.
    QString LinkTarget;

    /// Sets the link panel's caption; an empty one hides the panel.
    void SetLinkCaption(const QString& caption);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QLabel* AddLabel(const QRect& bounds, int pixelSize, bool bold, const QString& colour);
    void OpenLink();
};

class TSplashScreen
{
public:
    TSplashScreen() = delete;
    /// Creates the splash unless NOGUI or NOSPLASH is given, and brings it to the front.
    static void Show();
    /// 0 or less frees the splash at once; more lets it go after that many ms (a later call
    /// restarts the wait).
    static void Hide(int pDelay);
    /// The splash; null when there is none.
    static TSplashForm* Form();
};

void SetSplashStatus(const QString& status);
void SetSplashTitle(const QString& title);

/// The icon at 48 x 48 with its white surroundings made transparent (each pixel column from
/// the top and from the bottom up to the first pixel that is not white), stretched to 128.
QPixmap SplashIconPixmap(const QIcon& icon);
