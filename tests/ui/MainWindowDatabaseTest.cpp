// The main window over the program's own data host and a database made at first start.

#include "ui/MainWindow.h"
#include "ui/DateField.h"

#include "framework/Qev.EurekaLog.h"
#include "framework/Qev.SystemUtils.h"
#include "payments/Transaction.h"
#include "payments/VelmoOptions.h"
#include "platform/db/Command.h"
#include "platform/db/Connection.h"
#include "platform/mainthread/TerminationSignals.h"
#include "platform/rtl/Application.h"
#include "storage/VelmoDBUtils.h"
#include "ui/PaymentActions.h"
#include "ui/core/MainDataHost.h"
#include "ui/core/ProgramStart.h"

#include "payments/BookingsFixture.h"
#include "support/QtPrinters.h"
#include "support/ScriptedDialogPresenter.h"
#include "support/ModalScript.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QScopeGuard>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QSplitter>
#include <QTableView>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <csignal>
#include <stdexcept>
#include <string>

namespace {

// Each test runs the real main form over a real data host and a database file of its own. The
// constructor sets up the process-wide settings, then the host, then the form, which holds a
// reference to the host; the destructor takes them down in reverse and deletes the database
// folders, so that the next test meets a first start again. Tests type into the edits by object
// name and trigger the form's actions, then compare what the widgets show with what SQL finds in
// the database. Bookings written directly by SQL reach the window only after a requery.
class MainWindowDatabaseTest : public ::testing::Test
{
protected:
    MainWindowDatabaseTest()
    {
        // A default locale counts only for QLocale objects made after it, so it is set before the
        // host and the form exist; the tests type "12,50" and expect "6,00 €".
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        // A fixed right edge of the work area keeps the form's layout independent of the screen
        // the tests run on. The previous function is kept for the destructor.
        m_previousWorkArea = TQEVForm::SetWorkAreaRight([](const QWidget&) { return 1920; });
        InitializeMain();
        // Has to be set before the host is made, as the host creates the database.
        TDatabaseUpdater::SetTemplateFolder(QFileInfo(QStringLiteral(VELMO_BUILT_TEMPLATE)).absolutePath());
        host = std::make_unique<TMainDataHost>(services);
        form = TQEVForm::Create<TMainForm>(*host, services);
        // The first account is set up (the first start's account wizard is tested on its own).
        Command(host->Database(), "UPDATE Kontos SET BLZ = '37040044' WHERE BLZ = '99999999'").Exec();
        // The UPDATE went past the host, so its accounts have to be read again before the form is
        // shown.
        host->Accounts().Refresh();
        form->show();
        // Keys reach shortcuts and the key preview only in the active window.
        QApplication::setActiveWindow(form.get());
    }
    ~MainWindowDatabaseTest() override
    {
        // The form refers to the host and goes first. Both have to be gone before the folders are
        // removed, as the host holds the database open.
        form.reset();
        host.reset();
        for (const QString& folder : TDatabaseHelper::CandidateFolders())
            QDir(folder).removeRecursively();
        TDatabaseUpdater::SetTemplateFolder({});
        DiscardMainOptions();
        TQEVForm::SetWorkAreaRight(m_previousWorkArea);
        Application().Reset();
    }
    void Type(const char* edit, const QString& text)
    {
        // Sends real key events, so the text passes the edit's own key handling as a user's would.
        // The name has to exist in the form: a null result of findChild is not checked.
        QTest::keyClicks(form->findChild<QLineEdit*>(QString::fromLatin1(edit)), text);
    }
    /// Count open bookings of the current account, named by NameFormat over 1.., read into the list.
    void StoreOpenBookings(int count, const char* nameFormat)
    {
        // The recursive part counts i from 1 up to count, and i is also the amount: a count of 3
        // gives the amounts 1, 2 and 3, together 6,00. The first row comes unconditionally, so a
        // count below 1 still stores one booking.
        Command insert(host->Database(),
                       "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < :count) "
                       "INSERT INTO Buchungen (KontoID, EmpfaengerName, EmpfaengerKtoNr, EmpfaengerBLZ, Betrag, Vwz1, "
                       "Datum, Zahlungsschluessel, Lastschrift, Offen) SELECT :konto, printf(:format, i), "
                       "'DE89370400440532013000', 'COBADEFFXXX', i, 'Rechnung', :day, '51000', 0, 1 FROM n");
        insert.Bind("count", count);
        // The format is filled in by SQLite's printf and takes one integer: "Name %05d" turns 1
        // into "Name 00001". The zero padding keeps the order by name equal to the order by
        // number.
        insert.Bind("format", QString::fromLatin1(nameFormat));
        insert.Bind("konto", GlobalOptions().KontoAktuell);
        insert.Bind("day", QDateTime(QDate::currentDate(), QTime(0, 0)));
        insert.Exec();
        host->DoBuchungsRequery();
    }
    // Counts by SQL, independent of what the list has loaded. IS NOT also counts rows whose
    // Ausfuehrungsart is NULL; with <> the comparison would give NULL and these rows would drop
    // out.
    int StoredBookings()
    {
        // The template a stored booking leaves behind is no booking.
        Command count(host->Database(), "SELECT COUNT(*) FROM Buchungen WHERE Ausfuehrungsart IS NOT 'Vorlage'");
        return count.QuerySingleValue().toInt();
    }

    // The order of these members matters: the guard is built on banking, and host and form on
    // services, so each is declared after what it refers to and destroyed before it.
    CountingBanking banking;
    TransactionBankingGuard bankingGuard{banking};
    TMainWindowServices services;
    std::unique_ptr<TMainDataHost> host;
    std::unique_ptr<TMainForm> form;

private:
    TQEVForm::TWorkAreaRight m_previousWorkArea;
};

TEST_F(MainWindowDatabaseTest, AStoredBookingShowsInTheList)
{
    ASSERT_TRUE(host->Connected());
    Type("edt_empname", "Max Muster");
    Type("edt_empkto", "DE89370400440532013000");
    Type("edt_empblz", "COBADEFFXXX");
    Type("edt_betrag", "12,50");
    Type("edt_vwz1", "Rechnung 1");
    form->Action("ABuchungAbschluss")->trigger();
    EXPECT_EQ(StoredBookings(), 1);
    auto* list = form->findChild<QTableView*>("dbg_offenenav");
    ASSERT_NE(list->model(), nullptr);
    EXPECT_EQ(list->model()->rowCount(), 1);
    EXPECT_TRUE(form->Action("BuchungLoeschen")->isEnabled());
}

TEST_F(MainWindowDatabaseTest, TheAccountHolderStandsReadOnlyBelowTheInitiatorLine)
{
    // Without a WHERE every account gets the holder, so it does not matter which one is current.
    // The accounts are read again first, then the bookings are reopened so that the edit takes the
    // new value.
    Command(host->Database(), "UPDATE Kontos SET Auftraggeber = 'Hausverwaltung Kramer'").Exec();
    host->Accounts().Refresh();
    host->BuchungenReopen();
    auto* initiator = form->findChild<QLineEdit*>("edt_auftraggeber");
    ASSERT_NE(initiator, nullptr);
    EXPECT_EQ(initiator->text(), "Hausverwaltung Kramer");
    EXPECT_TRUE(initiator->isReadOnly());
    EXPECT_TRUE(initiator->isVisible());
}

// The number differs from the one in the other tests only in its check digits, 00 instead of 89,
// so the message can come from nothing but the IBAN check.
TEST_F(MainWindowDatabaseTest, AWrongIbanGivesTheValidationMessage)
{
    Type("edt_empname", "Max Muster");
    Type("edt_empkto", "DE00370400440532013000");
    Type("edt_empblz", "COBADEFFXXX");
    Type("edt_betrag", "12,50");
    ScriptedDialogPresenter dialogs;
    dialogs.Expect(TDialogKind::MessageDialog, "IBAN", mrOk);
    form->Action("ABuchungAbschluss")->trigger();
    EXPECT_EQ(StoredBookings(), 1) << "stored all the same";
}

// BuchungenNew stores the booking being typed before it starts the next, even with nothing but a
// name in it. That is why two triggers give two bookings.
TEST_F(MainWindowDatabaseTest, NewBookingAndDeleteWorkOnTheDatabase)
{
    Type("edt_empname", "Erste");
    form->Action("BuchungenNew")->trigger();
    Type("edt_empname", "Zweite");
    form->Action("BuchungenNew")->trigger();
    EXPECT_EQ(StoredBookings(), 2);
    ScriptedDialogPresenter dialogs;
    // The answer has to be scripted before the action runs, because the question is asked inside
    // trigger().
    dialogs.Expect(TDialogKind::MessageDialog, "wirklich löschen", mrYes);
    form->Action("BuchungenFirst")->trigger();
    form->Action("BuchungLoeschen")->trigger();
    EXPECT_EQ(StoredBookings(), 1);
}

// Adds what the tests of the program's end need: a complete booking to type, and looks at the
// files that are left once the window is closed. The exception handler and the received signals
// belong to the process, so the destructor clears them; otherwise a signal raised in one test
// would still count as received in the next.
class MainWindowEndTest : public MainWindowDatabaseTest
{
protected:
    MainWindowEndTest() { TEurekaUtils::ConfigureOptions(); }
    ~MainWindowEndTest() override
    {
        Application().SetOnException(nullptr);
        TTerminationSignals::ClearReceived();
    }
    void TypeValidBooking()
    {
        Type("edt_empname", "Max Muster");
        Type("edt_empkto", "DE89370400440532013000");
        Type("edt_empblz", "COBADEFFXXX");
        Type("edt_betrag", "12,50");
        Type("edt_vwz1", "Rechnung 1");
    }
    QString BackupFile() const { return QDir(GlobalOptions().DBPath).filePath("velmo0.backup"); }
    /// The bookings in the database file, after the window let go of it.
    static int BookingsInTheFile()
    {
        // A connection of its own, since the host's is closed by then. It is read-only, so looking
        // cannot change the file, and it ends with the function.
        Connection file;
        file.OpenReadOnly(QDir(GlobalOptions().DBPath).filePath(DatabaseFileName));
        // The template a stored booking leaves behind is no booking.
        return Command(file, "SELECT COUNT(*) FROM Buchungen WHERE Ausfuehrungsart IS NOT 'Vorlage'").QuerySingleValue().toInt();
    }
    /// The options file as the program's end writes it.
    bool OptionsWrittenAtTheEnd()
    {
        // Copied before FinalizeMain, as the name comes from the options that end there.
        const QString file = GlobalOptions().FileName();
        // With the old file gone, a file found afterwards can only have been written by
        // FinalizeMain.
        QFile::remove(file);
        FinalizeMain();
        const bool written = QFile::exists(file);
        // The fixture's destructor still follows and expects an initialised program.
        InitializeMain();
        return written;
    }
};

TEST_F(MainWindowEndTest, AForeignExceptionInAPaymentActionLosesNothing)
{
    TypeValidBooking();
    // The action's handler replaced by one that fails with a type the program does not know.
    QAction* action = form->Payments().Action("ASaveDTA");
    // A disabled action does not react to its shortcut, and the key press below would then test
    // nothing.
    action->setEnabled(true);
    // Null for receiver and slot cuts every connection of the signal, so the throwing lambda is
    // the only handler left.
    QObject::disconnect(action, &QAction::triggered, nullptr, nullptr);
    QObject::connect(action, &QAction::triggered, form.get(), [] { throw std::runtime_error("fault in a library"); });
    QStringList reported;
    TEurekaUtils::SetGuiApplication(true);
    TEurekaUtils::SetReportPresenter([&reported](const TCrashReport& report) { reported << report.ExceptionText; });
    // Declared after the list the presenter writes to, so the presenter is removed before that
    // list is destroyed, also when an ASSERT leaves the test early.
    const auto restore = qScopeGuard([] {
        TEurekaUtils::SetReportPresenter(nullptr);
        TEurekaUtils::SetGuiApplication(false);
    });

    // Ctrl+S typed in an edit, not trigger(): the exception then passes through event delivery as
    // in the running program, instead of coming straight back to the test.
    QTest::keyClick(form->findChild<QLineEdit*>("edt_vwz1"), Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(reported, QStringList{"std::runtime_error: fault in a library"});
    ASSERT_TRUE(form->isVisible()) << "the program runs on";
    Type("edt_vwz2", "weiter");
    EXPECT_TRUE(form->close());

    // Read from the file after the close, so it shows that the booking typed before the fault was
    // really written.
    EXPECT_EQ(BookingsInTheFile(), 1);
    EXPECT_TRUE(QFile::exists(BackupFile()));
    EXPECT_TRUE(OptionsWrittenAtTheEnd());
}

// One signal and the state of the booking it meets. The name becomes the last part of the test's
// name, so it may hold only letters and digits and has to be unique.
struct SignalCase
{
    const char* name;
    int signal;
    bool validBooking;
};

class MainWindowSignalTest : public MainWindowEndTest, public ::testing::WithParamInterface<SignalCase>
{
};

TEST_P(MainWindowSignalTest, ASignalClosesAsAtASessionEndWithoutAQuestion)
{
    TypeValidBooking();
    if (!GetParam().validBooking)
        Type("edt_betrag", "x"); // not an amount
    ScriptedDialogPresenter dialogs; // any question would fail the test

    ::raise(GetParam().signal);
    // raise() returns before the window has closed: the close happens in the event loop, which
    // this macro runs for up to five seconds.
    QTRY_VERIFY_WITH_TIMEOUT(!form->isVisible(), 5000);

    EXPECT_TRUE(dialogs.Requests().empty());
    EXPECT_FALSE(host->Connected());
    // Holds for the invalid amount too: the booking is stored as it stands, not dropped.
    EXPECT_EQ(BookingsInTheFile(), 1);
    EXPECT_TRUE(QFile::exists(BackupFile()));
}

INSTANTIATE_TEST_SUITE_P(Signals, MainWindowSignalTest,
                         ::testing::Values(SignalCase{"TermWithAValidBooking", SIGTERM, true},
                                           SignalCase{"HangUpWithAnInvalidBooking", SIGHUP, false},
                                           SignalCase{"InterruptWithAValidBooking", SIGINT, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(MainWindowEndTest, ASignalClosesAnOpenDialogFirst)
{
    TypeValidBooking();
    bool dialogClosed = false;
    // Runs once the wait below turns the event loop. exec() then starts a nested loop in which the
    // signal arrives after 50 ms, with the box certainly open. The wait gets to look at the window
    // again only after exec() has returned.
    QTimer::singleShot(0, form.get(), [&] {
        QMessageBox box(QMessageBox::Question, "Velmo", "Offen?", QMessageBox::Yes | QMessageBox::No, form.get());
        QTimer::singleShot(50, [] { ::raise(SIGTERM); });
        RefuseWhenStillOpen(box);
        box.exec();
        dialogClosed = true;
    });
    QTRY_VERIFY_WITH_TIMEOUT(!form->isVisible(), 5000);
    EXPECT_TRUE(dialogClosed);
    EXPECT_EQ(BookingsInTheFile(), 1);
}

TEST_F(MainWindowEndTest, ASessionEndStoresWithoutAQuestionAndTheCloseAsksNoMore)
{
    TypeValidBooking();
    Type("edt_betrag", "x");
    ScriptedDialogPresenter dialogs;
    // Stores the booking despite the "x" in the amount, where a normal close would have reason to
    // ask. The close that follows relies on this call having come first.
    form->SaveForSessionEnd();
    EXPECT_EQ(StoredBookings(), 1);
    EXPECT_TRUE(form->close()) << "the remembered answer closes";
    EXPECT_TRUE(dialogs.Requests().empty());
}

TEST_F(MainWindowEndTest, TheOptionsKeyOpensTheOptionsFileOnce)
{
    QStringList opened;
    // Records the request instead of starting an external program; 0 is handed back as the result.
    // Comparing with a list of one name checks both the file and that it was opened just once.
    const auto previous = TExecute::SetShellOpener([&opened](const TShellExecuteRequest& request) {
        opened << request.FileName;
        return 0;
    });
    form->findChild<QLineEdit*>("edt_empname")->setFocus();
    QTest::keyClick(form->findChild<QLineEdit*>("edt_empname"), Qt::Key_C, Qt::ControlModifier | Qt::AltModifier);
    TExecute::SetShellOpener(previous);
    EXPECT_EQ(opened, QStringList{GlobalOptions().FileName()});
}

TEST_F(MainWindowDatabaseTest, ANarrowerWindowLeavesNoGapBesideAWidenedList)
{
    form->resize(1000, 640);
    auto* splitter = form->findChild<QSplitter*>("Splitter");
    // 450 and 550 share the 1000 pixels of the window. At 920, with at least 670 for the entry
    // panel, the list can keep 250 at most, so the narrowing has to take width from it.
    splitter->setSizes({450, 550}); // the list dragged wide
    QApplication::processEvents();
    form->resize(920, 640);
    QApplication::processEvents();

    auto* list = form->findChild<QWidget*>("pnl_offene");
    auto* entry = form->findChild<QWidget*>("pnl_main");
    EXPECT_EQ(list->width(), splitter->sizes().at(0)) << "the list fills its part of the splitter";
    // QRect::right() is x + width - 1, hence the + 1: a list at 0 with a width of 250 has its
    // right edge at 249, and the entry panel starts at 250 plus the handle's width.
    EXPECT_EQ(entry->x(), list->geometry().right() + 1 + splitter->handleWidth());
    EXPECT_GE(entry->width(), 670);
}

TEST_F(MainWindowDatabaseTest, TabLeavesTheDateAndTypedTextNeverBecomesADate)
{
    auto* date = form->findChild<TDateField*>("dtp_termin");
    auto* amount = form->findChild<QLineEdit*>("edt_betrag");
    amount->setFocus();
    QTest::keyClicks(amount, "12,50");
    QTest::keyClick(amount, Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), date);
    // Letters that are no date stay in the field and must not hold the focus: the one Tab that
    // follows has to leave it.
    QTest::keyClicks(QApplication::focusWidget(), "Miete");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget()->objectName(), "edt_vwz1") << "one Tab leaves the date";
    QTest::keyClicks(QApplication::focusWidget(), "MAI");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    EXPECT_EQ(QApplication::focusWidget(), date);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    EXPECT_EQ(QApplication::focusWidget(), amount) << "Shift+Tab leaves it backwards";
    EXPECT_EQ(date->text(), "Miete") << "kept as typed";
    // The text is kept while the date is invalid, and Issue() names the text, so the user can
    // correct it.
    EXPECT_FALSE(date->Date().isValid());
    EXPECT_EQ(date->Issue(), "„Miete“ ist kein Datum; bitte so eingeben: 18.01.2027.");
    EXPECT_EQ(form->findChild<QLineEdit*>("edt_vwz1")->text(), "MAI");
}

TEST_F(MainWindowDatabaseTest, TenThousandOpenBookingsAreListedAsTheListIsScrolledAndCountedRight)
{
    ASSERT_TRUE(host->Connected());
    StoreOpenBookings(10000, "Name %05d");
    auto* list = form->findChild<QTableView*>("dbg_offenenav");
    QAbstractItemModel* model = list->model();
    const int name = host->Bookings().FieldByName("EmpfaengerName").Index();
    const auto status = [this] { return form->findChild<QLabel*>("StatusPanel2")->text(); };
    ScriptedDialogPresenter dialogs;

    EXPECT_LT(model->rowCount(), 10000) << "the list starts with the first rows only";
    EXPECT_EQ(model->data(model->index(0, name)).toString(), "Name 00001");
    // The model loads further rows as the view reaches its end, so each step scrolls to the
    // current bottom and lets the events run. The limit of 200 steps ends the loop if no more rows
    // come; the ASSERT below then stops the test before it uses missing rows.
    for (int step = 0; step < 200 && model->rowCount() < 10000; ++step) {
        list->scrollToBottom();
        QApplication::processEvents();
    }
    ASSERT_EQ(model->rowCount(), 10000);
    EXPECT_EQ(model->data(model->index(9999, name)).toString(), "Name 10000");

    // Rows count from 0 and the status from 1, so row 4999 is booking 5000. Selecting in the list
    // moves the dataset; the actions below check the other direction, from the dataset to the
    // list.
    list->setCurrentIndex(model->index(4999, name));
    EXPECT_EQ(status(), "Buchung Nr. 5000 von 10000");
    EXPECT_EQ(host->Bookings().FieldByName("EmpfaengerName").AsString(), "Name 05000");
    form->Action("BuchungenFirst")->trigger();
    EXPECT_EQ(status(), "Buchung Nr. 1 von 10000");
    EXPECT_EQ(list->currentIndex().row(), 0);
    form->Action("BuchungenLast")->trigger();
    EXPECT_EQ(status(), "Buchung Nr. 10000 von 10000");
    EXPECT_EQ(list->currentIndex().row(), 9999);
    auto* panel = form->findChild<QLabel*>("StatusPanel2");
    // Lets the layout give the label its width for the new text before it is measured.
    QApplication::processEvents();
    EXPECT_GE(panel->contentsRect().width(), panel->fontMetrics().horizontalAdvance(status()))
        << "the count is shown whole";
}

TEST_F(MainWindowDatabaseTest, MovingThroughTheBookingsScrollsTheListToTheCurrentOne)
{
    ASSERT_TRUE(host->Connected());
    StoreOpenBookings(500, "Name %03d");
    QApplication::processEvents();
    auto* list = form->findChild<QTableView*>("dbg_offenenav");
    const int name = host->Bookings().FieldByName("EmpfaengerName").Index();
    // Pending events run first so that scrolling has taken effect. A row not loaded yet has an
    // invalid index and an empty rectangle, which intersects nothing, so it counts as not shown.
    // Ctrl+End therefore has to load the last row as well as scroll to it.
    const auto shown = [&](int row) {
        QApplication::processEvents();
        return list->visualRect(list->model()->index(row, name)).intersects(list->viewport()->rect());
    };
    ASSERT_TRUE(shown(0));

    QTest::keyClick(form.get(), Qt::Key_End, Qt::ControlModifier);
    EXPECT_EQ(host->Bookings().FieldByName("EmpfaengerName").AsString(), "Name 500");
    EXPECT_TRUE(shown(499)) << "Ctrl+End shows the last booking in the list";
    EXPECT_FALSE(shown(0));
    QTest::keyClick(form.get(), Qt::Key_Home, Qt::ControlModifier);
    EXPECT_EQ(host->Bookings().FieldByName("EmpfaengerName").AsString(), "Name 001");
    EXPECT_TRUE(shown(0)) << "Ctrl+Home shows the first again";
}

TEST_F(MainWindowDatabaseTest, TheSummaryCountsTheOpenBookingsOnceTheWindowIsPainted)
{
    auto* summary = form->findChild<QLabel*>("buchungenSummaryPan");
    ASSERT_NE(summary, nullptr);
    // The summary is filled only after the window is painted, so this waits for it, at most 100
    // times 10 ms.
    for (int step = 0; step < 100 && summary->text().isEmpty(); ++step)
        QTest::qWait(10);
    EXPECT_EQ(summary->text(), "0 Buchungen 0,00 €");
    StoreOpenBookings(3, "Name %d");
    // 1 + 2 + 3 = 6,00. No events are processed in between, so the requery itself has to bring the
    // summary up to date.
    EXPECT_EQ(summary->text(), "3 Buchungen 6,00 €") << "and follows the list from then on";
}

} // namespace
