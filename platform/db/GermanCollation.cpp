#include "platform/db/GermanCollation.h"

#include <QLocale>
#include <QString>
#include <QStringDecoder>
#include <QVarLengthArray>

#include <unicode/ucol.h>

#include <algorithm>
#include <numeric>

namespace {

using CollationBuffer = QVarLengthArray<QChar, 256>;

/// Well-formed UTF-8 of one to three bytes a character (all of the BMP but surrogates) as
/// UTF-16 in Out; false at anything else, which the general decoder then takes.
bool DecodedPlainly(const unsigned char* in, qsizetype length, QChar* out, qsizetype& written)
{
    const auto continuation = [](unsigned char byte) { return (byte & 0xC0) == 0x80; };
    written = 0;
    for (qsizetype at = 0; at < length;) {
        const unsigned char lead = in[at];
        char16_t unit = 0;
        if (lead < 0x80) {
            unit = lead;
            at += 1;
        } else if (lead >= 0xC2 && lead <= 0xDF && at + 1 < length && continuation(in[at + 1])) {
            unit = char16_t(((lead & 0x1F) << 6) | (in[at + 1] & 0x3F));
            at += 2;
        } else if (lead >= 0xE0 && lead <= 0xEF && at + 2 < length && continuation(in[at + 1])
                   && continuation(in[at + 2])) {
            unit = char16_t(((lead & 0x0F) << 12) | ((in[at + 1] & 0x3F) << 6) | (in[at + 2] & 0x3F));
            // Overlong forms and surrogates are for the general decoder to judge.
            if (unit < 0x800 || (unit >= 0xD800 && unit <= 0xDFFF))
                return false;
            at += 3;
        } else {
            return false;
        }
        out[written++] = QChar(unit);
    }
    return true;
}

/// UTF-8 text as UTF-16 in Buffer, as QString::fromUtf8 reads it.
QStringView Decoded(const unsigned char* text, qsizetype length, CollationBuffer& buffer)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    buffer.resize(decoder.requiredSpace(length));
    qsizetype written = 0;
    if (DecodedPlainly(text, length, buffer.data(), written))
        return QStringView(buffer.data(), written);
    const QChar* end = decoder.appendToBuffer(buffer.data(), QByteArrayView(reinterpret_cast<const char*>(text), length));
    return QStringView(buffer.data(), end - buffer.data());
}

template<typename Unit>
bool IsAscii(Unit unit)
{
    return unit < 0x80;
}

/// Where the two texts may be cut so that both are compared from there on: the end of
/// their common start, short of the end of either, moved back until an ASCII character
/// stands before the cut and after it in both. No character then reaches across the cut (a
/// combining mark, a contraction), so the collator orders the rests as the whole texts; no
/// rest is empty, which the collator would put first before it looks at ignored characters.
template<typename Unit>
qsizetype CommonCut(const Unit* first, qsizetype firstLength, const Unit* second, qsizetype secondLength)
{
    const qsizetype shorter = std::min(firstLength, secondLength);
    if (shorter == 0)
        return 0;
    qsizetype cut = std::mismatch(first, first + shorter - 1, second).first - first;
    const auto clean = [&](qsizetype at) {
        return IsAscii(first[at - 1]) && IsAscii(first[at]) && IsAscii(second[at]);
    };
    while (cut > 0 && !clean(cut))
        --cut;
    return cut;
}

}

GermanCollation::GermanCollation() : m_collator(QLocale(QLocale::German, QLocale::Germany))
{
    m_collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::array<char16_t, 128> characters;
    std::iota(characters.begin(), characters.end(), char16_t(0));
    const auto single = [](const char16_t& c) { return QStringView(&c, 1); };
    const auto before = [&](const char16_t& a, const char16_t& b) { return m_collator.compare(single(a), single(b)) < 0; };
    // Compared with the empty text the collator answers before it looks: an ignored
    // character is one that changes nothing behind a letter.
    const auto ignored = [&](char16_t c) {
        const char16_t withLetter[] = {u'a', c};
        return m_collator.compare(QStringView(withLetter, 2), QStringView(withLetter, 1)) == 0;
    };
    std::stable_sort(characters.begin(), characters.end(), before);
    int rank = 0;
    for (size_t at = 0; at < characters.size(); ++at) {
        const char16_t c = characters[at];
        if (ignored(c))
            continue;
        if (rank == 0 || before(characters[at - 1], c))
            ++rank;
        m_asciiRank[c] = std::uint8_t(rank);
    }
}

QString GermanCollation::OrderIdentity()
{
    // Raised when the comparison here comes to order texts otherwise than the collator.
    constexpr int comparisonVersion = 1;
    static const QString identity = [] {
        UErrorCode status = U_ZERO_ERROR;
        UCollator* collator = ucol_open("de_DE", &status);
        UVersionInfo version{};
        if (U_SUCCESS(status))
            ucol_getVersion(collator, version);
        ucol_close(collator);
        char text[U_MAX_VERSION_STRING_LENGTH] = {};
        u_versionToString(version, text);
        return QStringLiteral("VELMO_DE %1, ICU de_DE %2").arg(comparisonVersion).arg(QLatin1String(text));
    }();
    return identity;
}

int GermanCollation::Compare(QStringView first, QStringView second) const
{
    return CompareUnits(first.utf16(), first.size(), second.utf16(), second.size());
}

int GermanCollation::Compare(const char* first, int firstLength, const char* second, int secondLength) const
{
    return CompareUnits(reinterpret_cast<const unsigned char*>(first), firstLength,
                        reinterpret_cast<const unsigned char*>(second), secondLength);
}

template<typename Unit>
int GermanCollation::CompareUnits(const Unit* first, qsizetype firstLength, const Unit* second,
                                  qsizetype secondLength) const
{
    if (firstLength == secondLength && std::equal(first, first + firstLength, second))
        return 0;
    // As the collator has it: an empty text comes before any other, ignored characters or not.
    if (firstLength == 0 || secondLength == 0)
        return firstLength == 0 ? -1 : 1;
    const qsizetype cut = CommonCut(first, firstLength, second, secondLength);
    first += cut;
    second += cut;
    firstLength -= cut;
    secondLength -= cut;
    const auto ascii = [](const Unit* text, qsizetype length) {
        return std::all_of(text, text + length, [](Unit unit) { return IsAscii(unit); });
    };
    if (ascii(first, firstLength) && ascii(second, secondLength))
        return CompareAscii(first, firstLength, second, secondLength);
    return CompareWithCollator(first, firstLength, second, secondLength);
}

template<typename Unit>
int GermanCollation::CompareAscii(const Unit* first, qsizetype firstLength, const Unit* second,
                                  qsizetype secondLength) const
{
    // ASCII characters carry no accents and case is ignored: the collator orders such texts
    // by their characters' ranks, one after the other, the ignored ones left out.
    qsizetype a = 0;
    qsizetype b = 0;
    for (;;) {
        while (a < firstLength && m_asciiRank[first[a]] == 0)
            ++a;
        while (b < secondLength && m_asciiRank[second[b]] == 0)
            ++b;
        if (a == firstLength || b == secondLength)
            return (a == firstLength ? 0 : 1) - (b == secondLength ? 0 : 1);
        if (m_asciiRank[first[a]] != m_asciiRank[second[b]])
            return m_asciiRank[first[a]] < m_asciiRank[second[b]] ? -1 : 1;
        ++a;
        ++b;
    }
}

int GermanCollation::CompareWithCollator(const char16_t* first, qsizetype firstLength, const char16_t* second,
                                         qsizetype secondLength) const
{
    return m_collator.compare(QStringView(first, firstLength), QStringView(second, secondLength));
}

int GermanCollation::CompareWithCollator(const unsigned char* first, qsizetype firstLength,
                                         const unsigned char* second, qsizetype secondLength) const
{
    // A sort calls this n·log n times: the texts are decoded into buffers on the stack, no
    // string is made.
    CollationBuffer firstBuffer;
    CollationBuffer secondBuffer;
    return m_collator.compare(Decoded(first, firstLength, firstBuffer), Decoded(second, secondLength, secondBuffer));
}
