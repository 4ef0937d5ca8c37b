/*
 * Builds the ribbon from the tables RibbonTabs and RibbonApplicationMenu and keeps it in step with
 * the window's actions. The constructor creates the tab row first, then one page per tab with its
 * groups and items, then the application menu. Tabs, pages and the two key tip lists share one
 * index, so they must be filled in the same order. Buttons show actions of their own that present
 * the window's, which lets captions, tips and pale pictures differ from the menus. After a tab is
 * selected by key, the ribbon holds the focus and keyPressEvent turns the next letter into a
 * click.
 */
#include "ui/Ribbon.h"

#include <QAction>
#include <QCheckBox>
#include <QFrame>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QStackedWidget>
#include <QTabBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

constexpr int LargePicture = 32;
constexpr int SmallPicture = 16;
// A column of a group holds this many small items, and a large item spans as many rows.
constexpr int SmallRows = 3;
/// What remains of a disabled picture's opacity (64 of 255, as the pale blue layer of
/// 192 left of the picture itself).
constexpr double DisabledOpacity = 0.25;

/// The tool tip names the item's key tip beside its caption and hint.
QString KeyTipToolTip(const QString& caption, const QString& hint, const QString& keyTip)
{
    QString tip = QString(caption).remove(QLatin1Char('&'));
    if (!keyTip.isEmpty())
        tip += QStringLiteral(" (Taste %1)").arg(keyTip);
    // A hint that only repeats the caption is left out; the comparison ignores the mnemonic sign.
    if (!hint.isEmpty() && hint != QString(caption).remove(QLatin1Char('&')))
        tip += QLatin1Char('\n') + hint;
    return tip;
}

/// Large captions take two lines, broken at the blank nearest the middle.
QString TwoLines(const QString& caption)
{
    // Example: "Neue Buchung anlegen" has 20 characters, so the middle is 10. The blanks at 4 and
    // 12 are 6 and 2 away, and the break falls at 12: "Neue Buchung" over "anlegen". At equal
    // distance the left blank wins; a caption without a blank stays on one line.
    const int middle = int(caption.size()) / 2;
    int best = -1;
    for (int at = 0; at < caption.size(); ++at)
        if (caption.at(at) == QLatin1Char(' ') && (best < 0 || qAbs(at - middle) < qAbs(best - middle)))
            best = at;
    return best < 0 ? caption : caption.left(best) + QLatin1Char('\n') + caption.mid(best + 1);
}

// Goes down through the submenus, so their entries are shortened too.
void ShortenCaptions(QMenu& menu)
{
    for (QAction* entry : menu.actions()) {
        entry->setText(RibbonCaption(entry->text()));
        if (entry->menu())
            ShortenCaptions(*entry->menu());
    }
}

// Works on a copy of the icon: addPixmap detaches it, and other holders of the same picture keep
// theirs unchanged. Both sizes are added, because an item may be shown large or small.
void AddDisabledPictures(QAction& item)
{
    QIcon icon = item.icon();
    if (icon.isNull())
        return;
    QList<QPixmap> pictures;
    for (int size : {SmallPicture, LargePicture})
        pictures << icon.pixmap(size, size);
    for (const QPixmap& pale : CreateDisabledImages(pictures))
        icon.addPixmap(pale, QIcon::Disabled);
    item.setIcon(icon);
}

} // namespace

// Returns one picture for each source picture, in the same order. Each is turned grey pixel by
// pixel and then painted at reduced opacity on a transparent ground.
QList<QPixmap> CreateDisabledImages(const QList<QPixmap>& source)
{
    QList<QPixmap> target;
    // A tinted ground made a disabled picture look more alive than the grey pictures of
    // enabled items: the copy keeps no colour of its own and lets the ground show through.
    for (const QPixmap& picture : source) {
        // Plain ARGB32 rather than the premultiplied form: there the colour values would already
        // be scaled by alpha, and half-transparent edges would come out too dark.
        QImage grey = picture.toImage().convertToFormat(QImage::Format_ARGB32);
        for (int y = 0; y < grey.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(grey.scanLine(y));
            for (int x = 0; x < grey.width(); ++x) {
                // qGray weighs the channels as (11 r + 16 g + 5 b) / 32. Pure red gives 2805 / 32,
                // so 87 in all three channels, while the pixel keeps its alpha until the painter
                // lowers it.
                const int level = qGray(line[x]);
                line[x] = qRgba(level, level, level, qAlpha(line[x]));
            }
        }
        QImage pale(picture.size(), QImage::Format_ARGB32_Premultiplied);
        pale.fill(Qt::transparent);
        {
            // The block ends the painter before the image is converted; an image should not be
            // read while it is still being painted on.
            QPainter painter(&pale);
            painter.setOpacity(DisabledOpacity);
            painter.drawImage(0, 0, grey);
        }
        QPixmap result = QPixmap::fromImage(pale);
        result.setDevicePixelRatio(picture.devicePixelRatio());
        target << result;
    }
    return target;
}

QString RibbonCaption(const QString& caption)
{
    QString shortened = caption;
    // Only the first three dots go: "Datei erneut schreiben..." becomes "Datei erneut schreiben".
    const qsizetype dots = shortened.indexOf(QStringLiteral("..."));
    if (dots >= 0)
        shortened.remove(dots, 3);
    const QString history = QStringLiteral(" anzeigen");
    // Compared without the mnemonic on a copy, but cut from the text that still has it:
    // "&Buchungshistorie anzeigen" loses its last 9 characters and becomes "&Buchungshistorie".
    // Other captions keep their verb.
    if (QString(shortened).remove(QLatin1Char('&')).compare(QStringLiteral("Buchungshistorie anzeigen"), Qt::CaseInsensitive) == 0)
        shortened.chop(history.size());
    return shortened;
}

TRibbon::TRibbon(const TWindowActions& actions, QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("Ribbon1"));
    setWindowTitle(QStringLiteral("Velmo"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 0);
    layout->setSpacing(0);
    layout->addWidget(CreateTabRow(actions));
    m_pages = new QStackedWidget(this);
    m_pages->setObjectName(QStringLiteral("RibbonPages"));
    for (const TRibbonTab& tab : RibbonTabs())
        m_pages->addWidget(CreatePage(tab, actions));
    layout->addWidget(m_pages);
    // Possible only now that CreateTabRow has made m_tabs and the pages exist in tab order, so
    // that a tab's index is also its page's index.
    connect(m_tabs, &QTabBar::currentChanged, m_pages, &QStackedWidget::setCurrentIndex);
    CreateApplicationMenu(actions);
}

QWidget* TRibbon::CreateTabRow(const TWindowActions& actions)
{
    auto* row = new QWidget(this);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    m_applicationButton = new QToolButton(row);
    m_applicationButton->setObjectName(QStringLiteral("ApplicationMenuButton"));
    m_applicationButton->setPopupMode(QToolButton::InstantPopup);
    // No control of the ribbon takes the focus on a click, so the field being edited keeps it.
    m_applicationButton->setFocusPolicy(Qt::NoFocus);
    layout->addWidget(m_applicationButton);
    m_tabs = new QTabBar(row);
    m_tabs->setObjectName(QStringLiteral("RibbonTabs"));
    m_tabs->setDrawBase(false);
    m_tabs->setFocusPolicy(Qt::NoFocus);
    for (const TRibbonTab& tab : RibbonTabs()) {
        // addTab returns the new index, which the tool tip needs. The key tip is appended in the
        // same pass and so has the same index.
        m_tabs->setTabToolTip(m_tabs->addTab(tab.Caption), KeyTipToolTip(tab.Caption, {}, QStringLiteral("Alt+") + tab.KeyTip));
        m_tabKeyTips << tab.KeyTip;
    }
    layout->addWidget(m_tabs);
    layout->addStretch(1);
    // Shows the help's table of contents, as "Inhalt" does.
    auto* help = new QToolButton(row);
    help->setObjectName(QStringLiteral("RibbonHelpButton"));
    auto* helpItem = new QAction(help);
    PresentAction(helpItem, actions.value(QStringLiteral("HelpInhalt")), QStringLiteral("?"));
    // Without a picture the button falls back to its text, the question mark.
    helpItem->setIcon({});
    helpItem->setToolTip(QStringLiteral("Hilfe"));
    help->setDefaultAction(helpItem);
    help->setAutoRaise(true);
    help->setFocusPolicy(Qt::NoFocus);
    layout->addWidget(help);
    return row;
}

QWidget* TRibbon::CreatePage(const TRibbonTab& tab, const TWindowActions& actions)
{
    auto* page = new QWidget(m_pages);
    page->setObjectName(QStringLiteral("RibbonPage_") + tab.KeyTip);
    auto* layout = new QHBoxLayout(page);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->setSpacing(3);
    QList<TKeyTip> keyTips;
    for (const TRibbonGroup& group : tab.Groups)
        layout->addWidget(CreateGroup(group, actions, keyTips));
    layout->addStretch(1);
    // One list for the whole page, collected over its groups. An empty page adds an empty list,
    // which keeps the index equal to the tab's.
    m_itemKeyTips << keyTips;
    return page;
}

QWidget* TRibbon::CreateGroup(const TRibbonGroup& group, const TWindowActions& actions, QList<TKeyTip>& keyTips)
{
    auto* frame = new QFrame(this);
    frame->setObjectName(QStringLiteral("RibbonGroup_") + group.Caption);
    frame->setFrameShape(QFrame::StyledPanel);
    frame->setToolTip(group.Hint);
    frame->setStatusTip(group.Hint);
    auto* layout = new QVBoxLayout(frame);
    layout->setContentsMargins(3, 2, 3, 1);
    layout->setSpacing(1);
    auto* items = new QGridLayout;
    items->setSpacing(1);
    int column = 0;
    int row = 0;
    for (const TRibbonItem& item : group.Items) {
        QWidget* widget = CreateItem(item, actions, frame, keyTips);
        if (item.Large) {
            // A large item always starts a column of its own. Example: two small items fill rows 0
            // and 1 of column 0; a large one then moves to column 1 and leaves column 2, row 0 for
            // the next item.
            if (row > 0)
                ++column;
            items->addWidget(widget, 0, column++, SmallRows, 1, Qt::AlignTop);
            row = 0;
            continue;
        }
        items->addWidget(widget, row, column, Qt::AlignLeft);
        // After the third small item the next one starts at the top of a new column.
        if (++row == SmallRows) {
            row = 0;
            ++column;
        }
    }
    layout->addLayout(items, 1);
    auto* title = new QLabel(group.Caption, frame);
    title->setAlignment(Qt::AlignHCenter);
    // Disabled only to paint the group's title paler than the items.
    title->setEnabled(false);
    layout->addWidget(title);
    return frame;
}

QToolButton* TRibbon::CreateButton(const TRibbonItem& item, const TWindowActions& actions, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setAutoRaise(true);
    button->setFocusPolicy(Qt::NoFocus);
    // The button owns this action, so its text and tool tip can change without touching the
    // window's action.
    auto* presented = new QAction(button);
    QAction* action = actions.value(item.Action);
    if (action) {
        PresentAction(presented, action, item.Caption.isEmpty() ? QString() : RibbonCaption(item.Caption));
        AddDisabledPictures(*presented);
        const QString caption = presented->text();
        presented->setToolTip(KeyTipToolTip(caption, action->statusTip(), item.KeyTip));
        // Setting the tool tip makes the action report a change again, but an unchanged text is
        // not reported, so the second pass ends it.
        connect(presented, &QAction::changed, button, [presented, action, keyTip = item.KeyTip] {
            presented->setToolTip(KeyTipToolTip(presented->text(), action->statusTip(), keyTip));
        });
        // Only buttons with a window action can be found by ButtonFor. A later item with the same
        // action replaces the earlier one.
        m_buttons.insert(item.Action, button);
    } else {
        presented->setText(RibbonCaption(item.Caption));
        presented->setToolTip(KeyTipToolTip(item.Caption, {}, item.KeyTip));
    }
    button->setDefaultAction(presented);
    button->setObjectName(QStringLiteral("Ribbon_") + (item.Action.isEmpty() ? QString(item.Caption).remove(u'&') : item.Action));
    if (item.Large) {
        button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        button->setIconSize(QSize(LargePicture, LargePicture));
        // The text follows the action; two lines keep the large buttons narrow.
        auto wrap = [button, presented] { button->setText(TwoLines(presented->iconText())); };
        wrap();
        // The button takes over the action's text whenever the action changes, so the line break
        // has to be put in again each time.
        connect(presented, &QAction::changed, button, wrap);
    } else {
        button->setToolButtonStyle(item.Caption.isEmpty() && item.Kind == TRibbonItemKind::Button && !action
                                       ? Qt::ToolButtonIconOnly
                                       : Qt::ToolButtonTextBesideIcon);
        button->setIconSize(QSize(SmallPicture, SmallPicture));
    }
    return button;
}

// Creates the widget for one table entry and appends its key tip to the page's list. A button
// group adds a tip for each member and none for itself.
QWidget* TRibbon::CreateItem(const TRibbonItem& item, const TWindowActions& actions, QWidget* parent, QList<TKeyTip>& keyTips)
{
    switch (item.Kind) {
    case TRibbonItemKind::CheckBox: {
        // A check box has no form without an action: the entry must name one of the window's
        // actions, since it is used at once.
        QAction* action = actions.value(item.Action);
        // Without its mnemonic: Alt and a letter select the tabs.
        auto* box = new QCheckBox(RibbonCaption(item.Caption).remove(u'&'), parent);
        box->setObjectName(QStringLiteral("Ribbon_") + item.Action);
        box->setFocusPolicy(Qt::NoFocus);
        box->setToolTip(KeyTipToolTip(item.Caption, action->statusTip(), item.KeyTip));
        auto follow = [box, action] {
            // Keeps the box from reporting the state it is only copying.
            const QSignalBlocker blocker(box);
            box->setChecked(action->isChecked());
            box->setEnabled(action->isEnabled());
        };
        follow();
        connect(action, &QAction::changed, box, follow);
        // clicked comes from the user or from click(), not from setChecked, so following the
        // action can't trigger it again.
        connect(box, &QCheckBox::clicked, action, [action] { action->trigger(); });
        keyTips << TKeyTip{item.KeyTip, box};
        return box;
    }
    case TRibbonItemKind::ButtonGroup: {
        auto* group = new QWidget(parent);
        auto* layout = new QHBoxLayout(group);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        for (const TRibbonItem& member : item.Items) {
            QToolButton* button = CreateButton(member, actions, group);
            // Replaces the style chosen in CreateButton: members of a group show only their
            // pictures.
            button->setToolButtonStyle(Qt::ToolButtonIconOnly);
            layout->addWidget(button);
            keyTips << TKeyTip{member.KeyTip, button};
        }
        return group;
    }
    case TRibbonItemKind::SplitButton:
    case TRibbonItemKind::DropDown: {
        QToolButton* button = CreateButton(item, actions, parent);
        // A drop-down of its own shows the picture of its first entry.
        if (QAction* first = item.Items.isEmpty() ? nullptr : actions.value(item.Items.first().Action);
            first && !actions.value(item.Action)) {
            button->defaultAction()->setIcon(first->icon());
            AddDisabledPictures(*button->defaultAction());
        }
        auto* menu = new QMenu(button);
        for (const TRibbonItem& entry : item.Items)
            AddItem(menu, actions.value(entry.Action), entry.Caption.isEmpty() ? QString() : RibbonCaption(entry.Caption));
        button->setMenu(menu);
        // With a split button the face runs the action and the arrow opens the menu; with a
        // drop-down the whole button opens it.
        button->setPopupMode(item.Kind == TRibbonItemKind::SplitButton ? QToolButton::MenuButtonPopup
                                                                       : QToolButton::InstantPopup);
        keyTips << TKeyTip{item.KeyTip, button};
        return button;
    }
    case TRibbonItemKind::Button:
        break;
    }
    QToolButton* button = CreateButton(item, actions, parent);
    keyTips << TKeyTip{item.KeyTip, button};
    return button;
}

void TRibbon::CreateApplicationMenu(const TWindowActions& actions)
{
    const TApplicationMenu layout = RibbonApplicationMenu();
    m_applicationMenu = new QMenu(m_applicationButton);
    m_applicationMenu->setObjectName(QStringLiteral("ApplicationMenu"));
    AddMenuItems(*m_applicationMenu, layout.Items, actions);
    // Taken before the foot is added and null for a menu without entries. OnApplicationMenuShow
    // receives it together with the menu.
    m_firstApplicationItem = m_applicationMenu->actions().value(0);
    ShortenCaptions(*m_applicationMenu);
    m_applicationMenu->addSeparator();
    // The foot keeps "Einstellungen...": the dialog it opens is known by that name.
    AddMenuItems(*m_applicationMenu, layout.Footer, actions);
    m_applicationButton->setText(layout.Caption);
    m_applicationButton->setToolTip(KeyTipToolTip(layout.Caption, {}, QStringLiteral("Alt+") + layout.KeyTip));
    m_applicationButton->setMenu(m_applicationMenu);
    // The hook is looked up at each opening, so the window may set it after the ribbon has been
    // built.
    connect(m_applicationMenu, &QMenu::aboutToShow, this, [this] {
        if (OnApplicationMenuShow)
            OnApplicationMenuShow(*m_applicationMenu, m_firstApplicationItem);
    });
}

QWidget* TRibbon::ButtonFor(const QString& action) const
{
    // Null for an action without a ribbon button; check boxes are not entered here.
    return m_buttons.value(action);
}

// The typed letter is made upper case, the table's is taken as it stands. False leaves tab and
// focus as they were, so the caller can use the key otherwise.
bool TRibbon::SelectTabByKeyTip(const QString& keyTip)
{
    const qsizetype index = m_tabKeyTips.indexOf(keyTip.toUpper());
    if (index < 0)
        return false;
    m_tabs->setCurrentIndex(int(index));
    // The ribbon needs the focus itself, or the following letter would not reach keyPressEvent.
    setFocus(Qt::ShortcutFocusReason);
    return true;
}

void TRibbon::ShowApplicationMenu()
{
    m_applicationButton->showMenu();
}

// Escape gives the focus back through OnFocusReleased. Another key is looked up among the items of
// the current tab only.
void TRibbon::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        if (OnFocusReleased)
            OnFocusReleased();
        return;
    }
    const QString key = event->text().toUpper();
    // Keys without text, such as function keys, and those with a modifier are left to the base
    // class. As the key is not empty, items without a key tip can't match.
    if (!key.isEmpty() && event->modifiers() == Qt::NoModifier) {
        for (const TKeyTip& tip : m_itemKeyTips.value(m_tabs->currentIndex())) {
            // A disabled item is passed over and the search goes on; without a match the event
            // goes to the base class.
            if (tip.Key == key && tip.Button->isEnabled()) {
                tip.Button->click();
                return;
            }
        }
    }
    QWidget::keyPressEvent(event);
}
