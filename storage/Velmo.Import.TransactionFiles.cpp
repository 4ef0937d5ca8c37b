/*
 * Reads payment files, SEPA XML or DTA, into transaction records in two phases. Prepare reads the
 * whole file, converts and checks each payment and keeps the records in m_records; Import then
 * passes them one by one to the event handlers through HandOn. So a payment refused late in the
 * file throws before any earlier one has been handed on. Both formats share the amount check, the
 * refusal message and the execution date of the base class. The SEPA reader is also offered for
 * online sending, where only Prepare runs and the parsed message itself is used.
 */
#include "storage/Velmo.Import.TransactionFiles.h"

#include "framework/Qev.StrUtils.h"
#include "framework/Qev.UI.ProgressPanel.h"
#include "payments/HBCIBanking.h"
#include "payments/QevDTA.h"
#include "platform/banking/BankingComponentError.h"
#include "platform/banking/SepaMessage.h"
#include "platform/clock/Clock.h"
#include "platform/rtl/Currency.h"
#include "platform/rtl/FileName.h"
#include "platform/rtl/FormatSettings.h"

#include <QFile>

#include <libxml/parser.h>

#include <algorithm>

namespace {

TDateTime Today()
{
    return TDateTime::FromDate(Clock::Today());
}

QString JoinedName(const IAccount& account)
{
    return (account.name1() + u' ' + account.name2()).trimmed();
}

// Cuts the trimmed text every 27 characters, without regard to words: 60 characters give pieces of
// 27, 27 and 6. Each piece is trimmed after the cut, so blanks at a cut are lost and do not move
// into the next line. Blank text gives an empty list.
QStringList PurposeLines(const QString& remittance)
{
    QStringList lines;
    const QString text = remittance.trimmed();
    for (qsizetype start = 0; start < text.size(); start += 27)
        lines << text.mid(start, 27).trimmed();
    return lines;
}

QString CentsText(qint64 cents)
{
    return FormatFloat(QStringLiteral("#,##0.00"), double(cents) / 100.0);
}

} // namespace

// ---- TTransactionFileImporter ----

TTransactionFileImporter::~TTransactionFileImporter() = default;

void TTransactionFileImporter::SetExecutionDate(TDateTime date)
{
    m_executionDate = date;
}

// Needs whatever the format's CreateInitiatorAccount reads to be in place already, and must run
// before any record is built, since each record is constructed with InitiatorAccount().
void TTransactionFileImporter::PrepareInitiator()
{
    CreateInitiatorAccount();
}

// Returns only when the amount is acceptable; otherwise RefusePayment throws. The first reason
// found wins, so the later tests run only while refusal is still empty. Written is the amount as
// text, used for the decimals and the message; the zero test works on the number converted to
// cents.
void TTransactionFileImporter::CheckAmount(double amount, const QString& written, int number, const QString& name) const
{
    QString refusal = AmountRefusal(amount, written);
    // Passes on what follows the last point: "12.345" hands "345" to the decimals check. Text
    // without a point has no decimals to check.
    if (refusal.isEmpty() && written.contains(u'.'))
        refusal = DecimalsRefusal(written.section(u'.', -1), written);
    if (refusal.isEmpty() && AmountToCents(amount) == 0)
        refusal = QStringLiteral("Der Betrag ist 0,00.");
    if (!refusal.isEmpty())
        RefusePayment(number, name, refusal);
}

// Always throws, so callers rely on not continuing after it. Number counts from 1 in file order.
// Name and reason are filled in by one call, so a percent sign in a name cannot take the place of
// the reason.
void TTransactionFileImporter::RefusePayment(int number, const QString& name, const QString& reason) const
{
    throw EImportException(
        QStringLiteral("Die Datei '%1' wird nicht importiert. Buchung %2 (%3): %4").arg(Path()).arg(number).arg(name, reason));
}

// Empties the list whether it runs to the end or is cancelled, so a second Import without a new
// Prepare hands on nothing. Records handed on before a cancel are not taken back.
void TTransactionFileImporter::HandOn(std::vector<std::unique_ptr<TTransaction>>& records)
{
    for (auto& record : records) {
        if (OnNewRow)
            OnNewRow(RowCounter());
        // Tested after OnNewRow and before OnTransaction, so a cancel made during the row event
        // already spares this record.
        if (Progress().IsCancelled())
            break;
        Progress().StepIt();
        // Replaces the date the record got at conversion, because the execution date may have been
        // changed since then.
        record->Date = m_executionDate;
        if (OnTransaction)
            OnTransaction(*record);
        IncCounter();
        // Frees each record right after its event. A handler gets a reference that is valid only
        // during the call and must copy what it wants to keep.
        record.reset();
    }
    records.clear();
}

// ---- TSEPAXMLImporter ----

TSEPAXMLImporter::TSEPAXMLImporter(QObject* pOwner, TTransactionType pDefaultTransactionType, const QString& pPath)
    : TTransactionFileImporter(pOwner, pDefaultTransactionType, pPath, 0)
{
}

TSEPAXMLImporter::~TSEPAXMLImporter() = default;

// Returns the local name of the first element below the document element, from which the value
// paths of the other methods are built; so it runs before the message object is queried. On the
// way it notes the namespace and the totals the file states about itself, for RecogniseStandard
// and CheckStatedTotals.
QString TSEPAXMLImporter::MessageRoot(const QByteArray& xml)
{
    // The same guards as the message object: no network, no entities, no DTD loading.
    const int options = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;
    // The deleter also frees the tree when one of the refusals below throws.
    std::unique_ptr<xmlDoc, void (*)(xmlDoc*)> doc(xmlReadMemory(xml.constData(), int(xml.size()), nullptr, nullptr, options),
                                                   xmlFreeDoc);
    if (!doc || !xmlDocGetRootElement(doc.get())) {
        const xmlError* error = xmlGetLastError();
        RaiseUnreadable(QStringLiteral("das XML ist nicht wohlgeformt (Zeile %1)").arg(error ? error->line : 0));
    }
    // Its entities would stay unresolved, and the lines using them would be imported empty.
    if (doc->intSubset || doc->extSubset)
        RaiseUnreadable(QStringLiteral("sie enthält eine Dokumenttyp-Deklaration (DOCTYPE), die in keiner SEPA-Datei vorkommt"));
    const xmlNode* document = xmlDocGetRootElement(doc.get());
    m_namespace = document->ns ? QString::fromUtf8(reinterpret_cast<const char*>(document->ns->href)) : QString();
    const xmlNode* message = FirstChildElement(document);
    const xmlNode* header = FirstChildElement(message, QStringLiteral("GrpHdr"));
    // The header's own order count stays 0 and is not used: CheckStatedTotals compares the header
    // with all converted orders.
    m_header = {ElementText(FirstChildElement(header, QStringLiteral("NbOfTxs"))),
                ElementText(FirstChildElement(header, QStringLiteral("CtrlSum"))), 0};
    m_blocks.clear();
    for (const xmlNode* block : ChildElements(message, QStringLiteral("PmtInf"))) {
        // Counts transfers and debits alike, so the same code serves both kinds of message.
        // CheckStatedTotals needs the number to find which of the consecutively stored amounts
        // belong to this block.
        const int orders = int(ChildElements(block, QStringLiteral("CdtTrfTxInf")).size()
                               + ChildElements(block, QStringLiteral("DrctDbtTxInf")).size());
        m_blocks.push_back({ElementText(FirstChildElement(block, QStringLiteral("NbOfTxs"))),
                            ElementText(FirstChildElement(block, QStringLiteral("CtrlSum"))), orders});
    }
    return LocalName(message);
}

// Sets m_standard, on which the debit handling, the purpose codes and the path of the creditor
// identifier depend. The first matching pattern decides; a file that matches none is refused.
void TSEPAXMLImporter::RecogniseStandard()
{
    // A national variant ("pain.001.001.03.ch.02") is known by its namespace only.
    const QString descriptor = m_message->descriptor().isEmpty() ? m_namespace : m_message->descriptor();
    for (const TSEPAStandard standard : {TSEPAStandard::ss001X02, TSEPAStandard::ss001X03, TSEPAStandard::ss008X01,
                                         TSEPAStandard::ss008X02})
        if (MatchesRegEx(TSEPADocument::PatternOf(standard), descriptor)) {
            m_standard = standard;
            return;
        }
    throw EImportException(QStringLiteral("Unknown SEPA PAIN format"));
}

// Takes the first place that holds a sum and refuses the file when neither does. This only reads
// the value; whether it agrees with the payments is tested later by CheckStatedTotals.
void TSEPAXMLImporter::ReadControlSum()
{
    const QString blocksPath = QStringLiteral("/%1/PmtInf/CtrlSum").arg(m_root);
    const QString headerPath = QStringLiteral("/%1/GrpHdr/CtrlSum").arg(m_root);
    // Several blocks: the group header holds the whole file's sum; the message object sums
    // the blocks when it lacks one.
    const QStringList paths = m_blocks.size() > 1 ? QStringList{headerPath, blocksPath} : QStringList{blocksPath, headerPath};
    QString text;
    for (const QString& path : paths)
        if (text.isEmpty())
            text = m_message->value(path).trimmed();
    if (text.isEmpty())
        throw EImportException(QStringLiteral("No Control Sum value found in SEPA XML file"));
    qint64 tenThousandths = 0;
    if (!ParseSepaAmount(text, tenThousandths))
        RaiseUnreadable(QStringLiteral("die Kontrollsumme '%1' ist keine Zahl").arg(text));
    // The parser counts in ten-thousandths: "100.50" arrives as 1005000 and becomes 100.5.
    m_controlSum = double(tenThousandths) / 10000.0;
}

// Looks at the payment block first and then at the first order only. The result goes into the
// single initiator account, so one identifier stands for all debits of the file.
void TSEPAXMLImporter::ReadCreditorIdentifier()
{
    m_creditorIdentifier = m_message->value(QStringLiteral("/%1/PmtInf/CdtrSchmeId/Id/PrvtId/Othr/Id").arg(m_root));
    if (m_creditorIdentifier.isEmpty() && !m_message->orders().empty()) {
        // The older debit standard names the element OthrId, the newer one Othr; the wrong path
        // would find nothing.
        const QString orderPath = m_standard == TSEPAStandard::ss008X01
                                      ? QStringLiteral("/DrctDbtTx/CdtrSchmeId/Id/PrvtId/OthrId/Id")
                                      : QStringLiteral("/DrctDbtTx/CdtrSchmeId/Id/PrvtId/Othr/Id");
        m_creditorIdentifier = m_message->orders().front()->value(orderPath);
    }
}

void TSEPAXMLImporter::ReadExecutionDate()
{
    QDate date = m_message->executionDate();
    // A date that is no calendar day (2026-02-31) or none at all never becomes a booking date.
    if (!date.isValid())
        RaiseUnreadable(QStringLiteral("das Ausführungsdatum der Datei ist kein gültiges Datum"));
    // This one date is replaced by today, in the message as well, so that the importer and a
    // message sent later agree.
    if (date == QDate(1999, 1, 1)) {
        date = Clock::Today();
        m_message->setExecutionDate(date);
    }
    TTransactionFileImporter::SetExecutionDate(TDateTime::FromDate(date));
}

// The order of the steps matters. The root name and the standard come first because the other
// readers build on them; the creditor identifier must be known before the initiator account is
// made; account and date must exist before the orders are converted; and the totals can be
// compared only after that. Lists and counters are cleared first, so a repeated call does not add
// to earlier results.
void TSEPAXMLImporter::Prepare()
{
    TTransactionFileImporter::Prepare();
    m_transactionCount = 0;
    m_controlSum = 0.0;
    m_records.clear();
    m_orderCents.clear();
    // Calls the base method on purpose: the override would also write the date into a message left
    // from an earlier Prepare.
    TTransactionFileImporter::SetExecutionDate(Today());
    QString error;
    const QByteArray xml = ReadWholeFile(Path(), error);
    if (!error.isEmpty())
        RaiseUnreadable(error);
    m_root = MessageRoot(xml);
    try {
        m_message = SepaMessage::loadXml(xml);
        RecogniseStandard();
        m_transactionCount = int(m_message->orders().size());
        ReadControlSum();
        const bool debits = m_standard == TSEPAStandard::ss008X01 || m_standard == TSEPAStandard::ss008X02;
        if (debits)
            ReadCreditorIdentifier();
        ReadExecutionDate();
        // Read once for the whole file and given to each debit in ConvertOrders; for transfers it
        // is false.
        m_debitOrder = debits && SameText(m_message->value(QStringLiteral("/%1/PmtInf/PmtTpInf/LclInstrm/Cd").arg(m_root)),
                                          QStringLiteral("B2B"));
        PrepareInitiator();
        ConvertOrders();
        CheckStatedTotals();
    } catch (const BankingComponentError& failure) {
        RaiseUnreadable(failure.message());
    }
}

// A missing account is treated as an empty IBAN. The check must stay ahead of the last statement,
// which uses account without testing it.
void TSEPAXMLImporter::CreateInitiatorAccount()
{
    const auto account = m_message->orderingAccount();
    const QString iban = account ? account->iban() : QString();
    if (!TTransaction::MatchesGermanIBAN(iban))
        throw EImportException(
            QStringLiteral("Es können nur SEPA-XML-Dateien mit deutschem Inititator-Konto importiert werden."));
    SetInitiatorAccount(std::make_unique<TTransactionAccount>(iban, account->bic(), JoinedName(*account), m_creditorIdentifier));
}

// Fills m_records and m_orderCents in step, one entry per order in the message's order.
// CheckStatedTotals depends on that order to assign amounts to blocks. Any order that cannot be
// converted ends the import of the whole file.
void TSEPAXMLImporter::ConvertOrders()
{
    int number = 0;
    for (const auto& order : m_message->orders()) {
        ++number;
        TTransactionType type = TTransactionType::ttTransaction;
        // Debits are known by the standard alone. Only ss001X03 looks at the purpose code;
        // ss001X02, or an order without a code, stays an ordinary transfer.
        if (m_standard == TSEPAStandard::ss008X01 || m_standard == TSEPAStandard::ss008X02) {
            type = TTransactionType::ttDirectDebit;
        } else if (m_standard == TSEPAStandard::ss001X03) {
            const QString purpose = order->value(QStringLiteral("/Purp/Cd")).trimmed();
            try {
                type = purpose.isEmpty() ? TTransactionType::ttTransaction : TTransaction::GetSEPATransactionTypeOf(purpose);
            } catch (const EConvertError&) {
                RaiseUnreadable(QStringLiteral("der Auftrag %1 hat den unbekannten Zweck-Code '%2'").arg(number).arg(purpose));
            }
        }
        const auto counterparty = order->account();
        const QString name = counterparty ? JoinedName(*counterparty) : QString();
        qint64 tenThousandths = 0;
        if (!ParseSepaAmount(order->amountText(), tenThousandths))
            RefusePayment(number, name,
                          QStringLiteral("Der Betrag \"%1\" ist keine Zahl mit höchstens zwei Nachkommastellen.")
                              .arg(order->amountText()));
        const double amount = double(tenThousandths) / 10000.0;
        CheckAmount(amount, order->amountText(), number, name);
        // Whole cents keep the later totals exact, which sums of doubles would not: "12.34" gives
        // 123400 ten-thousandths and 1234 cents. CheckAmount has to come first, as the division
        // drops anything below a cent.
        m_orderCents.push_back(tenThousandths / 100);
        TTransactionAccount other(counterparty ? counterparty->iban() : QString(), counterparty ? counterparty->bic() : QString(),
                                  name, QString());
        auto record = std::make_unique<TTransaction>(InitiatorAccount(), &other, type, amount,
                                                     PurposeLines(order->remittanceText()), ExecutionDate());
        if (type == TTransactionType::ttDirectDebit) {
            record->MandateReference = order->value(QStringLiteral("/DrctDbtTx/MndtRltdInf/MndtId"));
            const QString signed_ = order->value(QStringLiteral("/DrctDbtTx/MndtRltdInf/DtOfSgntr")).trimmed();
            try {
                record->MandateDate = TSEPADocument::ISODateToDate(signed_);
            } catch (const EConvertError&) {
                RaiseUnreadable(QStringLiteral("das Mandatsdatum '%1' des Auftrags %2 ist kein Datum").arg(signed_).arg(number));
            }
            record->Abbuchungsauftrag = m_debitOrder;
        }
        m_records.push_back(std::move(record));
    }
}

// A count or sum the file leaves out passes; one that is present but unreadable fails just like a
// wrong one. The sum is compared in ten-thousandths: "12.34" reads as 123400 and matches 1234
// cents times 100.
void TSEPAXMLImporter::CheckStated(const TStatedTotals& stated, int orders, qint64 cents) const
{
    bool countRead = false;
    const int count = stated.Count.trimmed().toInt(&countRead);
    if (!stated.Count.isEmpty() && (!countRead || count != orders))
        throw EImportException(
            QStringLiteral("Die Anzahl der Buchungen der SEPA-Datei stimmt nicht mit den Buchungen überein (angegeben: %1, "
                           "enthalten: %2).")
                .arg(stated.Count.trimmed())
                .arg(orders));
    qint64 sum = 0;
    if (!stated.Sum.isEmpty() && (!ParseSepaAmount(stated.Sum, sum) || sum != cents * 100))
        throw EImportException(QStringLiteral("Die Kontrollsumme der SEPA-Datei stimmt nicht mit den Buchungen überein "
                                              "(Kontrollsumme: %1, Summe der Buchungen: %2).")
                                   .arg(stated.Sum.trimmed(), CentsText(cents)));
}

// Walks the amounts block by block. With blocks of 2 and 3 orders, the first covers indexes 0 and
// 1, the second 2 to 4, and the header is then compared with all five.
void TSEPAXMLImporter::CheckStatedTotals() const
{
    qint64 total = 0;
    int first = 0;
    for (const TStatedTotals& block : m_blocks) {
        qint64 blockCents = 0;
        // The second bound keeps the index inside the list should the message object deliver fewer
        // orders than were counted in the XML.
        for (int i = first; i < first + block.Orders && i < int(m_orderCents.size()); ++i)
            blockCents += m_orderCents[std::size_t(i)];
        CheckStated(block, block.Orders, blockCents);
        first += block.Orders;
        total += blockCents;
    }
    CheckStated(m_header, int(m_orderCents.size()), total);
}

// Keeps importer and message on the same date. Before Prepare has loaded a message only the
// importer's date is set.
void TSEPAXMLImporter::SetExecutionDate(TDateTime date)
{
    TTransactionFileImporter::SetExecutionDate(date);
    if (m_message)
        m_message->setExecutionDate(date.ToDate());
}

void TSEPAXMLImporter::Import()
{
    TTransactionFileImporter::Import();
    Progress().SetMax(m_transactionCount);
    HandOn(m_records);
}

// ---- TDTAFileImporter ----

TDTAFileImporter::TDTAFileImporter(QObject* pOwner, TTransactionType pDefaultTransactionType, const QString& pPath)
    : TTransactionFileImporter(pOwner, pDefaultTransactionType, pPath, 0)
    , m_reader(std::make_unique<TQevDTA>())
{
    m_reader->SetShowWarnings(false);
}

TDTAFileImporter::~TDTAFileImporter() = default;

// Checks the file type before anything is reset, then lets the reader run completely; its event
// fills m_records through CollectRecord.
void TDTAFileImporter::Prepare()
{
    if (TImportFile::GetFileType(Path()) != TFileFilters::ffText)
        throw EImportPredictableException(QStringLiteral("Dateianfang entspricht nicht dem DTA-Format."));
    TTransactionFileImporter::Prepare();
    m_controlSum = 0.0;
    m_transactionCount = 0;
    ResetCounter();
    m_records.clear();
    // The handler captures this, which is sound because the reader belongs to the importer and
    // does not outlive it.
    m_reader->OnDTAImport = [this](const QString& name, qint64 konto, qint64 blz, double betrag, const QStringList& vwz,
                                   bool, const QString& key) { CollectRecord(name, konto, blz, betrag, vwz, key); };
    m_reader->SetPath(ExtractFilePath(Path()));
    m_reader->FileName = ExtractFileName(Path());
    try {
        m_reader->PrepareImport();
        TTransactionFileImporter::SetExecutionDate(
            TDateTime::FromDate(std::max(Clock::Today(), m_reader->Ausfuehrungsdatum())));
        // Must precede the reader's Import: CollectRecord falls back on the default type when a
        // record's key is unknown.
        if (m_reader->Lastschriften()) {
            SetDefaultTransactionType(TTransactionType::ttDirectDebit);
            m_debitOrder = m_reader->Abbuchungsauftrag();
        }
        PrepareInitiator();
        // Every C record is read before the first is handed on: a damaged record late in the
        // file must not leave the ones before it imported.
        m_reader->Import();
    } catch (const EDTAException& failure) {
        // Drops the records collected before the failure, so that a later Import cannot hand on
        // part of a damaged file.
        m_records.clear();
        throw EImportException(failure.Message());
    } catch (const BankingComponentError& failure) {
        m_records.clear();
        RaiseUnreadable(failure.message());
    }
}

// Account number and bank code go where the SEPA importer passes IBAN and BIC; the creditor
// identifier stays empty.
void TDTAFileImporter::CreateInitiatorAccount()
{
    SetInitiatorAccount(std::make_unique<TTransactionAccount>(QString::number(m_reader->AuftraggeberKontoNr()),
                                                              QString::number(m_reader->AuftraggeberBLZ()),
                                                              m_reader->AuftraggeberName(), QString()));
}

// Runs once per payment while the reader imports, inside Prepare. A refusal thrown here ends the
// reading of the whole file.
void TDTAFileImporter::CollectRecord(const QString& name, qint64 konto, qint64 blz, double betrag, const QStringList& vwz,
                                     const QString& key)
{
    TTransactionType type = DefaultTransactionType();
    try {
        // An unknown key is no error: the type then stays the default chosen in Prepare.
        type = TTransaction::GetDTATransactionTypeOf(key);
    } catch (const EConvertError&) {
    }
    // The event delivers a number, not the file's text, so the text for the check is formatted
    // from it. The record is not yet in the list, hence the size plus 1 as its number.
    CheckAmount(betrag, FormatFloat(QStringLiteral("0.00"), betrag), int(m_records.size()) + 1, name);
    TTransactionAccount other(QString::number(konto), QString::number(blz), name, QString());
    auto record = std::make_unique<TTransaction>(InitiatorAccount(), &other, type, betrag, vwz, ExecutionDate());
    // Decided per record by its key, unlike in SEPA files, where one flag covers all debits.
    if (type == TTransactionType::ttDirectDebit)
        record->Abbuchungsauftrag = SameText(key, QStringLiteral("04000"));
    m_records.push_back(std::move(record));
}

// The reader is not run again: its count and sum are there since Prepare, and the records are
// waiting in m_records.
void TDTAFileImporter::Import()
{
    TTransactionFileImporter::Import();
    m_controlSum = m_reader->SumBetrag();
    m_transactionCount = m_reader->Count();
    TTransactionFileImporter::SetExecutionDate(TDateTime::FromDate(m_reader->Ausfuehrungsdatum()));
    Progress().SetMax(m_transactionCount);
    HandOn(m_records);
}

// ---- the reader of the files sent online ----

namespace {

// Gives the sending code a prepared importer behind a small interface and owns it. Import is not
// called here, so the converted records are never handed on; Prepare served to check the file and
// load the message.
class TSEPAImporterSendFile : public ISepaSendFile
{
public:
    explicit TSEPAImporterSendFile(std::unique_ptr<TSEPAXMLImporter> importer) : m_importer(std::move(importer)) {}

    double ControlSum() const override { return m_importer->ControlSum(); }
    int TransactionCount() const override { return m_importer->TransactionCount(); }
    QDate ExecutionDate() const override { return m_importer->ExecutionDate().ToDate(); }
    // Goes through the SEPA override, so the message to be sent gets the new date too.
    void SetExecutionDate(const QDate& date) override { m_importer->SetExecutionDate(TDateTime::FromDate(date)); }
    std::shared_ptr<SepaMessage> Message() const override { return m_importer->Message(); }

private:
    std::unique_ptr<TSEPAXMLImporter> m_importer;
};

// Makes a new importer for each path and keeps no state, so one instance can serve all files.
// Refusals from the importer's Prepare pass through to the caller, who then gets no send file.
class TSEPAImporterLoader : public ISepaFileLoader
{
public:
    std::unique_ptr<ISepaSendFile> Prepare(const QString& path) override
    {
        // Without a QObject owner the unique_ptr is the only one to delete it.
        auto importer = std::make_unique<TSEPAXMLImporter>(nullptr, TTransactionType::ttTransaction, path);
        importer->Prepare();
        return std::make_unique<TSEPAImporterSendFile>(std::move(importer));
    }
};

// The module's initialisation: payments cannot call storage, so storage offers its reader.
const bool kSEPAImporterRegistered = (RegisterSEPAImporterForSending(), true);

} // namespace

// Also called while static objects are initialised, through the constant above; the comma
// expression there merely gives that constant a value.
void RegisterSEPAImporterForSending()
{
    RegisterSepaFileLoader(std::make_shared<TSEPAImporterLoader>());
}
