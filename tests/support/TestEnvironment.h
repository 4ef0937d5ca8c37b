#pragma once
// A private home for one test program: HOME, TMPDIR and the XDG variables point below a
// fresh temporary folder for the object's lifetime.

#include <QByteArray>
#include <QString>
#include <QStringList>

class TestEnvironment
{
public:
    TestEnvironment();
    ~TestEnvironment();
    TestEnvironment(const TestEnvironment&) = delete;
    TestEnvironment& operator=(const TestEnvironment&) = delete;

    /// The temporary folder standing in for the user's world.
    static QString Root();

private:
    QString m_root;
};

/// The folder of reference data shared with other projects (SEPA schemas, DTAUS samples,
/// IBAN lists): $VELMO_TESTDATA_DIR, else the one the build was configured with.
QString TestDataFolder();
/// Ends the running test when that folder is absent: skipped with a message naming it, or
/// failed when the environment says CI=true. Call it from a test, not from Qt's event loop.
void RequireTestData();
/// TestDataFolder()/<relative>, after RequireTestData().
QString TestDataPath(const QString& relative);
/// This project's own fixtures, tests/fixtures/<relative>.
QString FixturePath(const QString& relative);

/// The files below Folder whose bytes hold Text (what a grep of the folder would find).
QStringList FilesHolding(const QString& folder, const QByteArray& text);
