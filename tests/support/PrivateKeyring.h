#pragma once
// The desktop's real secret store for a test: a private D-Bus session bus (without service
// activation) with gnome-keyring-daemon's secret service on it, unlocked, its files in the
// test home's $XDG_DATA_HOME/keyrings. While it lives DBUS_SESSION_BUS_ADDRESS names the
// bus and SecretStore uses libsecret; both daemons end with it. Where dbus-daemon or
// gnome-keyring-daemon is missing or the service does not answer within 10 s, Available()
// is false and Reason() says why (the test skips with it).

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

class PrivateKeyring
{
public:
    PrivateKeyring();
    ~PrivateKeyring();
    PrivateKeyring(const PrivateKeyring&) = delete;
    PrivateKeyring& operator=(const PrivateKeyring&) = delete;

    bool Available() const { return m_reason.isEmpty(); }
    QString Reason() const { return m_reason; }

private:
    bool StartBus();
    bool StartKeyring();
    bool ServiceAnswers();

    QTemporaryDir m_folder;
    QProcess m_bus;
    QProcess m_keyring;
    QString m_reason;
};
