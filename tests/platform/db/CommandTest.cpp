// A prepared statement run again and again: each run stores what was bound for it, also
// when a value is bound once more or a parameter changes its kind between runs.

#include "platform/db/Command.h"

#include "support/FreshDatabase.h"

#include <QVariant>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace {

// Each run inserts one row, so both lists need the same length; they are compared as a whole.
struct RunCase
{
    const char* name;
    /// Binds the one parameter for one run.
    std::vector<std::function<void(Command&)>> runs;
    /// What each run stored, in order; an invalid QVariant for NULL.
    std::vector<QVariant> stored;
};

// The text is captured by value because the returned function runs long after the argument is
// gone. Parameter positions count from 1.
std::function<void(Command&)> Text(const QString& text)
{
    return [text](Command& insert) { insert.BindTextAt(1, text); };
}

std::function<void(Command&)> Null()
{
    return [](Command& insert) { insert.BindNullAt(1); };
}

std::function<void(Command&)> Integer(qint64 value)
{
    return [value](Command& insert) { insert.BindIntegerAt(1, value); };
}

// Binds through QVariant instead of a typed call; an invalid variant has to be stored as NULL.
std::function<void(Command&)> Value(const QVariant& value)
{
    return [value](Command& insert) { insert.BindAt(1, value); };
}

// Binds nothing at all: SQLite treats a parameter without a binding as NULL.
std::function<void(Command&)> Cleared()
{
    return [](Command& insert) { insert.ClearBindings(); };
}

// Rows are only ever added, so rowid order is the order of the runs. Columns count from 0, unlike
// parameters.
std::vector<QVariant> StoredValues(Connection& database)
{
    Command read(database, "SELECT Wert FROM Werte ORDER BY rowid");
    std::vector<QVariant> values;
    while (read.Step())
        values.push_back(read.ColumnValue(0));
    return values;
}

TEST(Command, EveryRunStoresWhatWasBoundForIt)
{
    const RunCase cases[] = {
        {"same text twice", {Text("Konto 1"), Text("Konto 1")}, {QString("Konto 1"), QString("Konto 1")}},
        {"text of the same length", {Text("abc"), Text("abd")}, {QString("abc"), QString("abd")}},
        {"empty text stays text", {Text(""), Text("")}, {QString(""), QString("")}},
        {"umlauts after ASCII", {Text("Mueller"), Text("Müller"), Text("Müller")},
         {QString("Mueller"), QString("Müller"), QString("Müller")}},
        {"null between equal texts", {Text("a"), Null(), Null(), Text("a")}, {QString("a"), {}, {}, QString("a")}},
        {"number then the same text", {Text("7"), Integer(7), Text("7")}, {QString("7"), qint64(7), QString("7")}},
        {"variant then typed", {Value(QString("x")), Text("x"), Value(QVariant()), Null()},
         {QString("x"), QString("x"), {}, {}}},
        {"cleared bindings are null", {Text("a"), Cleared(), Text("a")}, {QString("a"), {}, QString("a")}},
        {"null after a number", {Integer(3), Null(), Value(2.5), Null()}, {qint64(3), {}, 2.5, {}}},
    };
    for (const RunCase& c : cases) {
        SCOPED_TRACE(c.name);
        FreshDatabase database;
        // The column has no declared type, so SQLite converts nothing on storing. With a type,
        // text "7" and number 7 could end up the same.
        Command(database.Db(), "CREATE TABLE Werte (Wert)").Exec();
        // One statement serves all runs of a case, so anything wrongly kept from the previous run
        // would show in the stored values.
        Command insert(database.Db(), "INSERT INTO Werte (Wert) VALUES (:wert)");
        for (const auto& bind : c.runs) {
            bind(insert);
            insert.Exec();
        }
        EXPECT_EQ(StoredValues(database.Db()), c.stored);
    }
}

}
