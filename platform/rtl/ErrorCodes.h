#pragma once
// Windows error numbers are the program's error codes; errno is mapped onto them here,
// in one table, each with its English system text and the German reason the user reads.

#include <QString>

enum WinError : int {
    ERROR_SUCCESS = 0,
    ERROR_INVALID_FUNCTION = 1,
    ERROR_FILE_NOT_FOUND = 2,
    ERROR_PATH_NOT_FOUND = 3,
    ERROR_TOO_MANY_OPEN_FILES = 4,
    ERROR_ACCESS_DENIED = 5,
    ERROR_INVALID_HANDLE = 6,
    ERROR_NOT_ENOUGH_MEMORY = 8,
    ERROR_INVALID_DATA = 13,
    ERROR_INVALID_DRIVE = 15,
    ERROR_CURRENT_DIRECTORY = 16,
    ERROR_NOT_SAME_DEVICE = 17,
    ERROR_NO_MORE_FILES = 18,
    ERROR_WRITE_PROTECT = 19,
    ERROR_NOT_READY = 21,
    ERROR_WRITE_FAULT = 29,
    ERROR_READ_FAULT = 30,
    ERROR_GEN_FAILURE = 31,
    ERROR_SHARING_VIOLATION = 32,
    ERROR_LOCK_VIOLATION = 33,
    ERROR_HANDLE_EOF = 38,
    ERROR_HANDLE_DISK_FULL = 39,
    ERROR_NOT_SUPPORTED = 50,
    ERROR_BAD_NETPATH = 53,
    ERROR_FILE_EXISTS = 80,
    ERROR_INVALID_PARAMETER = 87,
    ERROR_BROKEN_PIPE = 109,
    ERROR_DISK_FULL = 112,
    ERROR_INSUFFICIENT_BUFFER = 122,
    ERROR_INVALID_NAME = 123,
    ERROR_DIR_NOT_EMPTY = 145,
    ERROR_BAD_PATHNAME = 161,
    ERROR_BUSY = 170,
    ERROR_ALREADY_EXISTS = 183,
    ERROR_FILENAME_EXCED_RANGE = 206,
    ERROR_NO_DATA = 232,
    ERROR_DIRECTORY = 267,
    ERROR_OPERATION_ABORTED = 995,
    ERROR_IO_DEVICE = 1117,
    ERROR_END_OF_MEDIA = 1100,
    ERROR_DISK_OPERATION_FAILED = 1127,
    ERROR_CANCELLED = 1223,
    ERROR_PRIVILEGE_NOT_HELD = 1314,
    ERROR_FILE_CORRUPT = 1392,
    ERROR_TIMEOUT = 1460,
    ERROR_CANT_RESOLVE_FILENAME = 1921,
    ERROR_SUCCESS_REBOOT_REQUIRED = 3010,
    // Not the system's: the disc burner's code for a failure it cannot name.
    ERROR_BURNER_UNEXPECTED = 10000,
};

/// The Windows code for an errno value; ERROR_GEN_FAILURE for one without a counterpart.
int WinErrorFromErrno(int errnum);
/// The English system text for a Windows code.
QString SysErrorMessage(int code);
/// The German reason for a Windows code, as a user reads it in a message ("Kein
/// Speicherplatz auf dem Gerät"); "Systemfehler <code>" for a code without one.
QString GermanSysErrorMessage(int code);

/// The calling thread's last error, as the design's GetLastError.
int GetLastError();
void SetLastError(int code);
/// Sets the thread's last error from errno and returns it.
int SetLastErrorFromErrno();
