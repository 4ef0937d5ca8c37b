/*
 * Decides which column of an import source fills which booking field, and remembers that choice
 * per source and table. ReadColumnNames runs an importer over the first lines to get the names; an
 * assignment then comes either from the names by pattern (Automatic) or from a stored scheme
 * matched against them (Read, then Assignment). SaveAssignment replaces the stored row. Assigned
 * columns count from 1, and 0 means none. The database holds column names, not positions, so a
 * source whose columns have moved still fits its scheme.
 */
#include "storage/ImportColumnScheme.h"

#include "framework/Qev.FileStream.h"
#include "framework/Qev.StrUtils.h"
#include "framework/Qev.UI.Dialogs.h"
#include "framework/Qev.XLSReadWrite.h"
#include "platform/clock/Clock.h"
#include "platform/db/Command.h"
#include "platform/db/DataSet.h"
#include "platform/db/SqlValue.h"
#include "platform/dbsource/DbSource.h"
#include "platform/rtl/FormatSettings.h"
#include "platform/spreadsheet/Spreadsheet.h"
#include "storage/Velmo.Import.h"

#include <QFileInfo>

namespace {

using namespace DefaultImportField;
constexpr int kHeaderLines = 9;
// A stored row has this many pairs of Spalte and Ersatztext, numbered from 1; SchemeNumber gives
// the mandate fields the last two.
constexpr int kSchemeColumns = 22;
// Longer constants are cut to this length when saved, so one read back can be shorter than the one
// entered.
constexpr int kConstantWidth = 27;

const QString kDelimiters = QStringLiteral(";:,\t");
const QString kDecimalSeparators = QStringLiteral(",.");

/// The next line of the stream, or Failed when it cannot be read.
QString NextLine(TQevFileStream* stream, bool& failed)
{
    QString line;
    try {
        if (stream)
            stream->ReadLine(line);
        else
            failed = true;
    } catch (const Exception&) {
        failed = true;
    }
    return line;
}

// Equality ignoring case: with LIKE a "_" in a path would reach other sources' schemes.
const QString kSchemeWhere = QStringLiteral(" WHERE Dateipfad = :path COLLATE NOCASE AND Tabelle = :table COLLATE NOCASE");

}

// Takes the delimiter from the first line and the decimal separator from the second; the arguments
// stand where the lines settle nothing. With "Name;IBAN;Betrag" and "Meier;DE1;1.234,50" the
// semicolon occurs twice and wins, then the comma occurs once, which is fewer than two, and
// becomes the decimal separator.
TCsvSeparators TCsvSeparators::Detect(const QString& path, QChar delimiter, QChar decimalSeparator)
{
    TCsvSeparators separators{delimiter, decimalSeparator};
    std::unique_ptr<TQevFileStream> stream;
    try {
        stream = std::make_unique<TQevFileStream>(path, fmOpenRead | fmShareDenyNone);
    } catch (const Exception&) {
    }
    bool failed = false;
    const QString first = NextLine(stream.get(), failed);
    if (failed)
        separators.Delimiter = FormatSettings().ListSeparator;
    int most = 0;
    // Only a higher count replaces the leader, so on a tie the candidate standing earlier in
    // kDelimiters wins.
    for (const QChar candidate : kDelimiters)
        if (first.count(candidate) > most) {
            most = int(first.count(candidate));
            separators.Delimiter = candidate;
        }
    failed = false;
    const QString second = NextLine(stream.get(), failed);
    if (failed)
        separators.DecimalSeparator = FormatSettings().DecimalSeparator;
    for (const QChar candidate : kDecimalSeparators) {
        const int count = int(second.count(candidate));
        // A decimal separator must occur less often than the delimiter did. With a single
        // delimiter in the first line no count qualifies and the earlier value stays. The comma is
        // tested first, so "1.234,50" gives a comma, not the point of the thousands.
        if (count > 0 && count < most && candidate != separators.Delimiter) {
            separators.DecimalSeparator = candidate;
            break;
        }
    }
    // A comma that parts the fields cannot also part the decimals, so this overrides whatever was
    // found or passed in.
    if (separators.Delimiter == u',')
        separators.DecimalSeparator = u'.';
    return separators;
}

TColumnAssignment TColumnAssignment::Automatic(const QStringList& columnNames, int fieldCount, int ignoreLines)
{
    TColumnAssignment assignment;
    assignment.Columns.assign(size_t(fieldCount), 0);
    assignment.Constants = QStringList(fieldCount, QString());
    assignment.IgnoreLines = ignoreLines;
    // Each field looks for its own column, so one column can serve several: "Datum" fits both
    // kDate and kMandateDate. The anchor in "^Name" keeps "Vorname" from being taken as the name.
    QList<std::pair<int, QString>> patterns = {
        {kSecondName, QStringLiteral("Vorname")},
        {kName, QStringLiteral("(^Name)|(Empfänger)|(Nachname)|(Zahlungspf)|(Kontoinhaber)|(Inhaber)")},
        {kAccount, QStringLiteral("(Konto)|(IBAN)|(Empfängerkonto)")},
        {kBank, QStringLiteral("(BLZ)|(Bankleit)|(BIC)")},
        {kAmount, QStringLiteral("Betrag")},
        {kDate, QStringLiteral("(Datum)|(Termin)|(Zeit)")},
        {kMandateReference, QStringLiteral("(SEPA)?(\\ |-)?(Mandat|Referenz)")},
        {kMandateDate, QStringLiteral("Datum")},
        {kFirstPurpose, QStringLiteral("(Verw)|(VWZ)|(Verw[a-z.\\ ]*1)")}};
    // Further purpose lines need their number in the heading: the field after kFirstPurpose looks
    // for a 2, as in "Verwendungszweck 2" or "VWZ 2".
    for (int field = kFirstPurpose + 1; field < fieldCount; ++field)
        patterns.append({field, QStringLiteral("(Verw[a-z.\\ ]*%1)|(VWZ[a-z.\\ ]*%1)").arg(field - kFirstPurpose + 1)});
    for (const auto& [field, pattern] : patterns) {
        // The caller may ask for fewer fields than there are patterns; without this the index
        // would run past Columns.
        if (field >= fieldCount)
            continue;
        for (int column = 0; column < columnNames.size(); ++column)
            if (MatchesRegEx(pattern, columnNames[column])) {
                assignment.Columns[size_t(field)] = column + 1;
                // A matching name shows that the first line holds headings, which must not be
                // imported as a booking: 0 becomes 1, while 3 stays 3.
                assignment.IgnoreLines = qMax(assignment.IgnoreLines, 1);
                break;
            }
    }
    return assignment;
}

QString AccessConnectionString(const QString& path)
{
    const QString provider = path.endsWith(QStringLiteral(".accdb"), Qt::CaseInsensitive)
                                 ? QStringLiteral("Microsoft.ACE.OLEDB.12.0")
                                 : QStringLiteral("Microsoft.Jet.OLEDB.4.0");
    return QStringLiteral("Provider=%1;Data Source=%2;Mode=Share Deny None;").arg(provider, path);
}

// An empty path means a database reached through its connection string alone. Otherwise the file
// type decides, and Table names the sheet or the database table. A type without an importer raises
// an import exception, so the result is never null.
std::unique_ptr<TFileImporter> MakeImporter(const TImportSource& source, TTransactionType type)
{
    if (source.Path.isEmpty())
        return std::make_unique<TADOImporter>(nullptr, type, source.ConnectionString, source.Table, source.IgnoreLines);
    switch (TImportFile::GetFileType(source.Path)) {
    case TFileFilters::ffCsv: {
        auto importer = std::make_unique<TCSVFileImporter>(nullptr, type, source.Path, source.Delimiter, source.IgnoreLines);
        importer->DecimalSeparator = source.DecimalSeparator;
        return importer;
    }
    case TFileFilters::ffExcel:
        return std::make_unique<TXLSFileImporter>(nullptr, type, source.Path, source.Table, source.IgnoreLines);
    case TFileFilters::ffAccess: {
        const QString connection =
            source.ConnectionString.isEmpty() ? AccessConnectionString(source.Path) : source.ConnectionString;
        return std::make_unique<TADOImporter>(nullptr, type, connection, source.Table, source.IgnoreLines);
    }
    default:
        break;
    }
    throw EImportPredictableException(QStringLiteral("Unbekannter Dateityp: ") + QFileInfo(source.Path).suffix().toLower()
                                      + QStringLiteral(" Datei: ") + source.Path);
}

// Opening a source is part of the import: a damaged, encrypted or foreign file is a
// reported import error, never an unexpected one.
QStringList SourceTableNames(const TImportSource& source)
{
    const QString name = source.Path.isEmpty() ? source.ConnectionString : source.Path;
    try {
        // Any path that is not a spreadsheet is opened as a database here, so text files must not
        // be passed in.
        if (!source.Path.isEmpty() && TImportFile::GetFileType(source.Path) == TFileFilters::ffExcel)
            return SpreadsheetWorkbook::Open(source.Path)->SheetNames();
        const QString connection = source.ConnectionString.isEmpty() ? AccessConnectionString(source.Path)
                                                                     : source.ConnectionString;
        return DbSource::Open(connection)->TableNames();
    } catch (const ESpreadsheetError& error) {
        throw EImportException(TFileImporter::UnreadableText(name, error.Message()));
    } catch (const EDbSourceError& error) {
        // The database's own message names the source.
        throw EImportException(error.Message());
    }
}

QStringList ReadColumnNames(TFileImporter& importer, const TImportFields& fields)
{
    QStringList names;
    QList<int> seen;
    importer.SetImportFields(fields);
    importer.HeaderMode = true;
    importer.SetLineLimit(kHeaderLines);
    // The first value of a column names it, even a blank one, which gets a name made from its
    // position. The handler refers to locals of this call, so the importer must not run again
    // afterwards with it still set.
    importer.OnCellOutput = [&](const QVariant& value, int column) {
        if (seen.contains(column))
            return;
        seen << column;
        const QString name = value.toString().trimmed();
        names << (name.isEmpty() ? XLSColumnName(column + 1) : name);
    };
    importer.Prepare();
    importer.Import();
    return names;
}

/// The mandate fields were added after the purpose lines and sit at the end.
int SchemeNumber(int field)
{
    // Read and SaveAssignment both go through this numbering; changing it would put stored columns
    // into the wrong fields. If kMandateReference were 6 and kFirstPurpose 8, field 5 would give
    // 6, fields 6 and 7 would give 21 and 22, and field 8 would give 7. The numbers stay free of
    // gaps only with exactly two mandate fields.
    if (field < kMandateReference)
        return field + 1;
    if (field < kFirstPurpose)
        return field - kMandateReference + kSchemeColumns - 1;
    return field - 1;
}

std::optional<TColumnScheme> TColumnScheme::Read(Connection& connection, const QString& key, const QString& table,
                                                 int fieldCount)
{
    DataSet row(connection);
    row.SetCommandText(QStringLiteral("SELECT * FROM importspaltenschema") + kSchemeWhere);
    row.SetParameter(QStringLiteral("path"), key);
    row.SetParameter(QStringLiteral("table"), table);
    row.Open();
    if (row.IsEmpty())
        return std::nullopt;
    TColumnScheme scheme;
    scheme.Key = row.FieldByName(QStringLiteral("Dateipfad")).AsString();
    scheme.Table = row.FieldByName(QStringLiteral("Tabelle")).AsString();
    // A null leaves the default in place; Assignment takes the caller's line count when
    // IgnoreLines is negative.
    if (!row.FieldByName(QStringLiteral("ignorelines")).IsNull())
        scheme.IgnoreLines = int(row.FieldByName(QStringLiteral("ignorelines")).AsInteger());
    if (!row.FieldByName(QStringLiteral("transaction_type")).IsNull())
        scheme.TransactionType = int(row.FieldByName(QStringLiteral("transaction_type")).AsInteger());
    // Both lists get one entry per field, empty where the row has no such column, so that their
    // index is the field number.
    for (int field = 0; field < fieldCount; ++field) {
        const Field* column = row.FindField(QStringLiteral("Spalte%1").arg(SchemeNumber(field)));
        const Field* constant = row.FindField(QStringLiteral("Ersatztext%1").arg(SchemeNumber(field)));
        scheme.ColumnNames << (column ? column->AsString() : QString());
        scheme.Constants << (constant && !constant->IsNull() ? constant->AsString() : QString());
    }
    return scheme;
}

bool TColumnScheme::IsFor(const QString& key, const QString& table) const
{
    // Must follow the same rule as kSchemeWhere, or a scheme just read would not count as the one
    // for its source.
    return Key.compare(key, Qt::CaseInsensitive) == 0 && Table.compare(table, Qt::CaseInsensitive) == 0;
}

TColumnAssignment TColumnScheme::Assignment(const QStringList& names, int ignoreLines) const
{
    TColumnAssignment assignment;
    assignment.IgnoreLines = IgnoreLines >= 0 ? IgnoreLines : ignoreLines;
    assignment.TransactionType = TransactionType;
    assignment.Constants = Constants;
    // indexOf gives -1 for a name the source no longer has, which becomes 0, no column. With
    // "Name", "IBAN", "Betrag" a stored "Betrag" gives 2 + 1 = 3. Among equal names the first is
    // taken.
    for (const QString& name : ColumnNames)
        assignment.Columns.push_back(name.isEmpty() ? 0 : int(names.indexOf(name)) + 1);
    return assignment;
}

void SaveAssignment(Connection& connection, const QString& key, const QString& table, const QStringList& names,
                    const TColumnAssignment& assignment, TTransactionType type)
{
    QString columns;
    QString values;
    for (int number = 1; number <= kSchemeColumns; ++number) {
        columns += QStringLiteral(", Spalte%1, Ersatztext%1").arg(number);
        values += QStringLiteral(", :col%1, :rep%1").arg(number);
    }
    try {
        Command remove(connection, QStringLiteral("DELETE FROM importspaltenschema") + kSchemeWhere);
        remove.Bind(QStringLiteral("path"), key);
        remove.Bind(QStringLiteral("table"), table);
        remove.Exec();
        Command insert(connection, QStringLiteral("INSERT INTO importspaltenschema (Dateipfad, Tabelle%1, ignorelines, timeid, "
                                                  "transaction_type) VALUES (:path, :table%2, :lines, :now, :transType)")
                                       .arg(columns, values));
        insert.Bind(QStringLiteral("path"), key);
        insert.Bind(QStringLiteral("table"), table);
        // All pairs start as null, because the assignment may cover fewer fields than the row has;
        // the loop below then fills those it knows.
        for (int number = 1; number <= kSchemeColumns; ++number) {
            insert.Bind(QStringLiteral("col%1").arg(number), QVariant());
            insert.Bind(QStringLiteral("rep%1").arg(number), QVariant());
        }
        for (size_t field = 0; field < assignment.Columns.size(); ++field) {
            const int number = SchemeNumber(int(field));
            const int column = assignment.Columns[field];
            // A column number beyond the names is stored as null instead of reading past the list.
            if (column > 0 && column <= names.size())
                insert.Bind(QStringLiteral("col%1").arg(number), names[column - 1]);
            insert.Bind(QStringLiteral("rep%1").arg(number), assignment.Constants.value(int(field)).left(kConstantWidth));
        }
        insert.Bind(QStringLiteral("lines"), assignment.IgnoreLines);
        insert.Bind(QStringLiteral("now"), SqlDateTimeText(Clock::Now()));
        insert.Bind(QStringLiteral("transType"), int(type));
        insert.Exec();
    } catch (const Exception&) {
        // A scheme that cannot be saved costs only a warning; the method returns normally and the
        // caller goes on.
        TDialog::ShowMessage(QStringLiteral("Die Spaltenzuordnung konnte nicht in der Datenbank gespeichert werden."),
                             TMsgDlgType::mtWarning, {TMsgDlgBtn::mbOK}, TMsgDlgBtn::mbOK);
    }
}
