#pragma once
// A row's values packed into one byte array, as a dataset keeps the rows it has only read:
// per value a type byte, then 8 bytes for a number, or a 4-byte length and the UTF-8 text
// or the bytes of a blob. A fraction of the memory of a QVariant per value, and no text is
// converted until it is read.

#include <QByteArray>
#include <QByteArrayView>
#include <QVariant>

#include <vector>

namespace PackedRow
{
void AppendNull(QByteArray& packed);
void AppendInteger(QByteArray& packed, qint64 value);
void AppendFloat(QByteArray& packed, double value);
void AppendText(QByteArray& packed, const char* utf8, int size);
void AppendBlob(QByteArray& packed, const char* bytes, int size);

/// Where each value begins, in order.
void Offsets(const QByteArray& packed, std::vector<int>& offsets);
/// The value beginning at Offset: null, qint64, double, QString or QByteArray.
QVariant ValueAtOffset(const QByteArray& packed, int offset);
/// Every value, in order.
std::vector<QVariant> Values(const QByteArray& packed);

/// A value as stored, nothing converted: a text or blob is a view of its bytes in the row.
struct RawValue
{
    enum class Kind { Null, Integer, Float, Text, Blob };
    Kind Type = Kind::Null;
    qint64 IntegerValue = 0;
    double FloatValue = 0;
    QByteArrayView Bytes;
};
/// The value at Index (0-based).
RawValue RawValueAt(const QByteArray& packed, int index);
/// The value beginning at Offset.
RawValue RawValueAtOffset(const QByteArray& packed, int offset);
} // namespace PackedRow
