#pragma once
// Reading a German girocard (or a V PAY card) in a chip-card reader: TGiroCardReader drives
// one TPCSCConnector, selects the card application, reads one record and hands the account
// number, the bank part of the card number and the expiry date to OnCardRead.
// TGiroCardListeners watches every reader. Events arrive on the main thread, where the
// APDUs are sent.

#include <QDate>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

class TPCSCConnector;

using TCardReadEvent = std::function<void(const QString& pAccountID, const QString& pPAN, const QDate& pExpireDate)>;
using TCardErrorEvent = std::function<void(QObject* sender)>;

class TGiroCardReader : public QObject
{
    Q_OBJECT

public:
    /// Lists the readers at once (an error, such as no running pcscd, leaves the list empty).
    explicit TGiroCardReader(QObject* pOwner = nullptr);
    ~TGiroCardReader() override;

    /// Starts watching the chosen reader.
    void Start();
    void SetReaderIndex(int index);
    QStringList ReaderList() const;

    /// The PAN part, the account id without leading zeros, and the last day of the expiry
    /// month (null when the month is impossible); all empty without a match.
    static void Parse(const QString& pInput, QString& pPAN, QString& pAccountID, QDate& pExpireDate);
    static void ParseVPAY(const QString& pInput, QString& pPAN, QString& pAccountID, QDate& pExpireDate);

    TCardReadEvent OnCardRead;
    TCardErrorEvent OnCardError;
    /// True while a card is being read, false after (the caller shows a busy cursor).
    std::function<void(bool busy)> OnBusy;

    QString LastPAN() const { return m_pan; }
    QString LastAccountID() const { return m_accountId; }
    QDate LastExpireDate() const { return m_expireDate; }

private:
    void ReadCard();
    /// Sends a command given as hexadecimal text; true when the card answered 90 00.
    bool Succeeds(const QString& apdu);

    std::unique_ptr<TPCSCConnector> m_connector;
    QString m_pan;
    QString m_accountId;
    QDate m_expireDate;
};

class TGiroCardListeners
{
public:
    /// One reader per listed PC/SC reader; none without readers or without pcscd.
    TGiroCardListeners();
    ~TGiroCardListeners();

    /// Gives every reader the two events and starts it.
    void Start();
    int Count() const { return int(m_readers.size()); }

    TCardReadEvent OnCardRead;
    TCardErrorEvent OnCardError;
    std::function<void(bool busy)> OnBusy;

private:
    std::vector<std::unique_ptr<TGiroCardReader>> m_readers;
};
