/*
 * Reads account number, card number digits and expiry date from a bank card in a PC/SC reader and
 * passes them on through callbacks. Connector events drive it: an inserted card is connected, and
 * an active one is read by ReadCard, which selects an application and a file, fetches a record and
 * parses its hex text. The reader index and callbacks should be set before Start.
 * TGiroCardListeners does this for each reader listed when it is constructed.
 */
#include "payments/Velmo.GiroCard.h"

#include "framework/Qev.Debug.h"
#include "payments/PCSCConnector.h"

#include <QRegularExpression>

namespace {

const QString SelectGirocard = QStringLiteral("00A4040C07A0000000043060");
const QString SelectVPay = QStringLiteral("00A4040C07A0000000032020");
const QString SelectFile = QStringLiteral("00A4020C020401");
const QString ReadRecord = QStringLiteral("00B2030400");
// Succeeds compares the whole answer with these two bytes, so a reply with data in front of them
// counts as a failure.
const QByteArray Ok = QByteArray::fromHex("9000");

QByteArray Bytes(QString hex)
{
    // Keeps the digits paired from the right: "123" becomes "0123", the bytes 01 23.
    if (hex.size() % 2 != 0)
        hex.prepend(u'0');
    return QByteArray::fromHex(hex.toLatin1());
}

QString WithoutLeadingZeros(const QString& digits)
{
    // "0001234567" becomes "1234567"; a text of zeros alone becomes empty.
    qsizetype first = 0;
    while (first < digits.size() && digits[first] == u'0')
        ++first;
    return digits.mid(first);
}

/// The last day of the month; null for an impossible month.
QDate EndOfMonth(const QString& year, const QString& month)
{
    // Two-digit years count from 2000: "27" and "02" give 1 February 2027, then 28 February. Month
    // 13 gives a null date.
    const QDate first(2000 + year.toInt(), month.toInt(), 1);
    return first.isValid() ? first.addDays(first.daysInMonth() - 1) : QDate();
}

// Expects four consecutive groups from panGroup on: card digits, account, year, month. Without a
// match the outputs are empty and the date is null.
void ParseWith(const QRegularExpression& pattern, int panGroup, const QString& input, QString& pan, QString& accountId,
               QDate& expireDate)
{
    pan.clear();
    accountId.clear();
    expireDate = QDate();
    const QRegularExpressionMatch match = pattern.match(input);
    if (!match.hasMatch())
        return;
    pan = match.captured(panGroup);
    accountId = WithoutLeadingZeros(match.captured(panGroup + 1));
    expireDate = EndOfMonth(match.captured(panGroup + 2), match.captured(panGroup + 3));
}

} // namespace

TGiroCardReader::TGiroCardReader(QObject* pOwner)
    : QObject(pOwner)
    , m_connector(std::make_unique<TPCSCConnector>())
{
    // The handlers are set before Init, so that events it raises already find them. They capture
    // this, so the reader must stay at its address.
    m_connector->OnCardInserted = [this](QObject*) { m_connector->Connect(); };
    m_connector->OnCardActive = [this](QObject*) { ReadCard(); };
    // Card-reader errors are only noted; without pcscd there simply is no reader.
    m_connector->OnError = [](QObject*, TErrSource source, quint32 code) {
        if (code != 0)
            TDebug::Log(QStringLiteral("PC/SC error %1 (source %2)").arg(code, 8, 16, QLatin1Char('0')).arg(int(source)));
    };
    m_connector->Init();
}

TGiroCardReader::~TGiroCardReader() = default;

void TGiroCardReader::Start()
{
    m_connector->Open();
}

void TGiroCardReader::SetReaderIndex(int index)
{
    m_connector->SetUseReaderNum(index);
}

QStringList TGiroCardReader::ReaderList() const
{
    return m_connector->ReaderList();
}

void TGiroCardReader::Parse(const QString& pInput, QString& pPAN, QString& pAccountID, QDate& pExpireDate)
{
    // For "6721234500012345671D2702" the card digits are 12345, the account is 1234567 and the
    // expiry is 28 February 2027.
    static const QRegularExpression pattern(QStringLiteral("672(\\d{5})(\\d{10}).D(\\d{2})(\\d{2})"));
    ParseWith(pattern, 1, pInput, pPAN, pAccountID, pExpireDate);
}

void TGiroCardReader::ParseVPAY(const QString& pInput, QString& pPAN, QString& pAccountID, QDate& pExpireDate)
{
    // Group 1 holds the prefix choice, so the data starts at group 2. The account has no fixed
    // length; the last character before D is left out of it.
    static const QRegularExpression pattern(QStringLiteral("4(71|82|66)(\\d{5})(\\d*).D(\\d{2})(\\d{2})"));
    ParseWith(pattern, 2, pInput, pPAN, pAccountID, pExpireDate);
}

bool TGiroCardReader::Succeeds(const QString& apdu)
{
    return m_connector->GetResponseFromCard(Bytes(apdu)) == Ok;
}

void TGiroCardReader::ReadCard()
{
    m_expireDate = QDate();
    if (OnBusy)
        OnBusy(true);
    // Reports the end of the busy state on every way out, after OnCardRead or OnCardError has
    // returned.
    struct BusyEnd
    {
        TGiroCardReader& reader;
        ~BusyEnd()
        {
            if (reader.OnBusy)
                reader.OnBusy(false);
        }
    } busyEnd{*this};
    bool vPay = false;
    // V PAY is tried only when the girocard application cannot be selected; OnCardError fires only
    // if both fail.
    if (!Succeeds(SelectGirocard)) {
        vPay = true;
        if (!Succeeds(SelectVPay)) {
            if (OnCardError)
                OnCardError(this);
            return;
        }
    }
    if (!Succeeds(SelectFile))
        return;
    // Upper case matters, because the patterns look for a capital D as separator.
    const QString record = QString::fromLatin1(m_connector->GetResponseFromCard(Bytes(ReadRecord)).toHex().toUpper());
    if (vPay)
        ParseVPAY(record, m_pan, m_accountId, m_expireDate);
    else
        Parse(record, m_pan, m_accountId, m_expireDate);
    // Also called when the record did not match, so receivers must expect empty texts and a null
    // date.
    if (OnCardRead)
        OnCardRead(m_accountId, m_pan, m_expireDate);
}

TGiroCardListeners::TGiroCardListeners()
{
    // A temporary reader is used just to get the list and is gone after this statement.
    const QStringList readers = TGiroCardReader().ReaderList();
    for (int index = 0; index < readers.size(); ++index) {
        auto reader = std::make_unique<TGiroCardReader>();
        reader->SetReaderIndex(index);
        m_readers.push_back(std::move(reader));
    }
}

TGiroCardListeners::~TGiroCardListeners() = default;

void TGiroCardListeners::Start()
{
    for (const std::unique_ptr<TGiroCardReader>& reader : m_readers) {
        // The callbacks are copied here; changing them on the listeners later does not reach
        // readers already started.
        reader->OnCardRead = OnCardRead;
        reader->OnCardError = OnCardError;
        reader->OnBusy = OnBusy;
        reader->Start();
    }
}
