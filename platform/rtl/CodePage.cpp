/*
 * Converts between UTF-16 and Windows-1252. Outside 0x80..0x9F byte and code unit are equal;
 * inside, one table serves both directions, so every byte survives FromCp1252 followed by
 * ToCp1252.
 */
#include "platform/rtl/CodePage.h"

#include <array>

namespace {
// 0x80..0x9F; 0 where the code page has no character (those bytes read as U+0080.. like Latin-1).
constexpr std::array<char16_t, 32> kHighControls = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
    0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};
} // namespace

int Cp1252Byte(char16_t c)
{
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF))
        return c;
    // The slot gives the byte: 0x20AC sits in slot 0 and becomes 0x80.
    for (size_t i = 0; i < kHighControls.size(); ++i) {
        if (kHighControls[i] == c && c != 0)
            return int(0x80 + i);
    }
    // Undefined bytes of the code page round-trip as themselves.
    if (c >= 0x80 && c <= 0x9F && kHighControls[c - 0x80] == 0)
        return c;
    // U+0080 ends here, since its slot holds another character, while U+0081 has an empty slot and
    // was returned above.
    return -1;
}

QByteArray ToCp1252(const QString& text)
{
    QByteArray bytes;
    bytes.reserve(text.size());
    for (int i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        const int b = Cp1252Byte(c);
        bytes.append(b < 0 ? '?' : char(b));
        // Skips the low half, so a surrogate pair gives one "?" instead of two.
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text[i + 1].isLowSurrogate())
            ++i;
    }
    return bytes;
}

QString FromCp1252(const QByteArray& bytes)
{
    QString text;
    text.reserve(bytes.size());
    for (const char b : bytes) {
        // Plain char may be signed; without the cast, bytes from 0x80 up could turn negative and
        // miss the table.
        const auto u = static_cast<unsigned char>(b);
        char16_t c = u;
        if (u >= 0x80 && u <= 0x9F && kHighControls[u - 0x80] != 0)
            c = kHighControls[u - 0x80];
        text.append(QChar(c));
    }
    return text;
}

bool IsCp1252Representable(const QString& text)
{
    for (const QChar c : text) {
        if (Cp1252Byte(c.unicode()) < 0)
            return false;
    }
    return true;
}
