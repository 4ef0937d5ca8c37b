// How fast the file-system enumerator walks a tree of 100,000 files in 1,000 folders,
// reading sizes and times, against a plain opendir/fstatat walk of the same tree.
#include "framework/shell/Qev.Enumerators.FileSystem.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The tree holds 1,000 folders and 100,000 files, so a complete walk that counts folders too sees
// 101,000 entries.
constexpr int FolderCount = 1000;
constexpr int FilesPerFolder = 100;

// Builds the tree on the first call and returns the same path afterwards. Both benchmarks call it
// before their timed loop, so they walk identical files and creating them is not measured.
const QString& Tree()
{
    // Declared before the flag because the lambda needs its path. Being static, it keeps the tree
    // until the process ends.
    static QTemporaryDir dir;
    static const bool made = [] {
        for (int folder = 0; folder < FolderCount; ++folder) {
            const QString path = dir.path() + QStringLiteral("/ordner%1").arg(folder);
            QDir().mkpath(path);
            for (int file = 0; file < FilesPerFolder; ++file) {
                QFile out(path + QStringLiteral("/datei%1.txt").arg(file));
                out.open(QIODevice::WriteOnly);
                // Sizes depend on the file number and repeat after 63 bytes: file 63 has 63 bytes,
                // file 64 is empty and file 70 has 6.
                out.write(QByteArray(file % 64, 'x'));
            }
        }
        return true;
    }();
    (void)made;
    static const QString path = dir.path();
    return path;
}

// Goes depth first and adds to the caller's totals through the references. A folder counts as an
// entry itself, and its own size is added before its children are walked.
void Walk(IHierarchicalEnumerator& enumerator, qint64& bytes, qint64& entries)
{
    while (enumerator.Next()) {
        ++entries;
        bytes += enumerator.GetSize();
        benchmark::DoNotOptimize(enumerator.LastChangeDate());
        if (enumerator.IsFolder())
            if (const IHierarchicalEnumeratorPtr child = enumerator.GetChildHierachicalEnumerator())
                Walk(*child, bytes, entries);
    }
}

void BM_FileSystemEnumerator(benchmark::State& state)
{
    const QString root = Tree();
    for (auto _ : state) {
        qint64 bytes = 0;
        qint64 entries = 0;
        // Made anew in each pass, as Walk runs it to its end; constructing it is therefore part of
        // the measured time.
        TFileSystemEnumerator enumerator(root, {});
        Walk(enumerator, bytes, entries);
        benchmark::DoNotOptimize(bytes);
        state.counters["entries"] = double(entries);
    }
}
BENCHMARK(BM_FileSystemEnumerator)->Unit(benchmark::kMillisecond);

// Once fdopendir succeeds the stream owns the descriptor, and closedir closes both. A folder that
// could not be opened arrives as -1, fdopendir returns null, and that subtree is left out of the
// totals.
void PlainWalk(int folderFd, qint64& bytes, qint64& entries)
{
    DIR* dir = ::fdopendir(folderFd);
    if (!dir)
        return;
    while (const dirent* entry = ::readdir(dir)) {
        // Leaves out exactly "." and "..", which would otherwise send the recursion round in
        // circles. A hidden name such as ".a" is still counted.
        if (entry->d_name[0] == '.' && (!entry->d_name[1] || (entry->d_name[1] == '.' && !entry->d_name[2])))
            continue;
        struct stat status {};
        // A symbolic link is described as itself, so it never passes the folder test below and
        // cannot lead the walk out of the tree.
        if (::fstatat(::dirfd(dir), entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        ++entries;
        bytes += status.st_size;
        benchmark::DoNotOptimize(status.st_mtim);
        if (S_ISDIR(status.st_mode))
            PlainWalk(::openat(::dirfd(dir), entry->d_name, O_RDONLY | O_DIRECTORY), bytes, entries);
    }
    ::closedir(dir);
}

void BM_PlainOpendirWalk(benchmark::State& state)
{
    const QByteArray root = QFile::encodeName(Tree());
    for (auto _ : state) {
        qint64 bytes = 0;
        qint64 entries = 0;
        PlainWalk(::open(root.constData(), O_RDONLY | O_DIRECTORY), bytes, entries);
        benchmark::DoNotOptimize(bytes);
        state.counters["entries"] = double(entries);
    }
}
BENCHMARK(BM_PlainOpendirWalk)->Unit(benchmark::kMillisecond);

} // namespace
