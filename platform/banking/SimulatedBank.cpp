/*
 * Plays the bank's side of online banking from a JSON fixture. A contact is synchronised from the
 * fixture's users and bank parameters; openDialog settles the PIN and returns a dialog, on which
 * begin must run before execute. Each segment that gets through execute is recorded in the bank
 * and then answered from the scripted replies. Dialogs share their bank, so the record and the
 * count of replies given carry on from one dialog to the next. Error texts in the fixture make the
 * matching step throw.
 */
#include "platform/banking/SimulatedBank.h"

#include "platform/banking/BankReply.h"
#include "platform/banking/BankingComponentError.h"
#include "platform/banking/BankingUi.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

#include <stdexcept>

namespace {

const QString kDialogOpen = QStringLiteral("4");

// Gives a feedback segment with a single group in the JSON form SegmentFromJson reads, so that
// built-in answers take the same way through ReplyFromJson as scripted ones.
QJsonObject FeedbackJson(const QString& code, const QString& text)
{
    return {{QStringLiteral("code"), QStringLiteral("HIRMG")},
            {QStringLiteral("version"), 2},
            {QStringLiteral("groups"), QJsonArray{QJsonObject{{QStringLiteral("code"), code}, {QStringLiteral("text"), text}}}}};
}

// Anything but an object, a missing key included, counts as no segment.
std::shared_ptr<ISegment> OptionalSegment(const QJsonValue& value)
{
    return value.isObject() ? SegmentFromJson(value.toObject()) : nullptr;
}

// Builds a reply from its script; "none": true stands for no reply at all and gives null. The
// request is attached to each transaction entry and is null for the replies to begin and end.
std::shared_ptr<IReply> ReplyFromJson(const QJsonObject& json, const std::shared_ptr<ISegment>& request)
{
    if (json.value(QLatin1String("none")).toBool())
        return nullptr;
    auto reply = std::make_shared<Reply>();
    // Lists a segment and passes it on, so the flat list and the reply's structured parts share
    // the same object. Null is passed on but not listed. The list follows the order of the calls:
    // feedback, signatures, transactions, then loose segments.
    const auto keep = [&reply](const std::shared_ptr<ISegment>& segment) {
        if (segment)
            reply->segmentList.push_back(segment);
        return segment;
    };
    reply->feedback = keep(OptionalSegment(json.value(QLatin1String("feedback"))));
    for (const QJsonValue& pair : json.value(QLatin1String("signatures")).toArray()) {
        const QJsonArray segments = pair.toArray();
        // Braces evaluate left to right, which keeps the pair's order in the segment list. An
        // array with one entry gives null as the second half, since at(1) is then undefined.
        reply->signatureList.push_back({keep(OptionalSegment(segments.at(0))), keep(OptionalSegment(segments.at(1)))});
    }
    for (const QJsonValue& value : json.value(QLatin1String("transactions")).toArray()) {
        const QJsonObject entry = value.toObject();
        // Even an empty JSON object yields an entry that carries the request, without reply
        // segments or feedback; the default answer in replyFor relies on this.
        TransactionEntry transaction{request, {}, nullptr};
        for (const QJsonValue& segment : entry.value(QLatin1String("replySegments")).toArray())
            transaction.replySegments.push_back(keep(SegmentFromJson(segment.toObject())));
        transaction.feedback = keep(OptionalSegment(entry.value(QLatin1String("feedback"))));
        reply->transactionList.push_back(transaction);
    }
    // These belong to no transaction and are found only in the segment list.
    for (const QJsonValue& segment : json.value(QLatin1String("segments")).toArray())
        keep(SegmentFromJson(segment.toObject()));
    return reply;
}

// The text recorded for a field: strings as they are, flags as "J" or "N". Other kinds give an
// empty string, so the field's key still shows up in the record.
QString FieldText(const SegmentValue& value)
{
    if (const auto* text = std::get_if<QString>(&value))
        return *text;
    if (const auto* flag = std::get_if<bool>(&value))
        return *flag ? QStringLiteral("J") : QStringLiteral("N");
    return {};
}

// A dialog is open while its state is 4: begin sets that, end sets 0, and execute takes the next
// state from the script. A wrong PIN does not stop begin; it shows only in the replies to executed
// segments. The shared pointer keeps the bank alive as long as the dialog.
class SimulatedDialog : public IDialog
{
public:
    SimulatedDialog(std::shared_ptr<SimulatedBank> bank, bool rightPin)
        : m_bank(std::move(bank)), m_rightPin(rightPin) {}

    std::shared_ptr<IReply> begin(int, const QString&, int) override
    {
        m_state = 4;
        return ReplyFromJson(QJsonObject{{QStringLiteral("feedback"), FeedbackJson(QStringLiteral("0010"), QStringLiteral("Dialog initialisiert."))}}, nullptr);
    }

    std::shared_ptr<IReply> execute(const std::shared_ptr<ISegment>& segment) override
    {
        if (m_state != 4)
            throw BankingComponentError(QStringLiteral("The dialog is not open"));
        if (!segment)
            return nullptr;
        // Read anew for each segment. The scripted failures and the TAN prompt come before record,
        // so a segment that fails or is cancelled there is neither recorded nor uses up a reply.
        const QJsonObject script = m_bank->dialogScript();
        const QString error = script.value(QLatin1String("executeError")).toString();
        if (!error.isEmpty())
            throw BankingComponentError(error);
        const QString fault = script.value(QLatin1String("executeFault")).toString();
        // Not a BankingComponentError, so it passes by handlers that catch only that type.
        if (!fault.isEmpty())
            throw std::runtime_error(fault.toStdString());
        const QJsonArray tanFor = script.value(QLatin1String("tanFor")).toArray();
        // The user is asked only when the segment's code is listed; a refused prompt ends the call
        // with an error.
        if (tanFor.contains(segment->code()) && !BankingPrompt::askTan(segment->describe()))
            throw BankingComponentError(QStringLiteral("TAN-Eingabe abgebrochen."));
        m_bank->record(*segment);
        // Without a script entry the dialog stays open. With 0, this segment is still answered,
        // but the next execute throws until begin is called again.
        m_state = script.value(QLatin1String("stateAfterExecute")).toInt(4);
        return m_bank->replyFor(segment, m_rightPin);
    }

    int state() const override { return m_state; }

    // Does not ask for an open dialog: the bank notes the end even if begin never ran.
    std::shared_ptr<IReply> end() override
    {
        m_state = 0;
        m_bank->noteDialogEnded();
        return ReplyFromJson(QJsonObject{{QStringLiteral("feedback"), FeedbackJson(QStringLiteral("0100"), QStringLiteral("Dialog beendet."))}}, nullptr);
    }

private:
    std::shared_ptr<SimulatedBank> m_bank;
    bool m_rightPin;
    int m_state = 0;
};

} // namespace

SimulatedBank::SimulatedBank(QJsonObject fixture)
    : m_fixture(std::move(fixture))
{
}

// Creates the bank inside a shared_ptr, which openDialog needs for its shared_from_this.
std::shared_ptr<SimulatedBank> SimulatedBank::fromJson(const QJsonObject& fixture)
{
    return std::shared_ptr<SimulatedBank>(new SimulatedBank(fixture));
}

std::shared_ptr<SimulatedBank> SimulatedBank::fromFile(const QString& path)
{
    return fromJson(ReadJsonObjectFile(path));
}

SimulatedBankEntry SimulatedBank::bankEntry() const
{
    const QJsonObject bank = m_fixture.value(QLatin1String("bank")).toObject();
    const auto text = [&bank](const char* key) { return bank.value(QLatin1String(key)).toString(); };
    return {text("blz"), text("bic"), text("name"), text("city"), text("pinTanUrl"), text("hbciVersion")};
}

// An empty code is turned down first, since it would equal the missing blz of a fixture without
// one. Only the code asked for is trimmed, not the fixture's.
bool SimulatedBank::serves(const QString& bankCode) const
{
    return !bankCode.isEmpty() && bankCode.trimmed() == bankEntry().blz;
}

QString SimulatedBank::answerNotice() const
{
    return m_fixture.value(QLatin1String("notice")).toString();
}

bool SimulatedBank::isUsable() const
{
    // A fixture that says nothing about it is usable.
    return m_fixture.value(QLatin1String("usable")).toBool(true);
}

QJsonArray SimulatedBank::initialContacts() const
{
    return m_fixture.value(QLatin1String("contacts")).toArray();
}

void SimulatedBank::checkNewContact(const IContact& contact)
{
    // The scripted error comes first, so it is raised even for a bank code the fixture serves.
    const QString error = m_fixture.value(QLatin1String("createContactError")).toString();
    if (!error.isEmpty())
        throw BankingComponentError(error);
    const QString bankCode = contact.property(QStringLiteral("BankCode"));
    if (!serves(bankCode))
        throw BankingComponentError(
            QStringLiteral("Die Bank mit der Bankleitzahl %1 ist nicht erreichbar: Online-Banking ist nur mit der Testbank möglich.").arg(bankCode));
}

void SimulatedBank::checkOwnerLookup()
{
    const QString error = m_fixture.value(QLatin1String("ownerLookupError")).toString();
    if (!error.isEmpty())
        throw BankingComponentError(error);
}

// Both reasons for returning false are checked before the first change, so a failed
// synchronisation leaves the contact as it was.
bool SimulatedBank::synchronise(Contact& contact)
{
    if (!serves(contact.property(QStringLiteral("BankCode"))))
        return false;
    const QJsonObject users = m_fixture.value(QLatin1String("users")).toObject();
    const QString userId = contact.property(QStringLiteral("UserID"));
    // An unlisted user gets the "*" entry. If that is missing too, the object is empty, and
    // synchronisation succeeds with no accounts.
    const QJsonObject user = users.value(users.contains(userId) ? userId : QStringLiteral("*")).toObject();
    if (user.value(QLatin1String("synchronisation")).toString() == QLatin1String("failure"))
        return false;
    std::vector<AccountData> accounts;
    for (const QJsonValue& account : user.value(QLatin1String("accounts")).toArray())
        accounts.push_back(AccountFromJson(account.toObject()));
    contact.setAccounts(accounts);
    std::vector<std::shared_ptr<Segment>> bpd;
    for (const QJsonValue& segment : m_fixture.value(QLatin1String("bpd")).toArray())
        bpd.push_back(SegmentFromJson(segment.toObject()));
    contact.setBankParameters(std::move(bpd));
    contact.setProperty(QStringLiteral("NeedSynchronisation"), QStringLiteral("0"));
    return true;
}

QJsonObject SimulatedBank::dialogScript() const
{
    return m_fixture.value(QLatin1String("dialog")).toObject();
}

// A scripted error is thrown before anyone is asked for a PIN. A PIN passed in, even an empty one,
// suppresses the prompt; null is returned when the prompt yields none.
std::shared_ptr<IDialog> SimulatedBank::openDialog(Contact& contact, const std::optional<QString>& pin)
{
    const QJsonObject script = dialogScript();
    const QString error = script.value(QLatin1String("openError")).toString();
    if (!error.isEmpty())
        throw BankingComponentError(error);
    const std::optional<QString> given = pin ? pin : BankingPrompt::askPin(contact.property(QStringLiteral("Contact")));
    if (!given)
        return nullptr;
    const QJsonValue expected = script.value(QLatin1String("pin"));
    // Without a PIN string in the script any PIN is right. A wrong one still opens the dialog,
    // which then hands the result to replyFor.
    const bool rightPin = !expected.isString() || expected.toString() == *given;
    return std::make_shared<SimulatedDialog>(shared_from_this(), rightPin);
}

// No result means nothing is scripted, and "error" throws the fixture's text. Any other word gives
// a wizard outcome whose flag is true only for "contact".
std::optional<ScriptedWizard> SimulatedBank::scriptedWizard()
{
    const QJsonObject wizard = m_fixture.value(QLatin1String("wizard")).toObject();
    const QString result = wizard.value(QLatin1String("result")).toString();
    if (result.isEmpty())
        return std::nullopt;
    if (result == QLatin1String("error"))
        throw BankingComponentError(wizard.value(QLatin1String("error")).toString());
    return ScriptedWizard{result == QLatin1String("contact"), wizard.value(QLatin1String("contact")).toObject()};
}

void SimulatedBank::checkAdministration()
{
    const QString error = m_fixture.value(QLatin1String("administrationError")).toString();
    if (!error.isEmpty())
        throw BankingComponentError(error);
}

std::shared_ptr<IReply> SimulatedBank::replyFor(const std::shared_ptr<ISegment>& segment, bool rightPin)
{
    const QJsonObject script = dialogScript();
    // Answered before the queues are touched, so a wrong PIN uses up no scripted reply.
    if (!rightPin) {
        const QJsonValue wrongPin = script.value(QLatin1String("wrongPinReply"));
        return ReplyFromJson(wrongPin.isObject() ? wrongPin.toObject()
                                                 : QJsonObject{{QStringLiteral("feedback"), FeedbackJson(QStringLiteral("9931"), QStringLiteral("Anmeldename oder PIN ist falsch."))}},
                             segment);
    }
    const QJsonObject replies = m_fixture.value(QLatin1String("replies")).toObject();
    // Codes without a queue of their own share the "*" queue and its counter. A code listed with
    // an empty array does not fall back to "*" but gets the default answer below.
    const QString code = replies.contains(segment->code()) ? segment->code() : QStringLiteral("*");
    const QJsonArray queue = replies.value(code).toArray();
    if (queue.isEmpty())
        return ReplyFromJson(QJsonObject{{QStringLiteral("feedback"), FeedbackJson(QStringLiteral("0010"), QStringLiteral("Nachricht entgegengenommen."))},
                                         {QStringLiteral("transactions"), QJsonArray{QJsonObject{}}}},
                             segment);
    const int given = m_repliesGiven[code]++;
    // The last reply repeats once the queue is used up: with two replies, successive calls take
    // index 0, 1, 1 and so on.
    return ReplyFromJson(queue.at(std::min<int>(given, int(queue.size()) - 1)).toObject(), segment);
}

// Keeps what was sent as it stood at execution: the message is rendered to XML here, so later
// changes to it do not reach the record.
void SimulatedBank::record(const ISegment& segment)
{
    ExecutedSegment executed{segment.code(), segment.version(), {}, {}, {}};
    const auto fields = segment.fields();
    for (auto it = fields.constBegin(); it != fields.constEnd(); ++it) {
        executed.fields.insert(it.key(), FieldText(it.value()));
        // A file's content is kept apart from the field texts, where its key has an empty string.
        // Should several fields hold a file, the last one visited wins.
        if (const auto* file = std::get_if<std::shared_ptr<IDtausFile>>(&it.value()); file && *file)
            executed.dtausBytes = (*file)->bytes();
    }
    if (const auto message = segment.attachedMessage())
        executed.messageXml = message->xml();
    m_executed.push_back(executed);
}
