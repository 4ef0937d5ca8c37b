#pragma once
// Access files (.mdb Jet 3 and 4, .accdb) read with libmdb. Old Jet 3 files hold their
// text in the Windows code page.

#include "platform/dbsource/DbSource.h"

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
    // libmdb's handle is an unnamed struct that cannot be declared here.
    void* m_handle = nullptr;
};
