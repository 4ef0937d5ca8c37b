/*
 * Passes events on to Qt; one whose handler throws is reported and counts as not handled.
 */
#include "platform/rtl/QtApplication.h"

#include "platform/rtl/Application.h"

bool TQtApplication::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        Application().HandleException(std::current_exception());
        return false;
    }
}
