/*
 * Copies a data set's rows into a temporary one and rewrites the bank details there, leaving the
 * source's values alone. The constructor makes the copy; GetConvertedBankData then names the
 * account fields and runs one of the two conversions, which walk the rows through ForEachBoundRow.
 * Rows that cannot be expressed nationally are deleted from the copy, and their IDs are collected
 * in GetInvalidIDs. The field names must be set before a conversion, because an account with an
 * empty field name is skipped.
 */
#include "storage/TemporaryDataSetAdaptor.h"

#include "framework/Qev.DBUtils.h"
#include "payments/HBCIBanking.h"
#include "payments/Transaction.h"

namespace {

QString ZeroWhenEmpty(const QString& text)
{
    return text.isEmpty() ? QStringLiteral("0") : text;
}

} // namespace

TTemporaryDataSetAdaptor::TTemporaryDataSetAdaptor(DataSet& pSource)
    : Source(pSource)
{
    CopySource();
}

TTemporaryDataSetAdaptor::~TTemporaryDataSetAdaptor() = default;

void TTemporaryDataSetAdaptor::CopySource()
{
    const TDataSetOpenScope openScope(Source);
    const TCurrentRowScope keepRow(Source);
    SetFieldDefs(Source.FieldDefs());
    CreateDataSet();
    for (Source.First(); !Source.Eof(); Source.Next())
        CopyRow();
    Close();
}

// Fields are matched by name, and those missing or read-only in the copy are left out. Values of
// equal kind are passed as they are; strings and differing kinds go over as text.
void TTemporaryDataSetAdaptor::CopyRow()
{
    Append();
    for (int index = 0; index < Source.FieldCount(); ++index) {
        const Field& from = Source.Fields(index);
        Field* to = FindField(from.FieldName());
        if (!to || to->ReadOnly())
            continue;
        // The ID goes over unchanged: callers use the listed IDs as the database's.
        if (from.Kind() == FieldKind::String || from.Kind() != to->Kind())
            to->SetAsString(from.AsString());
        else
            to->SetValue(from.Value());
    }
    Post();
}

std::unique_ptr<TTemporaryDataSetAdaptor> TTemporaryDataSetAdaptor::GetConvertedBankData(DataSet& pSource,
                                                                                         bool pToSepa)
{
    auto adaptor = std::make_unique<TTemporaryDataSetAdaptor>(pSource);
    adaptor->RecipientAccountField = QStringLiteral("RcptKto");
    adaptor->RecipientBankField = QStringLiteral("RcptBLZ");
    adaptor->SenderAccountField = QStringLiteral("SendKto");
    adaptor->SenderBankField = QStringLiteral("SendBLZ");
    if (pToSepa)
        adaptor->ConvertNational2SEPA();
    else
        adaptor->ConvertSEPA2National();
    return adaptor;
}

// The step must move the cursor itself, by Next or by deleting the row, or the loop does not end.
// It is left to the step because after a deletion a further Next would skip a row.
void TTemporaryDataSetAdaptor::ForEachBoundRow(const std::function<void(TTransaction&)>& step)
{
    const TDataSetOpenScope openScope(*this, true);
    TTransaction transaction(*this, RecipientAccountField, RecipientBankField, SenderAccountField, SenderBankField);
    First();
    while (!Eof())
        step(transaction);
}

void TTemporaryDataSetAdaptor::WriteAccount(const QString& accountField, const QString& bankField,
                                            const QString& account, const QString& bank)
{
    // Both accounts of a row share one edit: whichever is written first opens it, and
    // ConvertRowAccounts posts it.
    if (State() != TDataSetState::dsEdit)
        Edit();
    FieldByName(accountField).SetAsString(ZeroWhenEmpty(account));
    FieldByName(bankField).SetAsString(ZeroWhenEmpty(bank));
}

// For example, "0001234567" is stored as "1234567", while "1234567" is already in that form and
// causes no edit.
void TTemporaryDataSetAdaptor::WriteAccountNumber(const QString& accountField, const QString& account)
{
    // A stored number prints as one derived from an IBAN does: without leading zeros. A
    // national account number is all digits, ten at most.
    const QString printed = QString::number(account.toULongLong());
    if (printed == account || !TTransaction::MatchesKontoNr(printed))
        return;
    if (State() != TDataSetState::dsEdit)
        Edit();
    FieldByName(accountField).SetAsString(printed);
}

void TTemporaryDataSetAdaptor::ConvertRowAccounts(TTransaction& transaction, bool toSepa)
{
    const auto convert = [this, toSepa](TTransactionAccount& account, const QString& accountField,
                                        const QString& bankField) {
        if (accountField.isEmpty())
            return;
        // The row's own account: the bound record keeps the row before's when both fields are empty.
        account.FillRawData(FieldByName(accountField).AsString(), FieldByName(bankField).AsString(), QString());
        if (toSepa && account.HasNationalData)
            WriteAccount(accountField, bankField, account.GetIBAN(), account.GetBIC());
        else if (!toSepa && account.HasSEPAData)
            WriteAccount(accountField, bankField, account.GetKontoNr(), account.GetBLZ());
        else if (!toSepa && account.HasNationalData)
            WriteAccountNumber(accountField, account.GetKontoNr());
    };
    convert(*transaction.RecipientAccount, RecipientAccountField, RecipientBankField);
    convert(*transaction.InitiatorAccount, SenderAccountField, SenderBankField);
    // A row in which nothing was written never entered edit state and needs no post.
    if (State() == TDataSetState::dsEdit)
        Post();
}

void TTemporaryDataSetAdaptor::ConvertNational2SEPA()
{
    ForEachBoundRow([this](TTransaction& transaction) {
        ConvertRowAccounts(transaction, true);
        Next();
    });
}

// Keeps a row only when both accounts are valid national ones after the conversion; one invalid
// side is enough to drop it.
void TTemporaryDataSetAdaptor::ConvertSEPA2National()
{
    ForEachBoundRow([this](TTransaction& transaction) {
        ConvertRowAccounts(transaction, false);
        if (transaction.InitiatorAccount->IsValidNational() && transaction.RecipientAccount->IsValidNational()) {
            Next();
            return;
        }
        // The ID has to be read before the deletion, since afterwards the field belongs to another
        // row.
        GetInvalidIDs().append(FieldByName(QStringLiteral("ID")).AsInteger());
        // The deletion leaves the copy on the following row, the next one to examine.
        Delete();
    });
}

// With pKeepGiven a name already present stays and only empty ones are looked up; without it every
// row's name is overwritten.
void TTemporaryDataSetAdaptor::FillBankNameField(const QString& pFieldName, const QString& pBICField, bool pKeepGiven)
{
    const TDataSetOpenScope openScope(*this, true);
    for (First(); !Eof(); Next()) {
        if (pKeepGiven && !FieldByName(pFieldName).AsString().isEmpty())
            continue;
        Edit();
        FieldByName(pFieldName).SetAsString(GetHBCIBanking().GetBankName(FieldByName(pBICField).AsString()));
        Post();
    }
}

// The list is created on first use and owned by the adaptor, so the reference must not outlive it.
// If no row was dropped, the caller gets an empty list.
TDatasetIDList& TTemporaryDataSetAdaptor::GetInvalidIDs()
{
    if (!m_invalidIDs)
        m_invalidIDs = std::make_unique<TDatasetIDList>();
    return *m_invalidIDs;
}
