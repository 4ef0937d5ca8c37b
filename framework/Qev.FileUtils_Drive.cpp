/*
 * Tells which mount a path lies on, whether it is a mount point itself, and which file system,
 * label and flags its volume has. The mount table is parsed anew whenever it is needed, so a
 * change shows at the next call. Two mutex-guarded slots hold the table's file name and the root
 * test; their setters return the previous value so that a caller can restore it. Paths are
 * resolved before comparison, because the table names real folders, not links.
 */
#include "framework/Qev.FileUtils.h"

#include "framework/Qev.FileUtils_p.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <mutex>
#include <optional>
#include <sys/statvfs.h>
#include <vector>

using namespace FileUtilsParts;

namespace {

/// Undoes the octal escapes (\040 for a blank) of the mount table.
QString UnescapeMountField(const QByteArray& field)
{
    QByteArray result;
    for (int i = 0; i < field.size(); ++i) {
        // In "/mnt/my\040disk" the digits 040 are octal for 32, a blank, and i then skips them. A
        // backslash without three convertible characters after it is kept.
        if (field[i] == '\\' && i + 3 < field.size()) {
            bool ok = false;
            const int code = field.mid(i + 1, 3).toInt(&ok, 8);
            if (ok) {
                result += char(code);
                i += 3;
                continue;
            }
        }
        result += field[i];
    }
    return QFile::decodeName(result);
}

struct MountTableSlot
{
    std::mutex mutex;
    QString file = QStringLiteral("/proc/self/mountinfo");
};

MountTableSlot& TheMountTable()
{
    static MountTableSlot slot;
    return slot;
}

std::vector<TMountEntry> MountTable()
{
    std::vector<TMountEntry> mounts;
    QString fileName;
    {
        std::lock_guard lock(TheMountTable().mutex);
        fileName = TheMountTable().file;
    }
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return mounts;
    for (const QByteArray& line : file.readAll().split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        const int separator = int(fields.indexOf("-"));
        // In "36 35 98:0 / /mnt rw - ext4 /dev/sda1 rw" field 4 is the mount point, and the "-" at
        // 6 puts type and source at 7 and 8. The number of fields before the "-" varies, so it is
        // searched for. The empty piece after the last newline is dropped here.
        if (fields.size() < 5 || separator < 0 || separator + 2 >= fields.size())
            continue;
        mounts.push_back({UnescapeMountField(fields[4]), QString::fromLatin1(fields[separator + 1]),
                          UnescapeMountField(fields[separator + 2])});
    }
    return mounts;
}

QString ResolvedPath(const QString& path)
{
    // canonicalFilePath is empty for a path that does not exist; such a path is made absolute by
    // its text, with links left in it.
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return canonical.isEmpty() ? Absolute(path) : canonical;
}

bool LiesIn(const QString& path, const QString& folder)
{
    // The added slash keeps "/home2" out of "/home". The root needs its own case, since "//"
    // begins no resolved path.
    return folder == u"/" || path == folder || path.startsWith(folder + u'/');
}

/// The label udev keeps for a device (in /dev/disk/by-label, "\x20" for a blank).
QString LabelOf(const QString& device)
{
    const QString resolvedDevice = ResolvedPath(device);
    const QDir labels(QStringLiteral("/dev/disk/by-label"));
    // QDir::System is needed because the links lead to block devices, not regular files.
    for (const QFileInfo& entry : labels.entryInfoList(QDir::System | QDir::Files | QDir::NoDotAndDotDot)) {
        if (entry.canonicalFilePath() != resolvedDevice)
            continue;
        QString label = entry.fileName();
        // Going on from at + 1 keeps a decoded backslash from starting another escape.
        for (qsizetype at = label.indexOf(QStringLiteral("\\x")); at >= 0 && at + 4 <= label.size();
             at = label.indexOf(QStringLiteral("\\x"), at + 1)) {
            bool ok = false;
            const int code = label.mid(at + 2, 2).toInt(&ok, 16);
            if (ok)
                label.replace(at, 4, QChar(code));
        }
        return label;
    }
    return {};
}

bool MountTableSaysRoot(const QString& path)
{
    const QString resolved = ResolvedPath(path);
    if (resolved == u"/")
        return true;
    for (const TMountEntry& mount : MountTable()) {
        if (mount.MountPoint == resolved)
            return true;
    }
    return false;
}

struct RootTestSlot
{
    std::mutex mutex;
    TDrive::TRootTest test = MountTableSaysRoot;
};

RootTestSlot& TheRootTest()
{
    static RootTestSlot slot;
    return slot;
}

} // namespace

std::optional<TMountEntry> TDrive::MountOf(const QString& path)
{
    const QString resolved = ResolvedPath(path);
    std::optional<TMountEntry> best;
    for (const TMountEntry& mount : MountTable()) {
        // For "/home/ann" the mount "/home" beats "/". At equal length >= takes the later entry,
        // the one mounted on top.
        if (LiesIn(resolved, mount.MountPoint) && (!best || mount.MountPoint.size() >= best->MountPoint.size()))
            best = mount;
    }
    return best;
}

bool TDrive::GetInformation(const QString& rootPath, QString& filesystem, QString& volumeName, quint32& flags)
{
    constexpr quint32 caseSensitiveSearch = 0x1;
    constexpr quint32 casePreservedNames = 0x2;
    constexpr quint32 readOnlyVolume = 0x80000;
    filesystem.clear();
    volumeName.clear();
    flags = 0;
    struct statvfs volume {};
    const auto mount = TDrive::MountOf(rootPath);
    if (!mount || ::statvfs(Native(rootPath).constData(), &volume) != 0)
        return false;
    filesystem = mount->FileSystem;
    volumeName = LabelOf(mount->Source);
    flags = caseSensitiveSearch | casePreservedNames | ((volume.f_flag & ST_RDONLY) ? readOnlyVolume : 0);
    return true;
}

bool TDrive::IsRoot(const QString& path)
{
    TRootTest test;
    {
        // The test is copied under the lock but called outside it, so it may itself call
        // SetRootTest without a deadlock.
        std::lock_guard lock(TheRootTest().mutex);
        test = TheRootTest().test;
    }
    return test(path);
}

std::vector<TMountEntry> TDrive::Mounts()
{
    return MountTable();
}

QString TDrive::SetMountTableFile(const QString& path)
{
    std::lock_guard lock(TheMountTable().mutex);
    QString previous = TheMountTable().file;
    TheMountTable().file = path.isEmpty() ? QStringLiteral("/proc/self/mountinfo") : path;
    return previous;
}

TDrive::TRootTest TDrive::SetRootTest(TRootTest test)
{
    std::lock_guard lock(TheRootTest().mutex);
    TRootTest previous = std::move(TheRootTest().test);
    // An empty test brings the mount table test back, so IsRoot has something to call.
    TheRootTest().test = test ? std::move(test) : TRootTest(MountTableSaysRoot);
    return previous;
}
