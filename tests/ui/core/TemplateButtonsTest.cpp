/*
 * Checks reset, export and import of report templates on real files. The constructor has the
 * templates of the source tree copied to the user's folder; the tests change or copy those files
 * and compare bytes, with a temporary folder as the place outside. The three operations return an
 * empty string on success and a text on failure.
 */
#include "ui/core/TemplateSettings.h"

#include "payments/VelmoOptions.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

/// The shipped templates of the source tree and the user's copies of them.
class TemplateButtonsTest : public ::testing::Test
{
protected:
    TemplateButtonsTest()
    {
        // Must be set before the copying below, which takes the shipped files from there.
        qputenv("VELMO_RESOURCES_DIR", QByteArray(VELMO_FIXTURES_DIR) + "/../../resources");
        TTemplateSettings::CheckIfTemplatesExist();
    }
    ~TemplateButtonsTest() override { qunsetenv("VELMO_RESOURCES_DIR"); }

    static QByteArray Read(const QString& path)
    {
        QFile file(path);
        file.open(QIODevice::ReadOnly);
        return file.readAll();
    }
    static void Write(const QString& path, const QByteArray& bytes)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    static QString UserCopy(const char* file) { return TTemplateSettings::GetUserTemplateFolder() + QLatin1String(file); }

    QTemporaryDir elsewhere;
};

TEST_F(TemplateButtonsTest, OnlyCatalogueTemplatesCanBeReset)
{
    EXPECT_TRUE(IsCatalogueTemplate("Konten-Übersicht"));
    EXPECT_FALSE(IsCatalogueTemplate("MeineListe.fr3"));
    EXPECT_FALSE(IsCatalogueTemplate(""));
}

TEST_F(TemplateButtonsTest, ResetBringsBackTheShippedFile)
{
    const QByteArray shipped = Read(UserCopy("Kontouebersicht.fr3"));
    // Read gives an empty array for a file it cannot open, and two of those would compare equal at
    // the end.
    ASSERT_FALSE(shipped.isEmpty());
    Write(UserCopy("Kontouebersicht.fr3"), "<kaputt/>");

    EXPECT_EQ(ResetTemplate("Konten-Übersicht"), "");

    EXPECT_EQ(Read(UserCopy("Kontouebersicht.fr3")), shipped);
}

TEST_F(TemplateButtonsTest, ExportAndImportCopyFilesWithTheExtension)
{
    // The name has no extension, so the export adds one and writes meine.fr3.
    const QString exported = elsewhere.filePath("meine");
    EXPECT_EQ(ExportTemplate("Buchungsliste", exported), "");
    EXPECT_EQ(Read(exported + ".fr3"), Read(UserCopy("Liste.fr3")));

    // The import reads the file under its bare name; only the target gains the extension.
    Write(elsewhere.filePath("Eigene"), "<TfrxReport/>");
    EXPECT_EQ(TemplateImportTarget(elsewhere.filePath("Eigene")), UserCopy("Eigene.fr3"));
    EXPECT_EQ(ImportTemplate(elsewhere.filePath("Eigene")), "");
    EXPECT_EQ(Read(UserCopy("Eigene.fr3")), "<TfrxReport/>");
    EXPECT_TRUE(QFile::exists(TemplateImportTarget(elsewhere.filePath("Eigene")))) << "a second import asks first";
}

TEST_F(TemplateButtonsTest, AFailedCopyNamesWhy)
{
    // The parent folders do not exist, so the target cannot be created.
    EXPECT_NE(ExportTemplate("Buchungsliste", elsewhere.filePath("fehlt/ordner/x.fr3")), "");
    EXPECT_NE(ImportTemplate(elsewhere.filePath("gibt-es-nicht.fr3")), "");
}

} // namespace
