/*
 * Collects typed characters until they form a complete card swipe, then cuts the swipe into tracks
 * and the tracks into fields by position. The parser takes characters through AppendBuffer;
 * IsEcData decides at Enter whether they hold a card, and GetEcCardInfo hands the whole buffer to
 * TECCardInfo. The buffer stays filled after a card is recognised, so the caller has to call
 * ResetBuffer before the next swipe.
 */
#include "payments/ECCard.h"

#include <QRegularExpression>
#include <QStringList>

namespace {

constexpr QChar Track1Start = u'%';
constexpr QChar Track2Start = u'ö';
constexpr QChar Track3Start = u'`';
constexpr QChar TrackEnd = u'_';
constexpr QChar SwipeEnd = u'\r';
constexpr int MinimumSwipe = 20;

/// Track 2 and 3, and track 3 alone; the group of each that starts the card's digits.
const QRegularExpression& TwoTracks()
{
    // The 19 digits need the outer group 2: a repeated group such as (\d){19} captures only its
    // last digit, so its start would point to the end of the number.
    static const QRegularExpression pattern(
        QStringLiteral("(.)?((\\d){19})(.)?(\\d){17}(..)?(0[01]59)(\\d){8}(.)(\\d){11}(.)(\\d){49}(..)(\\d)(.)(\\d){10,25}(.)?"),
        QRegularExpression::CaseInsensitiveOption);
    return pattern;
}
constexpr int TwoTracksCardGroup = 2;

const QRegularExpression& TrackThree()
{
    static const QRegularExpression pattern(
        QStringLiteral("(0[01]59)(\\d){8}(.)?(\\d){11}(.)?(\\d){49}(..)(\\d)(.)(\\d){10,25}(.)?"),
        QRegularExpression::CaseInsensitiveOption);
    return pattern;
}
constexpr int TrackThreeCardGroup = 1;

/// The text between Start and the next end of track; empty without both.
QString TrackOf(const QString& data, QChar start)
{
    const qsizetype from = data.indexOf(start);
    if (from < 0)
        return {};
    const qsizetype to = data.indexOf(TrackEnd, from + 1);
    return to < 0 ? QString() : data.mid(from + 1, to - from - 1);
}

QString DigitsOf(const QString& text)
{
    QString digits;
    for (QChar c : text)
        if (c.isDigit())
            digits += c;
    return digits;
}

/// 1-based characters From to To.
QString Characters(const QString& text, int from, int to)
{
    return text.mid(from - 1, to - from + 1);
}

} // namespace

TECCardInfo::TECCardInfo(const QString& pCardData)
    : m_raw(pCardData)
    , m_track1(TrackOf(pCardData, Track1Start))
    , m_track2(TrackOf(pCardData, Track2Start))
    , m_track3(TrackOf(pCardData, Track3Start))
{
    // A swipe with a sentinel for track 3 alone also goes this way. For "`0159..." no "672" in
    // front means pan 0, the search finds "0159" at 1, and track 3 becomes the digits from there.
    if (m_track1.isEmpty() && m_track2.isEmpty())
        SplitWithoutSentinels();
}

void TECCardInfo::SplitWithoutSentinels()
{
    m_withoutSentinels = true;
    const qsizetype pan = std::max<qsizetype>(m_raw.indexOf(QStringLiteral("672")), 0);
    static const QRegularExpression trackThree(QStringLiteral("0[01]59"));
    // The search starts behind pan, so a swipe that begins with "0159" itself is normally not
    // found there; three is then 0, which is just where its track 3 begins.
    const qsizetype found = m_raw.indexOf(trackThree, pan + 1);
    const qsizetype three = found < 0 ? 0 : found;
    m_track1 = m_raw.left(pan);
    if (three > pan + 1)
        m_track2 = DigitsOf(m_raw.mid(pan, three - pan));
    else
        m_track2.clear();
    // The swipe's last character is its Enter.
    m_track3 = DigitsOf(m_raw.mid(three, m_raw.size() - 1 - three));
}

bool TECCardInfo::IsECCard() const
{
    return (m_track3.startsWith(QLatin1String("0159")) || m_track3.startsWith(QLatin1String("0059")))
        && (m_track2.isEmpty() || m_track2.startsWith(QLatin1String("672")));
}

QString TECCardInfo::BankNo() const
{
    return Characters(m_track3, 5, 12);
}

QString TECCardInfo::AccountNo() const
{
    // Four leading digits and eight of the bank number make 12. A track cut out by its sentinels
    // still has the separator behind them, so the account starts at 13; DigitsOf has removed it
    // otherwise.
    return m_track3.mid(m_withoutSentinels ? 12 : 13, 10);
}

QString TECCardInfo::PanPart(int from, int to) const
{
    return IsECCard() ? Characters(m_track2, from, to) : QString();
}

QString TECCardInfo::Pan() const
{
    return PanPart(1, 19);
}

QString TECCardInfo::PanInstitute() const
{
    return PanPart(4, 8);
}

QString TECCardInfo::PanAccountNo() const
{
    return PanPart(9, 18);
}

QString TECCardInfo::ToString() const
{
    return QStringList{QStringLiteral("EC-Card: ") + (IsECCard() ? QStringLiteral("True") : QStringLiteral("False")),
                       QStringLiteral("AccountNo: ") + AccountNo(),
                       QStringLiteral("BankNo: ") + BankNo(),
                       QStringLiteral("Pan: ") + Pan(),
                       QStringLiteral("PanInstitut: ") + PanInstitute(),
                       QStringLiteral("PanAccountNo: ") + PanAccountNo(),
                       QStringLiteral("Track 1: ") + m_track1,
                       QStringLiteral("Track 2: ") + m_track2,
                       QStringLiteral("Track 3: ") + m_track3}
        .join(QStringLiteral("\r\n"));
}

bool TECCardOnTheFlyParser::AppendBuffer(QChar pCharacter)
{
    const bool startsSwipe = pCharacter == u'6' || pCharacter == u'0' || pCharacter == Track2Start || pCharacter == Track3Start;
    if (!IsReading() && !startsSwipe)
        return false;
    m_buffer += pCharacter;
    return true;
}

bool TECCardOnTheFlyParser::IsEcData()
{
    // An Enter before the twentieth character neither finishes nor drops the buffer. "6" and Enter
    // thus stay in front of later keystrokes, which is why SwipeStart looks for the last Enter
    // before the card.
    if (m_buffer.size() < MinimumSwipe || !m_buffer.endsWith(SwipeEnd))
        return false;
    if (CardDataStart() >= 0)
        return true;
    // The finished keystrokes were no card.
    ResetBuffer();
    return false;
}

int TECCardOnTheFlyParser::CardDataStart() const
{
    // Both tracks are tried first, because track 3 alone would match inside them too and give a
    // start behind the card number.
    QRegularExpressionMatch match = TwoTracks().match(m_buffer);
    if (match.hasMatch())
        return int(match.capturedStart(TwoTracksCardGroup));
    match = TrackThree().match(m_buffer);
    return match.hasMatch() ? int(match.capturedStart(TrackThreeCardGroup)) : -1;
}

int TECCardOnTheFlyParser::SwipeStart() const
{
    const int card = CardDataStart();
    if (card < 0)
        return -1;
    // The keystrokes since the last Enter before the card belong to its swipe.
    const int from = int(m_buffer.lastIndexOf(SwipeEnd, card)) + 1;
    for (int i = from; i < card; ++i)
        if (m_buffer[i] == Track1Start || m_buffer[i] == Track2Start || m_buffer[i] == Track3Start)
            return i;
    return card;
}

std::unique_ptr<TECCardInfo> TECCardOnTheFlyParser::GetEcCardInfo()
{
    return IsEcData() ? std::make_unique<TECCardInfo>(m_buffer) : nullptr;
}

TECCardOnTheFlyParser& GetECCardOnTheFlyParser()
{
    static TECCardOnTheFlyParser parser;
    return parser;
}
