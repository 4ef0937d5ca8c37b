/*
 * Carries the wizard's choices down one chain: a path or connection string fills the table list, a
 * table is selected from it, its column names are read, and a stored scheme or an automatic
 * proposal then sets a column or constant per field. The handlers for these inputs enter the chain
 * at the step that changed and then emit Changed. A failed read is kept in ReadFailed, which holds
 * back further column reads until a new choice or the retry timer clears it. SetImportFields has
 * to come first: without fields no names are read and no scheme is stored.
 */
#include "storage/QevDataSetImportForm.h"

#include "framework/Qev.DBUtils.h"
#include "framework/Qev.SystemUtils.h"
#include "framework/Qev.UI.Dialogs.h"
#include "payments/VelmoOptions.h"
#include "platform/rtl/Exception.h"
#include "storage/DataModule.h"
#include "storage/ImportColumnScheme.h"
#include "storage/Velmo.Import.h"

#include <QFileInfo>

namespace {

const QString kCsvTable = QStringLiteral("Standard");
constexpr int kRetryMilliseconds = 1000;

void Message(const QString& text, TMsgDlgType type)
{
    TDialog::ShowMessage(text, type, {TMsgDlgBtn::mbOK}, TMsgDlgBtn::mbOK);
}

}

const QStringList TQevDataSetImportForm::kDelimiterItems{QStringLiteral(";"), QStringLiteral(":"), QStringLiteral(","),
                                                         QStringLiteral("\t(Tabulator)")};
const QStringList TQevDataSetImportForm::kDecimalSeparatorItems{QStringLiteral(", (Komma)"), QStringLiteral(". (Punkt)")};
const QString TQevDataSetImportForm::kNoColumn = QStringLiteral("Nicht importieren");

TQevDataSetImportForm::TQevDataSetImportForm(TDatamod& datamod, QObject* parent) : QObject(parent), m_datamod(datamod)
{
    // The timer is only set up here. ReadColumnNames starts it after a failed read, and it then
    // fires once a second until a read succeeds or FormClose stops it.
    m_retry.setInterval(kRetryMilliseconds);
    connect(&m_retry, &QTimer::timeout, this, &TQevDataSetImportForm::TimerRetryReadTimer);
}

// Keeps the pointer, not a copy, so the fields must outlive their use by the form. Earlier
// selections are dropped because their number has to match the new field count.
void TQevDataSetImportForm::SetImportFields(const TImportFields* fields)
{
    m_fields = fields;
    RefillSelections();
}

QString TQevDataSetImportForm::FirstLabel() const
{
    return Kind == TTransactionType::ttDirectDebit ? QStringLiteral("Zahlungspflichtiger") : QStringLiteral("Empfänger");
}

void TQevDataSetImportForm::FormCreate()
{
    ReadFailed = false;
    Shown = false;
    MultiMandateVisible = GlobalOptions().DebitAsSEPADebit;
    lab_h1_cbChange();
}

// Shown is set before the chain runs, so that a read error met from here on is reported to the
// user; before that, Excel and column errors only set ReadFailed.
void TQevDataSetImportForm::FormShow()
{
    Shown = true;
    if (FileMode)
        edt_filepathChange();
    lab_h1_cbChange();
}

void TQevDataSetImportForm::FormClose(int result)
{
    // Stopped before the result is looked at, so a cancelled form gets no late retry either.
    m_retry.stop();
    if (result == mrCancel || !m_fields || GetUniqueDataSourceID().isEmpty())
        return;
    TColumnAssignment assignment;
    assignment.Columns = Selections;
    assignment.Constants = Constants;
    // A constant of blanks alone becomes empty here, and " 5 " is stored as "5".
    for (QString& constant : assignment.Constants)
        constant = constant.trimmed();
    assignment.IgnoreLines = IgnoreLines;
    SaveAssignment(m_datamod.ADOConnectionAccess(), GetUniqueDataSourceID().left(255), TableName().left(255), ColumnNames,
                   assignment, Kind);
    // The row just stored replaces the one read.
    m_scheme.reset();
}

// The listener is asked before the form's own checks, so it can end the wizard even when the input
// is incomplete. A false result with cancelled still false means that a message was shown and the
// form stays open.
bool TQevDataSetImportForm::btn_okClick(bool& cancelled)
{
    cancelled = false;
    if (OnFileSelected) {
        OnFileSelected(GetPath(), cancelled);
        if (cancelled)
            return false;
    }
    if (FileMode && !QFileInfo(Path).isFile()) {
        Message(QStringLiteral("Die angegebene Datei wurde nicht gefunden."), TMsgDlgType::mtWarning);
        return false;
    }
    if (!FileMode && ConnectionString.isEmpty()) {
        Message(QStringLiteral("Sie haben keine Datenquelle ausgewählt. Klicken Sie auf 'Datenquelle auswählen'."),
                TMsgDlgType::mtError);
        return false;
    }
    if (!FileMode && TableName().isEmpty()) {
        Message(QStringLiteral("Sie haben in der Dropdown-Box \"Tabelle\" keine Datentabelle ausgewählt."),
                TMsgDlgType::mtError);
        return false;
    }
    // Index 0 stands for "Nicht importieren", so at least one field needs an index above it:
    // selections 0, 0, 3 pass, while 0, 0, 0 do not. Constants do not count as an assignment here.
    bool chosen = false;
    for (const int selection : Selections)
        chosen = chosen || selection > 0;
    if (!chosen) {
        Message(QStringLiteral("Sie haben bisher keine Spaltenzuordnung getroffen."), TMsgDlgType::mtInformation);
        return false;
    }
    return true;
}

void TQevDataSetImportForm::btn_openClick()
{
    if (QFileInfo(Path).isFile())
        TExecute::ShellExecute(nullptr, QStringLiteral("open"), Path, QString(), QString(), 1);
    else
        Message(QStringLiteral("Die angegebene Datei wurde nicht gefunden."), TMsgDlgType::mtWarning);
}

void TQevDataSetImportForm::btn_importdbClick(const QString& newConnectionString)
{
    // An empty or unchanged string keeps the tables, columns and selections as they are and opens
    // no connection.
    if (newConnectionString.isEmpty() || newConnectionString == ConnectionString)
        return;
    ConnectionString = newConnectionString;
    if (FillTableList()) {
        SelectSavedTable(true);
        cmb_tableChange();
    }
    emit Changed();
}

void TQevDataSetImportForm::rdb_importdateiClick()
{
    FileMode = true;
    OpenEnabled = QFileInfo(Path).isFile();
    IgnoreLinesEnabled = DelimiterEnabled = DecimalSeparatorEnabled = true;
    // The old names belong to the other kind of source. With a path the chain reads new ones;
    // without one the selections go back to none.
    ColumnNames.clear();
    if (!Path.isEmpty())
        edt_filepathChange();
    else
        RefillSelections();
    emit Changed();
}

void TQevDataSetImportForm::rdb_importdbClick()
{
    FileMode = false;
    OpenEnabled = false;
    IgnoreLinesEnabled = DelimiterEnabled = DecimalSeparatorEnabled = false;
    TableEnabled = true;
    m_scheme.reset();
    ColumnNames.clear();
    const QString last = m_datamod.GetLastImportedADOConnection();
    if (!last.isEmpty())
        SetADOConnectionString(last);
    else
        RefillSelections();
    emit Changed();
}

// A path that is not an existing file ends the handler early: opening is disabled, but the tables
// and columns of the last source stay. For an existing file the type decides which options apply
// before the table list is filled.
void TQevDataSetImportForm::edt_filepathChange()
{
    if (!FileMode || !QFileInfo(Path).isFile()) {
        OpenEnabled = false;
        emit Changed();
        return;
    }
    ReadFailed = false;
    OpenEnabled = true;
    switch (TImportFile::GetFileType(Path)) {
    case TFileFilters::ffCsv:
        DelimiterEnabled = DecimalSeparatorEnabled = true;
        TableEnabled = false;
        IgnoreLinesEnabled = true;
        // Must come before the table list and columns are read, since ReadColumnNames splits the
        // file with the delimiter chosen here.
        DetectSeparators();
        break;
    case TFileFilters::ffExcel:
        DelimiterEnabled = DecimalSeparatorEnabled = false;
        TableEnabled = IgnoreLinesEnabled = true;
        break;
    case TFileFilters::ffAccess:
        DelimiterEnabled = DecimalSeparatorEnabled = false;
        TableEnabled = true;
        IgnoreLinesEnabled = false;
        break;
    default:
        break;
    }
    if (FillTableList()) {
        // The saved table is an index into the list of the saved file, so for another path the
        // first table is taken instead.
        SelectSavedTable(Path == SavedPath);
        cmb_tableChange();
    }
    emit Changed();
}

// Builds pairs of label and pattern separated by "|". The two arguments complete the last pair to
// "Access-Dateien (*.mdb,*.accdb)|*.mdb;*.accdb": commas in the label, semicolons in the pattern.
QString TQevDataSetImportForm::edt_filepathEnter() const
{
    // Access files of either age are read alike, so the newer kind is always offered.
    return QStringLiteral("Alle Dateien (*.*)|*.*|Textdateien (*.txt)|*.txt|CSV-Dateien (*.csv)|*.csv|Excel-Dateien "
                          "(*.xls,*.xlsx,*.xlsm)|*.xls;*.xlsx;*.xlsm|Access-Dateien (*.mdb%1)|*.mdb%2")
        .arg(QStringLiteral(",*.accdb"), QStringLiteral(";*.accdb"));
}

// The order matters: the names are read first because the scheme or proposal is matched against
// them, and the selections are emptied before they are set anew. Choosing a table also clears an
// earlier failure, as ReadColumnNames would otherwise return at once.
void TQevDataSetImportForm::cmb_tableChange()
{
    if (TableIndex >= 0)
        ReadFailed = false;
    ReadColumnNames();
    RefillSelections();
    ApplySchemeOrAssign();
    emit Changed();
}

// Reads the names again with the new delimiter but leaves selections and constants alone, unlike a
// change of table.
void TQevDataSetImportForm::cmb_delimiterChange()
{
    cmb_DecSepChange();
    ReadColumnNames();
    emit Changed();
}

// Only warns; the separators stay as chosen, and OK is not blocked by it.
void TQevDataSetImportForm::cmb_DecSepChange()
{
    if (GetDelimiterChar() == u',' && GetDecimalSeparatorChar() == u',')
        Message(QStringLiteral("Als Trennzeichen und auch als Dezimalseparator wurde das Komma (,) angegeben. Sollte dies "
                               "in der zu importierenden Datei tatsächlich der Fall sein, kann Velmo Datenspalten nicht "
                               "von Zahlenwerten unterscheiden. Der Import könnte fehlerhaft sein. Velmo stellt "
                               "Trennzeichen normalerweise automatisch korrekt ein."),
                TMsgDlgType::mtWarning);
}

void TQevDataSetImportForm::lab_h1_cbChange()
{
    MultiMandateEnabled = Kind == TTransactionType::ttDirectDebit;
    emit Changed();
}

void TQevDataSetImportForm::RBTT1Click()
{
    TemplateType = 0;
}

void TQevDataSetImportForm::RBTT2Click()
{
    TemplateType = 1;
}

void TQevDataSetImportForm::RBTT3Click()
{
    TemplateType = 2;
}

// In file mode the retry goes back to the path, so separators and tables are determined afresh as
// well. For a data source the table list is kept and only the selected table's columns are read
// again.
void TQevDataSetImportForm::TimerRetryReadTimer()
{
    ReadFailed = false;
    if (FileMode)
        edt_filepathChange();
    else
        cmb_tableChange();
}

void TQevDataSetImportForm::SetADOConnectionString(const QString& pConString)
{
    FileMode = false;
    ConnectionString = pConString;
    if (FillTableList()) {
        SelectSavedTable(true);
        cmb_tableChange();
    }
    emit Changed();
}

void TQevDataSetImportForm::SetCountLines(bool value)
{
    CountLines = value;
}

void TQevDataSetImportForm::SetImportLinesCount(int value)
{
    ImportLinesCount = value;
}

// The stored number survives while CountLines is off, but is reported as 0.
int TQevDataSetImportForm::GetImportLineCount() const
{
    return CountLines ? ImportLinesCount : 0;
}

QString TQevDataSetImportForm::GetPath() const
{
    return FileMode ? Path : QStringLiteral("Database");
}

QString TQevDataSetImportForm::GetUniqueDataSourceID() const
{
    return FileMode ? Path : ConnectionString;
}

// The first character of the item is the delimiter and the rest is text for the user: index 3,
// "\t(Tabulator)", gives a tab. An index outside the list, such as -1, falls back to the
// semicolon.
QChar TQevDataSetImportForm::GetDelimiterChar() const
{
    return kDelimiterItems.value(DelimiterIndex, kDelimiterItems.first()).at(0);
}

QChar TQevDataSetImportForm::GetDecimalSeparatorChar() const
{
    return kDecimalSeparatorItems.value(DecimalSeparatorIndex, kDecimalSeparatorItems.first()).at(0);
}

// With no table selected, TableIndex is -1 and the result is an empty string, which the callers
// take as "no table".
QString TQevDataSetImportForm::TableName() const
{
    return Tables.value(TableIndex);
}

// List and index are emptied first, so after a failure no table of the previous source can be
// read. The callers go on to select a table only when the result is true.
bool TQevDataSetImportForm::FillTableList()
{
    Tables.clear();
    TableIndex = -1;
    if (!FileMode)
        return FillDataSourceTables();
    switch (TImportFile::GetFileType(Path)) {
    case TFileFilters::ffCsv:
        // A text file has no tables, but ReadColumnNames and btn_okClick's data-source check rely
        // on TableName, and the scheme is stored under it, so one fixed name fills the place.
        Tables << kCsvTable;
        TableIndex = 0;
        return true;
    case TFileFilters::ffExcel:
        try {
            TImportSource source;
            source.Path = Path;
            Tables = SourceTableNames(source);
            return true;
        } catch (const EImportException& error) {
            // An error, not a warning: an unattended run that cannot read its file failed.
            ReadFailed = true;
            if (Shown)
                Message(QStringLiteral("Fehler beim Öffnen der Datei.\r\nDie Datei %1 ist möglicherweise beschädigt.").arg(Path)
                            + QStringLiteral("\r\n") + error.Message(),
                        TMsgDlgType::mtError);
            return false;
        }
    case TFileFilters::ffAccess:
        return FillAccessTables();
    default:
        // A payment file: no tables, and nothing to say.
        return false;
    }
}

bool TQevDataSetImportForm::FillAccessTables()
{
    TImportSource source;
    source.Path = Path;
    // For the saved file its saved connection string is used again, if there is one; any other
    // Access file gets a string built from its path.
    source.ConnectionString =
        Path == SavedPath && !SavedConString.isEmpty() ? SavedConString : AccessConnectionString(Path);
    QString reason;
    try {
        Tables = SourceTableNames(source);
    } catch (const EImportException& error) {
        Tables.clear();
        reason = QStringLiteral("\r\n") + error.Message();
    }
    // A file with a database password lists no tables here, like a damaged one.
    if (Tables.isEmpty()) {
        ReadFailed = true;
        Message(QStringLiteral("Fehler beim Verbindungsaufbau zur Quelldatenbank. Bitte stellen Sie sicher, dass die Datei "
                               "nicht passwortgeschützt ist.")
                    + reason,
                TMsgDlgType::mtError);
        return false;
    }
    // ReadColumnNames opens Access files with this string, so it is kept only once it has listed
    // at least one table.
    SavedConString = source.ConnectionString;
    return true;
}

bool TQevDataSetImportForm::FillDataSourceTables()
{
    // The string is lowered so that "Persist Security Info=False" is found in any spelling. With
    // that setting ADO does not hand back the password, and a later connection from the string
    // alone could lack it.
    if (TADOUtils::GetPartOfConnectionString(ConnectionString.toLower(), QStringLiteral("persist security info="))
        == QStringLiteral("false")) {
        Message(QStringLiteral("Bitte setzen Sie im Datenbank-Verbindungsdialog die Option 'Kennwort speichern zulassen' und "
                               "versuchen Sie es erneut.Sollten Sie diese Option bereits gesetzt haben, wird der Provider "
                               "nicht unterstützt."),
                TMsgDlgType::mtError);
        return false;
    }
    TImportSource source;
    source.ConnectionString = ConnectionString;
    try {
        Tables = SourceTableNames(source);
        return true;
    } catch (const EImportException& error) {
        ReadFailed = true;
        Message(QStringLiteral("Fehler beim Verbindungsaufbau zur Quelldatenbank. ") + error.Message(), TMsgDlgType::mtError);
        return false;
    }
}

// The saved index counts only while it fits the list: a saved 2 selects the third of three tables,
// but with two tables the first is taken. An empty list gives -1.
void TQevDataSetImportForm::SelectSavedTable(bool savedSource)
{
    TableIndex = Tables.isEmpty() ? -1 : 0;
    if (savedSource && SavedTable >= 0 && SavedTable < Tables.size())
        TableIndex = SavedTable;
}

void TQevDataSetImportForm::ReadColumnNames()
{
    // Returning here leaves the names read last in place; only a failed read empties them.
    if (ReadFailed || GetUniqueDataSourceID().isEmpty() || TableName().isEmpty() || !m_fields)
        return;
    TImportSource source;
    source.Path = FileMode ? Path : QString();
    source.ConnectionString = FileMode ? (TImportFile::GetFileType(Path) == TFileFilters::ffAccess ? SavedConString : QString())
                                       : ConnectionString;
    source.Table = TableName();
    source.Delimiter = GetDelimiterChar();
    source.DecimalSeparator = GetDecimalSeparatorChar();
    try {
        const auto importer = MakeImporter(source, TTransactionType::ttTransaction);
        // The leading "::" is needed because the member of the same name would otherwise hide the
        // free function.
        ColumnNames = ::ReadColumnNames(*importer, *m_fields);
        m_retry.stop();
    } catch (const EImportException& error) {
        ReadFailed = true;
        ColumnNames.clear();
        // While the timer is running the failure has already been handled once, so a repeated one
        // stays silent instead of showing a message every second.
        if (m_retry.isActive())
            return;
        if (Shown)
            Message(error.Message(), TMsgDlgType::mtError);
        m_retry.start();
    }
}

// Gives every field index 0 and an empty constant: eight fields yield eight zeros and eight empty
// strings. Without fields both lists are empty.
void TQevDataSetImportForm::RefillSelections()
{
    const int count = m_fields ? m_fields->Count() : 0;
    Selections.assign(size_t(count), 0);
    Constants = QStringList(count, QString());
}

void TQevDataSetImportForm::ApplySchemeOrAssign()
{
    if (!m_fields)
        return;
    const QString key = GetUniqueDataSourceID();
    // The scheme read last serves again while source and table stay the same, so a retry need not
    // query the database. FormClose drops it after storing.
    if (!m_scheme || !m_scheme->IsFor(key, TableName())) {
        try {
            m_scheme = TColumnScheme::Read(m_datamod.ADOConnectionAccess(), key, TableName(), m_fields->Count());
        } catch (const Exception&) {
            // A scheme that cannot be read counts as none.
            m_scheme.reset();
        }
    }
    const TColumnAssignment assignment = m_scheme ? m_scheme->Assignment(ColumnNames, IgnoreLines)
                                                  : TColumnAssignment::Automatic(ColumnNames, m_fields->Count(), IgnoreLines);
    Selections = assignment.Columns;
    Constants = assignment.Constants;
    IgnoreLines = assignment.IgnoreLines;
    // A negative type means that the assignment says nothing about the kind of bookings, and the
    // present choice stays.
    if (assignment.TransactionType >= 0)
        Kind = TTransactionType(assignment.TransactionType);
}

// Offers the present choice to the detection and matches the result by the first character of the
// items. A detected "." selects decimal index 1; a delimiter that is not in the list, such as "|",
// leaves the index unchanged.
void TQevDataSetImportForm::DetectSeparators()
{
    const TCsvSeparators separators = TCsvSeparators::Detect(Path, GetDelimiterChar(), GetDecimalSeparatorChar());
    for (int i = 0; i < kDelimiterItems.size(); ++i)
        if (kDelimiterItems[i].at(0) == separators.Delimiter)
            DelimiterIndex = i;
    for (int i = 0; i < kDecimalSeparatorItems.size(); ++i)
        if (kDecimalSeparatorItems[i].at(0) == separators.DecimalSeparator)
            DecimalSeparatorIndex = i;
}
