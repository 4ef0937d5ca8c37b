#pragma once
// The processed bookings and the SEPA mandates behind the history dialog, without a widget:
// which accounts it offers, the booking query by text, date, kind and account, copying as
// a text table, deleting and reopening bookings, and the mandate list with its filter.
// Every value goes into the SQL as a bound parameter; the search text is a plain
// substring ignoring case. Writes touch only bookings that are still processed, so a
// booking another user has just reopened stays as it is. Main thread only; database errors
// other than the reopen conflict propagate (DbError).

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <QVariantMap>

#include <array>
#include <functional>
#include <memory>
#include <vector>

class Connection;
class DataSet;
class TSEPAMandateManager;

/// The kinds of execution in the order of the dialog's check list.
enum class THistoryKind { DTAFile, SEPAFile, HBCITransfer, Print, Template, Manual };
constexpr int kHistoryKindCount = 6;

/// One entry of the account list: a removed account occurs only in bookings.
struct THistoryAccount
{
    QString Name;
    bool Removed = false;
};

/// What the booking tab asks for.
struct THistoryFilter
{
    QString SearchText;
    bool UseDateFilter = false;
    /// An invalid date stands for today.
    QDate From;
    QDate To;
    std::array<bool, kHistoryKindCount> Kinds{true, true, true, true, false, false};
    /// "&anderes Konto": the selected accounts instead of the current one.
    bool OtherAccount = false;
    QStringList SelectedAccounts;
};

class TBookingHistory
{
public:
    /// Requery: the data module's bookings, read again after a deletion.
    TBookingHistory(Connection& connection, TSEPAMandateManager& mandateManager, std::function<void()> requery);
    ~TBookingHistory();

    /// The check list's caption of a kind and the Ausfuehrungsart text it selects.
    static QString KindCaption(THistoryKind kind);
    static QString KindText(THistoryKind kind);
    /// The grid titles of the booking and mandate fields, by field position.
    static QStringList BookingCaptions();
    static QStringList MandateCaptions();

    /// The accounts of table Kontos, in order: the reopen menu.
    QStringList ReopenAccounts() const;
    /// The accounts of table Kontos, then those that occur only in bookings.
    std::vector<THistoryAccount> Accounts() const;
    /// The accounts the filter covers: the current one, or the selected ones (none: none).
    static QStringList AccountList(const THistoryFilter& filter);

    DataSet& Bookings() { return *m_bookings; }
    /// "&Filtern": the processed bookings of the accounts matching text, date and kinds,
    /// ordered by ErstellDatum.
    void ApplyHistoryFilter(const THistoryFilter& filter);
    /// "Alle an&zeigen": every processed booking of the accounts but templates.
    void ShowAll(const THistoryFilter& filter);
    /// The last query run again.
    void Requery();
    /// The fields the grid hides when it opens: "id", then the purpose lines above the option
    /// AnzVwz. Exports write the columns the grid shows.
    static QStringList HiddenFields();
    /// The mandate fields the grid hides: the internal "id".
    static QStringList MandateHiddenFields();
    /// The newest ErstellDatum of the rows shown; now when there is none.
    QDateTime NewestProcessingDate() const;

    /// The rows (RowCount's numbering) as a text table with CRLF line ends.
    QString FormatSelectionAsText(const std::vector<int>& rows) const;
    /// Asks, then deletes those of the bookings that are processed and reads the data
    /// module's bookings and the list again, also when deleting failed. False on No.
    bool DeleteSelected(const QList<qint64>& ids);
    /// Makes the bookings open bookings of the account again, 100 per statement; a batch
    /// another user holds is skipped with one message. The list is read again.
    void ReopenSelected(const QList<qint64>& ids, const QString& account);

    DataSet& Mandates() { return *m_mandates; }
    /// The mandates with their debtors, or only those used by open, unexecuted bookings of
    /// the creditor id of the mandate manager; the filter is switched off.
    void LoadMandates(bool thisAccountOnly);
    /// Name or reference contains the text (case ignored); with IgnoreSingle recurring
    /// mandates only. An empty text and no IgnoreSingle shows every mandate.
    void ApplyMandateFilter(const QString& text, bool ignoreSingle);
    /// Asks, then deletes the mandates, reads the list again and lets the mandate manager
    /// collect again, also when deleting failed; the row at RecNo (or the last) is current
    /// afterwards. False on No.
    bool DeleteMandates(const QList<qint64>& ids, int recNo);

private:
    void OpenBookings(const QString& conditions, const QVariantMap& values);

    Connection& m_connection;
    TSEPAMandateManager& m_mandateManager;
    std::function<void()> m_requery;
    std::unique_ptr<DataSet> m_bookings;
    std::unique_ptr<DataSet> m_mandates;
    bool m_thisAccountOnly = false;
};
