#pragma once
// Where the bookings database lies, as the settings dialog chooses it: the three folder
// choices, the choice that fits the option DBPath, and moving the database into the chosen
// folder (a checked whole-file copy; the old file stays). Without a widget: questions and
// messages go through the dialog service, the connection through the two callbacks.
// Main thread only.

#include <QString>

#include <functional>

enum class TDatabaseFolderChoice {
    /// "Verzeichnis für An&wendungsdaten": the per-user folder below $XDG_CONFIG_HOME.
    AppData,
    /// "Gemeinsame Daten": below $XDG_DATA_HOME, where a new database lies by default.
    CommonData,
    /// "Benutzerd&efiniertes Verzeichnis": the path edit's folder.
    Custom,
};

/// The choice whose folder holds DBPath.
TDatabaseFolderChoice DatabaseFolderChoiceOf(const QString& dbPath);
/// The folder a choice names; the program's short name ("Velmo") stays where DBPath has it.
QString DatabaseTargetFolder(TDatabaseFolderChoice choice, const QString& customFolder, const QString& dbPath);
/// The same folder, whatever trailing delimiter or "." parts they are written with.
bool SameFolder(const QString& first, const QString& second);

class TDatabaseFolder
{
public:
    /// Disconnect closes the database (with the automatic backup); Connect opens the one in
    /// DBPath again (with recovery and upgrade).
    TDatabaseFolder(std::function<void()> disconnect, std::function<void()> connect);

    /// OK of the settings dialog. Connected: the database moves to Target unless it is
    /// there already. Not connected: the database in Target is connected (the old DBPath
    /// back on failure). DatabaseOnly: Target becomes DBPath and nothing else happens, the
    /// caller connects. False (after the message) when the move failed.
    bool ApplyDatabaseFolder(const QString& target, bool connected, bool databaseOnly);
    /// Copies the database file Source into Target (asking before it overwrites one) and
    /// uses it; false only when the folder or the copy could not be made.
    bool MoveDatabase(const QString& source, const QString& target);
    /// Why the last move failed, as the system put it.
    const QString& LastError() const { return m_lastError; }

private:
    void Reconnect();

    std::function<void()> m_disconnect;
    std::function<void()> m_connect;
    QString m_lastError;
};
