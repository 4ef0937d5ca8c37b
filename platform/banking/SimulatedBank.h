#pragma once
// The simulated bank: the back end of the online-banking model that answers from a fixture
// file instead of a bank, so that every online path runs without network. It serves only
// the bank code of its fixture, and records every executed segment for assertions.
//
// Fixture format (JSON, UTF-8). Every key is optional.
// {
//   "bank": {"blz": "70000997", "bic": "...", "name": "...", "city": "...",
//            "pinTanUrl": "...", "hbciVersion": "300"},
//   "usable": true,                 // false: the banking object reports itself not usable
//   "notice": "text",               // what every answer of this bank begins with
//   "bpd": [segment, ...],          // bank parameter data a contact gets on synchronisation
//   "users": {"<user id>" or "*": {"accounts": [account, ...],
//                                  "synchronisation": "success" | "failure"}},
//   "contacts": [contact, ...],     // the contact store's content while it has no file yet
//   "createContactError": "text",   // saving a new contact fails with this text
//   "ownerLookupError": "text",     // asking an account for its contact fails
//   "wizard": {"result": "contact" | "none" | "error", "contact": contact, "error": "text"},
//                                   // absent: the registered IBankingUi is asked
//   "administrationError": "text",
//   "dialog": {"openError": "text", // opening any dialog fails
//              "pin": "12345",      // the right PIN; another one gets "wrongPinReply"
//              "wrongPinReply": reply,   // default: HIRMG 9931
//              "tanFor": ["HKCCS"], // these orders ask for a TAN; cancelled = error
//              "stateAfterExecute": 4,
//              "executeError": "text",   // executing any segment fails
//              "executeFault": "text"},  // ... with an error that is not the component's
//   "replies": {"HKCCS": [reply, ...], "*": [reply, ...]}
//                                   // per executed code in order, the last one repeats;
//                                   // none scripted: a reply with HIRMG 0010
// }
// segment:  {"code": "HIRMS", "version": 2, "flag": true, "text": "description",
//            "groups": [{"code": "3040", "reference": "", "text": "...", "parameter": "..."}],
//            "fields": {"SaldoGebucht1": {"Wert1": "1234,56", "SollHabenKennzeichen1": "C"},
//                       "5": {"4": "urn:...pain.001.001.03"}}}   (digit keys are indexes)
// account:  {"number", "subAccount", "blz", "country", "currency", "name1", "name2", "owner",
//            "type", "iban", "bic", "allowed": {"HKCCS": 1}}
// contact:  {"properties": {"Contact": "...", "UserID": "...", "BankCode": "...", ...},
//            "accounts": [account, ...], "bpd": [segment, ...], "description": "..."}
// reply:    {"none": true}          // the bank gives no reply
//           or {"feedback": segment, "signatures": [[segment, segment], ...],
//               "transactions": [{"replySegments": [segment, ...], "feedback": segment}],
//               "segments": [segment, ...]}   // further segments (extra HIRMS, ...)
// Each transaction's request is the executed segment.

#include "platform/banking/BankingModel.h"

#include <QByteArray>
#include <QJsonObject>
#include <QMap>
#include <QString>

#include <memory>
#include <vector>

/// One executed segment as the simulated bank saw it.
struct ExecutedSegment
{
    QString code;
    int version = 0;
    QMap<QString, QString> fields;  // "field:element" -> text ("J"/"N" for Booleans)
    QByteArray messageXml;           // the attached SEPA message
    QByteArray dtausBytes;           // a DTAUS file in a field
};

/// The simulated bank's own entry for the bank data.
struct SimulatedBankEntry
{
    QString blz, bic, name, city, pinTanUrl, hbciVersion;
};

class SimulatedBank : public IBankBackend, public std::enable_shared_from_this<SimulatedBank>
{
public:
    /// Raises BankingComponentError when the fixture cannot be read.
    static std::shared_ptr<SimulatedBank> fromFile(const QString& path);
    static std::shared_ptr<SimulatedBank> fromJson(const QJsonObject& fixture);

    SimulatedBankEntry bankEntry() const;
    const std::vector<ExecutedSegment>& executedSegments() const { return m_executed; }
    /// How many dialogs were ended.
    int endedDialogs() const { return m_endedDialogs; }

    bool isUsable() const override;
    QString answerNotice() const override;
    QJsonArray initialContacts() const override;
    void checkNewContact(const IContact& contact) override;
    void checkOwnerLookup() override;
    bool synchronise(Contact& contact) override;
    std::shared_ptr<IDialog> openDialog(Contact& contact, const std::optional<QString>& pin) override;
    std::optional<ScriptedWizard> scriptedWizard() override;
    void checkAdministration() override;

    // Used by the simulated dialog.
    std::shared_ptr<IReply> replyFor(const std::shared_ptr<ISegment>& segment, bool rightPin);
    void record(const ISegment& segment);
    void noteDialogEnded() { ++m_endedDialogs; }
    QJsonObject dialogScript() const;

private:
    explicit SimulatedBank(QJsonObject fixture);
    bool serves(const QString& bankCode) const;

    QJsonObject m_fixture;
    QMap<QString, int> m_repliesGiven;
    std::vector<ExecutedSegment> m_executed;
    int m_endedDialogs = 0;
};
