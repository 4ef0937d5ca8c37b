/*
 * Feeds small files to TCSVFileImporter and compares the rows, header cells, counts and error text
 * that come out. Most tests go through ImportCsv, which writes the bytes to a file, maps the
 * columns in order and runs the import; those that need header mode, constants or a cancel set up
 * the importer themselves before they run it. Tables of cases cover limits, the splitting of
 * records and the separators in amounts. The remaining tests cover encodings and damaged files,
 * which must be refused as a whole.
 */
#include "ImportTestSupport.h"

#include "platform/rtl/CodePage.h"
#include "platform/rtl/FormatSettings.h"
#include "support/CaseName.h"
#include "support/QtPrinters.h"

#include "framework/Qev.UI.ProgressPanel.h"

#include <QPushButton>
#include <QStringEncoder>

#include <gtest/gtest.h>

namespace {

// The field separator is fixed to a semicolon, so commas in the data stay within their field.
// ignored is the number of records left out at the start, and a limit of 0 means no limit. The
// limit and the decimal separator have to be set before the import runs.
ImportOutcome ImportCsv(const QByteArray& bytes, int columns, int ignored = 0, int limit = 0, QChar decimal = u',')
{
    const QString path = WriteTestFile(QStringLiteral("rows.csv"), bytes);
    TCSVFileImporter importer(nullptr, TTransactionType::ttTransaction, path, u';', ignored);
    ChooseColumnsInOrder(importer, columns);
    importer.SetLineLimit(limit);
    importer.DecimalSeparator = decimal;
    return RunImport(importer);
}

QByteArray FiveRecords()
{
    return "a1;b1\r\na2;b2\r\na3;b3\r\na4;b4\r\na5;b5\r\n";
}

// firstColumn lists the expected first fields, which show exactly which of the five records came
// through.
struct LimitCase
{
    int ignored;
    int limit;
    QStringList firstColumn;
};

class CsvLimits : public testing::TestWithParam<LimitCase>
{
};

TEST_P(CsvLimits, IgnoredRowsAndLimitCountRecords)
{
    const ImportOutcome outcome = ImportCsv(FiveRecords(), 2, GetParam().ignored, GetParam().limit);
    ASSERT_TRUE(outcome.error.isEmpty()) << outcome.error.toStdString();
    QStringList firstColumn;
    for (const QStringList& row : outcome.rows)
        firstColumn << row[0];
    EXPECT_EQ(firstColumn, GetParam().firstColumn);
}

// The limit counts from the first record that is not ignored: ignoring 1 with limit 2 gives a2 and
// a3. A limit beyond the end, and ignoring as many records as there are or more, are no errors.
INSTANTIATE_TEST_SUITE_P(Table, CsvLimits,
                         testing::Values(LimitCase{2, 10, {"a3", "a4", "a5"}}, LimitCase{5, 0, {}},
                                         LimitCase{6, 0, {}}, LimitCase{1, 2, {"a2", "a3"}},
                                         LimitCase{0, 0, {"a1", "a2", "a3", "a4", "a5"}}),
                         [](const auto& info) {
                             // The two numbers together make each name unique within the suite,
                             // which GoogleTest requires.
                             return "Ignored" + std::to_string(info.param.ignored) + "Limit" + std::to_string(info.param.limit);
                         });

TEST(CsvImport, EveryEncodingReadsTheSameText)
{
    const QString text = QStringLiteral("Müller;Straße\r\n");
    // The encoder writes no byte order mark unless told to, so it is put in front by hand.
    const QByteArray utf16 = QByteArray("\xFF\xFE") + QStringEncoder(QStringConverter::Utf16LE).encode(text);
    // The "ü" tells the encodings apart: it is C3 BC in UTF-8, FC in Windows-1252 and FC 00 in
    // UTF-16LE. FC alone is not valid UTF-8.
    const std::vector<std::pair<const char*, QByteArray>> encodings = {
        {"UTF-8 with BOM", QByteArray("\xEF\xBB\xBF") + text.toUtf8()},
        {"UTF-8", text.toUtf8()},
        {"Windows-1252", ToCp1252(text)},
        {"UTF-16LE with BOM", utf16},
    };
    for (const auto& [why, bytes] : encodings) {
        const ImportOutcome outcome = ImportCsv(bytes, 2);
        ASSERT_EQ(outcome.rows.size(), 1u) << why;
        EXPECT_EQ(outcome.rows[0], QStringList({"Müller", "Straße"})) << why;
    }
}

TEST(CsvImport, ALateWindows1252UmlautDecidesTheWholeFile)
{
    QByteArray bytes;
    // Writes 49,999 plain ASCII rows, which read the same in UTF-8 and Windows-1252. Only the last
    // row, number 50,000, decides, so a guess from the start of the file would get its name wrong.
    for (int i = 1; i < 50000; ++i)
        bytes += "Name" + QByteArray::number(i) + ";1\r\n";
    bytes += ToCp1252(QStringLiteral("Müller;2\r\n"));
    const ImportOutcome outcome = ImportCsv(bytes, 2);
    ASSERT_EQ(outcome.rows.size(), 50000u);
    EXPECT_EQ(outcome.rows.back()[0], QStringLiteral("Müller"));
}

struct SplitCase
{
    const char* why;
    QByteArray bytes;
    std::vector<QStringList> rows;
};

class CsvSplitting : public testing::TestWithParam<SplitCase>
{
};

// Imports three columns for each case, so shorter records also show how missing fields are filled.
TEST_P(CsvSplitting, FieldsAndRecords)
{
    const ImportOutcome outcome = ImportCsv(GetParam().bytes, 3);
    ASSERT_TRUE(outcome.error.isEmpty()) << outcome.error.toStdString();
    EXPECT_EQ(outcome.rows, GetParam().rows) << GetParam().why;
}

// Quotes protect separators and line breaks, and a doubled quote stands for one. A record of
// nothing but spaces is skipped, while "a;;" counts as a row with two empty fields. The last
// record needs no line end, as "c;;" shows.
INSTANTIATE_TEST_SUITE_P(
    Table, CsvSplitting,
    testing::Values(SplitCase{"separator inside quotes", "\"a;b\";c;d\r\n", {{"a;b", "c", "d"}}},
                    SplitCase{"doubled quotes", "\"say \"\"hi\"\"\";x;y\r\n", {{"say \"hi\"", "x", "y"}}},
                    SplitCase{"line break inside quotes is one record", "\"line1\r\nline2\";x;y\r\nz;;\r\n",
                              {{"line1\r\nline2", "x", "y"}, {"z", "", ""}}},
                    SplitCase{"an empty quoted field", "\"\";x;y\n", {{"", "x", "y"}}},
                    SplitCase{"a column beyond the line's end", "only\n", {{"only", "", ""}}},
                    SplitCase{"LF and lone CR end records", "a;;\nb;;\rc;;", {{"a", "", ""}, {"b", "", ""}, {"c", "", ""}}},
                    SplitCase{"blank records are skipped", "a;;\r\n   \r\nb;;\r\n", {{"a", "", ""}, {"b", "", ""}}},
                    SplitCase{"an empty file", "", {}}), NamedByWhy());

TEST(CsvImport, BlankRecordsAreCountedThoughSkipped)
{
    const ImportOutcome outcome = ImportCsv("a;b\r\n\r\nc;d\r\n", 2);
    EXPECT_EQ(outcome.rows.size(), 2u);
    // Two rows come out, but the count is 3 because the blank record between them is included.
    EXPECT_EQ(outcome.newRows, 3);
}

TEST(CsvImport, DamagedFilesAreRefusedBeforeAnyRow)
{
    // The quote in record 2 is never closed, and the message names that record. The second file
    // has a null byte within it, so its length of 12 is given; without it the text would end at
    // that byte.
    const std::vector<std::pair<QByteArray, QString>> cases = {
        {"a;b\r\nc;\"open\r\nd;e\r\n", QStringLiteral("Datensatz 2")},
        {QByteArray("a;b\r\nc;d\0e\r\n", 12), QStringLiteral("Null-Bytes")},
    };
    for (const auto& [bytes, reason] : cases) {
        const ImportOutcome outcome = ImportCsv(bytes, 2);
        // Record 1 is intact in both files, yet it must not be delivered: the whole file is
        // checked before the first row goes out.
        EXPECT_TRUE(outcome.rows.empty());
        EXPECT_TRUE(outcome.error.startsWith(QStringLiteral("Die Datei '"))) << outcome.error.toStdString();
        EXPECT_TRUE(outcome.error.contains(reason)) << outcome.error.toStdString();
    }
}

TEST(CsvImport, TheHeaderIsReadOnlyFromAFileSoundToItsEnd)
{
    QByteArray sound = "Name;Betrag\r\n";
    for (int i = 0; i < 1000; ++i)
        sound += "x;1\r\n";
    // The damage follows the header and 1000 good records, so the open quote is in record 1002.
    // The length 5 again carries the null byte into the data.
    const std::vector<std::pair<QByteArray, QString>> cases = {
        {sound + "y;\"open\r\n", QStringLiteral("Datensatz 1002")},
        {sound + QByteArray("y;\0\r\n", 5), QStringLiteral("Null-Bytes")},
    };
    for (const auto& [bytes, reason] : cases) {
        const QString path = WriteTestFile(QStringLiteral("late.csv"), bytes);
        TCSVFileImporter importer(nullptr, TTransactionType::ttTransaction, path, u';', 0);
        ChooseColumnsInOrder(importer, 2);
        importer.HeaderMode = true;
        // Neither header mode nor a limit of three records may shorten the check of the file.
        importer.SetLineLimit(3);
        const ImportOutcome outcome = RunImport(importer);
        EXPECT_TRUE(outcome.cells.isEmpty());
        EXPECT_TRUE(outcome.error.contains(reason)) << outcome.error.toStdString();
    }
}

TEST(CsvImport, BrokenUtf8AfterAMarkReadsAsInTheWholeText)
{
    // E2 82 is a three-byte character cut short and gives two replacement characters, one for each
    // byte; the single E2 before the line end gives one. The intact C3 A4 must still read as "ä",
    // so the broken bytes do not turn the file into Windows-1252.
    const QByteArray bytes = QByteArray("\xEF\xBB\xBF") + "a\xE2\x82;b\xE2\r\n\xC3\xA4;c\r\n";
    const ImportOutcome outcome = ImportCsv(bytes, 2);
    // Each broken byte is replaced; none takes the separator or line end with it.
    const QString replaced(QChar::ReplacementCharacter);
    EXPECT_EQ(outcome.rows, std::vector<QStringList>({{"a" + replaced + replaced, "b" + replaced}, {"ä", "c"}}));
}

TEST(CsvImport, AMissingFileIsNamed)
{
    TCSVFileImporter importer(nullptr, TTransactionType::ttTransaction, QStringLiteral("/nonexistent/x.csv"), u';', 0);
    ChooseColumnsInOrder(importer, 1);
    EXPECT_EQ(RunImport(importer).error,
              QStringLiteral("Die Datei '/nonexistent/x.csv' existiert nicht. Möglicherweise wurde sie bereits gelöscht."));
}

TEST(CsvImport, HeaderModePassesTheFirstRecordsPiecesUnquoted)
{
    const QString path = WriteTestFile(QStringLiteral("header.csv"), "skip\r\n\"Name\";Betrag\r\nx;1\r\n");
    // One record is ignored, so the header is the second record, not the line "skip".
    TCSVFileImporter importer(nullptr, TTransactionType::ttTransaction, path, u';', 1);
    ChooseColumnsInOrder(importer, 2);
    importer.HeaderMode = true;
    const ImportOutcome outcome = RunImport(importer);
    EXPECT_EQ(outcome.cells, QStringList({"Name", "Betrag"})) << "a quoted name is proposed like a plain one";
    // In header mode the pieces arrive as cells, and the data record below the header is not
    // delivered as a row.
    EXPECT_TRUE(outcome.rows.empty());
}

TEST(CsvImport, ConstantsDefaultsAndInvalidCharacters)
{
    const QString path = WriteTestFile(QStringLiteral("rules.csv"), "Meier;370-400 44;;\r\n");
    TCSVFileImporter importer(nullptr, TTransactionType::ttTransaction, path, u';', 0);
    TImportFields fields = PlainFields(4);
    fields.GetItem(1).SetInvalidChars(QStringLiteral(" -/"));
    fields.GetItem(3).DefaultValue = QStringLiteral("standard");
    importer.SetImportFields(fields);
    // Columns count from 1, and 0 means that none is chosen. Field 1 takes "Meier" despite its
    // constant, and field 2 takes "370-400 44" and loses the dash and the space to give 37040044.
    // Field 3 falls back on its constant; field 4 has neither column nor constant and gets its
    // default.
    importer.ColumnChoices = {1, 2, 0, 0};
    importer.Constants = {QStringLiteral("constant"), QString(), QStringLiteral("fixed"), QString()};
    const ImportOutcome outcome = RunImport(importer);
    ASSERT_EQ(outcome.rows.size(), 1u);
    // A chosen column wins over a constant in a text file.
    EXPECT_EQ(outcome.rows[0], QStringList({"Meier", "37040044", "fixed", "standard"}));
}

TEST(CsvImport, CancelStopsAfterTheCurrentRow)
{
    const QString path = WriteTestFile(QStringLiteral("cancel.csv"), FiveRecords());
    TCSVFileImporter importer(nullptr, TTransactionType::ttTransaction, path, u';', 0);
    ChooseColumnsInOrder(importer, 2);
    int rows = 0;
    // Clicks the progress dialog's button from within the second row's output, as a user would
    // during the import. That row is finished, and the three after it must not come.
    importer.OnRowOutput = [&](QObject*, std::vector<QVariant>&, TTransactionType&) {
        if (++rows == 2)
            importer.ProgressDialog()->Form()->findChild<QPushButton*>()->click();
    };
    importer.Prepare();
    importer.Import();
    EXPECT_EQ(rows, 2);
    EXPECT_TRUE(importer.Cancelled());
}

struct AmountCase
{
    QString amount;
    QChar decimal;
    QString expected;
};

// GoogleTest finds this function through the type's namespace and uses it to describe the case in
// failure messages, so it has to stay next to AmountCase.
void PrintTo(const AmountCase& c, std::ostream* os)
{
    *os << '"' << c.amount.toStdString() << "\" with '" << QString(c.decimal).toStdString() << '\'';
}

// Test names may not contain punctuation or spaces, so "-1.000,00" becomes
// Minus1Dot000Comma00_DecimalComma. The ending is needed because "12.50" is tested with both
// separators and would otherwise give the same name twice.
std::string AmountName(const AmountCase& c)
{
    QString name = c.amount;
    name.replace(u'.', QStringLiteral("Dot")).replace(u',', QStringLiteral("Comma")).replace(u'-', QStringLiteral("Minus"));
    name.remove(u' ');
    return name.toStdString() + (c.decimal == u',' ? "_DecimalComma" : "_DecimalPoint");
}

class AmountSeparators : public testing::TestWithParam<AmountCase>
{
};

TEST_P(AmountSeparators, ThousandsSeparatorsLeaveTheAmount)
{
    // The format settings are German in each case, yet "1,234.56" has to come out right with a
    // decimal point: the separator given to the importer decides.
    FormatSettings() = TFormatSettings::German();
    // Four filler fields put the amount into the fifth column, which is read below as index 4.
    const ImportOutcome outcome = ImportCsv(("x;x;x;x;" + GetParam().amount + "\r\n").toUtf8(), 5, 0, 0, GetParam().decimal);
    ASSERT_EQ(outcome.rows.size(), 1u);
    EXPECT_EQ(outcome.rows[0][4], GetParam().expected);
}

// Only the thousands separator is taken out; the decimal separator stays as written. It counts as
// one only where it sets off groups of three digits before the decimals: "1.234.567,89 EUR" loses
// both points, while "1,23,456.00" has a group of two and stays whole.
INSTANTIATE_TEST_SUITE_P(Table, AmountSeparators,
                         testing::Values(AmountCase{"1.234,56", u',', "1234,56"}, AmountCase{"1,234.56", u'.', "1234.56"},
                                         AmountCase{"12.50", u'.', "12.50"}, AmountCase{"-1.000,00", u',', "-1000,00"},
                                         AmountCase{"1.234,50", u',', "1234,50"},
                                         AmountCase{"1.234.567,89 EUR", u',', "1234567,89 EUR"},
                                         // No thousands groups: left for the amount check to refuse.
                                         AmountCase{"12.50", u',', "12.50"}, AmountCase{"1.5", u',', "1.5"},
                                         AmountCase{"12,5", u'.', "12,5"}, AmountCase{"1,23,456.00", u'.', "1,23,456.00"},
                                         AmountCase{"1,234.5,6", u'.', "1,234.5,6"}),
                         [](const auto& info) { return AmountName(info.param); });

} // namespace
