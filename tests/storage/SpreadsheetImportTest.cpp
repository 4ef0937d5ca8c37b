/*
 * Runs the spreadsheet importer on workbooks and compares the cells it delivers as text. Most
 * tests let WriteWorkbook produce a file with libxlsxwriter below the test root, others take
 * sample files or bytes damaged on purpose. ImportSheet then sets up an importer for one sheet and
 * hands back the ImportOutcome of its run: rows, row count, error text and whether some other
 * exception came up. The expected texts depend on the global format settings, which the fixture
 * sets to German before each test.
 */
#include "ImportTestSupport.h"

#include "platform/rtl/FormatSettings.h"
#include "support/QtPrinters.h"
#include "support/TestEnvironment.h"

#include <QFile>

#include <xlsxwriter.h>

#include <gtest/gtest.h>

namespace {

// A workbook written the way Excel stores it: shared strings, a rich string, numbers,
// a date, a formula with its cached value, an empty row; and a sheet of eight rows.
QString WriteWorkbook(bool constantMemory = false)
{
    // Each mode has its own file name, so the two workbooks do not overwrite each other. Within a
    // mode every call replaces the file of the call before.
    const QString path = TestEnvironment::Root() + (constantMemory ? "/inline.xlsx" : "/written.xlsx");
    QFile::remove(path);
    lxw_workbook_options options = {};
    // In constant-memory mode libxlsxwriter puts the strings into the cells instead of a shared
    // table, so the importer meets both ways of storing them. The mode also requires a sheet's
    // cells to be written row by row from the top, an order to keep when adding some.
    options.constant_memory = constantMemory ? LXW_TRUE : LXW_FALSE;
    lxw_workbook* workbook = workbook_new_opt(path.toUtf8().constData(), &options);
    lxw_worksheet* data = workbook_add_worksheet(workbook, "Daten");
    lxw_format* date = workbook_add_format(workbook);
    format_set_num_format(date, "dd.mm.yyyy");
    lxw_format* bold = workbook_add_format(workbook);
    format_set_bold(bold);
    worksheet_write_string(data, 0, 0, "Müller", nullptr);
    worksheet_write_number(data, 0, 1, 1234.5, nullptr);
    worksheet_write_number(data, 0, 2, 1234567890, nullptr);
    lxw_datetime day = {2026, 3, 5, 0, 0, 0};
    // Excel stores a date as a plain number; only the cell's number format marks it as a date.
    worksheet_write_datetime(data, 0, 3, &day, date);
    // The last argument is the cached result, which is what the importer is expected to deliver,
    // not the formula.
    worksheet_write_formula_num(data, 0, 4, "=2+3", nullptr, 5);
    lxw_rich_string_tuple first = {bold, const_cast<char*>("Fett")};
    lxw_rich_string_tuple second = {nullptr, const_cast<char*>(" und normal")};
    // The list of fragments ends with a null pointer. Row index 1 is never written, which makes it
    // the empty row between the two filled ones.
    lxw_rich_string_tuple* rich[] = {&first, &second, nullptr};
    // Both branches yield the same text, so one expectation serves both workbooks.
    if (!constantMemory)
        worksheet_write_rich_string(data, 2, 0, rich, nullptr);
    else
        worksheet_write_string(data, 2, 0, "Fett und normal", nullptr);
    lxw_worksheet* rows = workbook_add_worksheet(workbook, "Zeilen");
    // The text names the one-based row, r1 to r8, so a test can tell at once which rows were
    // picked.
    for (int row = 0; row < 8; ++row) {
        worksheet_write_string(rows, lxw_row_t(row), 0, ("r" + std::to_string(row + 1)).c_str(), nullptr);
        worksheet_write_number(rows, lxw_row_t(row), 1, row + 1, nullptr);
    }
    // Closing is what writes the file and frees the workbook with its sheets and formats; nothing
    // may use them afterwards.
    workbook_close(workbook);
    return path;
}

// Takes the first columns of the sheet after skipping the ignored rows at the top. A limit of 0
// leaves the number of rows open.
ImportOutcome ImportSheet(const QString& path, const QString& sheet, int columns, int ignored = 0, int limit = 0)
{
    TXLSFileImporter importer(nullptr, TTransactionType::ttTransaction, path, sheet, ignored);
    ChooseColumnsInOrder(importer, columns);
    importer.SetLineLimit(limit);
    return RunImport(importer);
}

class SpreadsheetImport : public testing::Test
{
protected:
    void SetUp() override { FormatSettings() = TFormatSettings::German(); }
};

TEST_F(SpreadsheetImport, CellsAreTextInTheUsersFormat)
{
    for (const bool constantMemory : {false, true}) {
        const ImportOutcome outcome = ImportSheet(WriteWorkbook(constantMemory), QStringLiteral("Daten"), 5);
        ASSERT_TRUE(outcome.error.isEmpty()) << outcome.error.toStdString();
        ASSERT_EQ(outcome.rows.size(), 2u) << "the empty row is skipped";
        // Two filled rows and the empty one between them make 3.
        EXPECT_EQ(outcome.newRows, 3) << "but counted";
        // Decimal comma without a thousands separator, a long number with all its digits, and the
        // date as day, month and year.
        EXPECT_EQ(outcome.rows[0], QStringList({"Müller", "1234,5", "1234567890", "05.03.2026", "5"}));
        EXPECT_EQ(outcome.rows[1][0], QStringLiteral("Fett und normal"));
    }
}

// Ignoring 3 of the eight rows starts at r4, and the limit of 2 ends the import after r5. The
// limit thus counts from the first row that is not ignored.
TEST_F(SpreadsheetImport, IgnoredRowsAndLimitPickTheRows)
{
    const ImportOutcome outcome = ImportSheet(WriteWorkbook(), QStringLiteral("Zeilen"), 1, 3, 2);
    ASSERT_EQ(outcome.rows.size(), 2u);
    EXPECT_EQ(outcome.rows[0][0], QStringLiteral("r4"));
    EXPECT_EQ(outcome.rows[1][0], QStringLiteral("r5"));
}

TEST_F(SpreadsheetImport, AnUnknownSheetOrTooFewRowsNameTheSheet)
{
    const QString path = WriteWorkbook();
    EXPECT_EQ(ImportSheet(path, QStringLiteral("Fehlt"), 1).error, QStringLiteral("The Excel-Sheet with name \"Fehlt\" does not exist"));
    // The sheet exists but has eight rows, so ignoring 8 leaves nothing to read. That is reported
    // with the same message as a missing sheet.
    EXPECT_EQ(ImportSheet(path, QStringLiteral("Zeilen"), 1, 8).error,
              QStringLiteral("The Excel-Sheet with name \"Zeilen\" does not exist"));
}

TEST_F(SpreadsheetImport, TheSampleWorkbooksAreRead)
{
    struct Case
    {
        const char* file;
        const char* sheet;
        // The one-based row to compare. The import ignores row - 1 rows and stops after one, so
        // row 3 means 2 ignored rows and a limit of 1.
        int row;
        QStringList cells;
    };
    const Case cases[] = {
        {"test2.xls", "Sheet1", 2, {"2", "This", "is", "a", "Plugger", "test"}},
        {"date.xls", "Sheet1", 1, {"01.01.2021", "15"}},
        {"date.xlsx", "Sheet1", 2, {"02.01.2021", "16"}},
        {"issues.xlsx", "issue2", 3, {"3", "c"}},
        {"Pfand_from_windows_phone.xlsx", "Blatt1", 2, {"14.09.2011", "3,81", "0,7", "2,81", "0,3"}},
    };
    for (const Case& c : cases) {
        const ImportOutcome outcome =
            ImportSheet(TestDataPath(QStringLiteral("spreadsheets/") + c.file), QString::fromUtf8(c.sheet), int(c.cells.size()), c.row - 1, 1);
        ASSERT_TRUE(outcome.error.isEmpty()) << c.file << ": " << outcome.error.toStdString();
        ASSERT_EQ(outcome.rows.size(), 1u) << c.file;
        EXPECT_EQ(outcome.rows[0], c.cells) << c.file;
    }
    // With 135 rows ignored and no limit, a single row must be left over.
    const ImportOutcome long_ = ImportSheet(TestDataPath(QStringLiteral("spreadsheets/sst_continue.xls")), QStringLiteral("Sheet1"), 1, 135);
    ASSERT_EQ(long_.rows.size(), 1u);
    EXPECT_EQ(long_.rows[0][0], QStringLiteral("New CONTINUE block"));
}

TEST_F(SpreadsheetImport, ProtectedDamagedAndForeignFilesEndInTheGermanMessage)
{
    const QString written = WriteWorkbook();
    QFile file(written);
    file.open(QIODevice::ReadOnly);
    const QByteArray bytes = file.readAll();
    // Each file is paired with a fragment of the reason its message must contain. Half of a
    // written workbook is no longer readable as a ZIP container, because the directory of a ZIP
    // file stands at its end.
    const std::pair<QString, QString> cases[] = {
        {TestDataPath(QStringLiteral("spreadsheets/pass_protected.xlsx")), QStringLiteral("Kennwort")},
        {WriteTestFile(QStringLiteral("cut.xlsx"), bytes.left(bytes.size() / 2)), QStringLiteral("beschädigt")},
        {WriteTestFile(QStringLiteral("text.xls"), "Name;Betrag\r\n"), QStringLiteral("keine Excel-Arbeitsmappe")},
        // freexl ends with SIGSEGV on it; its helper process takes the fall.
        {FixturePath(QStringLiteral("platform/spreadsheet/freexl-crash.xls")), QStringLiteral("das Lesen ist abgestürzt")},
        {WriteTestFile(QStringLiteral("cut.xls"), QByteArray("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + QByteArray(600, '\xFF')),
         QStringLiteral("beschädigt")},
    };
    for (const auto& [path, reason] : cases) {
        const ImportOutcome outcome = ImportSheet(path, QStringLiteral("Daten"), 1);
        EXPECT_TRUE(outcome.error.startsWith(QStringLiteral("Die Datei '"))) << outcome.error.toStdString();
        // Start and reason are checked separately, which leaves the wording in between open.
        EXPECT_TRUE(outcome.error.contains(reason)) << outcome.error.toStdString();
        EXPECT_TRUE(outcome.rows.empty());
        EXPECT_FALSE(outcome.otherException);
    }
}

TEST_F(SpreadsheetImport, HeaderModePassesEveryColumn)
{
    TXLSFileImporter importer(nullptr, TTransactionType::ttTransaction, WriteWorkbook(), QStringLiteral("Zeilen"), 0);
    // Only one column is chosen, yet header mode must deliver both cells of the first row. They
    // arrive in cells, while rows stays empty.
    ChooseColumnsInOrder(importer, 1);
    importer.HeaderMode = true;
    importer.SetLineLimit(1);
    const ImportOutcome outcome = RunImport(importer);
    EXPECT_EQ(outcome.cells, QStringList({"r1", "1"}));
    EXPECT_TRUE(outcome.rows.empty());
}

TEST_F(SpreadsheetImport, DamagedCopiesNeverThrowAnythingElse)
{
    QFile file(WriteWorkbook());
    file.open(QIODevice::ReadOnly);
    const QByteArray bytes = file.readAll();
    // A fixed start value gives the same sequence of numbers on every run. The unsigned arithmetic
    // wraps around, which is well defined.
    quint32 seed = 4711;
    for (int round = 0; round < 20; ++round) {
        // Rounds 0 to 9 cut the file to 0, 10, up to 90 percent of its length; rounds 10 to 19
        // keep its full length for the bit flips.
        QByteArray damaged = round < 10 ? bytes.left(bytes.size() * round / 10) : bytes;
        // The test on round also keeps the empty array of round 0 away from the modulo by its size
        // below.
        for (int flip = 0; round >= 10 && flip < 8; ++flip) {
            seed = seed * 1103515245u + 12345u;
            // One number picks both the byte and the bit within it, and eight such flips make one
            // damaged copy.
            damaged[int(seed % quint32(damaged.size()))] ^= char(1 << (seed % 8));
        }
        const ImportOutcome outcome = ImportSheet(WriteTestFile(QStringLiteral("damaged.xlsx"), damaged), QStringLiteral("Daten"), 5);
        // A round may deliver rows or end in an error message; only an exception of another kind
        // fails the test.
        EXPECT_FALSE(outcome.otherException) << "round " << round;
    }
}

} // namespace
