// The collation's shortcuts give the order the collator itself gives.

#include "platform/db/GermanCollation.h"

#include <QCollator>
#include <QLocale>
#include <QStringList>

#include <gtest/gtest.h>

#include <random>

namespace {

// Checks GermanCollation against a QCollator for German that ignores case, on pairs of randomly
// drawn texts. Each text is strung together from a list of pieces. The collator's sign for a pair
// is the expected result, and both forms of Compare, for QString and for UTF-8 bytes with a
// length, must give it. Signs are compared because the size of a comparison's result carries no
// meaning: -7 and -1 both become -1 here.
int Sign(int value)
{
    return (value > 0) - (value < 0);
}

/// Texts of one to Longest pieces drawn from Pieces, so that pairs often share a start.
QString Drawn(const QStringList& pieces, int longest, std::mt19937& random)
{
    // Both bounds are inclusive, so a length of 0 is drawn too and empty texts take part in the
    // comparison.
    std::uniform_int_distribution<int> length(0, longest);
    // The list must not be empty: the upper bound would be -1, below the lower one.
    std::uniform_int_distribution<qsizetype> piece(0, pieces.size() - 1);
    QString text;
    for (int count = length(random); count > 0; --count)
        text += pieces[piece(random)];
    return text;
}

QStringList AsciiCharacters()
{
    // Starts at the NUL character, which as a QString has length 1, so texts with a zero byte
    // inside are compared too.
    QStringList characters;
    for (char16_t c = 0; c < 128; ++c)
        characters << QString(QChar(c));
    return characters;
}

}

TEST(GermanCollation, OrdersAsTheGermanCollatorIgnoringCase)
{
    QCollator reference(QLocale(QLocale::German, QLocale::Germany));
    reference.setCaseSensitivity(Qt::CaseInsensitive);
    const GermanCollation collation;
    struct Case
    {
        const char* what;
        QStringList pieces;
        int longest;
    };
    const Case cases[] = {
        {"every ASCII character", AsciiCharacters(), 4},
        {"names alike at the start", {"Müller ", "Mueller ", "& ", "Söhne ", "1", "10", "9", "a", "A", "-"}, 5},
        {"letters, marks and case", {"a", "A", "b", "u", "U", "ü", "Ü", "u\u0308", "ß", "ss", "é", "e\u0301", " ", "-",
                                     "'", "\x01", "\t", "0", "€", "😀", "ǆ", "Ł", "l·l"}, 6},
    };
    // The fixed seed lets a failing pair come up again on the next run. All cases draw from this
    // one generator, so changing an early case changes the pairs of the later ones.
    std::mt19937 random(46);
    for (const Case& c : cases) {
        for (int pair = 0; pair < 20000; ++pair) {
            const QString first = Drawn(c.pieces, c.longest, random);
            const QString second = Drawn(c.pieces, c.longest, random);
            const int expected = Sign(reference.compare(first, second));
            const QByteArray firstBytes = first.toUtf8();
            const QByteArray secondBytes = second.toUtf8();
            ASSERT_EQ(Sign(collation.Compare(first, second)), expected)
                << c.what << ": \"" << first.toStdString() << "\" / \"" << second.toStdString() << '"';
            // The lengths are passed along because a drawn text may hold a zero byte, where a
            // length found by searching for the terminator would stop short.
            ASSERT_EQ(Sign(collation.Compare(firstBytes.constData(), int(firstBytes.size()), secondBytes.constData(),
                                             int(secondBytes.size()))),
                      expected)
                << c.what << ": \"" << first.toStdString() << "\" / \"" << second.toStdString() << '"';
        }
    }
}
