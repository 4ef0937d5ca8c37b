#pragma once
// The environment of the built program run as a child process in a home of its own: no
// display, the xcb platform (so any window object would abort it), HOME, the XDG folders
// and TMPDIR inside the home, and the program's resources from the source tree.

#include <QProcessEnvironment>
#include <QString>

/// The child's environment for Home; creates the home's run and tmp folders.
QProcessEnvironment ChildHomeEnvironment(const QString& home);
