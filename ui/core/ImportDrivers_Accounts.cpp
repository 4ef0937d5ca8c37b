/*
 * Makes the account named in a payment file the current one, adding it to the accounts list if it
 * is not there, and goes back to an earlier account once a refused file has been rolled back. Both
 * methods work on the same accounts dataset and its cursor, and both end in the host's
 * SwitchAccount, which takes the account by name. The way back reads the list again, so it belongs
 * after the rollback.
 */
#include "ui/core/ImportDrivers.h"

#include "payments/HBCIBanking.h"
#include "payments/Transaction.h"
#include "payments/Velmo.Account.h"
#include "payments/VelmoOptions.h"
#include "platform/db/DataSet.h"
#include "storage/DataModule.h"

namespace {

const QString kUnknownBank = QStringLiteral("UNBEKANNTES INSTITUT");

}

void TImportDrivers::UseFileAccount(TTransactionAccount& account)
{
    DataSet& accounts = m_host.Data().BetterADODataSetEinst();
    const QString number = account.GetKontoNr();
    const QString bank = account.GetBLZ();
    bool present = false;
    bool nameTaken = false;
    // This pass visits every row, unlike the next one, which stops at its match. With "Muster"
    // already in the list, a new account of that owner with number 123 is stored as "Muster
    // (123)".
    for (accounts.First(); !accounts.Eof(); accounts.Next())
        nameTaken = nameTaken
                    || accounts.FieldByName(QStringLiteral("Konto")).AsString().compare(account.OwnerName, Qt::CaseInsensitive) == 0;
    for (accounts.First(); !accounts.Eof() && !present; accounts.Next())
        present = accounts.FieldByName(QStringLiteral("KontoNr")).AsString() == number
                  && accounts.FieldByName(QStringLiteral("BLZ")).AsString().compare(bank, Qt::CaseInsensitive) == 0;
    if (present) {
        // The loop runs Next once more after a match before its condition ends it, so the cursor
        // is stepped back.
        accounts.Prior();
    } else {
        const qint64 nr = TVelmoDatabaseSerializableAccount::NextNr(accounts);
        QString bankName = GetHBCIBanking().GetBankName(bank);
        if (bankName.isEmpty())
            bankName = kUnknownBank;
        accounts.Append();
        accounts.FieldByName(QStringLiteral("Nr")).SetAsInteger(nr);
        // Account names are unique: the owner's name may already name another account.
        accounts.FieldByName(QStringLiteral("Konto"))
            .SetAsString(nameTaken ? QStringLiteral("%1 (%2)").arg(account.OwnerName, number) : account.OwnerName);
        accounts.FieldByName(QStringLiteral("Auftraggeber")).SetAsString(account.OwnerName);
        accounts.FieldByName(QStringLiteral("KontoNr")).SetAsString(number);
        accounts.FieldByName(QStringLiteral("BLZ")).SetAsString(bank);
        accounts.FieldByName(QStringLiteral("HBCITyp")).SetAsInteger(0);
        accounts.FieldByName(QStringLiteral("PAINVersionTransaction")).SetAsInteger(3);
        accounts.FieldByName(QStringLiteral("DefaultType")).SetAsInteger(0);
        accounts.FieldByName(QStringLiteral("Benutzerkennung")).SetAsString(number);
        accounts.FieldByName(QStringLiteral("Kreditinstitut")).SetAsString(bankName);
        // A payment file's account never names a central bank.
        accounts.FieldByName(QStringLiteral("ZentralBank")).SetAsBoolean(false);
        accounts.Post();
    }
    // Reads the name from the cursor's row, found or just posted; it may differ from the owner's
    // name.
    m_host.SwitchAccount(accounts.FieldByName(QStringLiteral("Konto")).AsString());
}

void TImportDrivers::ReturnToAccount(const QString& account)
{
    // The account the rollback took back, stored or still being appended, leaves the list.
    DataSet& accounts = m_host.Data().BetterADODataSetEinst();
    // A row still being appended or edited is dropped before the list is read again.
    if (accounts.State() == TDataSetState::dsInsert || accounts.State() == TDataSetState::dsEdit)
        accounts.Cancel();
    accounts.Requery();
    if (GlobalOptions().KontoAktuell.compare(account, Qt::CaseInsensitive) != 0)
        m_host.SwitchAccount(account);
}
