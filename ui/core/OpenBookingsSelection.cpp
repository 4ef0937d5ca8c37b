/*
 * Selects the current account's open bookings by debit flag and date, and prepares the dataset
 * that shows or processes them. The setters only store choices; ApplySelection turns them into a
 * query and computes count and sum separately, so a closed dataset need not be read for the
 * captions. Data() performs such a postponed read on first use. The Finish methods then replace
 * the query with one in ID order and leave the dataset closed. All statements take their values
 * from Parameters(), so the list and the totals cannot use different filters.
 */
#include "ui/core/OpenBookingsSelection.h"

#include "payments/VelmoOptions.h"
#include "platform/clock/Clock.h"
#include "platform/db/Command.h"
#include "platform/rtl/FormatSettings.h"
#include "storage/DataModule.h"

namespace {

const QString kOpenBookings = QStringLiteral("(SELECT * FROM AllBuUnion1 UNION SELECT * FROM AllBuUnion2)");
// The same rows without the search for duplicates, which cannot exist: the views part the
// open bookings by PrintOptions and carry each booking's ID. For reads whose order does not
// depend on the order of equal names.
const QString kOpenBookingsOnce = QStringLiteral("(SELECT * FROM AllBuUnion1 UNION ALL SELECT * FROM AllBuUnion2)");
const QString kGeneralPurposeMessage = QStringLiteral(
    "Einige Buchungen verwenden mehr Verwendungszweckzeilen als erlaubt. Diese überschüssigen Zeilen werden "
    "ignoriert. Die Anzahl der Verwendungszweckzeilen können Sie in den Einstellungen unter \"Programm\" erhöhen.");
const QString kIgnoredLines = QStringLiteral(
    " Einige offene Buchungen benutzen aber mehr Zeilen. Die restlichen Verwendungszweckzeilen werden ignoriert.");
// The bookings have the purpose columns Vwz1 to Vwz14; the loop in PurposeLineWarning builds the
// field names up to this number.
constexpr int kPurposeLines = 14;
constexpr int kLatestExecutionDays = 15;

QDate Today()
{
    return Clock::Now().date();
}

// In this form text order equals date order, which the comparison with Datum in RowConditions
// depends on.
QString IsoDay(const QDate& date)
{
    return date.toString(QStringLiteral("yyyy-MM-dd"));
}

QString GermanDay(const QDate& date)
{
    return date.toString(QStringLiteral("dd.MM.yyyy"));
}

}

// Sets a first query without opening it. Debit flag and date take effect only with ApplySelection.
TOpenBookingsSelection::TOpenBookingsSelection(Connection& connection)
    : m_connection(connection), m_data(connection)
{
    m_data.SetCommandText(QStringLiteral("SELECT %1 FROM %2 WHERE Offen = 1 AND KontoID = :konto "
                                         "ORDER BY EmpfaengerName COLLATE VELMO_DE")
                              .arg(TDatamod::GetBuchungsFields(), kOpenBookings));
    m_data.SetParameter(QStringLiteral("konto"), GlobalOptions().KontoAktuell);
}

// Opens the dataset only if ApplySelection has postponed the read. After a Finish method nothing
// is pending, so the dataset comes back closed and the caller opens it.
DataSet& TOpenBookingsSelection::Data()
{
    if (m_readOnDemand) {
        m_readOnDemand = false;
        m_data.Open();
    }
    return m_data;
}

void TOpenBookingsSelection::SetPrintFormsMode(bool value)
{
    m_printFormsMode = value;
    DisableDebits();
}

void TOpenBookingsSelection::DisableDebits()
{
    m_debitEnabled = false;
    m_debit = false;
}

// A request for debits is dropped while they are disabled: true && false leaves m_debit false, and
// no error is reported.
void TOpenBookingsSelection::SetDebit(bool debit)
{
    m_debit = debit && m_debitEnabled;
}

// The limit matters only for UntilDate. Nothing is queried until ApplySelection runs.
void TOpenBookingsSelection::SetDateChoice(TOpenBookingsDateChoice choice, const QDate& limit)
{
    m_dateChoice = choice;
    m_limitDate = limit;
}

// For queries on the views. The part without Offen and KontoID is separate because
// FinishSelectionWith writes those two conditions in its own form.
QString TOpenBookingsSelection::Conditions(bool withoutZeroAmounts) const
{
    return QStringLiteral("Offen = 1 AND KontoID = :konto AND ") + RowConditions(withoutZeroAmounts);
}

QString TOpenBookingsSelection::RowConditions(bool withoutZeroAmounts)
{
    // The limit is always named: a dataset keeps the parameters of an earlier statement, so
    // one left out of the text would make the next query fail. NULL means no limit.
    QString conditions = QStringLiteral("IFNULL(Lastschrift, 0) = :debit AND (:dayAfterLimit IS NULL OR Datum < :dayAfterLimit)");
    // Also leaves out negative amounts and NULL, not just zero.
    if (withoutZeroAmounts)
        conditions += QStringLiteral(" AND Betrag > 0");
    return conditions;
}

// The limit is the day after the last wanted one. For 31 January it becomes 1 February, and Datum
// < that day still includes a booking stored with a time on the 31st, which a comparison with the
// 31st itself would lose. Choices other than AllOpen and UntilDate use today.
QVariantMap TOpenBookingsSelection::Parameters() const
{
    QVariantMap parameters{{QStringLiteral("konto"), GlobalOptions().KontoAktuell},
                           {QStringLiteral("debit"), m_debit ? 1 : 0},
                           {QStringLiteral("dayAfterLimit"), QVariant()}};
    if (m_dateChoice != TOpenBookingsDateChoice::AllOpen) {
        const QDate limit = m_dateChoice == TOpenBookingsDateChoice::UntilDate ? m_limitDate : Today();
        parameters.insert(QStringLiteral("dayAfterLimit"), IsoDay(limit.addDays(1)));
    }
    return parameters;
}

void TOpenBookingsSelection::BindParameters(Command& command) const
{
    const QVariantMap parameters = Parameters();
    for (auto it = parameters.cbegin(); it != parameters.cend(); ++it)
        command.Bind(it.key(), it.value());
}

void TOpenBookingsSelection::BindConditions()
{
    const QVariantMap parameters = Parameters();
    for (auto it = parameters.cbegin(); it != parameters.cend(); ++it)
        m_data.SetParameter(it.key(), it.value());
}

// Keeps the dataset's state: an open one is read again at once, a closed one only when Data() is
// called. Call it after changing debit flag, date or account, as count and sum stay at their old
// values until then.
void TOpenBookingsSelection::ApplySelection()
{
    const bool shown = m_data.Active();
    m_data.Close();
    m_data.SetCommandText(QStringLiteral("SELECT %1 FROM %2 WHERE %3 ORDER BY EmpfaengerName COLLATE VELMO_DE")
                              .arg(TDatamod::GetBuchungsFields(), kOpenBookings, Conditions(false)));
    BindConditions();
    m_readOnDemand = !shown;
    if (shown)
        m_data.Open();

    Command totals(m_connection, QStringLiteral("SELECT COUNT(*), SUM(Betrag) FROM %1 WHERE %2")
                                     .arg(kOpenBookingsOnce, Conditions(false)));
    BindParameters(totals);
    // COUNT and SUM without GROUP BY give exactly one row even when nothing matches, so the result
    // of Step needs no check. SUM is NULL in that case and becomes 0.
    totals.Step();
    m_count = totals.ColumnValue(0).toInt();
    m_sum = totals.ColumnValue(1).toDouble();
    totals.Reset();
}

// Uses the choices as they are now, even if ApplySelection has not run since they changed. LIMIT 1
// ends the search at the first match.
bool TOpenBookingsSelection::FindsAny() const
{
    Command first(m_connection, QStringLiteral("SELECT 1 FROM %1 WHERE %2 LIMIT 1").arg(kOpenBookingsOnce, Conditions(false)));
    BindParameters(first);
    return first.Step();
}

// An open dataset is counted itself; a postponed one answers with the count from ApplySelection.
// Closed with nothing pending, as after a Finish method, gives 0.
int TOpenBookingsSelection::Count() const
{
    if (m_data.Active())
        return m_data.RecordCount();
    return m_readOnDemand ? m_count : 0;
}

QString TOpenBookingsSelection::CountText() const
{
    return QStringLiteral("Anzahl der Buchungen: %1").arg(Count());
}

QString TOpenBookingsSelection::SumText() const
{
    return QStringLiteral("Summe: ") + Format(QStringLiteral("%.2n"), {m_sum}) + QStringLiteral(" €");
}

QString TOpenBookingsSelection::DebitCaption()
{
    const TGlobalOptions& options = GlobalOptions();
    QString kind;
    if (options.DebitAsSEPADebit)
        kind = options.LastschriftAlsAAuftrag ? QStringLiteral("SEPA Firmenlastschrift") : QStringLiteral("SEPA Basislastschrift");
    else
        kind = options.LastschriftAlsAAuftrag ? QStringLiteral("Abbuchungsauftrag") : QStringLiteral("Einzugsermächtigung");
    return QStringLiteral("Lastschrift (%1)").arg(kind);
}

// Paper forms take precedence over SEPA, and SEPA over the plain program setting.
QString TOpenBookingsSelection::PurposeLineWarning()
{
    if (m_printFormsMode)
        return PurposeLineWarning(2, QStringLiteral("Papiergebundene Überweisungsträger besitzen nur zwei Verwendungszweckzeilen.") + kIgnoredLines);
    if (m_sepaMode)
        return PurposeLineWarning(5, QStringLiteral("Für SEPA-Buchungen können maximal fünf Verwendungszweckzeilen verwendet werden.") + kIgnoredLines);
    return PurposeLineWarning(GlobalOptions().AnzVwz, kGeneralPurposeMessage);
}

QString TOpenBookingsSelection::PurposeLineWarning(int limit, const QString& message)
{
    const int lines = qMin(limit, GlobalOptions().AnzVwz);
    // With 14 lines allowed nothing can be left over, so the dataset is not even read.
    if (lines >= kPurposeLines)
        return {};
    const QString& text = lines < limit ? kGeneralPurposeMessage : message;
    // Called for its side effect: it opens a postponed dataset before the loop.
    Data();
    for (m_data.First(); !m_data.Eof(); m_data.Next())
        for (int line = lines + 1; line <= kPurposeLines; ++line)
            if (!m_data.FieldByName(QStringLiteral("Vwz%1").arg(line)).AsString().isEmpty()) {
                // Both exits go back to the first row, so the check does not leave the list
                // standing on the row it found.
                m_data.First();
                return text;
            }
    m_data.First();
    return {};
}

// Only builds texts; the bookings' dates are not changed here. If today is the 1st, the latest day
// is the 16th: an earliest date on the 16th passes, one on the 20th gives the warning and a label
// with the 16th. Since even the earliest date is too late then, the text may speak of all
// transactions. Otherwise the label appears only for differing dates.
TExecutionDateNotice TOpenBookingsSelection::ExecutionDateNotice(const QDate& earliest, bool differentDates)
{
    TExecutionDateNotice notice;
    QDate date = earliest;
    const QDate latest = Today().addDays(kLatestExecutionDays);
    bool show = differentDates;
    if (date > latest) {
        notice.Warning = QStringLiteral("Das spätestmögliche Ausführungsdatum liegt bei 15 Tagen in der Zukunft. Alle "
                                        "Transaktionen überschreiten diese Grenze. Die Transaktionen erhalten als Datum "
                                        "den %1.")
                             .arg(GermanDay(latest));
        date = latest;
        show = true;
    }
    if (show)
        notice.Label = QStringLiteral("Ausführungsdatum: %1").arg(GermanDay(date));
    return notice;
}

void TOpenBookingsSelection::FinishSelection(bool withPrintColumns)
{
    // Each view read in ID order and the two merged.
    const QString conditions = Conditions(!GlobalOptions().DruckLeereBetraege);
    FinishWithQuery(QStringLiteral("SELECT %1 FROM AllBuUnion1 WHERE %2 UNION ALL SELECT %1 FROM AllBuUnion2 WHERE %2 "
                                   "ORDER BY ID ASC")
                        .arg(withPrintColumns ? TDatamod::GetBuchungsFields() : QStringLiteral("*"), conditions));
}

// The columns must exist in Buchungen itself, since the views are not used. Without an open
// booking MIN(ID) is NULL, the comparison is not true for any row and the result is empty. The
// unary plus keeps an index on those columns from being chosen over the ID order.
void TOpenBookingsSelection::FinishSelectionWith(const QString& columns)
{
    // The views' rows, read from the table in ID order from the account's first open
    // booking on: the name index would make the database sort every wide row by ID and look
    // each one up on its own. The views join the account and part the bookings by
    // PrintOptions 0 or NULL and 1.
    FinishWithQuery(QStringLiteral("SELECT %1 FROM Buchungen WHERE ID >= (SELECT MIN(ID) FROM Buchungen WHERE Offen = 1 "
                                   "AND KontoID = :konto) AND +Offen = 1 AND +KontoID = :konto "
                                   "AND (PrintOptions = 0 OR PrintOptions IS NULL OR PrintOptions = 1) "
                                   "AND EXISTS (SELECT 1 FROM Kontos WHERE Konto = :konto) AND %2 ORDER BY ID ASC")
                        .arg(columns, RowConditions(!GlobalOptions().DruckLeereBetraege)));
}

// Clears the pending read first, so that Data() does not open the new query unasked. Parameters
// are bound after the text is set.
void TOpenBookingsSelection::FinishWithQuery(const QString& query)
{
    m_readOnDemand = false;
    m_data.Close();
    m_data.SetCommandText(query);
    BindConditions();
}

// Marks every booking of the dataset's present query, so the selection must be in place
// beforehand. A closed dataset is opened just for this and closed again; a postponed read stays
// pending and will then see the new values. An open one is left at its end.
void TOpenBookingsSelection::SetPrintOptions(bool swap)
{
    const bool wasActive = m_data.Active();
    if (!wasActive)
        m_data.Open();
    Command update(m_connection, QStringLiteral("UPDATE Buchungen SET PrintOptions = :swap WHERE ID = :id"));
    update.Bind(QStringLiteral("swap"), swap ? 1 : 0);
    for (m_data.First(); !m_data.Eof(); m_data.Next()) {
        update.Bind(QStringLiteral("id"), m_data.FieldByName(QStringLiteral("ID")).AsInteger());
        update.Exec();
    }
    if (!wasActive)
        m_data.Close();
}
