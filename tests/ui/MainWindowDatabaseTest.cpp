// The main window over the program's own data host and a database made at first start.

#include "ui/main.h"

#include "payments/Transaction.h"
#include "payments/VelmoOptions.h"
#include "platform/db/Command.h"
#include "platform/rtl/Application.h"
#include "storage/VelmoDBUtils.h"
#include "ui/core/MainDataHost.h"
#include "ui/core/ProgramStart.h"

#include "payments/BookingsFixture.h"
#include "support/QtPrinters.h"
#include "support/ScriptedDialogPresenter.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QTableView>
#include <QTest>

#include <gtest/gtest.h>

namespace {

class MainWindowDatabaseTest : public ::testing::Test
{
protected:
    MainWindowDatabaseTest()
    {
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        m_previousWorkArea = TQEVForm::SetWorkAreaRight([](const QWidget&) { return 1920; });
        InitializeMain();
        TDatabaseUpdater::SetTemplateFolder(QFileInfo(QStringLiteral(VELMO_BUILT_TEMPLATE)).absolutePath());
        host = std::make_unique<TMainDataHost>(services);
        form = TQEVForm::Create<TMainForm>(*host, services);
        form->show();
    }
    ~MainWindowDatabaseTest() override
    {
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
        QTest::keyClicks(form->findChild<QLineEdit*>(QString::fromLatin1(edit)), text);
    }
    int StoredBookings()
    {
        Command count(host->Database(), "SELECT COUNT(*) FROM Buchungen");
        return count.QuerySingleValue().toInt();
    }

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

TEST_F(MainWindowDatabaseTest, NewBookingAndDeleteWorkOnTheDatabase)
{
    Type("edt_empname", "Erste");
    form->Action("BuchungenNew")->trigger();
    Type("edt_empname", "Zweite");
    form->Action("BuchungenNew")->trigger();
    EXPECT_EQ(StoredBookings(), 2);
    ScriptedDialogPresenter dialogs;
    dialogs.Expect(TDialogKind::MessageDialog, "wirklich löschen", mrYes);
    form->Action("BuchungenFirst")->trigger();
    form->Action("BuchungLoeschen")->trigger();
    EXPECT_EQ(StoredBookings(), 1);
}

TEST_F(MainWindowDatabaseTest, TenThousandOpenBookingsAreListedAsTheListIsScrolledAndCountedRight)
{
    ASSERT_TRUE(host->Connected());
    Command insert(host->Database(),
                   "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 10000) "
                   "INSERT INTO Buchungen (KontoID, EmpfaengerName, EmpfaengerKtoNr, EmpfaengerBLZ, Betrag, Vwz1, Datum, "
                   "Zahlungsschluessel, Lastschrift, Offen) SELECT :konto, printf('Name %05d', i), "
                   "'DE89370400440532013000', 'COBADEFFXXX', i, 'Rechnung', :day, '51000', 0, 1 FROM n");
    insert.Bind("konto", GlobalOptions().KontoAktuell);
    insert.Bind("day", QDateTime(QDate::currentDate(), QTime(0, 0)));
    insert.Exec();
    host->DoBuchungsRequery();
    auto* list = form->findChild<QTableView*>("dbg_offenenav");
    QAbstractItemModel* model = list->model();
    const int name = host->Bookings().FieldByName("EmpfaengerName").Index();
    const auto status = [this] { return form->findChild<QLabel*>("StatusPanel2")->text(); };
    ScriptedDialogPresenter dialogs;

    EXPECT_LT(model->rowCount(), 10000) << "the list starts with the first rows only";
    EXPECT_EQ(model->data(model->index(0, name)).toString(), "Name 00001");
    for (int step = 0; step < 200 && model->rowCount() < 10000; ++step) {
        list->scrollToBottom();
        QApplication::processEvents();
    }
    ASSERT_EQ(model->rowCount(), 10000);
    EXPECT_EQ(model->data(model->index(9999, name)).toString(), "Name 10000");

    list->setCurrentIndex(model->index(4999, name));
    EXPECT_EQ(status(), "Buchung Nr. 5000 von 10000");
    EXPECT_EQ(host->Bookings().FieldByName("EmpfaengerName").AsString(), "Name 05000");
    form->Action("BuchungenFirst")->trigger();
    EXPECT_EQ(status(), "Buchung Nr. 1 von 10000");
    EXPECT_EQ(list->currentIndex().row(), 0);
    form->Action("BuchungenLast")->trigger();
    EXPECT_EQ(status(), "Buchung Nr. 10000 von 10000");
    EXPECT_EQ(list->currentIndex().row(), 9999);
}

} // namespace
