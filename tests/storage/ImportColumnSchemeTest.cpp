/*
 * Checks how header names are matched to import fields, and how a CSV file's delimiter and decimal
 * separator are worked out from its first two lines. Each separator case is written to disk first,
 * because Detect takes a path. Where the content decides nothing, the separators passed in stay.
 */
#include "storage/ImportColumnScheme.h"

#include "ImportTestSupport.h"
#include "platform/rtl/FormatSettings.h"

#include <gtest/gtest.h>

namespace {

TEST(ColumnAssignmentTest, HeaderNamesFindTheirFields)
{
    const QStringList names{"Vorname", "Name", "IBAN", "BIC", "Betrag", "Termin", "Verwendungszweck", "Verw. 2"};
    const TColumnAssignment assignment = TColumnAssignment::Automatic(names, 10, 0);
    // Entry i holds the 1-based source column of field i, or 0 for none: field 0 reads column 2
    // ("Name"), field 1 reads column 1 ("Vorname"), and fields 6 and 7 find no header.
    const std::vector<int> expected{2, 1, 3, 4, 5, 6, 0, 0, 7, 8};
    EXPECT_EQ(assignment.Columns, expected);
    EXPECT_EQ(assignment.IgnoreLines, 1);
}

TEST(CsvSeparatorsTest, DelimiterFromTheFirstLineDecimalFromTheSecondElseAsTheyWere)
{
    // In the first four cases both separators passed in differ from the expected ones, so leaving
    // them unchanged cannot pass.
    const struct
    {
        QByteArray text;
        QChar delimiter;
        QChar decimal;
        const char* expected;
        const char* why;
    } cases[] = {
        {"a;b;c\n1,5;2;3\n", u':', u'.', ";,", "semicolons counted, comma in the second line"},
        {"a\tb\tc\n1.5\t2\t3\n", u';', u',', "\t.", "tab delimiter, point"},
        {"a,b,c\n1,2,3\n", u';', u',', ",.", "a comma delimiter forces the point"},
        {"Name;Betrag;Konto;Datum,x\nA;12,50;1;3\n", u':', u'.', ";,", "three semicolons beat one comma"},
        {"Name\n12,50\n", u':', u'.', ":.", "one column: both as they were"},
        {"", u':', u'.', ":.", "an empty file decides nothing"},
    };
    for (const auto& c : cases) {
        const QString path = WriteTestFile(QStringLiteral("a.csv"), c.text);
        const TCsvSeparators separators = TCsvSeparators::Detect(path, c.delimiter, c.decimal);
        EXPECT_EQ(QString(separators.Delimiter) + separators.DecimalSeparator, QString::fromLatin1(c.expected)) << c.why;
    }
}

TEST(CsvSeparatorsTest, AFileThatCannotBeReadTakesTheUsersSeparators)
{
    // Unlike the empty file above, an unreadable one does not keep what was passed in.
    const TCsvSeparators separators = TCsvSeparators::Detect(QStringLiteral("/nicht/da.csv"), u'|', u'#');
    EXPECT_EQ(separators.Delimiter, FormatSettings().ListSeparator);
    EXPECT_EQ(separators.DecimalSeparator, FormatSettings().DecimalSeparator);
}

}
