/*
 * Gives Google Test cases a database whose accounts and bookings are inserted by plain SQL, with
 * options and time under the test's control. The members are initialised before the constructor
 * body runs, so the body can already name the options file and insert the account Privat, which is
 * also the current account. Tests then add rows and hand Options() and Db() to the code they
 * check.
 */
#pragma once
// What the automation's GUI-free tests share: program options of their own, a manual
// clock on 15.01.2026, a fresh bookings database, and rows written straight into it.

#include "payments/VelmoOptions.h"
#include "platform/clock/Clock.h"
#include "platform/db/Command.h"
#include "support/FreshDatabase.h"
#include "support/QtPrinters.h"
#include "support/TestEnvironment.h"

#include <QDate>
#include <QVariantMap>

#include <gtest/gtest.h>

class SelectionTest : public ::testing::Test
{
protected:
    SelectionTest()
    {
        m_options->SetFileName(TestEnvironment::Root() + QStringLiteral("/Velmo.config"));
        m_options->KontoAktuell = QStringLiteral("Privat");
        AddAccount(QStringLiteral("Privat"));
    }

    TGlobalOptions& Options() { return *m_options; }
    Connection& Db() { return m_database.Db(); }
    // Has to stay the day m_clock starts on, or bookings with the default Datum would no longer be
    // dated today.
    static QDate Today() { return QDate(2026, 1, 15); }

    void AddAccount(const QString& name, int defaultType = 0)
    {
        Command insert(Db(), QStringLiteral("INSERT INTO Kontos (Nr, Konto, Auftraggeber, KontoNr, BLZ, DefaultType) "
                                            "VALUES (1, :konto, 'Auftraggeber', '1234567890', '70000997', :type)"));
        insert.Bind(QStringLiteral("konto"), name);
        insert.Bind(QStringLiteral("type"), defaultType);
        insert.Exec();
    }

    /// A open booking of the account Privat unless Values say otherwise; returns its ID.
    int AddBooking(const QVariantMap& values)
    {
        QVariantMap row{{QStringLiteral("KontoID"), QStringLiteral("Privat")},
                        {QStringLiteral("EmpfaengerName"), QStringLiteral("Empfänger")},
                        {QStringLiteral("EmpfaengerKtoNr"), QStringLiteral("DE02120300000000202051")},
                        {QStringLiteral("EmpfaengerBLZ"), QStringLiteral("BYLADEM1001")},
                        {QStringLiteral("Betrag"), 10.0},
                        {QStringLiteral("Datum"), Day(Today())},
                        {QStringLiteral("Lastschrift"), 0},
                        {QStringLiteral("Zahlungsschluessel"), QStringLiteral("51000")},
                        {QStringLiteral("Offen"), 1}};
        for (auto it = values.cbegin(); it != values.cend(); ++it)
            row.insert(it.key(), it.value());
        // One key list yields both columns and placeholders, so each column meets its own value:
        // Betrag and Datum give "(Betrag, Datum) VALUES (:Betrag, :Datum)". Keys become SQL text
        // and must be column names.
        Command insert(Db(), QStringLiteral("INSERT INTO Buchungen (%1) VALUES (:%2)")
                                 .arg(row.keys().join(QStringLiteral(", ")), row.keys().join(QStringLiteral(", :"))));
        for (auto it = row.cbegin(); it != row.cend(); ++it)
            insert.Bind(it.key(), it.value());
        insert.Exec();
        return int(insert.LastInsertId());
    }

    static QString Day(const QDate& date) { return date.toString(QStringLiteral("yyyy-MM-dd 00:00:00")); }

private:
    TOptionsPtr<TGlobalOptions> m_options = TQevGlobalOptions::Create<TGlobalOptions>();
    ManualClock m_clock{QDateTime(QDate(2026, 1, 15), QTime(10, 0))};
    // Declared after m_clock, which it is built from; members are destroyed in reverse order, so
    // the guard goes before its clock.
    ClockGuard m_clockGuard{m_clock};
    FreshDatabase m_database;
};
