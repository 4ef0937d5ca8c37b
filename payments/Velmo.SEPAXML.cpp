#include "payments/Velmo.SEPAXML.h"

#include "framework/Qev.FileStream.h"
#include "framework/Qev.StrUtils.h"
#include "payments/HBCIBanking.h"
#include "payments/Transaction.h"
#include "payments/Velmo.Account.h"
#include "payments/Velmo.SEPA.MandateStorage.h"
#include "payments/VelmoOptions.h"
#include "payments/validation.h"
#include "platform/banking/BankingComponentError.h"
#include "platform/banking/SepaMessage.h"
#include "platform/clock/Clock.h"
#include "platform/db/DataSet.h"
#include "platform/rtl/ErrorCodes.h"
#include "platform/rtl/FileName.h"
#include "platform/rtl/FormatSettings.h"

#include <QFile>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <algorithm>
#include <array>
#include <optional>
#include <string_view>

namespace {

const QString kBankParametersFile = QStringLiteral("schema.spa");
const QString kNoValidBookings = QStringLiteral("Der Vorgang wurde abgebrochen, da keine gültigen Buchungen vorliegen.");
const QString kUnsupportedVersion = QStringLiteral(
    "Das Auftraggeber-Konto unterstützt die eingestellte PAIN-Version nicht. Wählen Sie in den Einstellungen eine "
    "andere PAIN-Version für dieses Konto aus.");
const QString kXmlDeclaration = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>");
constexpr int kNameLength = 70;
constexpr int kRemittanceLength = 140;
constexpr int kRemittanceLines = 5;

/// The BIC as the schemas of every version written here take it:
/// [A-Z]{6}[A-Z2-9][A-NP-Z0-9]([A-Z0-9]{3})?, matched by hand as it is asked once per row.
bool IsSchemaBIC(const QString& bic)
{
    const auto letter = [](char16_t c) { return c >= u'A' && c <= u'Z'; };
    const auto letterOrDigit = [&letter](char16_t c) { return letter(c) || (c >= u'0' && c <= u'9'); };
    if (bic.size() != 8 && bic.size() != 11)
        return false;
    const char16_t* c = reinterpret_cast<const char16_t*>(bic.constData());
    return std::all_of(c, c + 6, letter) && (letter(c[6]) || (c[6] >= u'2' && c[6] <= u'9'))
        && letterOrDigit(c[7]) && c[7] != u'O' && std::all_of(c + 8, c + bic.size(), letterOrDigit);
}

/// The child a path step names: "PmtInf" the first, "PmtInf[2]" the second of that name.
xmlNode* NthChildElement(xmlNode* parent, const QString& step)
{
    static const QRegularExpression indexed(QStringLiteral("^(.+)\\[(\\d+)\\]$"));
    const QRegularExpressionMatch match = indexed.match(step);
    if (!match.hasMatch())
        return FirstChildElement(parent, step);
    const auto children = ChildElements(parent, match.captured(1));
    const size_t index = match.captured(2).toULongLong();
    return index >= 1 && index <= children.size() ? children[index - 1] : nullptr;
}

/// Replacements by the case-folded character they replace.
using Replacements = QList<std::pair<QChar, QString>>;

Replacements WithFoldedKeys(Replacements replacements)
{
    for (auto& replacement : replacements)
        replacement.first = replacement.first.toCaseFolded();
    return replacements;
}

/// QChar::toUpper, without the look-up for ASCII.
QChar UpperCase(QChar c)
{
    if (c.unicode() >= 0x80)
        return c.toUpper();
    return c >= u'a' && c <= u'z' ? QChar(c.unicode() - u'a' + u'A') : c;
}

/// The replacement of a character that equals a replaced one ignoring case; null for none.
const QString* ReplacementOf(QChar c, const Replacements& replacements)
{
    // An ASCII character folds to ASCII: of those only "&" is ever replaced.
    if (c.unicode() < 0x80 && c != u'&')
        return nullptr;
    const QChar folded = c.toCaseFolded();
    const auto found = std::find_if(replacements.cbegin(), replacements.cend(),
                                    [folded](const auto& replacement) { return replacement.first == folded; });
    return found == replacements.cend() ? nullptr : &found->second;
}

/// The SEPA character set in upper case, where white space has become blanks: ASCII only,
/// so that no other character slips in through case folding.
bool IsSepaCharacter(QChar character)
{
    static constexpr std::array<bool, 0x80> kSet = [] {
        std::array<bool, 0x80> set{};
        for (const char c : std::string_view("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 ':?,-(+.)/"))
            set[size_t(c)] = true;
        return set;
    }();
    return character.unicode() < kSet.size() && kSet[character.unicode()];
}

QString AmountText(Currency amount)
{
    return SepaAmountText(amount.Value);
}

void LoadBankParameters(IContact& contact)
{
    const QString path = ProgramResourcesFolder() + kBankParametersFile;
    const QString missing = QStringLiteral("Die Datei %1 konnte nicht gefunden werden. Installieren Sie Velmo erneut.")
                                .arg(kBankParametersFile);
    if (!QFile::exists(path))
        throw ESEPAException(missing);
    try {
        contact.loadBankParameters(path);
    } catch (const BankingComponentError&) {
        throw ESEPAException(missing);
    }
}

/// The ordering party as the file names it: the dummy account's data with its holder's name
/// in the SEPA character set, whether that account is the bound one or was made here. A copy,
/// so that the bound account of the online-banking contact keeps its own name.
std::shared_ptr<IAccount> OrderingParty(const IAccount& account)
{
    AccountData data;
    data.number = account.number();
    data.subAccount = account.subAccount();
    data.countryCode = account.countryCode();
    data.bankCode = account.bankCode();
    data.currency = account.currency();
    data.typeText = account.typeText();
    data.ownerName = TSEPASingleTransaction::ReplaceOrRemoveInvalidChars(account.holderName(), kNameLength);
    data.iban = account.iban();
    data.bic = account.bic();
    return std::make_shared<Account>(data);
}

void SetSepaDataFromNationalData(IAccount& account, TVelmoAccount& pAccount)
{
    TTransactionAccount national(pAccount.GetKontoNr(), pAccount.GetBLZ(), pAccount.GetAuftraggeber(), QString());
    account.setIban(national.GetIBAN());
    account.setBic(national.GetBIC());
}

TSEPAStandard ClassifiedDescriptor(const QString& descriptor)
{
    for (TSEPAStandard standard : {TSEPAStandard::ss001X03, TSEPAStandard::ss001X02, TSEPAStandard::ss008X02,
                                   TSEPAStandard::ss008X01})
        if (MatchesRegEx(TSEPADocument::PatternOf(standard), descriptor))
            return standard;
    throw ESEPAException(QStringLiteral("Unknown SEPA descriptor"));
}

void ChooseDescriptor(SepaMessage& message, TVelmoAccount& account, TTransactionType type)
{
    if (type == TTransactionType::ttDirectDebit) {
        if (!account.UsesPAIN00100203())
            throw ESEPAPredictableException(QStringLiteral(
                "Velmo unterstützt nur das Format pain.008.001.02 für SEPA-Lastschriften. Wählen Sie in den "
                "Einstellungen eine andere PAIN-Version (pain.001.002.03) für dieses Konto aus."));
        if (!(account.GetSupportedPAINVersions() & painDirectDebit02))
            throw ESEPAPredictableException(kUnsupportedVersion);
        message.setDescriptor(QStringLiteral("pain.008.002.02"));
    } else if (account.UsesPAIN00100203()) {
        if (!(account.GetSupportedPAINVersions() & painCreditTransfer03))
            throw ESEPAPredictableException(kUnsupportedVersion);
        message.setDescriptor(QStringLiteral("pain.001.002.03"));
    }
}

/// Eight random digits, the time without ":" followed by its milliseconds, and the date.
QString NewPaymentInfoId()
{
    const QDateTime now = Clock::Now();
    const QString digits = QString::number(QRandomGenerator::global()->bounded(100000000u)).rightJustified(8, u'0');
    const QString time = FormatDateTime(FormatSettings().LongTimeFormat, TDateTime::FromQDateTime(now))
                             .remove(u':')
        + QString::number(now.time().msec());
    return QStringLiteral("%1-%2-%3").arg(digits, time, now.date().toString(QStringLiteral("yyyyMMdd")));
}

/// The message element's path: the document's child, named by the version.
QString MessagePathOf(TSEPAStandard standard, const QString& descriptor)
{
    switch (standard) {
    case TSEPAStandard::ss001X03:
        return QStringLiteral("/Document/CstmrCdtTrfInitn");
    case TSEPAStandard::ss008X02:
        return QStringLiteral("/Document/CstmrDrctDbtInitn");
    case TSEPAStandard::ss001X02:
    case TSEPAStandard::ss008X01:
        break;
    }
    return QStringLiteral("Document/%1").arg(descriptor);
}

QString DueDateMessage(const QString& kind, int days, const QDate& date)
{
    return QStringLiteral("Frist kann nicht eingehalten werden: SEPA %1-Lastschriften müssen mindestens %2 Tag(e) vor "
                          "Fälligkeit bei der Zahlstelle vorliegen. Früheste Lastschrift bisher ist fällig am %3.")
        .arg(kind)
        .arg(days)
        .arg(date.toString(QStringLiteral("dd.MM.yyyy")));
}

} // namespace

QString SEPAWriteErrorMessage(const QString& path, int error)
{
    return QStringLiteral("Die Datei \"%1\" konnte nicht geschrieben werden: %2.\r\nBitte überprüfen Sie ihr "
                          "Zielverzeichnis. Wählen Sie ggf. eines in dem Sie Schreibrechte besitzen.")
        .arg(path, GermanSysErrorMessage(error));
}

// ---- TSEPADummyAccount ----

TSEPADummyAccount::TSEPADummyAccount(TVelmoAccount& pAccount)
{
    THBCIBanking& banking = GetHBCIBanking();
    const QString name = TSEPASingleTransaction::ReplaceOrRemoveInvalidChars(pAccount.GetAuftraggeber(), kNameLength);
    Contact = pAccount.GetHBCIContact();
    if (!Contact) {
        Contact = banking.GetBanking()->createContact();
        Contact->setProperty(QStringLiteral("UserID"), name);
        Contact->setProperty(QStringLiteral("BankCode"), pAccount.GetBLZ());
        Contact->setProperty(QStringLiteral("CountryCode"), QStringLiteral("280"));
        banking.SetCustomerFields(Contact, pAccount.GetBLZ(), name);
        LoadBankParameters(*Contact);
    }
    Account = pAccount.GetHBCIAccount();
    const bool bound = Account != nullptr;
    if (!bound)
        Account = banking.CreateAccount(Contact, pAccount.GetKontoNr(), pAccount.GetBLZ(), name);
    if (!bound || !pAccount.IsSEPA())
        SetSepaDataFromNationalData(*Account, pAccount);
}

// ---- TSEPASingleTransaction ----

QString TSEPASingleTransaction::ReplaceOrRemoveInvalidChars(const QString& pText, int pMaxLength)
{
    // One pass over the text in upper case that keeps "ß", so the one-letter replacements
    // can turn it into "S": a name and a purpose of every booking of an export go through.
    static const Replacements spelledOut = WithFoldedKeys({{u'&', QStringLiteral("+")},
                                                           {u'Ä', QStringLiteral("AE")},
                                                           {u'Ü', QStringLiteral("UE")},
                                                           {u'Ö', QStringLiteral("OE")},
                                                           {u'ß', QStringLiteral("SS")}});
    static const Replacements oneLetter = WithFoldedKeys({{u'Ä', QStringLiteral("A")},
                                                         {u'Ü', QStringLiteral("U")},
                                                         {u'Ö', QStringLiteral("O")},
                                                         {u'ß', QStringLiteral("S")}});
    // Too long spelled out: single letters, and "&", which has no single letter, is dropped.
    // A replacement is one or two letters, so only a text between half the length and the
    // length needs counting.
    bool tooLong = pText.size() > pMaxLength;
    if (!tooLong && pText.size() * 2 > pMaxLength) {
        qsizetype spelledOutLength = 0;
        for (const QChar c : pText) {
            const QString* replacement = ReplacementOf(UpperCase(c), spelledOut);
            spelledOutLength += replacement ? replacement->size() : 1;
        }
        tooLong = spelledOutLength > pMaxLength;
    }
    const Replacements& replacements = tooLong ? oneLetter : spelledOut;
    // Written into room made once. Each step starts below the length and adds at most two
    // letters, so one more than the length is room enough.
    const qsizetype length = pMaxLength < 0 ? 2 * pText.size() : std::min<qsizetype>(pMaxLength, 2 * pText.size());
    QString result(length + 1, Qt::Uninitialized);
    char16_t* const begin = reinterpret_cast<char16_t*>(result.data());
    char16_t* out = begin;
    for (const QChar c : pText) {
        // Spelled out the text fits; cut only when single letters are not enough.
        if (out - begin == pMaxLength)
            break;
        const QChar upper = UpperCase(c);
        // ASCII besides "&" is never replaced: asked first, as nearly every character is.
        if (upper.unicode() < 0x80 && upper != u'&') {
            if (IsSepaCharacter(upper))
                *out++ = upper.unicode();
            else if (upper.isSpace())
                *out++ = u' ';
        } else if (const QString* replacement = ReplacementOf(upper, replacements))
            out = std::copy(replacement->utf16(), replacement->utf16() + replacement->size(), out);
        else if (upper.isSpace())
            *out++ = u' ';
    }
    result.truncate(out - begin);
    return result;
}

void TSEPASingleTransaction::SetExtendedPurpose(SepaOrder& pSepaTransaction, const IBookingValues& pRow,
                                                const TSEPAPurposeLines& pLines, TSEPAStandard pPAINVersion)
{
    if (pPAINVersion == TSEPAStandard::ss001X03) {
        const QString key = pRow.PaymentKey();
        QString code;
        if (key.startsWith(QStringLiteral("5400")))
            code = QStringLiteral("CBFF");
        else if (SameText(key, QStringLiteral("53000")))
            code = QStringLiteral("SALA");
        // A writer fills one order row after row: a plain transfer after a salary must not
        // keep the salary's code.
        pSepaTransaction.setValue(QStringLiteral("/Purp/Cd"), code);
    }
    // Empty purpose lines leave a blank each at the end of the joined text: the bank would show them.
    pSepaTransaction.setRemittanceText(TrimRight(ReplaceOrRemoveInvalidChars(pLines.Joined(), kRemittanceLength)));
}

// ---- TSEPAPurposeLines ----

TSEPAPurposeLines::TSEPAPurposeLines(const DataSet& rows)
{
    for (int line = 1; line <= kRemittanceLines; ++line)
        m_lines[size_t(line - 1)] = &rows.FieldByName(PurposeFieldName(line));
}

QString TSEPAPurposeLines::Joined() const
{
    std::array<QString, kRemittanceLines> texts;
    qsizetype length = qsizetype(texts.size()) - 1;
    for (size_t line = 0; line < texts.size(); ++line) {
        texts[line] = m_lines[line]->AsString();
        length += texts[line].size();
    }
    QString joined;
    joined.reserve(length);
    joined += texts.front();
    for (size_t line = 1; line < texts.size(); ++line) {
        joined += u' ';
        joined += texts[line];
    }
    return joined;
}

// ---- TXMLModifier ----

TXMLModifier::TXMLModifier(const QByteArray& pXML)
{
    try {
        m_doc = ParseXmlSafely(pXML);
    } catch (const BankingComponentError& error) {
        throw ESEPAException(error.message());
    }
}

void TXMLModifier::SetValue(const QString& pPath, const QString& pValue)
{
    QStringList steps = pPath.split(u'/');
    if (!steps.isEmpty() && steps.first().isEmpty())
        steps.removeFirst();
    xmlNode* element = xmlDocGetRootElement(m_doc.get());
    if (steps.isEmpty() || !element || LocalName(element) != steps.takeFirst())
        return;
    for (const QString& step : steps) {
        element = NthChildElement(element, step);
        if (!element)
            return;
    }
    SetElementText(element, pValue);
}

QString TXMLModifier::XML() const
{
    xmlChar* text = nullptr;
    int size = 0;
    xmlDocDumpFormatMemoryEnc(m_doc.get(), &text, &size, "UTF-8", 0);
    const QString result = QString::fromUtf8(reinterpret_cast<const char*>(text), size);
    xmlFree(text);
    return result;
}

QString TXMLModifier::RemoveXMLTag(const QString& pXML)
{
    static const QRegularExpression declaration(QStringLiteral("^\\s*<\\?xml[^>]*\\?>\\s*"));
    return QString(pXML).remove(declaration);
}

// ---- TSEPAXMLFile ----

TSEPAXMLFile::TSEPAXMLFile(TVelmoAccount& pAccount, DataSet& pDataSet)
    : m_account(pAccount)
    , m_dataSet(pDataSet)
{
}

TSEPAXMLFile::~TSEPAXMLFile() = default;

void TSEPAXMLFile::InitateSEPAMessage(TVelmoAccount& pAccount, unsigned pTransactionCount,
                                      TTransactionType pTransactiontype, TSEPAStandard& pSEPAStandard,
                                      std::shared_ptr<SepaMessage>& pSEPAMessage,
                                      std::shared_ptr<ISegment>& pSegment)
{
    THBCIBanking& banking = GetHBCIBanking();
    const TSEPADummyAccount dummy(pAccount);
    if (!banking.IsKnownBIC(dummy.Account->bic()) && dummy.Account->bankCode() != THBCIBanking::kTestBankCode)
        throw ESEPAPredictableException(QStringLiteral("Das Auftraggeber-Konto hat keine gültige Bankleitzahl/BIC bzw. "
                                                       "ist die Zuordnung zu einem BIC nicht möglich."));
    pSEPAMessage = banking.GetBanking()->createSepaMessage();
    pSegment = SetMessageTypeSegment(*pSEPAMessage, dummy,
                                     TSEPADocument::GetInitialSegmentString(pTransactiontype, pTransactionCount == 1));
    pSEPAMessage->setOrderingAccount(OrderingParty(*dummy.Account));
    ChooseDescriptor(*pSEPAMessage, pAccount, pTransactiontype);
    pSEPAStandard = ClassifiedDescriptor(pSEPAMessage->descriptor());
}

std::shared_ptr<ISegment> TSEPAXMLFile::SetMessageTypeSegment(SepaMessage& pSEPAMessage,
                                                              const TSEPADummyAccount& pSEPADummyAccount,
                                                              const QString& pSegmentType)
{
    auto segment = GetHBCIBanking().CreateTransactionSegment(pSEPADummyAccount.Contact, pSEPADummyAccount.Account,
                                                             pSegmentType);
    if (!segment)
        throw ESEPAPredictableException(
            QStringLiteral("Das Konto unterstützt den Geschäftsvorfall '%1' nicht.").arg(pSegmentType));
    pSEPAMessage.attachToSegment(segment);
    return segment;
}

// ---- TSEPAStreamFile ----

/// The columns a run reads, looked up once for the walk.
struct TSEPAStreamFile::TColumns
{
    TColumns(const DataSet& rows, bool debit)
        : Values(rows), Purposes(rows), ID(rows.FieldByName(QStringLiteral("ID"))),
          MandateDate(debit ? &rows.FieldByName(QStringLiteral("SEPAMandateDate")) : nullptr)
    {
    }

    TDataSetBookingValues Values;
    TSEPAPurposeLines Purposes;
    const Field& ID;
    /// Only a debit's row has its mandate date read.
    const Field* MandateDate;
};

/// The current row as the check and the order read it: a value both read is read once.
class TSEPAStreamFile::TRow final : public IBookingValues
{
public:
    explicit TRow(const TColumns& columns)
        : m_values(columns.Values), m_name(m_values.Name()), m_account(m_values.Account()), m_bank(m_values.Bank())
    {
    }

    QString Name() const override { return m_name; }
    QString Account() const override { return m_account; }
    QString Bank() const override { return m_bank; }
    bool AmountIsEmpty() const override { return m_values.AmountIsEmpty(); }
    double Amount() const override
    {
        return Once(m_amount, [this] { return m_values.Amount(); });
    }
    QString PaymentKey() const override
    {
        return Once(m_paymentKey, [this] { return m_values.PaymentKey(); });
    }
    QString MandateReference() const override
    {
        return Once(m_mandateReference, [this] { return m_values.MandateReference(); });
    }
    QDateTime MandateDate() const override
    {
        return Once(m_mandateDate, [this] { return m_values.MandateDate(); });
    }
    QDateTime ExecutionDate() const override
    {
        return Once(m_executionDate, [this] { return m_values.ExecutionDate(); });
    }
    qint64 PrintOptions() const override { return m_values.PrintOptions(); }

private:
    template <typename T, typename Read>
    static const T& Once(std::optional<T>& known, Read read)
    {
        if (!known)
            known = read();
        return *known;
    }

    const TDataSetBookingValues& m_values;
    QString m_name;
    QString m_account;
    QString m_bank;
    mutable std::optional<double> m_amount;
    mutable std::optional<QString> m_paymentKey;
    mutable std::optional<QString> m_mandateReference;
    mutable std::optional<QDateTime> m_mandateDate;
    mutable std::optional<QDateTime> m_executionDate;
};

TSEPAStreamFile::TSEPAStreamFile(TVelmoAccount& pAccount, DataSet& pDataSet)
    : TSEPAXMLFile(pAccount, pDataSet)
{
}

TSEPAStreamFile::~TSEPAStreamFile() = default;

QString TSEPAStreamFile::OrderElementName() const
{
    return IsDebit() ? QStringLiteral("DrctDbtTxInf") : QStringLiteral("CdtTrfTxInf");
}

void TSEPAStreamFile::Start()
{
    m_orderCount = 0;
    m_controlSum = Currency();
    m_executionDate = QDate();
    m_blocks.clear();
    m_mandates.reset();
    if (m_dataSet.IsEmpty())
        throw ESEPAPredictableException(QStringLiteral(
            "Keine offenen Buchungen. Bitte neue Buchungssätze eingeben oder bestehende auswählen."));
    if (!InvalidIDs)
        throw ESEPAException(QStringLiteral("InvalidIDList is not assigned"));
    // The segment only tells one order from many: no row need be counted past the second.
    InitateSEPAMessage(m_account, unsigned(m_dataSet.RecordCountUpTo(2)), TransactionType, m_sepaStandard,
                       m_sepaMessage, m_segment);
    m_dataSet.First();
    if (IsDebit()) {
        const QString creditorId = m_account.GetSEPACreditorID();
        if (creditorId.isEmpty())
            throw ESEPAPredictableException(QStringLiteral(
                "Im aktuellen Konto wurde keine SEPA-Gläubiger-Identifikationsnummer angegeben. Diese kann in den "
                "Einstellungen in der Registerkarte DTA/SEPA unter SEPA-Dateien für das jeweilige Konto angegeben "
                "werden."));
        // The schema takes the creditor id only as a whole; a match inside the text is not enough.
        if (!TTransaction::IsCreditorIdentifier(creditorId))
            throw ESEPAPredictableException(QStringLiteral("Die eingegebene SEPA-Gläubiger-ID enthält Fehler."));
        if (B2B)
            m_sepaMessage->setValue(QStringLiteral("/CstmrDrctDbtInitn/PmtInf/PmtTpInf/LclInstrm/Cd"),
                                    QStringLiteral("B2B"));
        LoadRecurringMandates(creditorId);
    }
    m_columns = std::make_unique<TColumns>(m_dataSet, IsDebit());
    m_today = Clock::Today();
}

void TSEPAStreamFile::LoadRecurringMandates(const QString& creditorId)
{
    // The mandates live beside the bookings; bookings held only in memory have none.
    if (Connection* connection = m_dataSet.GetConnection()) {
        m_mandates = std::make_unique<TSEPAMandateManager>(*connection);
        m_mandates->Collect(creditorId);
    }
}

QString TSEPAStreamFile::SequenceTypeOfRow(const TRow& row) const
{
    if (!IsDebit())
        return {};
    // A first collection under a recurring mandate goes as RCUR too (FRST is not needed
    // since November 2016); a single mandate, or one the store does not know, is one-off.
    const QString reference = row.MandateReference();
    return m_mandates && m_mandates->IsRecurringMandate(reference) ? QStringLiteral("RCUR") : QStringLiteral("OOFF");
}

TSEPAStreamFile::TPaymentBlock& TSEPAStreamFile::BlockFor(const QString& sequenceType)
{
    const auto rank = [](const QString& type) { return SepaSequenceTypes().indexOf(type); };
    const auto found = std::find_if(m_blocks.begin(), m_blocks.end(),
                                    [&](const TPaymentBlock& block) { return block.SequenceType == sequenceType; });
    if (found != m_blocks.end())
        return *found;
    TPaymentBlock block;
    block.SequenceType = sequenceType;
    block.Order = m_sepaMessage->addOrder();
    block.Counterparty = GetHBCIBanking().GetBanking()->createAccount();
    block.Order->setAccount(block.Counterparty);
    block.Order->setCurrency(QStringLiteral("EUR"));
    block.Orders = std::make_unique<TSpoolFile>(ExtractFileDir(FileName));
    if (IsDebit())
        block.Order->setSequenceType(sequenceType);
    // In the order the message puts its payment blocks.
    const auto later = std::find_if(m_blocks.begin(), m_blocks.end(), [&](const TPaymentBlock& placed) {
        return rank(placed.SequenceType) > rank(sequenceType);
    });
    return *m_blocks.insert(later, std::move(block));
}

bool TSEPAStreamFile::CanBeWritten(const TRow& row, TTransactionAccount& counterparty, const QString& name)
{
    QString issue;
    if (TValidate::ContainsErrors(row, issue, false, false, true, m_today) == TTransactionState::tsError)
        return false;
    // A row that passed with IBAN and BIC had both checked as IsValidSEPA checks them (the
    // IBAN, and a German one's BIC); only an account in national form is derived and asked.
    if (!counterparty.HasSEPAData && !counterparty.IsValidSEPA())
        return false;
    // What the schema would refuse spoils the whole file, so such a row stays out as well.
    if (!IsSchemaBIC(NormalisedSepaIdentifier(counterparty.GetBIC()))
        || name.trimmed().isEmpty())
        return false;
    return !IsDebit()
        || (TTransaction::IsCreditorMandateReference(row.MandateReference()) && !m_columns->MandateDate->IsNull());
}

void TSEPAStreamFile::RejectCurrentRow()
{
    // When no row is left, Finish says so.
    InvalidIDs->append(m_columns->ID.AsInteger());
    m_dataSet.Next();
}

void TSEPAStreamFile::FillOrder(TPaymentBlock& block, const TRow& row, TTransactionAccount& counterparty,
                                const QString& name)
{
    IAccount& account = *block.Counterparty;
    account.setIban(counterparty.GetIBAN());
    account.setBic(counterparty.GetBIC());
    account.setCountryCode(TSEPA::GetNumericCountryCode(account.iban()));
    account.setOwnerName(name);
    SepaOrder& order = *block.Order;
    // Rounded once, to the cents the validation judged.
    order.setAmount(Currency::FromCents(AmountToCents(row.Amount())).Value);
    TSEPASingleTransaction::SetExtendedPurpose(order, row, m_columns->Purposes, m_sepaStandard);
    if (!IsDebit())
        return;
    order.setValue(QStringLiteral("/DrctDbtTx/MndtRltdInf/MndtId"), row.MandateReference());
    order.setValue(QStringLiteral("/DrctDbtTx/MndtRltdInf/DtOfSgntr"), row.MandateDate().date().toString(Qt::ISODate));
    if (m_sepaStandard == TSEPAStandard::ss008X02) {
        order.setValue(QStringLiteral("/DrctDbtTx/CdtrSchmeId/Id/PrvtId/Othr/Id"), m_account.GetSEPACreditorID());
        order.setValue(QStringLiteral("/DrctDbtTx/CdtrSchmeId/Id/PrvtId/Othr/SchmeNm/Prtry"), QStringLiteral("SEPA"));
        order.setValue(QStringLiteral("/DrctDbtTx/MndtRltdInf/AmdmntInd"), QStringLiteral("false"));
    }
}

void TSEPAStreamFile::AppendOrderXml(TPaymentBlock& block)
{
    m_orderXml.resize(0);
    block.Order->appendXml(m_orderXml);
    block.Orders->Append(m_orderXml);
}

void TSEPAStreamFile::NextOrder()
{
    const TRow row(*m_columns);
    // Built once per row: checking and filling the order read the same derived data.
    TTransactionAccount counterparty(row.Account(), row.Bank(), row.Name(), QString());
    // The payee's name as the file writes it.
    const QString name = TSEPASingleTransaction::ReplaceOrRemoveInvalidChars(counterparty.OwnerName, kNameLength);
    if (!CanBeWritten(row, counterparty, name)) {
        RejectCurrentRow();
        return;
    }
    const QDate date = row.ExecutionDate().date();
    if (!m_executionDate.isValid() || date < m_executionDate)
        m_executionDate = date;
    TPaymentBlock& block = BlockFor(SequenceTypeOfRow(row));
    FillOrder(block, row, counterparty, name);
    AppendOrderXml(block);
    const Currency amount{block.Order->amount()};
    ++block.Count;
    block.Sum += amount;
    ++m_orderCount;
    m_controlSum += amount;
    if (WrittenIDs)
        WrittenIDs->append(m_columns->ID.AsInteger());
    m_dataSet.Next();
}

void TSEPAStreamFile::CheckDueDateAndSetDate()
{
    const QDate today = Clock::Today();
    if (IsDebit()) {
        const int days = B2B ? 1 : 2;
        if (m_executionDate < today.addDays(days))
            throw ESEPAPredictableException(
                DueDateMessage(B2B ? QStringLiteral("Firmen") : QStringLiteral("Basis"), days, m_executionDate));
        m_sepaMessage->setExecutionDate(m_executionDate);
    } else if (m_executionDate > today) {
        m_sepaMessage->setExecutionDate(m_executionDate);
    }
}

void TSEPAStreamFile::SetPaymentInfoId()
{
    if (m_sepaStandard == TSEPAStandard::ss001X02)
        m_sepaMessage->setValue(QStringLiteral("/%1/PmtInf/PmtInfId").arg(m_sepaMessage->descriptor()),
                                NewPaymentInfoId());
}

void TSEPAStreamFile::SetControlSums()
{
    if (m_sepaStandard != TSEPAStandard::ss001X03)
        return;
    m_sepaMessage->setValue(QStringLiteral("/CstmrCdtTrfInitn/PmtInf/CtrlSum"), AmountText(m_controlSum));
    m_sepaMessage->setValue(QStringLiteral("/CstmrCdtTrfInitn/PmtInf/NbOfTxs"), QString::number(m_orderCount));
}

void TSEPAStreamFile::Finish()
{
    if (m_orderCount == 0)
        throw ESEPAPredictableException(kNoValidBookings);
    CheckDueDateAndSetDate();
    SetPaymentInfoId();
    SetControlSums();
    SaveToFile();
}

QString TSEPAStreamFile::GetPatchedMessageXml() const
{
    const QString message = MessagePathOf(m_sepaStandard, m_sepaMessage->descriptor());
    TXMLModifier modifier(m_sepaMessage->xml());
    modifier.SetValue(message + QStringLiteral("/GrpHdr/NbOfTxs"), QString::number(m_orderCount));
    modifier.SetValue(message + QStringLiteral("/GrpHdr/CtrlSum"), AmountText(m_controlSum));
    // Each payment block counts and sums its own orders; a version without these elements
    // keeps none.
    for (size_t index = 0; index < m_blocks.size(); ++index) {
        const QString block = message + QStringLiteral("/PmtInf[%1]").arg(index + 1);
        modifier.SetValue(block + QStringLiteral("/NbOfTxs"), QString::number(m_blocks[index].Count));
        modifier.SetValue(block + QStringLiteral("/CtrlSum"), AmountText(m_blocks[index].Sum));
    }
    return kXmlDeclaration + TXMLModifier::RemoveXMLTag(modifier.XML());
}

void TSEPAStreamFile::SaveToFile()
{
    // The message holds one order per payment block; each is replaced by the block's orders.
    const QString xml = GetPatchedMessageXml();
    const QString opening = QStringLiteral("<%1>").arg(OrderElementName());
    const QString closing = QStringLiteral("</%1>").arg(OrderElementName());
    // Whole or not at all: a failed write leaves neither a partial file nor a temporary one.
    TWholeFileWriter file(FileName);
    qsizetype position = 0;
    for (const TPaymentBlock& block : m_blocks) {
        const qsizetype start = xml.indexOf(opening, position);
        const qsizetype end = start < 0 ? -1 : xml.indexOf(closing, start);
        if (end < 0 || start == 0)
            throw ESEPAException(QStringLiteral("Invalid transaction format"));
        file.Append(QStringView(xml).mid(position, start - position).toUtf8());
        file.Append(*block.Orders);
        position = end + closing.size();
    }
    const QStringView tail = QStringView(xml).mid(position);
    if (tail.isEmpty() || position == 0)
        throw ESEPAException(QStringLiteral("Invalid transaction format"));
    file.Append(tail.toUtf8());
    if (const int error = CallerSyncs ? file.CommitUnsynced() : file.Commit(); error != 0)
        throw ESEPAPredictableException(SEPAWriteErrorMessage(FileName, error));
}
