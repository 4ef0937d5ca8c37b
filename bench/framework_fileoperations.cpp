// How fast the file-operation engine copies a tree, with and without worker threads,
// against a plain loop of TFile::Copy over the same files: 10,000 files of 4 KiB in 100
// folders, and 20 files of 50 MiB. The engine should take at most 1.5 times the loop.
// CPU is the whole process's, the worker threads' included. Every copy is synced before it
// is renamed into place, so the times follow the disk.
#include "framework/Qev.FileUtils.h"
#include "framework/shell/Qev.FileOperations.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

namespace {

struct Tree
{
    // Every name in Files begins with this path; CopyWithLoop relies on that when it cuts the
    // prefix off by length.
    QString Root;
    QStringList Files;
};

// Writes the files folder by folder and returns their full names in that order, so the loop
// benchmark copies them in the order they were made.
Tree MakeTree(const QString& root, int folders, int filesPerFolder, qint64 fileSize)
{
    Tree tree{root, {}};
    // The block is at most 1 MiB, which keeps memory small for large files: a 50 MiB file is
    // written as 50 blocks, a file of 4,096 bytes as a single one.
    const QByteArray content(int(std::min<qint64>(fileSize, 1 << 20)), 'x');
    for (int folder = 0; folder < folders; ++folder) {
        const QString path = root + QStringLiteral("/ordner%1").arg(folder);
        QDir().mkpath(path);
        for (int index = 0; index < filesPerFolder; ++index) {
            const QString name = path + QStringLiteral("/datei%1.bin").arg(index);
            QFile out(name);
            out.open(QIODevice::WriteOnly);
            // The last write is cut to what is left, so a size that is no multiple of the block
            // still comes out exact: 2.5 MiB would be written as 1, 1 and 0.5 MiB.
            for (qint64 written = 0; written < fileSize; written += content.size())
                out.write(content.constData(), std::min<qint64>(content.size(), fileSize - written));
            tree.Files << name;
        }
    }
    return tree;
}

const Tree& SmallFiles()
{
    // Made on first use and shared by the three small-file benchmarks. The tree sits in a named
    // subfolder because that name becomes part of the copy's path.
    static QTemporaryDir dir;
    static const Tree tree = MakeTree(dir.path() + QStringLiteral("/klein"), 100, 100, 4096);
    return tree;
}

const Tree& LargeFiles()
{
    static QTemporaryDir dir;
    // 50LL << 20 is 52,428,800 bytes, so the 20 files take 1,000 MiB, and each copy needs as much
    // again until its target is removed.
    static const Tree tree = MakeTree(dir.path() + QStringLiteral("/gross"), 1, 20, 50LL << 20);
    return tree;
}

// Returns a path no earlier call has returned, since the counter is shared by all benchmarks in
// the process. The folder is not created here: the engine gets a flag for that, and the loop makes
// its folders itself.
QString FreshTarget()
{
    static QTemporaryDir dir;
    static int run = 0;
    return dir.path() + QStringLiteral("/ziel%1").arg(run++);
}

void RemoveTarget(const QString& target)
{
    QDir(target).removeRecursively();
}

// Hands the root folder to the engine as the single source, so finding the files below it is part
// of the measured work, whereas CopyWithLoop starts from the finished list.
void CopyWithEngine(benchmark::State& state, const Tree& tree, TFileOperationFlags extra)
{
    for (auto _ : state) {
        const QString target = FreshTarget();
        TQevFileOperationPathList sources;
        sources.Add(tree.Root);
        const int result = TFileOperation::Execute(
            &sources, target, nullptr, 0, nullptr, {}, {},
            TFileOperationFlags{TFileOperationFlag::fofSilent, TFileOperationFlag::fofCreateDestination} + extra,
            TFileOperationType::foCopy);
        if (result != 0)
            state.SkipWithError("the engine failed");
        // Deleting the copy stays off the clock. It happens after each pass so that the disk does
        // not fill up with one tree per iteration.
        state.PauseTiming();
        RemoveTarget(target);
        state.ResumeTiming();
    }
    // Reports the rate in files per second: ten passes over the small tree count as 100,000 items.
    state.SetItemsProcessed(state.iterations() * tree.Files.size());
}

void CopyWithLoop(benchmark::State& state, const Tree& tree)
{
    for (auto _ : state) {
        const QString target = FreshTarget();
        // The root's own name is kept below the target: root ".../klein" and target ".../ziel3"
        // give ".../ziel3/klein".
        const QString base = target + u'/' + QFileInfo(tree.Root).fileName();
        for (const QString& file : tree.Files) {
            // What remains after the cut starts with a slash, so "/ordner0/datei5.bin" can be
            // appended to the base directly.
            const QString copy = base + file.mid(tree.Root.size());
            // Called for every file, even when an earlier one already needed the same folder, so
            // the repeated calls are part of the loop's time.
            TDirectory::Force(QFileInfo(copy).absolutePath(), {});
            if (TFile::Copy(file, copy, false, false) != 0)
                state.SkipWithError("the copy failed");
        }
        state.PauseTiming();
        RemoveTarget(target);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * tree.Files.size());
}

void BM_SmallFilesEngine(benchmark::State& state) { CopyWithEngine(state, SmallFiles(), {}); }
void BM_SmallFilesEngineThreads(benchmark::State& state)
{
    // Same tree and base flags as BM_SmallFilesEngine, with threading added, so a difference
    // between the two comes from the threads.
    CopyWithEngine(state, SmallFiles(), {TFileOperationFlag::fofMultiThreading});
}
void BM_SmallFilesLoop(benchmark::State& state) { CopyWithLoop(state, SmallFiles()); }
void BM_LargeFilesEngine(benchmark::State& state) { CopyWithEngine(state, LargeFiles(), {}); }
void BM_LargeFilesEngineThreads(benchmark::State& state)
{
    CopyWithEngine(state, LargeFiles(), {TFileOperationFlag::fofMultiThreading});
}
void BM_LargeFilesLoop(benchmark::State& state) { CopyWithLoop(state, LargeFiles()); }

// Wall-clock time decides the iteration count and the item rate, because waiting for the disk and
// work done on other threads would not show in the calling thread's CPU time.
BENCHMARK(BM_SmallFilesLoop)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();
BENCHMARK(BM_SmallFilesEngine)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();
BENCHMARK(BM_SmallFilesEngineThreads)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();
BENCHMARK(BM_LargeFilesLoop)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();
BENCHMARK(BM_LargeFilesEngine)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();
BENCHMARK(BM_LargeFilesEngineThreads)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();

} // namespace
