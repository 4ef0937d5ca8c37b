/*
 * Reads a reference file of the shared test data as UTF-8 into rows of fields.
 */
#include "support/TestDataCsv.h"

#include "support/TestEnvironment.h"

#include <QFile>

#include <gtest/gtest.h>

std::vector<QStringList> TestDataCsvRows(const QString& relative)
{
    QFile file(TestDataPath(relative));
    // Does not end the test: a file that cannot be opened is reported and gives no rows.
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << relative.toStdString();
    QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
    if (!lines.isEmpty())
        lines.removeFirst(); // column names
    std::vector<QStringList> rows;
    for (const QString& line : lines)
        rows.push_back(line.trimmed().split(u','));
    return rows;
}
