/*
 * Writes values as tagged bytes at the end of a byte array and reads them back by walking from tag
 * to tag. RowPacker measures its gathered values, grows the array once and fills it in a second
 * pass; the single-value functions go through it too. Read decodes one value and moves the pointer
 * on, Take turns that into a QVariant, and Skip only moves on. The byte layout is thus spelled out
 * in AppendTo, Read and Skip, which must change together.
 */
#include "platform/db/PackedRow.h"

#include <cstring>

namespace {

using enum PackedRow::Tag;

/// Room for By more bytes at the end; where they go.
char* Grow(QByteArray& packed, qsizetype by)
{
    const qsizetype old = packed.size();
    packed.resize(old + by);
    // Taken after the resize, which may move the bytes; the pointer holds only until the array
    // changes again.
    return packed.data() + old;
}

template <class T>
char* PutRaw(char* at, T value)
{
    // Values follow one another without padding, so a number may start at any address; memcpy
    // writes it there where a cast pointer would need alignment. The bytes are in the machine's
    // own order.
    std::memcpy(at, &value, sizeof value);
    return at + sizeof value;
}

template <class T>
T ReadRaw(const char* at)
{
    T value;
    std::memcpy(&value, at, sizeof value);
    return value;
}

using Kind = PackedRow::RawValue::Kind;

/// Reads the value at At, a text or blob as a view of its bytes, and moves At past it.
PackedRow::RawValue Read(const char*& at)
{
    PackedRow::RawValue value;
    const char tag = *at++;
    switch (tag) {
    case Integer:
        value.Type = Kind::Integer;
        value.IntegerValue = ReadRaw<qint64>(at);
        at += sizeof(qint64);
        break;
    case Float:
        value.Type = Kind::Float;
        value.FloatValue = ReadRaw<double>(at);
        at += sizeof(double);
        break;
    case Text:
    case Blob: {
        const qint32 size = ReadRaw<qint32>(at);
        value.Type = tag == Text ? Kind::Text : Kind::Blob;
        // The view points into the packed row itself, so it is good only while that array lives
        // and stays unchanged.
        value.Bytes = QByteArrayView(at + sizeof size, size);
        at += sizeof size + size;
        break;
    }
    // A Null tag has no bytes after it, and value already starts as Kind::Null.
    default: break;
    }
    return value;
}

/// Reads the value at At as a QVariant and moves At past it.
QVariant Take(const char*& at)
{
    const PackedRow::RawValue value = Read(at);
    switch (value.Type) {
    case Kind::Integer: return value.IntegerValue;
    case Kind::Float: return value.FloatValue;
    // Here the bytes are converted or copied, so the QVariant outlives the packed row.
    case Kind::Text: return QString::fromUtf8(value.Bytes);
    case Kind::Blob: return value.Bytes.toByteArray();
    case Kind::Null: break;
    }
    return {};
}

/// Moves At past one value without reading it.
void Skip(const char*& at)
{
    switch (*at++) {
    case Integer:
    case Float: at += 8; break;
    case Text:
    // The stored length counts only the bytes after it: for "ab" the pointer moves 4 + 2 = 6 past
    // the tag.
    case Blob: at += sizeof(qint32) + ReadRaw<qint32>(at); break;
    default: break;
    }
}

} // namespace

namespace PackedRow
{

// One value is a row of one.

void AppendNull(QByteArray& packed)
{
    RowPacker one;
    one.AddNull();
    one.AppendTo(packed);
}

void AppendInteger(QByteArray& packed, qint64 value)
{
    RowPacker one;
    one.AddInteger(value);
    one.AppendTo(packed);
}

void AppendFloat(QByteArray& packed, double value)
{
    RowPacker one;
    one.AddFloat(value);
    one.AppendTo(packed);
}

void AppendText(QByteArray& packed, const char* utf8, int size)
{
    RowPacker one;
    one.AddText(utf8, size);
    one.AppendTo(packed);
}

void AppendBlob(QByteArray& packed, const char* bytes, int size)
{
    RowPacker one;
    one.AddBlob(bytes, size);
    one.AppendTo(packed);
}

void Offsets(const QByteArray& packed, std::vector<int>& offsets)
{
    // The caller's vector is refilled, so its capacity serves row after row. With the offsets at
    // hand, ValueAtOffset reaches a value without walking over those before it.
    offsets.clear();
    const char* begin = packed.constData();
    const char* end = begin + packed.size();
    for (const char* at = begin; at < end; Skip(at))
        offsets.push_back(int(at - begin));
}

QVariant ValueAtOffset(const QByteArray& packed, int offset)
{
    const char* at = packed.constData() + offset;
    return Take(at);
}

RawValue RawValueAtOffset(const QByteArray& packed, int offset)
{
    const char* at = packed.constData() + offset;
    return Read(at);
}

std::vector<QVariant> Values(const QByteArray& packed)
{
    std::vector<QVariant> values;
    const char* at = packed.constData();
    const char* end = at + packed.size();
    while (at < end)
        values.push_back(Take(at));
    return values;
}

RawValue RawValueAt(const QByteArray& packed, int index)
{
    const char* at = packed.constData();
    // Values differ in length, so the walk starts at the front each time and its cost grows with
    // index. The index must be below the row's number of values.
    for (int skipped = 0; skipped < index; ++skipped)
        Skip(at);
    return Read(at);
}

void RowPacker::AppendTo(QByteArray& packed)
{
    qsizetype room = 0;
    // This sum must match what the loop below writes, which checks no bounds. The values 7, NULL
    // and "ab" need 9 + 1 + 7 = 17 bytes.
    for (const Value& value : m_values)
        room += 1 + (value.Kind == Text || value.Kind == Blob ? qsizetype(sizeof(qint32)) + value.Size
                     : value.Kind == Null                    ? 0
                                                             : qsizetype(sizeof value.Bits));
    char* at = Grow(packed, room);
    for (const Value& value : m_values) {
        *at++ = value.Kind;
        switch (value.Kind) {
        case Integer:
        case Float: at = PutRaw(at, value.Bits); break;
        case Text:
        case Blob:
            at = PutRaw(at, qint32(value.Size));
            // An empty text or blob may come with a null pointer, which memcpy must not be given
            // even for zero bytes.
            if (value.Size > 0)
                std::memcpy(at, value.Bytes, size_t(value.Size));
            at += value.Size;
            break;
        case Null: break;
        }
    }
    // Leaves the packer ready for the next row.
    m_values.clear();
}

} // namespace PackedRow
