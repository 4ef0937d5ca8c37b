/*
 * Turns a DTAUS file, a SEPA file or a balance query into order segments, runs them in one dialog
 * with the bank and condenses the replies into a code and a text for the user. SendDTA and
 * SendSepaFile share SendFile, which puts the order first and a balance query second;
 * GetAccountBalance sends the query alone. Both paths meet in RunSegments, where the reply to the
 * first segment decides the code: -1 stands for a cancelled dialog, and 9000 or more for failure.
 * A SEPA file loader must be registered before a SEPA file can be sent.
 */
#include "payments/HBCIBanking.h"

#include "framework/Qev.Debug.h"
#include "framework/Qev.StrUtils.h"
#include "payments/HBCIBanking_p.h"
#include "platform/banking/BankingComponentError.h"
#include "platform/clock/Clock.h"
#include "platform/rtl/FormatSettings.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>

using HBCIBankingParts::ErrorText;

namespace {

/// Ends an open dialog after a failure; a failure of the ending itself must not hide the
/// first one.
void EndDialogQuietly(THBCIDialog& dialog)
{
    try {
        if (dialog.IsOpen())
            dialog.EndDialog();
    } catch (const std::exception& error) {
        TDebug::Log(QStringLiteral("dialog.EndDialog: ") + ErrorText(error));
    }
}

const QString kNoContact = QStringLiteral("There was no contact given");
const QString kDialogAborted = QStringLiteral("The dialog was aborted");
// Negative, so it lies outside the code ranges that ResultOfCode sorts and needs its own test
// there.
constexpr int kUserCancelled = -1;
// From this value up RunSegments returns false. It also serves as the code when a reply holds no
// transaction at all.
constexpr int kFailureCode = 9000;
// The value of the dialog's state() at which IsOpen answers true.
constexpr int kDialogOpen = 4;

// The static is built on the first call, so a registration made during static initialization
// elsewhere already finds it. It holds null until RegisterSepaFileLoader assigns through the
// returned reference.
std::shared_ptr<ISepaFileLoader>& RegisteredSepaFileLoader()
{
    static std::shared_ptr<ISepaFileLoader> loader;
    return loader;
}

QString FileNotFoundText(const QString& path)
{
    return Format(QStringLiteral("File %s was not found"), {path});
}

QString NotSupportedText(const QString& orders)
{
    return Format(QStringLiteral("Your bank does not support the requested action (%s).\r\n"
                                 "A synchronization of your online banking might solve this problem."),
                  {orders});
}

/// FinTS writes amounts with "," whatever the user's settings.
double FinTSAmount(const QString& text)
{
    // The copy is needed because replace() changes the string it is called on. "1234,56" becomes
    // 1234.56; a text that does not parse, an empty one included, gives 0.
    return QString(text).replace(QLatin1Char(','), QLatin1Char('.')).toDouble();
}

/// The shortest text that reads back as the value, with "," as FinTS wants it.
QString FinTSAmountText(double value)
{
    // QString::number always writes ".", so one replacement is enough: 1250.5 becomes "1250,5".
    // The 'f' format keeps large sums out of exponent notation.
    return QString::number(value, 'f', QLocale::FloatingPointShortest).replace(QLatin1Char('.'), QLatin1Char(','));
}

// Sorts a reply code into the result shown to the caller. 20 is a success, 1040 an information and
// 3920 a warning. What falls outside the ranges, such as 2500 or 9000, counts as a failure, so an
// unexpected code is not taken for a success.
THBCIResult ResultOfCode(int code)
{
    if (code == kUserCancelled)
        return THBCIResult::hrUserCancel;
    if (code >= 0 && code <= 999)
        return THBCIResult::hrSuccess;
    if (code >= 1000 && code <= 1999)
        return THBCIResult::hrInformation;
    if (code >= 3000 && code <= 3999)
        return THBCIResult::hrWarning;
    return THBCIResult::hrFailure;
}

/// No order segment: the reason goes to the log and, in place of the "not found" text set
/// before, to the user.
std::shared_ptr<ISegment> RefusedOrder(const QString& where, const QString& reason, QString& pResultMessage)
{
    TDebug::Log(where + QStringLiteral(": ") + reason);
    pResultMessage = reason;
    return nullptr;
}

// A debugging aid that must not change the outcome of a send: without an active debug log it does
// nothing, and a BankingComponentError while saving is only logged.
void SaveSentSegments(const ISegments& segments)
{
    if (!TDebug::Active())
        return;
    // Beside the debug log, where whoever reads the log looks; the log may not have
    // written its first line, and so made its folder, yet.
    const QDir folder = QFileInfo(TDebug::GetLogFileName()).dir();
    QDir().mkpath(folder.path());
    try {
        segments.saveToFile(folder.filePath(QStringLiteral("SentSegment.txt")));
    } catch (const BankingComponentError& error) {
        TDebug::Log(QStringLiteral("SentSegment.txt: ") + error.message());
    }
}

} // namespace

// Replaces the loader registered before. Passing null removes it, after which
// CreateSegmentSendSEPAFile refuses its files with a message.
void RegisterSepaFileLoader(std::shared_ptr<ISepaFileLoader> loader)
{
    RegisteredSepaFileLoader() = std::move(loader);
}

// m_customer is built from the member because the parameter has already been moved from. Members
// are initialized in the order of their declaration, so m_contact has to stay declared ahead of
// m_customer.
THBCIDialog::THBCIDialog(std::shared_ptr<IContact> pContactOrCustomer)
    : m_contact(std::move(pContactOrCustomer))
    , m_customer(m_contact)
{
}

// Returns false when the contact hands back no dialog, which RunSegments reports as cancelled by
// the user. Either this or NewDialogUI must have returned true before BeginDialog, ExecuteSegment
// or EndDialog is called, since those use m_dialog without a test.
bool THBCIDialog::NewDialog(const QString& pPassphrase)
{
    m_dialog = m_contact->openDialog(pPassphrase);
    return m_dialog != nullptr;
}

bool THBCIDialog::NewDialogUI()
{
    m_dialog = m_contact->openDialogAsking();
    return m_dialog != nullptr;
}

std::shared_ptr<IReply> THBCIDialog::BeginDialog()
{
    // A contact without a customer ID logs in with its user ID in that place.
    const QString customerId = m_customer.GetCustomerID();
    return m_dialog->begin(1, customerId.isEmpty() ? m_customer.GetUserID() : customerId, 0);
}

std::shared_ptr<IReply> THBCIDialog::ExecuteSegment(const std::shared_ptr<ISegment>& pSegment)
{
    return m_dialog->execute(pSegment);
}

std::shared_ptr<IReply> THBCIDialog::EndDialog()
{
    return m_dialog->end();
}

// Can be called at any time, even before a dialog was created, and so guards the calls of
// EndDialog.
bool THBCIDialog::IsOpen() const
{
    return m_dialog && m_dialog->state() == kDialogOpen;
}

// Writes the sender's account into the order. Both arguments are checked before the first field is
// set, so a refused call leaves the segment unchanged.
void THBCIBanking::FillAccountFields(const std::shared_ptr<IAccount>& pAccount, const std::shared_ptr<ISegment>& pSegment)
{
    if (!pAccount)
        throw EInvalidOperation(QStringLiteral("Account must be set"));
    if (!pSegment)
        throw EInvalidOperation(QStringLiteral("Segment must be set"));
    const QString field = QStringLiteral("AuftraggeberKontoverbindung1");
    pSegment->setText(field, QStringLiteral("Kontonummer1"), pAccount->number());
    pSegment->setText(field, QStringLiteral("Unterkontomerkmal1"), pAccount->subAccount());
    pSegment->setText(field, QStringLiteral("Laenderkennzeichen1"), pAccount->countryCode());
    pSegment->setText(field, QStringLiteral("Kreditinstitutcode1"), pAccount->bankCode());
    // Without SEPA data the IBAN and BIC fields stay as they were, and the national account number
    // and bank code identify the account.
    if (!pAccount->hasSepaData())
        return;
    pSegment->setText(field, QStringLiteral("IBAN1"), pAccount->iban());
    pSegment->setText(field, QStringLiteral("BIC1"), pAccount->bic());
}

// Returns null with the reason in pResultMessage. After a success the message still holds the "not
// found" text set at the start, so it means something only together with null; in SendFile,
// RunSegments overwrites it.
std::shared_ptr<ISegment> THBCIBanking::CreateDTASegment(const std::shared_ptr<IContact>& pContact,
                                                         const std::shared_ptr<IAccount>& pAccount,
                                                         const QString& pFileName, QString& pResultMessage)
{
    pResultMessage = FileNotFoundText(pFileName);
    if (!QFileInfo(pFileName).isFile())
        return nullptr;
    try {
        const auto file = GetBanking()->createDtausFile();
        file->load(pFileName);
        // The file's type picks the order: GK leads to HKSUB and LK to HKSLA, each only if it is
        // supported for the contact. An unknown type and an unsupported order end in the same
        // message, which names both codes.
        const QString type = file->type();
        QString code;
        if (type == QLatin1String("GK") && SupportesTransactionSegment(pContact, QStringLiteral("HKSUB")))
            code = QStringLiteral("HKSUB");
        else if (type == QLatin1String("LK") && SupportesTransactionSegment(pContact, QStringLiteral("HKSLA")))
            code = QStringLiteral("HKSLA");
        else {
            pResultMessage = NotSupportedText(QStringLiteral("HKSUB, HKSLA"));
            return nullptr;
        }
        // Creating the segment can still yield null after the support test, so the result is
        // checked again, this time naming the one code chosen.
        auto segment = CreateTransactionSegment(pContact, pAccount, code);
        if (!segment) {
            pResultMessage = NotSupportedText(code);
            return nullptr;
        }
        segment->setDtausFile(QStringLiteral("DTADatensatz1"), 1, file);
        // The older direct-debit order has no sender account fields.
        if (code == QLatin1String("HKSUB") || segment->version() > 4)
            FillAccountFields(pAccount, segment);
        return segment;
    } catch (const BankingComponentError& error) {
        return RefusedOrder(QStringLiteral("THBCIBanking.CreateDTASegment"), error.message(), pResultMessage);
    } catch (const Exception& error) {
        return RefusedOrder(QStringLiteral("THBCIBanking.CreateDTASegment"), error.Message(), pResultMessage);
    }
}

// Follows the same contract as CreateDTASegment: null comes with a reason, and the message has no
// meaning after a success. Reading the file has its own try block, apart from building the order,
// and its failures are not logged here.
std::shared_ptr<ISegment> THBCIBanking::CreateSegmentSendSEPAFile(const std::shared_ptr<IContact>& pContact,
                                                                  const std::shared_ptr<IAccount>& pAccount,
                                                                  const QString& pSEPAFilePath,
                                                                  QString& pResultMessage)
{
    pResultMessage = FileNotFoundText(pSEPAFilePath);
    if (!QFileInfo(pSEPAFilePath).isFile())
        return nullptr;
    std::unique_ptr<ISepaSendFile> file;
    try {
        // This copy of the shared pointer keeps the loader alive during Prepare, even if another
        // one is registered meanwhile.
        const auto loader = RegisteredSepaFileLoader();
        if (!loader)
            throw EInvalidOperation(QStringLiteral("No SEPA file reader registered"));
        file = loader->Prepare(pSEPAFilePath);
    } catch (const Exception& error) {
        pResultMessage = error.Message();
        return nullptr;
    }
    try {
        QString code;
        // The date is tested before the number of transactions. A file dated tomorrow becomes
        // HKCME even with one transaction; dated today, it becomes HKCCS with one transaction and
        // HKCCM with five.
        if (file->ExecutionDate() > Clock::Today()) {
            if (!SupportesTransactionSegment(pContact, QStringLiteral("HKCME"))) {
                pResultMessage = NotSupportedText(QStringLiteral("HKCME"));
                return nullptr;
            }
            code = QStringLiteral("HKCME");
        } else if (file->TransactionCount() < 2) {
            // A single order due now travels without a requested date.
            file->SetExecutionDate(QDate(1999, 1, 1));
            code = QStringLiteral("HKCCS");
        } else {
            if (!SupportesTransactionSegment(pContact, QStringLiteral("HKCCM"))) {
                pResultMessage = NotSupportedText(QStringLiteral("HKCCM"));
                return nullptr;
            }
            code = QStringLiteral("HKCCM");
        }
        auto segment = CreateTransactionSegment(pContact, pAccount, code);
        if (!segment) {
            pResultMessage = NotSupportedText(code);
            return nullptr;
        }
        // The message has to be attached first, because the segment that receives the control sum
        // below is obtained from it through attachedSegment().
        const auto message = file->Message();
        message->attachToSegment(segment);
        FillAccountFields(pAccount, segment);
        const auto messageSegment = message->attachedSegment();
        messageSegment->setText(QStringLiteral("Summenfeld1"), QStringLiteral("Wert1"), FinTSAmountText(file->ControlSum()));
        // pAccount can be used without a test here, as FillAccountFields has thrown for a null
        // account.
        messageSegment->setText(QStringLiteral("Summenfeld1"), QStringLiteral("Waehrung1"), pAccount->currency());
        return segment;
    } catch (const BankingComponentError& error) {
        return RefusedOrder(QStringLiteral("THBCIBanking.CreateSegmentSendSEPAFile"), error.message(), pResultMessage);
    } catch (const Exception& error) {
        return RefusedOrder(QStringLiteral("THBCIBanking.CreateSegmentSendSEPAFile"), error.Message(), pResultMessage);
    }
}

// Null means that no balance can be asked for. SendFile then sends its order without the query,
// while GetAccountBalance gives up with a hint to synchronize.
std::shared_ptr<ISegment> THBCIBanking::CreateBalanceSegment(const std::shared_ptr<IContact>& pContact,
                                                             const std::shared_ptr<IAccount>& pAccount)
{
    auto segment = CreateTransactionSegment(pContact, pAccount, QStringLiteral("HKSAL"));
    if (!segment)
        return nullptr;
    try {
        FillAccountFields(pAccount, segment);
    } catch (const EInvalidOperation&) {
        // A missing account, for which FillAccountFields throws, is turned into the same null as
        // an unavailable order.
        return nullptr;
    }
    segment->setText(QStringLiteral("Kontowaehrung1"), 1, pAccount->currency());
    segment->setBoolean(QStringLiteral("AlleKonten1"), 1, false);
    return segment;
}

// Adds to pCode and pText instead of resetting them, so several segments can be gathered in one
// result. pCode ends as the highest code counted, and the texts are joined in the order of the
// groups.
void THBCIBanking::EvaluateFeedback(const std::shared_ptr<ISegment>& pSegment, int pThreshold, int& pCode,
                                    QString& pText)
{
    const bool hirmsWithFlag = pSegment->code() == QLatin1String("HIRMS") && pSegment->flag();
    // Reading starts at group 2 and stops at the first group without a code, so groups after a gap
    // are not seen.
    for (int group = 2; group <= 100; ++group) {
        const QString codeText = pSegment->text(group, 1);
        if (codeText.isEmpty())
            break;
        bool numeric = false;
        // Codes are compared as numbers, so leading zeros vanish: "0020" becomes 20.
        const int code = codeText.toInt(&numeric);
        // Signature segments hold no codes in their groups.
        if (!numeric)
            continue;
        if (hirmsWithFlag && code == 3040 && !pSegment->text(group, 4).isEmpty())
            continue;
        // Skipped codes add neither text nor value. With a threshold of 3000, the codes 0020, 3060
        // and 3920 leave only 3920 and its text, which ResultOfCode later maps to a warning.
        if (code < pThreshold || code == 3060 || code == 9050)
            continue;
        pText = AppendWithSeparator(pText, pSegment->text(group, 3), QStringLiteral(" "));
        pCode = std::max(pCode, code);
    }
}

// Used when the order has no feedback of its own: the message as a whole is evaluated, and the
// feedback in its other parts is added as text.
void THBCIBanking::EvaluateMessage(const std::shared_ptr<IReply>& pReply, int pThreshold, int& pCode, QString& pText)
{
    if (const auto feedback = pReply->feedbackSegment()) {
        EvaluateFeedback(feedback, pThreshold, pCode, pText);
    } else {
        pText = AppendWithSeparator(pText, QStringLiteral("Keine Rückmeldung vom Kreditinstitut!"), QStringLiteral(" "));
        pCode = std::min(pCode, kFailureCode);
    }
    if (pCode == 0)
        pCode = 10;
    // The segments below contribute text only. Their codes go into this throwaway variable, so
    // they cannot change the pCode settled above.
    int ignored = 0;
    const auto addText = [&](const std::shared_ptr<ISegment>& segment) {
        if (segment)
            EvaluateFeedback(segment, pThreshold, ignored, pText);
    };
    for (const SignatureSegments& signature : pReply->signatures()) {
        addText(signature.head);
        addText(signature.closing);
    }
    for (const TransactionEntry& entry : pReply->transactions())
        addText(entry.feedback);
    for (const auto& segment : pReply->segments())
        if (segment && segment->code() == QLatin1String("HIRMS"))
            addText(segment);
}

// Clears both outputs first, then judges the reply by its first transaction alone; later
// transactions do not influence the code.
void THBCIBanking::EvaluateSegmentReply(const std::shared_ptr<IReply>& pReply, int& pCode, QString& pText)
{
    pCode = 0;
    pText.clear();
    const auto transactions = pReply->transactions();
    if (transactions.empty()) {
        pCode = kFailureCode;
        pText = QStringLiteral("Transaction segment not available.");
        return;
    }
    const TransactionEntry& entry = transactions.front();
    // With an answer to the order, notes below 3000 say nothing the user needs.
    const int threshold = entry.replySegments.empty() ? 0 : 3000;
    // Without feedback on the order itself, the whole message is read with threshold 0, so that
    // low codes and their texts are kept as well.
    if (!entry.feedback)
        EvaluateMessage(pReply, 0, pCode, pText);
    else
        EvaluateFeedback(entry.feedback, threshold, pCode, pText);
}

// The segment parameter is unnamed because the result depends on the reply alone.
void THBCIBanking::EvaluateReport(const std::shared_ptr<IReply>& pReply, const std::shared_ptr<ISegment>&,
                                  int& pCode, QString& pText)
{
    EvaluateSegmentReply(pReply, pCode, pText);
    TDebug::Log(QStringLiteral("Report Result : ") + pText + QStringLiteral(" with returnCode: ") + QString::number(pCode));
}

// Runs the segments in order within one dialog and appends one reply per segment to pReplies. True
// does not prove that something was sent: a cancelled dialog also returns true, with pCode at -1
// and no replies, so callers must look at those too. Failures while opening the dialog or running
// the segments are thrown as EHBCISendException.
bool THBCIBanking::RunSegments(const std::shared_ptr<IContact>& pContact, const std::shared_ptr<ISegments>& pSegments,
                               const QString& pPassphrase, int& pCode, std::vector<std::shared_ptr<IReply>>& pReplies,
                               QString& pText)
{
    pText = kNoContact;
    // Must come before the dialog is constructed, as THBCIDialog uses its contact without a test.
    if (!pContact)
        return false;
    THBCIDialog dialog(pContact);
    bool opened = false;
    try {
        // An empty passphrase means that none was supplied, so the contact is told to ask for it.
        opened = pPassphrase.isEmpty() ? dialog.NewDialogUI() : dialog.NewDialog(pPassphrase);
    } catch (const std::exception& error) {
        throw EHBCISendException(ErrorText(error));
    }
    if (!opened) {
        pCode = kUserCancelled;
        pText = kDialogAborted;
        return true;
    }
    // Whatever fails while the segments run, the dialog with the bank is ended and the
    // failure becomes the send's error with its text.
    QString failure;
    try {
        dialog.BeginDialog();
        for (int i = 0; i < pSegments->count(); ++i)
            pReplies.push_back(dialog.ExecuteSegment(pSegments->item(i)));
    } catch (const std::exception& error) {
        failure = ErrorText(error);
    } catch (...) {
        failure = QStringLiteral("Unbekannter Fehler während der Übertragung.");
    }
    // A null string stands for "nothing failed". Testing isNull() and not isEmpty() means that an
    // error whose text is empty but not null still counts.
    if (!failure.isNull()) {
        TDebug::Log(QStringLiteral("dialog.ExecuteSegment: ") + failure);
        EndDialogQuietly(dialog);
        throw EHBCISendException(failure);
    }
    // The dialog is ended before the replies are evaluated, so the early return below leaves no
    // dialog open.
    if (dialog.IsOpen())
        dialog.EndDialog();
    // pCode is left untouched on this path. A caller that started it at 0 must therefore test the
    // first reply before it reads the code.
    if (pReplies.empty() || !pReplies.front()) {
        pText = QStringLiteral("The given TAN seems to be invalid");
        return false;
    }
    SaveSentSegments(*pSegments);
    EvaluateReport(pReplies.front(), pSegments->item(0), pCode, pText);
    return pCode < kFailureCode;
}

// Wraps one segment in a list for RunSegments and hands back its reply. pReply is null when
// nothing came back, which includes a cancelled dialog, although the return value is true then.
bool THBCIBanking::RunSingleSegment(const std::shared_ptr<IContact>& pContact, const std::shared_ptr<ISegment>& pSegment,
                                    const QString& pPassphrase, int& pCode, std::shared_ptr<IReply>& pReply,
                                    QString& pText)
{
    const auto segments = GetBanking()->createSegments();
    segments->add(pSegment, 0);
    std::vector<std::shared_ptr<IReply>> replies;
    const bool success = RunSegments(pContact, segments, pPassphrase, pCode, replies, pText);
    pReply = replies.empty() ? nullptr : replies.front();
    return success;
}

THBCIResult THBCIBanking::SendFile(const std::shared_ptr<IContact>& pContact, const std::shared_ptr<IAccount>& pAccount,
                                   const QString& pFileName, QString& pResultMessage, bool pSEPA,
                                   const QString& pPassphrase)
{
    pResultMessage = kNoContact;
    if (!pContact)
        return THBCIResult::hrFailure;
    std::shared_ptr<ISegments> segments;
    try {
        const auto order = pSEPA ? CreateSegmentSendSEPAFile(pContact, pAccount, pFileName, pResultMessage)
                                 : CreateDTASegment(pContact, pAccount, pFileName, pResultMessage);
        // The function that refused the order has already put its reason into pResultMessage.
        if (!order)
            return THBCIResult::hrFailure;
        segments = GetBanking()->createSegments();
        // The order has to stay at index 0: RunSegments evaluates the first reply, and the balance
        // is read from the second one below.
        segments->add(order, 0);
        // Without a balance query the order goes alone.
        if (const auto balance = CreateBalanceSegment(pContact, pAccount))
            segments->add(balance, 1);
    } catch (const std::exception& error) {
        // Whatever fails while the orders are put together, nothing was sent.
        pResultMessage = ErrorText(error);
        return THBCIResult::hrFailure;
    }

    int code = 0;
    std::vector<std::shared_ptr<IReply>> replies;
    try {
        // The return value is not needed, because code and replies tell a cancelled dialog, a
        // missing reply and a failure code apart.
        RunSegments(pContact, segments, pPassphrase, code, replies, pResultMessage);
    } catch (const std::exception& error) {
        pResultMessage = AppendWithSeparator(ErrorText(error), Format(QStringLiteral("Code: %d"), {code}),
                                             QStringLiteral("\r\n"));
        return THBCIResult::hrFailure;
    }
    if (code == kUserCancelled)
        return THBCIResult::hrUserCancel;
    // This test must precede ResultOfCode. Without a reply the code is still 0, which would be
    // mapped to a success.
    if (replies.empty() || !replies.front())
        return THBCIResult::hrFailure;

    const THBCIResult result = ResultOfCode(code);
    // Only warnings and failures show their number. A code of 3920 adds "Code: 3920" to the text,
    // while 20 leaves the text as it is.
    if (result == THBCIResult::hrWarning || result == THBCIResult::hrFailure)
        pResultMessage = AppendWithSeparator(pResultMessage, Format(QStringLiteral("Code: %d\r\n"), {code}),
                                             QStringLiteral("\r\n"));
    // The second reply exists only if a balance query was sent along. It adds text to the message
    // but cannot change the result, which belongs to the order.
    if (replies.size() > 1 && replies[1]) {
        const auto transactions = replies[1]->transactions();
        if (!transactions.empty())
            pResultMessage += QStringLiteral("\r\n")
                + Format(QStringLiteral("Der aktuelle Kontostand beträgt:\r\n%s"),
                         {GetAccountBalanceResponse(transactions.front().replySegments)});
    }
    return result;
}

THBCIResult THBCIBanking::SendDTA(const std::shared_ptr<IContact>& pContact, const std::shared_ptr<IAccount>& pAccount,
                                  const QString& pFileName, QString& pResultMessage, const QString& pPassphrase)
{
    return SendFile(pContact, pAccount, pFileName, pResultMessage, false, pPassphrase);
}

THBCIResult THBCIBanking::SendSepaFile(const std::shared_ptr<IContact>& pContact, const std::shared_ptr<IAccount>& pAccount,
                                       const QString& pFileName, QString& pResultMessage, const QString& pPassphrase)
{
    return SendFile(pContact, pAccount, pFileName, pResultMessage, true, pPassphrase);
}

// Gives one line per balance segment, or a fixed sentence when there are none, so the text is
// never empty.
QString THBCIBanking::GetAccountBalanceResponse(const std::vector<std::shared_ptr<ISegment>>& pSegments)
{
    QStringList lines;
    for (const auto& segment : pSegments) {
        const QString field = QStringLiteral("SaldoGebucht1");
        const double amount = FinTSAmount(segment->text(field, QStringLiteral("Wert1")));
        const bool credit = segment->text(field, QStringLiteral("SollHabenKennzeichen1")) == QLatin1String("C");
        // Only the mark "C" counts as credit; any other value, an empty one included, puts a minus
        // in front of the amount.
        lines << (credit ? QString() : QStringLiteral("-")) + Format(QStringLiteral("%.2f €"), {amount});
    }
    if (lines.isEmpty())
        return QStringLiteral("Der Kontostand konnte nicht abgefragt werden.");
    return lines.join(QStringLiteral("\r\n"));
}

// Returns true only if at least one balance segment came back. pResult holds a text for the user
// in either case.
bool THBCIBanking::GetAccountBalance(const std::shared_ptr<IContact>& pContact, const std::shared_ptr<IAccount>& pAccount,
                                     QString& pResult, const QString& pPassphrase)
{
    // Preset for the return just below, when no balance order can be built; the later paths
    // replace it.
    pResult = QStringLiteral("A synchronization of your online banking might solve this problem.");
    const auto segment = CreateBalanceSegment(pContact, pAccount);
    if (!segment)
        return false;
    int code = 0;
    std::shared_ptr<IReply> reply;
    QString text;
    try {
        // The test of reply is needed besides the return value: a cancelled dialog returns true
        // without a reply, and its text then becomes the result.
        if (!RunSingleSegment(pContact, segment, pPassphrase, code, reply, text) || !reply) {
            pResult = text;
            return false;
        }
    } catch (const EHBCISendException& error) {
        pResult = error.Message();
        return false;
    }
    const auto transactions = reply->transactions();
    const std::vector<std::shared_ptr<ISegment>> balances =
        transactions.empty() ? std::vector<std::shared_ptr<ISegment>>() : transactions.front().replySegments;
    pResult = GetAccountBalanceResponse(balances);
    // A simulated bank says so in every answer, this one included.
    const QString notice = GetBanking()->answerNotice();
    if (!notice.isEmpty())
        pResult = notice + QStringLiteral(": ") + pResult;
    // An answer without balances has still set pResult to the sentence that the balance could not
    // be queried, but it is reported as a failure.
    return !balances.empty();
}
