/*
 * Tests the import wizard through its form, without a screen: separator detection, column names
 * and proposals, table lists, stored schemes and the unattended run. The fixture's helpers build
 * on each other: NewWizard makes a wizard that collects its output rows as text, NewForm gives
 * that wizard's form its field list, and OpenForm also sets a path and shows the form. Calling one
 * of them again replaces the wizard, so a form reference from an earlier call must not be used
 * afterwards. An expected message box is registered with its answer before the step that raises
 * it, because the form asks while that step is still running.
 */
#include "storage/QevDataSetImport.h"

#include "DataModuleFixture.h"
#include "ImportTestSupport.h"
#include "platform/db/Command.h"
#include "platform/registry/RegIniFile.h"
#include "platform/dbsource/DbSource.h"
#include "platform/dbsource/OdbcDataSource.h"
#include "platform/rtl/FormatSettings.h"
#include "support/StatementTrace.h"
#include "support/TestOdbc.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>

#include <xlsxwriter.h>

namespace {

/// Shows nothing: hands the form to Script, then closes it with OK when the form agrees.
class ScriptedView final : public IQevDataSetImportView
{
public:
    // Follows the order of a real session: show, user actions, OK or Cancel, close. FormClose gets
    // the final result, since closing with mrOk is what stores the settings.
    int ShowModal(TQevDataSetImportForm& form) override
    {
        form.FormShow();
        if (Script)
            Script(form);
        bool cancelled = false;
        // With Ok set to false, btn_okClick is not called at all, so none of its checks or
        // messages run. A refused OK ends as mrCancel here rather than leaving the form open.
        const int result = Ok && form.btn_okClick(cancelled) ? mrOk : mrCancel;
        form.FormClose(result);
        return result;
    }
    std::function<void(TQevDataSetImportForm&)> Script;
    bool Ok = true;
};

class ImportWizardTest : public DataModuleTest
{
protected:
    ImportWizardTest() { ConnectNewDatabase(); }

    TQevDataSetImport& NewWizard(TTransactionType type = TTransactionType::ttTransaction)
    {
        wizard = std::make_unique<TQevDataSetImport>(*datamod);
        wizard->RegKey = "Software\\Test\\Velmo";
        wizard->TransactionType = type;
        // Each value is flattened to text, so tests compare strings such as "2.25". The rows are
        // appended and never cleared, so a test that runs two wizards sees the output of both.
        wizard->OnRowOutput = [this](QObject*, std::vector<QVariant>& values, TTransactionType&) {
            QStringList row;
            for (const QVariant& value : values)
                row << value.toString();
            rows << row;
        };
        return *wizard;
    }

    /// A new wizard's form, created and not shown yet.
    TQevDataSetImportForm& NewForm()
    {
        // The fixture owns the field list and the form only gets the raw pointer, so the list has
        // to live as long as the form is used.
        fields = TImportFields::CreateDefaultImportFields(nullptr, TTransactionType::ttTransaction);
        TQevDataSetImportForm& form = NewWizard().Form();
        form.SetImportFields(fields.get());
        form.FormCreate();
        return form;
    }

    /// The form over the file, shown, as the wizard leaves it before the user acts.
    TQevDataSetImportForm& OpenForm(const QString& path)
    {
        // The path must be set before FormShow, because showing the form is what reads the file
        // and fills separators, names and proposals.
        TQevDataSetImportForm& form = NewForm();
        form.Path = path;
        form.FormShow();
        return form;
    }

    std::unique_ptr<TQevDataSetImport> wizard;
    std::unique_ptr<TImportFields> fields;
    QList<QStringList> rows;
};

TEST_F(ImportWizardTest, ACsvFileGetsItsSeparatorsColumnNamesAndProposedColumns)
{
    // Semicolons clearly outnumber the commas in both lines, and "12,50" shows the comma as
    // decimal separator. The third header is empty, so that column is named after its position,
    // "C".
    TQevDataSetImportForm& form = OpenForm(WriteTestFile("a.csv", "Name;Betrag;;Datum,x;Verwendungszweck 1;Verwendungszweck 2;Kontoinhaber;Konto\n"
                                                                  "A;12,50;1;3;v1;v2;K;1\n"));
    EXPECT_EQ(form.GetDelimiterChar(), u';');
    EXPECT_EQ(form.GetDecimalSeparatorChar(), u',');
    EXPECT_EQ(form.Tables, QStringList({"Standard"}));
    EXPECT_EQ(form.ColumnNames,
              QStringList({"Name", "Betrag", "C", "Datum,x", "Verwendungszweck 1", "Verwendungszweck 2", "Kontoinhaber", "Konto"}));
    // The index is the import field and the value is the one-based column. "Betrag" is the second
    // name, so field 4 holds 2; "Kontoinhaber" is the seventh, so field 2 holds 7 although "Konto"
    // follows as the eighth.
    EXPECT_EQ(form.Selections[0], 1) << "name";
    EXPECT_EQ(form.Selections[2], 7) << "Kontoinhaber comes first and matches the account pattern";
    EXPECT_EQ(form.Selections[4], 2) << "amount";
    EXPECT_EQ(form.Selections[8], 5) << "purpose line 1";
    EXPECT_EQ(form.Selections[9], 6) << "purpose line 2";
    EXPECT_EQ(form.IgnoreLines, 1);
}

TEST_F(ImportWizardTest, ChangingTheDelimiterWarnsOfTwoCommasAndReadsTheNamesAgain)
{
    // Every line has exactly one comma and one semicolon, so counting them gives a tie. The form
    // is expected to settle on the semicolon, which makes "a,b" a single name.
    QByteArray text = "a,b;c\n";
    for (int line = 0; line < 20; ++line)
        text += "1,2;3\n";
    TQevDataSetImportForm& form = OpenForm(WriteTestFile("b.csv", text));
    EXPECT_EQ(form.ColumnNames, QStringList({"a,b", "c"}));
    form.DelimiterIndex = 2;
    // Index 2 is the comma, which was already detected as decimal separator from values such as
    // "1,2". The warning does not stop the change: the header is split again, now into "a" and
    // "b;c".
    dialogs.Expect(TDialogKind::MessageDialog, "Als Trennzeichen und auch als Dezimalseparator wurde das Komma", mrOk);
    form.cmb_delimiterChange();
    EXPECT_EQ(dialogs.Requests().size(), 1u);
    EXPECT_EQ(form.ColumnNames, QStringList({"a", "b;c"}));
}

TEST_F(ImportWizardTest, EachFileGetsItsOwnSchemeBackEvenWhenItsNameHoldsAWildcard)
{
    // In an SQL LIKE pattern the underscore stands for any one character, so "Zahlungen_1.csv"
    // would also match "ZahlungenX1.csv". Looking up or deleting a scheme by such a pattern would
    // mix the two files.
    const QString first = WriteTestFile("Zahlungen_1.csv", "Name;Summe;Zweck\nA;1;x\n");
    const QString second = WriteTestFile("ZahlungenX1.csv", "Name;Summe;Zweck\nA;1;x\n");
    for (const auto& [path, amountColumn] : {std::pair{first, 2}, std::pair{second, 3}}) {
        TQevDataSetImportForm& form = OpenForm(path);
        // The two files have the same header but get different amount columns, 2 and 3, so a
        // scheme handed to the wrong file shows up below. FormClose with mrOk then writes the
        // scheme.
        form.Selections[4] = amountColumn;
        form.Constants[8] = QString(40, u'k');
        form.FormClose(mrOk);
    }
    Command count(datamod->ADOConnectionAccess(), "SELECT COUNT(*) FROM importspaltenschema");
    EXPECT_EQ(count.QuerySingleValue().toInt(), 2) << "saving one scheme left the other's row";
    EXPECT_EQ(OpenForm(first).Selections[4], 2);
    EXPECT_EQ(OpenForm(second).Selections[4], 3);
    EXPECT_EQ(OpenForm(second).Constants[8], QString(27, u'k')) << "a constant keeps 27 characters";
}

TEST_F(ImportWizardTest, OkRefusesWithTheReasonAndOnlyACancellingFileChoiceClosesTheForm)
{
    // The headers "x" and "y" match no proposal, so the form opens with no column assigned. The
    // case with the empty setUp relies on this.
    const QString csv = WriteTestFile("c.csv", "x;y\n1;2\n");
    const struct
    {
        // Changes the form after it was shown, so each case fails at the check it is meant for.
        // The table case, for example, sets a connection string to get past the data source check.
        std::function<void(TQevDataSetImportForm&)> setUp;
        // An empty text means that no message box may appear. The cancelling callback has this
        // although no column is assigned either, so the file choice must be asked before the
        // column assignment is checked.
        const char* message;
        bool cancelled;
    } cases[] = {
        {[](TQevDataSetImportForm& f) { f.Path = "/nicht/da.csv"; }, "Die angegebene Datei wurde nicht gefunden.", false},
        {[](TQevDataSetImportForm& f) { f.FileMode = false; f.ConnectionString.clear(); },
         "Sie haben keine Datenquelle ausgewählt. Klicken Sie auf 'Datenquelle auswählen'.", false},
        {[](TQevDataSetImportForm& f) { f.FileMode = false; f.ConnectionString = "DSN=x"; f.Tables.clear(); f.TableIndex = -1; },
         "Sie haben in der Dropdown-Box \"Tabelle\" keine Datentabelle ausgewählt.", false},
        {[](TQevDataSetImportForm&) {}, "Sie haben bisher keine Spaltenzuordnung getroffen.", false},
        {[](TQevDataSetImportForm& f) { f.OnFileSelected = [](const QString&, bool& cancel) { cancel = true; }; }, "", true},
    };
    for (const auto& c : cases) {
        TQevDataSetImportForm& form = OpenForm(csv);
        c.setUp(form);
        // The requests add up over all cases, so only the difference to this count belongs to the
        // current one.
        const size_t before = dialogs.Requests().size();
        if (*c.message)
            dialogs.Expect(TDialogKind::MessageDialog, QString::fromUtf8(c.message), mrOk);
        bool cancelled = false;
        EXPECT_FALSE(form.btn_okClick(cancelled)) << c.message;
        EXPECT_EQ(cancelled, c.cancelled) << c.message;
        EXPECT_EQ(dialogs.Requests().size() - before, *c.message ? 1u : 0u) << c.message;
        if (*c.message) {
            EXPECT_EQ(dialogs.Requests().back().Text, QString::fromUtf8(c.message));
        }
    }
}

TEST_F(ImportWizardTest, AnUnreadableFileIsToldOnceAndReadByTheTimerWhenItBecomesReadable)
{
    // The bytes are the ZIP signature with no archive behind it: the extension and the start look
    // like a workbook, but opening it fails.
    const QString path = WriteTestFile("d.xlsx", "PK\x03\x04 kein Archiv");
    dialogs.Expect(TDialogKind::MessageDialog, "Fehler beim Öffnen der Datei.", mrOk);
    TQevDataSetImportForm& form = OpenForm(path);
    EXPECT_TRUE(form.ReadFailed);
    EXPECT_EQ(dialogs.Requests().size(), 1u);
    const QString csv = WriteTestFile("d.csv", "Name;Betrag\nA;1\n");
    // Pointing the form at a readable file stands in for the broken one becoming readable. The
    // timer's handler is called directly, so the test does not wait for the interval; a successful
    // read must also stop the timer.
    form.Path = csv;
    form.TimerRetryReadTimer();
    EXPECT_FALSE(form.ReadFailed);
    EXPECT_EQ(form.ColumnNames, QStringList({"Name", "Betrag"}));
    EXPECT_FALSE(form.TimerRetryRead().isActive());
}

TEST_F(ImportWizardTest, AutoCloseHandsOnEveryRowAndKeepsTheSettings)
{
    // The file uses a point as decimal separator. The wizard has to report that point itself while
    // the global format settings keep the value they had before the run.
    const TFormatSettings before = FormatSettings();
    TQevDataSetImport& w = NewWizard();
    w.AutoClose = true;
    w.DefaultPath = WriteTestFile("e.csv", "Name,Betrag,Konto\nA,1.5,11\nB,2.25,22\nC,3,33\n");
    w.Execute();
    ASSERT_EQ(rows.size(), 3);
    // The row is laid out by import field, not by file column: name in 0, account in 2, amount in
    // 4, and empty text in the unassigned fields 1 and 3. The header line was skipped, so index 1
    // is the second data line.
    EXPECT_EQ(rows[1].mid(0, 5), QStringList({"B", "", "22", "", "2.25"}));
    EXPECT_EQ(w.DecimalSeparator(), u'.');
    EXPECT_EQ(FormatSettings().DecimalSeparator, before.DecimalSeparator);
    TRegIniFile registry("Software\\Test\\Velmo");
    // The settings are read back from the key that NewWizard sets. The default of -1 differs from
    // every expected number, so a value that was not written fails the test.
    EXPECT_EQ(registry.ReadString("Import", "Path", ""), w.DefaultPath);
    EXPECT_EQ(registry.ReadInteger("Import", "Delimiter", -1), 2);
    // The number in the key is the import field and the value its one-based column: field 4, the
    // amount, comes from column 2, "Betrag".
    EXPECT_EQ(registry.ReadInteger("Import", "Col4", -1), 2);
    EXPECT_EQ(registry.ReadInteger("Import", "IgnoreLines", -1), 1);
    QStringList keys;
    registry.ReadSection("Import", keys);
    // Only the presence of these keys is checked, not their values.
    for (const char* key : {"CustomDB", "Table", "CustomConnectionString", "ConString", "CountLines", "ImportLinesCount", "Edit0"})
        EXPECT_TRUE(keys.contains(key)) << key;
}

TEST_F(ImportWizardTest, AutoCloseOverAnUnreadableFileEndsWithoutRowsAndWithoutAnException)
{
    TQevDataSetImport& w = NewWizard();
    w.AutoClose = true;
    w.DefaultPath = WriteTestFile("f.xlsx", "PK\x03\x04 kein Archiv");
    dialogs.Expect(TDialogKind::MessageDialog, "Fehler beim Öffnen der Datei.", mrOk);
    // An unattended run still tells the user about the unreadable file, once, and then returns
    // normally instead of waiting for a retry.
    EXPECT_NO_THROW(w.Execute());
    EXPECT_TRUE(rows.isEmpty());
    EXPECT_EQ(dialogs.Requests().size(), 1u);
}

TEST_F(ImportWizardTest, AnUnknownKindEndsWithItsMessage)
{
    TQevDataSetImport& w = NewWizard();
    w.AutoClose = true;
    // Unlike an unreadable file of a known kind, an unknown extension ends Execute with an
    // exception and no message box. The text names the extension without its dot.
    w.DefaultPath = WriteTestFile("g.ods", "PK\x03\x04");
    try {
        w.Execute();
        FAIL() << "no exception";
    } catch (const EImportPredictableException& error) {
        EXPECT_EQ(error.Message(), "Unbekannter Dateityp: ods Datei: " + w.DefaultPath);
    }
}

TEST_F(ImportWizardTest, TheCallersSourceWinsOverTheNewestOfTheHistory)
{
    const QString older = WriteTestFile("alt.csv", "Name;Betrag\nA;1\n");
    const QString newer = WriteTestFile("neu.csv", "Name;Betrag\nB;2\n");
    // The file added last counts as the newest. With "alt.csv" given, that one must open although
    // "neu.csv" is newer; with an empty default path, "neu.csv" must open.
    datamod->AddTransactionFileToRecentFiles(older);
    datamod->AddTransactionFileToRecentFiles(newer);
    for (const auto& [given, expected] : {std::pair{older, older}, std::pair{QString(), newer}}) {
        TQevDataSetImport& w = NewWizard();
        ScriptedView view;
        // Cancelling is enough here: the script notes the path right after the form is shown, and
        // nothing needs to be imported.
        view.Ok = false;
        QString opened;
        view.Script = [&](TQevDataSetImportForm& form) { opened = form.Path; };
        w.DefaultPath = given;
        w.Execute(&view);
        EXPECT_EQ(opened, expected);
    }
}

TEST_F(ImportWizardTest, WithoutAViewOnlyAnUnattendedRunMayExecute)
{
    // AutoClose is left at its default and no view is passed, so there would be nobody to answer
    // the form.
    EXPECT_THROW(NewWizard().Execute(), EInvalidOperation);
}

/// A workbook with one header row on each of the sheets.
QString WriteSheets(const QStringList& sheets)
{
    // The file name is fixed, so a second call replaces the first workbook. Sheet names must be
    // unique and at most 31 characters long, otherwise libxlsxwriter returns no sheet to write to.
    const QString path = TestEnvironment::Root() + "/blaetter.xlsx";
    lxw_workbook* workbook = workbook_new(path.toUtf8().constData());
    for (const QString& sheet : sheets) {
        lxw_worksheet* worksheet = workbook_add_worksheet(workbook, sheet.toUtf8().constData());
        worksheet_write_string(worksheet, 0, 0, "Name", nullptr);
        worksheet_write_string(worksheet, 0, 1, "Betrag", nullptr);
    }
    // Closing is what writes the file to disk and frees the workbook, so the path is of no use
    // before this call.
    workbook_close(workbook);
    return path;
}

TEST_F(ImportWizardTest, EachKindOfSourceFillsItsTableList)
{
    // The sheet names of Formate.xls, which freexl 1.0.6 cannot open (it gives no handle).
    const QStringList sheets{"Blätt1", "ÖÄÜ", "Blätt3", "Formate"};
    const QString formate = WriteSheets(sheets);
    const QString connectionMessage = "Fehler beim Verbindungsaufbau zur Quelldatenbank. Bitte stellen Sie sicher, dass die "
                                      "Datei nicht passwortgeschützt ist.";
    const struct
    {
        const char* why;
        QString path;
        // Zero-based position from the last session: 2 picks the third sheet, "Blätt3", while 9
        // lies beyond the four sheets and falls back to 0. -1 means that nothing was saved.
        int savedTable;
        QStringList tables;
        int tableIndex;
        // Databases have no header line to skip, so the input is off for them, even when a
        // password keeps their tables hidden.
        bool ignoreLinesEnabled;
        QString message;
    } cases[] = {
        {"a sheet list, the saved sheet chosen", formate, 2, sheets, 2, true, {}},
        {"a saved sheet beyond the list gives the first", formate, 9, sheets, 0, true, {}},
        {"an Access file lists its tables", TestDataPath("access/pivot.mdb"), -1, {"t_pivot"}, 0, false, {}},
        {"an .accdb file as well", TestDataPath("access/testV2007.accdb"), -1, {"Table1", "Table2", "Table3", "Table4"}, 0,
         false, {}},
        {"a database password hides the tables", TestDataPath("access/password.mdb"), -1, {}, -1, false, connectionMessage},
        {"a DTAUS file has no table and nothing to say",
         TestDataPath("dtaus-samples/king_dtaus/king_LK_six_bookings.dta"), -1, {}, -1, true, {}},
    };
    for (const auto& c : cases) {
        // OpenForm cannot be used, because the saved path and table must be in place before
        // FormShow fills and selects the table list.
        TQevDataSetImportForm& form = NewForm();
        form.SavedPath = c.path;
        form.SavedTable = c.savedTable;
        form.Path = c.path;
        const size_t before = dialogs.Requests().size();
        if (!c.message.isEmpty())
            dialogs.Expect(TDialogKind::MessageDialog, c.message, mrOk);
        form.FormShow();
        EXPECT_EQ(form.Tables, c.tables) << c.why;
        EXPECT_EQ(form.TableIndex, c.tableIndex) << c.why;
        EXPECT_EQ(form.IgnoreLinesEnabled, c.ignoreLinesEnabled) << c.why;
        EXPECT_EQ(dialogs.Requests().size() - before, c.message.isEmpty() ? 0u : 1u) << c.why;
    }
}

TEST_F(ImportWizardTest, AnAccessTableGivesItsColumnNamesAndProposals)
{
    // The database has a single table, which is selected on showing the form, so its columns are
    // there without a call to cmb_tableChange.
    TQevDataSetImportForm& form = OpenForm(TestDataPath("access/pivot.mdb"));
    EXPECT_EQ(form.ColumnNames, QStringList({"c_cod", "c_val", "c_dt"}));
    EXPECT_EQ(form.IgnoreLines, 0) << "a database table has no header line to skip";
}

TEST_F(ImportWizardTest, TheColumnNamesComeFromTheFirstNineLinesOnly)
{
    QByteArray text = "Name;Betrag\n";
    for (int line = 2; line <= 20; ++line)
        text += line == 12 ? "A;1;spät\n" : "A;1\n";
    EXPECT_EQ(OpenForm(WriteTestFile("lang.csv", text)).ColumnNames, QStringList({"Name", "Betrag"}));
}

TEST_F(ImportWizardTest, QuotedHeaderNamesAreProposedWithoutTheirQuotes)
{
    // The third header is a pair of quotes with nothing between them. It counts as empty once the
    // quotes are removed, so the column becomes "C" as it does without quotes.
    TQevDataSetImportForm& form = OpenForm(WriteTestFile("quoted.csv", "\"Name\";\"Betrag\";\"\"\n\"A\";\"1,00\";\"x\"\n"));
    EXPECT_EQ(form.ColumnNames, QStringList({"Name", "Betrag", "C"}));
    EXPECT_EQ(form.Selections[0], 1);
    EXPECT_EQ(form.Selections[4], 2);
}

TEST_F(ImportWizardTest, SeparatorsAsTheFirstLinesShowThem)
{
    const struct
    {
        const char* text;
        // The choice in place before the file is read. The last text contains no separator, so
        // index 1, the colon, has to survive; in the second case index 0 must give way to the
        // comma.
        int delimiterBefore;
        QChar delimiter;
        QChar decimalSeparator;
    } cases[] = {
        {"Name;Betrag;Konto;Datum,x\nA;12,50;1;3\n", 0, u';', u','},
        {"Name,Betrag,Konto\nA,12.50,1\n", 0, u',', u'.'},
        {"Name\nA\n", 1, u':', u','},
    };
    for (const auto& c : cases) {
        TQevDataSetImportForm& form = NewForm();
        form.DelimiterIndex = c.delimiterBefore;
        form.Path = WriteTestFile("s.csv", c.text);
        form.FormShow();
        EXPECT_EQ(form.GetDelimiterChar(), c.delimiter) << c.text;
        EXPECT_EQ(form.GetDecimalSeparatorChar(), c.decimalSeparator) << c.text;
    }
}

TEST_F(ImportWizardTest, AnOdbcDataSourceListsItsTablesUnlessItsPasswordMayNotBeKept)
{
    const QString database = TestEnvironment::Root() + "/buchhaltung.db";
    WriteSqliteDatabase(database, "CREATE TABLE Zahlungen (Name TEXT, Betrag TEXT, IBAN TEXT);"
                                  "INSERT INTO Zahlungen VALUES ('Anna', '12,50', 'DE89370400440532013000');");
    // Makes the SQLite file reachable as an ODBC data source. The check below stops the test early
    // if the registration did not work, before the form could fail for a less clear reason.
    UseTestOdbc({{"Buchhaltung", database}});
    ASSERT_TRUE(OdbcDataSourceNames().contains("Buchhaltung"));
    TQevDataSetImportForm& form = OpenForm(QString());
    // Switches the form from file to database mode, which has to happen before a connection string
    // is handed over.
    form.rdb_importdbClick();
    OdbcLink link{"Buchhaltung", "", "", "", true};
    form.btn_importdbClick(link.ConnectionString());
    EXPECT_EQ(form.Tables, QStringList({"Zahlungen"}));
    EXPECT_EQ(form.ColumnNames, QStringList({"Name", "Betrag", "IBAN"}));
    EXPECT_EQ(form.Selections[0], 1);
    EXPECT_EQ(form.Selections[2], 3);
    EXPECT_EQ(form.Selections[4], 2);
    bool cancelled = false;
    EXPECT_TRUE(form.btn_okClick(cancelled));

    // The same link is chosen again with only this option changed. The tables of the first choice
    // must disappear, so that OK cannot go on with a list from a refused connection.
    link.persistSecurityInfo = false;
    dialogs.Expect(TDialogKind::MessageDialog, "Bitte setzen Sie im Datenbank-Verbindungsdialog die Option 'Kennwort "
                                               "speichern zulassen' und versuchen Sie es erneut.", mrOk);
    form.btn_importdbClick(link.ConnectionString());
    EXPECT_TRUE(form.Tables.isEmpty());
    EXPECT_EQ(dialogs.Requests().size(), 1u);
}

TEST_F(ImportWizardTest, TheSchemeRowIsReadOnceWhileSourceAndTableStay)
{
    const QString path = WriteTestFile("Schema.csv", "Kunde;Summe\nA;1\n");
    // The row is written in capitals, path and table name alike, while the form works with
    // "Schema.csv" and "Standard". Spalte1 and Spalte5 count from one and belong to Selections 0
    // and 4.
    Command store(datamod->ADOConnectionAccess(),
                  "INSERT INTO importspaltenschema (Dateipfad, Tabelle, Spalte1, Spalte5) VALUES (:path, 'STANDARD', 'Kunde', 'Summe')");
    store.Bind("path", path.toUpper());
    store.Exec();
    TQevDataSetImportForm& form = OpenForm(path);
    EXPECT_EQ(form.Selections[4], 2) << "found ignoring case";
    // Tracing starts after the form was opened, so the first read of the scheme is not recorded.
    StatementTrace trace(datamod->ADOConnectionAccess());
    // Clearing the selection proves that the scheme is applied again: the 2 can only come back
    // from the row kept in memory, since no statement touches the table.
    form.Selections[4] = 0;
    form.cmb_tableChange();
    EXPECT_EQ(form.Selections[4], 2);
    EXPECT_TRUE(trace.Statements().filter("importspaltenschema").isEmpty()) << trace.Statements().join('\n').toStdString();
    form.FormClose(mrOk);
    form.cmb_tableChange();
    // Storing makes the kept row stale, so the next table change has to query once more. The
    // pattern is anchored at SELECT so that the statements which store the scheme are not counted.
    EXPECT_EQ(trace.Statements().filter(QRegularExpression("^SELECT .* FROM importspaltenschema")).size(), 1)
        << "read again after it was stored";
}

}
