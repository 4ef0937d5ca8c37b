#pragma once
// A built order's element as the rendered document has it, on one line, written straight
// into a byte array: a writer asks once per order, and a file may hold a million of them.

#include "platform/banking/BankAccount.h"

#include <QByteArray>
#include <QString>

#include <memory>

class SepaOrder;

/// The name a party element gives the account; "" for none.
QString HolderName(const std::shared_ptr<IAccount>& account);

/// The order's element (a direct debit's or a credit transfer's) appended to Out.
void AppendOrderElement(QByteArray& out, const SepaOrder& order, bool debit);
