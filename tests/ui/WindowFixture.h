/*
 * Runs the real main form on an in-process data host, so window tests need neither the full data
 * module nor a user. WindowTest sets locale, work area, clock and current account, and CreateForm
 * then builds the form over SmallDataHost and shows it. The host keeps three datasets on one fresh
 * database and follows the account named in the global options: a switch writes the option, then
 * BuchungenReopen binds it to the bookings and templates queries. Events reach the form through
 * the host's callbacks, and public counters let a test see how often the host reopened,
 * disconnected or restarted.
 */
#pragma once
// The main window over a fresh bookings database with a small data host of its own: German
// locale, a wide work area (the offscreen screen would make the form maximise), the
// dialogs answered from a script.

#include "ui/MainWindow.h"

#include "framework/Qev.UI.Form.h"
#include "payments/Transaction.h"
#include "payments/Velmo.SEPA.MandateStorage.h"
#include "payments/VelmoOptions.h"
#include "platform/clock/Clock.h"
#include "platform/db/Command.h"
#include "platform/db/DataSet.h"
#include "platform/rtl/Application.h"
#include "storage/DataModule.h"
#include "ui/core/DataSource.h"

#include "payments/BookingsFixture.h"
#include "support/BookingRows.h"
#include "support/FreshDatabase.h"

#include <QLocale>

#include <gtest/gtest.h>

// A test may reach past the interface to the public datasets, flags and counters below.
class SmallDataHost final : public IMainDataHost
{
public:
    SmallDataHost()
    {
        // Closed bookings are filtered out here. The :konto parameter stays unbound until
        // BuchungenReopen, so the dataset must not be opened directly before that.
        bookings.SetCommandText(
            "SELECT * FROM Buchungen WHERE KontoID = :konto AND Offen = 1 ORDER BY EmpfaengerName");
        // Gives a new row the current account and today's date from the test clock, at midnight,
        // so that it falls under the account filter of the query above.
        bookings.AfterInsert = [](DataSet& row) {
            row.FieldByName("KontoID").SetValue(GlobalOptions().KontoAktuell);
            row.FieldByName("Datum").SetValue(QDateTime(Clock::Today(), QTime(0, 0)));
            row.FieldByName("Zahlungsschluessel").SetValue("51000");
            row.FieldByName("Lastschrift").SetValue(0);
        };
        accounts.SetCommandText("SELECT * FROM Kontos ORDER BY Nr");
        templates.SetCommandText(TDatamod::TemplatesQuery());
        // Stays off until BuchungenReopen has opened the dataset for the first time.
        sync.SetEnabled(false);
        SetBookingsDataSet(&bookings);
    }
    // The registered pointer refers to a member, so it is withdrawn here, before the members are
    // destroyed.
    ~SmallDataHost() override { SetBookingsDataSet(nullptr); }

    // Writes straight to the table. An accounts dataset that is already open is not read again, so
    // add accounts before connecting.
    void AddAccount(int number, const QString& name, int defaultType = 0)
    {
        Command insert(database.Db(), "INSERT INTO Kontos (Nr, Konto, BLZ, DefaultType, PAINVersionTransaction) "
                                      "VALUES (:nr, :konto, '37040044', :type, 3)");
        insert.Bind("nr", number);
        insert.Bind("konto", name);
        insert.Bind("type", defaultType);
        insert.Exec();
    }
    void AddBooking(const QVariantMap& values) { InsertBooking(database.Db(), values); }
    int RowsInTable()
    {
        // The template a stored booking leaves behind is no booking.
        Command count(database.Db(), "SELECT COUNT(*) FROM Buchungen WHERE Ausfuehrungsart IS NOT 'Vorlage'");
        return count.QuerySingleValue().toInt();
    }

    TDataSource& BuchungenSync() override { return sync; }
    DataSet& Accounts() override { return accounts; }
    DataSet& Templates() override { return templates; }
    bool Connected() override { return connected; }
    // A second call does nothing. The accounts stand on the current one before the bookings open,
    // and the handlers run last, when the data can be read. OnAccountName comes first of the
    // three, from within BuchungenReopen.
    void ConnectToDatabase() override
    {
        if (connected)
            return;
        connected = true;
        accounts.Open();
        accounts.Locate("Konto", GlobalOptions().KontoAktuell);
        BuchungenReopen();
        if (OnLastschriftAction)
            OnLastschriftAction();
        if (OnConnected)
            OnConnected();
    }
    void DisconnectDatabase() override
    {
        if (!connected)
            return;
        // Handlers are told while the datasets are still open, so they can read or finish with the
        // current rows.
        if (OnDisconnecting)
            OnDisconnecting();
        bookings.Close();
        accounts.Close();
        templates.Close();
        connected = false;
        ++Disconnects;
    }
    // An unknown name leaves both the option and the open bookings as they were.
    void SwitchAccount(const QString& name) override
    {
        if (!accounts.Locate("Konto", name))
            return;
        GlobalOptions().KontoAktuell = name;
        BuchungenReopen();
    }
    QString AccountName() override { return accounts.Active() ? accounts.FieldByName("Konto").AsString() : QString(); }
    void BackupAccessDB() override {}
    void RestoreAccessDB() override {}
    void RestartProgram() override { ++Restarts; }
    void SetMessageBoxes(IMessageBoxes*) override {}
    void SetFileDialogs(IFileDialogs*) override {}

    DataSet& Bookings() override { return bookings; }
    Connection& Database() override { return database.Db(); }
    void DoEdit() override { bookings.Edit(); }
    void DoPost() override { bookings.Post(); }
    void DoDelete() override { bookings.Delete(); }
    void DoBuchungsRequery() override { bookings.Refresh(); }
    // The data source is off while the datasets close and open, and on again before OnAccountName
    // runs. Connecting passes through here too, so one connect and one switch make Reopens 2.
    void BuchungenReopen() override
    {
        sync.SetEnabled(false);
        bookings.Close();
        bookings.SetParameter("konto", GlobalOptions().KontoAktuell);
        bookings.Open();
        templates.Close();
        templates.SetParameter("konto", GlobalOptions().KontoAktuell);
        templates.Open();
        ++Reopens;
        sync.SetEnabled(true);
        if (OnAccountName)
            OnAccountName();
    }
    // Moves the accounts dataset to the current account as a side effect. With no such account the
    // answer is 0.
    int AccountDefaultType() override
    {
        return accounts.Locate("Konto", GlobalOptions().KontoAktuell) ? accounts.FieldByName("DefaultType").AsInteger() : 0;
    }
    void SetAccountDefaultType(int type) override
    {
        if (!accounts.Locate("Konto", GlobalOptions().KontoAktuell))
            return;
        accounts.Edit();
        accounts.FieldByName("DefaultType").SetValue(type);
        accounts.Post();
    }
    TSEPAMandateManager& MandateManager() override { return mandates; }

    // Declared first, so it is built before the datasets that use its connection and destroyed
    // after them.
    FreshDatabase database;
    DataSet bookings{database.Db()};
    DataSet accounts{database.Db()};
    DataSet templates{database.Db()};
    TDataSource sync{bookings};
    TSEPAMandateManager mandates{database.Db()};
    bool connected = false;
    int Reopens = 0;
    int Disconnects = 0;
    int Restarts = 0;
};

class WindowTest : public ::testing::Test
{
protected:
    // The clock stands still at 10 June 2024, 9:30, so dates derived from it are the same on every
    // run.
    WindowTest()
    {
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        m_previousWorkArea = TQEVForm::SetWorkAreaRight([](const QWidget&) { return 1920; });
        clock.Set(QDateTime(QDate(2024, 6, 10), QTime(9, 30)));
        options->KontoAktuell = "Konto 1";
        host.AddAccount(1, "Konto 1");
    }
    // The form goes first, while the host, the options and the work area function it was built
    // with are still in place.
    ~WindowTest() override
    {
        form.reset();
        TQEVForm::SetWorkAreaRight(m_previousWorkArea);
        Application().Reset();
    }
    /// Shown, because the dialog service answers by itself while the main window is hidden.
    void CreateForm()
    {
        form = TQEVForm::Create<TMainForm>(host, services);
        form->show();
    }
    template <typename T>
    T* Child(const char* name)
    {
        return form->findChild<T*>(QString::fromLatin1(name));
    }
    // Column values for AddBooking. The account is the one the constructor makes current, and the
    // date is the fixture clock's day, so the booking belongs to today.
    static QVariantMap ValidTransfer(const QString& name)
    {
        return {{"KontoID", "Konto 1"},        {"EmpfaengerName", name},         {"EmpfaengerKtoNr", "532013000"},
                {"EmpfaengerBLZ", "37040044"}, {"Betrag", 10.0},                 {"Vwz1", "RECHNUNG"},
                {"Datum", "2024-06-10 00:00:00"}, {"Zahlungsschluessel", "51000"}, {"Lastschrift", 0}};
    }

    CountingBanking banking;
    // The guards follow the objects they refer to, so they are destroyed before them.
    TransactionBankingGuard bankingGuard{banking};
    ManualClock clock;
    ClockGuard clockGuard{clock};
    TOptionsPtr<TGlobalOptions> options = TQevGlobalOptions::Create<TGlobalOptions>();
    SmallDataHost host;
    TMainWindowServices services;
    std::unique_ptr<TMainForm> form;

private:
    TQEVForm::TWorkAreaRight m_previousWorkArea;
};
