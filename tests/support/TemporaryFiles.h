#pragma once
// What lies in the process's folder for temporary files (MakeTempFileName's), which payment
// runs and sending must leave as they found it. Header-only: only test programs that link
// the framework include it.

#include "framework/Qev.PathUtils.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>

inline QStringList TemporaryFiles()
{
    return QFileInfo(MakeTempFileName()).dir().entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
}
