#pragma once
// The sample ec card swipe of the stripe tests: bank code 37040044, account 0532013000,
// card number 6721234500012345676. Header-only.

#include <QString>

/// As a reader types it through a German keyboard layout, without the closing Enter.
inline QString SentinelSwipe()
{
    return QStringLiteral("ö6721234500012345676=27032010000000000_`015937040044=05320130001=") + QString(49, u'2')
        + QStringLiteral("001=000000000000_");
}

/// Only its digits, as the dialog "ec-Karte einlesen" takes them.
inline QString DigitSwipe()
{
    QString digits;
    for (QChar c : SentinelSwipe())
        if (c.isDigit())
            digits += c;
    return digits;
}
