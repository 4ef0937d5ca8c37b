#pragma once
// Inside the database helpers: what the file copies and the rest share.

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>

namespace VelmoDBUtilsParts {

inline QByteArray EncodeName(const QString& path)
{
    return QFile::encodeName(path);
}

inline bool ContainsIgnoringCase(const QStringList& names, const QString& name)
{
    return names.contains(name, Qt::CaseInsensitive);
}

}
