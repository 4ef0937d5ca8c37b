#pragma once
// The main window's presentations as data: the classic menus and tool bar, the ribbon with
// its application menu, and the booking list's pop-up menu. Each item names an action of
// ActionTable and may carry its own caption; the widgets are built from this in ui/.

#include <QList>
#include <QString>
#include <QStringList>

/// An entry of a classic menu, the grid's pop-up or the ribbon's application menu.
struct TMenuItem
{
    enum class Kind { Action, Separator, SubMenu, Heading };
    Kind Type = Kind::Action;
    /// The action's name (Kind::Action).
    QString Action;
    /// Its own caption; empty: the action's caption. A sub-menu's or a heading's text.
    QString Caption;
    /// False: shown without the action's picture.
    bool Picture = true;
    /// A sub-menu's entries.
    QList<TMenuItem> Items;
};

struct TMenu
{
    QString Caption;
    QList<TMenuItem> Items;
};

/// The menu bar MainMenu, from " &Datei " to " &Hilfe ".
QList<TMenu> ClassicMenus();
/// The tool bar ActionToolBar1, pictures only, as action names; "" separates groups. The
/// account button (KontoPopup) shows its caption beside the picture.
QStringList ClassicToolBar();
/// PopupMenuGrid.
QList<TMenuItem> GridPopupMenu();

enum class TRibbonItemKind { Button, SplitButton, DropDown, CheckBox, ButtonGroup };

struct TRibbonItem
{
    TRibbonItemKind Kind = TRibbonItemKind::Button;
    QString Action;
    /// Its own caption; empty: the action's caption. Button groups show none.
    QString Caption;
    QString KeyTip;
    bool Large = false;
    /// Starts a new row of small items.
    bool NewRow = false;
    /// A split button's or drop-down's menu, or a button group's buttons.
    QList<TRibbonItem> Items;
};

struct TRibbonGroup
{
    QString Caption;
    QString Hint;
    QList<TRibbonItem> Items;
};

struct TRibbonTab
{
    QString Caption;
    QString KeyTip;
    QList<TRibbonGroup> Groups;
};

struct TApplicationMenu
{
    QString Caption;
    QString KeyTip;
    /// Sub-menus whose first entries are their headings, and single actions.
    QList<TMenuItem> Items;
    /// The buttons at the menu's foot.
    QList<TMenuItem> Footer;
};

/// The tabs "Buchungen", "Import / Export", "Extras" and "Hilfe".
QList<TRibbonTab> RibbonTabs();
/// The menu behind the ribbon's "Datei" button.
TApplicationMenu RibbonApplicationMenu();
/// The caption of the application menu's section of recently imported sources.
inline const QString RecentImportsCaption = QStringLiteral("Kürzlich importierte Dateien");
