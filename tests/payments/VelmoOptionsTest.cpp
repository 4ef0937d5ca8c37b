/*
 * Pins down how the global options behave: their initial values, the saved XML file, the printer
 * settings that pass through to the current printer, the zip password's place in a secret store
 * and the lookup of report templates. The options fixture gives its tests a fake printer and a
 * temporary folder. Options write their file when the owning pointer frees them, so a round trip
 * is a scope that ends, then a second object on the same file and a Load. The template fixture
 * points the resources folder at a temporary one, but works in the user's data folder and has to
 * clear that itself.
 */
#include "payments/VelmoOptions.h"

#include "framework/Qev.PathUtils.h"

#include "support/MemorySecretBackend.h"
#include "support/QtPrinters.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

namespace {

// The saved file is compared with this list entry by entry, so moving or dropping an option there
// needs the same change here. Elements of the file that are not named here are left out of the
// comparison.
const QStringList kOptionsInTableOrder = {
    "DTAPath", "DTAFilename", "DBBackupNumber", "AppendAutoincToDTAFilename", "AutoincCnt",
    "DTAImportFolder", "AnzZettel", "UbwRandO", "UbwRandL", "FormTyp", "DebitAsSEPADebit", "DruckAtg",
    "DruckInst", "DruckBLZ", "DruckDat", "DruckLeereBetraege", "KontoAktuell", "DBPath", "AnzVwz",
    "LastschriftAlsAAuftrag", "ShowSidebar", "VwzTerminRestore", "VorlageRestore", "ZipDTA",
    "ZipPassword", "ZipEncryption", "PrinterName", "PrinterOrientation", "BonDrucker", "BonDruckerName",
    "SEPAFileName", "ShowHBCISuccessMessage", "ShowAllBuchungen", "DTAImportIntoCurrentAccount",
    "ImportAsTemplateType", "ImportIgnoreErrors", "Skonto", "SmallDiscount", "PrintDebtOrderImmediately",
    "UseRibbonMenu"};

/// A printer list of two, "Büro" selected.
class FakePrinter final : public ICurrentPrinter
{
public:
    QStringList PrinterNames() const override { return {"Büro", "Etiketten"}; }
    QString SelectedName() const override { return m_selected; }
    // Refuses a name outside the list and keeps the old selection. An empty name is not in the
    // list either, so it takes the same path.
    bool Select(const QString& name) override
    {
        if (!PrinterNames().contains(name))
            return false;
        m_selected = name;
        return true;
    }
    TPrinterOrientation Orientation() const override { return m_orientation; }
    void SetOrientation(TPrinterOrientation orientation) override { m_orientation = orientation; }

private:
    QString m_selected = QStringLiteral("Büro");
    TPrinterOrientation m_orientation = TPrinterOrientation::poPortrait;
};

/// The root's child elements of an options file, in file order, with their texts.
QList<std::pair<QString, QString>> ValueElements(const QString& fileName)
{
    QFile file(fileName);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    QXmlStreamReader xml(&file);
    QList<std::pair<QString, QString>> elements;
    // Steps onto the root. From there each call in the loop goes to the next child, and the root's
    // end tag gives false and ends it.
    xml.readNextStartElement();
    while (xml.readNextStartElement()) {
        // Taken before the text is read, because readElementText moves the reader on to the end
        // tag.
        const QString name = xml.name().toString();
        // Reading up to the end tag leaves the reader where the next call finds the sibling. Text
        // of nested elements is folded in instead of raising a reader error.
        elements.append({name, xml.readElementText(QXmlStreamReader::IncludeChildElements)});
    }
    return elements;
}

// A file that cannot be opened reads as empty and does not fail the test by itself.
QByteArray ReadAll(const QString& fileName)
{
    QFile file(fileName);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class VelmoOptionsTest : public ::testing::Test
{
protected:
    // Only names the file; saved values come in with a separate Load. Each call uses the same
    // path, so a second object can load what the first one wrote.
    TOptionsPtr<TGlobalOptions> CreateOptions()
    {
        auto options = TQevGlobalOptions::Create<TGlobalOptions>();
        options->SetFileName(m_dir.filePath("Velmo.config"));
        return options;
    }
    QString FileName() const { return m_dir.filePath("Velmo.config"); }

    // Must stand before the guard, which refers to it: members are destroyed in reverse order, so
    // the printer outlives the guard.
    FakePrinter printer;
    CurrentPrinterGuard printerGuard{printer};
    // Options held in a test body are freed before the fixture's members, so the folder still
    // exists when they save.
    QTemporaryDir m_dir;
};

TEST_F(VelmoOptionsTest, FreshOptionsHoldTheirInitialValues)
{
    auto options = CreateOptions();
    EXPECT_EQ(options->AnzVwz, 3);
    EXPECT_EQ(options->KontoAktuell, QStringLiteral("Konto 1"));
    EXPECT_EQ(options->DTAFilename, QStringLiteral("DTAUS0.TXT"));
    EXPECT_EQ(options->SEPAFileName, QStringLiteral("sepa.xml"));
    EXPECT_EQ(options->ZipEncryption, 1);
    EXPECT_TRUE(options->UseRibbonMenu);
    EXPECT_EQ(options->DTAImportFolder, QDir::homePath());
    EXPECT_EQ(options->ImportAsTemplateType, 1u);
    EXPECT_EQ(options->FormTyp, 1);
    EXPECT_EQ(options->AnzZettel, 1);
    EXPECT_TRUE(options->DruckLeereBetraege);
    EXPECT_TRUE(options->VorlageRestore);
    EXPECT_FALSE(options->DebitAsSEPADebit);
    // Comes from the fake printer's selection, not from a fixed initial value.
    EXPECT_EQ(options->PrinterName(), QStringLiteral("Büro"));
    // Creating the options also makes them the object that GlobalOptions() returns.
    EXPECT_EQ(&GlobalOptions(), options.get());
}

TEST_F(VelmoOptionsTest, TheSavedFileListsTheFortyOptionsInTableOrderWithTheirInitialValues)
{
    CreateOptions().reset(); // freeing saves
    const auto elements = ValueElements(FileName());
    QStringList options;
    QHash<QString, QString> values;
    for (const auto& [name, text] : elements) {
        // Names are appended as often as they occur, so an option written twice would also break
        // the comparison below.
        if (kOptionsInTableOrder.contains(name)) {
            options << name;
            values.insert(name, text);
        }
    }
    EXPECT_EQ(options, kOptionsInTableOrder);
    EXPECT_EQ(values.value("DTAFilename"), QStringLiteral("DTAUS0.TXT"));
    EXPECT_EQ(values.value("KontoAktuell"), QStringLiteral("Konto 1"));
    EXPECT_EQ(values.value("AnzVwz"), QStringLiteral("3"));
    EXPECT_EQ(values.value("Skonto"), QStringLiteral("0"));
    EXPECT_EQ(values.value("PrinterName"), QStringLiteral("Büro"));
    // The orientation is saved as a number; the fake printer's poPortrait gives 0.
    EXPECT_EQ(values.value("PrinterOrientation"), QStringLiteral("0"));
    EXPECT_TRUE(QFileInfo(FileName()).permissions().testFlag(QFileDevice::WriteOwner));
    EXPECT_FALSE(QFileInfo(FileName()).permissions().testFlag(QFileDevice::ReadOther))
        << "the zip password is stored in clear";
}

TEST_F(VelmoOptionsTest, SavingAndLoadingWithTheCounterOnKeepsThePlainFileName)
{
    {
        // Freed at the end of this block, which writes the file that the second object loads.
        auto options = CreateOptions();
        options->AppendAutoincToDTAFilename = true;
        options->AutoincCnt = 7;
        options->Skonto = 2.5;
        options->PrinterOrientation(); // read through the printer
        options->SetPrinterOrientation(TPrinterOrientation::poLandscape);
        options->SetPrinterName(QStringLiteral("Etiketten"));
    }
    // Puts the printer back to values other than the saved ones, so the printer checks below pass
    // only if Load applies the file.
    printer.SetOrientation(TPrinterOrientation::poPortrait);
    printer.Select(QStringLiteral("Büro"));

    auto options = CreateOptions();
    options->Load();
    // The counter must not get into the stored name. DTAUS0.TXT with counter 7 reads as
    // DTAUS07.TXT; if that were saved, the next read would insert the 7 again and give
    // DTAUS077.TXT.
    EXPECT_EQ(options->DTAFilename, QStringLiteral("DTAUS0.TXT"));
    EXPECT_EQ(options->GetDTAFilename(), QStringLiteral("DTAUS07.TXT"));
    EXPECT_EQ(options->Skonto, 2.5);
    EXPECT_EQ(printer.SelectedName(), QStringLiteral("Etiketten")) << "loading selects the saved printer";
    EXPECT_EQ(printer.Orientation(), TPrinterOrientation::poLandscape);
}

TEST_F(VelmoOptionsTest, TheZipPasswordNeverReachesTheFileAndAnOldFilesPasswordMovesToTheSecretStore)
{
    // Declared before the options, so it is still there when they are freed at the end of the
    // test.
    MemorySecretBackend keyring;
    {
        auto options = CreateOptions();
        options->KeepZipPassword(QStringLiteral("Zip-Kennwort-1"));
    }
    EXPECT_FALSE(ReadAll(FileName()).contains("Zip-Kennwort-1"));
    EXPECT_EQ(keyring.Secrets().value("zip-password"), QStringLiteral("Zip-Kennwort-1"));

    // A file of an older version, with the password in clear.
    QString text = QString::fromUtf8(ReadAll(FileName()));
    // An empty element may be written as one self-closing tag or as an opening and closing pair;
    // the pattern takes both.
    text.replace(QRegularExpression(QStringLiteral("<ZipPassword\\s*/>|<ZipPassword>\\s*</ZipPassword>")),
                 QStringLiteral("<ZipPassword>Zip-Kennwort-2</ZipPassword>"));
    // Without this stop, a pattern that matched nothing would let the test go on with no old
    // password in the file.
    ASSERT_TRUE(text.contains("Zip-Kennwort-2"));
    QFile file(FileName());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text.toUtf8());
    // Closing flushes the text to disk before Load reads it.
    file.close();
    keyring.NewRun();

    auto options = CreateOptions();
    options->Load();
    // The file's password wins over Zip-Kennwort-1, which the store still held from the first
    // part, and replaces it there.
    EXPECT_EQ(options->ZipPasswordForRun(), QStringLiteral("Zip-Kennwort-2"));
    EXPECT_EQ(keyring.Secrets().value("zip-password"), QStringLiteral("Zip-Kennwort-2"));
    // Read while the options are still alive, so it is Load that rewrote the file and not the save
    // on freeing.
    EXPECT_FALSE(ReadAll(FileName()).contains("Zip-Kennwort-2")) << "the file is written again at once";
}

TEST_F(VelmoOptionsTest, GetDTAFilenameInsertsTheCounterBeforeTheExtensionWithoutCounting)
{
    const struct
    {
        const char* stored;
        bool append;
        const char* expected;
    } cases[] = {
        {"DTAUS0.TXT", true, "DTAUS012.TXT"},
        {"DTAUS", true, "DTAUS12"},
        {"DTAUS0.TXT", false, "DTAUS0.TXT"},
    };
    auto options = CreateOptions();
    // Set once for the whole table, so the check after the loop notices a change made by any of
    // the reads.
    options->AutoincCnt = 12;
    for (const auto& c : cases) {
        options->DTAFilename = QString::fromUtf8(c.stored);
        options->AppendAutoincToDTAFilename = c.append;
        EXPECT_EQ(options->GetDTAFilename(), QString::fromUtf8(c.expected)) << c.stored;
        // A read that counted up would give DTAUS013.TXT here instead of DTAUS012.TXT.
        EXPECT_EQ(options->GetDTAFilename(), QString::fromUtf8(c.expected)) << "read again";
    }
    EXPECT_EQ(options->AutoincCnt, 12);
}

TEST_F(VelmoOptionsTest, AnUnknownOrEmptyPrinterNameLeavesTheSelection)
{
    auto options = CreateOptions();
    options->SetPrinterName(QStringLiteral("Nicht installiert"));
    EXPECT_EQ(options->PrinterName(), QStringLiteral("Büro"));
    options->SetPrinterName(QString());
    EXPECT_EQ(options->PrinterName(), QStringLiteral("Büro"));
    // A valid name comes last to show that the setter does select, so the two checks above do not
    // pass merely because it does nothing.
    options->SetPrinterName(QStringLiteral("Etiketten"));
    EXPECT_EQ(options->PrinterName(), QStringLiteral("Etiketten"));
}

TEST(VelmoOptionsModuleTest, NamesTheDatabaseFilesAndBookingKinds)
{
    EXPECT_EQ(DatabaseFileName, QStringLiteral("velmo.mdb"));
    EXPECT_EQ(DatabaseBackupPattern, QStringLiteral("velmo%d.backup"));
    // The names are looked up by position, so their order matters as much as their wording.
    EXPECT_EQ(TransactionKindNames[0], QStringLiteral("Überweisung"));
    EXPECT_EQ(TransactionKindNames[1], QStringLiteral("Lastschrift"));
}

// Report templates

class TemplateTest : public ::testing::Test
{
protected:
    // Builds a resources folder with one shipped template and directs the lookup to it through the
    // environment variable.
    void SetUp() override
    {
        qputenv("VELMO_RESOURCES_DIR", m_resources.path().toUtf8());
        QDir().mkpath(m_resources.filePath("templates"));
        QFile shipped(ShippedTemplate());
        ASSERT_TRUE(shipped.open(QIODevice::WriteOnly));
        shipped.write("<TfrxReport/>");
        shipped.close();
        // Shipped files are read-only here, so a copy that simply took over the permissions would
        // fail the test for a writable copy.
        shipped.setPermissions(QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther);
    }
    void TearDown() override
    {
        qunsetenv("VELMO_RESOURCES_DIR");
        // The path may hold a folder or, after the blocker test, a plain file. The first call
        // removes the folder, the second the file, and each leaves the other case alone.
        QDir(UserTemplates()).removeRecursively();
        QFile::remove(UserTemplates());
    }

    QString ShippedTemplate() const { return m_resources.filePath("templates/liste.fr3"); }
    // Ends without a slash, so callers add one before the file name. The folder lies outside
    // m_resources and does not vanish with it.
    static QString UserTemplates()
    {
        return GetUserDataFolder(TQevShellFolder::SF_APPDATA, QStringLiteral("APPLICATION.TITLE"), true)
            + QStringLiteral("templates");
    }

    QTemporaryDir m_resources;
};

TEST_F(TemplateTest, TheFirstCallCopiesTheShippedTemplateWritableAndTheSecondFindsTheCopy)
{
    const QString first = TGlobalOptions::GetTemplate(QStringLiteral("liste.fr3"));
    EXPECT_EQ(first, UserTemplates() + QStringLiteral("/liste.fr3"));
    QFile copy(first);
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    EXPECT_EQ(copy.readAll(), QByteArray("<TfrxReport/>"));
    EXPECT_TRUE(copy.permissions().testFlag(QFileDevice::WriteOwner))
        << "the report designer must be able to save the copy";

    // With the original gone, getting the same path again proves that the existing copy is found
    // without the shipped file.
    QFile::remove(ShippedTemplate());
    EXPECT_EQ(TGlobalOptions::GetTemplate(QStringLiteral("liste.fr3")), first);
}

TEST_F(TemplateTest, AFileWhereTheTemplatesFolderShouldBeGivesTheShippedPath)
{
    // Opening for writing creates an empty file under the folder's name, so the folder cannot be
    // made and the lookup falls back to the shipped template.
    QFile blocker(UserTemplates());
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    EXPECT_EQ(TGlobalOptions::GetTemplate(QStringLiteral("liste.fr3")), ShippedTemplate());
}

TEST_F(TemplateTest, AMissingShippedTemplateGivesItsPathAndNoCopy)
{
    // The path is returned although no file is there, so a result from GetTemplate does not prove
    // that the template exists.
    EXPECT_EQ(TGlobalOptions::GetTemplate(QStringLiteral("fehlt.fr3")),
              m_resources.filePath("templates/fehlt.fr3"));
    EXPECT_FALSE(QFile::exists(UserTemplates() + QStringLiteral("/fehlt.fr3")));
}

} // namespace
