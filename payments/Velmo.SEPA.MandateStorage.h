#pragma once
// The SEPA mandates the program has used (table mandates), per creditor id. The manager
// keeps the recurring mandates of one creditor id in memory, keyed by the IBAN exactly as
// stored, so that a new direct debit to a known debtor takes over that debtor's mandate and
// a mandate used again gets its expiry moved on. It works on the data module's connection,
// which must outlive it. Main thread only.
//
// Raises EMandatePredictableException for the user-facing refusals; post errors of
// InsertOrUpdateMandate and UpdateMandateExpiry reach the caller as DbError; ModifyMandate
// turns database errors into EMultiUserDatabaseException.

#include "platform/db/DbError.h"
#include "platform/rtl/Exception.h"

#include <QDate>
#include <QHash>
#include <QSet>
#include <QString>
#include <QVariant>

#include <memory>

class Connection;
class DataSet;

VELMO_DECLARE_EXCEPTION(EMandatePredictableException, Exception)

/// A conflict with another user of the database file. Declared here, the lowest module that
/// raises it; the data module raises it as well.
class EMultiUserDatabaseException : public DbError
{
public:
    EMultiUserDatabaseException(const QString& message, int errorCode, const QString& source);
    QString ClassName() const override { return QStringLiteral("EMultiUserDatabaseException"); }
    /// The caught error's code (0x80040E23 for a row deleted by another user), or 0.
    int ErrorCode() const { return m_errorCode; }
    const QString& Source() const { return m_source; }

private:
    int m_errorCode;
    QString m_source;
};

class TSEPAMandate
{
public:
    TSEPAMandate(const QString& mandateReference, const QDate& grantDate, bool multiMandate);

    QString MandateReference;
    QDate GrantDate;
    bool MultiMandate;
};

/// Recurring mandates by IBAN (case-sensitive).
class TSEPAMandateStorage
{
public:
    /// Raises EListError when the IBAN is present already.
    void Add(const QString& iban, const TSEPAMandate& mandate);
    const TSEPAMandate* Find(const QString& iban) const;
    bool ContainsKey(const QString& iban) const { return m_mandates.contains(iban); }
    int Count() const { return static_cast<int>(m_mandates.size()); }
    void Clear() { m_mandates.clear(); }

private:
    QHash<QString, TSEPAMandate> m_mandates;
};

class TSEPAMandateManager
{
public:
    explicit TSEPAMandateManager(Connection& connection);
    ~TSEPAMandateManager();
    TSEPAMandateManager(const TSEPAMandateManager&) = delete;
    TSEPAMandateManager& operator=(const TSEPAMandateManager&) = delete;

    /// Loads the mandates of the creditor id (compared ignoring case); an empty id reloads
    /// the current one. Must have run before the other operations.
    void Collect(const QString& creditorId);
    /// Only recurring mandates are found.
    bool FindMandate(const QString& iban, QString& mandateReference, QDate& grantDate);
    /// Whether the reference is one of the creditor's recurring mandates, also a second one
    /// of an IBAN that FindMandate does not give.
    bool IsRecurringMandate(const QString& mandateReference) const { return m_recurringReferences.contains(mandateReference); }
    void InsertOrUpdateMandate(const QString& iban, const QString& mandateReference, const QDate& grantDate, bool multi);
    /// False when no selected row has the reference; reloads in any case.
    bool ModifyMandate(const QString& mandateReference, const QString& field, const QVariant& value);
    /// Moves the expiry of the mandate used, the IBAN's row of that reference, to today plus
    /// 36 months; does nothing when there is no such row (any more). The dataset keeps the
    /// posted row; nothing is reloaded.
    void UpdateMandateExpiry(const QString& iban, const QString& mandateReference);

    const QString& CreditorID() const { return m_creditorId; }
    DataSet& MandateDataSet() { return *m_mandateDataSet; }

private:
    void RequireCreditorId() const;
    bool ModifyRow(const QString& mandateReference, const QString& field, const QVariant& value);
    /// Among the selected rows; moves the dataset onto the row when there is one.
    bool IsRecurringRow(const QString& iban, const QString& mandateReference);
    TSEPAMandateStorage& Storage();

    QString m_creditorId;
    std::unique_ptr<DataSet> m_mandateDataSet;
    std::unique_ptr<TSEPAMandateStorage> m_storage;
    QSet<QString> m_recurringReferences;
};
