/*
 * Reads a whole payment file into memory and takes its kind from those bytes.
 */
#include "platform/banking/DtausFile.h"

#include "platform/banking/BankingComponentError.h"

#include <QFile>

void DtausFile::load(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw BankingComponentError(QStringLiteral("File %1 could not be read: %2").arg(path, file.errorString()));
    m_bytes = file.readAll();
}

QString DtausFile::type() const
{
    // Offset 5 is position 6 counted from 1; with five bytes or fewer the result is empty.
    return QString::fromLatin1(m_bytes.mid(5, 2));
}
