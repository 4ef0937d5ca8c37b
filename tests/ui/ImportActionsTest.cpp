/*
 * Checks the import actions without running an import: how the list of recent sources is worded,
 * where the actions appear in the main window, and how the error list reacts to entries. The
 * window tests put errors straight into the list owned by the form's imports and read the tree
 * that displays them. They empty the list again before they end.
 */
#include "ui/ImportActions.h"

#include "ui/ErrorListForm.h"
#include "ui/MainWindow.h"

#include "WindowFixture.h"

#include <QMenuBar>
#include <QPushButton>
#include <QStyle>
#include <QToolBar>
#include <QTreeWidget>

namespace {

TEST(RecentImportsTest, CaptionsComeNewestFirstOncePerSource)
{
    // Ordered from oldest to newest. "/daten/alt.csv" stands at both ends: its latest use puts it
    // first in the result, and the earlier one is dropped.
    const QStringList history{"/daten/alt.csv", "Provider=MSDASQL.1;Data Source=Buchhaltung",
                              "Provider=SQLOLEDB.1;Data Source=server;Initial Catalog=db", "/daten/neu.xlsx",
                              "/daten/alt.csv"};
    QStringList captions;
    QStringList hints;
    for (const TRecentImport& entry : RecentImportEntries(history)) {
        captions << entry.Caption;
        hints << entry.Hint;
    }
    // A file is captioned with its bare name. A connection string gives database and server if it
    // names a catalog, otherwise just the data source.
    EXPECT_EQ(captions, QStringList({"alt.csv", "neu.xlsx", "(ADO) Tabelle [db] von server", "(ADO) Buchhaltung"}));
    EXPECT_EQ(hints.first(), "/daten/alt.csv") << "the hint holds the whole source";
}

TEST_F(WindowTest, TheFileMenuAndToolBarCarryTheImportsAndAnEmptyErrorListCannotPrint)
{
    // Chosen before CreateForm, because the test looks for the classic menu bar and tool bar.
    options->UseRibbonMenu = false;
    CreateForm();
    QMenu* file = form->findChild<QMenuBar*>("MainMenu")->actions().first()->menu();
    QMenu* imports = nullptr;
    for (QAction* item : file->actions())
        if (item->text() == "&Buchungen importieren")
            imports = item->menu();
    ASSERT_NE(imports, nullptr);
    QStringList items;
    for (QAction* item : imports->actions())
        items << item->text();
    // The ampersands mark the menu's access keys. The actions' own texts, checked below, have
    // none.
    EXPECT_EQ(items, QStringList({"&Daten importieren...", "D&TA-Datei importieren...", "&SEPA-Datei importieren..."}));
    const struct
    {
        const char* name;
        const char* caption;
        QKeySequence shortcut;
    } actions[] = {{"ImportAction", "Daten importieren...", QKeySequence("Ctrl+O")},
                   {"AImportDTA", "DTA-Datei importieren...", QKeySequence("Ctrl+D")},
                   {"ActionImportXML", "SEPA-Datei importieren...", QKeySequence()}};
    QToolBar* toolBar = form->findChild<QToolBar*>("ActionToolBar1");
    ASSERT_NE(toolBar, nullptr);
    for (const auto& a : actions) {
        QAction* action = form->Imports().Action(a.name);
        ASSERT_NE(action, nullptr) << a.name;
        EXPECT_EQ(action->text(), QString::fromUtf8(a.caption));
        EXPECT_EQ(action->shortcut(), a.shortcut) << a.name;
        EXPECT_TRUE(toolBar->actions().contains(action)) << a.name;
    }
    TErrorListForm& list = form->Imports().GetErrorList();
    EXPECT_FALSE(list.PrintButton()->isEnabled());
    EXPECT_EQ(list.PrintButton()->toolTip(), "Drucken auf Standarddrucker");
    list.Errors().AddError("Fehler A", "DE1", "BIC1", "Anna");
    EXPECT_EQ(list.List()->topLevelItemCount(), 1);
    EXPECT_TRUE(list.List()->isColumnHidden(4));
    list.Errors().DeleteAllImportErrors();
}

TEST_F(WindowTest, TheErrorListShowsEveryIbanWhole)
{
    CreateForm();
    TErrorListForm& list = form->Imports().GetErrorList();
    QTreeWidget* tree = list.List();
    const auto fits = [tree](const QString& iban) {
        // The column must be wider than the text plus the style's margin on both sides; a width
        // equal to the text alone would still cut it off.
        return tree->columnWidth(1) > tree->fontMetrics().horizontalAdvance(iban) + 2 * tree->style()->pixelMetric(QStyle::PM_FocusFrameHMargin);
    };
    list.Errors().AddError("Fehler A", "DE89370400440532013000", "COBADEFFXXX", "Anna");
    EXPECT_TRUE(fits("DE89370400440532013000"));
    // 32 characters against the 22 of the German IBAN before it, so a column fitted to the first
    // entry has to grow when this one is added.
    const QString longest = "LC55HEMM000100010012001200023015";
    list.Errors().AddError("Fehler B", longest, "HEMMLCLCXXX", "Bernd");
    EXPECT_TRUE(fits(longest));
    EXPECT_EQ(tree->topLevelItem(1)->toolTip(1), longest);
    list.Errors().DeleteAllImportErrors();
}

}
