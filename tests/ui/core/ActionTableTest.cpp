/*
 * Checks the action table and the menu, tool bar and ribbon layouts that refer to its rows by
 * name. The table tests look at the rows themselves: their count, the uniqueness of names and
 * shortcuts, and a few texts. The layout tests walk nested items and look names up with
 * FindActionRow, which gives null for an unknown one, so a layout entry whose action was renamed
 * or dropped fails here.
 */
#include "ui/core/ActionTable.h"
#include "ui/core/MenuLayout.h"

#include <QKeySequence>
#include <QSet>

#include <gtest/gtest.h>

namespace {

TEST(ActionTableTest, HoldsTheFiftyThreeActionsOnceEachWithEachShortcutOnOneAction)
{
    const auto rows = ActionTable();
    // Stops the test on a wrong count, so front() and back() are not reached on an empty table.
    ASSERT_EQ(rows.size(), 53u);
    EXPECT_STREQ(rows.front().Name, "FilePrintSetup1");
    EXPECT_STREQ(rows.back().Name, "ActionMandateManager");
    QSet<QString> names;
    QSet<QString> shortcuts;
    for (const TActionRow& row : rows) {
        EXPECT_FALSE(names.contains(QString::fromLatin1(row.Name))) << row.Name;
        names.insert(QString::fromLatin1(row.Name));
        // Parsing and printing through QKeySequence gives different spellings one text: "ctrl+b"
        // and "Ctrl+B" count as the same shortcut. Rows without a shortcut give an empty text and
        // are skipped, as they may repeat.
        const QString shortcut = QKeySequence(QString::fromLatin1(row.Shortcut)).toString();
        if (shortcut.isEmpty())
            continue;
        EXPECT_FALSE(shortcuts.contains(shortcut)) << row.Name << " shares " << row.Shortcut;
        shortcuts.insert(shortcut);
    }
    EXPECT_STREQ(FindActionRow("ABLZ")->Shortcut, "Ctrl+B");
    EXPECT_STREQ(FindActionRow("ActionSendSEPA")->Shortcut, "") << "Ctrl+B runs the bank-code search only";
    EXPECT_EQ(FindActionRow("Nichts"), nullptr);
}

TEST(ActionTableTest, CarriesTheCorrectedTexts)
{
    const struct
    {
        const char* name;
        const char* hint;
    } cases[] = {
        {"ASaveDTA", "Erstellt eine DTA-Datei"},
        {"ASaldo", "Fragt das aktuelle Kontoguthaben ab"},
        {"ActionReplace", "Ersetzt Text in den Feldern Name und Verwendungszwecke durch einen anderen"},
        {"ActionMandateManager", "Öffnet die SEPA-Mandatsverwaltung"},
        {"ACalc", "Den Taschenrechner öffnen"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(QString::fromUtf8(FindActionRow(c.name)->Hint), QString::fromUtf8(c.hint)) << c.name;
}

// Only entries of kind Action need a row, but the recursion runs for entries of every kind, so the
// items of a submenu are checked too. An empty list ends it.
void ExpectKnownActions(const QList<TMenuItem>& items, const QString& where)
{
    for (const TMenuItem& item : items) {
        if (item.Type == TMenuItem::Kind::Action)
            EXPECT_NE(FindActionRow(item.Action), nullptr) << where.toStdString() << ": " << item.Action.toStdString();
        ExpectKnownActions(item.Items, where);
    }
}

void ExpectKnownActions(const QList<TRibbonItem>& items, const QString& where)
{
    for (const TRibbonItem& item : items) {
        // An item may have no action of its own; its nested items are still checked below.
        if (!item.Action.isEmpty())
            EXPECT_NE(FindActionRow(item.Action), nullptr) << where.toStdString() << ": " << item.Action.toStdString();
        ExpectKnownActions(item.Items, where);
    }
}

TEST(MenuLayoutTest, EveryItemOfEveryPresentationNamesAnAction)
{
    for (const TMenu& menu : ClassicMenus())
        ExpectKnownActions(menu.Items, menu.Caption);
    for (const QString& name : ClassicToolBar())
        EXPECT_TRUE(name.isEmpty() || FindActionRow(name)) << name.toStdString();
    ExpectKnownActions(GridPopupMenu(), "PopupMenuGrid");
    for (const TRibbonTab& tab : RibbonTabs())
        for (const TRibbonGroup& group : tab.Groups)
            ExpectKnownActions(group.Items, tab.Caption + " / " + group.Caption);
    ExpectKnownActions(RibbonApplicationMenu().Items, "Datei");
    ExpectKnownActions(RibbonApplicationMenu().Footer, "Datei");
}

TEST(MenuLayoutTest, ThePopUpOffersTemplatesBeforeTheSearchAtItsEnd)
{
    // Collects top-level actions only. Entries of other kinds may move freely, while a new,
    // missing or reordered action fails the comparison.
    QStringList order;
    for (const TMenuItem& item : GridPopupMenu())
        if (item.Type == TMenuItem::Kind::Action)
            order << item.Action;
    EXPECT_EQ(order, QStringList({"ActionMarkAsDone", "BuchungenNew", "Vorlagen", "DuplicateBuchungAction", "BuchungLoeschen",
                                  "ABuchungAbschluss", "ABuchungSuchen"}));
}

} // namespace
