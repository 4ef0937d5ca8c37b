/*
 * Checks how TTemplateSettings maps, lists and copies template files, and that the shipped reports
 * print. The first tests work on names and folders only. The printing tests fill two data sets
 * with FillSampleData, bind them to a Report, render it to a PDF in a temporary folder and search
 * the text extracted from that file.
 */
#include "ui/core/TemplateSettings.h"

#include "platform/db/DataSet.h"
#include "platform/report/Report.h"
#include "support/QtPrinters.h"
#include "support/ReportPdf.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// VELMO_FIXTURES_DIR has to be a string literal, since it is joined with its neighbour at compile
// time. The closing slash lets file names be appended directly.
const QString kShippedTemplates = QStringLiteral(VELMO_FIXTURES_DIR "/../../resources/templates/");

TEST(TemplateSettingsTest, MapsDisplayNamesAndFilesIgnoringCase)
{
    // Display name first, expected file second. Upper and lower case do not matter, and a name
    // that is not in the catalogue comes back unchanged, as MeineListe.fr3 does.
    const std::pair<const char*, const char*> fileOfName[] = {
        {"sepa basis-lastschriftmandat", "SepaMandatBasis.fr3"},
        {"Einzugsermächtigung - Bondrucker", "EinzugsermaechtigungBon.fr3"},
        {"Konten-Übersicht", "Kontouebersicht.fr3"},
        {"MeineListe.fr3", "MeineListe.fr3"},
    };
    for (const auto& [name, file] : fileOfName)
        EXPECT_EQ(TTemplateSettings::GetTemplateFileByTemplateName(QString::fromUtf8(name)), QString::fromUtf8(file));

    // The other direction: the folder is dropped and case ignored, so LISTE.FR3 gives
    // Buchungsliste. A template file without a display name keeps its file name, and a similar
    // beginning is not enough, as SepaMandatBasisBon.fr3 shows. Other kinds of file give an empty
    // string.
    const std::pair<const char*, const char*> nameOfFile[] = {
        {"LISTE.FR3", "Buchungsliste"},
        {"/irgendwo/EinzugsermaechtigungBon.fr3", "Einzugsermächtigung - Bondrucker"},
        {"/irgendwo/MeineListe.fr3", "MeineListe.fr3"},
        {"SepaMandatBasisBon.fr3", "SepaMandatBasisBon.fr3"},
        {"notes.txt", ""},
    };
    for (const auto& [file, name] : nameOfFile)
        EXPECT_EQ(TTemplateSettings::GetTemplatenameForFilename(QString::fromUtf8(file)), QString::fromUtf8(name));
}

TEST(TemplateSettingsTest, ListsOnlyTheTemplatesOfAFolder)
{
    QTemporaryDir folder;
    for (const char* name : {"Liste.fr3", "MeineListe.fr3", "notes.txt"}) {
        QFile file(folder.filePath(QString::fromUtf8(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    // A folder whose name ends like a template must not be listed as one.
    QDir(folder.path()).mkdir(QStringLiteral("Unterordner.fr3"));
    EXPECT_EQ(TTemplateSettings::GetTemplates(folder.path()), QStringList({"Liste.fr3", "MeineListe.fr3"}));
    // The old entry shows that filling replaces the list instead of adding to it.
    QStringList names{QStringLiteral("alt")};
    TTemplateSettings::FillTemplatePickNameList(names, folder.path());
    EXPECT_EQ(names, QStringList({"Buchungsliste", "MeineListe.fr3"}));
}

TEST(TemplateSettingsTest, CopiesMissingTemplatesAndKeepsEditedOnes)
{
    // The variable names the resources folder, which lies one level above the templates, hence the
    // step up.
    qputenv("VELMO_RESOURCES_DIR", kShippedTemplates.toUtf8() + "/..");
    const QString copy = TTemplateSettings::GetUserTemplateFolder() + QStringLiteral("Liste.fr3");
    TTemplateSettings::CheckIfTemplatesExist();
    // The lists are equal only if the user's folder held no other templates before.
    EXPECT_EQ(TTemplateSettings::GetTemplates(TTemplateSettings::GetUserTemplateFolder()),
              TTemplateSettings::GetTemplates(kShippedTemplates));

    QFile edited(copy);
    ASSERT_TRUE(edited.open(QIODevice::WriteOnly));
    edited.write("<TfrxReport>bearbeitet</TfrxReport>");
    // Closing writes the buffered text to disk before the next check looks at the file, and lets
    // the same object open it again for reading.
    edited.close();
    // The file exists now, so this second call must leave its changed content alone.
    TTemplateSettings::CheckIfTemplatesExist();
    ASSERT_TRUE(edited.open(QIODevice::ReadOnly));
    EXPECT_EQ(edited.readAll(), QByteArray("<TfrxReport>bearbeitet</TfrxReport>"));
    edited.close();

    // With the copy gone, the next call has to bring back the shipped bytes, not the edited ones.
    QFile::remove(copy);
    TTemplateSettings::CheckIfTemplatesExist();
    QFile restored(copy);
    QFile shipped(kShippedTemplates + QStringLiteral("Liste.fr3"));
    ASSERT_TRUE(restored.open(QIODevice::ReadOnly) && shipped.open(QIODevice::ReadOnly));
    EXPECT_EQ(restored.readAll(), shipped.readAll());
    // The folder and the variable outlive this test, so they are cleared for whatever runs next in
    // the same process.
    QDir(TTemplateSettings::GetUserTemplateFolder()).removeRecursively();
    qunsetenv("VELMO_RESOURCES_DIR");
}

/// Bookings and accounts as the print paths give them, two rows each.
void FillSampleData(DataSet& bookings, DataSet& accounts)
{
    // The number after the kind is the length of a text field; the other kinds carry 0.
    std::vector<FieldDef> defs = {{"ID", FieldKind::Integer, 0},         {"EmpfaengerName", FieldKind::String, 27},
                                  {"EmpfaengerKtoNr", FieldKind::String, 34}, {"EmpfaengerBLZ", FieldKind::String, 11},
                                  {"Betrag", FieldKind::Float, 0},        {"Datum", FieldKind::DateTime, 0},
                                  {"PrintVerw1", FieldKind::Boolean, 0},  {"RcptName", FieldKind::String, 27},
                                  {"RcptKto", FieldKind::String, 34},     {"RcptBlz", FieldKind::String, 11},
                                  {"RcptInstitut", FieldKind::String, 50}, {"SendName", FieldKind::String, 27},
                                  {"SendKto", FieldKind::String, 34},     {"SendBlz", FieldKind::String, 11},
                                  {"SendInstitut", FieldKind::String, 50}, {"SEPAMandateReference", FieldKind::String, 35},
                                  {"SEPAMandateDate", FieldKind::DateTime, 0}};
    // Adds PrnVerw1 to PrnVerw14, one field of 27 characters for each purpose line. The
    // definitions must be complete before SetFieldDefs and CreateDataSet, and rows can only follow
    // after those.
    for (int i = 1; i <= 14; ++i)
        defs.push_back({QStringLiteral("PrnVerw%1").arg(i), FieldKind::String, 27});
    bookings.SetFieldDefs(defs);
    bookings.CreateDataSet();
    for (int row = 1; row <= 2; ++row) {
        bookings.Append();
        bookings.FieldByName("ID").SetValue(row);
        bookings.FieldByName("EmpfaengerName").SetValue(QStringLiteral("Empfänger %1").arg(row));
        bookings.FieldByName("RcptName").SetValue(QStringLiteral("Empfänger %1").arg(row));
        // Gives 1234.50 and 2469.00, together 3703.50; the test of the booking list searches for
        // these three amounts, so a change here needs one there.
        bookings.FieldByName("Betrag").SetValue(1234.5 * row);
        bookings.FieldByName("Datum").SetValue(QDateTime(QDate(2026, 3, 5), QTime(0, 0)));
        bookings.FieldByName("PrintVerw1").SetValue(false);
        bookings.FieldByName("PrnVerw1").SetValue(QStringLiteral("Rechnung %1").arg(row));
        bookings.FieldByName("PrnVerw2").SetValue(QStringLiteral("Kunde 4711"));
        bookings.Post();
    }
    accounts.SetFieldDefs({{"Konto", FieldKind::String, 50},        {"Auftraggeber", FieldKind::String, 27},
                           {"KontoNr", FieldKind::String, 34},      {"BLZ", FieldKind::String, 11},
                           {"Kreditinstitut", FieldKind::String, 50}, {"SEPACreditorID", FieldKind::String, 18},
                           {"Address", FieldKind::String, 180},     {"HBCITyp", FieldKind::Integer, 0}});
    accounts.CreateDataSet();
    // The accounts get a single row, with the name and holder that the booking list is expected to
    // show.
    accounts.Append();
    accounts.FieldByName("Konto").SetValue(QStringLiteral("Geschäftskonto"));
    accounts.FieldByName("Auftraggeber").SetValue(QStringLiteral("Muster GmbH"));
    accounts.Post();
    // Appending leaves the cursor on the last row, so both data sets are put back to their first
    // one before a report reads them.
    accounts.First();
    bookings.First();
}

TEST(TemplateSettingsTest, EveryShippedTemplateLoadsAndPrints)
{
    DataSet bookings;
    DataSet accounts;
    FillSampleData(bookings, accounts);
    QTemporaryDir output;
    const QStringList templates = TTemplateSettings::GetTemplates(kShippedTemplates);
    // Without this an empty folder would pass, as the loop would check nothing.
    ASSERT_FALSE(templates.isEmpty());
    for (const QString& name : templates) {
        // Adds the file name to a failure message, which would otherwise not tell which template
        // broke.
        SCOPED_TRACE(name.toStdString());
        Report report;
        ASSERT_TRUE(report.LoadFromFile(kShippedTemplates + name));
        // The reports reach bookings and accounts under these two names, so they have to match the
        // names used inside the template files.
        report.BindDataSet(QStringLiteral("frxDBConnector"), &bookings);
        report.BindDataSet(QStringLiteral("frxKontenConnector"), &accounts);
        const QString pdf = output.filePath(name + QStringLiteral(".pdf"));
        EXPECT_GE(RenderToPdf(report, pdf), 1);
        // A PDF can be written and still be blank; the extracted text shows that something was
        // printed.
        EXPECT_FALSE(PdfText(pdf).trimmed().isEmpty());
    }
}

TEST(TemplateSettingsTest, TheBookingListShowsRowsPurposeLinesAndTheSum)
{
    DataSet bookings;
    DataSet accounts;
    FillSampleData(bookings, accounts);
    Report report;
    ASSERT_TRUE(report.LoadFromFile(kShippedTemplates + QStringLiteral("Liste.fr3")));
    report.BindDataSet(QStringLiteral("frxDBConnector"), &bookings);
    report.BindDataSet(QStringLiteral("frxKontenConnector"), &accounts);
    QTemporaryDir output;
    RenderToPdf(report, output.filePath(QStringLiteral("liste.pdf")));
    const QString text = PdfText(output.filePath(QStringLiteral("liste.pdf")));
    // Amounts and dates are expected in German form: 2 times 1234.5 prints as 2.469,00, and
    // 3.703,50 is the sum of both rows. A failure prints the whole extracted text, so the
    // difference can be read from the log.
    for (const char* expected : {"Buchungsliste", "Geschäftskonto", "Muster GmbH", "Empfänger 1", "Rechnung 2",
                                 "1.234,50", "2.469,00", "3.703,50", "Kunde 4711", "05.03.2026", "Seite 1 von 1"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(expected))) << expected << "\n" << text.toStdString();
}

} // namespace
