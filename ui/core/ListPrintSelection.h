#pragma once
// The save runs of the current account that a booking list can be printed from, or whose
// payment file can be written again: the bookings processed together in one minute, or
// all open bookings. Builds the statement of the chosen set with bound parameters.

#include <QDateTime>
#include <QString>

#include <vector>

class Connection;
class DataSet;

class TListPrintSelection
{
public:
    struct Entry
    {
        QString Caption;
        bool AllOpen = false;
        /// The run's Erstelldatum as stored ("yyyy-MM-dd hh:mm:ss").
        QString RunTimes;
        bool RunIsDebit = false;
        bool RunIsSEPA = false;
        QString ExecuteKind;
    };

    /// ExportRunsOnly: only runs that wrote a DTAUS or SEPA file, each run also told apart
    /// by its kind of booking and file, and no entry for the open bookings.
    TListPrintSelection(Connection& db, const QString& account, bool ExportRunsOnly);

    /// Reads the runs; whether there is anything to show. HasOpenBookings: the account's
    /// open bookings are not empty.
    bool HasTransactions(bool HasOpenBookings);
    const std::vector<Entry>& Entries() const { return m_entries; }
    bool ExportRunsOnly() const { return m_exportRunsOnly; }

    /// Opens Target on the bookings of the entry; OnlyFirstPurpose fills PrintVerw1.
    void Choose(int entry, bool OnlyFirstPurpose, DataSet& Target);
    bool ChosenIsDebit() const { return m_chosenIsDebit; }
    bool IsSEPARun() const { return m_chosenIsSEPA; }

private:
    QString Condition() const;

    Connection& m_db;
    QString m_account;
    bool m_exportRunsOnly;
    std::vector<Entry> m_entries;
    bool m_chosenIsDebit = false;
    bool m_chosenIsSEPA = false;
};
