#include "platform/db/PackedRow.h"

#include <cstring>

namespace {

enum Tag : char { Null, Integer, Float, Text, Blob };

/// Room for By more bytes at the end; where they go. One resize per value rather than an
/// append per piece: a row of twenty values is packed for every row read.
char* Grow(QByteArray& packed, qsizetype by)
{
    const qsizetype old = packed.size();
    packed.resize(old + by);
    return packed.data() + old;
}

template <class T>
char* PutRaw(char* at, T value)
{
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

void AppendSized(QByteArray& packed, Tag tag, const char* data, int size)
{
    char* at = Grow(packed, 1 + qsizetype(sizeof(qint32)) + size);
    *at++ = tag;
    at = PutRaw(at, qint32(size));
    if (size > 0)
        std::memcpy(at, data, size_t(size));
}

template <class T>
void AppendNumber(QByteArray& packed, Tag tag, T value)
{
    char* at = Grow(packed, 1 + qsizetype(sizeof value));
    *at++ = tag;
    PutRaw(at, value);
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
        value.Bytes = QByteArrayView(at + sizeof size, size);
        at += sizeof size + size;
        break;
    }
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
    case Blob: at += sizeof(qint32) + ReadRaw<qint32>(at); break;
    default: break;
    }
}

} // namespace

namespace PackedRow
{

void AppendNull(QByteArray& packed)
{
    packed.append(Null);
}

void AppendInteger(QByteArray& packed, qint64 value)
{
    AppendNumber(packed, Integer, value);
}

void AppendFloat(QByteArray& packed, double value)
{
    AppendNumber(packed, Float, value);
}

void AppendText(QByteArray& packed, const char* utf8, int size)
{
    AppendSized(packed, Text, utf8, size);
}

void AppendBlob(QByteArray& packed, const char* bytes, int size)
{
    AppendSized(packed, Blob, bytes, size);
}

void Offsets(const QByteArray& packed, std::vector<int>& offsets)
{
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
    for (int skipped = 0; skipped < index; ++skipped)
        Skip(at);
    return Read(at);
}

} // namespace PackedRow
