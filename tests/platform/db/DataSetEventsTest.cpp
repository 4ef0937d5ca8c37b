// The dataset's event slots and its notification signals.

#include "platform/db/DataSet.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

// Checks which events a DataSet raises, in what order, and when its Qt signals stay quiet. Record
// turns a name into a handler that appends that name to a list it holds by reference, so the list
// has to exist for as long as the handler may run. The fixture fills an in-memory dataset with
// rows 1 and 2 before a test installs its handlers, so setting up leaves no entry in the log. A
// test then moves or edits and compares the log, or the count of a QSignalSpy, with what it
// expects.
DataSet::TDataSetNotifyEvent Record(QStringList& log, const QString& name)
{
    return [&log, name](DataSet&) { log << name; };
}

class DataSetEventsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        data.SetFieldDefs({{"ID", FieldKind::Integer, 0}, {"Name", FieldKind::String, 27}});
        data.CreateDataSet();
        AddRow(1);
        AddRow(2);
        // Posting leaves the cursor on row 2. Going back to row 1 gives a test's first Next a row
        // to move to.
        data.First();
    }

    void AddRow(int id)
    {
        data.Append();
        data.FieldByName("ID").SetValue(id);
        data.Post();
    }

    void RecordAllEvents()
    {
        data.BeforeScroll = Record(log, "BeforeScroll");
        data.AfterScroll = Record(log, "AfterScroll");
        data.BeforePost = Record(log, "BeforePost");
        data.AfterPost = Record(log, "AfterPost");
        data.BeforeInsert = Record(log, "BeforeInsert");
        data.AfterInsert = Record(log, "AfterInsert");
        data.BeforeEdit = Record(log, "BeforeEdit");
        data.AfterEdit = Record(log, "AfterEdit");
        data.BeforeCancel = Record(log, "BeforeCancel");
        data.AfterCancel = Record(log, "AfterCancel");
        data.BeforeDelete = Record(log, "BeforeDelete");
        data.AfterDelete = Record(log, "AfterDelete");
        data.BeforeClose = Record(log, "BeforeClose");
        data.AfterClose = Record(log, "AfterClose");
        data.AfterOpen = Record(log, "AfterOpen");
    }

    DataSet data;
    QStringList log;
};

TEST_F(DataSetEventsTest, FireInTheOrderOfTheVcl)
{
    RecordAllEvents();
    data.Append();
    data.FieldByName("ID").SetValue(3);
    data.Post();
    EXPECT_EQ(log, QStringList({"BeforeInsert", "BeforeScroll", "AfterInsert", "AfterScroll", "BeforePost", "AfterPost"}));
    log.clear();
    data.Delete();
    EXPECT_EQ(log, QStringList({"BeforeDelete", "BeforeScroll", "AfterDelete", "AfterScroll"}));
    log.clear();
    data.Edit();
    data.FieldByName("Name").SetValue("x");
    // Prior leaves a modified row, so the post pair comes before the scroll pair.
    data.Prior();
    EXPECT_EQ(log, QStringList({"BeforeEdit", "AfterEdit", "BeforePost", "AfterPost", "BeforeScroll", "AfterScroll"}));
    log.clear();
    data.Insert();
    data.Cancel();
    data.Close();
    data.Open();
    // Cancelling the new row moves the cursor again and so logs a second scroll pair. Open logs
    // AfterScroll without a BeforeScroll.
    EXPECT_EQ(log, QStringList({"BeforeInsert", "BeforeScroll", "AfterInsert", "AfterScroll", "BeforeCancel",
                                "BeforeScroll", "AfterCancel", "AfterScroll", "BeforeClose", "AfterClose",
                                "AfterOpen", "AfterScroll"}));
}

TEST_F(DataSetEventsTest, AnAfterScrollSlotCanBeSavedReplacedAndRestored)
{
    data.AfterScroll = Record(log, "first");
    const DataSet::TDataSetNotifyEvent saved = data.AfterScroll;
    // The old handler is captured by value, so it still exists after the slot is overwritten.
    data.AfterScroll = [&log = log, saved](DataSet& dataSet) {
        log << "second";
        saved(dataSet);
    };
    data.Next();
    data.AfterScroll = saved;
    data.Prior();
    EXPECT_EQ(log, QStringList({"second", "first", "first"}));
}

TEST_F(DataSetEventsTest, AfterScrollSubscribersRunNewestFirstBeforeTheSlot)
{
    data.AfterScroll = Record(log, "slot");
    const int older = data.SubscribeAfterScroll(Record(log, "older"));
    data.SubscribeAfterScroll(Record(log, "newer"));
    data.Next();
    data.UnsubscribeAfterScroll(older);
    data.Prior();
    EXPECT_EQ(log, QStringList({"newer", "older", "slot", "newer", "slot"}));
}

TEST_F(DataSetEventsTest, DisabledControlsSilenceTheSignalsButNotTheEvents)
{
    QSignalSpy scrolled(&data, &DataSet::scrolled);
    QSignalSpy changed(&data, &DataSet::dataSetChanged);
    data.AfterScroll = Record(log, "AfterScroll");
    data.DisableControls();
    // The calls nest: after two disables, the first EnableControls must not yet send anything.
    data.DisableControls();
    data.Next();
    data.Append();
    data.Cancel();
    data.EnableControls();
    EXPECT_EQ(changed.count(), 0);
    data.EnableControls();
    // Scroll signals suppressed meanwhile are not made up for; one dataSetChanged stands for them.
    EXPECT_EQ(scrolled.count(), 0);
    EXPECT_EQ(changed.count(), 1);
    // Next, Append and Cancel each ran AfterScroll.
    EXPECT_EQ(log.size(), 3);
    data.Next();
    EXPECT_EQ(scrolled.count(), 1);
}

}
