/*
 * Puts a VFS in front of SQLite's default one and forwards its calls, except writes and syncs that
 * the armed moment makes fail. FailFrom arms the shared State, Write and Sync count matching calls
 * through Reached, and Heal disarms it. Open ties each file to that State and sorts it by kind.
 * The State is reached from the VFS through pAppData and from a file through its own pointer, so
 * it must outlive both.
 */
#include "support/FailingDisk.h"

#include <sqlite3.h>

#include <cstring>

enum class FileKind { Database, Journal, Other };

struct FailingDisk::State
{
    sqlite3_vfs Vfs{};
    sqlite3_vfs* Real = nullptr;
    bool Armed = false;
    DiskMoment Moment = DiskMoment::Sync;
    int FailAt = 0;
    int Calls = 0;
    /// The moment has come: from here on growing files fail, or syncs.
    bool Full = false;
    // Set when a call was really refused. Heal leaves it alone, so a test can still ask after the
    // disk has recovered.
    bool Failed = false;
    /// For DatabaseGrows: the size the database file may not pass once the moment has come.
    sqlite3_int64 DatabaseLimit = 0;
};

namespace {

// SQLite sees only a sqlite3_file pointer, so Base must stay the first member for the cast in Of
// to hold.
struct FailingFile
{
    sqlite3_file Base;
    FailingDisk::State* State;
    FileKind Kind;
    /// The real VFS's file, right behind this one in the memory SQLite gives.
    sqlite3_file* Real() { return reinterpret_cast<sqlite3_file*>(reinterpret_cast<char*>(this) + sizeof(FailingFile)); }
};
static_assert(sizeof(FailingFile) % 8 == 0, "the real file behind it stays aligned");

FailingFile& Of(sqlite3_file* file)
{
    return *reinterpret_cast<FailingFile*>(file);
}

FailingDisk::State& StateOf(sqlite3_vfs* vfs)
{
    return *static_cast<FailingDisk::State*>(vfs->pAppData);
}

/// Counts a call of the armed kind; true once the moment has come.
bool Reached(FailingDisk::State& state, bool ofTheMoment)
{
    // With FailAt 2 the first matching call leaves Calls at 1 and passes; the second sets Full.
    // From then on counting stops and the result is true even for calls of another kind, until
    // Heal or FailFrom clears Full.
    if (state.Armed && ofTheMoment && !state.Full && ++state.Calls >= state.FailAt)
        state.Full = true;
    return state.Full;
}

int Close(sqlite3_file* file)
{
    sqlite3_file* real = Of(file).Real();
    return real->pMethods->xClose(real);
}

int Read(sqlite3_file* file, void* buffer, int amount, sqlite3_int64 offset)
{
    sqlite3_file* real = Of(file).Real();
    return real->pMethods->xRead(real, buffer, amount, offset);
}

int Write(sqlite3_file* file, const void* buffer, int amount, sqlite3_int64 offset)
{
    FailingFile& self = Of(file);
    FailingDisk::State& state = *self.State;
    sqlite3_file* real = self.Real();
    sqlite3_int64 size = 0;
    // Only a write ending past the present size counts: 4096 bytes at offset 4096 of an 8192-byte
    // file end at 8192 and pass, at offset 8192 they grow it. If the size cannot be read, the
    // write goes straight to the real file.
    if (state.Armed && state.Moment != DiskMoment::Sync && real->pMethods->xFileSize(real, &size) == SQLITE_OK
        && offset + amount > size) {
        const bool database = self.Kind == FileKind::Database;
        bool full = false;
        if (state.Moment == DiskMoment::JournalGrows) {
            // Only journal growth is counted, but once Full is set a growing file of whatever kind
            // is refused.
            full = Reached(state, self.Kind == FileKind::Journal);
        } else if (database) {
            // The room the file had when the moment came is all there is: what a rollback
            // gives back by cutting the file short can be filled again.
            if (!state.Full && Reached(state, true))
                state.DatabaseLimit = size;
            // With a limit of 8192, a file cut back to 4096 may grow to 8192 again, while a write
            // ending at 12288 is refused. Before the moment comes Full is false and the write
            // passes.
            full = state.Full && offset + amount > state.DatabaseLimit;
        }
        // Returning before xWrite means a refused write leaves no partial data behind.
        if (full) {
            state.Failed = true;
            return SQLITE_FULL;
        }
    }
    return real->pMethods->xWrite(real, buffer, amount, offset);
}

int Truncate(sqlite3_file* file, sqlite3_int64 size)
{
    sqlite3_file* real = Of(file).Real();
    return real->pMethods->xTruncate(real, size);
}

int Sync(sqlite3_file* file, int flags)
{
    FailingFile& self = Of(file);
    FailingDisk::State& state = *self.State;
    // Syncs of other files do not advance the count, though they fail too once Full is set.
    if (state.Moment == DiskMoment::Sync && Reached(state, self.Kind != FileKind::Other)) {
        state.Failed = true;
        return SQLITE_IOERR_FSYNC;
    }
    sqlite3_file* real = self.Real();
    return real->pMethods->xSync(real, flags);
}

int FileSize(sqlite3_file* file, sqlite3_int64* size)
{
    sqlite3_file* real = Of(file).Real();
    return real->pMethods->xFileSize(real, size);
}

int Lock(sqlite3_file* file, int level)
{
    sqlite3_file* real = Of(file).Real();
    return real->pMethods->xLock(real, level);
}

int Unlock(sqlite3_file* file, int level)
{
    sqlite3_file* real = Of(file).Real();
    return real->pMethods->xUnlock(real, level);
}

int CheckReservedLock(sqlite3_file* file, int* reserved)
{
    sqlite3_file* real = Of(file).Real();
    return real->pMethods->xCheckReservedLock(real, reserved);
}

int FileControl(sqlite3_file* file, int op, void* argument)
{
    sqlite3_file* real = Of(file).Real();
    return real->pMethods->xFileControl(real, op, argument);
}

int SectorSize(sqlite3_file* file)
{
    sqlite3_file* real = Of(file).Real();
    return real->pMethods->xSectorSize(real);
}

int DeviceCharacteristics(sqlite3_file* file)
{
    sqlite3_file* real = Of(file).Real();
    return real->pMethods->xDeviceCharacteristics(real);
}

// Version 1: no shared memory (the program never uses WAL) and no memory mapping.
const sqlite3_io_methods& Methods()
{
    static const sqlite3_io_methods methods = [] {
        sqlite3_io_methods m{};
        m.iVersion = 1;
        m.xClose = Close;
        m.xRead = Read;
        m.xWrite = Write;
        m.xTruncate = Truncate;
        m.xSync = Sync;
        m.xFileSize = FileSize;
        m.xLock = Lock;
        m.xUnlock = Unlock;
        m.xCheckReservedLock = CheckReservedLock;
        m.xFileControl = FileControl;
        m.xSectorSize = SectorSize;
        m.xDeviceCharacteristics = DeviceCharacteristics;
        return m;
    }();
    return methods;
}

int Open(sqlite3_vfs* vfs, const char* name, sqlite3_file* file, int flags, int* outFlags)
{
    FailingDisk::State& state = StateOf(vfs);
    FailingFile& self = Of(file);
    self.State = &state;
    // The flags tell the main database and its rollback journal apart; temporary files and the
    // like become Other.
    self.Kind = (flags & SQLITE_OPEN_MAIN_DB) ? FileKind::Database
                : (flags & SQLITE_OPEN_MAIN_JOURNAL) ? FileKind::Journal
                                                     : FileKind::Other;
    sqlite3_file* real = self.Real();
    // Clearing the real file first makes a null pMethods below mean that the real open set none.
    std::memset(real, 0, size_t(state.Real->szOsFile));
    const int result = state.Real->xOpen(state.Real, name, real, flags, outFlags);
    // SQLite calls xClose whenever pMethods is set, even after a failed open. Mirroring the real
    // file's state keeps Close from running through a null table.
    self.Base.pMethods = real->pMethods ? &Methods() : nullptr;
    return result;
}

int Delete(sqlite3_vfs* vfs, const char* name, int syncDirectory)
{
    // The real VFS gets its own pointer, not this one, because its functions look up their data
    // there; the forwarders below do the same.
    return StateOf(vfs).Real->xDelete(StateOf(vfs).Real, name, syncDirectory);
}

int Access(sqlite3_vfs* vfs, const char* name, int flags, int* result)
{
    return StateOf(vfs).Real->xAccess(StateOf(vfs).Real, name, flags, result);
}

int FullPathname(sqlite3_vfs* vfs, const char* name, int size, char* out)
{
    return StateOf(vfs).Real->xFullPathname(StateOf(vfs).Real, name, size, out);
}

void* DlOpen(sqlite3_vfs* vfs, const char* name)
{
    return StateOf(vfs).Real->xDlOpen(StateOf(vfs).Real, name);
}

void DlError(sqlite3_vfs* vfs, int size, char* message)
{
    StateOf(vfs).Real->xDlError(StateOf(vfs).Real, size, message);
}

void (*DlSym(sqlite3_vfs* vfs, void* handle, const char* symbol))(void)
{
    return StateOf(vfs).Real->xDlSym(StateOf(vfs).Real, handle, symbol);
}

void DlClose(sqlite3_vfs* vfs, void* handle)
{
    StateOf(vfs).Real->xDlClose(StateOf(vfs).Real, handle);
}

int Randomness(sqlite3_vfs* vfs, int size, char* out)
{
    return StateOf(vfs).Real->xRandomness(StateOf(vfs).Real, size, out);
}

int Sleep(sqlite3_vfs* vfs, int microseconds)
{
    return StateOf(vfs).Real->xSleep(StateOf(vfs).Real, microseconds);
}

int CurrentTime(sqlite3_vfs* vfs, double* now)
{
    return StateOf(vfs).Real->xCurrentTime(StateOf(vfs).Real, now);
}

int GetLastError(sqlite3_vfs* vfs, int size, char* message)
{
    return StateOf(vfs).Real->xGetLastError(StateOf(vfs).Real, size, message);
}

int CurrentTimeInt64(sqlite3_vfs* vfs, sqlite3_int64* now)
{
    return StateOf(vfs).Real->xCurrentTimeInt64(StateOf(vfs).Real, now);
}

}

FailingDisk::FailingDisk() : m_state(std::make_unique<State>())
{
    sqlite3_initialize();
    State& state = *m_state;
    // Must come before the registration below: afterwards the default would be this VFS, and its
    // calls would forward to themselves.
    state.Real = sqlite3_vfs_find(nullptr);
    sqlite3_vfs& vfs = state.Vfs;
    vfs.iVersion = 2;
    // SQLite allocates this many bytes per open file, enough for the wrapper and the real file
    // behind it.
    vfs.szOsFile = int(sizeof(FailingFile)) + state.Real->szOsFile;
    vfs.mxPathname = state.Real->mxPathname;
    vfs.zName = "velmo-failing-disk";
    vfs.pAppData = &state;
    vfs.xOpen = Open;
    vfs.xDelete = Delete;
    vfs.xAccess = Access;
    vfs.xFullPathname = FullPathname;
    vfs.xDlOpen = DlOpen;
    vfs.xDlError = DlError;
    vfs.xDlSym = DlSym;
    vfs.xDlClose = DlClose;
    vfs.xRandomness = Randomness;
    vfs.xSleep = Sleep;
    vfs.xCurrentTime = CurrentTime;
    vfs.xGetLastError = GetLastError;
    vfs.xCurrentTimeInt64 = CurrentTimeInt64;
    // The 1 makes it the default. SQLite keeps the pointer, so the State must not move while
    // registered.
    sqlite3_vfs_register(&vfs, 1);
}

FailingDisk::~FailingDisk()
{
    // Runs before m_state is freed, so SQLite's list never points at a dead VFS.
    sqlite3_vfs_unregister(&m_state->Vfs);
}

void FailingDisk::FailFrom(DiskMoment moment, int n)
{
    // Rearming starts a new count and forgets earlier failures. DatabaseLimit needs no reset,
    // since Write sets it when the moment comes.
    State& state = *m_state;
    state.Armed = true;
    state.Moment = moment;
    state.FailAt = n;
    state.Calls = 0;
    state.Full = false;
    state.Failed = false;
}

void FailingDisk::Heal()
{
    m_state->Armed = false;
    m_state->Full = false;
}

bool FailingDisk::Failed() const
{
    return m_state->Failed;
}
