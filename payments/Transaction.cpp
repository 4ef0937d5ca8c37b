/*
 * Classifies account data as SEPA or national, derives the missing form on demand, and moves
 * payment records between memory and dataset rows. Input enters through FillRawData, which sets
 * the fields and two flags; the getters then fill empty fields by cutting up a German IBAN or by
 * asking the bank-data interface. TTransaction wraps two such accounts, either bound to a
 * dataset's scrolling or filled from values or a row, and translates payment types to and from
 * stored keys. Process-wide state is the installed banking interface, the registered bookings
 * dataset and the mandate-reference counter. SetBookingsDataSet must run before
 * SetTransactiontype.
 */
#include "payments/Transaction.h"

#include "framework/Qev.StrUtils.h"
#include "payments/HBCIBanking.h"
#include "payments/VelmoOptions.h"
#include "platform/clock/Clock.h"
#include "platform/db/DataSet.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/FormatSettings.h"

#include <QHash>
#include <QRegularExpression>

#include <algorithm>
#include <array>
#include <atomic>
#include <string_view>

namespace {
const QString kTransferKey = QStringLiteral("51000");
const QString kSalaryKey = QStringLiteral("53000");
// Four characters only: the fifth is the last digit of the year, added when the key is made and
// ignored when it is read.
const QString kCBFFPrefix = QStringLiteral("5400");
const QString kDebitOrderKey = QStringLiteral("04000");
const QString kDirectDebitKey = QStringLiteral("05000");

// Used for text outside ASCII only; ASCII text goes through the shape in MatchesIBAN. Both must
// accept the same texts, so a change to the fixed head here needs the same change there.
const QString kIBANPattern =
    QStringLiteral("[a-zA-Z]{2}[0-9]{2}[a-zA-Z0-9]{4}[0-9]{7}([a-zA-Z0-9]?){0,16}");
const QString kBICPattern =
    QStringLiteral("([a-zA-Z]{4}[a-zA-Z]{2}[a-zA-Z0-9]{2}([a-zA-Z0-9]{3})?)");
// The parts add up to at most 2 + 2 + 3 + 28 = 35 characters.
const QString kCreditorIdentifierPattern = QStringLiteral(
    R"([a-zA-Z]{2,2}[0-9]{2,2}([A-Za-z0-9]|[\+|\?|/|\-|:|\(|\)|\.|,|']){3,3}([A-Za-z0-9]|[\+|\?|/|\-|:|\(|\)|\.|,|']){1,28})");
const QString kMandateReferencePattern =
    QStringLiteral(R"(([A-Za-z0-9]|[\+|\?|/|\-|:|\(|\)|\.|,|']){1,35})");
// Mirrors what CreateSEPAMandateReference builds: 18 digits, a 12-digit time and a 3-digit
// counter. Changing the format there means changing it here too.
const QString kQEVMandateReferencePattern = QStringLiteral(R"(([\d]{18})\/(\d{12})\/(\d{3}))");

// Stands in for an empty bank text. Being non-empty, it stops GetBIC and GetBLZ from starting a
// derivation.
const QString kBankPlaceholder = QStringLiteral("0");
constexpr int kPurposeLineLength = 27;
constexpr int kPurposeColumns = 14;
constexpr int kMandateReferenceIBANPart = 18;
constexpr int kMandateReferenceCounterLimit = 1000;


// The codes are text so that leading zeros, as in "040" or "056", survive.
const QHash<QString, QString>& NumericCountryCodes()
{
    static const QHash<QString, QString> codes = {
        {"BE", "056"}, {"BG", "100"}, {"DK", "208"}, {"DE", "280"}, {"EE", "233"}, {"FI", "246"},
        {"FR", "250"}, {"GR", "300"}, {"GB", "826"}, {"IE", "372"}, {"IS", "352"}, {"IT", "380"},
        {"LV", "428"}, {"LI", "438"}, {"LT", "440"}, {"LU", "442"}, {"MT", "470"}, {"NL", "528"},
        {"NO", "578"}, {"AT", "040"}, {"PL", "616"}, {"PT", "620"}, {"RO", "642"}, {"SE", "752"},
        {"CH", "756"}, {"SK", "703"}, {"SI", "705"}, {"ES", "724"}, {"CZ", "203"}, {"HU", "348"},
        {"CY", "196"}};
    return codes;
}

class AdapterBanking final : public ITransactionBanking
{
public:
    // The adapter is fetched anew on each call instead of being kept in a member, so this class
    // holds no state of its own.
    bool IsIBANValid(const QString& iban) override { return GetHBCIBanking().IsIBANValid(iban); }
    bool IsKnownBLZ(const QString& blz) override { return GetHBCIBanking().IsKnownBLZ(blz); }
    bool IsKnownBIC(const QString& bic) override { return GetHBCIBanking().IsKnownBIC(bic); }
    QString GenerateIBAN(const QString& countryCode, const QString& blz,
                         const QString& kontoNr) override
    {
        return GetHBCIBanking().GenerateIBAN(countryCode, blz, kontoNr, {}, {});
    }
    QString FindBIC(const QString& iban) override { return GetHBCIBanking().FindBIC(iban); }
};

// Returns a reference to the pointer itself, which lets the guard replace it. Null means that no
// other answers are installed.
ITransactionBanking*& InstalledBanking()
{
    static ITransactionBanking* installed = nullptr;
    return installed;
}

// Looks up the installed interface on every call, so a guard takes effect at once, also for
// accounts that already exist.
ITransactionBanking& RecordBanking()
{
    static AdapterBanking adapter;
    ITransactionBanking* installed = InstalledBanking();
    return installed ? *installed : adapter;
}

// A QPointer turns null when the dataset is destroyed, so BookingsDataSet then returns nullptr
// instead of a dangling pointer.
QPointer<DataSet>& RegisteredBookings()
{
    static QPointer<DataSet> bookings;
    return bookings;
}

/// The next mandate-reference counter, 0 to 999, then 0 again; shared by all threads.
int NextMandateReferenceCounter()
{
    static std::atomic<int> counter{0};
    int current = counter.load();
    // A failed exchange reloads current, so the next round computes from the fresh value and no
    // two threads take the same step. After 999 comes (999 + 1) % 1000 = 0. The value before the
    // step is returned, so the first call gives 0.
    while (!counter.compare_exchange_weak(current, (current + 1) % kMandateReferenceCounterLimit)) {
    }
    return current;
}

QVariant ToFieldDateTime(TDateTime value)
{
    // A day number of 0 stands for "no date", as a NULL field reads; it is written as NULL.
    return value.Value == 0.0 ? QVariant() : QVariant(value.ToQDateTime());
}

// The reverse of ToFieldDateTime: a NULL field becomes a default TDateTime, so an absent date is
// not converted.
TDateTime FromFieldDateTime(const Field& field)
{
    return field.IsNull() ? TDateTime() : TDateTime::FromQDateTime(field.AsDateTime());
}
}

TransactionBankingGuard::TransactionBankingGuard(ITransactionBanking& banking)
    : m_previous(InstalledBanking())
{
    // The previous pointer was saved in the initializer list, before this overwrites it. Only the
    // address is kept, so the banking object must outlive the guard.
    InstalledBanking() = &banking;
}

TransactionBankingGuard::~TransactionBankingGuard()
{
    // Nested guards must end in reverse order of their creation, because each puts back what it
    // found.
    InstalledBanking() = m_previous;
}

// TTransactionAccount

TTransactionAccount::TTransactionAccount(const QString& pAccountData, const QString& pBankData,
                                         const QString& pOwnerName, const QString& pCreditorID)
{
    // FillRawData leaves CreditorID alone, so it is set separately here and survives later
    // refills.
    FillRawData(pAccountData, pBankData, pOwnerName);
    CreditorID = pCreditorID;
}

void TTransactionAccount::FillRawData(const QString& pAccountData, const QString& pBankData,
                                      const QString& pOwnerName)
{
    // All four fields must be emptied first: the getters derive only into empty fields, so a value
    // left from the former account would be returned as if it belonged to the new one.
    IBAN.clear();
    BIC.clear();
    KontoNr.clear();
    BLZ.clear();
    HasSEPAData = false;
    HasNationalData = false;
    OwnerName = pOwnerName;

    if (TTransaction::MatchesIBAN(pAccountData)) {
        IBAN = pAccountData;
        // With a bank text that is neither empty nor BIC-shaped the flag stays false: an IBAN
        // given with "10020030" keeps both texts, but no account number or bank code is derived
        // from it.
        HasSEPAData = TTransaction::MatchesBIC(pBankData) || pBankData.isEmpty();
        BIC = pBankData.isEmpty() ? kBankPlaceholder : pBankData;
    } else if (TTransaction::MatchesKontoNr(pAccountData)) {
        KontoNr = pAccountData;
        HasNationalData = TTransaction::MatchesBLZ(pBankData) || pBankData.isEmpty();
        BLZ = pBankData.isEmpty() ? kBankPlaceholder : pBankData;
    } else {
        // Text of neither shape is stored in both forms, so each getter hands back the raw input.
        // Both flags stay false and nothing is derived from it.
        IBAN = pAccountData;
        KontoNr = pAccountData;
        BIC = pBankData;
        BLZ = pBankData;
    }
}

void TTransactionAccount::Assign(TTransactionAccount& pSource)
{
    // The source's getters may derive and store data in it, hence the non-const reference. The
    // target classifies the texts afresh instead of taking over the flags.
    if (pSource.HasSEPAData)
        FillRawData(pSource.GetIBAN(), pSource.GetBIC(), pSource.OwnerName);
    else
        FillRawData(pSource.GetKontoNr(), pSource.GetBLZ(), pSource.OwnerName);
}

QString TTransactionAccount::GetIBAN()
{
    // There is no record of a failed attempt: a field that stays empty is derived again on the
    // next call. The other three getters work the same way.
    if (IBAN.isEmpty())
        DeriveMissingData();
    return IBAN;
}

QString TTransactionAccount::GetBIC()
{
    if (BIC.isEmpty())
        DeriveMissingData();
    return BIC;
}

QString TTransactionAccount::GetKontoNr()
{
    if (KontoNr.isEmpty())
        DeriveMissingData();
    return KontoNr;
}

QString TTransactionAccount::GetBLZ()
{
    if (BLZ.isEmpty())
        DeriveMissingData();
    return BLZ;
}

bool TTransactionAccount::IsValidNational()
{
    // For an account given as an IBAN, the getters first derive the national form. The bank data
    // is asked only once the account number has the right shape.
    return TTransaction::MatchesKontoNr(GetKontoNr()) && TTransaction::IsKnownBLZ(GetBLZ());
}

bool TTransactionAccount::IsValidNational(QHash<QString, bool>& knownBLZs)
{
    if (!TTransaction::MatchesKontoNr(GetKontoNr()))
        return false;
    const QString blz = GetBLZ();
    // Negative answers are kept as well, so an unknown bank code is also asked about just once per
    // map. The caller owns the map and decides how long the answers stay valid.
    auto known = knownBLZs.constFind(blz);
    if (known == knownBLZs.cend())
        known = knownBLZs.insert(blz, TTransaction::IsKnownBLZ(blz));
    return known.value();
}

bool TTransactionAccount::IsValidSEPA()
{
    const QString iban = GetIBAN();
    // A BIC is looked up for German IBANs only, and only after the IBAN itself has passed.
    if (TTransaction::MatchesGermanIBAN(iban))
        return TTransaction::ValidateIBAN(iban) && TTransaction::IsKnwownBIC(GetBIC());
    return TTransaction::ValidateIBAN(iban);
}

void TTransactionAccount::DeriveMissingData()
{
    // SEPA data takes precedence. With neither flag set nothing happens, and the getter returns
    // its field empty.
    if (HasSEPAData)
        DeriveNationalData();
    else if (HasNationalData)
        DeriveSEPAData();
}

void TTransactionAccount::DeriveNationalData()
{
    // The bank code and account number sit at fixed places in a German IBAN; for other countries
    // both fields stay as they are. The result is not needed, because the outputs are filled
    // either way.
    if (IBAN.startsWith(u"DE", Qt::CaseInsensitive))
        TTransaction::GetBLZandKontoFromIBAN(IBAN, BLZ, KontoNr);
}

void TTransactionAccount::DeriveSEPAData()
{
    // The account number is padded to the ten digits it takes up in a German IBAN: "12345" becomes
    // "0000012345".
    IBAN = RecordBanking().GenerateIBAN(QStringLiteral("DE"), BLZ,
                                  TTransaction::AddLeadingZeroes(KontoNr, 10));
    // A generated IBAN that fails the check stays in the field, but no BIC is looked up for it.
    // BIC is then still empty, so the next GetBIC runs the generation again.
    if (RecordBanking().IsIBANValid(IBAN))
        BIC = RecordBanking().FindBIC(IBAN);
}

// TTransaction

TTransaction::TTransaction(DataSet& pDataSet, const QString& pRecIBANField,
                           const QString& pRecBICField, const QString& pOwnIBANField,
                           const QString& pOwnBICField)
    : RecipientAccount(std::make_unique<TTransactionAccount>())
    , InitiatorAccount(std::make_unique<TTransactionAccount>())
    , m_dataSet(&pDataSet)
    , m_recIBANField(pRecIBANField)
    , m_recBICField(pRecBICField)
    , m_ownIBANField(pOwnIBANField)
    , m_ownBICField(pOwnBICField)
{
    // A subscription of our own rather than the dataset's single AfterScroll slot: records
    // bound to one dataset may be freed in any order without leaving a dangling handler.
    m_afterScrollSubscription = pDataSet.SubscribeAfterScroll([this](DataSet&) { ReadBoundRow(); });
    // The subscription reports later scrolls only; the row that is current now has to be read
    // here.
    ReadBoundRow();
}

TTransaction::TTransaction(const TTransactionAccount* pInitiatorAccount,
                           const TTransactionAccount* pRecipientAccount, TTransactionType pType,
                           double pAmount, const QStringList& pPurposes, TDateTime pDate)
    : RecipientAccount(std::make_unique<TTransactionAccount>())
    , InitiatorAccount(std::make_unique<TTransactionAccount>())
    , Date(pDate)
    , Amount(pAmount)
    , MandateDate(TDateTime::FromDate(Clock::Today()))
    , Purposes(pPurposes)
    , TransactionType(pType)
{
    // Assign may derive the other form, which changes only the copy we read from.
    if (pInitiatorAccount) {
        TTransactionAccount source = *pInitiatorAccount;
        InitiatorAccount->Assign(source);
    }
    if (pRecipientAccount) {
        TTransactionAccount source = *pRecipientAccount;
        RecipientAccount->Assign(source);
    }
}

TTransaction::~TTransaction()
{
    // The handler captures this, so it must be removed before the record goes away. The pointer is
    // null for records built from values and for those whose dataset was destroyed first.
    if (m_dataSet)
        m_dataSet->UnsubscribeAfterScroll(m_afterScrollSubscription);
}

void TTransaction::ReadBoundRow()
{
    const auto text = [this](const QString& fieldName) {
        // An unnamed field reads as empty text, so a record bound without own-account fields
        // leaves InitiatorAccount alone.
        return fieldName.isEmpty() ? QString() : m_dataSet->FieldByName(fieldName).AsString();
    };
    const QString recIBAN = text(m_recIBANField);
    const QString recBIC = text(m_recBICField);
    const QString ownIBAN = text(m_ownIBANField);
    const QString ownBIC = text(m_ownBICField);
    // One filled field is enough to replace the account. The owner name is emptied then, since the
    // binding has no field for it.
    if (!recIBAN.isEmpty() || !recBIC.isEmpty())
        RecipientAccount->FillRawData(recIBAN, recBIC, {});
    if (!ownIBAN.isEmpty() || !ownBIC.isEmpty())
        InitiatorAccount->FillRawData(ownIBAN, ownBIC, {});
}

void TTransaction::CopyFromDataset(DataSet& pDataset)
{
    // A new object replaces the old account, so pointers to the former RecipientAccount become
    // invalid. InitiatorAccount is not touched.
    RecipientAccount = std::make_unique<TTransactionAccount>(
        pDataset.FieldByName(QStringLiteral("EmpfaengerKtoNr")).AsString(),
        pDataset.FieldByName(QStringLiteral("EmpfaengerBLZ")).AsString(),
        pDataset.FieldByName(QStringLiteral("EmpfaengerName")).AsString(), QString());
    Amount = pDataset.FieldByName(QStringLiteral("Betrag")).AsFloat();
    Date = FromFieldDateTime(pDataset.FieldByName(QStringLiteral("Datum")));
    MandateReference = pDataset.FieldByName(QStringLiteral("SEPAMandateReference")).AsString();
    MandateDate = FromFieldDateTime(pDataset.FieldByName(QStringLiteral("SEPAMandateDate")));
    TransactionType = GetTransactionTypeOfRow(pDataset);
    Abbuchungsauftrag = pDataset.FieldByName(QStringLiteral("Abbuchungsauftrag")).AsBoolean();
    // Empty columns are appended too, which keeps positions fixed: Vwz5 is Purposes[4] even when
    // Vwz4 is empty.
    Purposes.clear();
    for (int line = 0; line < kPurposeColumns; ++line)
        Purposes.append(pDataset.FieldByName(PurposeFieldName(line + 1)).AsString());
}

void TTransaction::PasteIntoDatset(DataSet& pDataset, bool pAccountDataOnly)
{
    if (RecipientAccount) {
        TTransactionAccount& account = *RecipientAccount;
        // Decides which form goes into the two shared columns: EmpfaengerKtoNr takes an IBAN or an
        // account number, EmpfaengerBLZ the matching BIC or bank code. CopyFromDataset tells them
        // apart again by their shape.
        const bool sepa = account.HasSEPAData;
        // Both getters of a pair are read, so the other form is derived on the way.
        const QString iban = account.GetIBAN();
        const QString kontoNr = account.GetKontoNr();
        const QString bic = account.GetBIC();
        const QString blz = account.GetBLZ();
        pDataset.FieldByName(QStringLiteral("EmpfaengerKtoNr")).SetAsString(sepa ? iban : kontoNr);
        pDataset.FieldByName(QStringLiteral("EmpfaengerBLZ")).SetAsString(sepa ? bic : blz);
        pDataset.FieldByName(QStringLiteral("EmpfaengerName")).SetAsString(account.OwnerName);
    }
    if (pAccountDataOnly) {
        pDataset.FieldByName(QStringLiteral("Datum")).SetAsDateTime(QDateTime(Clock::Today(), QTime(0, 0)));
        return;
    }
    // Takes the overload by type, so a direct debit is stored with an empty key; which of the two
    // debit keys applies is kept in Abbuchungsauftrag.
    pDataset.FieldByName(QStringLiteral("Zahlungsschluessel")).SetAsString(GetDTAKeyValueOf(TransactionType));
    pDataset.FieldByName(QStringLiteral("Abbuchungsauftrag")).SetAsBoolean(Abbuchungsauftrag);
    pDataset.FieldByName(QStringLiteral("Betrag")).SetAsFloat(Amount);
    pDataset.FieldByName(QStringLiteral("Datum")).SetValue(ToFieldDateTime(Date));
    pDataset.FieldByName(QStringLiteral("SEPAMandateReference")).SetAsString(MandateReference);
    pDataset.FieldByName(QStringLiteral("SEPAMandateDate")).SetValue(ToFieldDateTime(MandateDate));
    // Lines beyond the 14 columns are not written. With fewer, the remaining columns keep their
    // contents: three purposes set Vwz1 to Vwz3 and leave Vwz4 onwards.
    const int lines = std::min<int>(int(Purposes.size()), kPurposeColumns);
    for (int line = 0; line < lines; ++line)
        pDataset.FieldByName(PurposeFieldName(line + 1)).SetAsString(Purposes.at(line));
}

QString TTransaction::GetDTAKeyValueOf(TTransactionType type)
{
    switch (type) {
    case TTransactionType::ttTransaction: return kTransferKey;
    case TTransactionType::ttDirectDebit: return {};
    case TTransactionType::ttSalary: return kSalaryKey;
    case TTransactionType::ttCBFF:
        // The character at index 3 is the last digit of a four-digit year: in 2031 the key is
        // "5400" + "1" = "54001".
        return kCBFFPrefix + QString::number(Clock::Today().year()).at(3);
    }
    return {};
}

QString TTransaction::GetDTAKeyValueOf(const TTransaction& pTransaction)
{
    // Only the payment itself knows which debit key applies, so this case is settled before the
    // overload by type, which would return an empty key.
    if (pTransaction.TransactionType == TTransactionType::ttDirectDebit)
        return pTransaction.Abbuchungsauftrag ? kDebitOrderKey : kDirectDebitKey;
    return GetDTAKeyValueOf(pTransaction.TransactionType);
}

TTransactionType TTransaction::GetDTATransactionTypeOf(const QString& key)
{
    if (SameText(key, kTransferKey))
        return TTransactionType::ttTransaction;
    if (SameText(key, kSalaryKey))
        return TTransactionType::ttSalary;
    // Compares four characters, so that keys made in other years are recognised too.
    if (SameText(key.left(4), kCBFFPrefix))
        return TTransactionType::ttCBFF;
    // An empty key counts as a direct debit here, matching what GetDTAKeyValueOf returns for that
    // type. Callers reading stored rows must deal with empty keys first, as
    // GetTransactionTypeOfRow does.
    if (key.isEmpty() || SameText(key, kDebitOrderKey) || SameText(key, kDirectDebitKey))
        return TTransactionType::ttDirectDebit;
    throw EConvertError(QStringLiteral("Unknown DTA type-key value"));
}

TTransactionType TTransaction::GetTransactionTypeOfRow(const DataSet& row)
{
    // Direct debits are stored without a key: only their Lastschrift column tells them from
    // a row that lost its key, which must never collect money instead of paying it.
    const Field* debit = row.FindField(QStringLiteral("Lastschrift"));
    // The column may be absent from the row; the type then rests on the key alone.
    if (debit && debit->AsInteger() == 1)
        return TTransactionType::ttDirectDebit;
    const QString key = row.FieldByName(QStringLiteral("Zahlungsschluessel")).AsString();
    // Has to come before the key lookup, which would read an empty key as a direct debit.
    if (key.isEmpty())
        return TTransactionType::ttTransaction;
    try {
        // The keys "04000" and "05000" still give a direct debit here, even when Lastschrift is
        // not 1.
        return GetDTATransactionTypeOf(key);
    } catch (const EConvertError&) {
        return TTransactionType::ttTransaction;
    }
}

TTransactionType TTransaction::GetSEPATransactionTypeOf(const QString& purposeCode)
{
    if (SameText(purposeCode, QStringLiteral("CBFF")))
        return TTransactionType::ttCBFF;
    if (SameText(purposeCode, QStringLiteral("SALA")))
        return TTransactionType::ttSalary;
    // An empty purpose code ends here as well; the caller has to handle payments that carry none.
    throw EConvertError(QStringLiteral("Unknown SEPA key value for /Purp/Cd"));
}

namespace {

// The account checks run several times for every booking of an export: their patterns are
// compiled once here instead of being looked up by their text on each call.
QRegularExpression CompiledAccountPattern(const QString& pattern)
{
    QRegularExpression expression(pattern, QRegularExpression::CaseInsensitiveOption);
    // Compiles the pattern now instead of at its first match.
    expression.optimize();
    return expression;
}

bool Matches(const QRegularExpression& expression, const QString& text)
{
    return expression.match(text).hasMatch();
}

/// Whether an ASCII character is of a kind of a shape: 'A' a letter, '9' a digit, 'X' either.
bool IsOfKind(char kind, QChar character)
{
    const char16_t c = character.unicode();
    const bool letter = (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z');
    const bool digit = c >= u'0' && c <= u'9';
    // Any kind other than 'A' and '9' is treated as 'X'.
    return kind == 'A' ? letter : kind == '9' ? digit : letter || digit;
}

/// An ASCII text holds a run of the shape somewhere: the account patterns' fixed heads,
/// matched by hand for the common case of ASCII text. Outside ASCII the case-insensitive
/// letter classes also take letters such as the Kelvin sign, which the pattern decides.
bool ContainsShape(const QString& text, std::string_view shape)
{
    const auto length = qsizetype(shape.size());
    // Tries the shape at each start position: "xxDE12ABCD1234567" fits the 15-character IBAN shape
    // at start 2. Text shorter than the shape never enters the loop and gives false.
    for (qsizetype start = 0; start + length <= text.size(); ++start)
        if (std::equal(shape.begin(), shape.end(), text.cbegin() + start, IsOfKind))
            return true;
    return false;
}

/// The text an anchored pattern's "$" matches before: the whole, or all but one line feed
/// at its end.
QStringView BeforeFinalLineFeed(QStringView text)
{
    return text.endsWith(u'\n') ? text.chopped(1) : text;
}

bool AllDigits(QStringView text)
{
    return std::all_of(text.begin(), text.end(), [](QChar c) { return IsOfKind('9', c); });
}

} // namespace

bool TTransaction::MatchesIBAN(const QString& expression)
{
    // The pattern's tail may match nothing: country, check digits, four characters and seven digits decide.
    if (QtPrivate::isAscii(expression))
        return ContainsShape(expression, "AA99XXXX9999999");
    // Built when the first text outside ASCII arrives, then reused.
    static const QRegularExpression pattern = CompiledAccountPattern(kIBANPattern);
    return Matches(pattern, expression);
}

bool TTransaction::MatchesGermanIBAN(const QString& expression)
{
    // The shape may sit anywhere in the text, but the country is read from the first two
    // characters, so an IBAN after a leading blank does not count as German.
    return MatchesIBAN(expression) && SameText(expression.left(2), QStringLiteral("DE"));
}

bool TTransaction::MatchesBIC(const QString& expression)
{
    // Six letters and two letters or digits; the branch code may be left out.
    if (QtPrivate::isAscii(expression))
        return ContainsShape(expression, "AAAAAAXX");
    // As in MatchesIBAN, this pattern and the shape above must be kept in step. The optional
    // branch code cannot change the answer: "ABCDDEFF" and "ABCDDEFFXXX" both match by their first
    // eight characters.
    static const QRegularExpression pattern = CompiledAccountPattern(kBICPattern);
    return Matches(pattern, expression);
}

bool TTransaction::MatchesBLZ(const QString& expression)
{
    // Eight digits, the first 1 to 8.
    const QStringView digits = BeforeFinalLineFeed(expression);
    // The length test must stay first, because front() may not be called on an empty view.
    return digits.size() == 8 && digits.front() >= u'1' && digits.front() <= u'8' && AllDigits(digits);
}

bool TTransaction::MatchesKontoNr(const QString& expression)
{
    // Three to ten digits.
    const QStringView digits = BeforeFinalLineFeed(expression);
    return digits.size() >= 3 && digits.size() <= 10 && AllDigits(digits);
}

bool TTransaction::MatchesCreditorIdentifier(const QString& pValue)
{
    return MatchesRegEx(kCreditorIdentifierPattern, pValue);
}

bool TTransaction::MatchesCreditorMandateReference(const QString& pValue, bool pQEVPattern)
{
    return MatchesRegEx(pQEVPattern ? kQEVMandateReferencePattern : kMandateReferencePattern, pValue);
}

namespace {

// The patterns repeat single characters greedily, so a first match from the first
// character covers the whole text exactly when every character is allowed and the text is
// not too long.
bool MatchesWhole(const QString& pattern, const QString& value)
{
    int length = 0;
    // The length must equal that of the text: a mandate reference of 36 allowed characters matches
    // from position 1, but the pattern takes only 35 of them, so the answer is false. Empty text
    // is refused without a search.
    return !value.isEmpty() && RegExPos(pattern, value, length) == 1 && length == value.size();
}

} // namespace

bool TTransaction::IsCreditorMandateReference(const QString& pValue)
{
    return MatchesWhole(kMandateReferencePattern, pValue);
}

bool TTransaction::IsCreditorIdentifier(const QString& pValue)
{
    return MatchesWhole(kCreditorIdentifierPattern, pValue);
}

bool TTransaction::ValidateIBAN(const QString& pIBAN)
{
    // The pattern comes first, so the bank data is not asked about text without the shape of an
    // IBAN.
    return MatchesIBAN(pIBAN) && RecordBanking().IsIBANValid(pIBAN);
}

bool TTransaction::IsKnownBLZ(const QString& pBLZ)
{
    return RecordBanking().IsKnownBLZ(pBLZ);
}

bool TTransaction::IsKnwownBIC(const QString& pBIC)
{
    return RecordBanking().IsKnownBIC(pBIC);
}

QString TTransaction::AddLeadingZeroes(const QString& pNumber, int pTotallength)
{
    // A number already longer than the total length is returned uncut.
    return pNumber.rightJustified(pTotallength, QLatin1Char('0'));
}

bool TTransaction::GetBLZandKontoFromIBAN(const QString& pIBAN, QString& pBLZ, QString& pKonto)
{
    // For "DE00" + "12345678" + "0000012345" this yields the bank code "12345678" and the account
    // number "12345". An IBAN that is too short gives shorter or empty parts, and the result is
    // false. The outputs must not be the same string as pIBAN, which is read again after the first
    // is written.
    pBLZ = pIBAN.mid(4, 8);
    pKonto = pIBAN.mid(12, 10);
    qsizetype zeros = 0;
    while (zeros < pKonto.size() && pKonto.at(zeros) == u'0')
        ++zeros;
    // An account part made up of zeros becomes empty here and so fails the pattern.
    pKonto.remove(0, zeros);
    return MatchesBLZ(pBLZ) && MatchesKontoNr(pKonto);
}

namespace {

/// Trim's blanks and control characters, taken off a view without a copy.
QStringView Trimmed(QStringView text)
{
    const auto trimmed = [](QChar c) { return c.unicode() <= 0x20; };
    while (!text.isEmpty() && trimmed(text.back()))
        text.chop(1);
    while (!text.isEmpty() && trimmed(text.front()))
        text = text.sliced(1);
    return text;
}

} // namespace

void TTransaction::ReArrangePurposes(QStringList& pPurposeList, qsizetype pMaxLines)
{
    // One walk over each line by views: copying the remainder per piece would take a time
    // that grows with the square of the line's length.
    QStringList lines;
    for (const QString& text : std::as_const(pPurposeList)) {
        QStringView rest = text;
        // Cuts at a fixed width, not at word ends: 60 characters without blanks become pieces of
        // 27, 27 and 6. The limit is tested before each cut, so with pMaxLines 2 the list stops at
        // three lines.
        while (rest.size() > kPurposeLineLength && lines.size() <= pMaxLines) {
            lines << Trimmed(rest.first(kPurposeLineLength)).toString();
            // Blanks at the cut are dropped, so the next piece starts with a visible character. If
            // only blanks follow, the rest becomes empty and is still added as an empty line.
            rest = Trimmed(rest.sliced(kPurposeLineLength));
        }
        // The list already holds its one line too many: the rest of this line and all later lines
        // are left out.
        if (lines.size() > pMaxLines)
            break;
        // Equal sizes mean that the line was never cut; it is then kept as it was, outer blanks
        // included.
        lines << (rest.size() == text.size() ? text : rest.toString());
    }
    // The views point into the old list, so it may be replaced only after the walk is over.
    pPurposeList = std::move(lines);
}

void TTransaction::SetTransactiontype(TTransactionType pType)
{
    DataSet* bookings = BookingsDataSet();
    if (!bookings)
        throw EInvalidOperation(QStringLiteral("No bookings dataset registered"));
    // A row already being edited or inserted keeps its state and its unsaved changes.
    if (bookings->State() != TDataSetState::dsEdit && bookings->State() != TDataSetState::dsInsert)
        bookings->Edit();
    bookings->FieldByName(QStringLiteral("Vorlage")).SetAsBoolean(GlobalOptions().VorlageRestore);
    const bool debit = pType == TTransactionType::ttDirectDebit;
    // The 0 matters as much as the 1: GetTransactionTypeOfRow looks at this column before the key,
    // so a former direct debit given a new type would otherwise still read as one. For a debit the
    // key below is empty, and this column alone identifies it.
    bookings->FieldByName(QStringLiteral("Lastschrift")).SetAsInteger(debit ? 1 : 0);
    bookings->FieldByName(QStringLiteral("Zahlungsschluessel")).SetAsString(GetDTAKeyValueOf(pType));
}

void SetBookingsDataSet(DataSet* dataSet)
{
    // Keeps a reference without taking ownership.
    RegisteredBookings() = dataSet;
}

const QString& PurposeFieldName(int line)
{
    // Built once: writers ask for them row after row.
    static const std::array<QString, kPurposeColumns> names = [] {
        std::array<QString, kPurposeColumns> built;
        for (int index = 0; index < kPurposeColumns; ++index)
            built[size_t(index)] = QStringLiteral("Vwz%1").arg(index + 1);
        return built;
    }();
    // Lines count from 1. Any number outside 1 to 14, 0 included, makes at() throw
    // std::out_of_range.
    return names.at(size_t(line - 1));
}

DataSet* BookingsDataSet()
{
    return RegisteredBookings().data();
}

// TDirectDebit

QString TDirectDebit::CreateSEPAMandateReference(TTransactionAccount& pReceiverAccount)
{
    // A German IBAN has 22 characters, so the last 18 are its bank code and account number without
    // country and check digits. For an account in national form, GetIBAN generates the IBAN first.
    const QString ibanPart = pReceiverAccount.GetIBAN().right(kMandateReferenceIBANPart);
    // The time goes down to the minute only; the counter tells apart references made for one
    // account within the same minute.
    const QString time = Clock::Now().toString(QStringLiteral("ddMMyyyyhhmm"));
    // The counter is padded to three digits, 7 becoming "007", as kQEVMandateReferencePattern
    // expects.
    return QStringLiteral("%1/%2/%3")
        .arg(ibanPart, time)
        .arg(NextMandateReferenceCounter(), 3, 10, QLatin1Char('0'));
}

QString TDirectDebit::CreateSEPAMandateReference(DataSet& pDataset)
{
    // The temporary account classifies the two texts, so a row holding an account number and bank
    // code works as well as one holding an IBAN.
    TTransactionAccount account(pDataset.FieldByName(QStringLiteral("EmpfaengerKtoNr")).AsString(),
                                pDataset.FieldByName(QStringLiteral("EmpfaengerBLZ")).AsString(),
                                QString(), QString());
    return CreateSEPAMandateReference(account);
}

// TSEPA

QString TSEPA::GetNumericCountryCode(const QString& iban)
{
    if (!TTransaction::MatchesIBAN(iban))
        return {};
    // A country that is not in the table gives an empty string, the same answer as text without an
    // IBAN's shape.
    return NumericCountryCodes().value(iban.left(2));
}
