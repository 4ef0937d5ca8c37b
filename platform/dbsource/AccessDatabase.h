#pragma once
// Access files (.mdb Jet 3 and 4, .accdb) read with libmdb, which runs in a short-lived
// child process: a crash, a hang over 60 s or an unreadable answer of it is a damaged
// database, and so is a file that claims more than Access allows (2 GB, 32,768 objects,
// 255 columns), whose catalog needs more than 256 MB, or a table of more than 256 MB of text. Old Jet 3 files hold their text in
// the Windows code page.

#include "platform/dbsource/DbSource.h"

#include <functional>

class TIsolatedReader;

class AccessDatabase : public DbSource
{
public:
    /// Raises EDbSourceError when the file is missing or no Access database.
    explicit AccessDatabase(const QString& path);
    ~AccessDatabase() override;
    AccessDatabase(const AccessDatabase&) = delete;
    AccessDatabase& operator=(const AccessDatabase&) = delete;

    QStringList TableNames() override;
    DbSourceTable ReadTable(const QString& table) override;

private:
    /// The answer of Work in a child that may allocate Memory, past its opening code; raises
    /// EDbSourceError (or EDbSourceTableError for Table) for what the child reports.
    TIsolatedReader Read(const std::function<void(QByteArray&)>& work, const QString& table, quint64 memory) const;
    [[noreturn]] void RaiseUnreadable(const QString& reason) const;

    QString m_path;
    QStringList m_tableNames;
};
