#pragma once
// Online sends that have not finished: one a crash interrupted after its file may have
// reached the bank, or one that another program (on this or another computer) is sending
// right now. Their open bookings go into no payment file and no other send (the export
// leaves them out). Before bookings are written or sent, and at the start, the user learns
// of an interrupted send which bookings may already be at the bank, with their count and
// sum, and chooses to mark them as sent, to send them again, or to keep them open without
// sending; a running send is only named. Main thread only.

#include "storage/PendingSends.h"

class TDatamod;

class TInterruptedSends
{
public:
    TInterruptedSends() = delete;

    /// Asks about every interrupted send, in a dialog whenever the program has windows
    /// (also before its main window shows); without windows nothing is asked. Names the
    /// running sends. A record is forgotten only by the user's choice, or when every
    /// booking of it was marked as sent online. Returns the open bookings that stay held:
    /// kept open, not asked about, or of a running send; none after a database error (the
    /// export, which reads the records again, still leaves them out).
    static TPendingSendOpen Resolve(TDatamod& data);
    /// The status bar's words for bookings that stayed held; "" when there are none.
    static QString HeldNote(const TPendingSendOpen& held);
};
