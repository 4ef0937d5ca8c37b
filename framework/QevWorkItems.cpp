/*
 * Two jobs for the thread pool. One walks a folder tree and adds up file sizes, files and folders,
 * using a set of already entered folders to keep links from leading it in circles. The other waits
 * out a delay in short slices and then runs a function itself or queues it. Both look at
 * Terminated() as they go, so they can stop early; the folder walk then keeps the totals reached
 * so far.
 */
#include "framework/QevWorkItems.h"

#include "platform/clock/Clock.h"
#include "platform/mainthread/MainThread.h"

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <system_error>
#include <thread>

namespace {

std::filesystem::path NativePath(const QString& path)
{
    return std::filesystem::path(path.toStdString());
}

QString WithTrailingSlash(QString path)
{
    if (!path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    return path;
}

}

TQevFolderSizeWorkItem::TQevFolderSizeWorkItem(QString rootPath, bool followReparsePoints, bool recursive)
    : fRootPath(std::move(rootPath)), fRecursive(recursive), fFollowReparsePoints(followReparsePoints)
{}

// True only the first time a folder is seen, which ends link cycles and keeps a folder reachable
// by two paths from being counted twice. The device is part of the key because inode numbers are
// unique only within one file system.
bool TQevFolderSizeWorkItem::EnterFolder(dev_t device, ino_t inode)
{
    return m_enteredFolders.emplace(device, inode).second;
}

bool TQevFolderSizeWorkItem::LiesInsideRoot(const QString& path) const
{
    std::error_code error;
    const auto target = std::filesystem::weakly_canonical(NativePath(path), error);
    const auto root = std::filesystem::weakly_canonical(NativePath(fRootPath), error);
    if (error)
        return false;
    // The slash keeps siblings apart: "/a/b" is a prefix of "/a/bc/x", but "/a/b/" is not.
    const QString rootText = WithTrailingSlash(QString::fromStdString(root.string()));
    return QString::fromStdString(target.string()).startsWith(rootText);
}

void TQevFolderSizeWorkItem::DoWork()
{
    struct stat link {};
    struct stat target {};
    const QByteArray root = fRootPath.toLocal8Bit();
    // lstat tells whether the root path is itself a link, stat what it leads to; the walk needs
    // both.
    if (::lstat(root.constData(), &link) != 0 || ::stat(root.constData(), &target) != 0)
        return;
    if (!S_ISDIR(target.st_mode)) {
        fSize += target.st_size;
        ++fFileCount;
        return;
    }
    ++fFolderCount;
    // The root is recorded too, so a link pointing back to it is not entered again.
    EnterFolder(target.st_dev, target.st_ino);
    if (fRecursive)
        ScanFolder(WithTrailingSlash(fRootPath), fSize, S_ISLNK(link.st_mode), fFolderCount, fFileCount);
}

// Adds to the caller's totals through the references. path must end with "/", since entry names
// are appended to it directly.
void TQevFolderSizeWorkItem::ScanFolder(const QString& path, qint64& size, bool parentIsReparsePoint,
                                        int& folderCount, int& fileCount)
{
    std::error_code error;
    std::filesystem::directory_iterator entries(NativePath(path), error);
    if (error)
        return;
    // A total that starts below zero is raised to 0 so that it does not distort the sum; nested
    // calls leave it unchanged.
    size = std::max<qint64>(size, 0);
    fileCount = std::max(fileCount, 0);
    for (const auto& entry : entries) {
        if (Terminated())
            return;
        const QString name = QString::fromStdString(entry.path().filename().string());
        const QString entryPath = path + name;
        const QByteArray native = entryPath.toLocal8Bit();
        struct stat info {};
        if (::lstat(native.constData(), &info) != 0)
            continue;
        const bool isLink = S_ISLNK(info.st_mode);
        if (isLink) {
            // With following switched off, a link is still followed when its folder was itself
            // reached through a link. This begins only at a root that is a link; inside a plain
            // subfolder links are skipped again.
            if (!fFollowReparsePoints && !parentIsReparsePoint)
                continue;
            // Replaces the link's own data with its target's, so the tests below see a folder or
            // file; a dangling link fails here and is skipped.
            if (::stat(native.constData(), &info) != 0)
                continue;
        }
        if (S_ISDIR(info.st_mode)) {
            if (!EnterFolder(info.st_dev, info.st_ino))
                continue;
            ++folderCount;
            ScanFolder(entryPath + QLatin1Char('/'), size, isLink, folderCount, fileCount);
        } else if (S_ISREG(info.st_mode)) {
            // A file reached through a link is counted where it lies, if that is in the tree.
            if (isLink && LiesInsideRoot(entryPath))
                continue;
            size += info.st_size;
            ++fileCount;
        }
    }
}

TDelayedProcedure::TDelayedProcedure(int delay, bool executeAsynchronous, std::function<void()> method)
    : fDelay(delay), fMethod(std::move(method)), fExecuteAsynchronous(executeAsynchronous)
{}

std::shared_ptr<TDelayedProcedure> TDelayedProcedure::Create(int delay, bool executeAsynchronous,
                                                             std::function<void()> method)
{
    // The object is already with the pool when Create returns, so the method may start before the
    // caller uses the pointer.
    auto procedure = std::make_shared<TDelayedProcedure>(delay, executeAsynchronous, std::move(method));
    ProcessThreadPool().AddWorkItem(procedure);
    return procedure;
}

// Waits one slice, or returns false once terminated. Time spent paused does not count towards the
// delay.
bool TDelayedProcedure::WaitStep(int milliseconds)
{
    // Pausing waits for another thread, so it takes real time whatever the clock.
    while (Paused() && !Terminated())
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (Terminated())
        return false;
    Clock::Sleep(milliseconds);
    return true;
}

void TDelayedProcedure::DoWork()
{
    // A delay of 120 gives two steps of 50 and a rest of 20. Zero or a negative delay skips both
    // waits.
    for (int step = 0; step < fDelay / 50; ++step)
        if (!WaitStep(50))
            return;
    if (fDelay % 50 > 0 && !WaitStep(fDelay % 50))
        return;
    // WaitStep looks at Terminated() before it sleeps, so a stop during the last slice is noticed
    // only here. Calling an empty std::function would throw.
    if (Terminated() || !fMethod)
        return;
    if (fExecuteAsynchronous)
        fMethod();
    else
        Queue(fMethod);
}
