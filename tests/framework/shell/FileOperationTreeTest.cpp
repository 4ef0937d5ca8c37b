// Every kind of the file-operation engine over one tree that holds links out of it, a link
// loop, a read-only folder and a private folder: nothing outside the tree is read or
// changed, links stay links, modes stay, and no emptied source folder is left behind; on
// one file system and across two, with and without worker threads. As a user without
// root's rights, a move or trash that cannot take the tree whole leaves it whole.

#include "framework/ThreadPool.h"
#include "platform/rtl/ErrorCodes.h"
#include "framework/shell/Qev.FileOperations.h"
#include "support/MainThreadWait.h"
#include "support/Unprivileged.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include <grp.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using Flag = TFileOperationFlag;
using Type = TFileOperationType;

/// Sorted lines "<path>: folder 0750", "<path>: file 0640 <content>" or "<path>: link -> <target>",
/// links never followed.
using Listing = QStringList;

QString ModeText(mode_t mode)
{
    // Drops the file type bits, keeps permissions with setuid, setgid and sticky, and pads to four
    // octal digits: 0100604 becomes "0604".
    return QString::number(mode & 07777, 8).rightJustified(4, u'0');
}

QByteArray Native(const QString& path)
{
    return QFile::encodeName(path);
}

QByteArray LinkTarget(const QString& path)
{
    char buffer[4096];
    const ssize_t length = ::readlink(Native(path).constData(), buffer, sizeof(buffer));
    // readlink writes no terminating null, so the returned length bounds the text; an error (-1)
    // gives an empty array.
    return length > 0 ? QByteArray(buffer, length) : QByteArray();
}

QString Describe(const QString& path)
{
    struct stat status {};
    // lstat looks at the link itself. With stat, a link to a folder would be described as that
    // folder and a replaced link would go unnoticed.
    if (::lstat(Native(path).constData(), &status) != 0)
        return QStringLiteral("missing");
    if (S_ISLNK(status.st_mode))
        return QStringLiteral("link -> ") + QString::fromUtf8(LinkTarget(path));
    if (S_ISDIR(status.st_mode))
        return QStringLiteral("folder ") + ModeText(status.st_mode);
    // Whatever is neither link nor folder is read as a regular file, so this suits trees without
    // pipes or devices; the fifo test lists only its archive.
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return QStringLiteral("file ") + ModeText(status.st_mode) + u' ' + QString::fromUtf8(file.readAll());
}

/// The folder and everything below it, by paths relative to it.
Listing ListTree(const QString& root)
{
    // A missing folder gives an empty listing, while an empty folder gives one line such as ".:
    // folder 0755", so the two never compare equal.
    if (!QFileInfo(root).isDir())
        return {};
    Listing listing{QStringLiteral(".: ") + Describe(root)};
    // System and Hidden bring in dangling links and dot files. FollowSymlinks is left out, as
    // "d/up" would otherwise lead the walk back into the tree again and again.
    QDirIterator entries(root, QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot,
                         QDirIterator::Subdirectories);
    while (entries.hasNext()) {
        const QString path = entries.next();
        listing << QDir(root).relativeFilePath(path) + QStringLiteral(": ") + Describe(path);
    }
    // The iterator returns entries in no fixed order, so listings compare only once sorted.
    listing.sort();
    return listing;
}

/// The entries of a zip archive as an independent reader sees them, from the central
/// directory, sorted: "<name>: file <mode> <size>" or "<name>: link -> <stored target>".
Listing ListArchive(const QString& archiveName)
{
    QFile file(archiveName);
    if (!file.open(QIODevice::ReadOnly))
        return {QStringLiteral("no archive")};
    const QByteArray zip = file.readAll();
    // Zip numbers are little-endian. Each byte goes through quint8 first, because a signed char
    // above 0x7F would otherwise spread its sign bit over the higher bits.
    const auto u16 = [&](qsizetype at) { return quint16(quint8(zip[at]) | quint8(zip[at + 1]) << 8); };
    const auto u32 = [&](qsizetype at) { return quint32(u16(at)) | quint32(u16(at + 2)) << 16; };
    // The end record closes the archive, so it is searched from the back; the same bytes could
    // also turn up earlier, inside file data.
    const qsizetype end = zip.lastIndexOf(QByteArray("PK\x05\x06", 4));
    if (end < 0)
        return {QStringLiteral("no central directory")};
    Listing listing;
    // The end record holds the start of the central directory at offset 16 and the number of
    // entries at offset 10.
    qsizetype at = u32(end + 16);
    for (int entry = 0; entry < u16(end + 10); ++entry) {
        const int nameLength = u16(at + 28);
        const QString name = QString::fromUtf8(zip.mid(at + 46, nameLength));
        // The high byte of "version made by" names the system, 3 being Unix. Only then do the
        // upper 16 bits of the external attributes hold a st_mode with file type and permissions.
        const bool unix = (u16(at + 4) >> 8) == 3;
        const mode_t mode = mode_t(u32(at + 38) >> 16);
        const quint32 size = u32(at + 24);
        if (!unix) {
            listing << name + QStringLiteral(": no unix attributes");
        } else if (S_ISLNK(mode)) {
            // The central directory has no file data, so a link's target is fetched through the
            // entry's local header.
            const qsizetype local = u32(at + 42);
            const bool stored = u16(local + 8) == 0;
            // The data follows the 30 fixed bytes, the name and the extra field, with lengths
            // taken from the local header because its extra field may differ from the central one.
            // For "linkdir" without an extra field the target starts at local + 37.
            const qsizetype data = local + 30 + u16(local + 26) + u16(local + 28);
            // An uncompressed entry takes as many bytes as its content, so the uncompressed size
            // also bounds the target text. A compressed link is reported as such and fails the
            // comparison.
            listing << name + (stored ? QStringLiteral(": link -> ") + QString::fromUtf8(zip.mid(data, size))
                                      : QStringLiteral(": link, compressed"));
        } else {
            listing << name + QStringLiteral(": file %1 %2").arg(ModeText(mode)).arg(size);
        }
        // The next central entry starts after 46 fixed bytes, name, extra field and comment: 51
        // bytes on for a bare "a.txt".
        at += 46 + nameLength + u16(at + 30) + u16(at + 32);
    }
    listing.sort();
    return listing;
}

/// A folder on another file system than the temporary folder: a tmpfs mounted for the
/// test, else /dev/shm when it is another file system; null when neither is at hand.
class OtherDisk
{
public:
    explicit OtherDisk(const QString& mountPoint)
    {
        QDir().mkpath(mountPoint);
        // Mounting needs root's rights. m_mountPoint is set only on success, so the destructor
        // unmounts nothing that this object did not mount.
        if (::mount("tmpfs", Native(mountPoint).constData(), "tmpfs", 0, "size=16m,mode=0755") == 0) {
            m_mountPoint = mountPoint;
            m_root = mountPoint;
            return;
        }
        // Folders on the same device are no second disk. If /dev/shm is missing, its empty
        // optional differs from the mount point's device, but the temporary folder then fails to
        // be created and m_root stays empty all the same.
        if (Device("/dev/shm") == Device(mountPoint))
            return;
        m_shm = std::make_unique<QTemporaryDir>(QStringLiteral("/dev/shm/velmo-test-XXXXXX"));
        if (m_shm->isValid())
            m_root = m_shm->path();
    }
    ~OtherDisk()
    {
        // MNT_DETACH takes the mount out of the tree at once even if something still holds a file
        // open on it. The folder in /dev/shm is removed by its own QTemporaryDir.
        if (!m_mountPoint.isEmpty())
            ::umount2(Native(m_mountPoint).constData(), MNT_DETACH);
    }
    const QString& Root() const { return m_root; }

private:
    static std::optional<dev_t> Device(const QString& path)
    {
        struct stat status {};
        if (::stat(Native(path).constData(), &status) != 0)
            return std::nullopt;
        return status.st_dev;
    }

    QString m_mountPoint;
    QString m_root;
    std::unique_ptr<QTemporaryDir> m_shm;
};

// One run of the engine. Rows() fills the fields by position, so their order matters; Trash is set
// only together with foDelete.
struct Row
{
    Type Kind;
    bool Trash;
    bool AcrossDisks;
    bool Threads;
};

/// The tree and the folder it links to, on one file system or on another than the target's.
class LinkTreeTest : public ::testing::Test
{
protected:
    void Prepare(bool acrossDisks)
    {
        if (::geteuid() != 0)
            GTEST_SKIP() << "only root moves the files out of a read-only folder, as with mv";
        PrepareTree(acrossDisks);
    }
    void PrepareTree(bool acrossDisks)
    {
        ASSERT_TRUE(m_temp.isValid());
        m_base = m_temp.path();
        m_targetRoot = m_temp.path() + QStringLiteral("/target");
        // Only the source moves to the other disk, the target stays in the temporary folder, so
        // the operation has to cross file systems.
        if (acrossDisks) {
            m_otherDisk = std::make_unique<OtherDisk>(m_temp.path() + QStringLiteral("/other"));
            if (m_otherDisk->Root().isEmpty())
                GTEST_SKIP() << "no second file system: no tmpfs could be mounted and /dev/shm is none";
            m_base = m_otherDisk->Root();
        }
        QDir().mkpath(m_targetRoot);
        BuildTree();
        // The snapshots are taken after BuildTree has set the final modes, since the tests compare
        // modes line by line with them.
        m_outsideBefore = ListTree(Outside());
        m_treeBefore = ListTree(Tree());
    }
    // Frees the pools, then opens up the folders left in source and target, and lets go of the
    // other disk last, because its folders can be changed only while it is mounted. Links are
    // passed over, as chmod would follow them and change the folder they point to.
    void TearDown() override
    {
        // Tests free the pools themselves; the program does at the framework's end.
        TFileOperation::FreeFileOperationPool();
        FreeProcessThreadPool();
        // An empty base means that PrepareTree never ran: the test was skipped, or root handed it
        // to a child process.
        if (m_base.isEmpty())
            return;
        // A read-only folder left behind must not keep the temporary folder.
        for (const QString& root : {m_base, m_targetRoot})
            for (QDirIterator folders(root, QDir::Dirs | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
                 folders.hasNext();)
                if (const QString folder = folders.next(); !QFileInfo(folder).isSymLink())
                    ::chmod(Native(folder).constData(), 0700);
        // Released by hand before m_temp goes, because the mount point lies inside the folder that
        // m_temp deletes.
        m_otherDisk.reset();
    }

    QString Tree() const { return m_base + QStringLiteral("/tree"); }
    QString Outside() const { return m_base + QStringLiteral("/outside"); }

    void Write(const QString& path, const QByteArray& content, mode_t mode) const
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
        // Closing writes out the buffered content. The mode is set only afterwards, so that a 0444
        // file can be filled and the umask has no say in the result.
        file.close();
        ::chmod(Native(path).constData(), mode);
    }
    void Link(const QString& target, const QString& link) const
    {
        ASSERT_EQ(::symlink(Native(target).constData(), Native(link).constData()), 0) << link.toStdString();
    }

    // Folder modes are set last, since a user without root's rights could not create r.txt in a
    // folder that is already 0555. Modes such as 0604 and 0711 are unlikely to come from a usual
    // umask, so a copy that merely gets default modes shows up in the listing.
    void BuildTree() const
    {
        Write(Outside() + "/keep.txt", "outside", 0644);
        Write(Outside() + "/sub/deep.txt", "deep", 0600);
        Write(Tree() + "/a.txt", "a", 0604);
        Write(Tree() + "/d/b.txt", "b", 0644);
        Write(Tree() + "/private/p.txt", "p", 0640);
        Write(Tree() + "/readonly/r.txt", "r", 0444);
        // Relative and absolute links lead out of the tree, to a folder and to a file. The stored
        // text must survive letter for letter, even though "../outside" read from target/tree
        // would mean target/outside.
        Link("../outside", Tree() + "/linkdir");
        Link(Outside(), Tree() + "/abslink");
        Link("../outside/keep.txt", Tree() + "/filelink");
        // A loop: tree/d/up leads back to tree, so a walk that follows links would not come to an
        // end by itself.
        Link("..", Tree() + "/d/up");
        ::chmod(Native(Tree() + "/private").constData(), 0750);
        ::chmod(Native(Tree() + "/readonly").constData(), 0555);
        ::chmod(Native(Tree()).constData(), 0711);
    }

    int Run(Type kind, TFileOperationFlags flags, const QString& source)
    {
        TQevFileOperationPathList sources;
        sources.Add(source);
        // A zip takes the archive's name without its extension, and the tests then read
        // "archive.zip"; the other kinds take the folder to work into.
        const QString destination = kind == Type::foZip ? m_targetRoot + QStringLiteral("/archive") : m_targetRoot;
        return TFileOperation::Execute(&sources, destination, nullptr, 0, nullptr, {}, {}, flags, kind);
    }

    /// What the archive must hold: every file and link of the tree by its name, links as links.
    Listing ExpectedArchive() const
    {
        // Rewrites the tree's listing into the form ListArchive returns: "d/b.txt: file 0644 b"
        // becomes "b.txt: file 0644 1", with the content replaced by its size in bytes. Folder
        // lines are dropped. As only the bare file name is kept, the names have to be unique
        // across the whole tree.
        Listing expected;
        for (const QString& line : m_treeBefore) {
            const QString name = QFileInfo(line.section(QStringLiteral(": "), 0, 0)).fileName();
            const QString what = line.section(QStringLiteral(": "), 1);
            if (what.startsWith(QStringLiteral("link")))
                expected << name + QStringLiteral(": ") + what;
            else if (what.startsWith(QStringLiteral("file")))
                expected << name + QStringLiteral(": ") + what.section(u' ', 0, 1) + u' '
                        + QString::number(what.section(u' ', 2).toUtf8().size());
        }
        // Cutting off the folders changes the order, "d/b.txt" now sorting as "b.txt", so the list
        // is sorted again.
        expected.sort();
        return expected;
    }

    QTemporaryDir m_temp;
    // Declared after m_temp and thus destroyed before it, as the mount point may lie in m_temp's
    // folder.
    std::unique_ptr<OtherDisk> m_otherDisk;
    QString m_base;
    QString m_targetRoot;
    Listing m_outsideBefore;
    Listing m_treeBefore;
};

class FileOperationTreeTest : public LinkTreeTest, public ::testing::WithParamInterface<Row>
{
protected:
    // A skip raised during SetUp also keeps the test body from running, so the body can rely on a
    // finished tree.
    void SetUp() override { Prepare(GetParam().AcrossDisks); }
};

TEST_P(FileOperationTreeTest, NothingOutsideTheTreeChangesAndLinksAndModesStay)
{
    const Row& row = GetParam();
    TFileOperationFlags flags{Flag::fofSilent, Flag::fofCreateDestination, Flag::fofNoConfirmations};
    if (row.Threads)
        flags.Include(Flag::fofMultiThreading);
    // A copy keeps modes only on request, while a move is expected to keep them without the flag.
    if (row.Kind == Type::foCopy)
        flags.Include(Flag::fofPreservePermissions);
    if (row.Trash)
        flags.Include(Flag::fofDeleteToRecycleBin);

    EXPECT_EQ(Run(row.Kind, flags, Tree()), 0);
    // Trashing with threads may still have work in the process pool when Execute returns. The wait
    // serves calls to the main thread until the pool is idle; listing the disk earlier could catch
    // a half-done state.
    if (row.Trash && row.Threads) {
        EXPECT_TRUE(RunMainThreadCallsUntil([&] { return !ProcessThreadPool().WorkActive(); }));
    }

    EXPECT_EQ(ListTree(Outside()), m_outsideBefore);
    switch (row.Kind) {
    case Type::foCopy:
        // The source folder arrives as a whole under its own name, so its root line ".: folder
        // 0711" is compared as well.
        EXPECT_EQ(ListTree(m_targetRoot + "/tree"), m_treeBefore);
        EXPECT_EQ(ListTree(Tree()), m_treeBefore);
        break;
    case Type::foMove:
        EXPECT_EQ(ListTree(m_targetRoot + "/tree"), m_treeBefore);
        EXPECT_FALSE(QFileInfo::exists(Tree())) << "the emptied source folder is removed";
        break;
    case Type::foDelete:
        EXPECT_FALSE(QFileInfo::exists(Tree()));
        break;
    case Type::foZip: {
        EXPECT_EQ(ListArchive(m_targetRoot + "/archive.zip"), ExpectedArchive());
        // Zipping deletes the files and links it stored but leaves the folders, as
        // fofDeleteEmptyFolders is not among the flags.
        for (const QString& left : ListTree(Tree()))
            EXPECT_TRUE(left.contains(QStringLiteral(": folder "))) << "zipped and deleted: " << left.toStdString();
        break;
    }
    default:
        FAIL() << "no row for this kind";
    }
}

TEST_P(FileOperationTreeTest, LinksGivenAsTheSourcesAreWorkedAsLinks)
{
    const Row& row = GetParam();
    TFileOperationFlags flags{Flag::fofSilent, Flag::fofCreateDestination, Flag::fofNoConfirmations};
    if (row.Threads)
        flags.Include(Flag::fofMultiThreading);
    if (row.Trash)
        flags.Include(Flag::fofDeleteToRecycleBin);
    // Two of the three lead to a folder, so an engine that followed them would copy, zip or delete
    // what lies in "outside".
    const QStringList links{"abslink", "filelink", "linkdir"};
    TQevFileOperationPathList sources;
    for (const QString& link : links)
        sources.Add(Tree() + u'/' + link);
    const QString destination = row.Kind == Type::foZip ? m_targetRoot + QStringLiteral("/archive") : m_targetRoot;

    EXPECT_EQ(TFileOperation::Execute(&sources, destination, nullptr, 0, nullptr, {}, {}, flags, row.Kind), 0);
    if (row.Trash && row.Threads) {
        EXPECT_TRUE(RunMainThreadCallsUntil([&] { return !ProcessThreadPool().WorkActive(); }));
    }

    EXPECT_EQ(ListTree(Outside()), m_outsideBefore);
    // Picks the lines whose whole path is one of the three names; "d/up" is a link too but was not
    // given as a source.
    Listing asBefore;
    for (const QString& line : m_treeBefore)
        if (links.contains(line.section(QStringLiteral(": "), 0, 0)))
            asBefore << line;
    const auto left = [&] {
        Listing found;
        for (const QString& line : ListTree(Tree()))
            if (links.contains(line.section(QStringLiteral(": "), 0, 0)))
                found << line;
        return found;
    };
    if (row.Kind == Type::foCopy || row.Kind == Type::foMove) {
        Listing arrived = ListTree(m_targetRoot);
        // Drops the line of the target folder itself, which sorts first because "." comes before
        // the letters. The links lie directly in the target, so the rest matches the source lines
        // unchanged.
        arrived.removeFirst();
        EXPECT_EQ(arrived, asBefore);
    }
    if (row.Kind == Type::foZip) {
        // ListArchive writes links in the same form as ListTree, so the lines taken from the tree
        // serve for the archive too.
        EXPECT_EQ(ListArchive(m_targetRoot + "/archive.zip"), asBefore);
    }
    // A copy leaves all three links in place, every other kind none of them.
    EXPECT_EQ(left(), row.Kind == Type::foCopy ? asBefore : Listing()) << "the links themselves are removed";
}

// Two disk layouts times two thread settings times five cases, the four kinds plus delete to the
// trash, make 20 rows.
std::vector<Row> Rows()
{
    std::vector<Row> rows;
    for (const bool acrossDisks : {false, true})
        for (const bool threads : {false, true}) {
            for (const Type kind : {Type::foCopy, Type::foMove, Type::foDelete, Type::foZip})
                rows.push_back({kind, false, acrossDisks, threads});
            rows.push_back({Type::foDelete, true, acrossDisks, threads});
        }
    return rows;
}

std::string RowName(const ::testing::TestParamInfo<Row>& info)
{
    // Indexed by the kind's number, so the order has to follow the values of TFileOperationType; a
    // mismatch would only mislabel tests. A trash row across disks with threads is named
    // "TrashAcrossDisksThreaded".
    static const char* const kinds[] = {"Move", "Copy", "Delete", "Zip"};
    const Row& row = info.param;
    return std::string(row.Trash ? "Trash" : kinds[int(row.Kind)]) + (row.AcrossDisks ? "AcrossDisks" : "OnOneDisk")
        + (row.Threads ? "Threaded" : "");
}

INSTANTIATE_TEST_SUITE_P(Kinds, FileOperationTreeTest, ::testing::ValuesIn(Rows()), RowName);

/// A case a user without root's rights runs over the tree, where permission bits hold.
struct UserRow
{
    const char* Name;
    Type Kind;
    // Added to fofSilent and fofCreateDestination, which the test sets for each row.
    TFileOperationFlags Flags;
    /// Below the tree's base: "tree" or "tree/readonly".
    const char* Source;
    bool AcrossDisks;
    /// The target folder "tree" is there, empty, before the run.
    bool TargetThere;
    // The code Execute must return; if it is not 0, the error map must also hold it for
    // "tree/readonly".
    int Result;
    enum Outcome { Moved, Copied, Untouched } After;
};

// Found by gtest through the argument's type; without it, gtest would print the row as raw bytes,
// pointers included.
void PrintTo(const UserRow& row, std::ostream* out)
{
    *out << row.Name;
}

/// Root ignores permission bits: as root, each row runs in a fresh run of this program as
/// uid and gid 65534, over a tree that user makes; as anyone else, here.
class FileOperationTreeAsUserTest : public LinkTreeTest, public ::testing::WithParamInterface<UserRow>
{
protected:
    void SetUp() override
    {
        // As root nothing is built here, since the child makes its own tree.
        if (::geteuid() != 0)
            PrepareTree(GetParam().AcrossDisks);
    }

    /// Runs this row in the child and takes its verdict; skips when the child skipped.
    void RunAsChild()
    {
        OpenTestRootToOthers();
        QTemporaryDir childTemp;
        ASSERT_TRUE(childTemp.isValid());
        // The child creates its temporary folder below this one, so its user must own it.
        ASSERT_EQ(::chown(Native(childTemp.path()).constData(), UnprivilegedId, UnprivilegedId), 0);
        const ::testing::TestInfo& test = *::testing::UnitTest::GetInstance()->current_test_info();
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // QTemporaryDir takes its place from TMPDIR, which steers the child's tree into the folder
        // handed over above.
        environment.insert(QStringLiteral("TMPDIR"), childTemp.path());
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::MergedChannels);
        // Runs in the child between fork and exec. Groups go first and the user id last, because
        // without root's uid the process could no longer change the others.
        child.setChildProcessModifier([] {
            if (::setgroups(0, nullptr) != 0 || ::setresgid(UnprivilegedId, UnprivilegedId, UnprivilegedId) != 0
                || ::setresuid(UnprivilegedId, UnprivilegedId, UnprivilegedId) != 0)
                ::_exit(255);
        });
        // The filter names this one test with its row. In the child the effective uid is not 0, so
        // the test body does the real work there and does not start another child.
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--gtest_filter=%1.%2").arg(test.test_suite_name(), test.name())});
        ASSERT_TRUE(child.waitForFinished(50000)) << "the child hangs";
        const QString output = QString::fromLocal8Bit(child.readAll());
        ASSERT_EQ(child.exitStatus(), QProcess::NormalExit) << output.toStdString();
        // Checked before the exit code is expected to be 0, because 255 comes from the modifier
        // when dropping the rights failed.
        if (child.exitCode() == 255)
            GTEST_SKIP() << "this root cannot drop to uid and gid 65534";
        EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
        // A skipped test also exits with 0, so the skip is read from the output. gtest prints the
        // reason on the line after "Skipped", and that line is passed on.
        if (output.contains(QStringLiteral("[  SKIPPED ]")))
            GTEST_SKIP() << output.section(QStringLiteral("Skipped"), 1).section(u'\n', 1, 1).toStdString();
        // A filter that matches no test would exit with 0 as well, so one passed test has to be
        // reported.
        EXPECT_TRUE(output.contains(QStringLiteral("[  PASSED  ] 1 test"))) << output.toStdString();
    }
};

TEST_P(FileOperationTreeAsUserTest, NoTreeIsLeftSplitAndEveryFailureIsReported)
{
    if (::geteuid() == 0) {
        RunAsChild();
        return;
    }
    const UserRow& row = GetParam();
    const QString target = m_targetRoot + QStringLiteral("/tree");
    if (row.TargetThere) {
        ASSERT_TRUE(QDir().mkpath(target));
    }
    // Empty if the target is missing, one line if it is there but empty, so a target made and left
    // behind by a refused move shows up.
    const Listing targetBefore = ListTree(target);
    TFileOperationErrorMap errors;
    TQevFileOperationPathList sources;
    sources.Add(m_base + u'/' + QString::fromLatin1(row.Source));

    EXPECT_EQ(TFileOperation::Execute(&sources, m_targetRoot, &errors, 0, nullptr, {}, {},
                                      row.Flags + TFileOperationFlags{Flag::fofSilent, Flag::fofCreateDestination},
                                      row.Kind),
              row.Result);

    // Even when "tree" is the source, the one entry names "tree/readonly", the folder that stands
    // in the way.
    const TFileOperationErrorMap expectedErrors =
        row.Result == 0 ? TFileOperationErrorMap{} : TFileOperationErrorMap{{Tree() + "/readonly", row.Result}};
    EXPECT_EQ(errors, expectedErrors);
    EXPECT_EQ(ListTree(Outside()), m_outsideBefore);
    switch (row.After) {
    case UserRow::Moved:
        EXPECT_EQ(ListTree(target), m_treeBefore);
        EXPECT_FALSE(QFileInfo::exists(Tree()));
        break;
    case UserRow::Copied:
        EXPECT_EQ(ListTree(target), m_treeBefore);
        EXPECT_EQ(ListTree(Tree()), m_treeBefore);
        break;
    case UserRow::Untouched:
        EXPECT_EQ(ListTree(Tree()), m_treeBefore);
        EXPECT_EQ(ListTree(target), targetBefore);
        break;
    }
}

// A plain rename of "tree" leaves the read-only folder inside it alone, so it succeeds. Merging
// into a folder already there or crossing disks would have to take the tree apart, and a 0555
// folder does not let its owner remove r.txt; such a move must be refused before anything changes.
// The copy rows need the reverse care: the copied folder can become 0555 only once r.txt is in it.
const UserRow UserRows[] = {
    {"TrashOfAFolderTheUserMayNotMoveThreaded", Type::foDelete,
     {Flag::fofDeleteToRecycleBin, Flag::fofMultiThreading}, "tree/readonly", false, false, ERROR_ACCESS_DENIED,
     UserRow::Untouched},
    {"MoveOnOneDiskInOneRename", Type::foMove, {}, "tree", false, false, 0, UserRow::Moved},
    {"MoveOnOneDiskInOneRenameThreaded", Type::foMove, {Flag::fofMultiThreading}, "tree", false, false, 0,
     UserRow::Moved},
    {"MoveIntoAFolderThereRefusedWhole", Type::foMove, {}, "tree", false, true, ERROR_ACCESS_DENIED,
     UserRow::Untouched},
    {"MoveAcrossDisksRefusedWhole", Type::foMove, {}, "tree", true, false, ERROR_ACCESS_DENIED, UserRow::Untouched},
    {"MoveAcrossDisksRefusedWholeThreaded", Type::foMove, {Flag::fofMultiThreading}, "tree", true, false,
     ERROR_ACCESS_DENIED, UserRow::Untouched},
    {"CopyKeepingModesFillsAReadOnlyFolder", Type::foCopy, {Flag::fofPreservePermissions}, "tree", false, false, 0,
     UserRow::Copied},
    {"CopyKeepingModesFillsAReadOnlyFolderThreaded", Type::foCopy,
     {Flag::fofPreservePermissions, Flag::fofMultiThreading}, "tree", false, false, 0, UserRow::Copied},
};

INSTANTIATE_TEST_SUITE_P(Kinds, FileOperationTreeAsUserTest, ::testing::ValuesIn(UserRows),
                         [](const ::testing::TestParamInfo<UserRow>& info) { return std::string(info.param.Name); });

TEST_F(LinkTreeTest, AFifoIsLeftOutOfTheArchiveAndStaysWhileTheRestIsZipped)
{
    Prepare(false);
    // A fifo is neither file, folder nor link, so the archive cannot take it. It lies beside b.txt
    // and the link "up", which must be zipped nevertheless.
    ASSERT_EQ(::mkfifo(Native(Tree() + "/d/pipe").constData(), 0600), 0);
    TFileOperationErrorMap errors;
    TQevFileOperationPathList sources;
    sources.Add(Tree() + "/d");
    EXPECT_EQ(TFileOperation::Execute(&sources, m_targetRoot + "/archive", &errors, 0, nullptr, {}, {},
                                      {Flag::fofSilent, Flag::fofCreateDestination}, Type::foZip),
              ERROR_NOT_SUPPORTED);
    // The inner parentheses keep the preprocessor from splitting the macro's arguments at the
    // commas between the braces.
    EXPECT_EQ(errors, (TFileOperationErrorMap{{Tree() + "/d/pipe", ERROR_NOT_SUPPORTED}}));
    EXPECT_EQ(ListArchive(m_targetRoot + "/archive.zip"), (Listing{"b.txt: file 0644 1", "up: link -> .."}));
    EXPECT_TRUE(QFileInfo::exists(Tree() + "/d/pipe"));
}

TEST_F(LinkTreeTest, ZippingLinksGivenAsTheSourcesStoresTheLinksAndRemovesOnlyThem)
{
    Prepare(false);
    TQevFileOperationPathList sources;
    sources.Add(Tree() + "/linkdir");
    sources.Add(Tree() + "/filelink");
    EXPECT_EQ(TFileOperation::Execute(&sources, m_targetRoot + "/archive", nullptr, 0, nullptr, {}, {},
                                      {Flag::fofSilent, Flag::fofCreateDestination}, Type::foZip),
              0);
    EXPECT_EQ(ListArchive(m_targetRoot + "/archive.zip"),
              (Listing{"filelink: link -> ../outside/keep.txt", "linkdir: link -> ../outside"}));
    // isSymLink asks about the link itself; exists() would follow it and also return false for a
    // link that is still there but dangling.
    EXPECT_FALSE(QFileInfo(Tree() + "/linkdir").isSymLink());
    EXPECT_FALSE(QFileInfo(Tree() + "/filelink").isSymLink());
    EXPECT_EQ(ListTree(Outside()), m_outsideBefore);
}

} // namespace
