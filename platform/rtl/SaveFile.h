#pragma once
// Committing a QSaveFile so that a failed write can never be renamed into place.

#include <QSaveFile>

/// Flushes, then commits. Qt's commit does not notice a failure of the last buffered
/// write (disk full, size limit) and would rename a truncated file over the old one.
inline bool CommitWhole(QSaveFile& file)
{
    return file.flush() && file.commit();
}
