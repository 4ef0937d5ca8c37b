/*
 * Turns the account's stored bookings into a list of choices and opens a data set on the chosen
 * one. HasTransactions rebuilds the list from the stored run times, and Choose takes an index into
 * it, so HasTransactions must run first and an index kept from before a rebuild may mean another
 * entry. Both queries in HasTransactions use the filter from Condition. Choose also records
 * whether the set is a debit run and a SEPA run, which the getters return until the next choice.
 */
#include "ui/core/ListPrintSelection.h"

#include "platform/db/Command.h"
#include "platform/db/DataSet.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/FormatSettings.h"
#include "storage/DataModule.h"

namespace {

const QString kAllOpen = QStringLiteral("Alle offenen Buchungen");
const QString kSepaFile = QStringLiteral("SEPA-Datei");

} // namespace

TListPrintSelection::TListPrintSelection(Connection& db, const QString& account, bool ExportRunsOnly)
    : m_db(db), m_account(account), m_exportRunsOnly(ExportRunsOnly)
{
}

QString TListPrintSelection::Condition() const
{
    // Goes into the SQL text through arg() and not as a parameter, so it must stay a fixed
    // literal.
    return m_exportRunsOnly ? QStringLiteral("Ausfuehrungsart IN ('DTA-Datei', 'SEPA-Datei')")
                            : QStringLiteral("Ausfuehrungsart NOT IN ('Benutzer', 'Vorlage')");
}

bool TListPrintSelection::HasTransactions(bool HasOpenBookings)
{
    m_entries.clear();
    // Re-saving counts only exported bookings: open ones have no file to write again.
    Command count(m_db, QStringLiteral("SELECT COUNT(*) FROM Buchungen WHERE KontoID = :account AND ((%1)%2)")
                            .arg(Condition(), m_exportRunsOnly ? QString() : QStringLiteral(" OR Ausfuehrungsart IS NULL")));
    count.Bind(QStringLiteral("account"), m_account);
    // In SQL, NULL NOT IN (...) is not true, hence the extra OR for rows without a kind. The
    // result comes from this count and not from the list, so it can be true while Entries() is
    // empty, for example when no counted row has a real date and HasOpenBookings is false.
    const bool any = count.QuerySingleValue().toLongLong() > 0;

    if (!m_exportRunsOnly && HasOpenBookings)
        m_entries.push_back({kAllOpen, true, {}, false, false, {}});
    // DISTINCT covers all three columns, so transfers and debits of the same second give two
    // entries.
    Command runs(m_db, QStringLiteral("SELECT DISTINCT Erstelldatum, Ausfuehrungsart, Lastschrift FROM Buchungen "
                                      "WHERE KontoID = :account AND (%1) ORDER BY Erstelldatum DESC")
                           .arg(Condition()));
    runs.Bind(QStringLiteral("account"), m_account);
    while (runs.Step()) {
        const QString time = runs.ColumnValue(0).toString();
        // Rows without a real date carry the day zero of 1899.
        if (time.isEmpty() || time.startsWith(QLatin1String("1899")))
            continue;
        const QString kind = runs.ColumnValue(1).toString();
        const QDateTime stamp = QDateTime::fromString(time, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        m_entries.push_back({QStringLiteral("%1 (%2)").arg(DateTimeToStr(TDateTime::FromQDateTime(stamp)), kind), false,
                             time, runs.ColumnValue(2).toLongLong() == 1, kind.compare(kSepaFile, Qt::CaseInsensitive) == 0,
                             kind});
    }
    return any;
}

void TListPrintSelection::Choose(int entry, bool OnlyFirstPurpose, DataSet& Target)
{
    // at() throws for an index outside the list; a negative one becomes a huge size_t and throws
    // too.
    const Entry& chosen = m_entries.at(size_t(entry));
    // One statement for every choice, so that the dataset's parameters always fit it. A re-saved
    // file takes only its own kind: a debit run of the same minute is no transfer.
    const QString sql = QStringLiteral("SELECT :printVerw1 AS PrintVerw1, %1 FROM Buchungen "
                                       "WHERE KontoID = :account AND Offen = :open "
                                       "AND (:open = 1 OR strftime('%Y-%m-%d %H:%M', Erstelldatum) = :minute) "
                                       "AND (:open = 1 OR :resave = 0 OR (Lastschrift = :debit AND Ausfuehrungsart = :kind)) "
                                       "ORDER BY EmpfaengerName ASC")
                            .arg(TDatamod::GetBuchungsFields());
    Target.Close();
    Target.SetCommandText(sql);
    Target.SetParameter(QStringLiteral("printVerw1"), OnlyFirstPurpose ? 1 : 0);
    Target.SetParameter(QStringLiteral("account"), m_account);
    Target.SetParameter(QStringLiteral("open"), chosen.AllOpen ? 1 : 0);
    // Cuts the seconds: "2024-03-05 14:07:33" becomes "2024-03-05 14:07", the form strftime gives,
    // so runs at 14:07:33 and 14:07:51 open as one set. For the open bookings it is empty, and
    // :open = 1 bypasses the test.
    Target.SetParameter(QStringLiteral("minute"), chosen.RunTimes.left(16));
    Target.SetParameter(QStringLiteral("resave"), m_exportRunsOnly ? 1 : 0);
    Target.SetParameter(QStringLiteral("debit"), chosen.RunIsDebit ? 1 : 0);
    Target.SetParameter(QStringLiteral("kind"), chosen.ExecuteKind);
    Target.Open();
    // Set after Open, so an exception there leaves the values of the former choice.
    m_chosenIsDebit = !chosen.AllOpen && chosen.RunIsDebit;
    m_chosenIsSEPA = chosen.RunIsSEPA;
}
