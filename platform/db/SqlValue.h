#pragma once
// How values are stored: NULL, 64-bit integers, doubles and text. Booleans are 0/1 and dates
// are zero-padded text "yyyy-MM-dd hh:mm:ss", so that text order is time order.

#include <QDateTime>
#include <QString>
#include <QVariant>

/// "2026-03-05 09:07:04"; a date alone gets midnight.
QString SqlDateTimeText(const QDateTime& value);
/// The stored text back as a local date-time; invalid for anything else.
QDateTime SqlTextToDateTime(const QString& text);
/// A value as it goes into the database: null stays null; bool becomes 0/1; every integer
/// type qint64; QDate and QDateTime the text above; text stays text.
QVariant ToStorableValue(const QVariant& value);
