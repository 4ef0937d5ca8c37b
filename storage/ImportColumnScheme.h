#pragma once
// What the import wizard and the command-line import share about a table source: the
// separators of a CSV file, the importer for a source, the names of its columns, the
// automatic assignment of columns to booking fields and the column scheme stored per
// source and table in importspaltenschema. Main thread only.

#include "payments/Velmo.SEPA.h"

#include <QChar>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

class Connection;
class TFileImporter;
class TImportFields;

/// The separators of a CSV file: the delimiter occurring most often in the first line
/// (";", ":", "," or a tab), the decimal separator from the second line.
struct TCsvSeparators
{
    QChar Delimiter = u';';
    QChar DecimalSeparator = u',';

    /// Starts from the given separators and keeps each one the file does not decide.
    static TCsvSeparators Detect(const QString& path, QChar delimiter, QChar decimalSeparator);
};

/// Which source column (1-based; 0 = none) fills each import field, from the header.
struct TColumnAssignment
{
    std::vector<int> Columns;
    QStringList Constants;
    int IgnoreLines = 0;
    /// The kind stored with a scheme, -1 when none.
    int TransactionType = -1;

    /// The first column whose name matches each field's pattern.
    static TColumnAssignment Automatic(const QStringList& columnNames, int fieldCount, int ignoreLines);
};

/// A table source of an import: a CSV, spreadsheet or Access file, or a connection
/// string (data-source mode, Path empty), with the table or sheet to read.
struct TImportSource
{
    QString Path;
    QString ConnectionString;
    QString Table;
    QChar Delimiter = u';';
    QChar DecimalSeparator = u',';
    int IgnoreLines = 0;
};

/// The connection string of an Access file.
QString AccessConnectionString(const QString& path);

/// The importer of the source by its file kind; other kinds raise EImportPredictableException
/// "Unbekannter Dateityp: <ext> Datei: <path>".
std::unique_ptr<TFileImporter> MakeImporter(const TImportSource& source, TTransactionType type);

/// The sheets of a spreadsheet, or the tables of an Access file or of the connection;
/// a source that cannot be opened raises EImportException.
QStringList SourceTableNames(const TImportSource& source);

/// The column names of the importer's source as its first 9 lines give them; an empty
/// name becomes the column's letters.
QStringList ReadColumnNames(TFileImporter& importer, const TImportFields& fields);

/// The number of the scheme's "Spalte" and "Ersatztext" columns holding an import field.
int SchemeNumber(int field);

/// One stored row of importspaltenschema: the source and table it belongs to and, per
/// import field, the chosen column's name and the constant.
struct TColumnScheme
{
    QString Key;
    QString Table;
    /// Per field; empty: no column.
    QStringList ColumnNames;
    /// Per field; null: none stored.
    QStringList Constants;
    /// -1: none stored.
    int IgnoreLines = -1;
    int TransactionType = -1;

    /// The row of the source and table (compared ignoring case), if one is stored.
    static std::optional<TColumnScheme> Read(Connection& connection, const QString& key, const QString& table,
                                             int fieldCount);
    /// Whether this is the row of the source and table (ignoring case).
    bool IsFor(const QString& key, const QString& table) const;
    /// The scheme over the source's column names; a name not found chooses no column, and
    /// the ignored lines stay as given when none are stored.
    TColumnAssignment Assignment(const QStringList& names, int ignoreLines) const;
};

/// Stores the assignment as the source's scheme, replacing the one stored before; says
/// through the dialog service when the database refuses.
void SaveAssignment(Connection& connection, const QString& key, const QString& table, const QStringList& names,
                    const TColumnAssignment& assignment, TTransactionType type);
