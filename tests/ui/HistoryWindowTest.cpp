#include "ui/HistoryDialog.h"
#include "ui/DateField.h"

#include "WindowFixture.h"
#include "platform/spreadsheet/Spreadsheet.h"
#include "support/ScriptedDialogPresenter.h"
#include "ui/core/AutomationServices.h"
#include "ui/core/BookingHistory.h"
#include "support/ModalScript.h"

#include <QAction>
#include <QCheckBox>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

namespace {

/// What the main window asks of the history dialog.
class RecordingHistoryDialog final : public IHistoryDialog
{
public:
    explicit RecordingHistoryDialog(SmallDataHost& host) : m_host(host) {}
    bool Available() const override { return true; }
    void Show() override
    {
        ++Shown;
        RowsWhenShown = m_host.RowsInTable();
        RowsListedWhenShown = m_host.bookings.RecordCount();
        if (WhileShown)
            WhileShown();
    }
    void ShowMandates() override { ++MandatesShown; }
    int Shown = 0;
    int MandatesShown = 0;
    int RowsWhenShown = -1;
    int RowsListedWhenShown = -1;
    std::function<void()> WhileShown;

private:
    SmallDataHost& m_host;
};

class NoClipboard final : public IClipboard
{
public:
    void SetText(const QString& text) override { Text = text; }
    QString Text;
};

class HistoryWindowTest : public WindowTest
{
protected:
    void AddProcessed(const QString& name, const QString& processed)
    {
        QVariantMap row = ValidTransfer(name);
        row.insert("Offen", 0);
        row.insert("Ausfuehrungsart", "SEPA-Datei");
        row.insert("Erstelldatum", processed);
        host.AddBooking(row);
    }
    /// Exports the booking history through the window's save dialog into File; the dialog's request.
    TDialogRequest ExportBookings(const QString& file) { return ExportInto(file, &THistoryForm::ExportBookings); }
    /// The same with the export Run, on the mandates' tab with OnMandates.
    TDialogRequest ExportInto(const QString& file, void (THistoryForm::*run)(), bool onMandates = false)
    {
        ScriptedDialogPresenter dialogs;
        TDialogAnswer answer;
        answer.ModalResult = mrOk;
        answer.Files = {file};
        dialogs.Expect(TDialogKind::SaveDialog, "Exportieren als", answer);
        dialogs.Expect(TDialogKind::MessageDialog, "erfolgreich", mrOk);
        auto history = NewHistoryForm();
        if (onMandates)
            history->ShowMandatesTab();
        RunModal(*history, [&] { ((*history).*run)(); });
        return dialogs.Requests().empty() ? TDialogRequest() : dialogs.Requests().front();
    }
    std::unique_ptr<THistoryForm> NewHistoryForm()
    {
        auto history = TQEVForm::Create<THistoryForm>(host.database.Db(), host.mandates, [] {}, clipboard);
        history->SavePlacement = false;
        return history;
    }
    /// Runs Script once the form shows, then closes it.
    void RunModal(THistoryForm& history, const std::function<void()>& script)
    {
        QTimer::singleShot(0, &history, [&history, script] {
            script();
            history.SetModalResult(mrCancel);
        });
        RefuseWhenStillOpen(history);
        history.ShowModal();
    }

    NoClipboard clipboard;
};

} // namespace

TEST_F(HistoryWindowTest, HistoryRequeriesTheBookingsBeforeAndAfter)
{
    auto* recorder = new RecordingHistoryDialog(host);
    services.History.reset(recorder);
    CreateForm();
    QAction* history = form->findChild<QAction*>("History");
    ASSERT_TRUE(history);
    ASSERT_TRUE(history->isEnabled());
    // Written by someone else meanwhile: only a requery shows them.
    host.AddBooking(ValidTransfer("Von anderswo"));
    recorder->WhileShown = [this] { host.AddBooking(ValidTransfer("Während der Historie")); };
    ASSERT_EQ(host.bookings.RecordCount(), 0);
    history->trigger();
    EXPECT_EQ(recorder->Shown, 1);
    EXPECT_EQ(recorder->RowsListedWhenShown, 1) << "requeried before";
    EXPECT_EQ(host.bookings.RecordCount(), 2) << "requeried after";
}

TEST_F(HistoryWindowTest, TheMandateManagerOpensTheMandateTab)
{
    auto* recorder = new RecordingHistoryDialog(host);
    services.History.reset(recorder);
    CreateForm();
    QAction* manager = form->findChild<QAction*>("ActionMandateManager");
    ASSERT_TRUE(manager->isEnabled());
    manager->trigger();
    EXPECT_EQ(recorder->MandatesShown, 1);

    auto history = NewHistoryForm();
    history->ShowMandatesTab();
    int tab = -1;
    RunModal(*history, [&] { tab = history->findChild<QTabWidget*>("PageControl")->currentIndex(); });
    EXPECT_EQ(tab, 1);
    EXPECT_EQ(history->findChild<QTabWidget*>("PageControl")->tabText(1), QStringLiteral("SEPA Mandate"));
}

TEST_F(HistoryWindowTest, ShowingPutsTheNewestProcessingDateAndTodayIntoTheDateRange)
{
    AddProcessed("Alt", "2024-05-02 10:00:00");
    AddProcessed("Neu", "2024-06-03 17:45:00");
    auto history = NewHistoryForm();
    QDate from, to;
    int rows = 0;
    RunModal(*history, [&] {
        from = history->findChild<TDateField*>("DateVon")->Date();
        to = history->findChild<TDateField*>("DateBis")->Date();
        rows = history->dbg_history()->model()->rowCount();
    });
    EXPECT_EQ(from, QDate(2024, 6, 3));
    EXPECT_EQ(to, QDate(2024, 6, 10));
    EXPECT_EQ(rows, 2);
}

TEST_F(HistoryWindowTest, AFromDateThatIsNoDaySearchesNothingAndSaysWhy)
{
    AddProcessed("Alt", "2024-05-02 10:00:00");
    AddProcessed("Neu", "2024-06-03 17:45:00");
    auto history = NewHistoryForm();
    int rows = 0;
    QString reason;
    RunModal(*history, [&] {
        history->findChild<QCheckBox*>("UseDateFilterPart")->setChecked(true);
        auto* from = history->findChild<TDateField*>("DateVon");
        from->selectAll();
        QTest::keyClicks(from, "31.04.2024");
        history->findChild<QPushButton*>("btn_filter")->click();
        reason = from->toolTip();
        rows = history->dbg_history()->model()->rowCount();
    });
    EXPECT_EQ(reason, "Das Datum „31.04.2024“ gibt es im Kalender nicht.");
    EXPECT_EQ(rows, 2) << "the list stays as it was, never searched from another day";
}

TEST_F(HistoryWindowTest, ExportingToAnXlsNameWritesXlsx)
{
    AddProcessed("Müller", "2024-06-03 17:45:00");
    QTemporaryDir folder;
    const QString chosen = folder.filePath("historie.xls");
    const QString written = folder.filePath("historie.xlsx");
    ScriptedDialogPresenter dialogs;
    TDialogAnswer answer;
    answer.ModalResult = mrOk;
    answer.Files = {chosen};
    dialogs.Expect(TDialogKind::SaveDialog, "Exportieren als", answer);
    dialogs.Expect(TDialogKind::MessageDialog, QStringLiteral("Export der Datei %1 erfolgreich.").arg(written), mrOk);
    auto history = NewHistoryForm();
    RunModal(*history, [&] { history->ExportBookings(); });
    EXPECT_FALSE(QFile::exists(chosen));
    const auto workbook = SpreadsheetWorkbook::Open(written);
    const SpreadsheetSheet sheet = *workbook->ReadSheet(workbook->SheetNames().value(0));
    EXPECT_EQ(sheet.Cell(1, 3), QStringLiteral("Name"));
    EXPECT_EQ(sheet.Cell(2, 3), QStringLiteral("Müller"));
}

TEST_F(HistoryWindowTest, TheSaveDialogOffersOnlyWhatIsWritten)
{
    AddProcessed("Müller", "2024-06-03 17:45:00");
    QTemporaryDir folder;
    const TDialogRequest request = ExportBookings(folder.filePath("historie.xlsx"));
    EXPECT_EQ(request.DefaultExt, "xlsx");
    EXPECT_EQ(request.Filter.section(u'|', 1, 1), "*.xlsx") << "the default kind first: " << request.Filter.toStdString();
    EXPECT_FALSE(request.Filter.contains("*.xls;")) << request.Filter.toStdString();
    EXPECT_FALSE(request.Filter.contains("*.xlsm")) << request.Filter.toStdString();
}

TEST_F(HistoryWindowTest, ExportedAmountsKeepTheirCentsAndSumInAWorkbook)
{
    const std::pair<const char*, double> amounts[] = {{"Anna", 84.5}, {"Bernd", 750}, {"Clara", 2150}};
    for (const auto& [name, amount] : amounts) {
        QVariantMap row = ValidTransfer(name);
        row.insert({{"Offen", 0}, {"Ausfuehrungsart", "SEPA-Datei"}, {"Erstelldatum", "2024-06-03 17:45:00"}, {"Betrag", amount}});
        host.AddBooking(row);
    }
    QTemporaryDir folder;
    ExportBookings(folder.filePath("historie.csv"));
    QFile csv(folder.filePath("historie.csv"));
    ASSERT_TRUE(csv.open(QIODevice::ReadOnly));
    const QString text = QString::fromLatin1(csv.readAll());
    for (const char* expected : {";84,50;", ";750,00;", ";2150,00;"})
        EXPECT_TRUE(text.contains(expected)) << expected << "\n" << text.toStdString();

    ExportBookings(folder.filePath("historie.xlsx"));
    const auto workbook = SpreadsheetWorkbook::Open(folder.filePath("historie.xlsx"));
    const SpreadsheetSheet sheet = *workbook->ReadSheet(workbook->SheetNames().value(0));
    int amountColumn = 0, nameColumn = 0, dateColumn = 0, closedColumn = 0;
    for (int column = 1; column <= sheet.LastColumn(); ++column) {
        const QString caption = sheet.Cell(1, column);
        if (caption == "Betrag")
            amountColumn = column;
        else if (caption == "Name")
            nameColumn = column;
        else if (caption == QString::fromUtf8("Fälligkeitsdatum"))
            dateColumn = column;
        else if (caption == "Abschlussdatum")
            closedColumn = column;
    }
    ASSERT_GT(amountColumn, 0);
    ASSERT_GT(dateColumn, 0);
    ASSERT_GT(closedColumn, 0);
    ASSERT_EQ(sheet.LastRow(), 4);
    for (int row = 2; row <= 4; ++row) {
        const QString name = sheet.Cell(row, nameColumn);
        const auto expected = std::find_if(std::begin(amounts), std::end(amounts),
                                           [&](const auto& amount) { return name == QLatin1String(amount.first); });
        ASSERT_NE(expected, std::end(amounts)) << name.toStdString();
        EXPECT_EQ(sheet.CellKind(row, amountColumn), TSpreadsheetCellKind::Number) << name.toStdString();
        EXPECT_DOUBLE_EQ(sheet.CellNumber(row, amountColumn), expected->second);
        EXPECT_EQ(sheet.CellFormat(row, amountColumn), "#,##0.00");
        EXPECT_EQ(sheet.CellKind(row, dateColumn), TSpreadsheetCellKind::Date);
        EXPECT_EQ(sheet.Cell(row, dateColumn), "10.06.2024");
        EXPECT_EQ(sheet.CellKind(row, closedColumn), TSpreadsheetCellKind::Date);
        EXPECT_EQ(sheet.Cell(row, closedColumn), "03.06.2024 17:45:00");
        EXPECT_EQ(sheet.CellKind(row, nameColumn), TSpreadsheetCellKind::Text);
    }
}

TEST_F(HistoryWindowTest, MandatesAreExportedAsTheGridShowsThemInBothFormats)
{
    Command(host.database.Db(), "INSERT INTO mandates (iban, mandate_ref, grant_date, multi, creditor_id) VALUES "
                                "('DE89370400440532013000', 'M-1', '2024-06-03 00:00:00', 1, 'DE98ZZZ09999999999'), "
                                "('DE02120300000000202051', 'M-2', '2024-06-04 00:00:00', 0, 'DE98ZZZ09999999999')")
        .Exec();
    const QStringList captions{"Zahlungspflichtiger", "IBAN", "Mandatsreferenz", "Ausgestellt",
                               "Gültig bis", "Mehrfachmandat", "Gläubiger Id."};
    QTemporaryDir folder;
    for (const char* name : {"mandate.csv", "mandate.xlsx"}) {
        const QString file = folder.filePath(QString::fromLatin1(name));
        ExportInto(file, &THistoryForm::ExportMandates, true);
        QList<QStringList> rows;
        if (file.endsWith(".csv")) {
            QFile csv(file);
            ASSERT_TRUE(csv.open(QIODevice::ReadOnly)) << name;
            for (const QString& line : QString::fromLatin1(csv.readAll()).split("\r\n", Qt::SkipEmptyParts))
                rows << line.chopped(1).split(u';');
        } else {
            const auto workbook = SpreadsheetWorkbook::Open(file);
            const SpreadsheetSheet sheet = *workbook->ReadSheet(workbook->SheetNames().value(0));
            for (int row = 1; row <= sheet.LastRow(); ++row) {
                rows << QStringList();
                for (int column = 1; column <= sheet.LastColumn(); ++column)
                    rows.back() << sheet.Cell(row, column);
            }
        }
        ASSERT_EQ(rows.size(), 3) << name;
        EXPECT_EQ(rows[0], captions) << name;
        QStringList multi{rows[1].value(5), rows[2].value(5)};
        multi.sort();
        EXPECT_EQ(multi, QStringList({"Ja", "Nein"})) << name;
        for (const QStringList& row : rows)
            EXPECT_EQ(row.size(), captions.size()) << name << ": no internal id";
    }
}

TEST_F(HistoryWindowTest, CopiesTheSelectedRowsAndReopensThemIntoTheChosenAccount)
{
    host.AddAccount(2, "Müller & Söhne");
    AddProcessed("Erster", "2024-06-03 17:45:00");
    AddProcessed("Zweiter", "2024-06-04 08:00:00");
    ScriptedDialogPresenter dialogs;
    dialogs.Expect(TDialogKind::MessageDialog, "Müller & Söhne", mrOk);
    auto history = NewHistoryForm();
    RunModal(*history, [&] {
        history->dbg_history()->selectAll();
        history->CopySelection();
        history->ReopenSelected(QStringLiteral("Müller & Söhne"));
    });
    EXPECT_EQ(clipboard.Text.count(QStringLiteral("\r\n")), 4);
    Command open(host.database.Db(), "SELECT COUNT(*) FROM Buchungen WHERE Offen = 1 AND KontoID = 'Müller & Söhne'");
    EXPECT_EQ(open.QuerySingleValue().toInt(), 2);
}
