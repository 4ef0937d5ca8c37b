/*
 * Finds, creates and upgrades the bookings database. Upgrade steps take the text of tables,
 * columns, views and indexes from the fresh schema, so a definition is written in one place and
 * cut out of Schema::BookingsSql by FreshStatement and SplitTopLevel. UpdateDatabase takes one
 * snapshot of the tables and indexes, runs the old upgrade steps in a transaction when the
 * mandates table is missing, then adds what later schemas brought, each step testing first whether
 * it is needed. A database error there is shown to the user and ends the program, whereas one in
 * moving import passwords is just logged.
 */
#include "storage/VelmoDBUtils.h"
#include "storage/VelmoDBUtils_p.h"

#include "framework/Qev.DBUtils.h"
#include "framework/Qev.Debug.h"
#include "framework/Qev.PathUtils.h"
#include "framework/Qev.UI.Dialogs.h"
#include "framework/Qev.WindowsEventLog.h"
#include "framework/Qev.ZipUtils.h"
#include "framework/shell/Brivel.h"
#include "payments/HBCIBanking.h"
#include "payments/Transaction.h"
#include "payments/VelmoOptions.h"
#include "platform/clock/Clock.h"
#include "platform/db/Command.h"
#include "platform/db/Connection.h"
#include "platform/db/DataSet.h"
#include "platform/db/DbError.h"
#include "platform/db/Schema.h"
#include "platform/db/SqlValue.h"
#include "platform/db/Transaction.h"
#include "platform/dbsource/DbSource.h"
#include "platform/rtl/Application.h"
#include "platform/rtl/CrashPoint.h"
#include "platform/rtl/ErrorCodes.h"
#include "platform/rtl/FileName.h"
#include "storage/DataModule.h"
#include "storage/PendingSends.h"

#include <QCoreApplication>
#include <QDir>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QtEndian>

#include <sqlite3.h>

#include <algorithm>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <zlib.h>

using namespace VelmoDBUtilsParts;

namespace {

// Names both the entry inside the template archive and the file it becomes; the archive itself is
// this name with ".zip" after it.
const QString TemplateEntryName = QStringLiteral("velmo.mdb");


// Returned by reference so that SetTemplateFolder can write it; while it is empty,
// TemplateFileName uses the program's own folder.
QString& TemplateFolderOverride()
{
    static QString folder;
    return folder;
}

// ---- the fresh schema as the source of every definition the upgrade adds

/// The items of a parenthesised list, split at commas outside nested parentheses and quotes.
QStringList SplitTopLevel(const QString& body)
{
    QStringList items;
    int depth = 0;
    bool quoted = false;
    QString current;
    for (const QChar c : body) {
        // A doubled quote inside an SQL text flips the state twice and so leaves it as it was.
        if (c == u'\'')
            quoted = !quoted;
        else if (!quoted && c == u'(')
            ++depth;
        else if (!quoted && c == u')')
            --depth;
        // The list "a DECIMAL(10,2), b TEXT" gives two items: the comma between 10 and 2 is met at
        // depth 1 and stays in the text, the next one at depth 0 splits.
        if (!quoted && depth == 0 && c == u',') {
            items << current.trimmed();
            current.clear();
            continue;
        }
        current += c;
    }
    // The last item has no comma after it, so it is added here; an empty body gives an empty list.
    if (!current.trimmed().isEmpty())
        items << current.trimmed();
    return items;
}

// Gives the column name of a definition without its opening quote or bracket, so both [BLZ] and
// "BLZ" yield BLZ. For a table constraint it yields the keyword, such as PRIMARY, which a search
// for a column name then passes over. Without a match the result is empty.
QString FirstWord(const QString& item)
{
    static const QRegularExpression word(QStringLiteral("^\\s*[\"`\\[]?(\\w+)"));
    return word.match(item).captured(1);
}

/// The statement of the fresh schema that creates Name (a table or a view), without ";".
QString FreshStatement(const QString& kind, const QString& name)
{
    // Comments go first: a semicolon inside one would split a statement in two, and one before
    // CREATE would keep the anchored pattern from matching.
    static const QRegularExpression comments(QStringLiteral("--[^\\n]*"));
    const QString sql = Schema::BookingsSql().remove(comments);
    // The word boundary keeps a name from matching a longer one that starts with it. Kind and name
    // go into the pattern unescaped, so they must be plain words; kind may be two words, as in
    // "UNIQUE INDEX".
    const QRegularExpression head(QStringLiteral("^\\s*CREATE\\s+%1\\s+%2\\b").arg(kind, name),
                                  QRegularExpression::CaseInsensitiveOption);
    for (const QString& statement : sql.split(u';'))
        if (head.match(statement).hasMatch())
            return statement.trimmed();
    throw EArgumentException(QStringLiteral("The schema has no %1 %2").arg(kind, name));
}

struct TableText
{
    QString Head;      // "CREATE TABLE name ("
    QStringList Items; // column definitions and table constraints
};

// Cuts from the first opening to the last closing parenthesis, so the parentheses of widths such
// as VARCHAR(50) stay inside the items.
TableText SplitTableStatement(const QString& statement)
{
    const int open = statement.indexOf(u'(');
    const int close = statement.lastIndexOf(u')');
    return {statement.left(open + 1), SplitTopLevel(statement.mid(open + 1, close - open - 1))};
}

// Looks the column up without regard to case and returns its whole definition, type and default
// included, ready for ALTER TABLE or for replacing an item in WidenColumn.
QString FreshColumnDefinition(const QString& table, const QString& column)
{
    for (const QString& item : SplitTableStatement(FreshStatement(QStringLiteral("TABLE"), table)).Items)
        if (FirstWord(item).compare(column, Qt::CaseInsensitive) == 0)
            return item;
    throw EArgumentException(QStringLiteral("The schema has no column %1.%2").arg(table, column));
}

// ---- upgrade steps

QStringList ColumnNames(Connection& connection, const QString& table)
{
    QStringList names;
    for (const ColumnInfo& column : Command::Columns(connection, table))
        names << column.Name;
    return names;
}

// The keys are the parameter names without the colon. Values are bound, so quotes in them need no
// care; table and column names cannot be bound and are put into the text by the callers.
void Run(Connection& connection, const QString& sql, const QVariantMap& parameters = {})
{
    Command command(connection, sql);
    for (auto it = parameters.begin(); it != parameters.end(); ++it)
        command.Bind(it.key(), it.value());
    command.Exec();
}

// SQLite refuses a column that exists already, so the caller must know that it is missing. Rows
// already stored get the definition's default or else null, which is why some callers fill the
// column afterwards.
void AddColumn(Connection& connection, const QString& table, const QString& column)
{
    Run(connection, QStringLiteral("ALTER TABLE %1 ADD COLUMN %2").arg(table, FreshColumnDefinition(table, column)));
}

QString NowText()
{
    return SqlDateTimeText(Clock::Now());
}

/// Gives Table's column the fresh schema's definition. Widths are declared types only, so
/// the stored rows stay as they are; the dataset layer reads the width from the declaration.
void WidenColumn(Connection& connection, const QString& table, const QString& column)
{
    Command read(connection, QStringLiteral("SELECT sql FROM sqlite_master WHERE type = 'table' AND name = :name COLLATE NOCASE"));
    read.Bind(QStringLiteral("name"), table);
    TableText text = SplitTableStatement(read.QuerySingleValue().toString());
    // Just the one item is replaced; the other columns and the constraints keep the text stored in
    // this file, which may differ from the fresh schema.
    for (QString& item : text.Items)
        if (FirstWord(item).compare(column, Qt::CaseInsensitive) == 0)
            item = FreshColumnDefinition(table, column);
    const QString sql = text.Head + QStringLiteral("\n  ") + text.Items.join(QStringLiteral(",\n  ")) + QStringLiteral("\n)");

    // The table's text is edited directly in sqlite_master, which SQLite allows only while
    // writable_schema is on. Raising schema_version by one, say from 41 to 42, makes connections
    // that hold the old schema read it again.
    const qint64 version = Command(connection, QStringLiteral("PRAGMA schema_version")).QuerySingleValue().toLongLong();
    connection.ExecuteScript(QStringLiteral("PRAGMA writable_schema = ON"));
    try {
        Run(connection, QStringLiteral("UPDATE sqlite_master SET sql = :sql WHERE type = 'table' AND name = :name COLLATE NOCASE"),
            {{QStringLiteral("sql"), sql}, {QStringLiteral("name"), table}});
        connection.ExecuteScript(QStringLiteral("PRAGMA schema_version = %1").arg(version + 1));
    } catch (...) {
        // Switched off before the error goes on, so that the connection does not stay open to
        // edits of its schema table.
        connection.ExecuteScript(QStringLiteral("PRAGMA writable_schema = OFF"));
        throw;
    }
    connection.ExecuteScript(QStringLiteral("PRAGMA writable_schema = OFF"));
}

// A view holds no rows, so dropping it loses no data. DROP VIEW stands without IF EXISTS: the view
// must be there already.
void RecreateView(Connection& connection, const QString& view)
{
    connection.ExecuteScript(QStringLiteral("DROP VIEW ") + view);
    connection.ExecuteScript(FreshStatement(QStringLiteral("VIEW"), view));
}

void WidenBankColumns(Connection& connection)
{
    RecreateView(connection, QStringLiteral("Offene"));
    RecreateView(connection, QStringLiteral("Erledigte"));
    // Bank rows survive only when Manual holds something other than 0 or null.
    Run(connection, QStringLiteral("DELETE FROM BLZ WHERE (Manual = 0) OR (Manual IS NULL)"));
    WidenColumn(connection, QStringLiteral("Kontos"), QStringLiteral("BLZ"));
    WidenColumn(connection, QStringLiteral("Kontos"), QStringLiteral("KontoNr"));
    WidenColumn(connection, QStringLiteral("Buchungen"), QStringLiteral("EmpfaengerBLZ"));
    WidenColumn(connection, QStringLiteral("Buchungen"), QStringLiteral("EmpfaengerKtoNr"));
    RecreateView(connection, QStringLiteral("AllBuUnion1"));
    RecreateView(connection, QStringLiteral("AllBuUnion2"));
}

/// The item of a table's statement that declares Column; empty for none.
QString ColumnItem(const QString& tableStatement, const QString& column)
{
    for (const QString& item : SplitTableStatement(tableStatement).Items)
        if (FirstWord(item).compare(column, Qt::CaseInsensitive) == 0)
            return item;
    return {};
}

bool DeclaresColumn(const QString& tableStatement, const QString& column)
{
    return !ColumnItem(tableStatement, column).isEmpty();
}

/// The width a table's statement declares for Column; 0 for none.
int DeclaredWidth(const QString& tableStatement, const QString& column)
{
    // ColumnItem gives the whole definition and the part after its first space is passed on:
    // "Kreditinstitut VARCHAR(50)" hands over "VARCHAR(50)".
    return Command::DeclaredSize(ColumnItem(tableStatement, column).section(u' ', 1));
}

/// Widens Table's Column to the fresh schema's width where the file declares it narrower (a
/// bank's whole name from the bank data, which older files cut to 50 characters).
void WidenWhereNarrower(Connection& connection, const QString& storedStatement, const QString& table,
                        const QString& column)
{
    // A stored width of 0 means that the table, the column or its width is not declared, and
    // nothing is done. If the file declares 50 and the fresh schema 100, the column is widened; on
    // the next run both widths are equal and it is left alone. WidenColumn reads the table's text
    // anew, so changes made since the snapshot are kept.
    const int stored = DeclaredWidth(storedStatement, column);
    if (stored > 0 && stored < DeclaredWidth(FreshStatement(QStringLiteral("TABLE"), table), column))
        WidenColumn(connection, table, column);
}

bool IsNationalOnly(Connection& connection)
{
    // Execute gives null for a failed query and for an empty table alike, so a database without
    // accounts does not count as national and skips the steps that depend on this.
    if (!TDatabaseUpdater::Execute(connection, QStringLiteral("SELECT BLZ FROM Kontos LIMIT 1")))
        return false;
    for (const ColumnInfo& column : Command::Columns(connection, QStringLiteral("Kontos")))
        if (column.Name.compare(u"BLZ", Qt::CaseInsensitive) == 0)
            return column.Size == 8;
    return false;
}

void AddUniqueAccountNames(Connection& connection)
{
    // The index cannot be created while two accounts share a name, so the renaming comes first. A
    // failed CREATE INDEX undoes just itself, and the surrounding upgrade transaction can go on.
    TDatabaseUpdater::MakeAccountNamesUnique(connection);
    try {
        Run(connection, QStringLiteral("CREATE UNIQUE INDEX uc_konto ON Kontos (Konto)"));
    } catch (const DbError&) {
        // Names that still clash (or an index already there) leave the accounts without it.
    }
}

void AddExecutionKind(Connection& connection)
{
    if (ContainsIgnoringCase(ColumnNames(connection, QStringLiteral("Buchungen")), QStringLiteral("Ausfuehrungsart")))
        return;
    AddColumn(connection, QStringLiteral("Buchungen"), QStringLiteral("Ausfuehrungsart"));
    // Bookings from before the column get a definite value; rows that a column default has filled
    // already are not touched.
    Run(connection, QStringLiteral("UPDATE Buchungen SET Ausfuehrungsart = 'Unbekannt' WHERE Ausfuehrungsart IS NULL"));
}

void AddImportSchemeColumns(Connection& connection)
{
    const QString table = QStringLiteral("importspaltenschema");
    // These five are added without a test. That holds because RunUpgradeSteps gets here only after
    // finding SEPAMandateReference absent, which marks the whole group as missing.
    for (const char* column : {"Spalte21", "Ersatztext21", "Spalte22", "Ersatztext22", "transaction_type"})
        AddColumn(connection, table, QString::fromLatin1(column));
    // Read once for both tests below; adding ignorelines has no bearing on whether timeid was
    // there.
    const QStringList columns = ColumnNames(connection, table);
    if (ContainsIgnoringCase(columns, QStringLiteral("ignorelines")))
        return;
    AddColumn(connection, table, QStringLiteral("ignorelines"));
    if (ContainsIgnoringCase(columns, QStringLiteral("timeid")))
        return;
    AddColumn(connection, table, QStringLiteral("timeid"));
    Run(connection, QStringLiteral("UPDATE importspaltenschema SET timeid = :now WHERE timeid IS NULL"),
        {{QStringLiteral("now"), NowText()}});
}

/// The rows' passwords to the secret store, with secure deletion of the old texts.
void MoveImportPasswords(Connection& connection)
{
    const QString table = QStringLiteral("importspaltenschema");
    if (!ContainsIgnoringCase(Command::Tables(connection), table))
        return;
    QList<std::pair<qint64, QString>> moved;
    {
        // LIKE ignores the case of ASCII letters, so "Password" and "PWD" are found too. It merely
        // picks candidates: a row is rewritten when KeepPasswordApart returns a different text.
        Command rows(connection, QStringLiteral("SELECT rowid, Dateipfad FROM importspaltenschema "
                                                "WHERE Dateipfad LIKE '%password%' OR Dateipfad LIKE '%pwd%'"));
        while (rows.Step()) {
            const QString stored = rows.ColumnValue(1).toString();
            const QString kept = DbSource::KeepPasswordApart(stored);
            if (kept != stored)
                moved.append({rows.ColumnValue(0).toLongLong(), kept});
        }
    }
    if (moved.isEmpty())
        return;
    Run(connection, QStringLiteral("PRAGMA secure_delete = ON"));
    // Declared before the transaction and therefore run after it has ended, so secure deletion is
    // still on during the commit, and it is switched off again after an error as well.
    const auto plain = qScopeGuard([&] { Run(connection, QStringLiteral("PRAGMA secure_delete = OFF")); });
    Transaction transaction(connection);
    for (const auto& [row, path] : moved)
        Run(connection, QStringLiteral("UPDATE importspaltenschema SET Dateipfad = :path WHERE rowid = :row"),
            {{QStringLiteral("path"), path}, {QStringLiteral("row"), row}});
    transaction.Commit();
}

/// The names of the database's tables and indexes, in one query; TableStatements gets the
/// statement of each table under its name in lower case.
QStringList TablesAndIndexes(Connection& connection, QHash<QString, QString>& tableStatements)
{
    // Names keep the case they are stored in, so callers compare them without regard to case; the
    // statements are keyed in lower case and must be looked up that way, as with "kontos".
    Command command(connection, QStringLiteral("SELECT name, type, sql FROM sqlite_master WHERE type IN ('table', 'index')"));
    QStringList names;
    while (command.Step()) {
        names << command.ColumnValue(0).toString();
        if (command.ColumnValue(1).toString() == u"table")
            tableStatements.insert(names.back().toLower(), command.ColumnValue(2).toString());
    }
    return names;
}

/// Creates the fresh schema's table Name when the database lacks it.
void AddTable(Connection& connection, const QStringList& present, const QString& name)
{
    // The list is the snapshot from the start of UpdateDatabase, so a table made later in the same
    // run does not appear in it.
    if (!ContainsIgnoringCase(present, name))
        Run(connection, FreshStatement(QStringLiteral("TABLE"), name));
}

/// The sender of a send, which the first databases with the table lack.
/// Gives an online sends' table of an older file, given by its stored statement, the
/// columns that name the sender; a table made just now has them.
void AddSenderColumns(Connection& connection, const QString& storedStatement)
{
    const QString sender = QStringLiteral("Rechner");
    // An empty statement means that the table was missing from the snapshot and that AddTable has
    // just created it with these columns. Rechner stands for all three columns, which are added
    // together.
    if (storedStatement.isEmpty() || DeclaresColumn(storedStatement, sender))
        return;
    for (const QString& column : {sender, QStringLiteral("ProzessID"), QStringLiteral("Prozessstart")})
        AddColumn(connection, TPendingSends::Table, column);
}

/// Creates the fresh schema's index Name when the database lacks it.
void AddIndex(Connection& connection, const QStringList& present, const QString& name)
{
    if (!ContainsIgnoringCase(present, name))
        Run(connection, FreshStatement(QStringLiteral("INDEX"), name));
}

/// Gives every account whose Nr an earlier row (by rowid) has already the next free number,
/// then the index that keeps Nr unique. The bookings name their account, not its number:
/// they stay with it.
void AddUniqueAccountNumbers(Connection& connection)
{
    // The new numbers and the index are committed together; if the index fails, the renumbering is
    // not kept either.
    Transaction transaction(connection);
    // An empty table gives 0 instead of null. The highest number in use is the starting point, so
    // no new number can meet an existing one.
    qint64 next = Command(connection, QStringLiteral("SELECT IFNULL(MAX(Nr), 0) FROM Kontos")).QuerySingleValue().toLongLong();
    QList<qint64> duplicates;
    // The row with the lowest rowid keeps its number. With Nr 1, 2, 2, 5 the third row is listed
    // and gets 6. Null numbers equal nothing, so they are not listed, and a unique index accepts
    // several of them.
    Command shared(connection, QStringLiteral("SELECT rowid FROM Kontos AS k WHERE EXISTS (SELECT 1 FROM Kontos AS e "
                                              "WHERE e.Nr = k.Nr AND e.rowid < k.rowid) ORDER BY rowid"));
    // All duplicates are read before the first update, since a changed number would alter what the
    // running query finds.
    while (shared.Step())
        duplicates << shared.ColumnValue(0).toLongLong();
    for (const qint64 row : std::as_const(duplicates))
        Run(connection, QStringLiteral("UPDATE Kontos SET Nr = :nr WHERE rowid = :row"),
            {{QStringLiteral("nr"), ++next}, {QStringLiteral("row"), row}});
    Run(connection, FreshStatement(QStringLiteral("UNIQUE INDEX"), QStringLiteral("uc_kontos_nr")));
    transaction.Commit();
}

/// The upgrades of a database older than the mandates table, in the order the schema grew:
/// the mandates table, the SEPA columns, the account's PAIN version and default type, then,
/// for a database of national account numbers only, after a backup, the wider bank columns,
/// unique account names and the execution kind; returns at the first feature already there.
void RunUpgradeSteps(Connection& connection, const TDatabaseUpdater::BackupFunction& createBackup)
{
    // Created without a test because UpdateDatabase calls this only when the table is missing. Its
    // presence later tells that these steps have run, so it must be committed together with them:
    // after a failed upgrade it is rolled back and the next start tries again.
    connection.ExecuteScript(FreshStatement(QStringLiteral("TABLE"), QStringLiteral("mandates")));
    if (ContainsIgnoringCase(ColumnNames(connection, QStringLiteral("Buchungen")), QStringLiteral("SEPAMandateReference")))
        return;
    AddColumn(connection, QStringLiteral("Buchungen"), QStringLiteral("SEPAMandateReference"));
    AddColumn(connection, QStringLiteral("Buchungen"), QStringLiteral("SEPAMandateDate"));
    AddColumn(connection, QStringLiteral("Kontos"), QStringLiteral("SEPACreditorID"));
    AddColumn(connection, QStringLiteral("Kontos"), QStringLiteral("Address"));
    AddImportSchemeColumns(connection);

    // One reading serves both tests below, as neither added column affects the other's test.
    const QStringList accountColumns = ColumnNames(connection, QStringLiteral("Kontos"));
    if (!ContainsIgnoringCase(accountColumns, QStringLiteral("PAINVersionTransaction"))) {
        AddColumn(connection, QStringLiteral("Kontos"), QStringLiteral("PAINVersionTransaction"));
        Run(connection, QStringLiteral("UPDATE Kontos SET PAINVersionTransaction = 3 WHERE PAINVersionTransaction IS NULL"));
    }
    if (ContainsIgnoringCase(accountColumns, QStringLiteral("DefaultType")))
        return;
    AddColumn(connection, QStringLiteral("Kontos"), QStringLiteral("DefaultType"));

    if (!IsNationalOnly(connection))
        return;
    // The steps after this delete bank rows and may rename accounts, so the callback runs before
    // them. Without a callback they go ahead directly.
    if (createBackup)
        createBackup();
    WidenBankColumns(connection);
    AddUniqueAccountNames(connection);
    AddExecutionKind(connection);
}

}

// ---- TDatabaseHelper

QStringList TDatabaseHelper::CandidateFolders()
{
    // The order is the search order: common documents before application data, and under each the
    // folder of the program's title before "Velmo". With the title "Velmo" both names coincide,
    // and the test for duplicates leaves one folder per base instead of two.
    const QString title = Application().Title().isEmpty() ? QStringLiteral("Velmo") : Application().Title();
    QStringList folders;
    for (const TQevShellFolder special : {TQevShellFolder::SF_COMMON_DOCUMENTS, TQevShellFolder::SF_APPDATA}) {
        const QString base = GetSpecialFolderPath(special);
        if (base.isEmpty())
            continue;
        for (const QString& last : {title, QStringLiteral("Velmo")}) {
            const QString folder = base + u'/' + QevSoftwareFolderName + u'/' + last;
            if (!folders.contains(folder))
                folders << folder;
        }
    }
    return folders;
}

bool TDatabaseHelper::LocateDBFile()
{
    // The first folder that holds the file decides. If that database cannot be opened, the user is
    // told and the search ends, so an older copy in a later folder is not opened unnoticed in its
    // place.
    for (const QString& folder : CandidateFolders()) {
        if (!QFile::exists(IncludeTrailingPathDelimiter(folder) + DatabaseFileName))
            continue;
        // On success DBPath stays at this folder; on failure the earlier path is put back.
        const bool connected = TryToConnect(folder, true);
        const QString file = IncludeTrailingPathDelimiter(folder) + DatabaseFileName;
        // The file is examined for damage only after connecting has failed; when it is not found
        // corrupt, the message points to missing permissions instead.
        if (!connected && TDbUtils::IsAccessDBCorrupt(file, false))
            TDialog::ShowMessage(QStringLiteral("Die Datenbank %1 ist beschädigt und konnte nicht geöffnet werden. Die Datei "
                                                "wurde nicht verändert.").arg(file),
                                 TMsgDlgType::mtError, {TMsgDlgBtn::mbOK}, TMsgDlgBtn::mbOK);
        else if (!connected)
            TDialog::ShowMessage(QStringLiteral("Die Anwendungsdatenbank wurde im verzeichnis %1 gefunden,\r\naber konnte nicht "
                                                "geöffnet werden. Vermutlich fehlen Ihnen die Berechtigungen.\r\nBitte wenden "
                                                "Sie sich an ihren Systemadministrator.").arg(folder),
                                 TMsgDlgType::mtError, {TMsgDlgBtn::mbOK}, TMsgDlgBtn::mbOK);
        return connected;
    }
    return false;
}

bool TDatabaseHelper::TryToConnect(const QString& path, bool restorePathOnFailure)
{
    TDatamod* datamod = Datamod();
    if (!datamod)
        return false;
    // The present connection is closed first and is not opened again when the attempt fails;
    // restoring concerns DBPath alone.
    datamod->CloseConnection();
    const QString previous = GlobalOptions().DBPath;
    // OpenConnection takes no path, so the folder has to be set in the options before the call.
    GlobalOptions().DBPath = path;
    try {
        datamod->OpenConnection();
    } catch (const DbError&) {
        if (restorePathOnFailure)
            GlobalOptions().DBPath = previous;
    }
    // The answer comes from the connection's own state, which covers the caught error as well.
    return datamod->ADOConnectionAccess().Connected();
}

// ---- TDatabaseUpdater

void TDatabaseUpdater::UpdateDatabase(Connection& connection, const BackupFunction& createBackup)
{
    try {
        QHash<QString, QString> tables;
        const QStringList present = TablesAndIndexes(connection, tables);
        // The old steps run as one transaction, so a failure halfway leaves the file as it was.
        // The steps after this block run on every call and test for themselves whether they have
        // anything to do.
        if (!ContainsIgnoringCase(present, QStringLiteral("mandates"))) {
            Transaction transaction(connection);
            RunUpgradeSteps(connection, createBackup);
            transaction.Commit();
        }
        AddTable(connection, present, QStringLiteral("Kollationen"));
        AddIndex(connection, present, QStringLiteral("ix_buchungen_ohne_lastschrift"));
        AddIndex(connection, present, QStringLiteral("ix_offene_buchungen"));
        // Comes after the upgrade has been committed, because AddUniqueAccountNumbers opens a
        // transaction of its own.
        if (!ContainsIgnoringCase(present, QStringLiteral("uc_kontos_nr")))
            AddUniqueAccountNumbers(connection);
        AddTable(connection, present, TPendingSends::Table);
        WidenWhereNarrower(connection, tables.value(QStringLiteral("kontos")), QStringLiteral("Kontos"),
                           QStringLiteral("Kreditinstitut"));
        AddSenderColumns(connection, tables.value(TPendingSends::Table.toLower()));
    } catch (const DbError& error) {
        // The error is not passed on: the caller gets a normal return while the program has
        // already been told to terminate.
        HandleDBUpdateError(error);
    }
}

// A database error goes to the event log and the program carries on, unlike in UpdateDatabase,
// where it ends the program.
void TDatabaseUpdater::KeepImportPasswordsApart(Connection& connection)
{
    try {
        MoveImportPasswords(connection);
    } catch (const DbError& error) {
        TWindowsEventLog::LogError(error.Message());
    }
}

// Null stands for an empty result and for a failed query alike; a caller that must tell them apart
// cannot use this.
std::unique_ptr<DataSet> TDatabaseUpdater::Execute(Connection& connection, const QString& query)
{
    try {
        auto dataSet = std::make_unique<DataSet>(connection);
        dataSet->SetCommandText(query);
        dataSet->Open();
        return dataSet->IsEmpty() ? nullptr : std::move(dataSet);
    } catch (const Exception&) {
        return nullptr;
    }
}

void TDatabaseUpdater::HandleDBUpdateError(const Exception& error)
{
    TDialog::ShowMessage(error.Message(), TMsgDlgType::mtError, {TMsgDlgBtn::mbOK}, TMsgDlgBtn::mbOK);
    // Set before Terminate so that the main window does not come up while the program ends.
    Application().SetShowMainForm(false);
    Application().Terminate();
}

bool TDatabaseUpdater::MakeAccountNamesUnique(Connection& connection)
{
    Command duplicates(connection, QStringLiteral("SELECT Konto, COUNT(*) FROM Kontos GROUP BY Konto HAVING (COUNT(*) > 1)"));
    QStringList names;
    // The names are read completely before the table they come from is updated.
    while (duplicates.Step())
        names << duplicates.ColumnValue(0).toString();
    if (names.isEmpty())
        return true;
    TDialog::ShowMessage(QStringLiteral("Es wurden mehrere Konten mit identischem Namen gefunden. Diese Konten wurden "
                                        "automatisch eindeutig umbenannt.\r\nUnter \"Einstellungen\" können Sie die "
                                        "neuen Namen anpassen."),
                         TMsgDlgType::mtInformation, {TMsgDlgBtn::mbOK}, TMsgDlgBtn::mbOK);
    // Every account with the name is renamed, the first one too: two accounts "Giro" with Nr 1 and
    // 2 become "Giro-1" and "Giro-2". An account without Nr takes its rowid. Numbers are made
    // unique only later, in AddUniqueAccountNumbers, so equal names with equal numbers can still
    // clash here, which AddUniqueAccountNames tolerates.
    for (const QString& name : names)
        Run(connection, QStringLiteral("UPDATE Kontos SET Konto = Konto || '-' || CAST(IFNULL(Nr, rowid) AS TEXT) WHERE Konto = :konto"),
            {{QStringLiteral("konto"), name}});
    return true;
}

bool TDatabaseUpdater::CreateDatabaseFromTemplate(const QString& targetPath)
{
    const QString target = IncludeTrailingPathDelimiter(targetPath) + TemplateEntryName;
    try {
        if (!QDir().mkpath(targetPath))
            return false;
        // A journal left beside a missing database would be rolled back into the new file.
        for (const QString& suffix : TDatabaseFile::JournalSuffixes())
            if (QFile::exists(target + suffix))
                QFile::rename(target + suffix, target + suffix + QStringLiteral(".orphaned-")
                                                   + Clock::Now().toString(QStringLiteral("yyyyMMdd-hhmmss")));
        QString extracted;
        // Extracted stays empty when the archive yields no such entry, which counts as failure
        // below. The file mode is derived from the target folder.
        ExtractFileFromZip(TemplateFileName(), targetPath, TemplateEntryName, extracted, TDatabaseFile::NewFileMode(targetPath));
        if (extracted.isEmpty())
            return false;
        // A file that is not a bookings database is removed again, so that it does not stay behind
        // under the database's name.
        if (!TDatabaseFile::IsBookingsDatabase(extracted)) {
            QFile::remove(extracted);
            return false;
        }
        // True only when the file landed at the expected path, compared without regard to case.
        return extracted.compare(target, Qt::CaseInsensitive) == 0;
    } catch (const EZipError&) {
        return false;
    } catch (const EFCreateError&) {
        return false;
    }
}

// An empty folder brings back the default, the program's own folder.
void TDatabaseUpdater::SetTemplateFolder(const QString& folder)
{
    TemplateFolderOverride() = folder;
}

QString TDatabaseUpdater::TemplateFileName()
{
    const QString folder = TemplateFolderOverride().isEmpty() ? QCoreApplication::applicationDirPath() : TemplateFolderOverride();
    return IncludeTrailingPathDelimiter(folder) + TemplateEntryName + QStringLiteral(".zip");
}
