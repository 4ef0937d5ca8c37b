#pragma once
// Online sends that a crash interrupted after their file may have reached the bank: before
// the next send (and at the start) the user learns which bookings may already be at the
// bank, with their count and sum, and chooses to mark them as sent, to send them again, or
// to keep them open without sending. Main thread only.

class TDatamod;

class TInterruptedSends
{
public:
    TInterruptedSends() = delete;

    /// Asks about every interrupted send; true when none is left undecided, so a send may
    /// go on. Keeping the bookings open, an error, or no window to ask (the default) leaves
    /// the record and gives false: those bookings never go out again unasked. Marked:
    /// set when bookings were marked as sent, so a selection read before must be read again.
    static bool Resolve(TDatamod& data, bool* marked = nullptr);
};
