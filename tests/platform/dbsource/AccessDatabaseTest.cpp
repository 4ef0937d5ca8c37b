// The Access reader refuses, quickly and as a damaged file, what no Access file has.

#include "platform/dbsource/AccessDatabase.h"

#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <sys/resource.h>

namespace {

/// A copy of the test data's Source with the little-endian Value written at Offset.
QString Patched(const char* source, const QString& name, qint64 offset, quint16 value)
{
    const QString path = QDir(TestEnvironment::Root()).filePath(name);
    QFile::remove(path);
    EXPECT_TRUE(QFile::copy(TestDataPath(source), path));
    QFile file(path);
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    EXPECT_TRUE(file.open(QIODevice::ReadWrite));
    file.seek(offset);
    const char bytes[2] = {char(value & 0xff), char(value >> 8)};
    file.write(bytes, 2);
    return path;
}

QString Refusal(const QString& path)
{
    try {
        AccessDatabase database(path);
        for (const QString& table : database.TableNames())
            database.ReadTable(table);
    } catch (const EDbSourceError& error) {
        return error.Message();
    }
    return {};
}

TEST(AccessDatabaseTest, SizesBeyondWhatAccessAllowsAreADamagedFile)
{
    // Page 49 (4 KB pages) is the definition of the table t_pivot; its column count at 45.
    const QString columns = Patched("access/pivot.mdb", "columns.mdb", 49 * 4096 + 45, 300);
    // Page 30 holds the catalog's property list; a zero count there sent libmdb allocating
    // until the child's memory limit, 20 s and 2 GB later.
    const QString properties = Patched("access/compIndexTestV2000.mdb", "properties.mdb", 30 * 4096 + 0xed5, 0);
    const QString huge = QDir(TestEnvironment::Root()).filePath("huge.mdb");
    {
        QFile file(huge);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_TRUE(file.resize((qint64(2) << 30) + 1)) << "sparse: no disk space is taken";
    }
    const struct
    {
        const char* why;
        QString path;
        QString reason;
    } cases[] = {
        {"a table of 300 columns", columns, "die Tabelle 't_pivot' nennt mehr als 255 Spalten"},
        {"a file over 2 GB", huge, "größer als 2 GB"},
        {"a catalog without end", properties, "das Lesen ist abgestürzt"},
    };
    for (const auto& c : cases) {
        const QString message = Refusal(c.path);
        EXPECT_TRUE(message.startsWith(QStringLiteral("Die Access-Datenbank '%1' ist beschädigt (").arg(c.path))
                    && message.contains(c.reason))
            << c.why << ": " << message.toStdString();
    }
    rusage children = {};
    ::getrusage(RUSAGE_CHILDREN, &children);
    EXPECT_LT(children.ru_maxrss / 1024, 512) << "MB taken by the largest reader before it was stopped";
    QFile::remove(huge);
    EXPECT_EQ(Refusal(TestDataPath("access/pivot.mdb")), QString()) << "the file itself is read";
}

} // namespace
