#pragma once
// The one rule set that decides whether a booking can be executed: the entry form's check,
// the import's check of a row, the grids' red cells and warning icons, marking a booking
// as done and the SEPA writer all ask TValidate. It reads the current row, the option
// DebitAsSEPADebit and the bank data; it changes nothing.

#include <QString>
#include <QtGlobal>

class DataSet;

/// The largest amount a DTAUS or SEPA file carries: 999.999.999,99.
inline constexpr qint64 kLargestAmountCents = 99999999999;

enum class TTransactionState { tsValid, tsEmpty, tsOutOfDate, tsError };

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
};
