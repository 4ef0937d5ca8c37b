/*
 * Drives the banking interfaces against a simulated bank whose contacts, accounts, replies and
 * errors are scripted in JSON, and compares what comes back with that script. The usual path is to
 * open a fixture, pick a contact by its UserID, open a dialog on it, call begin and then execute
 * segments. The simulated bank stays reachable beside the Banking object, so a test can afterwards
 * read which segments arrived and how many dialogs were ended. Contacts are stored below a folder
 * that is unique to each test, and a second Banking on the same folder sees what the first one
 * saved. The user interface for prompts is registered outside any Banking object, so it has to be
 * cleared between tests.
 */
#include "platform/banking/BankReply.h"
#include "platform/banking/BankingComponentError.h"
#include "platform/banking/BankingModel.h"
#include "platform/banking/BankingUi.h"
#include "platform/banking/SimulatedBank.h"

#include "support/ScriptedBankingUi.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QUuid>

#include <sys/stat.h>

namespace {

// GoogleTest builds a new object of this class for every test, so the folder and the bank below
// start fresh each time.
class SimulatedBankTest : public ::testing::Test
{
protected:
    // Several tests rely on no user interface being registered when they start, because a prompt
    // then counts as cancelled. One left over from an earlier test would change their result.
    void TearDown() override { RegisterBankingUi(nullptr); }

    // Replaces the bank member as well as returning a Banking, so after a second call the member
    // refers to the fixture opened last. The fixture name is relative to platform/banking/.
    std::shared_ptr<Banking> open(const QString& fixture)
    {
        bank = SimulatedBank::fromFile(FixturePath(QStringLiteral("platform/banking/") + fixture));
        return Banking::create({QString(), userFolder, {}}, bank);
    }

    // Scans the contacts in list order and returns the first whose UserID is exactly equal, or
    // nullptr. Most callers dereference the result at once, so the id they pass must exist in the
    // opened fixture.
    std::shared_ptr<IContact> contactNamed(IBanking& banking, const QString& userId)
    {
        const auto contacts = banking.contacts();
        for (int i = 0; i < contacts->count(); ++i)
            if (contacts->item(i)->property(QStringLiteral("UserID")) == userId)
                return contacts->item(i);
        return nullptr;
    }

    // Only a path is computed here; no folder is created. A test that writes into it directly has
    // to make the folder first.
    QString userFolder = QDir(TestEnvironment::Root()).filePath(QUuid::createUuid().toString(QUuid::WithoutBraces));
    // Shared with the Banking object under test, so segments executed through a dialog show up in
    // this same object's records.
    std::shared_ptr<SimulatedBank> bank;
};

// ---- contacts and accounts ----

TEST_F(SimulatedBankTest, ContactsComeInFixtureOrderAndNameSearchIgnoresCase)
{
    auto banking = open(QStringLiteral("contacts.json"));
    const auto contacts = banking->contacts();
    ASSERT_EQ(contacts->count(), 2);
    EXPECT_EQ(contacts->item(0)->property(QStringLiteral("UserID")), QStringLiteral("kunde1"));
    EXPECT_EQ(contacts->item(1)->property(QStringLiteral("UserID")), QStringLiteral("kunde2"));
    EXPECT_EQ(contacts->item(1)->property(QStringLiteral("BankCode")), QStringLiteral("70000997"));
    // The stored name is written "Firma Giro". The comparison is between shared pointers, so the
    // search must hand back the very object that the list holds, not an equal copy.
    EXPECT_EQ(banking->findContactByName(QStringLiteral("firma giro")), contacts->item(0));
    EXPECT_EQ(banking->findContactByName(QStringLiteral("unbekannt")), nullptr);
    EXPECT_EQ(contacts->item(0)->description(), QStringLiteral("Kontakt Firma Giro bei der Testbank"));
    EXPECT_EQ(contacts->item(0)->parameterSegment(0)->describe(), QStringLiteral("HISPAS:1 SEPA-Formate"));
    // The starting value for the synchronisation test, which expects "0" here once the contact has
    // been synchronised.
    EXPECT_EQ(contacts->item(0)->property(QStringLiteral("NeedSynchronisation")), QStringLiteral("1"));
}

TEST_F(SimulatedBankTest, AccountsHandBackTheScriptedUserParameterData)
{
    auto banking = open(QStringLiteral("contacts.json"));
    // The local list has to outlive the reference taken from its first entry below.
    const auto accounts = contactNamed(*banking, QStringLiteral("kunde1"))->accounts();
    ASSERT_EQ(accounts.size(), 3u);
    const IAccount& giro = *accounts[0];
    EXPECT_EQ(giro.number(), QStringLiteral("1234567"));
    EXPECT_EQ(giro.subAccount(), QStringLiteral("01"));
    EXPECT_EQ(giro.countryCode(), QStringLiteral("280"));
    EXPECT_EQ(giro.bankCode(), QStringLiteral("70000997"));
    EXPECT_EQ(giro.currency(), QStringLiteral("EUR"));
    EXPECT_EQ(giro.name1(), QStringLiteral("Firma"));
    EXPECT_EQ(giro.name2(), QStringLiteral("Giro"));
    EXPECT_EQ(giro.ownerName(), QStringLiteral("Firma Giro GmbH"));
    EXPECT_EQ(giro.typeText(), QStringLiteral("Girokonto"));
    EXPECT_EQ(giro.iban(), QStringLiteral("DE23700009970009876543"));
    EXPECT_EQ(giro.bic(), QStringLiteral("VELMDEX1XXX"));
    EXPECT_TRUE(giro.hasSepaData());
    // The optional separates an order that is allowed with a number, here 6, from one that is not
    // allowed at all, which gives nullopt and not 0.
    EXPECT_EQ(giro.allowedTransaction(QStringLiteral("HKSAL")), std::optional<int>(6));
    EXPECT_EQ(giro.allowedTransaction(QStringLiteral("HKCCM")), std::nullopt);
    // SEPA data needs both parts: the second account has an IBAN but no BIC and therefore counts
    // as having none, although its IBAN can still be read.
    EXPECT_FALSE(accounts[1]->hasSepaData()) << "IBAN without BIC";
    EXPECT_EQ(accounts[1]->iban(), QStringLiteral("DE50700009971234567890"));
    EXPECT_FALSE(accounts[2]->hasSepaData()) << "no SEPA data at all";
    EXPECT_EQ(accounts[2]->typeText(), QStringLiteral("Sparbuch"));
    // Only the lookup of the owner object raises; the plain owner name of the same account was
    // read above without trouble.
    EXPECT_THROW(giro.owner(), BankingComponentError) << "the scripted owner lookup fails";
}

TEST_F(SimulatedBankTest, SynchronisationFillsAccountsAndParametersOrFails)
{
    auto banking = open(QStringLiteral("contacts.json"));
    auto contact = contactNamed(*banking, QStringLiteral("kunde1"));
    // Synchronising replaces the account list instead of adding to it: this contact starts with
    // three accounts and has one afterwards.
    ASSERT_TRUE(contact->synchronise(0));
    EXPECT_EQ(contact->property(QStringLiteral("NeedSynchronisation")), QStringLiteral("0"));
    ASSERT_EQ(contact->accounts().size(), 1u);
    EXPECT_EQ(contact->accounts()[0]->number(), QStringLiteral("0001234568")) << "the bank's corrected number";
    EXPECT_EQ(contact->findParameterSegment(QStringLiteral("HICCSS"), 0), 0);
    EXPECT_EQ(contact->findParameterSegment(QStringLiteral("HISPAS"), 0), -1) << "the new BPD replaced the old";

    auto other = contactNamed(*banking, QStringLiteral("kunde2"));
    // The same operation entered through the Banking object instead of the contact.
    ASSERT_TRUE(banking->synchroniseContact(other));
    EXPECT_EQ(other->accounts()[0]->typeText(), QStringLiteral("Sparbuch")) << "a contact without giro account";

    // The contact is never saved. The refusal is scripted for this user id and arrives as a false
    // return value, not as an exception.
    auto blocked = banking->createContact();
    blocked->setProperty(QStringLiteral("BankCode"), QStringLiteral("70000997"));
    blocked->setProperty(QStringLiteral("UserID"), QStringLiteral("gesperrt"));
    EXPECT_FALSE(blocked->synchronise(0));
}

TEST_F(SimulatedBankTest, ParameterSegmentsOfHispasAreReadByIndex)
{
    auto banking = open(QStringLiteral("contacts.json"));
    auto contact = contactNamed(*banking, QStringLiteral("kunde1"));
    const int index = contact->findParameterSegment(QStringLiteral("HISPAS"), 0);
    // Stops the test here if the segment is missing, because the search then gives -1, which is no
    // index to read with.
    ASSERT_EQ(index, 0);
    const auto hispas = contact->parameterSegment(index);
    // The two numbers address a group and an element within it. Elements 4 and 13 of group 5 are
    // filled while 5 is not, so the filled ones need not be adjacent.
    EXPECT_EQ(hispas->text(5, 4), QStringLiteral("urn:iso:std:iso:20022:tech:xsd:pain.001.001.03"));
    EXPECT_EQ(hispas->text(5, 13), QStringLiteral("pain.008.003.02"));
    // An element without content reads as empty text and does not raise. Qt treats a null and an
    // empty QString as equal, so either would pass.
    EXPECT_EQ(hispas->text(5, 5), QString());
}

TEST_F(SimulatedBankTest, ContactsPersistPrivatelyAndEntriesCanBeDropped)
{
    auto banking = open(QStringLiteral("contacts.json"));
    auto contact = banking->createContact();
    contact->setProperty(QStringLiteral("BankCode"), QStringLiteral("70000997"));
    contact->setProperty(QStringLiteral("UserID"), QStringLiteral("neu"));
    contact->setProperty(QStringLiteral("CountryCode"), QStringLiteral("280"));
    // Saving is what writes the contact to the store; the properties set before it are picked up
    // by the second Banking below.
    contact->save();
    const QString store = banking->contactStorePath();
    EXPECT_EQ(store, QDir(userFolder).filePath(QStringLiteral("banking/contacts.json")));
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(store).constData(), &info), 0);
    // The mask removes the file type bits from the mode. What remains must be read and write for
    // the owner and nothing for group or others.
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    // A second Banking on the same folder and bank has to read the stored contacts: the two from
    // the fixture plus the new one make three.
    auto reopened = Banking::create({QString(), userFolder, {}}, bank);
    EXPECT_EQ(reopened->contacts()->count(), 3);
    EXPECT_TRUE(reopened->hasEntry(QStringLiteral("280"), QStringLiteral("70000997"), QStringLiteral("neu")));
    reopened->dropEntry(QStringLiteral("280"), QStringLiteral("70000997"), QStringLiteral("neu"));
    // Asks yet another instance, which shows that dropping the entry reached the store without a
    // separate save.
    EXPECT_FALSE(Banking::create({QString(), userFolder, {}}, bank)->hasEntry(QStringLiteral("280"), QStringLiteral("70000997"), QStringLiteral("neu")));

    // Of the three contacts "neu" is already dropped, so removing kunde2 leaves one. Opening again
    // with the same bank must not bring the removed contact back.
    contactNamed(*reopened, QStringLiteral("kunde2"))->remove();
    EXPECT_EQ(Banking::create({QString(), userFolder, {}}, bank)->contacts()->count(), 1);
}

TEST_F(SimulatedBankTest, CreatingAContactFailsForABankTheSimulationDoesNotServe)
{
    auto banking = open(QStringLiteral("contacts.json"));
    auto contact = banking->createContact();
    contact->setProperty(QStringLiteral("BankCode"), QStringLiteral("37040044"));
    contact->setProperty(QStringLiteral("UserID"), QStringLiteral("x"));
    // The bank code is judged on saving; creating the contact and setting its properties go
    // through without complaint.
    EXPECT_THROW(contact->save(), BankingComponentError);
    // A contact whose save failed must not appear in the list, so only the two from the fixture
    // remain.
    EXPECT_EQ(banking->contacts()->count(), 2);

    // This bank does serve the code 70000997, so the failure below comes from the scripted error
    // and not from an unknown bank.
    auto refusing = Banking::create({QString(), userFolder, {}},
                                    SimulatedBank::fromJson(QJsonObject{{QStringLiteral("bank"), QJsonObject{{QStringLiteral("blz"), QStringLiteral("70000997")}}},
                                                                        {QStringLiteral("createContactError"), QStringLiteral("Kontakt kann nicht angelegt werden")}}));
    auto served = refusing->createContact();
    served->setProperty(QStringLiteral("BankCode"), QStringLiteral("70000997"));
    // Caught by hand because the message is compared too, which EXPECT_THROW cannot do. FAIL
    // covers the case that nothing is thrown.
    try {
        served->save();
        FAIL() << "the scripted error was not raised";
    } catch (const BankingComponentError& error) {
        EXPECT_EQ(error.message(), QStringLiteral("Kontakt kann nicht angelegt werden"));
    }
}

TEST_F(SimulatedBankTest, WizardAndAdministrationFollowTheScriptOrTheUser)
{
    // Each call builds its own Banking and bank from inline JSON, on the shared user folder. The
    // bank is not kept in the member, so its records cannot be read here.
    const auto withWizard = [this](const char* json) {
        return Banking::create({QString(), userFolder, {}}, SimulatedBank::fromJson(QJsonDocument::fromJson(json).object()));
    };
    // A scripted result decides the wizard without any user interface: "contact" yields a contact
    // with the listed properties, "none" yields nullptr as if cancelled, and "error" raises.
    auto given = withWizard(R"({"bank": {"blz": "70000997"}, "wizard": {"result": "contact",
                               "contact": {"properties": {"Contact": "Assistent", "UserID": "w1", "BankCode": "70000997"}}}})");
    const auto contact = given->newContactWizard();
    ASSERT_TRUE(contact);
    EXPECT_EQ(contact->property(QStringLiteral("Contact")), QStringLiteral("Assistent"));
    EXPECT_EQ(withWizard(R"({"wizard": {"result": "none"}})")->newContactWizard(), nullptr);
    EXPECT_THROW(withWizard(R"({"wizard": {"result": "error", "error": "Assistent defekt"}})")->newContactWizard(), BankingComponentError);
    EXPECT_THROW(withWizard(R"({"administrationError": "Verwaltung defekt"})")->contactAdministration(), BankingComponentError);

    // Without a wizard entry in the script the question goes to the registered user interface, and
    // with none registered the answer is nullptr.
    auto unscripted = withWizard(R"({"bank": {"blz": "70000997"}})");
    EXPECT_EQ(unscripted->newContactWizard(), nullptr) << "no user interface registered: cancelled";
    auto ui = std::make_shared<ScriptedBankingUi>();
    ui->wizard = NewContactRequest{QStringLiteral("70000997"), QStringLiteral("w2"), QStringLiteral("Vom Benutzer")};
    // Registered after the Banking object was created and still used by it, so the interface is
    // looked up at the time of the call.
    RegisterBankingUi(ui);
    const auto fromUser = unscripted->newContactWizard();
    ASSERT_TRUE(fromUser);
    // The request carries only the three strings above, none of which is "4", so the wizard path
    // adds this property itself.
    EXPECT_EQ(fromUser->property(QStringLiteral("SecurityMediaType")), QStringLiteral("4"));
    // With no scripted administration error the call is passed on to the user interface, exactly
    // once.
    unscripted->contactAdministration();
    EXPECT_EQ(ui->administrationCalls, 1);
}

// ---- bank parameters ----

TEST_F(SimulatedBankTest, ParameterSegmentsAreFoundByVersionOrAnyVersion)
{
    auto banking = open(QStringLiteral("parameters.json"));
    auto full = contactNamed(*banking, QStringLiteral("u1"));
    auto partial = contactNamed(*banking, QStringLiteral("u2"));
    // The rows hold raw pointers, so the two shared pointers above must stay alive for as long as
    // the table is used.
    struct Row { IContact* contact; const char* code; int version; int index; const char* why; };
    // Version 0 matches any version and gives the lowest index. The first contact has HISLAS at 1
    // and 2, and index 2 is version 5: asking for 5 gives 2, asking for 0 gives 1. A code without
    // a match gives -1, also when another version of it exists.
    const Row rows[] = {
        {full.get(), "HISUBS", 5, 0, "offered"},
        {full.get(), "HISUBS", 4, -1, "another version"},
        {full.get(), "HISLAS", 5, 2, "second version of the same code"},
        {full.get(), "HISLAS", 0, 1, "any version: the first"},
        {full.get(), "HICMES", 1, 5, "dated transfers"},
        {partial.get(), "HISUBS", 0, -1, "no HISUBS"},
        {partial.get(), "HISALS", 0, 1, "balance"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(row.contact->findParameterSegment(QString::fromLatin1(row.code), row.version), row.index) << row.why;
    // Cross-checks the HISLAS row of the table: the segment at the index found for version 5
    // reports that version.
    EXPECT_EQ(full->parameterSegment(2)->version(), 5);
    EXPECT_EQ(full->accounts()[0]->allowedTransaction(QStringLiteral("HKSLA")), std::optional<int>(4));
}

TEST_F(SimulatedBankTest, ShippedBankParameterFileLoadsAndAMissingOneRaises)
{
    auto banking = open(QStringLiteral("parameters.json"));
    auto placeholder = banking->createContact();
    // Parameters load into a contact that has neither a bank code nor a saved entry. The path
    // leads out of the test fixtures to the file in the resources folder.
    placeholder->loadBankParameters(FixturePath(QStringLiteral("../../resources/schema.spa")));
    for (const char* code : {"HICCSS", "HICCMS", "HIBSES", "HIBMES"})
        EXPECT_GE(placeholder->findParameterSegment(QString::fromLatin1(code), 0), 0) << code;
    const auto hispas = placeholder->parameterSegment(placeholder->findParameterSegment(QStringLiteral("HISPAS"), 0));
    // The three elements are joined so that the check does not depend on which of them holds which
    // descriptor.
    const QString formats = hispas->text(5, 4) + hispas->text(5, 5) + hispas->text(5, 6);
    for (const char* descriptor : {"pain.001.002.03", "pain.008.002.02", "pain.001.001.02"})
        EXPECT_TRUE(formats.contains(QString::fromLatin1(descriptor))) << descriptor;
    // Nothing puts a file of this name into the test's own folder, so the path is sure to be
    // missing.
    EXPECT_THROW(placeholder->loadBankParameters(QDir(userFolder).filePath(QStringLiteral("schema.spa"))), BankingComponentError);
}

// ---- dialogs ----

TEST_F(SimulatedBankTest, DialogOpensWithThePinOrAsksForIt)
{
    auto banking = open(QStringLiteral("dialog.json"));
    auto contact = contactNamed(*banking, QStringLiteral("d1"));
    // A cancelled prompt is reported as nullptr, not as an exception, so callers have to test the
    // dialog before using it.
    EXPECT_EQ(contact->openDialogAsking(), nullptr) << "no user interface: the PIN prompt counts as cancelled";
    auto ui = std::make_shared<ScriptedBankingUi>();
    RegisterBankingUi(ui);
    EXPECT_EQ(contact->openDialogAsking(), nullptr) << "cancelled by the user";
    // Two attempts were made but only one prompt is recorded, because the first ran before this
    // interface was registered.
    EXPECT_EQ(ui->asked, QStringList{QStringLiteral("PIN Dialog")});

    // A PIN passed in directly opens the dialog without a prompt, although the registered
    // interface would still cancel one.
    auto dialog = contact->openDialog(QStringLiteral("12345"));
    ASSERT_TRUE(dialog);
    dialog->begin(1, QStringLiteral("d1"), 0);
    EXPECT_EQ(dialog->state(), 4);
    // A null reply is a possible outcome of execute and is no error in itself; the state has to be
    // read to learn what became of the dialog.
    EXPECT_EQ(dialog->execute(banking->createSegment(QStringLiteral("HKSAL"), 7)), nullptr) << "scripted: no reply";
    EXPECT_EQ(dialog->state(), 9) << "scripted state after executing";
    // In the state reached after the first execute, another one raises instead of returning a null
    // reply again.
    EXPECT_THROW(dialog->execute(banking->createSegment(QStringLiteral("HKSAL"), 7)), BankingComponentError);
}

TEST_F(SimulatedBankTest, WrongPinIsAnsweredWithAnErrorFeedback)
{
    auto banking = open(QStringLiteral("dialog.json"));
    // A wrong PIN is not noticed on opening or on begin. It shows only in the reply to the first
    // executed segment.
    auto dialog = contactNamed(*banking, QStringLiteral("d1"))->openDialog(QStringLiteral("00000"));
    ASSERT_TRUE(dialog);
    dialog->begin(1, QStringLiteral("d1"), 0);
    const auto reply = dialog->execute(banking->createSegment(QStringLiteral("HKCCM"), 1));
    ASSERT_TRUE(reply && reply->feedbackSegment());
    EXPECT_EQ(reply->feedbackSegment()->code(), QStringLiteral("HIRMG"));
    // Element 1 of group 2 holds the return code. In FinTS a leading 9 marks an error.
    EXPECT_TRUE(reply->feedbackSegment()->text(2, 1).startsWith(QLatin1Char('9')));
    // A reply that rejects the PIN says nothing about the single order, so there is no transaction
    // to look at.
    EXPECT_TRUE(reply->transactions().empty());
}

TEST_F(SimulatedBankTest, CancelledTanAndOpenErrorRaise)
{
    auto banking = open(QStringLiteral("dialog.json"));
    auto dialog = contactNamed(*banking, QStringLiteral("d1"))->openDialog(QStringLiteral("12345"));
    dialog->begin(1, QStringLiteral("d1"), 0);
    // This order needs a TAN, and without a user interface that prompt counts as cancelled. Unlike
    // a cancelled PIN prompt, which gives nullptr, this one raises.
    EXPECT_THROW(dialog->execute(banking->createSegment(QStringLiteral("HKCCS"), 1)), BankingComponentError);
    // The TAN is asked for before the segment is recorded, so a cancelled order leaves no trace at
    // the bank.
    EXPECT_TRUE(bank->executedSegments().empty()) << "nothing reached the bank";
    auto ui = std::make_shared<ScriptedBankingUi>();
    ui->tan = QStringLiteral("123456");
    RegisterBankingUi(ui);
    // The second attempt uses a dialog of its own on the same bank, so the record then holds
    // exactly one segment, the one confirmed with the TAN.
    auto second = contactNamed(*banking, QStringLiteral("d1"))->openDialog(QStringLiteral("12345"));
    second->begin(1, QStringLiteral("d1"), 0);
    EXPECT_TRUE(second->execute(banking->createSegment(QStringLiteral("HKCCS"), 1)));
    EXPECT_EQ(bank->executedSegments().size(), 1u);

    auto failing = Banking::create({QString(), userFolder, {}},
                                   SimulatedBank::fromJson(QJsonDocument::fromJson(R"({"dialog": {"openError": "Bank nicht erreichbar"}})").object()));
    auto contact = failing->createContact();
    // A scripted failure to open raises, which keeps it apart from the nullptr of a cancelled
    // prompt.
    EXPECT_THROW(contact->openDialog(QStringLiteral("1")), BankingComponentError);
}

// ---- replies ----

TEST_F(SimulatedBankTest, AScriptedExecuteErrorRaisesAndEndedDialogsAreCounted)
{
    // The assignment inside the call puts the same bank object into the member and into Banking;
    // the counts below are read from that object.
    auto banking = Banking::create({QString(), userFolder, {}},
                                   bank = SimulatedBank::fromJson(QJsonDocument::fromJson(R"({"dialog": {"executeError": "Verbindung unterbrochen"}})").object()));
    // The test keeps no pointer to the contact, so the dialog has to remain usable without one.
    auto dialog = banking->createContact()->openDialog(QStringLiteral("1"));
    ASSERT_TRUE(dialog);
    dialog->begin(1, QStringLiteral("x"), 0);
    EXPECT_THROW(dialog->execute(banking->createSegment(QStringLiteral("HKSAL"), 7)), BankingComponentError);
    // A segment whose execution raised is not recorded as executed.
    EXPECT_TRUE(bank->executedSegments().empty());
    // The error does not end the dialog by itself. Only the explicit end raises the count, and it
    // is read while the dialog object still exists.
    EXPECT_EQ(bank->endedDialogs(), 0);
    dialog->end();
    EXPECT_EQ(bank->endedDialogs(), 1);
}

TEST_F(SimulatedBankTest, RepliesHandBackExactlyWhatWasScripted)
{
    auto banking = open(QStringLiteral("replies.json"));
    auto dialog = contactNamed(*banking, QStringLiteral("r1"))->openDialog(QStringLiteral("1"));
    dialog->begin(1, QStringLiteral("r1"), 0);
    // Kept in a variable because the reply must later refer back to this very segment object.
    const auto order = banking->createSegment(QStringLiteral("HKCCS"), 1);
    const auto reply = dialog->execute(order);
    ASSERT_TRUE(reply);

    ASSERT_TRUE(reply->feedbackSegment());
    EXPECT_EQ(reply->feedbackSegment()->text(2, 3), QStringLiteral("Nachricht entgegengenommen."));
    // A signature pairs a head with its closing segment. The second head has no closing, which is
    // reported as nullptr while the signature itself stays in the list.
    const auto signatures = reply->signatures();
    ASSERT_EQ(signatures.size(), 2u);
    EXPECT_EQ(signatures[0].head->code(), QStringLiteral("HNSHK"));
    EXPECT_EQ(signatures[0].closing->code(), QStringLiteral("HNSHA"));
    EXPECT_EQ(signatures[1].closing, nullptr);

    const auto transactions = reply->transactions();
    ASSERT_EQ(transactions.size(), 2u);
    // Compares pointers: the transaction names the executed segment itself and not a copy of it.
    EXPECT_EQ(transactions[0].request, order);
    ASSERT_EQ(transactions[0].replySegments.size(), 1u);
    const auto feedback = transactions[0].feedback;
    ASSERT_TRUE(feedback);
    EXPECT_TRUE(feedback->flag());
    struct Group { int index; const char* code; const char* text; const char* parameter; };
    // Groups are numbered from 2, with the code in element 1, the text in element 3 and a
    // parameter in element 4. Group 11 has a text but no code, so an empty code alone does not
    // prove that the groups have ended. Group 12 lies past the scripted ones and reads as empty
    // throughout.
    const Group groups[] = {
        {2, "0020", "Auftrag ausgeführt.", ""}, {3, "3040", "Es liegen weitere Informationen vor.", "4711"},
        {4, "3060", "Teilweise liegen Warnungen vor.", ""}, {5, "3920", "Zugelassene TAN-Verfahren.", "942"},
        {6, "2500", "Teilweise ausgeführt.", ""}, {7, "9050", "Die Nachricht enthält Fehler.", ""},
        {8, "9210", "Auftrag abgelehnt.", ""}, {9, "9800", "Dialog abgebrochen.", ""},
        {10, "ABC", "Kein Zahlencode.", ""}, {11, "", "Nach dem Ende.", ""}, {12, "", "", ""},
    };
    for (const Group& group : groups) {
        EXPECT_EQ(feedback->text(group.index, 1), QString::fromLatin1(group.code)) << group.index;
        // The texts contain umlauts and are UTF-8 in the source. Reading them as Latin-1, as is
        // done for the ASCII codes, would turn each umlaut into two characters.
        EXPECT_EQ(feedback->text(group.index, 3), QString::fromUtf8(group.text)) << group.index;
        EXPECT_EQ(feedback->text(group.index, 4), QString::fromLatin1(group.parameter)) << group.index;
    }
    // A transaction can come without any reply segment and without feedback, so feedback has to be
    // tested before use.
    EXPECT_TRUE(transactions[1].replySegments.empty());
    EXPECT_EQ(transactions[1].feedback, nullptr);

    // The flat list keeps the message order: general feedback first, then the signature segments,
    // then the answers to the order. The second transaction contributes nothing to it.
    QStringList codes;
    for (const auto& segment : reply->segments())
        codes << segment->code();
    EXPECT_EQ(codes, (QStringList{QStringLiteral("HIRMG"), QStringLiteral("HNSHK"), QStringLiteral("HNSHA"), QStringLiteral("HNSHK"),
                                  QStringLiteral("HICCS"), QStringLiteral("HIRMS"), QStringLiteral("HIRMS")}));
    EXPECT_EQ(reply->segments().back()->text(2, 1), QStringLiteral("0900")) << "the extra HIRMS";

    // An order without a scripted entry still gets a reply object, only an empty one, unlike the
    // scripted null reply in the dialog test.
    const auto withoutEntry = dialog->execute(banking->createSegment(QStringLiteral("HKCCM"), 1));
    EXPECT_TRUE(withoutEntry->transactions().empty());
    EXPECT_EQ(withoutEntry->feedbackSegment(), nullptr) << "no HIRMG scripted";
}

TEST_F(SimulatedBankTest, BalanceRepliesComeInOrderAndTheLastRepeats)
{
    auto banking = open(QStringLiteral("replies.json"));
    auto dialog = contactNamed(*banking, QStringLiteral("r1"))->openDialog(QStringLiteral("1"));
    dialog->begin(1, QStringLiteral("r1"), 0);
    // Every call executes one more segment and so moves the script on by one reply. The result
    // joins the debit or credit mark and the amount, as in "C 1234,56".
    const auto balance = [&] {
        const auto reply = dialog->execute(banking->createSegment(QStringLiteral("HKSAL"), 7));
        // Copies the segment pointer out of the temporary list, which is gone at the end of this
        // statement.
        const auto segment = reply->transactions().at(0).replySegments.at(0);
        return segment->text(QStringLiteral("SaldoGebucht1"), QStringLiteral("SollHabenKennzeichen1")) + QLatin1Char(' ')
            + segment->text(QStringLiteral("SaldoGebucht1"), QStringLiteral("Wert1"));
    };
    EXPECT_EQ(balance(), QStringLiteral("C 1234,56"));
    EXPECT_EQ(balance(), QStringLiteral("D 120,5"));
    // The third call finds no further scripted balance and gets the second one again.
    EXPECT_EQ(balance(), QStringLiteral("D 120,5"));
}

TEST_F(SimulatedBankTest, EveryExecutedSegmentIsRecordedWithItsFieldsAndAttachments)
{
    auto banking = open(QStringLiteral("replies.json"));
    auto dialog = contactNamed(*banking, QStringLiteral("r1"))->openDialog(QStringLiteral("1"));
    dialog->begin(1, QStringLiteral("r1"), 0);

    const auto transfer = banking->createSegment(QStringLiteral("HKCCS"), 1);
    auto message = banking->createSepaMessage();
    message->setDescriptor(QStringLiteral("pain.001.002.03"));
    message->attachToSegment(transfer);
    EXPECT_EQ(message->attachedSegment(), transfer);
    // Fields set after the message was attached are recorded as well, since the record is taken
    // when the segment is executed.
    transfer->setText(QStringLiteral("AuftraggeberKontoverbindung1"), QStringLiteral("Kontonummer1"), QStringLiteral("1234567"));
    transfer->setText(QStringLiteral("Summenfeld1"), QStringLiteral("Wert1"), QStringLiteral("12,5"));
    dialog->execute(transfer);

    const QString dtausPath = QDir(TestEnvironment::Root()).filePath(QStringLiteral("record.dta"));
    QFile dtaus(dtausPath);
    ASSERT_TRUE(dtaus.open(QIODevice::WriteOnly));
    dtaus.write("0128ALK70000997");
    // Closing flushes the bytes to disk before the file is loaded by its path.
    dtaus.close();
    auto file = banking->createDtausFile();
    file->load(dtausPath);
    // The two letters at offset 5 of the bytes written above, right behind "0128A".
    EXPECT_EQ(file->type(), QStringLiteral("LK"));
    const auto debit = banking->createSegment(QStringLiteral("HKSLA"), 5);
    debit->setDtausFile(QStringLiteral("DTADatensatz1"), 1, file);
    // Addressed by an index instead of a field name, which gives the key "AlleKonten1:#1" in the
    // record; false is recorded as "N".
    debit->setBoolean(QStringLiteral("AlleKonten1"), 1, false);
    dialog->execute(debit);

    const auto& executed = bank->executedSegments();
    ASSERT_EQ(executed.size(), 2u);
    EXPECT_EQ(executed[0].code, QStringLiteral("HKCCS"));
    EXPECT_EQ(executed[0].version, 1);
    // Named fields are recorded under the group name and the field name, joined by a colon.
    EXPECT_EQ(executed[0].fields.value(QStringLiteral("AuftraggeberKontoverbindung1:Kontonummer1")), QStringLiteral("1234567"));
    EXPECT_EQ(executed[0].fields.value(QStringLiteral("Summenfeld1:Wert1")), QStringLiteral("12,5"));
    // The test set only a descriptor, so the XML was produced by the message itself. The element
    // is the ISO 20022 root for credit transfers, which fits pain.001.
    EXPECT_TRUE(executed[0].messageXml.contains("<CstmrCdtTrfInitn>"));
    EXPECT_EQ(executed[1].code, QStringLiteral("HKSLA"));
    EXPECT_EQ(executed[1].dtausBytes, QByteArray("0128ALK70000997"));
    EXPECT_EQ(executed[1].fields.value(QStringLiteral("AlleKonten1:#1")), QStringLiteral("N"));
}

TEST_F(SimulatedBankTest, SegmentListKeepsPositionsAndEmptyEntriesWhenSaved)
{
    auto banking = open(QStringLiteral("replies.json"));
    auto list = banking->createSegments();
    // The second argument is the insert position. The list grows from HKSAL to HKSAL and null, and
    // inserting HKCCS at 0 moves both back: HKCCS, HKSAL, null.
    list->add(banking->createSegment(QStringLiteral("HKSAL"), 7), 0);
    list->add(nullptr, 1);
    list->add(banking->createSegment(QStringLiteral("HKCCS"), 1), 0);
    ASSERT_EQ(list->count(), 3);
    EXPECT_EQ(list->item(0)->code(), QStringLiteral("HKCCS"));
    EXPECT_EQ(list->item(2), nullptr);
    // An empty entry within the list reads as nullptr, but an index equal to the count raises.
    EXPECT_THROW(list->item(3), BankingComponentError);
    const QString path = QDir(userFolder).filePath(QStringLiteral("SentSegment.txt"));
    // The user folder is only a name until something creates it, so it is made before the file is
    // written.
    QDir().mkpath(userFolder);
    list->saveToFile(path);
    QFile saved(path);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    // One line per entry with code and version, ended by CR LF. The empty entry keeps its place as
    // a blank line, so line numbers still match list positions.
    EXPECT_EQ(saved.readAll(), QByteArray("HKCCS:1\r\nHKSAL:7\r\n\r\n"));
}

// ---- usability and the shipped test bank ----

TEST_F(SimulatedBankTest, UsabilityFollowsTheFixtureAndTheBankData)
{
    EXPECT_FALSE(open(QStringLiteral("unusable.json"))->isUsable());
    EXPECT_TRUE(open(QStringLiteral("dialog.json"))->isUsable());
    // The bank here is the one from dialog.json, just found usable. The false result therefore
    // comes from the callback alone.
    auto withoutData = Banking::create({QString(), userFolder, [] { return false; }}, bank);
    EXPECT_FALSE(withoutData->isUsable());
}

TEST_F(SimulatedBankTest, ShippedTestBankAnswersEveryOrderAsSimulation)
{
    bank = SimulatedBank::fromFile(FixturePath(QStringLiteral("../../resources/banking/testbank.json")));
    const SimulatedBankEntry entry = bank->bankEntry();
    EXPECT_EQ(entry.blz, QStringLiteral("70000997"));
    EXPECT_EQ(entry.name, QStringLiteral("Testbank (simuliert)"));
    // Checks the form of a BIC: six letters, two location characters with some values excluded,
    // and an optional branch of three, so 8 or 11 characters in all.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[A-Z]{6}[A-Z2-9][A-NP-Z0-9]([A-Z0-9]{3})?$")).match(entry.bic).hasMatch());
    auto banking = Banking::create({QString(), userFolder, {}}, bank);

    auto contact = banking->createContact();
    contact->setProperty(QStringLiteral("BankCode"), QStringLiteral("70000997"));
    contact->setProperty(QStringLiteral("UserID"), QStringLiteral("ich"));
    // The contact is synchronised without having been saved, which is enough to receive parameters
    // and accounts.
    ASSERT_TRUE(banking->synchroniseContact(contact));
    for (const char* code : {"HICCSS", "HICCMS", "HICMES", "HISALS", "HISUBS", "HISLAS", "HISPAS"})
        EXPECT_GE(contact->findParameterSegment(QString::fromLatin1(code), 0), 0) << code;
    ASSERT_FALSE(contact->accounts().empty());
    EXPECT_TRUE(contact->accounts()[0]->hasSepaData());
    EXPECT_EQ(contact->accounts()[0]->bic(), entry.bic);

    // This bank's script accepts an arbitrary PIN, in contrast to dialog.json, where a wrong one
    // is answered with an error.
    auto dialog = contact->openDialog(QStringLiteral("beliebig"));
    dialog->begin(1, QStringLiteral("ich"), 0);
    for (const char* code : {"HKCCS", "HKCCM", "HKCME", "HKSUB", "HKSLA", "HKSAL"}) {
        const auto reply = dialog->execute(banking->createSegment(QString::fromLatin1(code), 1));
        ASSERT_TRUE(reply) << code;
        // Both the general feedback and the one for the order must open with this notice, so that
        // no reply can be mistaken for one from a real bank.
        EXPECT_TRUE(reply->feedbackSegment()->text(2, 3).startsWith(QStringLiteral("SIMULATION – nicht an eine Bank übertragen"))) << code;
        const auto entryFeedback = reply->transactions().at(0).feedback;
        EXPECT_TRUE(entryFeedback->text(2, 3).startsWith(QStringLiteral("SIMULATION – nicht an eine Bank übertragen"))) << code;
        // FinTS success codes start with 0, so "0020" becomes 20 and passes, while warnings from
        // 3000 and errors from 9000 do not.
        EXPECT_LT(entryFeedback->text(2, 1).toInt(), 1000) << code;
    }
    const auto balance = dialog->execute(banking->createSegment(QStringLiteral("HKSAL"), 7))->transactions().at(0).replySegments.at(0);
    EXPECT_EQ(balance->text(QStringLiteral("SaldoGebucht1"), QStringLiteral("Wert1")), QStringLiteral("1234,56"));

    // Again the refusal comes on saving; the simulated bank accepts contacts for its own bank code
    // only.
    auto elsewhere = banking->createContact();
    elsewhere->setProperty(QStringLiteral("BankCode"), QStringLiteral("37040044"));
    EXPECT_THROW(elsewhere->save(), BankingComponentError) << "a real bank gets no contact";
}

} // namespace
