/*
 * Runs the booking history form against a small test database and checks what it lists, exports,
 * copies and reopens, and how the main window calls the history up. Main-window tests replace the
 * history service with a recorder before CreateForm; the others build the real form and operate it
 * from a script running inside its modal loop. Dialog answers are queued before the action that
 * asks for them. Exported files are read back from disk as rows of text, so CSV and workbook can
 * be held against the same expectations.
 */
#include "ui/HistoryDialog.h"
#include "ui/DateField.h"

#include "WindowFixture.h"
#include "platform/spreadsheet/Spreadsheet.h"
#include "support/ScriptedDialogPresenter.h"
#include "ui/core/AutomationServices.h"
#include "ui/core/BookingHistory.h"
#include "support/ModalScript.h"
#include "support/ZipFiles.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QCheckBox>
#include <QFile>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QXmlStreamReader>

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
        // Both counts are taken before WhileShown runs, so bookings which that callback adds are
        // not in them.
        RowsWhenShown = m_host.RowsInTable();
        RowsListedWhenShown = m_host.bookings.RecordCount();
        if (WhileShown)
            WhileShown();
    }
    void ShowMandates() override { ++MandatesShown; }
    int Shown = 0;
    int MandatesShown = 0;
    // Starts at -1 so that a dialog that was never shown can't be mistaken for one shown with no
    // rows.
    int RowsWhenShown = -1;
    int RowsListedWhenShown = -1;
    std::function<void()> WhileShown;

private:
    // Held by reference, so the host has to outlive the recorder.
    SmallDataHost& m_host;
};

/// The texts of an .xlsx file's first sheet, row by row, read from its XML as a spreadsheet
/// program reads it (shared and inline strings; numbers as written).
QList<QStringList> XlsxRows(const QString& path)
{
    // The shared strings are collected first because a cell of type "s" holds only an index into
    // this list.
    QStringList shared;
    QXmlStreamReader strings(ReadZipEntry(path, "xl/sharedStrings.xml"));
    while (!strings.atEnd()) {
        strings.readNext();
        // One "si" element is one entry even if its text is split into several formatted runs.
        // Including the child elements joins the runs, which keeps the indexes in step with the
        // file.
        if (strings.isStartElement() && strings.name() == u"si")
            shared << strings.readElementText(QXmlStreamReader::IncludeChildElements);
    }
    QList<QStringList> rows;
    QXmlStreamReader sheet(ReadZipEntry(path, "xl/worksheets/sheet1.xml"));
    // Type and column come from the attributes of a "c" element but are needed at the "v" or "is"
    // element inside it, so they are carried over between turns of the loop.
    QString kind;
    int column = 0;
    while (!sheet.atEnd()) {
        sheet.readNext();
        if (!sheet.isStartElement())
            continue;
        if (sheet.name() == u"row") {
            rows << QStringList();
        } else if (sheet.name() == u"c") {
            kind = sheet.attributes().value(QStringLiteral("t")).toString();
            column = 0;
            // Reads the column letters of a reference as a base-26 number with A as 1, and skips
            // the row digits. "C2" gives 3; "AB7" gives 1 * 26 + 2 = 28.
            for (const QChar letter : sheet.attributes().value(QStringLiteral("r")).toString())
                if (letter.isLetter())
                    column = column * 26 + (letter.unicode() - u'A' + 1);
        } else if (sheet.name() == u"v" || sheet.name() == u"is") {
            const QString value = sheet.readElementText(QXmlStreamReader::IncludeChildElements);
            QStringList& row = rows.back();
            // A sheet may leave out empty cells, so the gap is filled to keep values under their
            // captions. If a row holds one value and the next cell is in column D, it grows to
            // four entries and index 3 is set. Cells without a value at the end of a row add
            // nothing, so such a row stays shorter.
            while (row.size() < column)
                row << QString();
            // For type "s" the value is a position in the shared strings, and one out of range
            // yields an empty string. Other types are taken as written, so a date or an amount
            // appears here as its raw number.
            row[column - 1] = kind == u"s" ? shared.value(value.toInt()) : value;
        }
    }
    return rows;
}

/// The CSV file's lines, each split at the delimiter that ends every value.
QList<QStringList> CsvRows(const QString& path)
{
    QFile csv(path);
    QList<QStringList> rows;
    // Each value is followed by a semicolon, the last one too: "a;b;" is chopped to "a;b" and
    // gives two values instead of three. Skipping empty parts drops the piece after the final line
    // end. Quotes aren't interpreted, so test values must not contain a semicolon. A file that
    // can't be opened gives no rows, which the callers' size checks report.
    if (csv.open(QIODevice::ReadOnly))
        for (const QString& line : QString::fromLatin1(csv.readAll()).split("\r\n", Qt::SkipEmptyParts))
            rows << line.chopped(1).split(u';');
    return rows;
}

/// Opens the grid's column menu as a right click on its header does and chooses Caption.
void ChooseInColumnMenu(QTableView& grid, const QString& caption)
{
    // Queued before the event is sent, because a menu that runs its own event loop keeps sendEvent
    // from returning. The callback then fires inside that loop and can work the open menu.
    QTimer::singleShot(0, &grid, [caption] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu) {
            ADD_FAILURE() << "no column menu";
            return;
        }
        // Only makes the entry active; the key press below triggers it, as it would for a user at
        // the keyboard.
        for (QAction* item : menu->actions())
            if (item->text() == caption)
                menu->setActiveAction(item);
        if (!menu->activeAction() || menu->activeAction()->text() != caption)
            ADD_FAILURE() << "no entry " << caption.toStdString();
        // Without an active entry, Escape closes the menu, so that a failed lookup ends in a
        // reported failure and not in a menu left open.
        QTest::keyClick(menu, menu->activeAction() ? Qt::Key_Return : Qt::Key_Escape);
    });
    // Sent to the header's viewport, since that is the widget which receives mouse and context
    // menu events in a scroll area.
    QContextMenuEvent click(QContextMenuEvent::Mouse, QPoint(5, 5));
    QApplication::sendEvent(grid.horizontalHeader()->viewport(), &click);
}

// Keeps the copied text in memory, where a test can read it without touching the system clipboard.
// A later copy replaces the earlier text.
class NoClipboard final : public IClipboard
{
public:
    void SetText(const QString& text) override { Text = text; }
    QString Text;
};

// Builds the history form on the fixture's database and drives it. A test adds its bookings,
// queues the dialog answers, creates the form and passes its steps to RunModal; results needed
// afterwards are captured into local variables.
class HistoryWindowTest : public WindowTest
{
protected:
    // Turns a valid transfer into a processed one: no longer open, with its kind of execution and
    // the processing time as "yyyy-MM-dd hh:mm:ss".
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
        // Each export gets its own presenter, so the first recorded request is the save dialog of
        // this very export, even when a test exports several times.
        ScriptedDialogPresenter dialogs;
        ExpectExport(dialogs, file);
        auto history = NewHistoryForm();
        // The tab is chosen before the form is shown, so the export runs with the mandates already
        // in front.
        if (onMandates)
            history->ShowMandatesTab();
        RunModal(*history, [&] { ((*history).*run)(); });
        // If no dialog was asked for, an empty request is returned; the caller's comparisons then
        // fail instead of front() being called on an empty list.
        return dialogs.Requests().empty() ? TDialogRequest() : dialogs.Requests().front();
    }
    /// The save dialog answered with File, then the message of success.
    static void ExpectExport(ScriptedDialogPresenter& dialogs, const QString& file)
    {
        TDialogAnswer answer;
        answer.ModalResult = mrOk;
        answer.Files = {file};
        // The order matters: the save dialog supplies the file name first, and the message of
        // success follows the writing.
        dialogs.Expect(TDialogKind::SaveDialog, "Exportieren als", answer);
        dialogs.Expect(TDialogKind::MessageDialog, "erfolgreich", mrOk);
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
        // The timer is set before ShowModal, which blocks until a modal result exists, and fires
        // inside its loop. The script may use ASSERT: that leaves only the script's own function,
        // and the form is still closed by the next statement.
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
    // The service pointer takes ownership; the raw pointer is kept only to read the counters and
    // stays valid while the service holds the recorder.
    auto* recorder = new RecordingHistoryDialog(host);
    services.History.reset(recorder);
    CreateForm();
    QAction* history = form->findChild<QAction*>("History");
    ASSERT_TRUE(history);
    ASSERT_TRUE(history->isEnabled());
    // Written by someone else meanwhile: only a requery shows them.
    host.AddBooking(ValidTransfer("Von anderswo"));
    recorder->WhileShown = [this] { host.AddBooking(ValidTransfer("Während der Historie")); };
    // Shows that the booking written above hasn't reached the window's list yet, so the later
    // counts can only come from requeries caused by the action.
    ASSERT_EQ(host.bookings.RecordCount(), 0);
    history->trigger();
    EXPECT_EQ(recorder->Shown, 1);
    // One means that the list was read again before Show and that the booking added during Show
    // wasn't counted yet. The two below needs another reading after Show has returned.
    EXPECT_EQ(recorder->RowsListedWhenShown, 1) << "requeried before";
    EXPECT_EQ(host.bookings.RecordCount(), 2) << "requeried after";
}

// Covers the path in two halves: the main window's action must call ShowMandates on the service,
// and the real form must then come up with its second tab in front.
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
    // -1 is no valid tab index here, so a script that never ran can't pass for the first tab.
    int tab = -1;
    RunModal(*history, [&] { tab = history->findChild<QTabWidget*>("PageControl")->currentIndex(); });
    EXPECT_EQ(tab, 1);
    EXPECT_EQ(history->findChild<QTabWidget*>("PageControl")->tabText(1), QStringLiteral("SEPA Mandate"));
}

// The range is filled in but not applied: it starts on 3 June, yet the booking processed on 2 May
// is still listed, which makes two rows. The end of the range is compared with a fixed day, so the
// test relies on the fixture's today being 10 June 2024.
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
        // Selecting everything first makes the typed text replace the date that showing the form
        // has put there.
        from->selectAll();
        QTest::keyClicks(from, "31.04.2024");
        history->findChild<QPushButton*>("btn_filter")->click();
        // The reason is read while the form is still up, directly after the click, since RunModal
        // closes the form once the script ends.
        reason = from->toolTip();
        rows = history->dbg_history()->model()->rowCount();
    });
    EXPECT_EQ(reason, "Das Datum „31.04.2024“ gibt es im Kalender nicht.");
    EXPECT_EQ(rows, 2) << "the list stays as it was, never searched from another day";
}

// The name chosen ends in .xls, but the file is written next to it as .xlsx. The message has to
// name the file actually written, and nothing may exist under the chosen name.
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
    // Rows and columns count from one, with the captions in row 1. Column 3 is Name, after Konto
    // and Abschlussdatum.
    EXPECT_EQ(sheet.Cell(1, 3), QStringLiteral("Name"));
    EXPECT_EQ(sheet.Cell(2, 3), QStringLiteral("Müller"));
}

TEST_F(HistoryWindowTest, TheSaveDialogOffersOnlyWhatIsWritten)
{
    AddProcessed("Müller", "2024-06-03 17:45:00");
    QTemporaryDir folder;
    const TDialogRequest request = ExportBookings(folder.filePath("historie.xlsx"));
    EXPECT_EQ(request.DefaultExt, "xlsx");
    // The filter alternates captions and patterns, separated by bars: section 0 is the first
    // caption and section 1 its pattern.
    EXPECT_EQ(request.Filter.section(u'|', 1, 1), "*.xlsx") << "the default kind first: " << request.Filter.toStdString();
    // The semicolon belongs to the search: a bare "*.xls" would also be found inside the permitted
    // "*.xlsx".
    EXPECT_FALSE(request.Filter.contains("*.xls;")) << request.Filter.toStdString();
    EXPECT_FALSE(request.Filter.contains("*.xlsm")) << request.Filter.toStdString();
}

TEST_F(HistoryWindowTest, ExportedAmountsKeepTheirCentsAndSumInAWorkbook)
{
    // One amount with cents and two whole ones, to show that 750 is written as 750,00 too. All
    // three have an exact binary value.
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
    // The semicolons on both sides tie the match to a whole value; without them "750,00" would
    // also be found in "1750,00".
    for (const char* expected : {";84,50;", ";750,00;", ";2150,00;"})
        EXPECT_TRUE(text.contains(expected)) << expected << "\n" << text.toStdString();

    ExportBookings(folder.filePath("historie.xlsx"));
    const auto workbook = SpreadsheetWorkbook::Open(folder.filePath("historie.xlsx"));
    const SpreadsheetSheet sheet = *workbook->ReadSheet(workbook->SheetNames().value(0));
    // Columns count from one, so zero stands for a caption that wasn't found. The assertions below
    // stop the test before such a column is read.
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
    // One row of captions and three bookings.
    ASSERT_EQ(sheet.LastRow(), 4);
    for (int row = 2; row <= 4; ++row) {
        const QString name = sheet.Cell(row, nameColumn);
        // Looks the amount up by name, so the test doesn't depend on the order in which the
        // bookings are exported.
        const auto expected = std::find_if(std::begin(amounts), std::end(amounts),
                                           [&](const auto& amount) { return name == QLatin1String(amount.first); });
        ASSERT_NE(expected, std::end(amounts)) << name.toStdString();
        // The cell must hold a number and leave the two decimals to its format. Text such as
        // "84,50" would look the same but couldn't be summed.
        EXPECT_EQ(sheet.CellKind(row, amountColumn), TSpreadsheetCellKind::Number) << name.toStdString();
        EXPECT_DOUBLE_EQ(sheet.CellNumber(row, amountColumn), expected->second);
        EXPECT_EQ(sheet.CellFormat(row, amountColumn), "#,##0.00");
        EXPECT_EQ(sheet.CellKind(row, dateColumn), TSpreadsheetCellKind::Date);
        EXPECT_EQ(sheet.Cell(row, dateColumn), "10.06.2024");
        EXPECT_EQ(sheet.CellKind(row, closedColumn), TSpreadsheetCellKind::Date);
        // The processing time stored as "2024-06-03 17:45:00" comes out under Abschlussdatum as a
        // real date cell that keeps its time of day.
        EXPECT_EQ(sheet.Cell(row, closedColumn), "03.06.2024 17:45:00");
        EXPECT_EQ(sheet.CellKind(row, nameColumn), TSpreadsheetCellKind::Text);
    }
}

TEST_F(HistoryWindowTest, TheExportHoldsTheColumnsTheGridShowsInItsOrder)
{
    // Set before the form is created. With three lines, the column for the fourth starts hidden
    // and has to be switched on through the menu below.
    options->AnzVwz = 3;
    QVariantMap row = ValidTransfer("Müller");
    row.insert({{"Offen", 0}, {"Ausfuehrungsart", "SEPA-Datei"}, {"Erstelldatum", "2024-06-03 17:45:00"},
                {"Vwz4", "VIERTE ZEILE"}});
    host.AddBooking(row);
    QTemporaryDir folder;
    const QStringList files{folder.filePath("historie.csv"), folder.filePath("historie.xlsx")};
    ScriptedDialogPresenter dialogs;
    // Both exports run on one form, so two pairs of answers are queued, first for the CSV file and
    // then for the workbook.
    for (const QString& file : files)
        ExpectExport(dialogs, file);
    auto history = NewHistoryForm();
    QStringList shown;
    RunModal(*history, [&] {
        auto& grid = *history->findChild<QTableView*>("dbg_history");
        // The menu entry toggles its column: this call hides the bank code, which is visible at
        // first, and the next one shows the fourth line.
        ChooseInColumnMenu(grid, "Bankleitzahl / BIC");
        ChooseInColumnMenu(grid, "Verwendungszweck 4");
        // Filtering reads the rows anew; the grid keeps the columns the user chose.
        QTest::mouseClick(history->findChild<QPushButton*>("btn_filter"), Qt::LeftButton);
        for (int column = 0; column < grid.model()->columnCount(); ++column)
            if (!grid.isColumnHidden(column))
                shown << grid.model()->headerData(column, Qt::Horizontal).toString();
        // The loop only counts the exports; the file names come from the queued answers, in the
        // same order.
        for (int file = 0; file < files.size(); ++file)
            history->ExportBookings();
    });
    const QStringList expected{"Konto", "Abschlussdatum", "Name", "Kontonr. / IBAN", "Fälligkeitsdatum", "Betrag",
                               "Verwendungszweck 1", "Verwendungszweck 2", "Verwendungszweck 3",
                               "Verwendungszweck 4", "Ausführungsart"};
    EXPECT_EQ(shown, expected);
    for (const QList<QStringList>& rows : {CsvRows(files[0]), XlsxRows(files[1])}) {
        // Captions and one booking. This check and the one on the second row's size also protect
        // the fixed indexes used below.
        ASSERT_EQ(rows.size(), 2);
        EXPECT_EQ(rows[0], expected);
        ASSERT_EQ(rows[1].size(), expected.size());
        EXPECT_EQ(rows[1][2], "Müller");
        // Index 9 is the tenth visible column, Verwendungszweck 4, so the value has to stand under
        // its own caption.
        EXPECT_EQ(rows[1][9], "VIERTE ZEILE");
        EXPECT_FALSE(rows[1].contains("37040044")) << "the hidden bank code";
    }
}

TEST_F(HistoryWindowTest, MandatesAreExportedAsTheGridShowsThemInBothFormats)
{
    // The two mandates differ in their multi flag, 1 and 0, so that both texts of that column
    // appear in the export.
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
        // Index 5 is Mehrfachmandat. The two values are sorted before the comparison because the
        // order of the mandates isn't part of this test.
        QStringList multi{rows[1].value(5), rows[2].value(5)};
        multi.sort();
        EXPECT_EQ(multi, QStringList({"Ja", "Nein"})) << name;
        // Seven captions, seven values in each row; an exported id would make it eight.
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
    // The question must contain the account name with its ampersand exactly as stored.
    dialogs.Expect(TDialogKind::MessageDialog, "Müller & Söhne", mrOk);
    auto history = NewHistoryForm();
    RunModal(*history, [&] {
        history->dbg_history()->selectAll();
        history->CopySelection();
        history->ReopenSelected(QStringLiteral("Müller & Söhne"));
    });
    EXPECT_EQ(clipboard.Text.count(QStringLiteral("\r\n")), 4);
    // Counts a booking only if it is open again and also belongs to the chosen account, so both
    // changes must have been stored for both rows.
    Command open(host.database.Db(), "SELECT COUNT(*) FROM Buchungen WHERE Offen = 1 AND KontoID = 'Müller & Söhne'");
    EXPECT_EQ(open.QuerySingleValue().toInt(), 2);
}
