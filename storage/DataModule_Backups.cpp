/*
 * Copies the bookings database into backups and puts one back in its place. A backup is a snapshot
 * and runs with the datasets open. Both restores swap the file itself, so they refuse while
 * another session is registered and close this module's own connection first. They write a checked
 * copy before moving the current database aside and install that copy last, so a bad source shows
 * while the old file still stands. Failures are logged and returned as false.
 */
#include "storage/DataModule.h"

#include "framework/Qev.Debug.h"
#include "framework/Qev.FileUtils.h"
#include "framework/Qev.StrUtils.h"
#include "payments/VelmoOptions.h"
#include "platform/db/DbError.h"
#include "platform/db/SessionRegistry.h"
#include "platform/rtl/FileName.h"
#include "platform/rtl/FormatSettings.h"
#include "storage/VelmoDBUtils.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <vector>

// The data module's backups: the automatic slots, a copy where the user wants it, and
// putting a backup or a copy back in place of the database.

namespace {

/// The replaced database goes to the trash, its journal files after it; where there is no
/// trash it stays under its own name.
void MoveToTrash(const QString& path)
{
    if (!TFile::DeleteToRecycleBin(path, true, false)) {
        TDebug::Log(QStringLiteral("Kept '%1': the trash cannot take it").arg(path));
        return;
    }
    // The journal files follow only once the database itself is gone; taken from a file that
    // stays, they could carry off changes it still needs.
    for (const QString& suffix : TDatabaseFile::JournalSuffixes())
        if (QFile::exists(path + suffix))
            TFile::DeleteToRecycleBin(path + suffix, true, false);
}

}

// ---- backups

bool TDatamod::CreateAutomaticBackup()
{
    TGlobalOptions& options = GlobalOptions();
    const auto slotPath = [&options](unsigned slot) {
        return IncludeTrailingPathDelimiter(options.DBPath) + Format(DatabaseBackupPattern, {slot});
    };
    const QString target = slotPath(options.DBBackupNumber);
    // The number moves on before the copy is made, so a failed backup uses up its slot too. The
    // slots run 0, 1, 2, 3 and then 0 again.
    options.DBBackupNumber = options.DBBackupNumber > 2 ? 0 : options.DBBackupNumber + 1;
    // A database unchanged since an earlier slot was written shares that slot's file: a run
    // that changed nothing costs no copy of the whole database.
    QStringList slotPaths;
    for (unsigned slot = 0; slot <= 3; ++slot)
        slotPaths << slotPath(slot);
    m_lastBackupError.clear();
    return TDatabaseFile::ShareUnchangedCopy(DatabasePath(), slotPaths, target) || BackUpDatabase(target);
}

bool TDatamod::BackUpDatabase(const QString& targetPath)
{
    // A snapshot through a reading connection of its own: the datasets stay open.
    m_lastBackupError.clear();
    try {
        TDatabaseFile::Copy(DatabasePath(), targetPath);
        return true;
    } catch (const Exception& error) {
        m_lastBackupError = error.Message();
        TDebug::Log(QStringLiteral("Backup to '%1' failed: %2").arg(targetPath, error.Message()));
        return false;
    }
}

bool TDatamod::OtherSessionsOpen()
{
    // While connected, this module is in the registry itself: a count of 1 then means nobody else,
    // 2 another session. Without a connection, a count of 1 is already foreign.
    const int own = m_connection.Connected() ? 1 : 0;
    return SessionRegistry::Count(DatabasePath()) > own;
}

std::vector<DataSet*> TDatamod::CloseActiveDataSets()
{
    // Noted before closing, since CloseConnection closes the datasets and Active would no longer
    // tell which ones to reopen.
    std::vector<DataSet*> active;
    for (DataSet* dataSet : {&m_blz, &m_hbci, &m_einst, &m_vorlagen, &m_buchungen})
        if (dataSet->Active())
            active.push_back(dataSet);
    CloseConnection();
    return active;
}

void TDatamod::ReopenDataSets(const std::vector<DataSet*>& dataSets)
{
    for (DataSet* dataSet : dataSets)
        dataSet->Open();
}

bool TDatamod::RestoreDatabase(const QString& sourcePath)
{
    if (!TDatabaseFile::IsBookingsDatabase(sourcePath)) {
        TDebug::Log(QStringLiteral("Not restored: '%1' is no sound bookings database").arg(sourcePath));
        return false;
    }
    if (OtherSessionsOpen()) {
        TDebug::Log(QStringLiteral("Not restored: another program has the database open"));
        return false;
    }
    const bool wasConnected = m_connection.Connected();
    const std::vector<DataSet*> active = wasConnected ? CloseActiveDataSets() : std::vector<DataSet*>();
    bool restored = false;
    try {
        const QString copy = TDatabaseFile::WriteCheckedCopy(sourcePath, DatabasePath());
        const QString old = TDatabaseFile::MoveAside(DatabasePath(), QStringLiteral("restored"));
        TDatabaseFile::Install(copy, DatabasePath());
        // Set before the old file is trashed: the new database is in place by now, so trouble with
        // the trash must not count as a failed restore.
        restored = true;
        if (!old.isEmpty())
            MoveToTrash(old);
    } catch (const Exception& error) {
        TDebug::Log(QStringLiteral("Restore failed: ") + error.Message());
    }
    // After a failed restore an earlier connection is opened again too. If opening fails, the
    // result is false even when the file has already been replaced.
    if (restored || wasConnected) {
        try {
            OpenConnection();
            ReopenDataSets(active);
        } catch (const DbError& error) {
            TDebug::Log(QStringLiteral("Reconnect after restore failed: ") + error.Message());
            return false;
        }
    }
    return restored;
}

bool TDatamod::RestoreDBFromBackup()
{
    if (OtherSessionsOpen()) {
        TDebug::Log(QStringLiteral("No backup restored: another program has the database open"));
        return false;
    }
    const QDir folder(GlobalOptions().DBPath);
    QFileInfoList backups = folder.entryInfoList({QStringLiteral("velmo*.backup")}, QDir::Files, QDir::Name);
    // A backup is tried once per data module, whether it worked or not, so repeated calls go from
    // the newest to ever older ones until none is left.
    backups.removeIf([this](const QFileInfo& info) {
        return info.absoluteFilePath() == m_lastRestoredBackup || m_triedBackups.contains(info.absoluteFilePath());
    });
    // Newest first; on a tie the later name.
    std::stable_sort(backups.begin(), backups.end(), [](const QFileInfo& a, const QFileInfo& b) {
        return a.lastModified() > b.lastModified() || (a.lastModified() == b.lastModified() && a.fileName() > b.fileName());
    });
    // The file must not be swapped under an open connection. Nothing here opens it again: whatever
    // the result, the caller has to connect.
    if (m_connection.Connected() && !backups.isEmpty())
        CloseConnection();
    for (const QFileInfo& backup : backups) {
        const QString path = backup.absoluteFilePath();
        m_triedBackups.insert(path);
        m_lastRestoredBackup = path;
        try {
            const QString copy = TDatabaseFile::WriteCheckedCopy(path, DatabasePath());
            m_lastDamagedCopy = TDatabaseFile::MoveAside(DatabasePath(), QStringLiteral("damaged"));
            TDatabaseFile::Install(copy, DatabasePath());
            return true;
        } catch (const Exception& error) {
            TDebug::Log(QStringLiteral("Backup %1 not restored: %2").arg(path, error.Message()));
        }
    }
    return false;
}
