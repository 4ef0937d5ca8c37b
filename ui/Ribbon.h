#pragma once
// TRibbon, the main window's menu widget when the option UseRibbonMenu is on: a tab row with
// the application menu "Datei" at its left and the help button "?" at its right, and below
// it one page per tab whose groups are framed boxes with their title underneath. Large items
// show a 32-pixel picture above the text, small ones stand three to a column. Every item
// presents one of the window's actions. Key tips: Alt and a tab's letter selects the tab and
// takes the keyboard focus, then an item's letter (1 to 4 for the navigation) triggers it;
// Escape gives the focus back; Alt+D opens the application menu. Main thread only.

#include "ui/MainMenus.h"

#include <QList>
#include <QPixmap>
#include <QWidget>

#include <functional>

class QAbstractButton;
class QMenu;
class QStackedWidget;
class QTabBar;
class QToolButton;

/// The pale disabled-mode copy of each picture: grey, a quarter as opaque, on a transparent
/// ground, so that on any background it looks fainter than the picture of an item that works.
QList<QPixmap> CreateDisabledImages(const QList<QPixmap>& source);

/// A ribbon caption: without its first "...", and "Buchungshistorie anzeigen" shortened to
/// "Buchungshistorie".
QString RibbonCaption(const QString& caption);

class TRibbon : public QWidget
{
    Q_OBJECT

public:
    TRibbon(const TWindowActions& actions, QWidget* parent);

    QTabBar* Tabs() const { return m_tabs; }
    QMenu* ApplicationMenu() const { return m_applicationMenu; }
    /// The button that presents the action on any tab, or nullptr.
    QWidget* ButtonFor(const QString& action) const;
    /// Selects the tab with that key tip and takes the keyboard focus; false when none has it.
    bool SelectTabByKeyTip(const QString& keyTip);
    void ShowApplicationMenu();

    /// Called before the application menu opens, with the menu and the action before which
    /// its recent entries go.
    std::function<void(QMenu& menu, QAction* before)> OnApplicationMenuShow;
    /// Escape in the ribbon: the window takes the focus back.
    std::function<void()> OnFocusReleased;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    struct TKeyTip
    {
        QString Key;
        QAbstractButton* Button;
    };

    QWidget* CreateTabRow(const TWindowActions& actions);
    QWidget* CreatePage(const TRibbonTab& tab, const TWindowActions& actions);
    QWidget* CreateGroup(const TRibbonGroup& group, const TWindowActions& actions, QList<TKeyTip>& keyTips);
    QToolButton* CreateButton(const TRibbonItem& item, const TWindowActions& actions, QWidget* parent);
    QWidget* CreateItem(const TRibbonItem& item, const TWindowActions& actions, QWidget* parent, QList<TKeyTip>& keyTips);
    void CreateApplicationMenu(const TWindowActions& actions);

    QTabBar* m_tabs = nullptr;
    QStackedWidget* m_pages = nullptr;
    QToolButton* m_applicationButton = nullptr;
    QMenu* m_applicationMenu = nullptr;
    QAction* m_firstApplicationItem = nullptr;
    QStringList m_tabKeyTips;
    QList<QList<TKeyTip>> m_itemKeyTips;
    QHash<QString, QWidget*> m_buttons;
};
