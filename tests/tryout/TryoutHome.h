#pragma once
// A home to try the main window in by hand: Velmo's options and a database made from the
// built template, with the account "Privat" at the simulated bank (bound to its
// online-banking contact) and a handful of open bookings. Everything is written through the
// program's own data module, account and banking objects, so the home is what a user would
// have after setting the account up.

#include <QString>
#include <QStringList>

class TMainDataHost;

namespace TryoutHome
{
/// Points HOME and the XDG folders into Home; call before the application object exists.
void Use(const QString& home);

/// The program's start for a tool: the framework, the options of the current home and the
/// built database template. Returns why the home must not get a fixture (it holds Velmo's
/// options or database already; they are then left as they are), or "" when it may.
QString Start(const QString& programPath);
/// The program's end: the options are saved unless Start refused the home.
void Finish();

/// Creates the database through Host (connecting it), sets up "Privat" with its contact,
/// adds the open bookings and sets the options (current account, target folder).
void Write(TMainDataHost& host);

/// The folder the payment files go to: "Zahlungen" in the home.
QString PaymentFolder();
} // namespace TryoutHome
