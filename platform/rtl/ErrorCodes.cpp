/*
 * Translates errno values into Windows error numbers, turns those numbers into English or German
 * text, and keeps one last error per thread. After a failed POSIX call, SetLastErrorFromErrno maps
 * errno with WinErrorFromErrno and stores the result for a later GetLastError on the same thread.
 * The message functions take a code and do not read the stored one. The lookup tables are built on
 * first use and do not change afterwards, so several threads can read them at once.
 */
#include "platform/rtl/ErrorCodes.h"

#include <cerrno>
#include <unordered_map>

namespace {
// Each thread starts at 0, which is ERROR_SUCCESS, and sees only the codes it stored itself, so an
// error has to be read on the thread where the call failed.
thread_local int t_lastError = 0;

// Several errno values share one Windows code, so the mapping can't be reversed: EACCES and EPERM
// both become ERROR_ACCESS_DENIED, ENOSPC and EDQUOT both become ERROR_DISK_FULL.
const std::unordered_map<int, int>& ErrnoTable()
{
    // Keyed by the errno names rather than their numbers, because the numbers differ between
    // platforms. Where a platform gives two of these names the same number, the map keeps only one
    // of the entries, so such names should map to the same code. The entry for 0 keeps a call
    // without an error from being reported as ERROR_GEN_FAILURE.
    static const std::unordered_map<int, int> table = {
        {0, ERROR_SUCCESS},
        {ENOENT, ERROR_FILE_NOT_FOUND},
        {ENOTDIR, ERROR_PATH_NOT_FOUND},
        {EMFILE, ERROR_TOO_MANY_OPEN_FILES},
        {ENFILE, ERROR_TOO_MANY_OPEN_FILES},
        {EACCES, ERROR_ACCESS_DENIED},
        {EPERM, ERROR_ACCESS_DENIED},
        {EBADF, ERROR_INVALID_HANDLE},
        {ENOMEM, ERROR_NOT_ENOUGH_MEMORY},
        {ENODEV, ERROR_INVALID_DRIVE},
        {ENXIO, ERROR_NOT_READY},
        {EXDEV, ERROR_NOT_SAME_DEVICE},
        {EROFS, ERROR_WRITE_PROTECT},
        {EBUSY, ERROR_BUSY},
        {ETXTBSY, ERROR_SHARING_VIOLATION},
        {EWOULDBLOCK, ERROR_LOCK_VIOLATION},
        {ENOSYS, ERROR_NOT_SUPPORTED},
        {EOPNOTSUPP, ERROR_NOT_SUPPORTED},
        {EEXIST, ERROR_ALREADY_EXISTS},
        {EINVAL, ERROR_INVALID_PARAMETER},
        {EPIPE, ERROR_BROKEN_PIPE},
        {ENOSPC, ERROR_DISK_FULL},
        {EDQUOT, ERROR_DISK_FULL},
        {EFBIG, ERROR_HANDLE_DISK_FULL},
        {ENOTEMPTY, ERROR_DIR_NOT_EMPTY},
        {ENAMETOOLONG, ERROR_FILENAME_EXCED_RANGE},
        {EISDIR, ERROR_DIRECTORY},
        {ECANCELED, ERROR_CANCELLED},
        {EIO, ERROR_IO_DEVICE},
        {ETIMEDOUT, ERROR_TIMEOUT},
        {ELOOP, ERROR_CANT_RESOLVE_FILENAME},
        {EHOSTUNREACH, ERROR_BAD_NETPATH},
    };
    return table;
}

// Holds plain ASCII literals, which SysErrorMessage relies on when it decodes them as Latin-1; a
// text with other characters would need a different decoding there.
const std::unordered_map<int, const char*>& MessageTable()
{
    static const std::unordered_map<int, const char*> table = {
        {ERROR_SUCCESS, "The operation completed successfully."},
        {ERROR_INVALID_FUNCTION, "Incorrect function."},
        {ERROR_FILE_NOT_FOUND, "The system cannot find the file specified."},
        {ERROR_PATH_NOT_FOUND, "The system cannot find the path specified."},
        {ERROR_TOO_MANY_OPEN_FILES, "The system cannot open the file."},
        {ERROR_ACCESS_DENIED, "Access is denied."},
        {ERROR_INVALID_HANDLE, "The handle is invalid."},
        {ERROR_NOT_ENOUGH_MEMORY, "Not enough memory resources are available to process this command."},
        {ERROR_INVALID_DATA, "The data is invalid."},
        {ERROR_INVALID_DRIVE, "The system cannot find the drive specified."},
        {ERROR_CURRENT_DIRECTORY, "The directory cannot be removed."},
        {ERROR_NOT_SAME_DEVICE, "The system cannot move the file to a different disk drive."},
        {ERROR_NO_MORE_FILES, "There are no more files."},
        {ERROR_WRITE_PROTECT, "The media is write protected."},
        {ERROR_NOT_READY, "The device is not ready."},
        {ERROR_WRITE_FAULT, "The system cannot write to the specified device."},
        {ERROR_READ_FAULT, "The system cannot read from the specified device."},
        {ERROR_GEN_FAILURE, "A device attached to the system is not functioning."},
        {ERROR_SHARING_VIOLATION, "The process cannot access the file because it is being used by another process."},
        {ERROR_LOCK_VIOLATION, "The process cannot access the file because another process has locked a portion of the file."},
        {ERROR_HANDLE_EOF, "Reached the end of the file."},
        {ERROR_HANDLE_DISK_FULL, "The disk is full."},
        {ERROR_NOT_SUPPORTED, "The request is not supported."},
        {ERROR_BAD_NETPATH, "The network path was not found."},
        {ERROR_FILE_EXISTS, "The file exists."},
        {ERROR_INVALID_PARAMETER, "The parameter is incorrect."},
        {ERROR_BROKEN_PIPE, "The pipe has been ended."},
        {ERROR_DISK_FULL, "There is not enough space on the disk."},
        {ERROR_INSUFFICIENT_BUFFER, "The data area passed to a system call is too small."},
        {ERROR_INVALID_NAME, "The filename, directory name, or volume label syntax is incorrect."},
        {ERROR_DIR_NOT_EMPTY, "The directory is not empty."},
        {ERROR_BAD_PATHNAME, "The specified path is invalid."},
        {ERROR_BUSY, "The requested resource is in use."},
        {ERROR_ALREADY_EXISTS, "Cannot create a file when that file already exists."},
        {ERROR_FILENAME_EXCED_RANGE, "The filename or extension is too long."},
        {ERROR_NO_DATA, "The pipe is being closed."},
        {ERROR_DIRECTORY, "The directory name is invalid."},
        {ERROR_OPERATION_ABORTED, "The I/O operation has been aborted because of either a thread exit or an application request."},
        {ERROR_IO_DEVICE, "The request could not be performed because of an I/O device error."},
        {ERROR_END_OF_MEDIA, "The physical end of the tape has been reached."},
        {ERROR_DISK_OPERATION_FAILED, "While accessing the hard disk, a disk operation failed even after retries."},
        {ERROR_CANCELLED, "The operation was canceled by the user."},
        {ERROR_PRIVILEGE_NOT_HELD, "A required privilege is not held by the client."},
        {ERROR_FILE_CORRUPT, "The file or directory is corrupted and unreadable."},
        {ERROR_TIMEOUT, "This operation returned because the timeout period expired."},
        {ERROR_CANT_RESOLVE_FILENAME, "The name of the file cannot be resolved by the system."},
        {ERROR_SUCCESS_REBOOT_REQUIRED, "The requested operation is successful. Changes will not be effective until the system is rebooted."},
        {ERROR_BURNER_UNEXPECTED, "An unexpected error occurred while burning the disc."},
    };
    return table;
}

// Covers fewer codes than the English table; ERROR_NO_MORE_FILES, for one, has no entry, so it
// reads "Systemfehler 18".
const std::unordered_map<int, const char*>& GermanMessageTable()
{
    // Some reasons fit the errno that leads to the code and are no translation of the English:
    // EFBIG arrives as ERROR_HANDLE_DISK_FULL and reads "Die Datei ist zu groß", EISDIR arrives as
    // ERROR_DIRECTORY and reads "Ist ein Verzeichnis". GermanSysErrorMessage decodes these
    // literals as UTF-8, so the umlauts have to be stored in that encoding.
    static const std::unordered_map<int, const char*> table = {
        {ERROR_SUCCESS, "Kein Fehler"},
        {ERROR_FILE_NOT_FOUND, "Datei oder Verzeichnis nicht gefunden"},
        {ERROR_PATH_NOT_FOUND, "Der Pfad wurde nicht gefunden"},
        {ERROR_TOO_MANY_OPEN_FILES, "Zu viele offene Dateien"},
        {ERROR_ACCESS_DENIED, "Keine Berechtigung"},
        {ERROR_INVALID_HANDLE, "Ungültiger Dateideskriptor"},
        {ERROR_NOT_ENOUGH_MEMORY, "Nicht genügend Hauptspeicher verfügbar"},
        {ERROR_INVALID_DATA, "Die Daten sind ungültig"},
        {ERROR_INVALID_DRIVE, "Das Laufwerk wurde nicht gefunden"},
        {ERROR_NOT_SAME_DEVICE, "Die Datei kann nicht auf ein anderes Laufwerk verschoben werden"},
        {ERROR_WRITE_PROTECT, "Das Dateisystem ist nur lesbar"},
        {ERROR_NOT_READY, "Das Gerät ist nicht bereit"},
        {ERROR_WRITE_FAULT, "Auf das Gerät kann nicht geschrieben werden"},
        {ERROR_READ_FAULT, "Vom Gerät kann nicht gelesen werden"},
        {ERROR_GEN_FAILURE, "Das Gerät arbeitet nicht richtig"},
        {ERROR_SHARING_VIOLATION, "Die Datei wird von einem anderen Programm verwendet"},
        {ERROR_LOCK_VIOLATION, "Die Datei ist von einem anderen Programm gesperrt"},
        {ERROR_HANDLE_DISK_FULL, "Die Datei ist zu groß"},
        {ERROR_NOT_SUPPORTED, "Der Vorgang wird nicht unterstützt"},
        {ERROR_BAD_NETPATH, "Der Netzwerkpfad wurde nicht gefunden"},
        {ERROR_FILE_EXISTS, "Die Datei existiert bereits"},
        {ERROR_INVALID_PARAMETER, "Ungültiges Argument"},
        {ERROR_BROKEN_PIPE, "Die Verbindung wurde unterbrochen"},
        {ERROR_DISK_FULL, "Kein Speicherplatz auf dem Gerät"},
        {ERROR_INVALID_NAME, "Der Datei- oder Verzeichnisname ist ungültig"},
        {ERROR_DIR_NOT_EMPTY, "Das Verzeichnis ist nicht leer"},
        {ERROR_BAD_PATHNAME, "Der angegebene Pfad ist ungültig"},
        {ERROR_BUSY, "Gerät oder Ressource belegt"},
        {ERROR_ALREADY_EXISTS, "Die Datei existiert bereits"},
        {ERROR_FILENAME_EXCED_RANGE, "Der Dateiname ist zu lang"},
        {ERROR_DIRECTORY, "Ist ein Verzeichnis"},
        {ERROR_IO_DEVICE, "Ein-/Ausgabefehler"},
        {ERROR_END_OF_MEDIA, "Der Datenträger ist voll"},
        {ERROR_DISK_OPERATION_FAILED, "Ein Vorgang auf dem Datenträger ist fehlgeschlagen"},
        {ERROR_CANCELLED, "Der Vorgang wurde abgebrochen"},
        {ERROR_FILE_CORRUPT, "Die Datei ist beschädigt und nicht lesbar"},
        {ERROR_BURNER_UNEXPECTED, "Unerwarteter Fehler beim Brennen"},
        {ERROR_TIMEOUT, "Die Zeit für den Vorgang ist abgelaufen"},
        {ERROR_CANT_RESOLVE_FILENAME, "Zu viele Ebenen von symbolischen Verknüpfungen"},
    };
    return table;
}
}

int WinErrorFromErrno(int errnum)
{
    const auto& table = ErrnoTable();
    const auto it = table.find(errnum);
    return it == table.end() ? int(ERROR_GEN_FAILURE) : it->second;
}

QString SysErrorMessage(int code)
{
    const auto& table = MessageTable();
    const auto it = table.find(code);
    // An unknown code yields a null QString and no error, so EOSError::CreateFromErrorCode builds
    // an exception with an empty message for it.
    return it == table.end() ? QString() : QString::fromLatin1(it->second);
}

QString GermanSysErrorMessage(int code)
{
    const auto& table = GermanMessageTable();
    const auto it = table.find(code);
    // fromUtf8 has to match the encoding of the literals: read as Latin-1, "Ungültig" would show
    // two wrong characters in place of the ü. The fallback keeps the number visible, so the user
    // can still quote it.
    return it == table.end() ? QStringLiteral("Systemfehler %1").arg(code) : QString::fromUtf8(it->second);
}

int GetLastError()
{
    // Reading doesn't reset the code, so it stays until the next store on this thread, also across
    // calls that succeed.
    return t_lastError;
}

void SetLastError(int code)
{
    // Stores the code as given, with no check against WinError; 0 clears the error.
    t_lastError = code;
}

int SetLastErrorFromErrno()
{
    // errno is passed by value before the lookup starts, so building the table on the first call
    // can't change the value that is translated. Call this right after the failing function, since
    // another library call in between may overwrite errno. With ENOSPC in errno, 112 is stored and
    // returned.
    t_lastError = WinErrorFromErrno(errno);
    return t_lastError;
}
