/*
 * Checks the spreadsheet column letters and the workbook class, first in memory and then on disk.
 * The in-memory tests pin how a sheet gets its name and its place; WorkbookWithSheets prepares
 * their starting point. The file tests go through CreateForFile, which reads what is on disk, and
 * Write, then open the result again with SpreadsheetWorkbook to see what was really stored. A new
 * sheet takes over an empty first one, so many tests put a value into a cell just to keep a sheet
 * from being reused.
 */
#include "framework/Qev.XLSReadWrite.h"

#include "platform/clock/Clock.h"
#include "platform/spreadsheet/XlsxWriter.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

TEST(XLSColumnNameTest, GivesTheSpreadsheetLettersOfAColumn)
{
    // The letters count without a zero: 27 is 1*26+1 and gives AA, 702 is 26*26+26 and gives ZZ,
    // and 703 needs a third letter. Zero and negative columns give an empty text instead of
    // failing.
    const struct
    {
        int column;
        const char* letters;
    } cases[] = {{1, "A"}, {26, "Z"}, {27, "AA"}, {52, "AZ"}, {53, "BA"}, {702, "ZZ"}, {703, "AAA"}, {0, ""}, {-5, ""}};
    for (const auto& c : cases)
        EXPECT_EQ(XLSColumnName(c.column), QString::fromLatin1(c.letters)) << c.column;
}

namespace {

// Nine characters over the limit of 31 that the naming test expects.
const QString kFortyCharacters = QStringLiteral("Zahlungen des Jahres und ihre Empfaenger");

/// A workbook whose sheets carry the given names.
TQEVXLSReadWrite WorkbookWithSheets(const QStringList& names)
{
    // The cell keeps each sheet from being empty; otherwise the next AddSheetWithName would take
    // it over. New sheets go in front, so the workbook ends up with the names in reverse order.
    TQEVXLSReadWrite workbook;
    for (const QString& name : names)
        workbook.AddSheetWithName(name).SetCell(1, 1, QStringLiteral("x"));
    return workbook;
}

QString SheetCell(const QString& path, const QString& sheet, int row, int column)
{
    // A missing sheet gives a marker text, so it can't be mistaken for an empty cell.
    const auto workbook = SpreadsheetWorkbook::Open(path);
    const std::optional<SpreadsheetSheet> read = workbook->ReadSheet(sheet);
    return read ? read->Cell(row, column) : QStringLiteral("<no sheet>");
}

class XLSReadWriteFileTest : public ::testing::Test
{
protected:
    QString PathOf(const QString& name) const { return m_folder.filePath(name); }
    QTemporaryDir m_folder;
};

} // namespace

TEST(XLSReadWriteTest, GivesValidUniqueSheetNames)
{
    // The date suffix comes from the clock, so it is held at a fixed moment that reads 26-12-10
    // 14-05-09.
    ManualClock clock(QDateTime(QDate(2026, 12, 10), QTime(14, 5, 9)));
    ClockGuard guard(clock);
    // The suffix with its blank adds 18 characters, so a 40-character prefix loses it completely
    // in the cut to 31. If the cut name is taken too, 27 characters are kept and a four-character
    // number such as " (2)" fills up to 31 again.
    const struct
    {
        QStringList existing;
        QString prefix;
        bool alwaysAddDate;
        QString expected;
        const char* why;
    } cases[] = {
        {{}, QStringLiteral("Übersicht: Mai"), false, QStringLiteral("Uebersicht_ Mai"), "umlaut spelt out, colon replaced"},
        {{}, QString(), true, QStringLiteral("26-12-10 14-05-09"), "empty prefix is the date and time"},
        {{}, QStringLiteral("Mai"), true, QStringLiteral("Mai 26-12-10 14-05-09"), "date asked for"},
        {{QStringLiteral("Mai")}, QStringLiteral("Mai"), false, QStringLiteral("Mai 26-12-10 14-05-09"), "taken name gets the date"},
        {{}, kFortyCharacters, false, kFortyCharacters.left(31), "too long: date added, then cut to 31"},
        {{kFortyCharacters.left(31)}, kFortyCharacters, false, kFortyCharacters.left(27) + QStringLiteral(" (2)"),
         "cut name taken: a number"},
        {{kFortyCharacters.left(31), kFortyCharacters.left(27) + QStringLiteral(" (2)")}, kFortyCharacters, false,
         kFortyCharacters.left(27) + QStringLiteral(" (3)"), "the next number"},
        {{QStringLiteral("Uebersicht_ Mai")}, QStringLiteral("uebersicht_ mai"), false,
         QStringLiteral("uebersicht_ mai 26-12-10 14-05-09").left(31), "taken ignoring case"},
    };
    for (const auto& c : cases) {
        const TQEVXLSReadWrite workbook = WorkbookWithSheets(c.existing);
        EXPECT_EQ(workbook.GetUniqueSheetName(c.prefix, c.alwaysAddDate), c.expected) << c.why;
    }
}

TEST(XLSReadWriteTest, PutsNewSheetsInFrontAndTakesAnEmptyFirstSheet)
{
    TQEVXLSReadWrite workbook;
    workbook.AddSheetWithName(QStringLiteral("Erste")).SetCell(1, 1, QStringLiteral("a"));
    // This sheet stays empty, so the next call renames it instead of adding a third one.
    workbook.AddSheetWithName(QStringLiteral("Zweite"));
    workbook.AddSheetWithName(QStringLiteral("Dritte"));
    ASSERT_EQ(workbook.Sheets().size(), 2u);
    EXPECT_EQ(workbook.Sheets()[0].name, QStringLiteral("Dritte"));
    EXPECT_EQ(workbook.Sheets()[1].name, QStringLiteral("Erste"));
}

TEST(XLSReadWriteTest, ARefusedNameLeavesTheDefaultName)
{
    TQEVXLSReadWrite workbook;
    workbook.AddSheetWithName(QStringLiteral("Erste")).SetCell(1, 1, QStringLiteral("a"));
    // The sheet is still added, but the brackets and the asterisk are not accepted as a name. It
    // is the second sheet, hence Sheet2.
    EXPECT_EQ(workbook.AddSheetWithName(QStringLiteral("Soll [*]")).name, QStringLiteral("Sheet2"));
}

TEST_F(XLSReadWriteFileTest, ChoosesTheFormatByTheExtension)
{
    EXPECT_EQ(TQEVXLSReadWrite::CreateForFile(PathOf("a.XLSX"))->Version(), TXLSVersion::xvExcel2007);
    EXPECT_EQ(TQEVXLSReadWrite::CreateForFile(PathOf("a.xls"))->Version(), TXLSVersion::xvExcel97);
}

TEST_F(XLSReadWriteFileTest, KeepsTheSheetsOfAnExistingWorkbookBehindTheNewOne)
{
    const QString path = PathOf("mappe.xlsx");
    // Alt 1 is added last and so stands first in the file, which is the order expected below.
    WriteXlsxWorkbook(path, WorkbookWithSheets({QStringLiteral("Alt 2"), QStringLiteral("Alt 1")}).Sheets());
    auto workbook = TQEVXLSReadWrite::CreateForFile(path);
    workbook->AddSheetWithName(QStringLiteral("Neu")).SetCell(1, 1, QStringLiteral("neu"));
    workbook->Write();
    EXPECT_EQ(SpreadsheetWorkbook::Open(path)->SheetNames(),
              (QStringList{QStringLiteral("Neu"), QStringLiteral("Alt 1"), QStringLiteral("Alt 2")}));
    EXPECT_EQ(SheetCell(path, QStringLiteral("Alt 2"), 1, 1), QStringLiteral("x"));
    EXPECT_EQ(SheetCell(path, QStringLiteral("Neu"), 1, 1), QStringLiteral("neu"));
}

TEST_F(XLSReadWriteFileTest, DeletesAnExistingWorkbookWhoseSheetsAreAllEmpty)
{
    const QString path = PathOf("leer.xlsx");
    WriteXlsxWorkbook(path, TQEVXLSReadWrite().Sheets());
    const auto workbook = TQEVXLSReadWrite::CreateForFile(path);
    // The file goes as soon as it is opened, before any Write.
    EXPECT_FALSE(QFileInfo::exists(path));
    ASSERT_EQ(workbook->Sheets().size(), 1u);
    EXPECT_EQ(workbook->Sheets()[0].name, QStringLiteral("Sheet1"));
}

TEST_F(XLSReadWriteFileTest, ADamagedFileBecomesAFreshWorkbookThatReplacesIt)
{
    const QString path = PathOf("kaputt.xlsx");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The first four bytes are the signature of a zip entry, so the file looks like a workbook
    // until it is parsed.
    file.write("PK\x03\x04 kein Zip");
    file.close();
    auto workbook = TQEVXLSReadWrite::CreateForFile(path);
    ASSERT_EQ(workbook->Sheets().size(), 1u);
    workbook->AddSheetWithName(QStringLiteral("Neu")).SetCell(1, 1, QStringLiteral("neu"));
    workbook->Write();
    EXPECT_EQ(SpreadsheetWorkbook::Open(path)->SheetNames(), QStringList{QStringLiteral("Neu")});
}

TEST_F(XLSReadWriteFileTest, CreatesAMissingFolder)
{
    const QString path = PathOf("neu/unter/mappe.xlsx");
    // No Write follows: opening alone must create both missing folder levels.
    TQEVXLSReadWrite::CreateForFile(path);
    EXPECT_TRUE(QFileInfo(PathOf("neu/unter")).isDir());
}

TEST_F(XLSReadWriteFileTest, RefusesToWriteXls)
{
    const QString path = PathOf("alt.xls");
    const auto workbook = TQEVXLSReadWrite::CreateForFile(path);
    // Opening an .xls path works; the refusal comes with Write and must not leave a file behind.
    EXPECT_THROW(workbook->Write(), ESpreadsheetError);
    EXPECT_FALSE(QFileInfo::exists(path));
}
