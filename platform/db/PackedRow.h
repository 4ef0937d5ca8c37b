#pragma once
// A row's values packed into one byte array, as a dataset keeps the rows it has only read:
// per value a type byte, then 8 bytes for a number, or a 4-byte length and the UTF-8 text
// or the bytes of a blob. A fraction of the memory of a QVariant per value, and no text is
// converted until it is read.

#include <QByteArray>
#include <QByteArrayView>
#include <QVarLengthArray>
#include <QVariant>

#include <bit>
#include <vector>

namespace PackedRow
{
/// A value's first byte: its kind.
enum Tag : char { Null, Integer, Float, Text, Blob };

void AppendNull(QByteArray& packed);
void AppendInteger(QByteArray& packed, qint64 value);
void AppendFloat(QByteArray& packed, double value);
void AppendText(QByteArray& packed, const char* utf8, int size);
void AppendBlob(QByteArray& packed, const char* bytes, int size);

/// One row's values gathered, then appended with one resize: a statement's row is packed
/// for every row read, most of its values short or NULL. Texts and blobs are not copied
/// until AppendTo: their bytes must live until then.
class RowPacker
{
public:
    void AddNull() { m_values.push_back({Null, 0, nullptr, 0}); }
    void AddInteger(qint64 value) { m_values.push_back({Integer, value, nullptr, 0}); }
    void AddFloat(double value) { m_values.push_back({Float, std::bit_cast<qint64>(value), nullptr, 0}); }
    void AddText(const char* utf8, int size) { m_values.push_back({Text, 0, utf8, size}); }
    void AddBlob(const char* bytes, int size) { m_values.push_back({Blob, 0, bytes, size}); }
    /// Appends the values added, in order, and forgets them.
    void AppendTo(QByteArray& packed);

private:
    struct Value
    {
        Tag Kind;
        qint64 Bits;
        const char* Bytes;
        int Size;
    };

    QVarLengthArray<Value, 64> m_values;
};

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
