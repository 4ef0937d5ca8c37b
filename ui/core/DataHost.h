#pragma once
// What the main window needs of its data side: the bookings (IBookingStore), the accounts,
// the data source the form follows, the database connection, account switching, backup
// and restore, and events for what it shows. TMainDataHost is the program's; window tests
// may use a smaller one.

#include "framework/Qev.UI.Dialogs.h"
#include "ui/core/BookingEntry.h"

#include <QString>

#include <functional>

class DataSet;
class TDataSource;

/// Message boxes shown directly, as the start-up questions need them while the main window
/// exists but is not shown. The default goes through the dialog service.
class IMessageBoxes
{
public:
    virtual ~IMessageBoxes() = default;
    virtual TModalResult Show(const QString& text, TMsgDlgType type, TMsgDlgButtons buttons);
};

/// Asks for a file to write or to read; "" when cancelled. The default opens through the
/// dialog service and has no save dialog (the window brings one).
class IFileDialogs
{
public:
    virtual ~IFileDialogs() = default;
    virtual QString SaveFileName(const QString& title, const QString& vclFilter);
    virtual QString OpenFileName(const QString& title, const QString& vclFilter);
};

class IMainDataHost : public IBookingStore
{
public:
    virtual TDataSource& BuchungenSync() = 0;
    virtual DataSet& Accounts() = 0;
    /// The templates of the current account (the data module's templates dataset).
    virtual DataSet& Templates() = 0;
    virtual bool Connected() = 0;
    /// Connects when not connected; the application is told to end when that fails.
    virtual void ConnectToDatabase() = 0;
    /// Disconnects and makes the automatic backup.
    virtual void DisconnectDatabase() = 0;
    virtual void SwitchAccount(const QString& name) = 0;
    /// Column Konto of the current accounts row.
    virtual QString AccountName() = 0;
    virtual void BackupAccessDB() = 0;
    virtual void RestoreAccessDB() = 0;
    /// Starts the program file again without parameters; the caller ends this run.
    virtual void RestartProgram() {}
    /// The current account's count and sum, through OnSummary, now.
    virtual void ShowSummaryNow() {}
    /// Seams; null restores the default.
    virtual void SetMessageBoxes(IMessageBoxes* boxes) = 0;
    virtual void SetFileDialogs(IFileDialogs* dialogs) = 0;

    // What the window shows.
    std::function<void(const QString&)> OnStatusText;
    std::function<void(const QString&)> OnSummary;
    /// The current account's name changed.
    std::function<void()> OnAccountName;
    /// The database is connected.
    std::function<void()> OnConnected;
    /// Before the connection closes (the grid lets go of the dataset).
    std::function<void()> OnDisconnecting;
    /// The current booking's payment type may have changed.
    std::function<void()> OnLastschriftAction;
};
