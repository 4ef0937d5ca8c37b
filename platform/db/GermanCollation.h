#pragma once
// The order of the collation VELMO_DE: German, case ignored, as QCollator (ICU) gives it.
// An index over names compares a new name with a score of stored ones, mostly ASCII and
// often alike at the start: texts that agree byte for byte up to a point are compared from
// there, and ASCII rests through a rank per character taken from the collator itself, so
// that only other texts reach the collator. The order stays the collator's.

#include <QCollator>
#include <QString>
#include <QStringView>

#include <array>
#include <cstdint>

class GermanCollation
{
public:
    GermanCollation();

    /// Negative, zero or positive, as the collator orders the two texts.
    int Compare(QStringView first, QStringView second) const;
    /// The same for UTF-8 texts as SQLite hands them to a collation.
    int Compare(const char* first, int firstLength, const char* second, int secondLength) const;

    /// Names the order this collation gives in this process: the version of ICU's German
    /// collator, which changes whenever its order may change, and of the comparison here.
    /// An index built in one order is out of order in another.
    static QString OrderIdentity();

private:
    template<typename Unit>
    int CompareUnits(const Unit* first, qsizetype firstLength, const Unit* second, qsizetype secondLength) const;
    template<typename Unit>
    int CompareAscii(const Unit* first, qsizetype firstLength, const Unit* second, qsizetype secondLength) const;
    int CompareWithCollator(const char16_t* first, qsizetype firstLength, const char16_t* second,
                            qsizetype secondLength) const;
    int CompareWithCollator(const unsigned char* first, qsizetype firstLength, const unsigned char* second,
                            qsizetype secondLength) const;

    QCollator m_collator;
    /// The collator's order of each ASCII character alone; 0 for those it ignores.
    std::array<std::uint8_t, 128> m_asciiRank{};
};
