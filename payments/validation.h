#pragma once
// The one rule set that decides whether a booking can be executed: the entry form's check,
// the import's check of a row, the grids' red cells and warning icons, marking a booking
// as done and the SEPA writer all ask TValidate. It reads the current row, the option
// DebitAsSEPADebit and the bank data; it changes nothing.

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QtGlobal>

class DataSet;
class Field;

/// The largest amount a DTAUS or SEPA file carries: 999.999.999,99.
inline constexpr qint64 kLargestAmountCents = 99999999999;

enum class TTransactionState { tsValid, tsEmpty, tsOutOfDate, tsError };

/// The values of a booking that the check reads: a dataset's current row, or a row an import
/// writes without a dataset.
class IBookingValues
{
public:
    virtual ~IBookingValues() = default;
    virtual QString Name() const = 0;
    virtual QString Account() const = 0;
    virtual QString Bank() const = 0;
    /// No amount: null, or a text that is empty.
    virtual bool AmountIsEmpty() const = 0;
    /// Raises EConvertError for a text that is no number.
    virtual double Amount() const = 0;
    virtual QString PaymentKey() const = 0;
    virtual QString MandateReference() const = 0;
    virtual QDateTime MandateDate() const = 0;
    virtual QDateTime ExecutionDate() const = 0;
    virtual qint64 PrintOptions() const = 0;
};

/// The current row of a dataset. Each column is looked up by its name on its first read, so
/// one object kept for a walk over many rows looks it up once; a column never read need not
/// exist. The dataset must keep its columns while the object reads it.
class TDataSetBookingValues final : public IBookingValues
{
public:
    explicit TDataSetBookingValues(const DataSet& row) : m_row(row) {}

    QString Name() const override;
    QString Account() const override;
    QString Bank() const override;
    bool AmountIsEmpty() const override;
    double Amount() const override;
    QString PaymentKey() const override;
    QString MandateReference() const override;
    QDateTime MandateDate() const override;
    QDateTime ExecutionDate() const override;
    qint64 PrintOptions() const override;

private:
    const Field& Column(const Field*& known, const QString& name) const;

    const DataSet& m_row;
    mutable const Field* m_name = nullptr;
    mutable const Field* m_account = nullptr;
    mutable const Field* m_bank = nullptr;
    mutable const Field* m_amount = nullptr;
    mutable const Field* m_paymentKey = nullptr;
    mutable const Field* m_mandateReference = nullptr;
    mutable const Field* m_mandateDate = nullptr;
    mutable const Field* m_executionDate = nullptr;
    mutable const Field* m_printOptions = nullptr;
};

class TValidate
{
public:
    TValidate() = delete;

    /// The verdict on the current row. pIssue receives the message of the first failed
    /// check and is left alone for tsValid and tsEmpty. pWarnOnSwitched makes a booking
    /// printed with payee and ordering party swapped an error; pIgnoreEmptyValues lets an
    /// empty or zero amount pass; pDetailedMessage asks for the long form of the messages
    /// on name, account, bank, mixed forms and amount.
    ///
    /// Raises EConvertError for an unreadable payment key (while SEPA debits are on) or a
    /// non-numeric amount, and the bank data's BankingComponentError; DataSetError for a
    /// missing column.
    static TTransactionState ContainsErrors(DataSet& pDataSet, QString& pIssue, bool pWarnOnSwitched,
                                            bool pIgnoreEmptyValues, bool pDetailedMessage);
    static TTransactionState ContainsErrors(const IBookingValues& pRow, QString& pIssue, bool pWarnOnSwitched,
                                            bool pIgnoreEmptyValues, bool pDetailedMessage);
    /// The same with the dates judged against pToday: a run over many rows reads the clock
    /// once.
    static TTransactionState ContainsErrors(const IBookingValues& pRow, QString& pIssue, bool pWarnOnSwitched,
                                            bool pIgnoreEmptyValues, bool pDetailedMessage, const QDate& pToday);
};
