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

/// Reference data shared with other projects (SEPA schemas, DTAUS samples, IBAN lists).
QString TestDataPath(const QString& relative);
/// This project's own fixtures, tests/fixtures/<relative>.
QString FixturePath(const QString& relative);

/// The files below Folder whose bytes hold Text (what a grep of the folder would find).
QStringList FilesHolding(const QString& folder, const QByteArray& text);
