#pragma once
// A question that must be answered before the main window shows anything: at the start,
// while the window is being made, or from the command line's work before the window is
// shown. The dialog service answers with the caller's default while no main window is
// visible; this shows the question whenever the program runs with windows at all.
// Main thread only.

#include "framework/Qev.UI.Dialogs.h"

class TEarlyDialog
{
public:
    TEarlyDialog() = delete;

    /// The program runs with windows: no NOGUI or EMBEDDING, a main form to be shown, a
    /// widget application.
    static bool WindowsPossible();
    /// Shows Request whenever WindowsPossible (the splash goes first, as it would stand in
    /// front); otherwise as TDialog::Ask, which answers without asking.
    static TDialogAnswer Ask(const TDialogRequest& request);
};
