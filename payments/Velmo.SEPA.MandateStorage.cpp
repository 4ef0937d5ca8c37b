/*
 * Keeps the recurring mandates of one creditor id in memory beside an open dataset that holds all
 * of that creditor's rows, single ones included. Collect fills both and has to run first:
 * FindMandate answers from memory, while the writing methods locate their row in the dataset.
 * InsertOrUpdateMandate chooses between moving an expiry, changing the multi flag and appending a
 * row. ModifyMandate reloads everything afterwards; the other two writers post one row and keep
 * memory in step themselves.
 */
#include "payments/Velmo.SEPA.MandateStorage.h"

#include "framework/Qev.Debug.h"
#include "platform/clock/Clock.h"
#include "platform/db/DataSet.h"

namespace {

constexpr int MandateValidityMonths = 36;
constexpr int IbanWidth = 34;
constexpr int MandateReferenceWidth = 35;
const QString MultiUserSource = QStringLiteral("TDatamod.DoDBStateChange");

const QString NoCreditorIdText = QStringLiteral("Im aktuellen Konto wurde keine Gläubiger-Identifikationsnummer angegeben.");
const QString NoSingleFromMultiText = QStringLiteral("Mehrfachmandate können nicht in Einzelmandate umgewandelt werden.");

// Only the row-deleted code gets its own kind. Code 0, which ModifyMandate passes for a
// DataSetError, becomes Other.
DbErrorKind KindOfCode(int errorCode)
{
    return errorCode == DbError::RowDeletedCode ? DbErrorKind::RowDeleted : DbErrorKind::Other;
}

QDateTime StoredDate(const QDate& date)
{
    return QDateTime(date, QTime(0, 0));
}

}

EMultiUserDatabaseException::EMultiUserDatabaseException(const QString& message, int errorCode, const QString& source)
    : DbError(KindOfCode(errorCode), message), m_errorCode(errorCode), m_source(source)
{
}

TSEPAMandate::TSEPAMandate(const QString& mandateReference, const QDate& grantDate, bool multiMandate)
    : MandateReference(mandateReference), GrantDate(grantDate), MultiMandate(multiMandate)
{
}

// QHash::insert would silently replace an existing entry, so the key is checked first and the
// earlier mandate stays.
void TSEPAMandateStorage::Add(const QString& iban, const TSEPAMandate& mandate)
{
    if (m_mandates.contains(iban))
        throw EListError(QStringLiteral("Duplicates not allowed"));
    m_mandates.insert(iban, mandate);
}

// The pointer leads into the hash and holds only until the store next changes; FindMandate copies
// the values out at once.
const TSEPAMandate* TSEPAMandateStorage::Find(const QString& iban) const
{
    const auto it = m_mandates.constFind(iban);
    return it == m_mandates.constEnd() ? nullptr : &it.value();
}

TSEPAMandateManager::TSEPAMandateManager(Connection& connection)
    : m_mandateDataSet(std::make_unique<DataSet>(connection))
{
}

TSEPAMandateManager::~TSEPAMandateManager() = default;

// Created on first use, so a lookup before Collect finds an empty store instead of a null pointer.
TSEPAMandateStorage& TSEPAMandateManager::Storage()
{
    if (!m_storage)
        m_storage = std::make_unique<TSEPAMandateStorage>();
    return *m_storage;
}

void TSEPAMandateManager::RequireCreditorId() const
{
    if (m_creditorId.isEmpty())
        throw EMandatePredictableException(NoCreditorIdText);
}

// Clears the store before the query runs, so a failing Open leaves it empty rather than filled
// with the previous creditor's mandates. Without any creditor id it returns before the dataset is
// opened.
void TSEPAMandateManager::Collect(const QString& creditorId)
{
    if (!creditorId.isEmpty())
        m_creditorId = creditorId;
    if (m_creditorId.isEmpty())
        return;
    Storage().Clear();
    m_recurringReferences.clear();
    DataSet& rows = *m_mandateDataSet;
    rows.Close();
    // creditor_id compares without case (ASCII ids); id keeps the order of equal IBANs fixed.
    rows.SetCommandText(QStringLiteral("SELECT mandate_ref, id, iban, grant_date, expiry_date, multi, creditor_id "
                                       "FROM mandates WHERE creditor_id = :id ORDER BY iban, id"));
    rows.SetParameter(QStringLiteral("id"), m_creditorId);
    rows.Open();
    for (rows.First(); !rows.Eof(); rows.Next()) {
        if (!rows.FieldByName(QStringLiteral("multi")).AsBoolean())
            continue;
        // Recorded before the duplicate check, so IsRecurringMandate also knows references that
        // the store leaves out. If rows 4 and 9 share an IBAN, the store keeps row 4, as ids
        // ascend, but both references are in the set.
        m_recurringReferences.insert(rows.FieldByName(QStringLiteral("mandate_ref")).AsString());
        const QString iban = rows.FieldByName(QStringLiteral("iban")).AsString();
        // Add would raise EListError for a repeated IBAN and break off the whole load.
        if (Storage().ContainsKey(iban)) {
            TDebug::Log(QStringLiteral("Second recurring mandate %1 for IBAN %2 ignored")
                            .arg(rows.FieldByName(QStringLiteral("mandate_ref")).AsString(), iban));
            continue;
        }
        Storage().Add(iban, TSEPAMandate(rows.FieldByName(QStringLiteral("mandate_ref")).AsString(),
                                         rows.FieldByName(QStringLiteral("grant_date")).AsDateTime().date(), true));
    }
}

// On a miss the reference comes back empty, but grantDate keeps whatever the caller had in it.
bool TSEPAMandateManager::FindMandate(const QString& iban, QString& mandateReference, QDate& grantDate)
{
    mandateReference.clear();
    const TSEPAMandate* mandate = iban.isEmpty() ? nullptr : Storage().Find(iban);
    if (!mandate)
        return false;
    mandateReference = mandate->MandateReference;
    grantDate = mandate->GrantDate;
    return true;
}

void TSEPAMandateManager::InsertOrUpdateMandate(const QString& iban, const QString& mandateReference,
                                                const QDate& grantDate, bool multi)
{
    RequireCreditorId();
    if (iban.isEmpty() || mandateReference.isEmpty())
        return;
    QString knownReference;
    QDate knownGrantDate;
    if (FindMandate(iban, knownReference, knownGrantDate)) {
        // Refused whatever the reference: an IBAN with a recurring mandate takes no single one.
        if (!multi)
            throw EMandatePredictableException(NoSingleFromMultiText);
        // The booking's own mandate when it is one of the IBAN's recurring ones, else the
        // recurring mandate the booking took over.
        UpdateMandateExpiry(iban, IsRecurringRow(iban, mandateReference) ? mandateReference : knownReference);
        return;
    }
    DataSet& rows = *m_mandateDataSet;
    // Reached when the IBAN has no recurring mandate in the store. The reference may still belong
    // to a single mandate, or to a row of another IBAN. With an equal flag the row stays as it is,
    // expiry included; otherwise ModifyMandate turns single into recurring, or refuses the
    // reverse.
    if (rows.Locate(QStringLiteral("mandate_ref"), mandateReference)) {
        if (rows.FieldByName(QStringLiteral("multi")).AsBoolean() != multi)
            ModifyMandate(mandateReference, QStringLiteral("multi"), multi);
        return;
    }
    rows.Append();
    try {
        rows.FieldByName(QStringLiteral("iban")).SetAsString(iban.left(IbanWidth));
        rows.FieldByName(QStringLiteral("mandate_ref")).SetAsString(mandateReference.left(MandateReferenceWidth));
        rows.FieldByName(QStringLiteral("grant_date")).SetAsDateTime(StoredDate(grantDate));
        // addMonths falls back to the month's last day: a grant on 29.02.2024 expires on
        // 28.02.2027.
        rows.FieldByName(QStringLiteral("expiry_date")).SetAsDateTime(StoredDate(grantDate.addMonths(MandateValidityMonths)));
        rows.FieldByName(QStringLiteral("multi")).SetAsBoolean(multi);
        rows.FieldByName(QStringLiteral("creditor_id")).SetAsString(m_creditorId);
        rows.Post();
    } catch (...) {
        // Drops the half-filled row, so the dataset is not left in insert state for the next call.
        rows.Cancel();
        throw;
    }
    // Memory follows only after a successful Post. Add cannot meet a duplicate here, since
    // FindMandate has just missed this IBAN.
    if (multi) {
        Storage().Add(iban, TSEPAMandate(mandateReference, grantDate, true));
        m_recurringReferences.insert(mandateReference.left(MandateReferenceWidth));
    }
}

// Every outcome reloads before returning or throwing, so the caller continues with current rows.
// RequireCreditorId ensures that Collect with an empty id really has a creditor to reload. The
// reload also moves the dataset off the changed row.
bool TSEPAMandateManager::ModifyMandate(const QString& mandateReference, const QString& field, const QVariant& value)
{
    RequireCreditorId();
    bool modified = false;
    try {
        modified = ModifyRow(mandateReference, field, value);
    } catch (const DbError& error) {
        Collect({});
        throw EMultiUserDatabaseException(error.Message(), error.ErrorCode(), MultiUserSource);
    } catch (const DataSetError& error) {
        Collect({});
        throw EMultiUserDatabaseException(error.Message(), 0, MultiUserSource);
    } catch (...) {
        Collect({});
        throw;
    }
    Collect({});
    return modified;
}

bool TSEPAMandateManager::ModifyRow(const QString& mandateReference, const QString& field, const QVariant& value)
{
    DataSet& rows = *m_mandateDataSet;
    if (!rows.Locate(QStringLiteral("mandate_ref"), mandateReference))
        return false;
    // Checked before Edit, so a refusal leaves no open edit. The field name is compared ignoring
    // case, so "Multi" with false is refused too, even for a row that is already single.
    if (field.compare(u"multi", Qt::CaseInsensitive) == 0 && !value.toBool())
        throw EMandatePredictableException(NoSingleFromMultiText);
    rows.Edit();
    try {
        rows.FieldByName(field).SetValue(value);
        rows.Post();
    } catch (...) {
        rows.Cancel();
        throw;
    }
    return true;
}

bool TSEPAMandateManager::IsRecurringRow(const QString& iban, const QString& mandateReference)
{
    DataSet& rows = *m_mandateDataSet;
    // The values must stand in the order of the field list. The flag is read only after a hit,
    // because it comes from the row Locate moved to.
    return rows.Locate(QStringLiteral("iban;mandate_ref"), QVariantList{iban, mandateReference})
        && rows.FieldByName(QStringLiteral("multi")).AsBoolean();
}

void TSEPAMandateManager::UpdateMandateExpiry(const QString& iban, const QString& mandateReference)
{
    RequireCreditorId();
    // Only that row changes, and the dataset keeps it as posted: no reload of the store.
    DataSet& rows = *m_mandateDataSet;
    // After the last Collect another user may have deleted the row: then nothing is edited.
    if (!rows.Locate(QStringLiteral("iban;mandate_ref"), QVariantList{iban, mandateReference}))
        return;
    rows.Edit();
    try {
        // Counted from today, not from the old expiry: used on 10.03.2025, the mandate runs to
        // 10.03.2028.
        rows.FieldByName(QStringLiteral("expiry_date")).SetAsDateTime(StoredDate(Clock::Now().date().addMonths(MandateValidityMonths)));
        rows.Post();
    } catch (...) {
        rows.Cancel();
        throw;
    }
}
