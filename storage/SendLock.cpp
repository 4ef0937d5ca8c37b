/*
 * Marks a running send by a write lock on one byte of a file beside the database, taken in the
 * constructor and released when the destructor closes the descriptor. StateOf asks through a
 * descriptor of its own, so it also sees locks held by the same process. Asking never creates the
 * file, and a missing one means Free.
 */
#include "storage/SendLock.h"

#include "platform/db/SessionRegistry.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

struct flock ByteLock(short type, qint64 id)
{
    struct flock lock;
    // Open-file-description locks require l_pid to be 0, or fcntl fails with EINVAL.
    std::memset(&lock, 0, sizeof lock);
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = static_cast<off_t>(id);
    lock.l_len = 1;
    return lock;
}

}

TSendLock::TSendLock(const QString& databasePath, qint64 id)
{
    const QByteArray name = QFile::encodeName(LockFilePath(databasePath));
    m_fd = ::open(name.constData(), O_RDWR | O_CREAT | O_CLOEXEC,
                  static_cast<mode_t>(SessionRegistry::LockFileMode(databasePath)));
    if (m_fd < 0)
        return;
    struct flock lock = ByteLock(F_WRLCK, id);
    if (::fcntl(m_fd, F_OFD_SETLK, &lock) != 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

TSendLock::~TSendLock()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

TSendLock::TState TSendLock::StateOf(const QString& databasePath, qint64 id)
{
    const QByteArray name = QFile::encodeName(LockFilePath(databasePath));
    const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT ? TState::Free : TState::Unknown;
    struct flock lock = ByteLock(F_WRLCK, id);
    const bool asked = ::fcntl(fd, F_OFD_GETLK, &lock) == 0;
    ::close(fd);
    if (!asked)
        return TState::Unknown;
    return lock.l_type == F_UNLCK ? TState::Free : TState::Held;
}

QString TSendLock::LockFilePath(const QString& databasePath)
{
    const QString suffix = QFileInfo(databasePath).suffix();
    // One more than the suffix is cut, for the dot: "a/b.mdb" loses four characters and becomes
    // "a/b.sendungen".
    const QString stem = suffix.isEmpty() ? databasePath : databasePath.chopped(suffix.size() + 1);
    return stem + QStringLiteral(".sendungen");
}
