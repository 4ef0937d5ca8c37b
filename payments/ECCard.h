#pragma once
// Magnetic-stripe card input: a stripe reader attached as a keyboard types the tracks of a
// swiped ec card. TECCardOnTheFlyParser collects those keystrokes (one per process) and
// recognises a complete swipe; TECCardInfo splits a swipe into its tracks and fields.
//
// The track sentinels are the characters a reader types through a German keyboard layout:
// "%" starts track 1, "ö" track 2, "`" track 3, "_" ends a track and Enter the swipe. Under
// another layout track 2 starts with ";" and is not taken for a sentinel; a swipe without
// sentinels is still split by its digits. Main thread only.

#include <QString>

#include <memory>

class TECCardInfo
{
public:
    explicit TECCardInfo(const QString& pCardData);

    /// Track 3 is an ec card's ("0159" or "0059") and track 2, if any, a girocard number.
    bool IsECCard() const;
    QString BankNo() const;
    QString AccountNo() const;
    /// Empty unless IsECCard.
    QString Pan() const;
    QString PanInstitute() const;
    QString PanAccountNo() const;
    QString ToString() const;

    QString RawData() const { return m_raw; }
    QString Track1() const { return m_track1; }
    QString Track2() const { return m_track2; }
    QString Track3() const { return m_track3; }
    bool ReadWithoutSentinels() const { return m_withoutSentinels; }

private:
    void SplitWithoutSentinels();
    /// 1-based characters From to To of Track 2, when an ec card.
    QString PanPart(int from, int to) const;

    QString m_raw;
    QString m_track1;
    QString m_track2;
    QString m_track3;
    bool m_withoutSentinels = false;
};

class TECCardOnTheFlyParser
{
public:
    /// Takes the character while a swipe is being read or when it can start one ("6", "0",
    /// the track-2 or track-3 sentinel); false leaves it to normal input.
    bool AppendBuffer(QChar pCharacter);
    bool IsReading() const { return !m_buffer.isEmpty(); }
    QString RawData() const { return m_buffer; }
    void ResetBuffer() { m_buffer.clear(); }
    /// The buffer ends with Enter and holds a card's tracks; a finished swipe that holds
    /// none is dropped.
    bool IsEcData();
    /// Where the recognised card data begins in the buffer: its first digit; -1 without.
    int CardDataStart() const;
    /// Where the swipe of the recognised card began: its first track sentinel before the
    /// card data, else the card data itself; -1 without.
    int SwipeStart() const;
    /// The card of the buffer; null unless IsEcData.
    std::unique_ptr<TECCardInfo> GetEcCardInfo();

private:
    QString m_buffer;
};

/// The process's parser, made on first use.
TECCardOnTheFlyParser& GetECCardOnTheFlyParser();
