#pragma once
// A home of a benchmark's own, as the program's tests have one: HOME and the XDG folders
// point into a temporary folder, the program's start-up state (InitializeMain) lives as
// long as the home, and the folder "db" holds a bookings database made from the built
// template.

#include "storage/VelmoDBUtils.h"
#include "ui/core/ProgramStart.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdlib>

class TBenchHome
{
public:
    TBenchHome()
    {
        for (const char* variable : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"})
            ::setenv(variable, QFile::encodeName(m_home.path()).constData(), 1);
        InitializeMain();
        QDir().mkpath(DatabaseFolder());
        TDatabaseUpdater::SetTemplateFolder(QFileInfo(QStringLiteral(VELMO_BUILT_TEMPLATE)).absolutePath());
        m_ready = TDatabaseUpdater::CreateDatabaseFromTemplate(DatabaseFolder());
    }
    ~TBenchHome() { FinalizeMain(); }
    TBenchHome(const TBenchHome&) = delete;
    TBenchHome& operator=(const TBenchHome&) = delete;

    /// False when the template gave no database.
    bool Ready() const { return m_ready; }
    QString PathOf(const QString& name) const { return m_home.filePath(name); }
    QString DatabaseFolder() const { return PathOf(QStringLiteral("db")); }

private:
    QTemporaryDir m_home;
    bool m_ready = false;
};
