#pragma once
// The special folders of the shell components and the one place that finds them on this
// system: the XDG base and user folders, read through QStandardPaths, resolved once per
// process and then kept (callable from any thread).

#include <QString>

/// The special folders, with the design's ordinals; the values without a Linux counterpart
/// resolve to nothing.
enum class TQevShellFolder {
    SF_FILESYSTEMFOLDER = 0,
    SF_BITBUCKET = 1,
    SF_CONTROLS = 2,
    SF_DESKTOP = 3,
    SF_DESKTOPDIRECTORY = 4,
    SF_DRIVES = 5,
    SF_FONTS = 6,
    SF_NETHOOD = 7,
    SF_NETWORK = 8,
    SF_PERSONAL = 9,
    SF_PRINTERS = 10,
    SF_PROGRAMS = 11,
    SF_RECENT = 12,
    SF_SENDTO = 13,
    SF_STARTMENU = 14,
    SF_STARTUP = 15,
    SF_TEMPLATES = 16,
    SF_FAVORITES = 17,
    SF_COMMON_STARTMENU = 18,
    SF_COMMON_STARTUP = 19,
    SF_COMMON_DESKTOPDIRECTORY = 20,
    SF_APPDATA = 21,
    SF_PRINTHOOD = 22,
    SF_COMMON_FAVORITES = 23,
    SF_INTERNET_CACHE = 24,
    SF_COOKIES = 25,
    SF_HISTORY = 26,
    SF_COMMON_PROGRAMS = 27,
    SF_ALTSTARTUP = 28,
    SF_COMMON_APPDATA = 29,
    SF_COMMON_DOCUMENTS = 30,
    SF_INTERNET = 31,
    SF_LOCAL_APPDATA = 32,
    SF_MYPICTURES = 33,
    SF_PROGRAM_FILES = 34,
    SF_SYSTEM = 35,
    SF_PROGRAM_FILES_COMMON = 36,
    SF_WINDOWS = 37,
    SF_PROGRAM_FILESX86 = 38,
    SF_PROGRAM_FILES_COMMONX86 = 39,
    SF_SYSTEMX86 = 40,
    SF_MY_MUSIC = 41,
    SF_MY_VIDEOS = 42,
    SF_LIBRARIES = 43,
    SF_LIBRARY_DOCUMENTS = 44,
    SF_LIBRARY_PICTURES = 45,
    SF_LIBRARY_MUSIC = 46,
    SF_LIBRARY_VIDEOS = 47,
    SF_LIBRARY_PUBLIC = 48,
    SF_PROFILE = 49,
    SF_INVALID = 50
};

inline constexpr int ShellFolderCount = 51;

/// The value's name as stored texts spell it ("SF_APPDATA").
QString ShellFolderName(TQevShellFolder folder);

/// The folder that folder stands for, without a trailing "/"; "" when it has none. Never
/// "/" or a one- or two-letter top folder: paths below such a folder are no user data.
QString SpecialFolderLocation(TQevShellFolder folder);

/// Forgets every resolved folder, so that the next request reads the environment again
/// (tests change HOME and the XDG variables).
void ResetSpecialFolderCache();
