#pragma once
// The shell components' plain path functions: special folders, the placeholders of
// user-entered paths, the temporary and the home folder. Callable from any thread.

#include "framework/shell/QevItemIdList.h"

#include <QString>

/// Expands "%NAME%" placeholders: the environment (exact name, then ignoring case), TEMP
/// and TMP as the temporary folder, USERPROFILE as the home folder, APPDATA and
/// LOCALAPPDATA as those special folders; then %DATE% (yyyy-mm-dd), %TIME% (hh-nn-ss,
/// both from one reading of the clock) and %MYDOCUMENTS%. Unknown names stay as written.
QString ExpandPathPlaceholders(const QString& path);

/// The folder of a special folder without a trailing "/"; "" when it has none. The 32-bit
/// program folders fall back to their plain counterparts.
QString GetSpecialFolderPath(TQevShellFolder specialFolder);

/// The temporary folder ($TMPDIR or /tmp) with a trailing "/".
QString GetTempFolderPath();

/// The home folder with a trailing "/".
QString GetUserProfileFolder();
