/*
 * Gives the test process a home, temporary and XDG folders of its own below a fresh directory, and
 * locates test data and fixtures. The constructor redirects the environment variables, so it must
 * run before code that reads them; child processes inherit them. TestDataPath goes through
 * RequireTestData, which leaves the test by an exception when the data is absent.
 */
#include "support/TestEnvironment.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <sys/stat.h>

namespace {
// Copy of the root for the static Root(), which has no object to ask; empty until a
// TestEnvironment exists.
QString g_root;

void SetVariable(const char* name, const QString& value)
{
    ::setenv(name, value.toLocal8Bit().constData(), 1);
}

// The chmod sets the last folder's mode regardless of the umask.
QString MakeFolder(const QString& path, mode_t mode = 0755)
{
    QDir().mkpath(path);
    ::chmod(path.toLocal8Bit().constData(), mode);
    return path;
}
}

TestEnvironment::TestEnvironment()
{
    const char* base = std::getenv("TMPDIR");
    // An unset or empty TMPDIR falls back to /tmp. mkdtemp replaces the six X in place, so the
    // pattern must be a writable buffer.
    QByteArray pattern = QByteArray(base && *base ? base : "/tmp") + "/velmo-test-XXXXXX";
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("cannot create the temporary test folder");
    m_root = QString::fromLocal8Bit(pattern);
    g_root = m_root;

    const QString home = MakeFolder(m_root + "/home");
    SetVariable("HOME", home);
    SetVariable("TMPDIR", MakeFolder(m_root + "/tmp"));
    SetVariable("XDG_CONFIG_HOME", MakeFolder(home + "/.config"));
    SetVariable("XDG_DATA_HOME", MakeFolder(home + "/.local/share"));
    SetVariable("XDG_CACHE_HOME", MakeFolder(home + "/.cache"));
    SetVariable("XDG_STATE_HOME", MakeFolder(home + "/.local/state"));
    // The XDG rules demand a runtime folder that only its owner can access.
    SetVariable("XDG_RUNTIME_DIR", MakeFolder(m_root + "/runtime", 0700));
    SetVariable("XDG_CONFIG_DIRS", MakeFolder(m_root + "/etc/xdg"));
    SetVariable("XDG_DATA_DIRS", MakeFolder(m_root + "/usr/share"));
    // The user's keyring is out of reach: without a session bus no secret outlasts a test.
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
}

TestEnvironment::~TestEnvironment()
{
    std::error_code ignored;
    // A test may have taken rights from the root folder, without which it could not be emptied.
    // Errors go into a code, since a destructor must not throw.
    std::filesystem::permissions(m_root.toStdString(), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(m_root.toStdString(), ignored);
}

QString TestEnvironment::Root()
{
    return g_root;
}

QString TestDataFolder()
{
    const QString chosen = qEnvironmentVariable("VELMO_TESTDATA_DIR");
    // The environment variable, when not empty, wins over the path compiled in.
    return chosen.isEmpty() ? QStringLiteral(VELMO_TESTDATA_DIR) : chosen;
}

void RequireTestData()
{
    if (QFileInfo(TestDataFolder()).isDir())
        return;
    const bool underCi = qEnvironmentVariable("CI") == QLatin1String("true");
    const std::string message = "the shared test data is absent: " + TestDataFolder().toStdString()
                                + " (clone it beside the checkout or point VELMO_TESTDATA_DIR to it)";
    // Absent data skips the test on a developer's machine but fails it where CI is exactly "true",
    // so a CI run cannot pass by skipping.
    const ::testing::TestPartResult result(underCi ? ::testing::TestPartResult::kFatalFailure
                                                   : ::testing::TestPartResult::kSkip,
                                           __FILE__, __LINE__, message.c_str());
    GTEST_MESSAGE_AT_(__FILE__, __LINE__, message.c_str(), result.type());
    // Reported already: gtest ends the test quietly on this exception.
    throw ::testing::AssertionException(result);
}

QString TestDataPath(const QString& relative)
{
    RequireTestData();
    return TestDataFolder() + u'/' + relative;
}

QString FixturePath(const QString& relative)
{
    return QStringLiteral(VELMO_FIXTURES_DIR "/") + relative;
}

QStringList FilesHolding(const QString& folder, const QByteArray& text)
{
    QStringList found;
    // Hidden must be asked for, or files whose names start with a dot would be left out.
    QDirIterator files(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QFile file(files.next());
        // Compares bytes, so the text must be given in the encoding the files use. Files that
        // cannot be opened are passed over.
        if (file.open(QIODevice::ReadOnly) && file.readAll().contains(text))
            found << file.fileName();
    }
    return found;
}
