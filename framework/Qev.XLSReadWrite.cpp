#include "framework/Qev.XLSReadWrite.h"

QString XLSColumnName(int column)
{
    QString letters;
    for (; column > 0; column = (column - 1) / 26)
        letters.prepend(QChar(u'A' + (column - 1) % 26));
    return letters;
}
