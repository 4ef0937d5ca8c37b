/*
 * Keeps a set of enumeration members in one 64-bit integer, so union, difference and intersection
 * are single bit operations and a set converts to and from its stored form unchanged. Include and
 * Exclude change the set in place and return it for chaining, while the operators build a new one.
 */
#pragma once
// The design's "set of" an enumeration: bit i stands for the member of ordinal i, and
// the integer is what the design stores.

#include <QtGlobal>

#include <initializer_list>
#include <type_traits>

template <typename E>
class EnumSet
{
    static_assert(std::is_enum_v<E>);

public:
    constexpr EnumSet() = default;
    constexpr EnumSet(std::initializer_list<E> members)
    {
        for (E member : members)
            m_bits |= Bit(member);
    }
    static constexpr EnumSet FromInt(quint64 bits)
    {
        EnumSet set;
        set.m_bits = bits;
        return set;
    }
    constexpr quint64 ToInt() const { return m_bits; }

    constexpr bool Contains(E member) const { return (m_bits & Bit(member)) != 0; }
    constexpr bool IsEmpty() const { return m_bits == 0; }
    constexpr EnumSet& Include(E member) { m_bits |= Bit(member); return *this; }
    constexpr EnumSet& Exclude(E member) { m_bits &= ~Bit(member); return *this; }

    constexpr EnumSet operator+(EnumSet other) const { return FromInt(m_bits | other.m_bits); }
    constexpr EnumSet operator-(EnumSet other) const { return FromInt(m_bits & ~other.m_bits); }
    constexpr EnumSet operator*(EnumSet other) const { return FromInt(m_bits & other.m_bits); }
    constexpr bool operator==(const EnumSet&) const = default;

private:
    // The shift is defined for ordinals 0 to 63 only; ordinal 3 gives 8. Shifting a quint64 rather
    // than an int keeps ordinals above 31 usable.
    static constexpr quint64 Bit(E member) { return quint64(1) << static_cast<unsigned>(member); }
    quint64 m_bits = 0;
};
