// The table model over a dataset, as QTableView and QDataWidgetMapper use it.

#include "platform/db/DataSetTableModel.h"

#include "platform/db/Command.h"
#include "platform/db/DataSet.h"
#include "support/FreshDatabase.h"

#include <QAbstractItemModelTester>
#include <QTableView>

#include <gtest/gtest.h>

namespace {

// Checks that DataSetTableModel mirrors a DataSet to Qt views: its cells and flags, its row count,
// and the link between the dataset's cursor and a view's current row. Tests drive the dataset and
// read the model, or write through the model or view and read the dataset. The fixture here holds
// three bookings, while the later one holds 600 so that the model has to hand them out in batches.
// Both leave the dataset closed, so that testers and views are attached before the first rows
// arrive.
class DataSetTableModelTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        for (const char* name : {"Anna", "Bernd", "Carla"}) {
            Command insert(database.Db(), "INSERT INTO Buchungen (EmpfaengerName, Betrag) VALUES (:name, 1.5)");
            insert.Bind("name", QString::fromLatin1(name));
            insert.Exec();
        }
        bookings.SetCommandText("SELECT ID, EmpfaengerName, Betrag FROM Buchungen ORDER BY ID");
    }

    FreshDatabase database;
    DataSet bookings{database.Db()};
    // Members are destroyed in reverse order, so the model goes before the dataset it refers to,
    // and that before its database.
    DataSetTableModel model{bookings};
};

TEST_F(DataSetTableModelTest, StaysConsistentThroughOpenEditInsertDeleteAndFilter)
{
    // The tester checks the model at its signals, so steps below without an EXPECT, such as
    // Requery, are tested too.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    bookings.Open();
    EXPECT_EQ(model.rowCount(), 3);
    EXPECT_EQ(model.headerData(1, Qt::Horizontal).toString(), "EmpfaengerName");
    bookings.FieldByName("Betrag").SetDisplayFormat("0.00");
    EXPECT_EQ(model.data(model.index(0, 2)).toString(), "1,50");
    EXPECT_EQ(model.data(model.index(2, 1)).toString(), "Carla");

    // The cursor stands on the first row. Writing a cell of the second one moves it there and
    // starts an edit, which stays open until Post.
    EXPECT_TRUE(model.setData(model.index(1, 1), "Berta"));
    EXPECT_EQ(bookings.State(), TDataSetState::dsEdit);
    bookings.Post();
    EXPECT_EQ(model.data(model.index(1, 1)).toString(), "Berta");
    EXPECT_FALSE(model.flags(model.index(1, 0)).testFlag(Qt::ItemIsEditable));

    bookings.Insert();
    // The model counts the new row before it is posted, since a view has to show it for typing.
    EXPECT_EQ(model.rowCount(), 4);
    bookings.FieldByName("EmpfaengerName").SetValue("Dora");
    bookings.Post();
    // This removes the row just posted, Dora, so the three original bookings remain.
    bookings.Delete();
    EXPECT_EQ(model.rowCount(), 3);
    bookings.Append();
    bookings.Cancel();
    EXPECT_EQ(model.rowCount(), 3);

    bookings.SetRowFilter([](DataSet& data) { return data.FieldByName("EmpfaengerName").AsString() != "Anna"; });
    bookings.SetFiltered(true);
    EXPECT_EQ(model.rowCount(), 2);
    bookings.Requery();
    bookings.Close();
    EXPECT_EQ(model.rowCount(), 0);
}

TEST_F(DataSetTableModelTest, AGridSaysYesAndNoInGerman)
{
    // The comparison yields 1 for Bernd and 0 for the others.
    Command(database.Db(), "UPDATE Buchungen SET Offen = (EmpfaengerName = 'Bernd')").Exec();
    Command(database.Db(), "INSERT INTO mandates (iban, mandate_ref, multi) VALUES ('DE02120300000000202051', 'M-1', 1)")
        .Exec();
    DataSet mixed{database.Db()};
    // The join condition holds for Anna alone, so the other rows get NULL in multi.
    mixed.SetCommandText("SELECT b.EmpfaengerName, b.Offen, m.multi FROM Buchungen AS b "
                         "LEFT JOIN mandates AS m ON b.EmpfaengerName = 'Anna' ORDER BY b.ID");
    DataSetTableModel shown{mixed};
    mixed.Open();
    const auto text = [&](int row, int column) { return shown.data(shown.index(row, column)).toString(); };
    EXPECT_EQ(text(0, 1), "Nein");
    EXPECT_EQ(text(1, 1), "Ja");
    EXPECT_EQ(text(0, 2), "Ja");
    EXPECT_EQ(text(1, 2), "") << "no value, no word";
    EXPECT_EQ(shown.data(shown.index(1, 1), Qt::EditRole), QVariant(true)) << "sorting and editing keep the value";
}

TEST_F(DataSetTableModelTest, TheViewsCurrentRowAndTheCursorFollowEachOther)
{
    QTableView view;
    view.setModel(&model);
    // This must follow setModel, which gives the view a new selection model.
    model.SetSelectionModel(view.selectionModel());
    bookings.Open();
    ASSERT_TRUE(bookings.Locate("EmpfaengerName", "Carla"));
    EXPECT_EQ(view.currentIndex().row(), 2);
    view.setCurrentIndex(model.index(1, 1));
    // Model rows count from 0 and record numbers from 1, so row 1 is record 2.
    EXPECT_EQ(bookings.RecNo(), 2);
    EXPECT_EQ(bookings.FieldByName("EmpfaengerName").AsString(), "Bernd");
}

// Without QAbstractItemModelTester: it fetches more while it checks a reset, inside the reset.
class DataSetTableModelFetchTest : public ::testing::Test
{
protected:
    // This has to match the 600 written into the SQL of SetUp.
    static constexpr int kRows = 600;

    void SetUp() override
    {
        Command(database.Db(), "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 600) "
                               "INSERT INTO Buchungen (EmpfaengerName, Betrag) SELECT 'Name ' || i, i FROM n")
            .Exec();
        bookings.SetCommandText("SELECT ID, EmpfaengerName FROM Buchungen ORDER BY ID");
        view.setModel(&model);
        model.SetSelectionModel(view.selectionModel());
    }

    // The row counts from 0, so Name(299) gives "Name 300".
    QString Name(int row) const { return model.data(model.index(row, 1)).toString(); }

    FreshDatabase database;
    DataSet bookings{database.Db()};
    DataSetTableModel model{bookings};
    QTableView view;
};

TEST_F(DataSetTableModelFetchTest, ViewsGetTheRowsInBatchesUpToTheLast)
{
    bookings.Open();
    EXPECT_EQ(model.rowCount(), DataSetTableModel::kFetchRows);
    EXPECT_EQ(Name(0), "Name 1");
    EXPECT_FALSE(model.index(DataSetTableModel::kFetchRows, 1).isValid()) << "not handed out yet";
    int batches = 0;
    // The counter ends the loop if fetchMore should stop adding rows while canFetchMore still says
    // yes.
    while (model.canFetchMore({}) && batches++ < kRows)
        model.fetchMore({});
    EXPECT_EQ(model.rowCount(), kRows);
    EXPECT_EQ(Name(kRows - 1), "Name 600");
    bookings.Requery();
    EXPECT_EQ(model.rowCount(), DataSetTableModel::kFetchRows) << "a new result starts with one batch again";
}

TEST_F(DataSetTableModelFetchTest, TheCursorBeyondTheRowsHandedOutBringsThemUpToIt)
{
    bookings.Open();
    bookings.Last();
    EXPECT_EQ(model.rowCount(), kRows);
    EXPECT_EQ(view.currentIndex().row(), kRows - 1);
    // The row count falls back to one batch here, so Locate starts from few rows again, not from
    // the 600 that Last had fetched.
    bookings.Requery();
    ASSERT_TRUE(bookings.Locate("EmpfaengerName", "Name 300"));
    EXPECT_EQ(view.currentIndex().row(), 299);
    EXPECT_EQ(Name(299), "Name 300");
}

TEST_F(DataSetTableModelFetchTest, RowsAddedAndRemovedBeyondTheBatchesComeWithTheirBatch)
{
    // A second model whose views do not follow the cursor, so the cursor can go beyond it.
    DataSetTableModel unfollowed(bookings);
    bookings.Open();
    // Record 401 is "Name 401" at index 400. Once it is deleted, "Name 402" moves up to that
    // index, and the appended "Neu" brings the total back to 600.
    bookings.SetRecNo(401);
    bookings.Delete();
    bookings.Append();
    bookings.FieldByName("EmpfaengerName").SetValue("Neu");
    bookings.Post();
    EXPECT_EQ(unfollowed.rowCount(), DataSetTableModel::kFetchRows);
    bookings.Insert();
    EXPECT_EQ(bookings.RecNo(), -1);
    EXPECT_EQ(unfollowed.rowCount(), DataSetTableModel::kFetchRows) << "the new row lies beyond the batch";
    // The blank row has to go before the fetching, or the count would end at 601.
    bookings.Cancel();
    while (unfollowed.canFetchMore({}))
        unfollowed.fetchMore({});
    ASSERT_EQ(unfollowed.rowCount(), kRows);
    EXPECT_EQ(unfollowed.data(unfollowed.index(400, 1)).toString(), "Name 402");
    EXPECT_EQ(unfollowed.data(unfollowed.index(kRows - 1, 1)).toString(), "Neu");
    EXPECT_EQ(model.rowCount(), kRows) << "the following model went along with the cursor";
}

}
