// "velmo /UPDATEBLZ <Datei> /NOGUI" as a script runs it: the built program in a child process
// with a fresh home, no display and the xcb platform, so that any GUI object would abort it.

#include "support/ChildHome.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Judges the bank code update by its outside effects: exit status, error output and the files left
// behind. A test writes its input with Source into a directory apart from the child's home, runs
// the program, and then looks into that home. Both directories are new for each test.
class UpdateBlzCommandLineTest : public ::testing::Test
{
protected:
    /// Runs velmo with Arguments in the fresh home; -1 when it did not end normally.
    int RunVelmo(const QStringList& arguments)
    {
        const ChildRun run = RunInChildHome(QStringLiteral(VELMO_PROGRAM), m_home.path(), arguments);
        // Replaced by every run, so a test has to check the text before it starts the program
        // again.
        Errors = run.Errors;
        return run.Status;
    }

    QString Source(const QString& name, const QByteArray& content)
    {
        const QString path = m_sources.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
        return path;
    }
    QStringList BankDataFiles() const
    {
        // Hidden files are listed too, so a leftover whose name starts with a dot would show up. A
        // missing directory gives an empty list.
        return QDir(m_home.filePath(".config/Qev Software/Velmo/bankdata")).entryList(QDir::Files | QDir::Hidden);
    }
    bool DatabaseMade() const { return QFile::exists(m_home.filePath(".local/share/Qev Software/Velmo/velmo.mdb")); }

    static QByteArray Fixture()
    {
        QFile file(FixturePath("platform/banking/bankdata/search168.txt"));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    QString Errors;

private:
    QTemporaryDir m_home;
    QTemporaryDir m_sources;
};

TEST_F(UpdateBlzCommandLineTest, InstallsTheFileAndEndsWithoutOpeningTheDatabase)
{
    const QString source = Source("blz_20991231.txt", Fixture());

    EXPECT_EQ(RunVelmo({"/UPDATEBLZ", source, "/NOGUI"}), 0) << Errors.toStdString();
    EXPECT_TRUE(Errors.contains("Es wurden neue Bankinformationen heruntergeladen und installiert.")) << Errors.toStdString();
    EXPECT_EQ(BankDataFiles(), QStringList{"blz_20991231.txt"});
    EXPECT_TRUE(QFile::exists(source)) << "the given file stays";
    EXPECT_FALSE(DatabaseMade());

    // The home still holds the first run's result, so the same file is now current. The other
    // spelling shows that lower case and a dash work as well.
    EXPECT_EQ(RunVelmo({"/updateblz", source, "-nogui"}), 0) << "already current is no error";
    EXPECT_TRUE(Errors.contains("Die Bank-Informationen sind bereits auf dem neusten Stand.")) << Errors.toStdString();
}

TEST_F(UpdateBlzCommandLineTest, AFileThatIsNoBankCodeFileEndsWithStatusOne)
{
    // The name is the same as in the successful test, so only the content can cause the refusal.
    const QString source = Source("blz_20991231.txt", "BLZ;Name\r\n");

    EXPECT_EQ(RunVelmo({"/UPDATEBLZ", source, "/NOGUI"}), 1);
    EXPECT_TRUE(Errors.contains(QStringLiteral("Die Datei %1 ist keine Bankleitzahlendatei der Deutschen Bundesbank.").arg(source)))
        << Errors.toStdString();
    EXPECT_TRUE(BankDataFiles().isEmpty());
    EXPECT_TRUE(QFile::exists(source));
    EXPECT_FALSE(DatabaseMade());
}

TEST_F(UpdateBlzCommandLineTest, AMissingFileEndsWithStatusOne)
{
    EXPECT_EQ(RunVelmo({"/UPDATEBLZ", "/nicht/da/blz_20991231.txt", "/NOGUI"}), 1);
    EXPECT_TRUE(Errors.contains("Aktualisierung fehlgeschlagen. Datei /nicht/da/blz_20991231.txt wurde nicht gefunden."))
        << Errors.toStdString();
}

} // namespace
