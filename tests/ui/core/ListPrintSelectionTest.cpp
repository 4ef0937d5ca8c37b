/*
 * Checks how past bookings are grouped into runs that the user can pick for a printed list or for
 * writing a file again. Each test inserts rows into Buchungen for one account and builds a
 * TListPrintSelection on the same connection. HasTransactions comes first, then Entries gives the
 * captions, and Choose fills a DataSet by the index of an entry. The third constructor argument
 * tells the two uses apart: false for printing, true for resaving.
 */
#include "ui/core/ListPrintSelection.h"

#include "payments/VelmoOptions.h"
#include "platform/db/Command.h"
#include "platform/db/DataSet.h"
#include "support/FreshDatabase.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

namespace {

// Holds both kinds of quotes, so an account name pasted into SQL text instead of bound would break
// the statement or match no row.
const QString kAccount = QStringLiteral("Kasse 'A' \"Nord\"");

class ListPrintSelectionTest : public ::testing::Test
{
protected:
    // A null kind or created is bound as an empty QVariant, which is how an open booking without a
    // run is stored here.
    void Add(const char* name, bool open, const char* kind, const char* created, int debit = 0)
    {
        Command insert(database.Db(), QStringLiteral(
            "INSERT INTO Buchungen (KontoID, EmpfaengerName, Betrag, Vwz1, Vwz2, Offen, Ausfuehrungsart, Erstelldatum, Lastschrift) "
            "VALUES (:account, :name, 10, 'Zeile 1', 'Zeile 2', :open, :kind, :created, :debit)"));
        insert.Bind(QStringLiteral("account"), kAccount);
        insert.Bind(QStringLiteral("name"), QString::fromUtf8(name));
        insert.Bind(QStringLiteral("open"), open ? 1 : 0);
        insert.Bind(QStringLiteral("kind"), kind ? QVariant(QString::fromUtf8(kind)) : QVariant());
        insert.Bind(QStringLiteral("created"), created ? QVariant(QString::fromUtf8(created)) : QVariant());
        insert.Bind(QStringLiteral("debit"), debit);
        insert.Exec();
    }

    QStringList Captions(const TListPrintSelection& selection)
    {
        QStringList captions;
        for (const auto& entry : selection.Entries())
            captions << entry.Caption;
        return captions;
    }

    // Keeps the order Choose delivered. The walk moves the cursor to the end, so field checks
    // after a call read the row where it stopped.
    QStringList Names(DataSet& chosen)
    {
        QStringList names;
        for (chosen.First(); !chosen.Eof(); chosen.Next())
            names << chosen.FieldByName(QStringLiteral("EmpfaengerName")).AsString();
        return names;
    }

    FreshDatabase database;
    TOptionsPtr<TGlobalOptions> options = TQevGlobalOptions::Create<TGlobalOptions>();
};

TEST_F(ListPrintSelectionTest, ListsTheRunsNewestFirstAndPrintsARunOfOneMinuteTogether)
{
    Add("Offen", true, nullptr, nullptr);
    Add("Anna", false, "DTA-Datei", "2026-03-05 10:15:02");
    Add("Bernd", false, "Ausdruck", "2026-03-05 10:15:40");
    Add("Carla", false, "SEPA-Datei", "2026-03-06 09:00:00", 1);
    // The zero date of a Delphi TDateTime, which stands for no real run, so this row must not show
    // up among the captions.
    Add("Alt", false, "DTA-Datei", "1899-12-30 00:00:00");
    TListPrintSelection selection(database.Db(), kAccount, false);
    ASSERT_TRUE(selection.HasTransactions(true));
    EXPECT_EQ(Captions(selection), QStringList({"Alle offenen Buchungen", "06.03.2026 09:00:00 (SEPA-Datei)",
                                                "05.03.2026 10:15:40 (Ausdruck)", "05.03.2026 10:15:02 (DTA-Datei)"}));
    DataSet chosen(database.Db());
    // Entry 3 is Anna's 10:15:02. Bernd's 10:15:40 has a caption of its own but lies in the same
    // minute, so both come along. The second argument comes back in the field PrintVerw1.
    selection.Choose(3, true, chosen);
    EXPECT_EQ(Names(chosen), QStringList({"Anna", "Bernd"}));
    EXPECT_TRUE(chosen.FieldByName(QStringLiteral("PrintVerw1")).AsBoolean());
    EXPECT_EQ(chosen.FieldByName(QStringLiteral("PrnVerw2")).AsString(), QStringLiteral("Zeile 2"));
    EXPECT_FALSE(selection.ChosenIsDebit());
    selection.Choose(1, false, chosen);
    EXPECT_EQ(Names(chosen), QStringList({"Carla"}));
    EXPECT_TRUE(selection.ChosenIsDebit());
    EXPECT_TRUE(selection.IsSEPARun());
    selection.Choose(0, false, chosen);
    EXPECT_EQ(Names(chosen), QStringList({"Offen"}));
    EXPECT_FALSE(chosen.FieldByName(QStringLiteral("PrintVerw1")).AsBoolean());
}

TEST_F(ListPrintSelectionTest, OpenBookingsOnlyGiveTheOpenEntryOrNothingToResave)
{
    Add("Offen", true, nullptr, nullptr);
    TListPrintSelection printing(database.Db(), kAccount, false);
    EXPECT_TRUE(printing.HasTransactions(true));
    EXPECT_EQ(Captions(printing), QStringList({"Alle offenen Buchungen"}));
    TListPrintSelection resaving(database.Db(), kAccount, true);
    EXPECT_FALSE(resaving.HasTransactions(true));
    EXPECT_TRUE(resaving.Entries().empty());
}

// All three rows share one minute, yet only two entries remain: the printout is not offered, and
// transfer and debit are kept apart. The order of the two is left open, so ChosenIsDebit decides
// which name is expected.
TEST_F(ListPrintSelectionTest, AResavedRunTakesOnlyItsOwnKindOfBookings)
{
    Add("Anna", false, "DTA-Datei", "2026-03-05 10:15:02");
    Add("Dora", false, "DTA-Datei", "2026-03-05 10:15:30", 1);
    Add("Bernd", false, "Ausdruck", "2026-03-05 10:15:40");
    TListPrintSelection resaving(database.Db(), kAccount, true);
    ASSERT_TRUE(resaving.HasTransactions(true));
    ASSERT_EQ(resaving.Entries().size(), 2u);
    DataSet chosen(database.Db());
    for (int entry = 0; entry < 2; ++entry) {
        resaving.Choose(entry, false, chosen);
        EXPECT_EQ(Names(chosen), resaving.ChosenIsDebit() ? QStringList({"Dora"}) : QStringList({"Anna"}));
    }
}

} // namespace
