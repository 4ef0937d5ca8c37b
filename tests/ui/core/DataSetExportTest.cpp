/*
 * Tests writing dataset rows to CSV and XLSX through TDataSetExport. The fixture builds a dataset
 * in memory, and Export combines it with captions, excluded fields, a kind of header and a list of
 * row indexes. The tests then read the written file back, as raw bytes for CSV and as cells or the
 * sheet's XML for XLSX. The later ones cover refused names, cancelling and a target that cannot be
 * written.
 */
#include "ui/core/DataSetExport.h"

#include "platform/db/DataSet.h"
#include "platform/spreadsheet/Spreadsheet.h"
#include "support/Unprivileged.h"
#include "support/ZipFiles.h"

#include <QFile>
#include <QMap>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <numeric>


namespace {

// Captions belong to the fields by position, so their order must match the field definitions in
// the fixture: "Name" heads EmpfaengerName and "Nummer" heads ID.
const QStringList kCaptions{QStringLiteral("Name"), QStringLiteral("Betrag"), QStringLiteral("Abschlussdatum"),
                            QStringLiteral("Aktiv"), QStringLiteral("Vwz4"), QStringLiteral("Nummer")};

/// Rows of a booking-like dataset in memory.
class DataSetExportTest : public ::testing::Test
{
protected:
    DataSetExportTest()
    {
        m_data.SetFieldDefs({{QStringLiteral("EmpfaengerName"), FieldKind::String, 27},
                             {QStringLiteral("Betrag"), FieldKind::Float, 0},
                             {QStringLiteral("ErstellDatum"), FieldKind::DateTime, 0},
                             {QStringLiteral("Aktiv"), FieldKind::Boolean, 0},
                             {QStringLiteral("Vwz4"), FieldKind::String, 27},
                             {QStringLiteral("ID"), FieldKind::Integer, 0}});
        m_data.CreateDataSet();
    }

    // Values go to the fields by index, in the order of the definitions. An invalid QVariant makes
    // an empty cell in the export.
    void AddRow(const QVariantList& values)
    {
        m_data.Append();
        for (int field = 0; field < values.size(); ++field)
            m_data.Fields(field).SetValue(values[field]);
        m_data.Post();
    }
    void AddRows(int count)
    {
        for (int row = 0; row < count; ++row)
            AddRow({QStringLiteral("Name %1").arg(row), row, QVariant(), true, QString(), row});
    }
    std::vector<int> AllRows() const
    {
        // Row indexes for the export start at 0, unlike the rows of a sheet, which start at 1.
        std::vector<int> rows(size_t(m_data.RowCount()));
        std::iota(rows.begin(), rows.end(), 0);
        return rows;
    }
    TDataSetExport Export(std::vector<int> rows, const QStringList& excluded = {},
                          TExportHeaderKind kind = TExportHeaderKind::Captions) const
    {
        return TDataSetExport(m_data, kCaptions, excluded, kind, std::move(rows));
    }
    QString PathOf(const QString& name) const { return m_folder.filePath(name); }
    static QByteArray Contents(const QString& path)
    {
        QFile file(path);
        // The marker differs from every expected content, so a file that cannot be opened fails
        // the comparison and does not pass as an empty one.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
    }
    static SpreadsheetSheet FirstSheet(const QString& path)
    {
        const auto workbook = SpreadsheetWorkbook::Open(path);
        return *workbook->ReadSheet(workbook->SheetNames().value(0));
    }

    DataSet m_data;
    QTemporaryDir m_folder;
};

/// Cancels once the export has asked a given number of times.
class CancellingProgress final : public IDataSetExportProgress
{
public:
    explicit CancellingProgress(int rowsBeforeCancel) : m_rowsBeforeCancel(rowsBeforeCancel) {}
    void Start(int maximum) override { Maximum = maximum; }
    // The post-increment compares the number of earlier calls: with 200, the first 200 calls give
    // false and the 201st gives true.
    bool IsCancelled() override { return Asked++ >= m_rowsBeforeCancel; }
    void Advance(int rows) override { Advanced += rows; }
    void Finish() override { ++Finished; }

    int Maximum = 0;
    int Asked = 0;
    int Advanced = 0;
    int Finished = 0;

private:
    int m_rowsBeforeCancel;
};

} // namespace

TEST_F(DataSetExportTest, WritesCsvUnquotedInWindows1252WithADelimiterAtEveryLineEnd)
{
    AddRow({QStringLiteral("Müller"), 12.5, QDateTime(QDate(2026, 3, 31), QTime(14, 5, 9)), true, QStringLiteral("€ 5"), 1});
    AddRow({QStringLiteral("Kasse;Nord"), QVariant(), QVariant(), false, QString(), 2});
    const QString path = PathOf("export.csv");
    ASSERT_TRUE(Export(AllRows()).ToCsv(path, u';'));
    // In Windows-1252 ü is the byte FC and € the byte 80. A hexadecimal escape runs on for as long
    // as hex digits follow; here an "l" and a space end it. Numbers get a decimal comma, and empty
    // values leave just their delimiter.
    const QByteArray expected = QByteArray("Name;Betrag;Abschlussdatum;Aktiv;Vwz4;Nummer;\r\n")
                              + "M\xFCller;12,5;31.03.2026 14:05:09;Ja;\x80 5;1;\r\n"
                              // The delimiter inside a value shifts the columns after it.
                              + "Kasse;Nord;;;Nein;;2;\r\n";
    EXPECT_EQ(Contents(path), expected);
}

TEST_F(DataSetExportTest, WritesEachDateOfARunOfEqualAndChangingDatesInTheColumnsOneFormat)
{
    const QDateTime first(QDate(2026, 3, 31), QTime(14, 5, 9));
    const QDateTime second(QDate(2026, 4, 1), QTime(0, 0));
    // Equal dates in a row, a gap and a change back to an earlier date would expose a text carried
    // over from the row before. The second date is at midnight but still gets "00:00:00", because
    // other rows in the column have a time.
    for (const QVariant& date : {QVariant(first), QVariant(first), QVariant(), QVariant(first), QVariant(second), QVariant(first)})
        AddRow({QStringLiteral("N"), QVariant(), date, true, QString(), QVariant()});
    const QString path = PathOf("export.csv");
    ASSERT_TRUE(Export(AllRows(), {QStringLiteral("EmpfaengerName"), QStringLiteral("Betrag"), QStringLiteral("Aktiv"),
                                   QStringLiteral("Vwz4"), QStringLiteral("ID")})
                    .ToCsv(path, u';'));
    EXPECT_EQ(Contents(path), QByteArray("Abschlussdatum;\r\n31.03.2026 14:05:09;\r\n31.03.2026 14:05:09;\r\n;\r\n"
                                         "31.03.2026 14:05:09;\r\n01.04.2026 00:00:00;\r\n31.03.2026 14:05:09;\r\n"));
}

TEST_F(DataSetExportTest, LeavesOutExcludedFieldsIgnoringCaseAndWritesFieldNamesForKindZero)
{
    AddRow({QStringLiteral("Eins"), 1.0, QVariant(), true, QStringLiteral("vier"), 7});
    const QString path = PathOf("export.csv");
    // The excluded names are in lower case while the fields are "Vwz4" and "ID". The amount 1.0 is
    // written as "1", without decimals.
    ASSERT_TRUE(Export(AllRows(), {QStringLiteral("vwz4"), QStringLiteral("id")}, TExportHeaderKind::FieldNames)
                    .ToCsv(path, u';'));
    EXPECT_EQ(Contents(path), QByteArray("EmpfaengerName;Betrag;ErstellDatum;Aktiv;\r\nEins;1;;Ja;\r\n"));
}

TEST_F(DataSetExportTest, WritesOnlyTheGivenRowsInTheirOrder)
{
    AddRows(4);
    const QString path = PathOf("export.csv");
    // Index 3 is the fourth row, which AddRows named "Name 3". The result must follow the list and
    // not the order of the dataset.
    ASSERT_TRUE(Export({3, 1}, {QStringLiteral("Betrag"), QStringLiteral("ErstellDatum"), QStringLiteral("Aktiv"),
                                QStringLiteral("Vwz4"), QStringLiteral("ID")})
                    .ToCsv(path, u';'));
    EXPECT_EQ(Contents(path), QByteArray("Name;\r\nName 3;\r\nName 1;\r\n"));
}

TEST_F(DataSetExportTest, WritesXlsxWithTextCellsUnderTheHeader)
{
    AddRow({QStringLiteral("Müller"), 12.5, QVariant(), true, QString(), 1});
    // The first name also shows that the extension is accepted in capitals.
    for (const auto& [name, kind, header] :
         {std::tuple{"captions.XLSX", TExportHeaderKind::Captions, "Abschlussdatum"},
          std::tuple{"names.xlsx", TExportHeaderKind::FieldNames, "ErstellDatum"}}) {
        const QString path = PathOf(QString::fromLatin1(name));
        ASSERT_TRUE(Export(AllRows(), {}, kind).ToExcel(path, nullptr)) << name;
        const SpreadsheetSheet sheet = FirstSheet(path);
        // Row 1 is the header and column 3 the date, so the first data row is row 2.
        EXPECT_EQ(sheet.Cell(1, 3), QString::fromLatin1(header)) << name;
        EXPECT_EQ(sheet.Cell(2, 1), QStringLiteral("Müller")) << name;
        EXPECT_EQ(sheet.Cell(2, 2), QStringLiteral("12,5")) << name;
        EXPECT_EQ(sheet.Cell(2, 4), QStringLiteral("Ja")) << name;
        EXPECT_EQ(sheet.LastRow(), 2) << name;
    }
}

TEST_F(DataSetExportTest, ADateColumnHasOneFormatInBothFilesWithTheTimeOnlyWhereARowHasOne)
{
    // One row at midnight, one with a time and one without a date. The second row alone decides
    // that the whole column shows the time, so the first must show it too.
    AddRow({QStringLiteral("A"), 1.0, QDateTime(QDate(2024, 6, 4), QTime(0, 0)), true, QString(), 1});
    AddRow({QStringLiteral("B"), 2.0, QDateTime(QDate(2024, 6, 4), QTime(9, 0)), true, QString(), 2});
    AddRow({QStringLiteral("C"), 3.0, QVariant(), true, QString(), 3});
    const QString csv = PathOf("daten.csv");
    const QString xlsx = PathOf("daten.xlsx");
    ASSERT_TRUE(Export(AllRows(), {QStringLiteral("Betrag"), QStringLiteral("Aktiv"), QStringLiteral("Vwz4"), QStringLiteral("ID")})
                    .ToCsv(csv, u';'));
    EXPECT_EQ(Contents(csv), QByteArray("Name;Abschlussdatum;\r\nA;04.06.2024 00:00:00;\r\nB;04.06.2024 09:00:00;\r\nC;;\r\n"));
    ASSERT_TRUE(Export(AllRows()).ToExcel(xlsx, nullptr));
    const SpreadsheetSheet sheet = FirstSheet(xlsx);
    for (int row = 2; row <= 3; ++row)
        EXPECT_EQ(sheet.CellFormat(row, 3), QStringLiteral("dd.mm.yyyy hh:mm:ss")) << row;

    // Without a time in any row the column is dates only.
    ASSERT_TRUE(Export({0, 2}).ToExcel(xlsx, nullptr));
    EXPECT_EQ(FirstSheet(xlsx).CellFormat(2, 3), QStringLiteral("dd.mm.yyyy"));
}

TEST_F(DataSetExportTest, EachXlsxColumnIsAsWideAsItsLongestText)
{
    // The values of the last three columns, "Nein", "x" and "1", are shorter than their headers,
    // so there the header has to set the width.
    AddRow({QStringLiteral("MAXIMILIANE WOLFGANG MÜLLER"), 999999999.99, QDateTime(QDate(2024, 6, 4), QTime(9, 0)), false,
            QStringLiteral("x"), 1});
    const QString xlsx = PathOf("breit.xlsx");
    ASSERT_TRUE(Export(AllRows()).ToExcel(xlsx, nullptr));
    // The sheet's own XML, as a spreadsheet program reads it.
    const QByteArray xml = ReadZipEntry(xlsx, "xl/worksheets/sheet1.xml");
    QMap<int, double> widths;
    // The back reference \1 demands that min and max are equal, so an entry that spans several
    // columns is not matched and the count of 6 below fails.
    static const QRegularExpression col(QStringLiteral("<col min=\"(\\d+)\" max=\"\\1\" width=\"([\\d.]+)\"[^>]*customWidth=\"1\""));
    for (auto match = col.globalMatch(QString::fromUtf8(xml)); match.hasNext();) {
        const auto found = match.next();
        widths.insert(found.captured(1).toInt(), found.captured(2).toDouble());
    }
    ASSERT_EQ(widths.size(), 6) << xml.toStdString();
    // Characters of the longest text: the name 27, "999.999.999,99" 14, a date with time 19, the
    // header "Aktiv" 5, "Vwz4" 4 and "Nummer" 6; a column is wider than its text in characters.
    const int longest[] = {27, 14, 19, 5, 4, 6};
    // The upper bound keeps a column from being far too wide while leaving room for padding: the
    // name must lie between 27 and 58, "Vwz4" between 4 and 12.
    for (int column = 1; column <= 6; ++column) {
        EXPECT_GT(widths[column], longest[column - 1]) << column;
        EXPECT_LT(widths[column], 2 * longest[column - 1] + 4) << column;
    }
    // 1.4 * 27 is 37.8, so a width of one unit per character plus a small margin would not pass.
    EXPECT_GT(widths[1], 1.4 * 27) << "capitals are wider than digits";
    EXPECT_GT(widths[1], widths[3]) << "the name is the longest text";
}

TEST_F(DataSetExportTest, GivesFalseForAnXlsNameAndAnEmptyName)
{
    AddRows(1);
    // The old format is refused before anything is created, as the missing file shows.
    EXPECT_FALSE(Export(AllRows()).ToExcel(PathOf("alt.xls"), nullptr));
    EXPECT_FALSE(QFile::exists(PathOf("alt.xls")));
    EXPECT_FALSE(Export(AllRows()).ToExcel({}, nullptr));
    EXPECT_FALSE(Export(AllRows()).ToCsv({}, u';'));
}

TEST_F(DataSetExportTest, CancellingWritesTheRowsSoFarAndGivesFalse)
{
    AddRows(450);
    // After 200 rows the next question is answered with yes. The file is still completed: the
    // header and 200 rows make 201, and since names count from 0 the last is "Name 199". The
    // maximum of 451 is one more than the number of rows. Finish must be called once although the
    // export was cancelled.
    CancellingProgress progress(200);
    const QString path = PathOf("teil.xlsx");
    EXPECT_FALSE(Export(AllRows()).ToExcel(path, &progress));
    EXPECT_EQ(progress.Maximum, 451);
    EXPECT_EQ(progress.Advanced, 200);
    EXPECT_EQ(progress.Finished, 1);
    const SpreadsheetSheet sheet = FirstSheet(path);
    EXPECT_EQ(sheet.LastRow(), 201);
    EXPECT_EQ(sheet.Cell(201, 1), QStringLiteral("Name 199"));
}

TEST_F(DataSetExportTest, AReadOnlyTargetGivesFalseAndStaysUnchanged)
{
    AddRows(2);
    OpenTestRootToOthers();
    // Qt's permission digits stand for owner, user, group and others, so this gives everyone full
    // access to the folder. What prevents the write is then the file's own permission.
    QFile::setPermissions(m_folder.path(), QFileDevice::Permissions(0x7777));
    for (const char* name : {"fest.csv", "fest.xlsx"}) {
        const QString path = PathOf(QString::fromLatin1(name));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("alt");
        file.close();
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::ReadOther);
        // Root may write to a file whatever its permissions say, so the export runs without
        // privileges here. The lambda's result comes back as a number, where 0 means that the
        // export gave false.
        const int result = RunUnprivileged([&] {
            const bool written = path.endsWith(QStringLiteral(".csv")) ? Export(AllRows()).ToCsv(path, u';')
                                                                      : Export(AllRows()).ToExcel(path, nullptr);
            return written ? 1 : 0;
        });
        EXPECT_EQ(result, 0) << name;
        // Checks that the file was not emptied or replaced before the failure was noticed.
        EXPECT_EQ(Contents(path), QByteArray("alt")) << name;
    }
}
