#include "platform/db/SqlValue.h"

namespace {
const QString StoredFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss");
const QString StoredDateFormat = QStringLiteral("yyyy-MM-dd");
}

QString SqlDateTimeText(const QDateTime& value)
{
    return value.toString(StoredFormat);
}

QDateTime SqlTextToDateTime(const QString& text)
{
    if (text.size() == StoredDateFormat.size())
        return QDateTime(QDate::fromString(text, StoredDateFormat), QTime(0, 0));
    return QDateTime::fromString(text, StoredFormat);
}

QVariant ToStorableValue(const QVariant& value)
{
    if (value.isNull())
        return {};
    switch (value.metaType().id()) {
    case QMetaType::Bool:
        return qint64(value.toBool() ? 1 : 0);
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
        return value.toLongLong();
    case QMetaType::Double:
    case QMetaType::Float:
        return value.toDouble();
    case QMetaType::QDate:
        return SqlDateTimeText(QDateTime(value.toDate(), QTime(0, 0)));
    case QMetaType::QDateTime:
        return SqlDateTimeText(value.toDateTime());
    case QMetaType::QByteArray:
        return value;
    default:
        return value.toString();
    }
}
