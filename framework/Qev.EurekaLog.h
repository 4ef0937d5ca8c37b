#pragma once
// The crash reporter's set-up: the last resort for every exception that an event handler
// on the main thread lets through. A predictable exception (class name ending in
// "PredictableException") shows its message unchanged; EAbort stays silent; anything else
// is an unexpected error: its class, message and call stack go to the system log and the
// debug log, and a message tells the user, who can go on working. After the main form has
// closed, unexpected errors are only logged. Main thread only.

#include <exception>

class TEurekaUtils
{
public:
    TEurekaUtils() = delete;

    /// Installs the last resort on the application object and the main form's switch-off.
    static void ConfigureOptions();
    /// No message for unexpected errors any more, only the logs (the main form closed).
    static void SwitchOff();
    /// The last resort itself.
    static void HandleException(std::exception_ptr error);
};
