#pragma once
// The environment of the built program run as a child process in a home of its own: no
// display, the xcb platform (so any window object would abort it), HOME, the XDG folders
// and TMPDIR inside the home, and the program's resources from the source tree.

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

/// The child's environment for Home; creates the home's run and tmp folders.
QProcessEnvironment ChildHomeEnvironment(const QString& home);

/// What a child run left: its exit status (-1 when it did not end normally within a
/// minute) and its output.
struct ChildRun
{
    int Status = -1;
    QString Output;
    QString Errors;
};

/// Runs Program with Arguments in Home's environment and waits for its end; its standard
/// output goes to OutputFile when one is given.
ChildRun RunInChildHome(const QString& program, const QString& home, const QStringList& arguments,
                        const QString& outputFile = {});
