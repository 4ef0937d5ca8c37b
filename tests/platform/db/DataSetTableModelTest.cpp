// The table model over a dataset, as QTableView and QDataWidgetMapper use it.

#include "platform/db/DataSetTableModel.h"

#include "platform/db/Command.h"
#include "platform/db/DataSet.h"
#include "support/FreshDatabase.h"

#include <QAbstractItemModelTester>
#include <QTableView>

#include <gtest/gtest.h>

namespace {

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
    DataSetTableModel model{bookings};
};

TEST_F(DataSetTableModelTest, StaysConsistentThroughOpenEditInsertDeleteAndFilter)
{
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    bookings.Open();
    EXPECT_EQ(model.rowCount(), 3);
    EXPECT_EQ(model.headerData(1, Qt::Horizontal).toString(), "EmpfaengerName");
    bookings.FieldByName("Betrag").SetDisplayFormat("0.00");
    EXPECT_EQ(model.data(model.index(0, 2)).toString(), "1,50");
    EXPECT_EQ(model.data(model.index(2, 1)).toString(), "Carla");

    EXPECT_TRUE(model.setData(model.index(1, 1), "Berta"));
    EXPECT_EQ(bookings.State(), TDataSetState::dsEdit);
    bookings.Post();
    EXPECT_EQ(model.data(model.index(1, 1)).toString(), "Berta");
    EXPECT_FALSE(model.flags(model.index(1, 0)).testFlag(Qt::ItemIsEditable));

    bookings.Insert();
    EXPECT_EQ(model.rowCount(), 4);
    bookings.FieldByName("EmpfaengerName").SetValue("Dora");
    bookings.Post();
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

TEST_F(DataSetTableModelTest, TheViewsCurrentRowAndTheCursorFollowEachOther)
{
    QTableView view;
    view.setModel(&model);
    model.SetSelectionModel(view.selectionModel());
    bookings.Open();
    ASSERT_TRUE(bookings.Locate("EmpfaengerName", "Carla"));
    EXPECT_EQ(view.currentIndex().row(), 2);
    view.setCurrentIndex(model.index(1, 1));
    EXPECT_EQ(bookings.RecNo(), 2);
    EXPECT_EQ(bookings.FieldByName("EmpfaengerName").AsString(), "Bernd");
}

}
