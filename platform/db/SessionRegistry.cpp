/*
 * Marks each session by a lock on its own stretch of the lock file, and counts sessions by testing
 * those stretches. The constructor takes the first slot it can lock and keeps the descriptor open,
 * since the lock lasts as long as that does. Count opens the file anew and takes no lock itself.
 */
#include "platform/db/SessionRegistry.h"

#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace {

constexpr int SlotSize = 64;
// Jet's own limit of users of one file.
constexpr int MaxSlots = 255;

struct flock SlotLock(short type, int slot)
{
    struct flock lock;
    // Open-file-description locks require l_pid to be zero.
    std::memset(&lock, 0, sizeof lock);
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    // Slot 2 covers bytes 128 to 191.
    lock.l_start = static_cast<off_t>(slot) * SlotSize;
    lock.l_len = SlotSize;
    return lock;
}

bool IsSlotHeld(int fd, int slot)
{
    struct flock lock = SlotLock(F_WRLCK, slot);
    // F_OFD_GETLK only asks: it sets l_type to F_UNLCK when the lock could be had, otherwise it
    // describes the one in the way. A failed call counts as not held.
    return ::fcntl(fd, F_OFD_GETLK, &lock) == 0 && lock.l_type != F_UNLCK;
}

}

SessionRegistry::SessionRegistry(const QString& databasePath)
{
    const QByteArray name = QFile::encodeName(LockFilePath(databasePath));
    m_fd = ::open(name.constData(), O_RDWR | O_CREAT | O_CLOEXEC, static_cast<mode_t>(LockFileMode(databasePath)));
    if (m_fd < 0)
        return;
    for (int slot = 0; slot < MaxSlots; ++slot) {
        struct flock lock = SlotLock(F_WRLCK, slot);
        // F_OFD_SETLK does not wait, so a slot held by another session is passed over at once.
        if (::fcntl(m_fd, F_OFD_SETLK, &lock) != 0)
            continue;
        // The slot's bytes make the file cover it, so counting knows where to stop.
        char record[SlotSize] = {};
        std::snprintf(record, sizeof record, "pid %ld", static_cast<long>(::getpid()));
        if (::pwrite(m_fd, record, SlotSize, static_cast<off_t>(slot) * SlotSize) == SlotSize)
            m_slot = slot;
        break;
    }
    // Without a locked and written slot the descriptor is closed, which also drops a lock whose
    // record could not be written.
    if (m_slot < 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

SessionRegistry::~SessionRegistry()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

int SessionRegistry::Count(const QString& databasePath)
{
    const QByteArray name = QFile::encodeName(LockFilePath(databasePath));
    const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    struct stat info;
    int count = 0;
    if (::fstat(fd, &info) == 0) {
        // Rounded up, so a partly written slot is tested too: 65 bytes give 2 slots.
        const int slotCount = static_cast<int>((info.st_size + SlotSize - 1) / SlotSize);
        for (int slot = 0; slot < slotCount && slot < MaxSlots; ++slot)
            count += IsSlotHeld(fd, slot) ? 1 : 0;
    }
    ::close(fd);
    return count;
}

int SessionRegistry::LockFileMode(const QString& databasePath)
{
    struct stat info;
    if (::stat(QFile::encodeName(databasePath).constData(), &info) != 0)
        return 0600;
    // Keeps the read and write bits only: 0755 becomes 0644.
    return static_cast<int>(info.st_mode & 0666);
}

QString SessionRegistry::LockFilePath(const QString& databasePath)
{
    const QFileInfo info(databasePath);
    const QString suffix = info.suffix();
    // Only the last extension goes, with its dot: "a.b.mdb" becomes "a.b.ldb".
    const QString stem = suffix.isEmpty() ? databasePath : databasePath.chopped(suffix.size() + 1);
    return stem + QStringLiteral(".ldb");
}
