#include "payments/Velmo.SEPAXML.h"

#include "framework/Qev.FileStream.h"
#include "framework/Qev.StrUtils.h"
#include "payments/HBCIBanking.h"
#include "payments/QevDTA.h"
#include "payments/Transaction.h"
#include "payments/Velmo.Account.h"
#include "payments/VelmoOptions.h"
#include "payments/validation.h"
#include "platform/banking/BankingComponentError.h"
#include "platform/banking/SepaMessage.h"
#include "platform/clock/Clock.h"
#include "platform/db/DataSet.h"
#include "platform/rtl/ErrorCodes.h"
#include "platform/rtl/FormatSettings.h"

#include <QFile>
#include <QRandomGenerator>
#include <QRegularExpression>


namespace {

const QString kTestBankCode = QStringLiteral("70000997");
const QString kBankParametersFile = QStringLiteral("schema.spa");
const QString kNoValidBookings = QStringLiteral("Der Vorgang wurde abgebrochen, da keine gültigen Buchungen vorliegen.");
const QString kUnsupportedVersion = QStringLiteral(
    "Das Auftraggeber-Konto unterstützt die eingestellte PAIN-Version nicht. Wählen Sie in den Einstellungen eine "
    "andere PAIN-Version für dieses Konto aus.");
const QString kXmlDeclaration = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>");
constexpr int kNameLength = 70;
constexpr int kRemittanceLength = 140;
constexpr int kRemittanceLines = 5;

// Bits of the ordering-party account's supported message versions.
constexpr int kPain001X03 = 2;
constexpr int kPain008X02 = 8;

/// The SEPA character set; the hyphen is escaped, PCRE2 refuses ",-\s" as a range.
const QString kSepaCharacters = QStringLiteral("A-Za-z0-9':?,\\-\\s(+.)/");

/// The BIC as the schemas of every version written here take it.
bool IsSchemaBIC(const QString& bic)
{
    static const QRegularExpression pattern(
        QStringLiteral("^[A-Z]{6,6}[A-Z2-9][A-NP-Z0-9]([A-Z0-9]{3,3}){0,1}$"));
    return pattern.match(bic).hasMatch();
}

/// One order element whole, its content captured.
QRegularExpression OrderElementPattern(const QString& name)
{
    return QRegularExpression(QStringLiteral("^<%1([^>]*?)>(.*?)</%1>$").arg(name),
                              QRegularExpression::CaseInsensitiveOption
                                  | QRegularExpression::DotMatchesEverythingOption);
}

using Replacements = QList<std::pair<QChar, QString>>;

QString ReplaceAll(QString text, const Replacements& replacements)
{
    for (const auto& [from, to] : replacements)
        text.replace(from, to, Qt::CaseInsensitive);
    return text;
}

/// Every run of SEPA characters, joined in order; matched with case, so that no character
/// outside ASCII slips in through case folding.
QString KeepSepaCharacters(const QString& text)
{
    static const QRegularExpression whole(QStringLiteral("^[%1]*$").arg(kSepaCharacters));
    static const QRegularExpression runs(QStringLiteral("[%1]+").arg(kSepaCharacters));
    if (whole.match(text).hasMatch())
        return text;
    QString kept;
    for (auto it = runs.globalMatch(text); it.hasNext();)
        kept += it.next().captured();
    return kept;
}

QString BlanksForWhiteSpace(QString text)
{
    for (QChar& c : text)
        if (c.isSpace())
            c = u' ';
    return text;
}

QString AmountText(Currency amount)
{
    return SepaAmountText(amount.Value);
}

QString FieldText(DataSet& dataSet, const QString& name)
{
    return dataSet.FieldByName(name).AsString();
}

TTransactionAccount Counterparty(DataSet& dataSet)
{
    return TTransactionAccount(FieldText(dataSet, QStringLiteral("EmpfaengerKtoNr")),
                               FieldText(dataSet, QStringLiteral("EmpfaengerBLZ")),
                               FieldText(dataSet, QStringLiteral("EmpfaengerName")), QString());
}

QDate RowDate(DataSet& dataSet)
{
    return dataSet.FieldByName(QStringLiteral("Datum")).AsDateTime().date();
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
        if (!(account.GetSupportedPAINVersions() & kPain008X02))
            throw ESEPAPredictableException(kUnsupportedVersion);
        message.setDescriptor(QStringLiteral("pain.008.002.02"));
    } else if (account.UsesPAIN00100203()) {
        if (!(account.GetSupportedPAINVersions() & kPain001X03))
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

struct PatchPaths
{
    QString paymentSum;
    QString headerSum;
    QString headerCount;
};

PatchPaths PatchPathsOf(TSEPAStandard standard, const QString& descriptor)
{
    switch (standard) {
    case TSEPAStandard::ss001X03:
        return {QStringLiteral("/Document/CstmrCdtTrfInitn/PmtInf/CtrlSum"),
                QStringLiteral("/Document/CstmrCdtTrfInitn/GrpHdr/CtrlSum"),
                QStringLiteral("/Document/CstmrCdtTrfInitn/GrpHdr/NbOfTxs")};
    case TSEPAStandard::ss008X02:
        return {QStringLiteral("/Document/CstmrDrctDbtInitn/PmtInf/CtrlSum"),
                QStringLiteral("/Document/CstmrDrctDbtInitn/GrpHdr/CtrlSum"),
                QStringLiteral("/Document/CstmrDrctDbtInitn/GrpHdr/NbOfTxs")};
    case TSEPAStandard::ss001X02:
    case TSEPAStandard::ss008X01:
        break;
    }
    return {QStringLiteral("Document/%1/PmtInf/CtrlSum").arg(descriptor),
            QStringLiteral("Document/%1/GrpHdr/CtrlSum").arg(descriptor),
            QStringLiteral("Document/%1/GrpHdr/NbOfTxs").arg(descriptor)};
}

QString DueDateMessage(const QString& kind, int days, const QDate& date)
{
    return QStringLiteral("Frist kann nicht eingehalten werden: SEPA %1-Lastschriften müssen mindestens %2 Tag(e) vor "
                          "Fälligkeit bei der Zahlstelle vorliegen. Früheste Lastschrift bisher ist fällig am %3.")
        .arg(kind)
        .arg(days)
        .arg(date.toString(QStringLiteral("dd.MM.yyyy")));
}

void WriteWhole(const QString& path, const QByteArray& head, const QByteArray& orders, const QByteArray& tail)
{
    // Whole or not at all: a failed write leaves neither a partial file nor a temporary one.
    const int error = WriteWholeFile(path, head + orders + tail);
    if (error != 0)
        throw ESEPAPredictableException(QStringLiteral("Die Datei \"%1\" konnte nicht geschrieben werden: %2.\r\nBitte "
                                                       "überprüfen Sie ihr Zielverzeichnis. Wählen Sie ggf. eines in dem "
                                                       "Sie Schreibrechte besitzen.")
                                            .arg(path, GermanSysErrorMessage(error)));
}

} // namespace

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
    // Upper case that keeps "ß", so the one-letter fallback below can turn it into "S".
    const QString upper = UpperCaseKeepingLength(pText);
    static const Replacements spelledOut = {{u'&', QStringLiteral("+")},
                                             {u'Ä', QStringLiteral("AE")},
                                             {u'Ü', QStringLiteral("UE")},
                                             {u'Ö', QStringLiteral("OE")},
                                             {u'ß', QStringLiteral("SS")}};
    static const Replacements oneLetter = {{u'Ä', QStringLiteral("A")},
                                           {u'Ü', QStringLiteral("U")},
                                           {u'Ö', QStringLiteral("O")},
                                           {u'ß', QStringLiteral("S")}};
    QString result = ReplaceAll(upper, spelledOut);
    if (result.size() > pMaxLength)
        result = ReplaceAll(upper, oneLetter);
    return KeepSepaCharacters(BlanksForWhiteSpace(result)).left(pMaxLength);
}

void TSEPASingleTransaction::SetExtendedPurpose(SepaOrder& pSepaTransaction, DataSet& pDataSet,
                                                TSEPAStandard pPAINVersion)
{
    if (pPAINVersion == TSEPAStandard::ss001X03) {
        const QString key = FieldText(pDataSet, QStringLiteral("Zahlungsschluessel"));
        if (key.startsWith(QStringLiteral("5400")))
            pSepaTransaction.setValue(QStringLiteral("/Purp/Cd"), QStringLiteral("CBFF"));
        else if (SameText(key, QStringLiteral("53000")))
            pSepaTransaction.setValue(QStringLiteral("/Purp/Cd"), QStringLiteral("SALA"));
    }
    QStringList lines;
    for (int line = 1; line <= kRemittanceLines; ++line)
        lines << FieldText(pDataSet, QStringLiteral("Vwz%1").arg(line));
    pSepaTransaction.setRemittanceText(ReplaceOrRemoveInvalidChars(lines.join(u' '), kRemittanceLength));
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
        element = FirstChildElement(element, step);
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
    if (!banking.IsKnownBIC(dummy.Account->bic()) && dummy.Account->bankCode() != kTestBankCode)
        throw ESEPAPredictableException(QStringLiteral("Das Auftraggeber-Konto hat keine gültige Bankleitzahl/BIC bzw. "
                                                       "ist die Zuordnung zu einem BIC nicht möglich."));
    pSEPAMessage = banking.GetBanking()->createSepaMessage();
    pSegment = SetMessageTypeSegment(*pSEPAMessage, dummy,
                                     TSEPADocument::GetInitialSegmentString(pTransactiontype, pTransactionCount == 1));
    pSEPAMessage->setOrderingAccount(dummy.Account);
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

TSEPAStreamFile::~TSEPAStreamFile() = default;

QString TSEPAStreamFile::OrderElementName() const
{
    return IsDebit() ? QStringLiteral("DrctDbtTxInf") : QStringLiteral("CdtTrfTxInf");
}

void TSEPAStreamFile::Start()
{
    m_orderCount = 0;
    m_controlSum = Currency();
    m_rejectedCount = 0;
    m_executionDate = QDate();
    m_orderStream.clear();
    // Compiled once per file, not once per order.
    m_orderElement = OrderElementPattern(OrderElementName());
    if (m_dataSet.IsEmpty())
        throw ESEPAPredictableException(QStringLiteral(
            "Keine offenen Buchungen. Bitte neue Buchungssätze eingeben oder bestehende auswählen."));
    if (!InvalidIDs)
        throw ESEPAException(QStringLiteral("InvalidIDList is not assigned"));
    InitateSEPAMessage(m_account, unsigned(m_dataSet.RecordCount()), TransactionType, m_sepaStandard, m_sepaMessage,
                       m_segment);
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
    }
    m_order = m_sepaMessage->addOrder();
}

bool TSEPAStreamFile::CanBeWritten(TTransactionAccount& counterparty)
{
    QString issue;
    if (TValidate::ContainsErrors(m_dataSet, issue, false, false, true) == TTransactionState::tsError)
        return false;
    if (!counterparty.IsValidSEPA())
        return false;
    // What the schema would refuse spoils the whole file, so such a row stays out as well.
    if (!IsSchemaBIC(NormalisedSepaIdentifier(counterparty.GetBIC()))
        || TSEPASingleTransaction::ReplaceOrRemoveInvalidChars(counterparty.OwnerName, kNameLength).trimmed().isEmpty())
        return false;
    return !IsDebit()
        || (TTransaction::IsCreditorMandateReference(FieldText(m_dataSet, QStringLiteral("SEPAMandateReference")))
            && !m_dataSet.FieldByName(QStringLiteral("SEPAMandateDate")).IsNull());
}

void TSEPAStreamFile::RejectCurrentRow()
{
    InvalidIDs->append(m_dataSet.FieldByName(QStringLiteral("ID")).AsInteger());
    ++m_rejectedCount;
    if (m_rejectedCount == m_dataSet.RecordCount())
        throw ESEPAPredictableException(kNoValidBookings);
    m_dataSet.Next();
}

void TSEPAStreamFile::FillOrder(TTransactionAccount& counterparty)
{
    auto account = GetHBCIBanking().GetBanking()->createAccount();
    account->setIban(counterparty.GetIBAN());
    account->setBic(counterparty.GetBIC());
    account->setCountryCode(TSEPA::GetNumericCountryCode(account->iban()));
    account->setOwnerName(TSEPASingleTransaction::ReplaceOrRemoveInvalidChars(counterparty.OwnerName, kNameLength));
    m_order->setAccount(account);
    m_order->setAmount(Currency::FromDouble(m_dataSet.FieldByName(QStringLiteral("Betrag")).AsFloat()).Value);
    m_order->setCurrency(QStringLiteral("EUR"));
    TSEPASingleTransaction::SetExtendedPurpose(*m_order, m_dataSet, m_sepaStandard);
    if (!IsDebit())
        return;
    m_order->setValue(QStringLiteral("/DrctDbtTx/MndtRltdInf/MndtId"),
                      FieldText(m_dataSet, QStringLiteral("SEPAMandateReference")));
    m_order->setValue(QStringLiteral("/DrctDbtTx/MndtRltdInf/DtOfSgntr"),
                      m_dataSet.FieldByName(QStringLiteral("SEPAMandateDate")).AsDateTime().date().toString(Qt::ISODate));
    if (m_sepaStandard == TSEPAStandard::ss008X02) {
        m_order->setValue(QStringLiteral("/DrctDbtTx/CdtrSchmeId/Id/PrvtId/Othr/Id"), m_account.GetSEPACreditorID());
        m_order->setValue(QStringLiteral("/DrctDbtTx/CdtrSchmeId/Id/PrvtId/Othr/SchmeNm/Prtry"), QStringLiteral("SEPA"));
        m_order->setValue(QStringLiteral("/DrctDbtTx/MndtRltdInf/AmdmntInd"), QStringLiteral("false"));
    }
}

void TSEPAStreamFile::AppendOrderXml()
{
    const QString name = OrderElementName();
    const QRegularExpressionMatch match = m_orderElement.match(m_order->xml());
    // An order the pattern cannot take would be written empty and still counted.
    if (!match.hasMatch())
        throw ESEPAException(QStringLiteral("Invalid transaction format"));
    const QByteArray order = QStringLiteral("<%1>%2</%1>").arg(name, match.captured(2)).toUtf8();
    // Room for every row at twice the first order's size, so the stream is not copied as it
    // grows; room never written costs address space only.
    if (m_orderStream.isEmpty())
        m_orderStream.reserve(order.size() * 2 * m_dataSet.RecordCount());
    m_orderStream += order;
}

void TSEPAStreamFile::NextOrder()
{
    // Built once per row: checking and filling the order read the same derived data.
    TTransactionAccount counterparty = Counterparty(m_dataSet);
    if (!CanBeWritten(counterparty)) {
        RejectCurrentRow();
        return;
    }
    const QDate date = RowDate(m_dataSet);
    if (!m_executionDate.isValid() || date < m_executionDate)
        m_executionDate = date;
    FillOrder(counterparty);
    AppendOrderXml();
    ++m_orderCount;
    m_controlSum += Currency{m_order->amount()};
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
    const PatchPaths paths = PatchPathsOf(m_sepaStandard, m_sepaMessage->descriptor());
    TXMLModifier modifier(m_sepaMessage->xml());
    modifier.SetValue(paths.headerCount, QString::number(m_orderCount));
    modifier.SetValue(paths.paymentSum, AmountText(m_controlSum));
    modifier.SetValue(paths.headerSum, AmountText(m_controlSum));
    return kXmlDeclaration + TXMLModifier::RemoveXMLTag(modifier.XML());
}

void TSEPAStreamFile::SaveToFile()
{
    const QString xml = GetPatchedMessageXml();
    const QString opening = QStringLiteral("<%1>").arg(OrderElementName());
    const QString closing = QStringLiteral("</%1>").arg(OrderElementName());
    const int start = xml.indexOf(opening);
    const int end = xml.indexOf(closing);
    const QString head = start < 0 ? QString() : xml.left(start);
    const QString tail = end < 0 ? QString() : xml.mid(end + closing.size());
    if (head.isEmpty() || tail.isEmpty())
        throw ESEPAException(QStringLiteral("Invalid transaction format"));
    WriteWhole(FileName, head.toUtf8(), m_orderStream, tail.toUtf8());
}
