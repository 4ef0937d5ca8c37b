#pragma once
// The process's parameters and the application state the design keeps in its
// application object: title, show-main-form flag, termination request, main form.

#include <QString>
#include <QStringList>

#include <exception>
#include <functional>

/// Records argv; main calls it first. Tests call it to simulate a command line.
void SetCommandLine(const QStringList& arguments);
/// Parameters after the program path.
int ParamCount();
/// 0 is the executable's full path; an index past the last gives "".
QString ParamStr(int index);
/// The raw command line rebuilt from argv, parts with blanks double-quoted.
QString CmdLine();
/// The design's standard switch test: a parameter starting with "/" or "-" whose rest is
/// Name (case ignored unless told otherwise).
bool FindCmdLineSwitch(const QString& name, bool ignoreCase = true);

class TApplicationState
{
public:
    QString Title() const;
    void SetTitle(const QString& title);

    /// The help map file; the base form completes a bare name with the program's folder.
    QString HelpFile() const;
    void SetHelpFile(const QString& helpFile);

    bool ShowMainForm() const;
    void SetShowMainForm(bool value);

    void Terminate();
    bool Terminated() const;

    bool MainFormExists() const;
    bool MainFormVisible() const;
    /// The base form reports its main window here.
    void SetMainFormState(bool exists, bool visible);

    /// The last resort for an exception that an event handler on the main thread let
    /// through (the application object's event delivery catches it); the program goes on.
    using TExceptionEvent = std::function<void(std::exception_ptr error)>;
    /// Installs the handler (null: the text goes to standard error) and returns the previous one.
    TExceptionEvent SetOnException(TExceptionEvent handler);
    void HandleException(std::exception_ptr error);

    int ModalLevel() const;
    void ModalStarted();
    void ModalFinished();

    /// Forget everything; for tests.
    void Reset();
};

TApplicationState& Application();
