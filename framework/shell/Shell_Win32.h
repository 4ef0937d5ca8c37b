#pragma once
// The small shell helpers that mean something here: parsing a path into an item-id list
// and matching a name against a file filter. (System error texts are SysErrorMessage of
// platform/rtl/ErrorCodes.h.)

#include <QString>
#include <QStringList>

#include <optional>

class IItemIdList;

/// The items of Path: "" gives ["::Computer"]; an absolute path is cleaned (links are not
/// resolved) and split below "::Computer" and "/"; a relative one is taken below Folder's
/// path, or below the desktop folder without a Folder. A path that does not exist gives
/// nullopt and sets the thread's last error (2 or 3).
std::optional<QStringList> PathToItemIdList(IItemIdList* folder, const QString& path);

/// Name against a filter of ";"-separated masks; "*.*" matches every name, "*." every name
/// without a dot.
bool MatchesFileFilter(const QString& name, const QString& filter);
