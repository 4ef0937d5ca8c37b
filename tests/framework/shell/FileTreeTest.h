/*
 * Gives each test its own temporary folder and turns relative names into paths below it.
 */
#pragma once
// A test over a temporary folder: paths below it, files written and read, and a source
// list of the file-operation engine.

#include "framework/shell/Qev.FileOperations.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

class FileTreeTest : public ::testing::Test
{
protected:
    QString Path(const QString& relative) const { return m_dir.path() + u'/' + relative; }
    void Write(const QString& relative, const QByteArray& content = "x")
    {
        // Missing parent folders are made first, so a test can write "tree/a.txt" directly.
        QDir().mkpath(QFileInfo(Path(relative)).absolutePath());
        QFile file(Path(relative));
        // A failure leaves only Write; the calling test goes on.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    static QByteArray Read(const QString& path)
    {
        QFile file(path);
        // A file that cannot be opened reads as empty, just like an empty one.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    bool Exists(const QString& relative) const { return QFileInfo::exists(Path(relative)); }
    // Keeps the order given and does not check that the entries exist.
    TQevFileOperationPathList List(const QStringList& relatives) const
    {
        TQevFileOperationPathList list;
        for (const QString& relative : relatives)
            list.Add(Path(relative));
        return list;
    }

    QTemporaryDir m_dir;
};
