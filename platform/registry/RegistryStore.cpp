/*
 * Loads, caches and rewrites the XML file behind a root key, so that several threads and processes
 * can work on one registry. A read goes through PrepareRead to Refresh, which parses the file
 * again only when its path or signature has changed. A change goes from Change or Batch to
 * Transact, which takes the lock file, refreshes, runs the body on m_tree and leaves the writing
 * to Save. m_signature ties the tree to the file it came from; Forget clears both, which makes the
 * next access load again. The private methods that touch these fields expect m_mutex to be held
 * already.
 */
#include "platform/registry/RegistryStore.h"

#include "platform/clock/Clock.h"
#include "platform/registry/RegistryXml.h"
#include "platform/rtl/ErrorCodes.h"
#include "platform/rtl/SaveFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QSaveFile>
#include <QStandardPaths>

#include <cerrno>
#include <map>
#include <sys/stat.h>

namespace {

constexpr int kStaleLockMilliseconds = 30000;
constexpr int kLockWaitMilliseconds = 10000;
const QString kRegistryFolder = QStringLiteral("/Qev Software/registry");

std::mutex g_globalsMutex;
QString g_rootFolder;
std::function<void(const QString&)> g_warningHandler;

QString RootFolderOverride()
{
    std::lock_guard guard(g_globalsMutex);
    return g_rootFolder;
}

// The handler is copied under the mutex and called after its release, so it may itself call
// SetWarningHandler, which locks the same non-recursive mutex.
void Warn(const QString& message)
{
    std::function<void(const QString&)> handler;
    {
        std::lock_guard guard(g_globalsMutex);
        handler = g_warningHandler;
    }
    if (handler)
        handler(message);
    else
        qWarning("%s", qUtf8Printable(message));
}

QStringList ConfigDirs()
{
    const QString dirs = qEnvironmentVariable("XDG_CONFIG_DIRS");
    return dirs.isEmpty() ? QStringList{QStringLiteral("/etc/xdg")}
                          : dirs.split(QLatin1Char(':'), Qt::SkipEmptyParts);
}

// The first folder that holds the file wins and nothing is merged from later ones. An empty result
// makes SignatureOf report a missing file, so the root reads as an empty tree.
QString MachineFile()
{
    for (const QString& dir : ConfigDirs()) {
        const QString file = dir + kRegistryFolder + QStringLiteral("/HKEY_LOCAL_MACHINE.xml");
        if (QFileInfo::exists(file))
            return file;
    }
    return {};
}

// Callers set errno to 0 before the Qt call; a value left over from an earlier call would
// otherwise be taken for the cause and hide the fallback.
int ErrorFromErrno(int fallback)
{
    return errno != 0 ? WinErrorFromErrno(errno) : fallback;
}

int EnsureFolderOf(const QString& file)
{
    const QString folder = QFileInfo(file).path();
    if (QFileInfo(folder).isDir())
        return ERROR_SUCCESS;
    errno = 0;
    if (!QDir().mkpath(folder))
        return ErrorFromErrno(ERROR_PATH_NOT_FOUND);
    // The registry holds the user's settings: nobody else may list it.
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                      | QFileDevice::ExeOwner);
    return ERROR_SUCCESS;
}

QString FreeAsideName(const QString& file)
{
    const QString base = file + QStringLiteral(".corrupt-")
        + Clock::Now().toString(QStringLiteral("yyyyMMdd-hhmmss"));
    QString name = base;
    for (int n = 2; QFileInfo::exists(name); ++n)
        name = base + QLatin1Char('-') + QString::number(n);
    return name;
}

}

RegistryStore& RegistryStore::Of(HKEY root)
{
    static std::mutex mutex;
    static std::map<HKEY, std::unique_ptr<RegistryStore>> stores;
    std::lock_guard guard(mutex);
    std::unique_ptr<RegistryStore>& store = stores[root];
    if (!store)
        store.reset(new RegistryStore(root));
    return *store;
}

RegistryStore::RegistryStore(HKEY root)
    : m_root(root)
{
}

void RegistryStore::SetRootFolder(const QString& folder)
{
    {
        std::lock_guard guard(g_globalsMutex);
        g_rootFolder = folder;
    }
    // The global mutex is released before the stores are locked: a refreshing store holds m_mutex
    // while FileName takes the global one, so nesting them the other way round here could
    // deadlock.
    for (HKEY root = HKEY_CLASSES_ROOT; root <= HKEY_DYN_DATA; ++root) {
        RegistryStore& store = Of(root);
        std::lock_guard guard(store.m_mutex);
        store.Forget();
    }
}

void RegistryStore::SetWarningHandler(std::function<void(const QString&)> handler)
{
    std::lock_guard guard(g_globalsMutex);
    g_warningHandler = std::move(handler);
}

QString RegistryStore::RootName() const
{
    static const char* const names[] = {
        "HKEY_CLASSES_ROOT", "HKEY_CURRENT_USER", "HKEY_LOCAL_MACHINE", "HKEY_USERS",
        "HKEY_PERFORMANCE_DATA", "HKEY_CURRENT_CONFIG", "HKEY_DYN_DATA"};
    if (m_root >= HKEY_CLASSES_ROOT && m_root <= HKEY_DYN_DATA)
        return QString::fromLatin1(names[m_root - HKEY_CLASSES_ROOT]);
    return QStringLiteral("0x%1").arg(m_root, 8, 16, QLatin1Char('0'));
}

bool RegistryStore::ReadOnly() const
{
    return m_root != HKEY_CURRENT_USER;
}

QString RegistryStore::FileName() const
{
    if (m_root != HKEY_CURRENT_USER && m_root != HKEY_LOCAL_MACHINE)
        return {};
    const QString folder = RootFolderOverride();
    if (!folder.isEmpty())
        return folder + QLatin1Char('/') + RootName() + QStringLiteral(".xml");
    if (m_root == HKEY_LOCAL_MACHINE)
        return MachineFile();
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
        + kRegistryFolder + QStringLiteral("/HKEY_CURRENT_USER.xml");
}

// Two missing files compare equal, since both give the default signature. Times are in
// nanoseconds, so 2 s and 5 ns become 2000000005.
RegistryStore::FileSignature RegistryStore::SignatureOf(const QString& file)
{
    struct stat info {};
    if (file.isEmpty() || ::stat(QFile::encodeName(file).constData(), &info) != 0)
        return {};
    return {qint64(info.st_dev), qint64(info.st_ino), qint64(info.st_size),
            qint64(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec,
            qint64(info.st_ctim.tv_sec) * 1000000000 + info.st_ctim.tv_nsec, true};
}

void RegistryStore::Forget()
{
    m_tree = std::make_unique<RegKey>();
    m_signature.reset();
}

void RegistryStore::PrepareRead()
{
    // Inside a transaction the lock keeps the file as loaded.
    if (!m_inTransaction)
        Refresh(false);
}

int RegistryStore::Refresh(bool locked)
{
    const QString file = FileName();
    // Taken before the file is read: if the file is replaced in between, the stored signature is
    // the older one, and the next refresh sees a difference and loads again.
    const FileSignature signature = SignatureOf(file);
    if (m_signature && *m_signature == signature && m_loadedFile == file)
        return ERROR_SUCCESS;

    Forget();
    m_loadedFile = file;
    if (!signature.exists) {
        m_signature = signature;
        return ERROR_SUCCESS;
    }
    QFile input(file);
    errno = 0;
    if (!input.open(QIODevice::ReadOnly))
        return ErrorFromErrno(ERROR_READ_FAULT);
    const QByteArray xml = input.readAll();
    QString reason;
    if (std::unique_ptr<RegKey> tree = ParseRegistry(xml, reason)) {
        m_tree = std::move(tree);
        m_signature = signature;
        return ERROR_SUCCESS;
    }
    return SetDamagedFileAside(file, signature, reason, locked);
}

int RegistryStore::SetDamagedFileAside(const QString& file, const FileSignature& signature,
                                       const QString& reason, bool locked)
{
    if (ReadOnly()) {
        // Recording the signature keeps the warning to one per state of the file; without it each
        // read would parse and warn again.
        m_signature = signature;
        Warn(QStringLiteral("The registry file \"%1\" is damaged (%2); it is ignored.")
                 .arg(file, reason));
        return ERROR_SUCCESS;
    }
    // Only under the lock: another process may be replacing the file right now. A reader
    // does not wait for it; a busy lock means the file is about to change anyway.
    if (!locked) {
        QLockFile lock(file + QStringLiteral(".lock"));
        lock.setStaleLockTime(kStaleLockMilliseconds);
        if (!lock.tryLock(0))
            return ERROR_LOCK_VIOLATION;
        // Starts over under the lock, since the bytes parsed before may have been replaced. Forget
        // left no signature, so the file is parsed again even if unchanged.
        return Refresh(true);
    }
    if (SignatureOf(file) != signature)
        return Refresh(true);
    const QString aside = FreeAsideName(file);
    errno = 0;
    if (!QFile::rename(file, aside))
        return ErrorFromErrno(ERROR_ACCESS_DENIED);
    m_signature = SignatureOf(file);
    Warn(QStringLiteral("The registry file \"%1\" is damaged (%2). It was kept as \"%3\"; "
                        "the registry starts empty.")
             .arg(file, reason, aside));
    return ERROR_SUCCESS;
}

int RegistryStore::Change(const std::function<int(RegKey&)>& apply)
{
    std::lock_guard guard(m_mutex);
    if (ReadOnly())
        return ERROR_ACCESS_DENIED;
    // A joined change must not reach Transact: its second QLockFile would wait for the lock this
    // transaction already holds and fail with 33.
    if (m_inTransaction)
        return ApplyChange(apply);
    return Transact([&] { return ApplyChange(apply); });
}

int RegistryStore::ApplyChange(const std::function<int(RegKey&)>& apply)
{
    const int result = apply(*m_tree);
    if (result == ERROR_SUCCESS)
        m_dirty = true;
    return result;
}

int RegistryStore::Batch(const std::function<void()>& work)
{
    std::lock_guard guard(m_mutex);
    if (m_inTransaction || ReadOnly()) {
        work();
        return ERROR_SUCCESS;
    }
    return Transact([&] {
        work();
        return int(ERROR_SUCCESS);
    });
}

int RegistryStore::Transact(const std::function<int()>& body)
{
    const QString file = FileName();
    if (const int result = EnsureFolderOf(file))
        return result;
    QLockFile lock(file + QStringLiteral(".lock"));
    lock.setStaleLockTime(kStaleLockMilliseconds);
    if (!lock.tryLock(kLockWaitMilliseconds))
        return ERROR_LOCK_VIOLATION;
    // Loads what other processes wrote before body runs. A failed read ends here, because the tree
    // is then empty and saving it would replace the unread file.
    if (const int result = Refresh(true))
        return result;

    m_inTransaction = true;
    m_dirty = false;
    int result = ERROR_SUCCESS;
    try {
        result = body();
    } catch (...) {
        m_inTransaction = false;
        Forget();
        throw;
    }
    m_inTransaction = false;
    if (m_dirty && result == ERROR_SUCCESS)
        result = Save(file);
    // The tree holds changes that did not reach the file; dropping it makes the next access load
    // the file's state.
    if (m_dirty && result != ERROR_SUCCESS)
        Forget();
    return result;
}

int RegistryStore::Save(const QString& file)
{
    QSaveFile output(file);
    // Without the fallback, a temporary file that cannot be created fails the save, instead of the
    // real file being overwritten in place and possibly left half written.
    output.setDirectWriteFallback(false);
    errno = 0;
    if (!output.open(QIODevice::WriteOnly))
        return ErrorFromErrno(ERROR_ACCESS_DENIED);
    output.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    const QByteArray xml = SerializeRegistry(*m_tree, RootName());
    if (output.write(xml) != xml.size() || !CommitWhole(output))
        return ErrorFromErrno(ERROR_WRITE_FAULT);
    // Taken while Transact still holds the lock, so it describes this very write, and the next
    // refresh does not parse our own output again.
    m_signature = SignatureOf(file);
    m_loadedFile = file;
    return ERROR_SUCCESS;
}
