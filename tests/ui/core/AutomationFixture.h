#pragma once
// What the tests of the payment runs and the automation share: program options of their
// own, a manual clock on 15.01.2026, a scripted dialog presenter, a database made from the
// built template and connected through the data module, the accounts "Privat" and
// "Konto 1", and a host, services and an import-error list that record what the runs do.

#include "payments/Velmo.Account.h"
#include "payments/VelmoOptions.h"
#include "platform/clock/Clock.h"
#include "platform/db/Command.h"
#include "platform/rtl/Application.h"
#include "storage/DataModule.h"
#include "storage/VelmoDBUtils.h"
#include "support/BookingRows.h"
#include "support/QtPrinters.h"
#include "support/ScriptedDialogPresenter.h"
#include "support/TemporaryFiles.h"
#include "support/TestEnvironment.h"
#include "ui/core/AutomationServices.h"
#include "ui/core/ImportDrivers.h"

#include <QDir>
#include <QFileInfo>
#include <QUuid>
#include <QVariantMap>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

class QuietDataModuleHost final : public IDataModuleHost
{
public:
    void ShowStatusText(const QString&) override {}
    void ShowSummary(const QString&) override {}
    bool BankSearchByName() const override { return false; }
    QString BankSearchText() const override { return {}; }
    bool PromptForDBOnStartup() override { return false; }
    void RestoreAccessDB() override {}
    bool ApplicationEnding() const override { return Application().Terminated(); }
};

class RecordingHost final : public IAutomationHost
{
public:
    explicit RecordingHost(TDatamod& datamod) : m_datamod(datamod) {}

    TDatamod& Data() override { return m_datamod; }
    TVelmoAccount& Account() override
    {
        if (!m_account)
            m_account = std::make_unique<TVelmoAccount>(m_datamod.BetterADODataSetEinst());
        return *m_account;
    }
    void DropAccount() override { m_account.reset(); }
    void SwitchAccount(const QString& name) override
    {
        DataSet& accounts = m_datamod.BetterADODataSetEinst();
        accounts.Locate(QStringLiteral("Konto"), name, {TLocateOption::loCaseInsensitive});
        GlobalOptions().KontoAktuell = accounts.FieldByName(QStringLiteral("Konto")).AsString();
        DropAccount();
        BuchungenReopen();
        ++Switches;
    }
    void BuchungenReopen() override
    {
        DataSet& bookings = m_datamod.BetterADODataSetBuchungen();
        bookings.Close();
        bookings.SetParameter(QStringLiteral("konto"), GlobalOptions().KontoAktuell);
        bookings.Open();
        ++Reopens;
    }
    void DisconnectDatabase() override
    {
        m_datamod.CloseConnection();
        ++Disconnects;
    }
    bool PostTransaction(bool) override { return true; }
    void SetGridActive(bool active) override { GridActive = active; }
    void HideSplash() override { ++SplashHidden; }
    QObject* OwnerForm() override { return nullptr; }
    void ShowStatus(const QString& text) override { Status = text; }
    /// Without WhileInSettings there is no window to show them in.
    bool OpenSettings() override
    {
        if (!WhileInSettings)
            return false;
        ++SettingsShown;
        WhileInSettings();
        DropAccount();
        return true;
    }

    /// What the user does in the settings dialog.
    std::function<void()> WhileInSettings;
    int SettingsShown = 0;
    int Switches = 0;
    int Reopens = 0;
    int Disconnects = 0;
    int SplashHidden = 0;
    bool GridActive = true;
    QString Status;

private:
    TDatamod& m_datamod;
    std::unique_ptr<TVelmoAccount> m_account;
};

class RecordingClipboard final : public IClipboard
{
public:
    void SetText(const QString& text) override { Texts << text; }
    QStringList Texts;
};

class ScriptedFolderChooser final : public IFolderChooser
{
public:
    QString ChooseFolder(const QString&, const QString&, const QString&) override
    {
        ++Asked;
        return Answers.isEmpty() ? QString() : Answers.takeFirst();
    }
    QStringList Answers;
    int Asked = 0;
};

class RecordingMailer final : public IMailer
{
public:
    TMailResult Send(const QString& subject, const QString& body, const QString& attachment) override
    {
        Sent << QStringList{subject, body, attachment};
        if (WhileSending)
            WhileSending();
        return Result;
    }
    TMailResult Result = TMailResult::Sent;
    /// Runs while the mail program has the message, as another user would meanwhile.
    std::function<void()> WhileSending;
    QList<QStringList> Sent;
};

/// The import error list with its texts and source rows at hand.
class CollectedImportErrors final : public TErrorList
{
public:
    QStringList Texts() const
    {
        QStringList texts;
        for (const TLine& line : Lines())
            texts << line.Text;
        return texts;
    }
    QList<int> Rows() const
    {
        QList<int> rows;
        for (const TLine& line : Lines())
            rows << line.Row;
        return rows;
    }
};

/// Answers every dialog with OK after handing it to AtShow, which can look at what the
/// code has done by the time it asks; install it with TDialogPresenterGuard.
class ObservingPresenter final : public IDialogPresenter
{
public:
    explicit ObservingPresenter(std::function<void(const TDialogRequest&)> atShow) : m_atShow(std::move(atShow)) {}
    TDialogAnswer Present(const TDialogRequest& request) override
    {
        m_atShow(request);
        TDialogAnswer answer;
        answer.ModalResult = mrOk;
        return answer;
    }

private:
    std::function<void(const TDialogRequest&)> m_atShow;
};

class AutomationTest : public ::testing::Test
{
protected:
    AutomationTest()
    {
        const QString folder = NewFolder(QStringLiteral("db"));
        m_options->SetFileName(folder + QStringLiteral("/Velmo.config"));
        TDatabaseUpdater::SetTemplateFolder(QFileInfo(QStringLiteral(VELMO_BUILT_TEMPLATE)).absolutePath());
        EXPECT_TRUE(TDatabaseUpdater::CreateDatabaseFromTemplate(folder));
        m_options->DBPath = folder;
        Exec(QStringLiteral("UPDATE Kontos SET KontoNr = '1234567890', BLZ = '70000997', Auftraggeber = 'Konto Eins'"),
             {}, /*connected=*/false, folder);
        Exec(QStringLiteral("INSERT INTO Kontos (Nr, Konto, Auftraggeber, KontoNr, BLZ, Kreditinstitut, HBCITyp, "
                            "DefaultType, PAINVersionTransaction, SEPACreditorID) VALUES (2, 'Privat', 'Paula Privat', "
                            "'DE89370400440532013000', 'COBADEFFXXX', 'Testbank', 0, 0, 3, 'DE98ZZZ09999999999')"),
             {}, false, folder);
        m_options->KontoAktuell = QStringLiteral("Privat");
        // The shipped resources (the bank parameters of SEPA files) of the source tree.
        qputenv("VELMO_RESOURCES_DIR", QByteArray(VELMO_FIXTURES_DIR) + "/../../resources");
        datamod->ConnectToDatabase();
        EXPECT_TRUE(datamod->ADOConnectionAccess().Connected());
    }

    ~AutomationTest() override
    {
        datamod.reset();
        qunsetenv("VELMO_RESOURCES_DIR");
        TDatabaseUpdater::SetTemplateFolder({});
        Application().Reset();
    }

    TGlobalOptions& Options() { return *m_options; }
    Connection& Db() { return datamod->ADOConnectionAccess(); }
    static QDate Today() { return QDate(2026, 1, 15); }
    static QString Day(const QDate& date) { return date.toString(QStringLiteral("yyyy-MM-dd 00:00:00")); }

    static QString NewFolder(const QString& name)
    {
        const QString folder = TestEnvironment::Root() + u'/' + name + u'-' + QUuid::createUuid().toString(QUuid::Id128);
        QDir().mkpath(folder);
        return folder;
    }

    /// A statement on the data module's connection, or on the file in Folder before it.
    void Exec(const QString& sql, const QVariantMap& values, bool connected = true, const QString& folder = {})
    {
        Connection direct;
        if (!connected)
            direct.Open(folder + QStringLiteral("/velmo.mdb"));
        Command command(connected ? Db() : direct, sql);
        for (auto it = values.cbegin(); it != values.cend(); ++it)
            command.Bind(it.key(), it.value());
        command.Exec();
    }

    void AddAccount(const QString& name)
    {
        Exec(QStringLiteral("INSERT INTO Kontos (Nr, Konto, Auftraggeber, KontoNr, BLZ, DefaultType) "
                            "VALUES (3, :konto, 'Auftraggeber', '1234567890', '70000997', 0)"),
             {{QStringLiteral("konto"), name}});
        ReloadAccounts();
    }

    /// An open credit transfer of Privat unless Values say otherwise; returns its ID.
    int AddBooking(const QVariantMap& values)
    {
        QVariantMap row{{QStringLiteral("KontoID"), QStringLiteral("Privat")},
                        {QStringLiteral("EmpfaengerName"), QStringLiteral("Empfänger")},
                        {QStringLiteral("EmpfaengerKtoNr"), QStringLiteral("DE02120300000000202051")},
                        {QStringLiteral("EmpfaengerBLZ"), QStringLiteral("BYLADEM1001")},
                        {QStringLiteral("Betrag"), 10.0},
                        {QStringLiteral("Vwz1"), QStringLiteral("Rechnung 1")},
                        {QStringLiteral("Datum"), Day(Today())},
                        {QStringLiteral("Lastschrift"), 0},
                        {QStringLiteral("Zahlungsschluessel"), QStringLiteral("51000")},
                        {QStringLiteral("Offen"), 1}};
        return InsertBooking(Db(), row, values);
    }

    /// Read from the file, also after a run disconnected the data module.
    QVariant Column(int id, const QString& column)
    {
        Connection direct;
        if (!Db().Connected())
            direct.OpenReadOnly(TDatamod::DatabasePath());
        Command read(Db().Connected() ? Db() : direct, QStringLiteral("SELECT %1 FROM Buchungen WHERE ID = :id").arg(column));
        read.Bind(QStringLiteral("id"), id);
        return read.QuerySingleValue();
    }

    bool IsOpen(int id) { return Column(id, QStringLiteral("Offen")).toInt() == 1; }

    void ReopenBookings() { host.BuchungenReopen(); }

    /// After a change to Kontos: the accounts read again, on the current one.
    void ReloadAccounts()
    {
        DataSet& accounts = datamod->BetterADODataSetEinst();
        accounts.Close();
        accounts.Open();
        host.DropAccount();
    }

    ManualClock clock{QDateTime(QDate(2026, 1, 15), QTime(10, 0))};
    ClockGuard clockGuard{clock};
    ScriptedDialogPresenter dialogs;

private:
    TOptionsPtr<TGlobalOptions> m_options = TQevGlobalOptions::Create<TGlobalOptions>();

protected:
    QuietDataModuleHost dataHost;
    std::unique_ptr<TDatamod> datamod = std::make_unique<TDatamod>(dataHost);

public:
    RecordingHost host{*datamod};
    RecordingClipboard clipboard;
    ScriptedFolderChooser folders;
    RecordingMailer mailer;
    TAutomationServices services{clipboard, folders, mailer};
};
