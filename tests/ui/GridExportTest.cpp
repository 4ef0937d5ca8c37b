/*
 * Exports a sorted QTableView to CSV and to a spreadsheet, reads the written files back and checks
 * how the grid's columns are scaled. The fixture fills a dataset, puts a table model and a sort
 * proxy over it and sorts the grid by ID downwards, so view row r shows record 5 - r and mixing up
 * dataset order and grid order shows in the results. Files go to a temporary folder that is
 * removed with the fixture. A progress control that reports cancellation from the start covers the
 * aborted export.
 */
#include "ui/GridExport.h"

#include "framework/Qev.UI.ProgressBar.h"
#include "platform/db/DataSet.h"
#include "platform/db/DataSetTableModel.h"
#include "platform/spreadsheet/Spreadsheet.h"

#include <QFile>
#include <QSortFilterProxyModel>
#include <QHeaderView>
#include <QTableView>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

/// Five rows behind a sorting grid, shown in the opposite order of the dataset.
class GridExportTest : public ::testing::Test
{
protected:
    GridExportTest()
    {
        data.SetFieldDefs({{QStringLiteral("Name"), FieldKind::String, 27}, {QStringLiteral("ID"), FieldKind::Integer, 0}});
        data.CreateDataSet();
        for (int row = 1; row <= 5; ++row) {
            data.Append();
            data.FieldByName(QStringLiteral("Name")).SetValue(QStringLiteral("Name %1").arg(row));
            data.FieldByName(QStringLiteral("ID")).SetValue(row);
            data.Post();
        }
        sorted.setSourceModel(&model);
        // The proxy compares the display role by default; with the edit role it sorts by the
        // values the model offers for editing, not by their displayed text.
        sorted.setSortRole(Qt::EditRole);
        grid.setModel(&sorted);
        grid.setSelectionBehavior(QAbstractItemView::SelectRows);
        grid.setSelectionMode(QAbstractItemView::ExtendedSelection);
        // Column 1 is ID, so view rows 0 to 4 show Name 5, Name 4, Name 3, Name 2 and Name 1.
        grid.sortByColumn(1, Qt::DescendingOrder);
    }
    // A file that can't be opened gives an empty array, so a missing export fails the comparison
    // instead of stopping the test.
    QByteArray Contents(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // The order of these members matters: the model refers to the dataset, the proxy to the model
    // and the grid to the proxy. Destruction runs backwards, so no user outlives what it reads
    // from.
    DataSet data;
    DataSetTableModel model{data};
    QSortFilterProxyModel sorted;
    QTableView grid;
    QTemporaryDir folder;
};

/// Cancels at the first question.
class CancelledProgress final : public IQevProgressControl
{
public:
    int GetMax() const override { return Max; }
    void SetMax(int value) override { Max = value; }
    void SetCaption(const QString&) override {}
    void StepIt() override {}
    void StepIt(int, const QString&, const QString&) override {}
    void StepBy(int) override {}
    void Show() override { ++Shown; }
    void Close() override { ++Closed; }
    bool IsCancelled() const override { return true; }
    int Max = 0;
    int Shown = 0;
    int Closed = 0;
};

} // namespace

TEST_F(GridExportTest, WritesTheSelectedRowsInTheGridsOrder)
{
    grid.selectRow(1);
    // Select without Clear adds to the row chosen before, and Rows widens the single index to the
    // whole row. View rows 1 and 3 are now selected, which are Name 4 and Name 2.
    grid.selectionModel()->select(sorted.index(3, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    const QString path = folder.filePath("auswahl.csv");
    ASSERT_TRUE(ExportGridToCsv(grid, path, {QStringLiteral("id")}, u';', true, 0));
    // The list {"id"} drops the ID column although the field is spelled in capitals, and the
    // separator also follows the last value of a line.
    EXPECT_EQ(Contents(path), QByteArray("Name;\r\nName 4;\r\nName 2;\r\n"));
}

TEST_F(GridExportTest, WritesEveryRowInTheGridsOrderWithoutSelectedOnly)
{
    grid.selectRow(1);
    const QString path = folder.filePath("alle.xlsx");
    ASSERT_TRUE(ExportGridToExcel(grid, path, {}, 1, false));
    const auto workbook = SpreadsheetWorkbook::Open(path);
    const SpreadsheetSheet sheet = *workbook->ReadSheet(workbook->SheetNames().value(0));
    // One header row plus five records gives 6; the selected row doesn't narrow the export. Cells
    // count from 1, so row 2 holds the first record.
    EXPECT_EQ(sheet.LastRow(), 6);
    EXPECT_EQ(sheet.Cell(1, 2), QStringLiteral("ID"));
    EXPECT_EQ(sheet.Cell(2, 1), QStringLiteral("Name 5"));
    EXPECT_EQ(sheet.Cell(6, 1), QStringLiteral("Name 1"));
}

TEST_F(GridExportTest, ACancelledSpreadsheetExportKeepsTheHeaderAndGivesFalse)
{
    CancelledProgress progress;
    const QString path = folder.filePath("abgebrochen.xlsx");
    EXPECT_FALSE(ExportGridToExcel(grid, path, {}, 0, false, &progress));
    // The maximum counts the header as a step: 1 + 5 = 6. Show and Close stay paired even though
    // the export is aborted.
    EXPECT_EQ(progress.Max, 6);
    EXPECT_EQ(progress.Shown, 1);
    EXPECT_EQ(progress.Closed, 1);
    const auto workbook = SpreadsheetWorkbook::Open(path);
    EXPECT_EQ(workbook->ReadSheet(workbook->SheetNames().value(0))->LastRow(), 1);
}

TEST_F(GridExportTest, ScalesColumnsToTheGridsWidthKeepingTheirShares)
{
    grid.resize(400, 200);
    grid.show();
    grid.setColumnWidth(0, 100);
    grid.setColumnWidth(1, 300);
    // Headers and frame take part of the 400 pixels, so the shares are measured against the
    // viewport. Widths 100 and 300 stand for 1/4 and 3/4; the tolerance of 1 allows for rounding.
    const int width = grid.viewport()->width();
    ScaleGridColumns(grid);
    EXPECT_NEAR(grid.columnWidth(0), width / 4, 1);
    EXPECT_NEAR(grid.columnWidth(1), width * 3 / 4, 1);
}

TEST_F(GridExportTest, ScalingLeavesNoColumnNarrowerThanItsTitle)
{
    grid.resize(60, 200);
    grid.show();
    grid.setColumnWidth(0, 100);
    grid.setColumnWidth(1, 300);
    ScaleGridColumns(grid);
    for (int column : {0, 1})
        EXPECT_GE(grid.columnWidth(column), grid.horizontalHeader()->sectionSizeHint(column)) << column;
    // Guards the setup: a quarter of 60 is 15 pixels, and if the title fitted into that, the
    // checks above would pass without the minimum width ever applying.
    EXPECT_GT(grid.horizontalHeader()->sectionSizeHint(0), 60 / 4) << "the title is wider than its share";
}
