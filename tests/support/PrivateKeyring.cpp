/*
 * Starts a private session bus and a secret service on it, then hands SecretStore a backend that
 * has proved it can store. The constructor runs the three steps in order, because the keyring
 * daemon finds the bus through DBUS_SESSION_BUS_ADDRESS, which StartBus sets from the address
 * dbus-daemon prints. The first step that fails ends the chain and its reason stays in m_reason.
 */
#include "support/PrivateKeyring.h"

#include "platform/secrets/SecretStore.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QStandardPaths>
#include <QThread>

#include <cstdlib>

namespace {

// No service directory is listed, so the bus cannot start services by itself; the listen line
// makes it pick a socket name of its own below /tmp.
const char* const BusConfig = R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:tmpdir=/tmp</listen>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";

// Asks the process to end and kills it after 5 s, so a daemon that ignores the request cannot
// outlive the test.
void Stop(QProcess& process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(5000)) {
        process.kill();
        process.waitForFinished(5000);
    }
}

} // namespace

PrivateKeyring::PrivateKeyring()
{
    // StartBus and StartKeyring set their own reasons; ServiceAnswers only returns a bool, so its
    // reason is set here.
    if (StartBus() && StartKeyring() && !ServiceAnswers())
        m_reason = QStringLiteral("the secret service did not answer within 10 s");
}

PrivateKeyring::~PrivateKeyring()
{
    // Replaced before the daemons stop, so that SecretStore does not keep a backend whose bus is
    // gone.
    SecretStore::SetBackend(nullptr);
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    Stop(m_keyring);
    Stop(m_bus);
}

bool PrivateKeyring::StartBus()
{
    const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
    if (daemon.isEmpty()) {
        m_reason = QStringLiteral("dbus-daemon is not installed");
        return false;
    }
    QFile config(m_folder.filePath(QStringLiteral("bus.conf")));
    if (!config.open(QIODevice::WriteOnly) || config.write(BusConfig) < 0) {
        m_reason = QStringLiteral("cannot write the bus configuration");
        return false;
    }
    // Closing writes out the buffered text, which the daemon reads as soon as it starts.
    config.close();
    // With --nofork the daemon stays the child process that Stop can end; the address goes to
    // descriptor 1, its standard output.
    m_bus.start(daemon, {QStringLiteral("--config-file=") + config.fileName(), QStringLiteral("--nofork"),
                         QStringLiteral("--print-address=1")});
    QDeadlineTimer deadline(10000);
    // Waits in slices of 100 ms, so a daemon that exits early ends the loop long before the 10 s
    // are over.
    while (!m_bus.canReadLine() && !deadline.hasExpired() && m_bus.state() != QProcess::NotRunning)
        m_bus.waitForReadyRead(100);
    const QByteArray address = m_bus.readLine().trimmed();
    if (address.isEmpty()) {
        m_reason = QStringLiteral("dbus-daemon gave no address");
        return false;
    }
    ::setenv("DBUS_SESSION_BUS_ADDRESS", address.constData(), 1);
    return true;
}

bool PrivateKeyring::StartKeyring()
{
    const QString daemon = QStandardPaths::findExecutable(QStringLiteral("gnome-keyring-daemon"));
    if (daemon.isEmpty()) {
        m_reason = QStringLiteral("gnome-keyring-daemon is not installed");
        return false;
    }
    m_keyring.start(daemon, {QStringLiteral("--foreground"), QStringLiteral("--unlock"), QStringLiteral("--components=secrets")});
    if (!m_keyring.waitForStarted(5000)) {
        m_reason = QStringLiteral("gnome-keyring-daemon did not start");
        return false;
    }
    // The keyring's own password, read until the end of its input. Without an event loop
    // the written bytes and so the end of input only go out while waiting for them.
    m_keyring.write("velmo-test-keyring");
    m_keyring.waitForBytesWritten(5000);
    m_keyring.closeWriteChannel();
    return true;
}

// A running daemon may not have its service on the bus yet, so this tries every 100 ms until a
// probe secret can be stored. The probe is removed again before the backend is installed.
bool PrivateKeyring::ServiceAnswers()
{
    QDeadlineTimer deadline(10000);
    while (!deadline.hasExpired() && m_keyring.state() == QProcess::Running) {
        const auto backend = DesktopSecretBackend();
        if (backend->Available() && backend->Store(QStringLiteral("probe"), QStringLiteral("probe"), QStringLiteral("probe"))) {
            backend->Clear(QStringLiteral("probe"));
            SecretStore::SetBackend(backend);
            return true;
        }
        QThread::msleep(100);
    }
    return false;
}
