/*
 * Loads small JSON modules from a temporary folder and checks that LoadResString translates when
 * the module's version equals the program's and gives back the English text otherwise. The English
 * text is both the lookup key and the fallback. The loaded module outlives a test, so the fixture
 * unloads it by loading an empty file name. The last test does this by hand, as it uses the module
 * from the build and not the fixture.
 */
#include "framework/Qev.LanguageModule.h"
#include "framework/Qev.UI.FileFilters.h"
#include "framework/Qev.Version.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

const TVersion Program(QStringLiteral("3.2.0.1"));

class LanguageModuleTest : public ::testing::Test
{
protected:
    ~LanguageModuleTest() override { LoadLanguageModuleFrom(QString(), Program); }

    // Each call overwrites the same file. Leaving the function closes it, which flushes the
    // content before a loader opens the returned path.
    QString Write(const QByteArray& content)
    {
        const QString path = folder.filePath(QStringLiteral("velmo.de"));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(content);
        return path;
    }

    // Puts the version between two pieces of JSON, so modules made here differ in nothing else.
    QString Module(const char* version)
    {
        return Write(QByteArray(R"({"Version": ")") + version
                     + R"(", "Texts": {"All Files": "Alle Dateien", "Text Files": "Textdateien"}})");
    }

    QTemporaryDir folder;
};

TEST_F(LanguageModuleTest, AModuleOfTheProgramsVersionTranslates)
{
    LoadLanguageModuleFrom(Module("3.2.0.1"), Program);
    EXPECT_EQ(LoadResString("All Files"), QStringLiteral("Alle Dateien"));
    EXPECT_EQ(TFileFilter::GetFilterString({TFileFilters::ffText}), QStringLiteral("Textdateien|*.txt"));
    EXPECT_EQ(LoadResString("CSV Files"), QStringLiteral("CSV Files")) << "a text the module lacks stays English";
}

// Each case spoils one thing: a version lower in its last part, text cut off in the middle, or no
// version at all. The missing file comes last.
TEST_F(LanguageModuleTest, AnythingButAMatchingModuleLeavesTheEnglishTexts)
{
    const std::pair<const char*, QByteArray> cases[] = {
        {"older module", R"({"Version": "3.2.0.0", "Texts": {"All Files": "Alle Dateien"}})"},
        {"damaged JSON", R"({"Version": "3.2.0.1", "Texts": {"All Files": )"},
        {"no version", R"({"Texts": {"All Files": "Alle Dateien"}})"},
    };
    for (const auto& [name, content] : cases) {
        LoadLanguageModuleFrom(Write(content), Program);
        EXPECT_EQ(LoadResString("All Files"), QStringLiteral("All Files")) << name;
    }
    LoadLanguageModuleFrom(folder.filePath(QStringLiteral("missing.de")), Program);
    EXPECT_EQ(LoadResString("All Files"), QStringLiteral("All Files")) << "missing file";
}

// The second module is refused for its version, yet the first must not stay active: a load clears
// the old texts even when it brings no new ones.
TEST_F(LanguageModuleTest, ASecondLoadRemovesTheFirstModule)
{
    LoadLanguageModuleFrom(Module("3.2.0.1"), Program);
    LoadLanguageModuleFrom(Module("3.1.0.0"), Program);
    EXPECT_EQ(LoadResString("All Files"), QStringLiteral("All Files"));
}

// The ending .exe is replaced whatever its case, but only at the very end: velmo.exe.bin keeps its
// whole name and gets .de appended.
TEST(LanguageModule, TheModuleIsNamedAfterTheProgramFile)
{
    EXPECT_EQ(LanguageModuleFileName(QStringLiteral("/opt/velmo/velmo")), QStringLiteral("/opt/velmo/velmo.de"));
    EXPECT_EQ(LanguageModuleFileName(QStringLiteral("/x/Velmo.EXE")), QStringLiteral("/x/Velmo.de"));
    EXPECT_EQ(LanguageModuleFileName(QStringLiteral("/x/velmo.exe.bin")), QStringLiteral("/x/velmo.exe.bin.de"));
}

TEST(LanguageModule, TheBuiltModuleCarriesTheProgramsVersionAndGerman)
{
    QFile file(QStringLiteral(VELMO_LANGUAGE_MODULE));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << VELMO_LANGUAGE_MODULE;
    QJsonParseError error;
    const QJsonObject module = QJsonDocument::fromJson(file.readAll(), &error).object();
    ASSERT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString();
    EXPECT_EQ(module.value("Version").toString(), TVersion::GetFileInfo(TFileInfoKey::fiFileVersion));

    LoadLanguageModuleFrom(QStringLiteral(VELMO_LANGUAGE_MODULE), *TVersion::GetFileVersion());
    EXPECT_EQ(LoadResString("All Files"), QStringLiteral("Alle Dateien"));
    EXPECT_EQ(LoadResString("About %s"), QStringLiteral("Über %s"));
    LoadLanguageModuleFrom(QString(), Program);
}

} // namespace
