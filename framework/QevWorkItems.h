#pragma once
// Ready-made work items for the worker pool: folder sizing and a delayed procedure.

#include "framework/ThreadPool.h"

#include <QString>

#include <sys/types.h>

#include <functional>
#include <memory>
#include <set>
#include <utility>

/// Counts size, files and folders below a path. Symbolic links count as reparse points:
/// followed only when asked (or inside a followed link), and no folder is entered twice,
/// so links back into the tree or up to an ancestor neither loop nor count twice.
/// The owner reads the results after the item is done.
class TQevFolderSizeWorkItem : public TBasicWorkItem
{
public:
    TQevFolderSizeWorkItem(QString rootPath, bool followReparsePoints, bool recursive);

    void DoWork() override;
    void ScanFolder(const QString& path, qint64& size, bool parentIsReparsePoint,
                    int& folderCount, int& fileCount);

    qint64 Size() const { return fSize; }
    int FileCount() const { return fFileCount; }
    int FolderCount() const { return fFolderCount; }

private:
    bool EnterFolder(dev_t device, ino_t inode);
    bool LiesInsideRoot(const QString& path) const;

    QString fRootPath;
    qint64 fSize = 0;
    int fFileCount = 0;
    int fFolderCount = 0;
    bool fRecursive;
    bool fFollowReparsePoints;
    std::set<std::pair<dev_t, ino_t>> m_enteredFolders;
};

/// Runs a method after a delay without blocking the main thread: on the worker with
/// ExecuteAsynchronous, else queued to the main thread. A terminated item never calls it.
class TDelayedProcedure : public TBasicWorkItem
{
public:
    TDelayedProcedure(int delay, bool executeAsynchronous, std::function<void()> method);
    /// Queues a new one on the process-wide pool, which holds it.
    static std::shared_ptr<TDelayedProcedure> Create(int delay, bool executeAsynchronous,
                                                     std::function<void()> method);
    void DoWork() override;

private:
    bool WaitStep(int milliseconds);

    int fDelay;
    std::function<void()> fMethod;
    bool fExecuteAsynchronous;
};
