#pragma once
// The checks the main window runs before a payment file or an online submission, the
// answer of the bank after one, the mail of a zipped payment file and the balance query.
// Without a widget: messages go through the dialog service, the rest through the host and
// the services (AutomationServices.h). Main thread only.

#include "payments/HBCIBanking.h"
#include "ui/core/AutomationServices.h"

#include <QString>

class DataSet;
struct TPendingSend;

/// NoContact: no online-banking contact is bound to the account.
enum class TBalanceOutcome { Success, Failure, Aborted, NoContact };

struct TBalanceAnswer
{
    TBalanceOutcome Outcome = TBalanceOutcome::Failure;
    /// The balance, or why there is none.
    QString Text;
};

class TPaymentChecks
{
public:
    TPaymentChecks(IAutomationHost& host, TAutomationServices& services);

    /// The current account can give a payment file (its data are complete).
    bool ValidateAccountForExport();
    /// The option DTAPath names a folder that exists, or the user picks a writable one.
    /// Without a GUI an unset or missing folder is reported as an error.
    bool EnsureExportDirectory();
    /// Salary and capital-forming payments of the current account become plain credit
    /// transfers when its SEPA version cannot carry them (asked once, may be suppressed).
    bool ConvertSpecialTransfersForSEPA(DataSet& dataSet);
    /// The current account is set up for online banking and its contact synchronised.
    bool EnsureOnlineBankingAccount();

    /// Marks the bookings sent (SentIDs) when the bank took them and shows what it said;
    /// true when it took the orders. Send, when given, is the record of this send: it goes
    /// in the transaction that marks the bookings, or when the bank refused them or the PIN
    /// was cancelled.
    bool HandleBankResponse(THBCIResult result, const QString& text, bool clearHistory, const TDatasetIDList& sentIDs,
                            const TPendingSend* send = nullptr);
    /// Hands the archive to the mail program; false (after telling the user) when it cannot.
    bool SendZippedFileByMail(const QString& zipFile, bool sepa);

    /// The balance of the current account through its online-banking contact; the PIN
    /// is asked by the banking layer.
    TBalanceAnswer QueryBalance(const QString& pin = {});
    /// "Saldo für Konto %s" with the account number.
    QString BalanceTitle();
    /// "Fehler beim Abrufen des Saldos für Konto %s:\r\n\r\n%s".
    QString BalanceErrorText(const QString& text);

private:
    /// "An die Bank übertragen: 2 Buchungen über 84,50 € an ANNA, BERND." for the bookings
    /// that went to the bank.
    QString SentSummary(const TDatasetIDList& sentIDs);
    /// The conversion itself; raises ESEPAException.
    bool ConvertSpecialTransfers(DataSet& dataSet);
    /// The bookings and the end of their send's record in one transaction.
    void MarkSent(const TPendingSend& send, const TDatasetIDList& sentIDs, bool clearHistory);
    void ForgetSend(const TPendingSend& send);

    IAutomationHost& m_host;
    TAutomationServices& m_services;
};

/// Whether an answer of the banking layer means its dialog was aborted.
bool IsAbortedDialogText(const QString& text);
