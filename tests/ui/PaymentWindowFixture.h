#pragma once
// The main window as a user drives it: shown over the program's own data host and a
// database made from the built template, the modal dialogs answered while their exec()
// runs, the message boxes from a script, and a simulated bank behind the online-banking
// layer.

#include "ui/PaymentActions.h"

#include "framework/Qev.ZipUtils.h"
#include "payments/HBCIBanking.h"
#include "payments/VelmoOptions.h"
#include "platform/banking/BankSegment.h"
#include "platform/banking/BankingModel.h"
#include "platform/banking/SimulatedBank.h"
#include "platform/clock/Clock.h"
#include "platform/db/Command.h"
#include "platform/db/Connection.h"
#include "platform/rtl/Application.h"
#include "platform/secrets/SecretStore.h"
#include "storage/VelmoDBUtils.h"
#include "ui/MainWindow.h"
#include "ui/core/MainDataHost.h"
#include "ui/core/ProgramStart.h"

#include "support/BookingRows.h"
#include "support/ModalScript.h"
#include "support/QtPrinters.h"
#include "support/ScriptedDialogPresenter.h"
#include "support/TemporaryFiles.h"
#include "support/TestEnvironment.h"
#include "support/XmlSchemaCheck.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUuid>

#include <gtest/gtest.h>

#include <functional>


inline QString NewFolder(const QString& name)
{
    const QString folder = TestEnvironment::Root() + '/' + name + '-' + QUuid::createUuid().toString(QUuid::Id128);
    QDir().mkpath(folder);
    return folder;
}

/// A stand-in for xdg-email, first in PATH while it lives, that exits with Status.
class MailProgramStandIn
{
public:
    explicit MailProgramStandIn(int status) : m_path(qgetenv("PATH"))
    {
        const QString folder = NewFolder("mail");
        QFile script(folder + "/xdg-email");
        script.open(QIODevice::WriteOnly);
        script.write(QStringLiteral("#!/bin/sh\nexit %1\n").arg(status).toUtf8());
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("PATH", QFile::encodeName(folder) + ':' + m_path);
    }
    ~MailProgramStandIn() { qputenv("PATH", m_path); }
    MailProgramStandIn(const MailProgramStandIn&) = delete;
    MailProgramStandIn& operator=(const MailProgramStandIn&) = delete;

private:
    QByteArray m_path;
};

/// What the open-bookings dialog showed before it was confirmed.
struct ShownSelection
{
    QString Caption;
    QString Count;
    QString Sum;
};

/// The simulated bank of the sending fixture; Replies replace the bank's answers by order code.
inline QString BankFixture(const QString& folder, const QJsonObject& replies = {})
{
    QJsonObject fixture = ReadJsonObjectFile(FixturePath("payments/banking/send.json"));
    QJsonObject merged = fixture.value("replies").toObject();
    for (auto it = replies.constBegin(); it != replies.constEnd(); ++it)
        merged.insert(it.key(), it.value());
    fixture.insert("replies", merged);
    const QString path = folder + "/bank.json";
    QFile target(path);
    target.open(QIODevice::WriteOnly);
    target.write(QJsonDocument(fixture).toJson());
    return path;
}

/// "Privat" with national data of a bank the bank-code fixture knows, and "Online", bound to
/// the simulated bank's contact "Sender" (user s1, account 1234567). The database is made
/// from the built template in a folder of the test's own; the window is created by Show.
class PaymentWindowTest : public ::testing::Test
{
protected:
    PaymentWindowTest()
    {
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        m_previousWorkArea = TQEVForm::SetWorkAreaRight([](const QWidget&) { return 1920; });
        qputenv("VELMO_RESOURCES_DIR", QByteArray(VELMO_FIXTURES_DIR) + "/../../resources");
        InitializeMain();
        SecretStore::SetBackend(nullptr); // a new run: no password kept by an earlier test
        TDatabaseUpdater::SetTemplateFolder(QFileInfo(QStringLiteral(VELMO_BUILT_TEMPLATE)).absolutePath());
        const QString folder = NewFolder("db");
        EXPECT_TRUE(TDatabaseUpdater::CreateDatabaseFromTemplate(folder));
        TGlobalOptions& options = GlobalOptions();
        options.DBPath = folder;
        options.KontoAktuell = "Privat";
        options.DTAPath = NewFolder("ziel") + '/';
        options.ZipDTA = false;
        options.ZipPasswordSet = false;
        options.ShowAllBuchungen = true;
        options.ShowHBCISuccessMessage = true;
        db.Open(folder + "/velmo.mdb");
        Command(db, "INSERT INTO Kontos (Nr, Konto, Auftraggeber, KontoNr, BLZ, Kreditinstitut, HBCITyp, DefaultType, "
             "PAINVersionTransaction, SEPACreditorID, Address) VALUES (2, 'Privat', 'Paula Privat', '0532013000', "
             "'37040044', 'Commerzbank', 0, 0, 3, 'DE98ZZZ09999999999', 'Hauptstr. 1, 50667 Köln')")
            .Exec();
        Command(db, "INSERT INTO Kontos (Nr, Konto, Auftraggeber, KontoNr, BLZ, Kreditinstitut, HBCITyp, Benutzerkennung, "
             "DefaultType, PAINVersionTransaction, SEPACreditorID, Address) VALUES (3, 'Online', 'Otto Online', "
             "'1234567', '70000997', 'Testbank (simuliert)', 1, 's1', 0, 3, 'DE98ZZZ09999999999', 'Am Markt 2, 10115 Berlin')")
            .Exec();
    }

    ~PaymentWindowTest() override
    {
        form.reset();
        host.reset();
        db.Close();
        TDatabaseUpdater::SetTemplateFolder({});
        DiscardMainOptions();
        qunsetenv("VELMO_RESOURCES_DIR");
        TQEVForm::SetWorkAreaRight(m_previousWorkArea);
        Application().Reset();
    }

    /// The adapter over the simulated bank, with the small bank-code file, before the window.
    void UseBank(const QJsonObject& replies = {})
    {
        QDir().mkpath(bankDir.filePath("user/bankdata"));
        QFile::copy(FixturePath("platform/banking/bankdata/public168.txt"), bankDir.filePath("user/bankdata/blz_20240902.txt"));
        banking = std::make_unique<THBCIBanking>(bankDir.filePath("system"), bankDir.filePath("user"),
                                                 BankFixture(bankDir.path(), replies));
        bankingGuard = std::make_unique<THBCIBankingGuard>(*banking);
    }

    SimulatedBank& Bank() const
    {
        return dynamic_cast<SimulatedBank&>(std::dynamic_pointer_cast<Banking>(banking->GetBanking())->backend());
    }

    /// An open credit transfer of Privat dated today unless Values say otherwise; its ID.
    int AddBooking(const QVariantMap& values)
    {
        QVariantMap row{{"KontoID", "Privat"},
                        {"EmpfaengerName", "Empfänger"},
                        {"EmpfaengerKtoNr", "DE23100000001234567890"},
                        {"EmpfaengerBLZ", "MARKDEF1100"},
                        {"Betrag", 10.0},
                        {"Vwz1", "Rechnung 1"},
                        {"Datum", "2026-01-15 00:00:00"},
                        {"Lastschrift", 0},
                        {"Zahlungsschluessel", "51000"},
                        {"Offen", 1}};
        return InsertBooking(db, row, values);
    }

    QVariant Column(int id, const QString& column)
    {
        Command read(db, QStringLiteral("SELECT %1 FROM Buchungen WHERE ID = :id").arg(column));
        read.Bind("id", id);
        return read.QuerySingleValue();
    }

    bool IsOpen(int id) { return Column(id, "Offen").toInt() == 1; }

    /// The window over the data host, shown and active, the focus in the payee's name.
    void Show()
    {
        host = std::make_unique<TMainDataHost>(services);
        form = TQEVForm::Create<TMainForm>(*host, services);
        form->show();
        form->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
        QLineEdit* name = form->findChild<QLineEdit*>("edt_empname");
        name->setFocus();
        ASSERT_EQ(QApplication::focusWidget(), name);
    }

    /// The offscreen platform leaves no window active once a modal dialog is gone, where a
    /// desktop gives the activation back to the main window: its shortcuts need it.
    void ActivateAgain()
    {
        form->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    }

    void Press(int key)
    {
        QTest::keyClick(form.get(), Qt::Key(key), Qt::ControlModifier);
    }

    /// The open-bookings dialog: what it shows is kept, then OK is clicked.
    void ConfirmOpenBookings()
    {
        modals.Then([this](QWidget& dialog) {
            shown.Caption = dialog.windowTitle();
            shown.Count = dialog.findChild<QLabel*>("lab_offeneanzahl")->text();
            shown.Sum = dialog.findChild<QLabel*>("lab_offenesum")->text();
            QPushButton* ok = dialog.findChild<QPushButton*>("btn_offenebuchok");
            EXPECT_TRUE(ok->isEnabled());
            ok->click();
        });
    }

    /// The temporary files while the PIN is asked are kept.
    void EnterPin(const QString& pin)
    {
        modals.Then([this, pin](QWidget& widget) {
            temporaryWhilePinAsked = TemporaryFiles();
            auto* dialog = qobject_cast<QInputDialog*>(&widget);
            ASSERT_NE(dialog, nullptr) << widget.metaObject()->className();
            dialog->setTextValue(pin);
            dialog->accept();
        });
    }

    /// Every row of the sidebar's list as the text of its cells.
    QStringList SidebarRows() const
    {
        const QAbstractItemModel* model = form->findChild<QTableView*>("dbg_offenenav")->model();
        QStringList rows;
        for (int row = 0; model && row < model->rowCount(); ++row) {
            QStringList cells;
            for (int column = 0; column < model->columnCount(); ++column)
                cells << model->index(row, column).data().toString();
            rows << cells.join('|');
        }
        return rows;
    }

    QString StatusText() const { return form->findChild<QLabel*>("StatusPanel0")->text(); }

    static QByteArray Read(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    QTemporaryDir bankDir;
    Connection db;
    ManualClock clock{QDateTime(QDate(2026, 1, 15), QTime(10, 0))};
    ClockGuard clockGuard{clock};
    ScriptedDialogPresenter dialogs;
    ModalScript modals;
    ShownSelection shown;
    QStringList temporaryWhilePinAsked;
    TMainWindowServices services;
    std::unique_ptr<TMainDataHost> host;
    std::unique_ptr<TMainForm> form;
    std::unique_ptr<THBCIBanking> banking;
    std::unique_ptr<THBCIBankingGuard> bankingGuard;

private:
    TQEVForm::TWorkAreaRight m_previousWorkArea;
};
