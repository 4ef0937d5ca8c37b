/*
 * Prints a tree widget to a PDF file and reads the text and word positions back, so the layout is
 * checked on the finished pages. The fixture supplies a list of three columns and a printer that
 * writes to a temporary file. Most tests call the static print function directly; the action is
 * run through ExecuteTarget with printer and dialog replaced, so no real printer or window is
 * needed. Each print overwrites the same PDF, so a value from an earlier one must be read before
 * the next.
 */
#include "framework/Qev.UI.ListView.h"

#include "platform/printing/CurrentPrinter.h"

#include "support/QtPrinters.h"
#include "support/ReportPdf.h"

#include <QFile>
#include <QHeaderView>
#include <QPrinter>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTreeWidget>

#include <gtest/gtest.h>

namespace {

class ListViewPrintTest : public ::testing::Test
{
protected:
    ListViewPrintTest()
    {
        list.setHeaderLabels({QStringLiteral("Fehler"), QStringLiteral("Konto"), QStringLiteral("Bank")});
        list.setColumnWidth(0, 200);
        list.setColumnWidth(1, 120);
        list.setColumnWidth(2, 100);
    }

    /// A PDF printer writing Pdf.
    std::unique_ptr<QPrinter> PdfPrinter() const
    {
        auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
        printer->setOutputFormat(QPrinter::PdfFormat);
        printer->setOutputFileName(pdf);
        return printer;
    }
    // Numbers start at 1, so the last row carries the count. The list takes ownership of the
    // items.
    void AddItems(int count)
    {
        for (int i = 1; i <= count; ++i)
            list.addTopLevelItem(new QTreeWidgetItem({QStringLiteral("Zeile %1").arg(i), QStringLiteral("K%1").arg(i),
                                                      QStringLiteral("B%1").arg(i)}));
    }
    QString Print()
    {
        const auto printer = PdfPrinter();
        TListViewPrint::PrintListView(*printer, list, 34, QStringLiteral("Velmo - Importfehler (a.csv)"));
        return PdfText(pdf);
    }

    QTemporaryDir dir;
    QString pdf = dir.filePath(QStringLiteral("liste.pdf"));
    QTreeWidget list;
};

TEST_F(ListViewPrintTest, AnEmptyListPrintsTitleHeaderAndFooterOnOnePage)
{
    const QString text = Print();
    EXPECT_TRUE(text.contains("Velmo - Importfehler (a.csv)")) << text.toStdString();
    EXPECT_TRUE(text.contains("Fehler") && text.contains("Konto") && text.contains("Bank"));
    EXPECT_TRUE(text.contains("Page 1"));
    // The extracted text has one form feed for each page, so counting them counts pages.
    EXPECT_EQ(text.count(QChar('\f')), 1) << "one page";
}

TEST_F(ListViewPrintTest, AHiddenColumnTakesNoRoom)
{
    AddItems(1);
    Print();
    const double bankWithAccount = PdfWordLeft(pdf, "Bank");
    // Without this the header would not let a column shrink to 5 pixels, the width that the print
    // treats as hidden.
    list.header()->setMinimumSectionSize(0);
    list.setColumnWidth(1, 5);
    Print();
    // A result of -1 means that the word is not on the page; both the heading and the cell have to
    // be gone.
    EXPECT_EQ(PdfWordLeft(pdf, "Konto"), -1);
    EXPECT_EQ(PdfWordLeft(pdf, "K1"), -1);
    // 120 pixels are 360 tenths of a millimetre and a gap of 40 further left: 40 mm = 113.4 pt.
    EXPECT_NEAR(bankWithAccount - PdfWordLeft(pdf, "Bank"), 113.4, 1.0);
}

TEST_F(ListViewPrintTest, LongListsRepeatTheHeaderOnEveryPage)
{
    AddItems(200);
    const QString text = Print();
    const QStringList pages = text.split(QChar('\f'), Qt::SkipEmptyParts);
    // Ends the test if there are too few pages, since the checks below index the second one.
    ASSERT_GE(pages.size(), 3);
    EXPECT_TRUE(pages[1].contains("Fehler") && pages[1].contains("Konto")) << pages[1].toStdString();
    EXPECT_TRUE(pages[1].contains("Page 2"));
    EXPECT_TRUE(text.contains("Zeile 200"));
    EXPECT_FALSE(pages[0].contains("Velmo - Importfehler") && pages[1].contains("Velmo - Importfehler"))
        << "the title only on the first page";
}

// A row with fewer texts than columns must not disturb the rows after it.
TEST_F(ListViewPrintTest, MissingSubItemsPrintEmptyCells)
{
    list.addTopLevelItem(new QTreeWidgetItem({QStringLiteral("Nur Text")}));
    list.addTopLevelItem(new QTreeWidgetItem({QStringLiteral("Zweite"), QStringLiteral("K2"), QStringLiteral("B2")}));
    const QString text = Print();
    EXPECT_TRUE(text.contains("Nur Text"));
    EXPECT_TRUE(text.contains("K2") && text.contains("B2"));
}

TEST_F(ListViewPrintTest, ACancelledDialogPrintsNothingButTheEventFires)
{
    AddItems(2);
    PrinterForGuard printers([this](const QString&) { return PdfPrinter(); });
    int dialogs = 0;
    // Returning false stands for a cancelled dialog. The counter proves that it was asked at all.
    PrintDialogGuard dialog([&](QPrinter&, QWidget*) {
        ++dialogs;
        return false;
    });
    TListViewPrint print;
    print.ShowPrintDialog = true;
    QObject* before = nullptr;
    print.OnBeforePrint = [&](QObject* sender) { before = sender; };
    print.ExecuteTarget(&list);
    EXPECT_EQ(before, &list);
    EXPECT_EQ(dialogs, 1);
    // No file means that painting never began, although OnBeforePrint had already been called with
    // the list.
    EXPECT_FALSE(QFile::exists(pdf));

    print.ShowPrintDialog = false;
    print.ExecuteTarget(&list);
    EXPECT_TRUE(PdfText(pdf).contains("Zeile 2"));
}

// The title is one and a half times the list font: 34 gives 51.
TEST(ListViewPrintMetricsTest, LineAndTitleHeightsFollowTheFontHeight)
{
    EXPECT_EQ(TListViewPrintMetrics::LineHeight(34), 38);
    EXPECT_EQ(TListViewPrintMetrics::TitleFontHeight(34), 51);
}

// An empty list disables the action and is not kept as its target. A list with an item enables it
// and is remembered, but not owned.
TEST(ListViewActionTest, TakesAListWithItemsAsItsTarget)
{
    TListViewPrint print;
    EXPECT_EQ(print.text(), "&Print List");
    EXPECT_EQ(print.toolTip(), "Print the contents of this list");
    QTreeWidget empty;
    print.UpdateTarget(&empty);
    EXPECT_FALSE(print.isEnabled());
    EXPECT_EQ(print.ListView(), nullptr);
    auto list = std::make_unique<QTreeWidget>();
    list->addTopLevelItem(new QTreeWidgetItem({QStringLiteral("eins")}));
    print.UpdateTarget(list.get());
    EXPECT_TRUE(print.isEnabled());
    EXPECT_EQ(print.ListView(), list.get());
    list.reset();
    EXPECT_EQ(print.ListView(), nullptr) << "cleared when the list goes";
}

} // namespace
