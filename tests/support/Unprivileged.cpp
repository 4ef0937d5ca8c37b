/*
 * Runs a check that needs a real "access denied" in a forked child that has given up root, and
 * brings its result back as the exit status.
 */
#include "support/Unprivileged.h"

#include "support/TestEnvironment.h"

#include <QFile>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

int RunUnprivileged(const std::function<int()>& check)
{
    if (::geteuid() != 0)
        return check();
    const pid_t child = ::fork();
    if (child == 0) {
        // The group goes first: once setuid has given up root, the process may no longer change
        // its group.
        if (::setgid(UnprivilegedId) != 0 || ::setuid(UnprivilegedId) != 0)
            ::_exit(255);
        // _exit: the child must not run the parent's exit handlers (test folders, Qt).
        ::_exit(check());
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return -1;
    // An exit status keeps only the low 8 bits, so results from the child must lie between 0 and
    // 254; 255 also stands for a failed change of uid or gid.
    return WEXITSTATUS(status);
}

void OpenTestRootToOthers()
{
    ::chmod(QFile::encodeName(TestEnvironment::Root()).constData(), 0711);
}
