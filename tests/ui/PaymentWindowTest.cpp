// The payment actions as a user drives them: the shown main window over the program's own
// data host and a database made from the built template, the open-bookings dialog answered
// while its exec() runs, the PIN dialog of online banking answered the same way, the
// message boxes from a script, and a simulated bank behind the online-banking layer.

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
#include "storage/VelmoDBUtils.h"
#include "ui/core/MainDataHost.h"
#include "ui/core/ProgramStart.h"
#include "ui/main.h"
#include "ui/PrintActions.h"
#include "framework/Qev.UI.ListView.h"
#include "payments/QevDTA.h"
#include "platform/printing/CurrentPrinter.h"
#include "support/ReportPdf.h"

#include "support/BookingRows.h"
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
#include <QListWidget>
#include <QPrinter>
#include <QLocale>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUuid>

#include <gtest/gtest.h>

#include <deque>
#include <functional>

namespace {

/// Answers the modal widgets that open while an exec() runs, in order: each step gets the
/// next one. A modal widget no step is left for fails the test and is closed, so that no
/// test waits for a user; steps left over fail the test too.
class ModalScript
{
public:
    ModalScript()
    {
        QObject::connect(&m_timer, &QTimer::timeout, [this] { Poll(); });
        m_timer.start(10);
    }
    ~ModalScript()
    {
        if (!m_steps.empty())
            ADD_FAILURE() << m_steps.size() << " modal window(s) never shown";
    }
    ModalScript(const ModalScript&) = delete;
    ModalScript& operator=(const ModalScript&) = delete;

    void Then(std::function<void(QWidget&)> step) { m_steps.push_back(std::move(step)); }

private:
    void Poll()
    {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || modal == m_answered)
            return;
        m_answered = modal;
        if (m_steps.empty()) {
            ADD_FAILURE() << "unexpected modal window \"" << modal->windowTitle().toStdString() << '"';
            modal->close();
            return;
        }
        const auto step = std::move(m_steps.front());
        m_steps.pop_front();
        step(*modal);
    }

    QTimer m_timer;
    std::deque<std::function<void(QWidget&)>> m_steps;
    QPointer<QWidget> m_answered;
};

QString NewFolder(const QString& name)
{
    const QString folder = TestEnvironment::Root() + '/' + name + '-' + QUuid::createUuid().toString(QUuid::Id128);
    QDir().mkpath(folder);
    return folder;
}

/// What the open-bookings dialog showed before it was confirmed.
struct ShownSelection
{
    QString Caption;
    QString Count;
    QString Sum;
};

/// The simulated bank of the sending fixture; Replies replace the bank's answers by order code.
QString BankFixture(const QString& folder, const QJsonObject& replies = {})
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
        TDatabaseUpdater::SetTemplateFolder(QFileInfo(QStringLiteral(VELMO_BUILT_TEMPLATE)).absolutePath());
        const QString folder = NewFolder("db");
        EXPECT_TRUE(TDatabaseUpdater::CreateDatabaseFromTemplate(folder));
        TGlobalOptions& options = GlobalOptions();
        options.DBPath = folder;
        options.KontoAktuell = "Privat";
        options.DTAPath = NewFolder("ziel") + '/';
        options.ZipDTA = false;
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

TEST_F(PaymentWindowTest, CtrlWInTheNameEditWritesAValidSepaFileOfTheChosenTransfersAndMarksThem)
{
    UseBank();
    const int anna = AddBooking({{"EmpfaengerName", "Anna"}, {"EmpfaengerKtoNr", "532013000"}, {"EmpfaengerBLZ", "37040044"}});
    const int bernd = AddBooking({{"EmpfaengerName", "Bernd"}, {"Betrag", 20.5}});
    const int carla = AddBooking({{"EmpfaengerName", "Carla"}, {"Lastschrift", 1}, {"Zahlungsschluessel", "05000"},
                                  {"SEPAMandateReference", "M-1"}, {"SEPAMandateDate", "2026-01-02 00:00:00"}});
    const int fritz = AddBooking({{"EmpfaengerName", "Fritz"}, {"KontoID", "Konto 1"}});
    Show();
    ConfirmOpenBookings();
    Press(Qt::Key_W);
    EXPECT_EQ(shown.Caption, "SEPA-Datei erstellen");
    EXPECT_EQ(shown.Count, "Anzahl der Buchungen: 2");
    EXPECT_EQ(shown.Sum, "Summe: 30,50 €");
    const QByteArray xml = Read(GlobalOptions().DTAPath + "sepa.xml");
    ASSERT_FALSE(xml.isEmpty());
    EXPECT_EQ(SepaSchemaErrors(xml), "");
    EXPECT_TRUE(xml.contains("<Nm>ANNA</Nm>") && xml.contains("<Nm>BERND</Nm>")) << xml.toStdString();
    EXPECT_FALSE(xml.contains("CARLA") || xml.contains("FRITZ"));
    for (int id : {anna, bernd})
        EXPECT_EQ(Column(id, "Ausfuehrungsart").toString(), "SEPA-Datei") << id;
    EXPECT_TRUE(IsOpen(carla));
    EXPECT_TRUE(IsOpen(fritz));
    const QStringList rows = SidebarRows();
    ASSERT_EQ(rows.size(), 1) << rows.join('\n').toStdString();
    EXPECT_TRUE(rows[0].contains("Carla"));
}

/// A stand-in for xdg-email, first in PATH while it lives, that exits with Status.
class FailingMailProgram
{
public:
    explicit FailingMailProgram(int status) : m_path(qgetenv("PATH"))
    {
        const QString folder = NewFolder("mail");
        QFile script(folder + "/xdg-email");
        script.open(QIODevice::WriteOnly);
        script.write(QStringLiteral("#!/bin/sh\nexit %1\n").arg(status).toUtf8());
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("PATH", QFile::encodeName(folder) + ':' + m_path);
    }
    ~FailingMailProgram() { qputenv("PATH", m_path); }
    FailingMailProgram(const FailingMailProgram&) = delete;
    FailingMailProgram& operator=(const FailingMailProgram&) = delete;

private:
    QByteArray m_path;
};

struct ZipMailCase
{
    int key;
    const char* file;
    const char* archive;
    int mailStatus;
    const char* error;
    const char* status;  // nullptr: the run shows none
    const char* why;
};

void PrintTo(const ZipMailCase& c, std::ostream* os)
{
    *os << c.why;
}

class ZipMailTest : public PaymentWindowTest, public ::testing::WithParamInterface<ZipMailCase> {};

TEST_P(ZipMailTest, FailedMailKeepsTheArchiveWithTheFileAndLeavesTheBookingsOpen)
{
    const ZipMailCase& c = GetParam();
    UseBank();
    GlobalOptions().AnzZettel = 0;
    GlobalOptions().ZipDTA = true;
    GlobalOptions().ZipPassword.clear();
    const int anna = AddBooking({{"EmpfaengerName", "Anna"}, {"EmpfaengerKtoNr", "532013000"}, {"EmpfaengerBLZ", "37040044"}});
    const int bernd = AddBooking({{"EmpfaengerName", "Bernd"}, {"EmpfaengerKtoNr", "532013000"}, {"EmpfaengerBLZ", "37040044"},
                                  {"Betrag", 20.5}});
    const FailingMailProgram mail(c.mailStatus);
    Show();
    ConfirmOpenBookings();
    dialogs.Expect(TDialogKind::MessageDialog, QString::fromUtf8(c.error), mrOk);
    Press(c.key);
    EXPECT_EQ(shown.Count, "Anzahl der Buchungen: 2");
    const QString archive = GlobalOptions().DTAPath + c.archive;
    ASSERT_TRUE(QFileInfo::exists(archive));
    QString extracted;
    ExtractFileFromZip(archive, NewFolder("entpackt"), c.file, extracted);
    ASSERT_FALSE(extracted.isEmpty()) << "the archive holds the payment file";
    EXPECT_FALSE(Read(extracted).isEmpty());
    EXPECT_TRUE(IsOpen(anna));
    EXPECT_TRUE(IsOpen(bernd));
    EXPECT_EQ(SidebarRows().size(), 2);
    if (c.status) {
        EXPECT_EQ(StatusText(), QString::fromUtf8(c.status));
    }
}

const ZipMailCase kZipMailCases[] = {
    {Qt::Key_S, "DTAUS0.TXT", "DTAUS0.zip", 3, "kein Email-Konto", "Fehler beim Erstellen der DTAUS-Datei",
     "a DTAUS file without a mail program"},
    {Qt::Key_W, "sepa.xml", "sepa.zip", 4, "konnte nicht an Ihr Mail-Programm übergeben werden", nullptr,
     "a SEPA file the mail program refuses"},
};

INSTANTIATE_TEST_SUITE_P(Files, ZipMailTest, ::testing::ValuesIn(kZipMailCases));

TEST_F(PaymentWindowTest, SendingInSepaFormatSendsOnlyTheTransfersWithIbanAndMarksThem)
{
    UseBank();
    GlobalOptions().KontoAktuell = "Online";
    const int anna = AddBooking({{"KontoID", "Online"}, {"EmpfaengerName", "Anna"}, {"EmpfaengerKtoNr", "532013000"},
                                 {"EmpfaengerBLZ", "37040044"}});
    const int bernd = AddBooking({{"KontoID", "Online"}, {"EmpfaengerName", "Bernd"}, {"Betrag", 20.5}});
    const int carla = AddBooking({{"KontoID", "Online"}, {"EmpfaengerName", "Carla"}, {"Lastschrift", 1},
                                  {"Zahlungsschluessel", "05000"}, {"SEPAMandateReference", "M-1"},
                                  {"SEPAMandateDate", "2026-01-02 00:00:00"}});
    const QStringList temporary = TemporaryFiles();
    Show();
    ConfirmOpenBookings();
    EnterPin("12345");
    dialogs.Expect(TDialogKind::TaskDialog, "Auftrag ausgeführt", mrOk);
    form->Payments().Action("ActionSendSEPA")->trigger();
    EXPECT_EQ(shown.Caption, "SEPA Buchungen übertragen");
    EXPECT_EQ(shown.Count, "Anzahl der Buchungen: 2");
    QByteArray sent;
    for (const ExecutedSegment& segment : Bank().executedSegments())
        sent += segment.messageXml;
    EXPECT_EQ(sent.count("<CdtTrfTxInf>"), 2) << sent.toStdString();
    EXPECT_TRUE(sent.contains("<IBAN>DE89370400440532013000</IBAN>")) << "Anna's account as IBAN";
    EXPECT_TRUE(sent.contains("<IBAN>DE23100000001234567890</IBAN>"));
    EXPECT_FALSE(sent.contains("CARLA"));
    for (int id : {anna, bernd})
        EXPECT_EQ(Column(id, "Ausfuehrungsart").toString(), "HBCI-Übertragung") << id;
    EXPECT_TRUE(IsOpen(carla));
    EXPECT_EQ(StatusText(), "HBCI-Übertragung erfolgreich ausgeführt.");
    EXPECT_EQ(SidebarRows().size(), 1);
    EXPECT_EQ(temporaryWhilePinAsked.size(), temporary.size() + 1) << "the file to send";
    EXPECT_EQ(TemporaryFiles(), temporary) << "the temporary file is gone";
}

struct DtausSendCase
{
    const char* orderReply;  // "" = the bank's usual answer
    TDialogKind kind;
    const char* message;
    bool marked;
    const char* status;
    const char* why;
};

void PrintTo(const DtausSendCase& c, std::ostream* os)
{
    *os << c.why;
}

class DtausSendTest : public PaymentWindowTest, public ::testing::WithParamInterface<DtausSendCase> {};

TEST_P(DtausSendTest, CtrlHSendsThroughATemporaryFileAndLeavesTheFileOptionsAsTheyWere)
{
    const DtausSendCase& c = GetParam();
    QJsonObject replies;
    if (*c.orderReply != '\0')
        replies.insert("HKSUB", QJsonDocument::fromJson(c.orderReply).array());
    UseBank(replies);
    TGlobalOptions& options = GlobalOptions();
    options.KontoAktuell = "Online";
    options.DTAFilename = "DTAUS7.TXT";
    const QString path = options.DTAPath;
    const int anna = AddBooking({{"KontoID", "Online"}, {"EmpfaengerName", "Anna"}, {"EmpfaengerKtoNr", "532013000"},
                                 {"EmpfaengerBLZ", "37040044"}});
    const QStringList temporary = TemporaryFiles();
    Show();
    ConfirmOpenBookings();
    EnterPin("12345");
    dialogs.Expect(c.kind, QString::fromUtf8(c.message), mrOk);
    Press(Qt::Key_H);
    EXPECT_EQ(shown.Caption, "DTA Buchungen übertragen");
    EXPECT_EQ(options.DTAFilename, "DTAUS7.TXT");
    EXPECT_EQ(options.DTAPath, path);
    EXPECT_EQ(!IsOpen(anna), c.marked);
    if (c.marked) {
        EXPECT_EQ(Column(anna, "Ausfuehrungsart").toString(), "HBCI-Übertragung");
    }
    EXPECT_EQ(SidebarRows().size(), c.marked ? 0 : 1);
    EXPECT_EQ(StatusText(), QString::fromUtf8(c.status));
    EXPECT_EQ(temporaryWhilePinAsked.size(), temporary.size() + 1) << "the file to send";
    EXPECT_EQ(TemporaryFiles(), temporary) << "the temporary file is gone";
}

const DtausSendCase kDtausSendCases[] = {
    {"", TDialogKind::TaskDialog, "Auftrag ausgeführt", true, "Buchungen erfolgreich über HBCI übertragen",
     "the bank takes the orders"},
    {R"([{"transactions": [{"feedback": {"code": "HIRMS", "groups": [{"code": "9210", "text": "Abgelehnt."}]}}]}])",
     TDialogKind::MessageDialog, "Der Vorgang war nicht erfolgreich", false, "Fehler bei HBCI-Übertragung",
     "the bank refuses"},
};

INSTANTIATE_TEST_SUITE_P(Answers, DtausSendTest, ::testing::ValuesIn(kDtausSendCases));

TEST_F(PaymentWindowTest, CtrlSWritesTheDtausFileWhereTheDialogSaysAndKeepsThatPlace)
{
    UseBank();
    GlobalOptions().AnzZettel = 1;
    const int anna = AddBooking({{"EmpfaengerName", "Anna"}, {"EmpfaengerKtoNr", "532013000"}, {"EmpfaengerBLZ", "37040044"}});
    const int bernd = AddBooking({{"EmpfaengerName", "Bernd"}, {"EmpfaengerKtoNr", "532013000"}, {"EmpfaengerBLZ", "37040044"},
                                  {"Betrag", 20.5}});
    const int carla = AddBooking({{"EmpfaengerName", "Carla"}, {"EmpfaengerKtoNr", "532013000"}, {"EmpfaengerBLZ", "37040044"},
                                  {"Lastschrift", 1}, {"Zahlungsschluessel", "05000"}});
    const QString chosen = NewFolder("Neuer Ordner") + "/LOHN.TXT";
    const QString offeredFile = GlobalOptions().DTAPath + "DTAUS0.TXT";
    QString offered;
    Show();
    modals.Then([&](QWidget& dialog) {
        shown.Caption = dialog.windowTitle();
        auto* destination = dialog.findChild<QLineEdit*>("EdDestination");
        offered = destination->text();
        destination->clear();
        QTest::keyClicks(destination, chosen);
        QTest::keyClick(destination, Qt::Key_Return);
    });
    QString sheetWindow;
    modals.Then([&](QWidget& preview) {
        sheetWindow = preview.windowTitle();
        preview.close();
    });
    Press(Qt::Key_S);
    EXPECT_EQ(shown.Caption, "DTAUS-Datei erstellen");
    EXPECT_EQ(offered, offeredFile);
    const QByteArray dtaus = Read(chosen);
    EXPECT_TRUE(dtaus.startsWith("0128AGK")) << dtaus.left(20).toStdString();
    EXPECT_EQ(GlobalOptions().DTAPath, QFileInfo(chosen).path() + '/');
    EXPECT_EQ(GlobalOptions().DTAFilename, "LOHN.TXT");
    for (int id : {anna, bernd})
        EXPECT_EQ(Column(id, "Ausfuehrungsart").toString(), "DTA-Datei") << id;
    EXPECT_TRUE(IsOpen(carla));
    EXPECT_EQ(SidebarRows().size(), 1);
    EXPECT_EQ(StatusText(), "Buchungen erfolgreich als DTAUS-Datei gespeichert");
    EXPECT_EQ(sheetWindow, "Druckvorschau") << "the accompanying sheet";
}

TEST_F(PaymentWindowTest, BalanceAsksThePinAndShowsTheBanksAnswer)
{
    UseBank();
    GlobalOptions().KontoAktuell = "Online";
    Show();
    EnterPin("12345");
    dialogs.Expect(TDialogKind::MessageDialog, "1234,56", mrOk);
    form->Payments().Action("ASaldo")->trigger();
    const std::vector<TDialogRequest> requests = dialogs.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].Title, "Saldo für Konto 1234567");
}

TEST_F(PaymentWindowTest, OlderSepaVersionAsksOnceAndConvertsOnlySalaryAndCapitalFormingTransfers)
{
    UseBank();
    Command(db, "UPDATE Kontos SET PAINVersionTransaction = 2 WHERE Konto = 'Privat'").Exec();
    const int transfer = AddBooking({{"EmpfaengerName", "Anna"}});
    const int salary = AddBooking({{"EmpfaengerName", "Bernd"}, {"Zahlungsschluessel", "53000"}});
    const int capital = AddBooking({{"EmpfaengerName", "Carla"}, {"Zahlungsschluessel", "54006"}});
    const int debit = AddBooking({{"EmpfaengerName", "Dora"}, {"Zahlungsschluessel", "05000"}, {"Lastschrift", 1},
                                  {"SEPAMandateReference", "M-1"}, {"SEPAMandateDate", "2026-01-02 00:00:00"}});
    const int enteredDebit = AddBooking({{"EmpfaengerName", "Emil"}, {"Zahlungsschluessel", ""}, {"Lastschrift", 1}});
    const int otherAccount = AddBooking({{"EmpfaengerName", "Fritz"}, {"Zahlungsschluessel", "53000"}, {"KontoID", "Konto 1"}});
    Show();
    dialogs.Expect(TDialogKind::MessageBoxCheck, "PAIN.001.001.02", IDOK);
    ConfirmOpenBookings();
    Press(Qt::Key_W);
    int asked = 0;
    for (const TDialogRequest& request : dialogs.Requests())
        asked += request.Kind == TDialogKind::MessageBoxCheck;
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(shown.Count, "Anzahl der Buchungen: 3");
    const QList<std::pair<int, QString>> keys = {{transfer, "51000"},    {salary, "51000"},      {capital, "51000"},
                                                 {debit, "05000"},       {enteredDebit, ""},     {otherAccount, "53000"}};
    for (const auto& [id, key] : keys)
        EXPECT_EQ(Column(id, "Zahlungsschluessel").toString(), key) << id;
    const QByteArray xml = Read(GlobalOptions().DTAPath + "sepa.xml");
    EXPECT_EQ(SepaSchemaErrors(xml), "");
    for (int id : {transfer, salary, capital})
        EXPECT_EQ(Column(id, "Ausfuehrungsart").toString(), "SEPA-Datei") << id;
    EXPECT_TRUE(IsOpen(debit));
}

TEST_F(PaymentWindowTest, WithoutTargetFolderCtrlWAsksForOneAndWritesThere)
{
    UseBank();
    GlobalOptions().DTAPath.clear();
    const int anna = AddBooking({{"EmpfaengerName", "Anna"}});
    const QString chosen = NewFolder("Zahlungen");
    Show();
    dialogs.Expect(TDialogKind::MessageDialog, "Es ist noch kein Zielverzeichnis", mrOk);
    modals.Then([&](QWidget& widget) {
        auto* dialog = qobject_cast<QFileDialog*>(&widget);
        ASSERT_NE(dialog, nullptr) << widget.metaObject()->className();
        EXPECT_EQ(dialog->windowTitle(), "Pfad auswählen");
        dialog->setDirectory(chosen);
        dialog->selectFile(chosen);
        static_cast<QDialog*>(dialog)->accept();
    });
    ConfirmOpenBookings();
    Press(Qt::Key_W);
    EXPECT_EQ(GlobalOptions().DTAPath, chosen + '/');
    EXPECT_EQ(SepaSchemaErrors(Read(chosen + "/sepa.xml")), "");
    EXPECT_FALSE(IsOpen(anna));
    EXPECT_FALSE(QFileInfo::exists(chosen + "/dta")) << "the probe is gone";
}

TEST_F(PaymentWindowTest, CancelledDialogWritesAndMarksNothingAndGivesTheListBack)
{
    UseBank();
    const int anna = AddBooking({{"EmpfaengerName", "Anna"}});
    Show();
    modals.Then([](QWidget& dialog) { QTest::keyClick(&dialog, Qt::Key_Escape); });
    Press(Qt::Key_W);
    EXPECT_FALSE(QFileInfo::exists(GlobalOptions().DTAPath + "sepa.xml"));
    EXPECT_TRUE(IsOpen(anna));
    EXPECT_EQ(SidebarRows().size(), 1);
    EXPECT_TRUE(form->findChild<QTableView*>("dbg_offenenav")->isEnabled());
}

struct DebitFileCase
{
    int key;
    const char* file;
    const char* begins;
    const char* dueDate;  // SEPA only: DTAUS dates the file by the account's earliest open booking
    const char* why;
};

void PrintTo(const DebitFileCase& c, std::ostream* os)
{
    *os << c.why;
}

class DebitFileTest : public PaymentWindowTest, public ::testing::WithParamInterface<DebitFileCase> {};

TEST_P(DebitFileTest, ChosenDebitsGoIntoTheFileAndOnlyTheyAreMarked)
{
    const DebitFileCase& c = GetParam();
    UseBank();
    GlobalOptions().AnzZettel = 0;
    const int anna = AddBooking({{"EmpfaengerName", "Anna"}, {"EmpfaengerKtoNr", "532013000"}, {"EmpfaengerBLZ", "37040044"}});
    const int carla = AddBooking({{"EmpfaengerName", "Carla"}, {"EmpfaengerKtoNr", "532013000"}, {"EmpfaengerBLZ", "37040044"},
                                  {"Lastschrift", 1}, {"Zahlungsschluessel", "05000"}, {"SEPAMandateReference", "M-1"},
                                  {"SEPAMandateDate", "2026-01-02 00:00:00"}, {"Datum", "2026-01-20 00:00:00"}});
    Show();
    modals.Then([this](QWidget& dialog) {
        dialog.findChild<QRadioButton*>("buchunglastschrift")->click();
        shown.Count = dialog.findChild<QLabel*>("lab_offeneanzahl")->text();
        dialog.findChild<QPushButton*>("btn_offenebuchok")->click();
    });
    Press(c.key);
    EXPECT_EQ(shown.Count, "Anzahl der Buchungen: 1");
    const QByteArray file = Read(GlobalOptions().DTAPath + c.file);
    EXPECT_TRUE(file.startsWith(c.begins)) << file.left(60).toStdString();
    if (c.dueDate) {
        EXPECT_TRUE(file.contains(c.dueDate)) << "the debit's own date";
        EXPECT_EQ(SepaSchemaErrors(file), "");
    }
    EXPECT_FALSE(file.contains("ANNA"));
    EXPECT_TRUE(file.contains("CARLA"));
    EXPECT_FALSE(IsOpen(carla));
    EXPECT_TRUE(IsOpen(anna));
}

const DebitFileCase kDebitFileCases[] = {
    {Qt::Key_S, "DTAUS0.TXT", "0128ALK", nullptr, "a DTAUS debit file"},
    {Qt::Key_W, "sepa.xml", "<?xml", "<ReqdColltnDt>2026-01-20</ReqdColltnDt>", "a SEPA debit file"},
};

INSTANTIATE_TEST_SUITE_P(Files, DebitFileTest, ::testing::ValuesIn(kDebitFileCases));

TEST_F(PaymentWindowTest, CancelledPinSendsNothingAndSaysNothing)
{
    UseBank();
    GlobalOptions().KontoAktuell = "Online";
    const int anna = AddBooking({{"KontoID", "Online"}, {"EmpfaengerName", "Anna"}});
    const QStringList temporary = TemporaryFiles();
    Show();
    ConfirmOpenBookings();
    modals.Then([](QWidget& dialog) { static_cast<QDialog&>(dialog).reject(); });
    form->Payments().Action("ActionSendSEPA")->trigger();
    EXPECT_TRUE(IsOpen(anna));
    EXPECT_TRUE(dialogs.Requests().empty());
    EXPECT_EQ(TemporaryFiles(), temporary);
    EXPECT_EQ(SidebarRows().size(), 1);
}

TEST_F(PaymentWindowTest, UntilTodayLeavesTomorrowsBookingOpenAndIsRemembered)
{
    UseBank();
    const int today = AddBooking({{"EmpfaengerName", "Anna"}});
    const int tomorrow = AddBooking({{"EmpfaengerName", "Bernd"}, {"Datum", "2026-01-16 00:00:00"}});
    Show();
    modals.Then([this](QWidget& dialog) {
        dialog.findChild<QRadioButton*>("rdb_offeneheute")->click();
        shown.Count = dialog.findChild<QLabel*>("lab_offeneanzahl")->text();
        dialog.findChild<QPushButton*>("btn_offenebuchok")->click();
    });
    Press(Qt::Key_W);
    EXPECT_EQ(shown.Count, "Anzahl der Buchungen: 1");
    EXPECT_FALSE(IsOpen(today));
    EXPECT_TRUE(IsOpen(tomorrow));
    EXPECT_FALSE(GlobalOptions().ShowAllBuchungen);
}

TEST_F(PaymentWindowTest, TheBookingBeingTypedIsStoredAndGoesIntoTheFile)
{
    UseBank();
    AddBooking({{"EmpfaengerName", "Anna"}});
    Show();
    form->Action("BuchungenNew")->trigger();
    const auto type = [this](const char* edit, const QString& text) {
        QTest::keyClicks(form->findChild<QLineEdit*>(edit), text);
    };
    type("edt_empname", "Max Muster");
    type("edt_empkto", "DE89370400440532013000");
    type("edt_empblz", "COBADEFFXXX");
    type("edt_betrag", "12,50");
    type("edt_vwz1", "Rechnung 2");
    form->findChild<QLineEdit*>("edt_empname")->setFocus();
    ConfirmOpenBookings();
    Press(Qt::Key_W);
    EXPECT_EQ(shown.Count, "Anzahl der Buchungen: 2");
    EXPECT_EQ(shown.Sum, "Summe: 22,50 €");
    EXPECT_TRUE(Read(GlobalOptions().DTAPath + "sepa.xml").contains("<Nm>MAX MUSTER</Nm>"));
    EXPECT_TRUE(SidebarRows().isEmpty());
}

/// Printing from the window into a PDF file: every printer is a PDF printer writing Pdf,
/// and the preview prints through Qt's print dialog, as a user does.
class PrintWindowTest : public PaymentWindowTest
{
protected:
    /// The preview: its document kept, then printed through the print dialog.
    void PrintFromPreview()
    {
        modals.Then([this](QWidget& preview) {
            previewTitle = preview.windowTitle();
            for (QAction* action : preview.findChildren<QAction*>()) {
                if (action->text() == "Print" || action->text() == "Drucken") {
                    // Later: the print dialog opens a modal loop of its own, which this step must not hold.
                    QTimer::singleShot(0, action, &QAction::trigger);
                    return;
                }
            }
            ADD_FAILURE() << "the preview has no print action";
            preview.close();
        });
        modals.Then([](QWidget& dialog) { QMetaObject::invokeMethod(&dialog, "accept", Qt::QueuedConnection); });
    }
    QString Printed() const { return PdfText(pdf); }

    QTemporaryDir printDir;
    QString pdf = printDir.filePath("ausdruck.pdf");
    PrinterForGuard printers{[this](const QString&) {
        auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
        printer->setOutputFormat(QPrinter::PdfFormat);
        printer->setOutputFileName(pdf);
        return printer;
    }};
    QString previewTitle;
};

TEST_F(PrintWindowTest, CtrlLPrintsTheListOfAllOpenBookings)
{
    AddBooking({{"EmpfaengerName", "Anna"}, {"Betrag", 1234.5}});
    AddBooking({{"EmpfaengerName", "Bernd"}, {"Betrag", 0.5}});
    Show();
    QStringList runs;
    modals.Then([&](QWidget& dialog) {
        EXPECT_EQ(dialog.windowTitle(), "Auswahl des Speichervorgangs");
        auto* list = dialog.findChild<QListWidget*>("lsb_listdruck");
        for (int row = 0; row < list->count(); ++row)
            runs << list->item(row)->text();
        dialog.findChild<QPushButton*>("btn_ok")->click();
    });
    PrintFromPreview();
    Press(Qt::Key_L);
    EXPECT_EQ(runs, QStringList{"Alle offenen Buchungen"});
    EXPECT_EQ(previewTitle, "Druckvorschau");
    const QString text = Printed();
    for (const char* expected : {"Buchungsliste", "Anna", "Bernd", "1.234,50", "1.235,00", "Paula Privat"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(expected))) << expected << "\n" << text.toStdString();
    EXPECT_EQ(SidebarRows().size(), 2) << "a list marks nothing";
}

TEST_F(PrintWindowTest, CtrlPPrintsTransferFormsAndThePrintedBookingsLeaveTheList)
{
    const int anna = AddBooking({{"EmpfaengerName", "Anna"}, {"EmpfaengerKtoNr", "532013000"}, {"EmpfaengerBLZ", "37040044"}});
    Show();
    ConfirmOpenBookings();
    PrintFromPreview();
    Press(Qt::Key_P);
    EXPECT_EQ(shown.Caption, "Überweisungen drucken");
    EXPECT_TRUE(Printed().contains("Anna")) << Printed().toStdString();
    EXPECT_FALSE(IsOpen(anna));
    EXPECT_EQ(Column(anna, "Ausfuehrungsart").toString(), "Ausdruck");
    EXPECT_TRUE(SidebarRows().isEmpty());
}

TEST_F(PrintWindowTest, ClosingThePreviewPrintsAndMarksNothing)
{
    const int anna = AddBooking({{"EmpfaengerName", "Anna"}, {"EmpfaengerKtoNr", "532013000"}, {"EmpfaengerBLZ", "37040044"}});
    Show();
    ConfirmOpenBookings();
    modals.Then([](QWidget& preview) { preview.close(); });
    Press(Qt::Key_P);
    EXPECT_FALSE(QFile::exists(pdf));
    EXPECT_TRUE(IsOpen(anna));
    EXPECT_EQ(SidebarRows().size(), 1);
}

TEST_F(PrintWindowTest, CtrlPOnASepaDirectDebitPrintsItsMandate)
{
    GlobalOptions().DebitAsSEPADebit = true;
    const int debit = AddBooking({{"EmpfaengerName", "Dora"}, {"EmpfaengerKtoNr", "DE89370400440532013000"},
                                  {"EmpfaengerBLZ", "COBADEFFXXX"}, {"Lastschrift", 1}, {"Zahlungsschluessel", "05000"},
                                  {"SEPAMandateReference", "M-42"}, {"SEPAMandateDate", "2026-01-02 00:00:00"}});
    Show();
    PrintFromPreview();
    Press(Qt::Key_P);
    const QString text = Printed();
    for (const char* expected : {"SEPA-Lastschriftmandat", "Dora", "M-42", "DE89370400440532013000", "DE98ZZZ09999999999"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(expected))) << expected << "\n" << text.toStdString();
    EXPECT_TRUE(IsOpen(debit));
}

TEST_F(PrintWindowTest, CtrlSPrintsTheAccompanyingSheetWithTheFilesSums)
{
    UseBank();
    GlobalOptions().AnzZettel = 1;
    AddBooking({{"EmpfaengerName", "Anna"}, {"EmpfaengerKtoNr", "532013000"}, {"EmpfaengerBLZ", "37040044"}, {"Betrag", 1234.5}});
    Show();
    ConfirmOpenBookings();
    PrintFromPreview();
    Press(Qt::Key_S);
    const QString text = Printed();
    for (const char* expected : {"Begleitzettel", "1234,50", "Gutschriften", "DTAUS0.TXT"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(expected))) << expected << "\n" << text.toStdString();
}

TEST_F(PrintWindowTest, NoPrinterNoPrintActions)
{
    class NoPrinters final : public ICurrentPrinter
    {
    public:
        QStringList PrinterNames() const override { return {}; }
        QString SelectedName() const override { return {}; }
        bool Select(const QString&) override { return false; }
        TPrinterOrientation Orientation() const override { return TPrinterOrientation::poPortrait; }
        void SetOrientation(TPrinterOrientation) override {}
    } none;
    AddBooking({{"EmpfaengerName", "Anna"}});
    Show();
    for (const char* name : {"DruckListe", "FilePrintSetup1"})
        EXPECT_TRUE(form->Prints().Action(name)->isEnabled()) << name;
    EXPECT_TRUE(form->Action("ActionPrinting")->isEnabled());
    const CurrentPrinterGuard guard(none);
    form->UpdateActions();
    for (const char* name : {"DruckListe", "FilePrintSetup1"})
        EXPECT_FALSE(form->Prints().Action(name)->isEnabled()) << name;
    EXPECT_FALSE(form->Action("ActionPrinting")->isEnabled());
}

TEST_F(PrintWindowTest, PrinterSetUpMakesTheChosenPrinterCurrent)
{
    Show();
    PrintDialogGuard dialog([](QPrinter& printer, QWidget*) {
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setPageOrientation(QPageLayout::Landscape);
        return true;
    });
    form->Prints().Action("FilePrintSetup1")->trigger();
    EXPECT_EQ(GlobalOptions().PrinterName(), "PDF-Datei");
    EXPECT_EQ(GlobalOptions().PrinterOrientation(), TPrinterOrientation::poLandscape);
    GlobalOptions().SetPrinterOrientation(TPrinterOrientation::poPortrait);
}

/// Writes processed bookings of one run directly, as an earlier export left them.
class ReSaveTest : public PaymentWindowTest
{
protected:
    int AddRunBooking(const QVariantMap& values)
    {
        QVariantMap run{{"Offen", 0}, {"Ausfuehrungsart", "DTA-Datei"}, {"Erstelldatum", "2026-01-10 09:30:12"},
                        {"EmpfaengerKtoNr", "532013000"}, {"EmpfaengerBLZ", "37040044"}};
        for (auto it = values.cbegin(); it != values.cend(); ++it)
            run.insert(it.key(), it.value());
        return AddBooking(run);
    }
    /// Chooses the list entry whose caption contains Fragment.
    void ChooseRun(const QString& fragment)
    {
        modals.Then([this, fragment](QWidget& dialog) {
            auto* list = dialog.findChild<QListWidget*>("lsb_listdruck");
            for (int row = 0; row < list->count(); ++row)
                runs << list->item(row)->text();
            const QList<QListWidgetItem*> found = list->findItems(fragment, Qt::MatchContains);
            ASSERT_FALSE(found.isEmpty()) << fragment.toStdString();
            list->setCurrentItem(found.first());
            dialog.findChild<QPushButton*>("btn_ok")->click();
        });
    }
    QStringList runs;
};

/// The payees of a DTAUS file, as the DTAUS reader reads them.
QStringList DtausPayees(const QString& path)
{
    TQevDTA reader;
    QStringList names;
    const QFileInfo file(path);
    reader.SetPath(file.absolutePath());
    reader.FileName = file.fileName();
    reader.OnExtendedDTAImport = [&names](const QString& name, qint64, qint64, double, const QString&, qint64, qint64,
                                          const QStringList&, bool, const QString&) { names << name; };
    reader.PrepareImport();
    reader.Import();
    return names;
}

TEST_F(ReSaveTest, ATransferRunOfTheSameMinuteAsADebitRunIsWrittenWithoutTheDebits)
{
    GlobalOptions().AnzZettel = 0;
    AddRunBooking({{"EmpfaengerName", "Anna"}, {"Betrag", 10.0}});
    AddRunBooking({{"EmpfaengerName", "Bernd"}, {"Betrag", 20.0}});
    const int debit = AddRunBooking({{"EmpfaengerName", "Dora"}, {"Lastschrift", 1}, {"Zahlungsschluessel", "05000"},
                                     {"Erstelldatum", "2026-01-10 09:30:40"}});
    AddBooking({{"EmpfaengerName", "Offen"}});
    Show();
    ChooseRun("09:30:12");
    form->Payments().Action("ReSave")->trigger();
    EXPECT_EQ(runs, QStringList({"10.01.2026 09:30:40 (DTA-Datei)", "10.01.2026 09:30:12 (DTA-Datei)"}));
    QStringList payees = DtausPayees(GlobalOptions().DTAPath + "DTAUS0.TXT");
    payees.sort();
    EXPECT_EQ(payees, QStringList({"ANNA", "BERND"}));
    EXPECT_EQ(Column(debit, "Offen").toInt(), 0);
    EXPECT_EQ(SidebarRows().size(), 1) << "the open booking is still listed";
}

TEST_F(ReSaveTest, ASepaRunIsWrittenAgainAsAValidFile)
{
    AddRunBooking({{"EmpfaengerName", "Anna"}, {"EmpfaengerKtoNr", "DE89370400440532013000"}, {"EmpfaengerBLZ", "COBADEFFXXX"},
                   {"Ausfuehrungsart", "SEPA-Datei"}});
    Show();
    ChooseRun("SEPA-Datei");
    form->Payments().Action("ReSave")->trigger();
    const QByteArray xml = Read(GlobalOptions().DTAPath + "sepa.xml");
    ASSERT_FALSE(xml.isEmpty());
    EXPECT_EQ(SepaSchemaErrors(xml), "");
    EXPECT_TRUE(xml.contains("<Nm>ANNA</Nm>")) << xml.toStdString();
}

TEST_F(ReSaveTest, AnAccountThatNeverExportedSaysSo)
{
    AddBooking({{"EmpfaengerName", "Offen"}});
    dialogs.Expect(TDialogKind::MessageDialog,
                   "Es sind keine Buchungen vorhanden, die von diesem Konto aus als Datei exportiert wurden.", mrOk);
    Show();
    form->Payments().Action("ReSave")->trigger();
}

} // namespace
