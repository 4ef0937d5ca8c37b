/*
 * Turns a row of account data into an object, ties it to the matching online-banking contact and
 * writes it back. Reload fills the fields and then BindHBCIContact looks up contact and account by
 * them; IsSEPA, GetIBAN, GetBIC and the choice of PAIN version all rest on that binding.
 * Synchronize and TestHBCI obtain or refresh the contact and bind again afterwards. Writing goes
 * through Serialize or Update, which open the dataset if needed, put it into insert or edit state
 * and leave the rest to Post.
 */
#include "payments/Velmo.Account.h"

#include "framework/Qev.StrUtils.h"
#include "framework/Qev.UI.Dialogs.h"
#include "payments/HBCIBanking.h"
#include "payments/Transaction.h"
#include "payments/Velmo.SEPA.h"
#include "platform/banking/BankingComponentError.h"
#include "platform/db/DataSet.h"
#include "platform/db/DbError.h"

#include <QStringList>

#include <algorithm>

namespace {

const QString kSerializePrefix = QStringLiteral("Error on serializing to database: ");
// The four TPAINVersionBit values together, 1 + 2 + 4 + 8; a new bit in that enum has to be added
// here too.
constexpr quint8 kAllPAINVersions = 15;

[[noreturn]] void RaiseAbstractError()
{
    throw EAbstractError(QStringLiteral("Abstract Error"));
}

/// Closes the dataset at the end of the scope when the scope opened it.
class OpenedForTheCall
{
public:
    // Active() is asked before Open, so a dataset the caller already had open stays open when the
    // scope ends.
    explicit OpenedForTheCall(DataSet& dataSet) : m_dataSet(dataSet), m_opened(!dataSet.Active())
    {
        if (m_opened)
            m_dataSet.Open();
    }
    // Runs on a normal return and on an exception alike. A pending row is cancelled even if the
    // caller had opened the dataset.
    ~OpenedForTheCall()
    {
        // A row left half-written by a failure must not be posted by closing.
        if (m_dataSet.State() == TDataSetState::dsInsert || m_dataSet.State() == TDataSetState::dsEdit)
            m_dataSet.Cancel();
        if (m_opened)
            m_dataSet.Close();
    }
    // A copy would cancel and close the same dataset a second time.
    OpenedForTheCall(const OpenedForTheCall&) = delete;
    OpenedForTheCall& operator=(const OpenedForTheCall&) = delete;

private:
    DataSet& m_dataSet;
    bool m_opened;
};

/// Runs a database step, turning what the database refuses into ESerializeError.
template <class Step>
void Serializing(Step step)
{
    // These two exception types are translated, with the prefix in front of their message;
    // anything else passes through unchanged.
    try {
        step();
    } catch (const DbError& error) {
        throw ESerializeError(kSerializePrefix + error.Message());
    } catch (const DataSetError& error) {
        throw ESerializeError(kSerializePrefix + error.Message());
    }
}

} // namespace

TVelmoAccount::TVelmoAccount() = default;

TVelmoAccount::TVelmoAccount(DataSet& pDataSet)
{
    Reload(pDataSet);
}

void TVelmoAccount::Reload(DataSet& pDataSet)
{
    const auto text = [&pDataSet](const char* name) { return pDataSet.FieldByName(QLatin1String(name)).AsString(); };
    const auto number = [&pDataSet](const char* name) { return pDataSet.FieldByName(QLatin1String(name)).AsInteger(); };
    Konto = text("Konto").trimmed();
    KontoNr = text("KontoNr").trimmed();
    BLZ = text("BLZ").trimmed();
    Kreditinstitut = text("Kreditinstitut").trimmed();
    Benutzerkennung = text("Benutzerkennung").trimmed();
    HBCITyp = number("HBCITyp");
    PAINVersionTransaction = number("PAINVersionTransaction");
    DefaultType = number("DefaultType");
    Auftraggeber = text("Auftraggeber");
    SEPACreditorID = text("SEPACreditorID");
    Address = text("Address").trimmed();
    ZentralBank = pDataSet.FieldByName(QStringLiteral("ZentralBank")).AsBoolean();
    // Comes last because the lookup uses the BLZ, Benutzerkennung, Konto and KontoNr just read;
    // earlier it would search with the previous row's values.
    BindHBCIContact();
}

std::shared_ptr<IContact> TVelmoAccount::findHBCIContact(bool pCreate) const
{
    // HBCITyp is handed over only when a contact may be created; a plain lookup passes 0.
    return GetHBCIBanking().getContact(BLZ, Benutzerkennung, Konto, KontoNr, pCreate, pCreate ? HBCITyp : 0);
}

void TVelmoAccount::BindHBCIContact()
{
    // Both pointers are dropped first and HBCIContact is set last, so an exception in either
    // lookup leaves the account unbound rather than tied to an old contact.
    HBCIContact.reset();
    HBCIAccount.reset();
    auto contact = findHBCIContact(false);
    if (contact)
        HBCIAccount = GetHBCIBanking().GetContactAccount(contact, KontoNr, BLZ);
    HBCIContact = std::move(contact);
}

bool TVelmoAccount::IsSEPA() const
{
    if (!HBCIContact || !HBCIAccount)
        return false;
    // An error from the banking component while reading IBAN or BIC counts as "not SEPA" and does
    // not reach the caller.
    try {
        return !HBCIAccount->iban().isEmpty() && !HBCIAccount->bic().isEmpty();
    } catch (const BankingComponentError&) {
        return false;
    }
}

QString TVelmoAccount::GetBIC() const
{
    return IsSEPA() ? HBCIAccount->bic() : QString();
}

QString TVelmoAccount::GetIBAN() const
{
    return IsSEPA() ? HBCIAccount->iban() : QString();
}

bool TVelmoAccount::UsesPAIN00100203() const
{
    // Reload stores the number unchecked, so a row holding 0, for example, raises here and not
    // while it is read.
    switch (PAINVersionTransaction) {
    case 3:
        return true;
    case 2:
        return false;
    default:
        throw ERangeError(QStringLiteral("Unknown PAIN version"));
    }
}

quint8 TVelmoAccount::GetSupportedPAINVersions() const
{
    // 0 stands for "not worked out yet". Any other result is kept for the life of the object; a
    // bank whose parameters match none of the formats is examined again on each call.
    if (SupportedPAINCache != 0)
        return SupportedPAINCache;
    // With no online banking or SEPA data nothing narrows the choice, so all formats count as
    // supported, as they do when the contact has no HISPAS segment. This answer is cached too, so
    // bind the contact before asking.
    if (!IsHBCI() || !IsSEPA())
        return SupportedPAINCache = kAllPAINVersions;
    const int index = HBCIContact->findParameterSegment(QStringLiteral("HISPAS"), 0);
    if (index == -1)
        return SupportedPAINCache = kAllPAINVersions;
    const auto segment = HBCIContact->parameterSegment(index);
    const struct
    {
        TSEPAStandard standard;
        quint8 bit;
    } formats[] = {
        {TSEPAStandard::ss001X02, painCreditTransfer02},
        {TSEPAStandard::ss001X03, painCreditTransfer03},
        {TSEPAStandard::ss008X01, painDirectDebit01},
        {TSEPAStandard::ss008X02, painDirectDebit02},
    };
    // Each element is tested against all four patterns and the hits are combined: names matching
    // ss001X03 and ss008X02 give 2 | 8 = 10.
    for (int element = 4; element <= 13; ++element) {
        const QString name = segment->text(5, element);
        for (const auto& format : formats)
            if (MatchesRegEx(TSEPADocument::PatternOf(format.standard), name))
                SupportedPAINCache |= format.bit;
    }
    return SupportedPAINCache;
}

// The setters here ignore their value; TVelmoDatabaseSerializableAccount overrides those that an
// editable account needs.
void TVelmoAccount::SetKonto(const QString&) { RaiseAbstractError(); }
void TVelmoAccount::SetKontoNr(const QString&) { RaiseAbstractError(); }
void TVelmoAccount::SetBLZ(const QString&) { RaiseAbstractError(); }
void TVelmoAccount::SetKreditinstitut(const QString&) {}
void TVelmoAccount::SetBIC(const QString&) { RaiseAbstractError(); }
void TVelmoAccount::SetHBCITyp(int) { RaiseAbstractError(); }
void TVelmoAccount::SetIBAN(const QString&) { RaiseAbstractError(); }
void TVelmoAccount::SetAuftraggeber(const QString&) { RaiseAbstractError(); }
void TVelmoAccount::SetSEPACreditorID(const QString&) { RaiseAbstractError(); }
void TVelmoAccount::SetAddress(const QString&) { RaiseAbstractError(); }
void TVelmoAccount::SetUsesPAIN00100203(bool) { RaiseAbstractError(); }
// TVelmoDatabaseSerializableAccount does not override this one, so it raises there as well.
void TVelmoAccount::SetSupportedPAINVersions(quint8) { RaiseAbstractError(); }
void TVelmoAccount::SetBenutzerkennung(const QString&) { RaiseAbstractError(); }

// The choice is stored through a virtual setter, so a plain TVelmoAccount ends in EAbstractError
// as soon as a transfer format is found.
bool TVelmoAccount::SelectBestPAINVersion()
{
    if (!IsSEPA())
        return false;
    const quint8 supported = GetSupportedPAINVersions();
    // The .03 format wins when both are named: 10 or 15 contains bit 2 and stores version 3, while
    // 5 contains only bit 1 and stores version 2. With 12, direct debits alone, nothing is stored
    // and the result is false.
    if (supported & painCreditTransfer03)
        SetUsesPAIN00100203(true);
    else if (supported & painCreditTransfer02)
        SetUsesPAIN00100203(false);
    else
        return false;
    return true;
}

bool TVelmoAccount::Synchronize()
{
    // The call gets a copy, so KontoNr itself changes only once a contact has come back.
    QString accountNo = KontoNr;
    const auto contact =
        GetHBCIBanking().GetSynchronizedContact(BLZ, accountNo, Benutzerkennung, Konto, true, HBCITyp);
    if (!contact) {
        // Dropping the contact alone already makes IsSEPA false, since it needs both pointers.
        HBCIContact.reset();
        TDialog::ShowMessage(QStringLiteral("Synchronisierung wurde nicht durchgeführt. Übertragung abgebrochen.\r\n"
                                            "Bitte Synchronisieren Sie ihr HBCI-Konto."),
                             TMsgDlgType::mtInformation, {TMsgDlgBtn::mbOK}, TMsgDlgBtn::mbOK);
        return false;
    }
    // The corrected number must be in place before binding, which searches by KontoNr. It changes
    // this object only; the table keeps the old number until the account is written.
    if (accountNo != KontoNr)
        KontoNr = accountNo;
    BindHBCIContact();
    // A false result does not fail the synchronisation; the PAIN version then stays as it was.
    SelectBestPAINVersion();
    return true;
}

THBCITestOutcome TVelmoAccount::TestHBCI()
{
    THBCIBanking& banking = GetHBCIBanking();
    HBCIContact = findHBCIContact(false);
    // A missing contact ends the test here only if no bank name is known either; with a
    // Kreditinstitut the code goes on to create one.
    if (!HBCIContact && Kreditinstitut.isEmpty()) {
        TDialog::ShowMessage(QStringLiteral("Zu der angegebenen Bankleitzahl/BIC (%1) konnte kein HBCI Datensatz "
                                            "gefunden werden. Bitte überprüfen Sie Ihre Eingaben und wiederholen "
                                            "Sie den Vorgang.")
                                 .arg(BLZ),
                             TMsgDlgType::mtError, {TMsgDlgBtn::mbOK}, TMsgDlgBtn::mbOK);
        return THBCITestOutcome::NoContact;
    }
    // A contact still marked for synchronisation is deleted first, so that the creating lookup
    // below does not simply return it.
    if (HBCIContact && HBCIContact->property(QStringLiteral("NeedSynchronisation")) == QLatin1String("1"))
        banking.DeleteContact(HBCIContact);
    HBCIContact = findHBCIContact(true);
    if (!HBCIContact)
        return THBCITestOutcome::NoContact;
    banking.EnsureContactData(HBCIContact, Konto, Benutzerkennung, BLZ);
    // Only the kPinTanSecurity kind is synchronised. Any other kind yields Created, even if its
    // contact existed before.
    const THBCITestOutcome outcome = HBCITyp != THBCIBanking::kPinTanSecurity ? THBCITestOutcome::Created
                                     : banking.SynchronizeContact(HBCIContact) ? THBCITestOutcome::Synchronized
                                                                               : THBCITestOutcome::SynchronizationFailed;
    // Binds after a failed synchronisation too; until here HBCIAccount may still come from an
    // earlier binding.
    BindHBCIContact();
    return outcome;
}

bool TVelmoAccount::ValidateBasicAccountData(const TVelmoAccount& pAccount, QString& pErrorInfo)
{
    // The message is set before each check, so it is filled even when the result is true; show it
    // only after false.
    pErrorInfo = QStringLiteral("Bitte geben Sie einen Inhabernamen an.");
    if (pAccount.GetAuftraggeber().isEmpty())
        return false;
    pErrorInfo = QStringLiteral("Kontonummer und/oder Bankleitzahl sind inkorrekt.");
    if (TTransaction::MatchesKontoNr(pAccount.GetKontoNr()) && TTransaction::IsKnownBLZ(pAccount.GetBLZ()))
        return true;
    // The test bank is exempt from the number and bank code checks, but not from the holder name.
    return pAccount.GetBLZ().compare(THBCIBanking::kTestBankCode, Qt::CaseInsensitive) == 0;
}

bool TVelmoAccount::ValidateAccount(const TVelmoAccount& pAccount, QString& pErrorInfo, bool pCheckSEPADebit)
{
    if (!ValidateBasicAccountData(pAccount, pErrorInfo))
        return false;
    if (!pCheckSEPADebit)
        return true;
    pErrorInfo = QStringLiteral("Sie haben in den Einstellungen \"SEPA-Lastschriften\" als Lastschriftverfahren "
                                "ausgewählt. Dies erfordert jedoch die Angabe einer SEPA-Glaübiger-ID.");
    // Tested before the format, so that a missing id gets its own message instead of being
    // reported as malformed.
    if (pAccount.GetSEPACreditorID().isEmpty())
        return false;
    // The whole id, as the direct-debit schema checks it.
    pErrorInfo = QStringLiteral("Die eingegebene SEPA-Gläubiger-ID enthält Fehler.");
    if (!TTransaction::IsCreditorIdentifier(pAccount.GetSEPACreditorID()))
        return false;
    pErrorInfo = QStringLiteral("Sie haben in den Einstellungen \"SEPA-Lastschriften\" als Lastschriftverfahren "
                                "ausgewählt. Dies erfordert jedoch die Angabe ihrer Addresse für das "
                                "SEPA-Lastschriftmandat.");
    return !pAccount.GetAddress().isEmpty();
}

TVelmoDatabaseSerializableAccount::TVelmoDatabaseSerializableAccount(DataSet* pDataSet)
    : AccountDataSet(pDataSet)
{
    // Inside this constructor the virtual call reaches this class's own override, which stores 3;
    // the base version would raise.
    SetUsesPAIN00100203(true);
    ZentralBank = false;
    HBCITyp = 0;
    BindHBCIContact();
}

void TVelmoDatabaseSerializableAccount::SetBIC(const QString& value)
{
    // The BIC itself is not stored: GetBIC keeps answering from the bound online-banking account,
    // and nothing is bound again here.
    const QString bankCode = GetHBCIBanking().GetInfomationForBIC(value)->GetBLZ();
    if (!bankCode.isEmpty())
        BLZ = bankCode;
}

void TVelmoDatabaseSerializableAccount::SetIBAN(const QString& value)
{
    // Emptied first, so that nothing of the previous account remains if the IBAN yields no values.
    KontoNr.clear();
    BLZ.clear();
    TTransaction::GetBLZandKontoFromIBAN(value, BLZ, KontoNr);
}

DataSet& TVelmoDatabaseSerializableAccount::AssignedDataSet() const
{
    // Serialize, Update and Reload pass through here first, which is why WriteFields and Post can
    // use the pointer unchecked.
    if (!AccountDataSet)
        throw EInvalidInsert(QStringLiteral("No Account Dataset assigned"));
    return *AccountDataSet;
}

void TVelmoDatabaseSerializableAccount::Reload()
{
    TVelmoAccount::Reload(AssignedDataSet());
}

void TVelmoDatabaseSerializableAccount::WriteFields()
{
    // The dataset must already be in insert or edit state. Nr is not written here: Serialize sets
    // it for a new row and Update leaves it alone.
    DataSet& rows = *AccountDataSet;
    const auto set = [&rows](const char* name, const QVariant& value) {
        rows.FieldByName(QLatin1String(name)).SetValue(value);
    };
    set("Konto", Konto);
    set("Auftraggeber", Auftraggeber);
    set("KontoNr", KontoNr);
    set("BLZ", BLZ);
    set("Kreditinstitut", Kreditinstitut);
    set("HBCITyp", HBCITyp);
    set("Benutzerkennung", Benutzerkennung);
    set("ZentralBank", ZentralBank);
    set("DefaultType", DefaultType);
    set("PAINVersionTransaction", PAINVersionTransaction);
    set("SEPACreditorID", SEPACreditorID);
    set("Address", Address);
}

void TVelmoDatabaseSerializableAccount::Post()
{
    // Filling the fields belongs to the same step as posting, so a value refused by a field is
    // also reported as ESerializeError.
    Serializing([this] {
        WriteFields();
        AccountDataSet->Post();
    });
}

qint64 TVelmoDatabaseSerializableAccount::NextNr(const DataSet& accounts)
{
    // Looks at each row instead of relying on their order: 3, 7, 5 gives 8. Gaps are not refilled:
    // 1 and 4 gives 5.
    qint64 highest = 0;
    const int nr = accounts.FieldByName(QStringLiteral("Nr")).Index();
    for (int row = 0; row < accounts.RowCount(); ++row)
        highest = std::max(highest, accounts.RowValue(row, nr).toLongLong());
    return highest + 1;
}

void TVelmoDatabaseSerializableAccount::Serialize()
{
    // Created before any row is touched, so a failure in a later step leaves no half-filled row
    // behind.
    OpenedForTheCall open(AssignedDataSet());
    AccountDataSet->Last();
    // Worked out before Append, so that the new row, still without a number, is not among those
    // examined.
    const qint64 nr = NextNr(*AccountDataSet);
    Serializing([this] { AccountDataSet->Append(); });
    Serializing([this, nr] { AccountDataSet->FieldByName(QStringLiteral("Nr")).SetValue(nr); });
    Post();
}

void TVelmoDatabaseSerializableAccount::Update()
{
    OpenedForTheCall open(AssignedDataSet());
    // Konto is the key, so it must equal the stored name at this moment; without such a row the
    // call raises before any edit begins.
    if (!AccountDataSet->Locate(QStringLiteral("Konto"), GetKonto()))
        throw ESerializeError(kSerializePrefix + QStringLiteral("Account name not found!"));
    Serializing([this] { AccountDataSet->Edit(); });
    Post();
}
