#include "platform/db/SqlValue.h"

#include <algorithm>
#include <iterator>

namespace {
const QString StoredFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss");
const QString StoredDateFormat = QStringLiteral("yyyy-MM-dd");
}

QString SqlDateTimeText(const QDateTime& value)
{
    // Written digit by digit: the format writer goes through the locale, and a formatted
    // print costs more than the rest of writing a row. Years of other widths are the format
    // writer's. The calendar parts are taken apart once.
    int year = 0;
    int month = 0;
    int day = 0;
    value.date().getDate(&year, &month, &day);
    if (!value.isValid() || year < 1 || year > 9999)
        return value.toString(StoredFormat);
    const QTime time = value.time();
    const int parts[] = {year, month, day, time.hour(), time.minute(), time.second()};
    // Each part's digits, then the separator that follows it.
    constexpr char16_t separators[] = u"-- ::";
    QString text(19, Qt::Uninitialized);
    QChar* out = text.data();
    for (int part = 0; part < 6; ++part) {
        const int width = part == 0 ? 4 : 2;
        for (int place = width - 1, number = parts[part]; place >= 0; --place, number /= 10)
            out[place] = QChar(char16_t(u'0' + number % 10));
        out += width;
        if (part < 5)
            *out++ = QChar(separators[part]);
    }
    return text;
}

namespace {

/// The digits at [from, from + count) as a number; -1 unless every one is an ASCII digit.
int DigitsAt(const QString& text, qsizetype from, qsizetype count)
{
    int value = 0;
    for (qsizetype i = from; i < from + count; ++i) {
        const char16_t c = text.at(i).unicode();
        if (c < u'0' || c > u'9')
            return -1;
        value = value * 10 + (c - u'0');
    }
    return value;
}

/// Reads text of exactly the stored shape; invalid for anything else, which the format
/// parser then decides on. Parsing by format costs more than the rest of reading a row.
QDateTime StoredShapeToDateTime(const QString& text)
{
    if (text.size() != StoredFormat.size() || text.at(4) != u'-' || text.at(7) != u'-' || text.at(10) != u' '
        || text.at(13) != u':' || text.at(16) != u':')
        return {};
    const int parts[] = {DigitsAt(text, 0, 4),  DigitsAt(text, 5, 2),  DigitsAt(text, 8, 2),
                         DigitsAt(text, 11, 2), DigitsAt(text, 14, 2), DigitsAt(text, 17, 2)};
    if (std::any_of(std::begin(parts), std::end(parts), [](int part) { return part < 0; }))
        return {};
    const QDate date(parts[0], parts[1], parts[2]);
    const QTime time(parts[3], parts[4], parts[5]);
    if (!date.isValid() || !time.isValid())
        return {};
    QDateTime result(date, time);
    // A time that local time skips is the format parser's to decide.
    return result.isValid() && result.date() == date && result.time() == time ? result : QDateTime();
}

} // namespace

QDateTime SqlTextToDateTime(const QString& text)
{
    if (text.size() == StoredDateFormat.size())
        return QDateTime(QDate::fromString(text, StoredDateFormat), QTime(0, 0));
    // Rows written together mostly share their dates, and each reading looks the time up in
    // the zone, which is read once: the last text read is kept with its value.
    thread_local QString lastText;
    thread_local QDateTime lastValue;
    if (text == lastText && !text.isEmpty())
        return lastValue;
    const QDateTime stored = StoredShapeToDateTime(text);
    lastValue = stored.isValid() ? stored : QDateTime::fromString(text, StoredFormat);
    lastText = text;
    return lastValue;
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
