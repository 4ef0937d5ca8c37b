/*
 * Runs a program as a child whose environment is redirected into one home folder, and turns its
 * end into a ChildRun. A run cut off at the time limit returns the defaults, without the output
 * read so far.
 */
#include "support/ChildHome.h"

#include <QDir>
#include <QProcess>

QProcessEnvironment ChildHomeEnvironment(const QString& home)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove("DISPLAY");
    environment.remove("WAYLAND_DISPLAY");
    environment.insert("QT_QPA_PLATFORM", "xcb");
    environment.insert("HOME", home);
    environment.insert("XDG_CONFIG_HOME", home + "/.config");
    environment.insert("XDG_DATA_HOME", home + "/.local/share");
    environment.insert("XDG_CACHE_HOME", home + "/.cache");
    environment.insert("XDG_STATE_HOME", home + "/.local/state");
    environment.insert("XDG_RUNTIME_DIR", home + "/run");
    environment.insert("TMPDIR", home + "/tmp");
    environment.insert("VELMO_RESOURCES_DIR", QStringLiteral(VELMO_FIXTURES_DIR) + "/../../resources");
    // Temporary files cannot be created in a missing folder; the XDG paths under the home are only
    // named here.
    QDir(home).mkpath("run");
    QDir(home).mkpath("tmp");
    return environment;
}

ChildRun RunInChildHome(const QString& program, const QString& home, const QStringList& arguments,
                        const QString& outputFile)
{
    QProcess child;
    child.setProcessEnvironment(ChildHomeEnvironment(home));
    // Append keeps what earlier runs wrote. With the redirect run.Output stays empty.
    if (!outputFile.isEmpty())
        child.setStandardOutputFile(outputFile, QIODevice::Append);
    child.start(program, arguments);
    ChildRun run;
    // Also false when the program could not start.
    if (!child.waitForFinished(60000)) {
        child.kill();
        child.waitForFinished();
        return run;
    }
    run.Output = QString::fromUtf8(child.readAllStandardOutput());
    run.Errors = QString::fromUtf8(child.readAllStandardError());
    // After a crash exitCode() means nothing, hence -1.
    run.Status = child.exitStatus() == QProcess::NormalExit ? child.exitCode() : -1;
    return run;
}
