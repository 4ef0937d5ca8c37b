#pragma once
// Which open bookings of the current account go into a payment file, an online submission
// or a print of transfer forms: the selection behind the open-bookings dialog, without a
// widget. It narrows the account's open bookings by kind (credit transfers or direct
// debits) and by date, counts and sums them, checks their purpose lines against the
// target format and works out the execution date. The dialog is a view over it; the
// automation uses it directly. Main thread only; database errors propagate (DbError).

#include "platform/db/DataSet.h"

#include <QDate>
#include <QString>
#include <QVariantMap>

class Command;
class Connection;

enum class TOpenBookingsDateChoice { AllOpen, UntilToday, UntilDate };

/// What the dialog shows about the execution date (DTAUS only).
struct TExecutionDateNotice
{
    /// The 15-day warning; "" when the earliest date is near enough.
    QString Warning;
    /// "Ausführungsdatum: dd.mm.yyyy"; "" hides the label.
    QString Label;
};

class TOpenBookingsSelection
{
public:
    /// The open bookings of the option KontoAktuell (all of them, ordered by name); they
    /// are read when Data is first asked for.
    explicit TOpenBookingsSelection(Connection& connection);

    /// The selection, read now if it was not yet; after FinishSelection it is closed and
    /// ordered by ID, ready for an export run, which opens it.
    DataSet& Data();

    bool SEPAMode() const { return m_sepaMode; }
    void SetSEPAMode(bool value) { m_sepaMode = value; }
    bool PrintFormsMode() const { return m_printFormsMode; }
    /// Print forms take credit transfers only.
    void SetPrintFormsMode(bool value);

    /// Online sending takes credit transfers only.
    void DisableDebits();
    bool IsDebitEnabled() const { return m_debitEnabled; }
    bool IsDebit() const { return m_debit; }
    /// Direct debits or credit transfers; a disabled debit choice keeps credit transfers.
    void SetDebit(bool debit);

    TOpenBookingsDateChoice DateChoice() const { return m_dateChoice; }
    QDate LimitDate() const { return m_limitDate; }
    /// UntilDate takes Limit; the others ignore it.
    void SetDateChoice(TOpenBookingsDateChoice choice, const QDate& limit = {});
    /// The choice was all open bookings (the option ShowAllBuchungen).
    bool AllOpen() const { return m_dateChoice == TOpenBookingsDateChoice::AllOpen; }

    /// Counts and sums the selection for the kind and date chosen; rows already read (a
    /// view shows them) are read again, else they are read when Data is asked for.
    void ApplySelection();
    /// The bookings selected by the last ApplySelection.
    int Count() const;
    /// Whether the selection's conditions find a booking; stops at the first, so it costs
    /// next to nothing where bookings are open, unlike a count.
    bool FindsAny() const;
    double Sum() const { return m_sum; }
    /// "Anzahl der Buchungen: n".
    QString CountText() const;
    /// "Summe: 1234,56 €" with the user's decimal separator.
    QString SumText() const;
    /// OK needs at least one booking.
    bool CanAccept() const { return Count() > 0; }

    /// "Lastschrift (...)" for the options DebitAsSEPADebit and LastschriftAlsAAuftrag.
    static QString DebitCaption();

    /// The warning for purpose lines beyond what the target takes, or "" when every
    /// selected booking fits; the caller shows it once.
    QString PurposeLineWarning();
    /// The execution date for a DTAUS file whose earliest open booking is dated Earliest;
    /// DifferentDates: the selected bookings are not all of one date.
    static TExecutionDateNotice ExecutionDateNotice(const QDate& earliest, bool differentDates);

    /// What the caller gets on OK: the chosen bookings ordered by ID, without zero amounts
    /// unless the option DruckLeereBetraege is on; the dataset is left closed. Without the
    /// print columns (PrnVerw1 to 14) the rows are the views' columns only, for a file run.
    void FinishSelection(bool withPrintColumns = true);
    /// The same with only Columns (the bookings table's own, separated by commas), for a
    /// file run that reads no others: fewer values to read per row.
    void FinishSelectionWith(const QString& columns);
    /// Print forms: PrintOptions of every selected booking := Swap (1 or 0).
    void SetPrintOptions(bool swap);

private:
    QString Conditions(bool withoutZeroAmounts) const;
    /// Conditions without the open state and the account.
    static QString RowConditions(bool withoutZeroAmounts);
    void FinishWithQuery(const QString& query);
    QVariantMap Parameters() const;
    void BindConditions();
    void BindParameters(Command& command) const;
    QString PurposeLineWarning(int limit, const QString& message);

    Connection& m_connection;
    DataSet m_data;
    bool m_sepaMode = false;
    bool m_printFormsMode = false;
    bool m_debitEnabled = true;
    bool m_debit = false;
    TOpenBookingsDateChoice m_dateChoice = TOpenBookingsDateChoice::AllOpen;
    QDate m_limitDate;
    double m_sum = 0.0;
    int m_count = 0;
    // The rows are read at the next call of Data: an automated run only counts them.
    bool m_readOnDemand = true;
};
