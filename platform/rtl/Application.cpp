/*
 * Keeps the recorded arguments and the application state in one process-wide object that TheState
 * hands out. TApplicationState holds no data of its own, so its methods work on that object
 * whichever instance they are called on. Arguments are recorded once through SetCommandLine and
 * read back by the parameter functions, while the program path comes from the system. Exceptions
 * passed to HandleException go to the installed handler or, without one, to standard error.
 */
#include "platform/rtl/Application.h"

#include "platform/rtl/Exception.h"

#include <QFileInfo>

#include <cstdio>

#include <atomic>
#include <mutex>
#include <utility>

namespace {

// The mutex guards the strings, the argument list and the handler; the atomics are read and
// written without it. It is not recursive, so code holding it must not call a function that locks
// it.
struct State
{
    std::mutex mutex;
    QStringList arguments;
    QString title;
    QString helpFile;
    std::atomic<bool> showMainForm{true};
    std::atomic<bool> terminated{false};
    std::atomic<bool> mainFormExists{false};
    std::atomic<bool> mainFormVisible{false};
    std::atomic<int> modalLevel{0};
    TApplicationState::TExceptionEvent onException;
};

State& TheState()
{
    static State state;
    return state;
}

QString ExecutablePath()
{
    // The link names the running executable, so the path does not depend on how argv[0] was typed.
    const QFileInfo self(QStringLiteral("/proc/self/exe"));
    return self.symLinkTarget();
}

} // namespace

void SetCommandLine(const QStringList& arguments)
{
    std::lock_guard lock(TheState().mutex);
    TheState().arguments = arguments;
}

int ParamCount()
{
    std::lock_guard lock(TheState().mutex);
    // With nothing recorded the size is 0, and the lower bound turns -1 into 0.
    return qMax(0, int(TheState().arguments.size()) - 1);
}

QString ParamStr(int index)
{
    if (index == 0)
        return ExecutablePath();
    std::lock_guard lock(TheState().mutex);
    return index > 0 && index < TheState().arguments.size() ? TheState().arguments[index] : QString();
}

QString CmdLine()
{
    QStringList arguments;
    {
        std::lock_guard lock(TheState().mutex);
        arguments = TheState().arguments;
    }
    // Guarantees a slot 0 for the path written next.
    if (arguments.isEmpty())
        arguments << QString();
    arguments[0] = ExecutablePath();
    QStringList parts;
    // An empty argument is quoted too, or it would vanish between two blanks: a b and an empty one
    // give "a b" "".
    for (const QString& argument : arguments)
        parts << (argument.contains(u' ') || argument.isEmpty() ? u'"' + argument + u'"' : argument);
    return parts.join(u' ');
}

bool FindCmdLineSwitch(const QString& name, bool ignoreCase)
{
    const Qt::CaseSensitivity cs = ignoreCase ? Qt::CaseInsensitive : Qt::CaseSensitive;
    for (int i = 1; i <= ParamCount(); ++i) {
        const QString parameter = ParamStr(i);
        // The whole rest must match: "log" is found in "/LOG" when case is ignored, but not in
        // "--log" or "/log=1".
        if ((parameter.startsWith(u'/') || parameter.startsWith(u'-'))
            && parameter.mid(1).compare(name, cs) == 0)
            return true;
    }
    return false;
}

QString TApplicationState::Title() const
{
    std::lock_guard lock(TheState().mutex);
    return TheState().title;
}

void TApplicationState::SetTitle(const QString& title)
{
    std::lock_guard lock(TheState().mutex);
    TheState().title = title;
}

QString TApplicationState::HelpFile() const
{
    std::lock_guard lock(TheState().mutex);
    return TheState().helpFile;
}

void TApplicationState::SetHelpFile(const QString& helpFile)
{
    std::lock_guard lock(TheState().mutex);
    TheState().helpFile = helpFile;
}

bool TApplicationState::ShowMainForm() const { return TheState().showMainForm; }
void TApplicationState::SetShowMainForm(bool value) { TheState().showMainForm = value; }
void TApplicationState::Terminate() { TheState().terminated = true; }
bool TApplicationState::Terminated() const { return TheState().terminated; }
bool TApplicationState::MainFormExists() const { return TheState().mainFormExists; }
bool TApplicationState::MainFormVisible() const { return TheState().mainFormVisible; }

void TApplicationState::SetMainFormState(bool exists, bool visible)
{
    TheState().mainFormExists = exists;
    // A form that does not exist is stored as not visible, whatever the caller passes.
    TheState().mainFormVisible = exists && visible;
}

TApplicationState::TExceptionEvent TApplicationState::SetOnException(TExceptionEvent handler)
{
    std::lock_guard lock(TheState().mutex);
    return std::exchange(TheState().onException, std::move(handler));
}

void TApplicationState::HandleException(std::exception_ptr error)
{
    TExceptionEvent handler;
    {
        std::lock_guard lock(TheState().mutex);
        // Copied so that the handler runs with the mutex free and may itself call SetOnException
        // or Title without deadlock.
        handler = TheState().onException;
    }
    if (handler) {
        handler(error);
        return;
    }
    try {
        // Rethrowing makes the error current for CurrentExceptionText, which takes no argument;
        // error must not be null here.
        std::rethrow_exception(error);
    } catch (...) {
        std::fprintf(stderr, "%s\n", CurrentExceptionText().toLocal8Bit().constData());
    }
}

int TApplicationState::ModalLevel() const { return TheState().modalLevel; }
// Each call needs a matching ModalFinished, as the count is not clamped at zero.
void TApplicationState::ModalStarted() { ++TheState().modalLevel; }
void TApplicationState::ModalFinished() { --TheState().modalLevel; }

void TApplicationState::Reset()
{
    // The setters lock for themselves, so the mutex must not be held here.
    SetTitle({});
    SetHelpFile({});
    TheState().showMainForm = true;
    TheState().terminated = false;
    TheState().mainFormExists = false;
    TheState().mainFormVisible = false;
    TheState().modalLevel = 0;
}

TApplicationState& Application()
{
    static TApplicationState application;
    return application;
}
