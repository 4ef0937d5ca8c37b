#pragma once
// The framework's start-up. C++ gives no order to the initialisation of modules, so the
// program calls this first in main, once the command line is recorded and before it sets
// its title.

/// Has the local time zone read once, switches the debug log on with DEBUGLOG or DEBUGMODE and writes its start lines,
/// installs the last resort for exceptions on the main thread, sends
/// the registry store's warnings to the event log and the report of INSTALLCERTIFICATE to
/// the debug log, and creates the process's worker pool.
void InitializeFramework();
/// The framework's shut-down, in reverse: the worker pool, then the debug log.
void FinalizeFramework();
