#pragma once
// The runs that turn open bookings into something the bank receives: a DTAUS or SEPA file
// (with the accompanying sheet, and zipped and mailed when the option ZipDTA is on) or an
// online submission through the banking layer, each marking the bookings it delivered.
// The window calls them after its open-bookings dialog; the automation calls the
// unattended ones (IAutomationWork). Main thread only.

#include "storage/PendingSends.h"
#include "ui/core/AutomationRunner.h"
#include "ui/core/PaymentChecks.h"
#include "ui/core/ImportDrivers.h"

#include <QString>

#include <memory>
#include <optional>

class DataSet;
class TExportDTAManager;
class TExportFileManager;
class TSendLock;

class TPaymentRuns final : public IAutomationWork
{
public:
    TPaymentRuns(IAutomationHost& host, TAutomationServices& services, TErrorList& importErrors);

    TPaymentChecks& Checks() { return m_checks; }
    TImportDrivers& Drivers() { return m_import; }

    /// A DTAUS file of DataSet into DTAPath; the bookings are marked unless zipping or
    /// mailing failed. True when they were marked.
    bool WriteDTAFile(DataSet& dataSet, bool debits);
    /// A SEPA file of DataSet at Target; marked as WriteDTAFile does.
    bool WriteSEPAFile(DataSet& dataSet, bool debits, const QString& target);
    /// Converts the chosen credit transfers to IBAN and BIC and sends them as a SEPA file.
    bool SendSEPAViaHBCI(DataSet& dataSet);
    /// What the last run left out because an online send holds it, for the status bar;
    /// "" when it left out nothing.
    QString HeldNote() const;
    /// The archive the last zipped run made (ZipDTA).
    const QString& LastArchive() const { return m_archive; }
    /// Outcome, followed by HeldNote when there is one.
    QString WithHeldNote(const QString& outcome) const;
    /// The window prints the sheet (one job of that many copies); without a window its text
    /// goes to the clipboard, once for any number of copies above 0.
    void PrintAccompanyingSheet(const TExportDTAManager& manager, int copies);

    /// Selection: the bookings to write (a re-export's run); none: the open bookings of the
    /// current account of the account's default kind (Debits when given).
    void WriteDTAFileUnattended(bool clearHistory, DataSet* selection, std::optional<bool> debits);
    /// As above for SEPA; without a selection the kind is that of the current booking.
    void ShowWriteSEPA(bool clearHistory, DataSet* selection, std::optional<bool> debits);

    // IAutomationWork
    void ImportDTA(const QString& folder, const QStringList& files) override;
    void Import(const QString& file, TTransactionType type, bool intoFileAccount) override;
    void WriteDTAFileUnattended(bool clearHistory) override { WriteDTAFileUnattended(clearHistory, nullptr, {}); }
    void ShowWriteSEPA(bool clearHistory) override { ShowWriteSEPA(clearHistory, nullptr, {}); }
    bool SendDTAViaHBCI(DataSet& dataSet, bool debits, const QString& pin, bool clearHistory) override;
    TBalanceAnswer QueryBalance(const QString& pin) override { return m_checks.QueryBalance(pin); }

private:
    /// A DTAUS run of DataSet into DTAPath with the accounts row as ordering party.
    std::unique_ptr<TExportDTAManager> NewDTAManager(const QString& title, DataSet& dataSet, bool debits);
    bool DefaultTypeIsDebit();
    bool CurrentBookingIsDebit();
    /// With ZipDTA zips and mails the run's file and then marks the bookings that went into
    /// it (the run left them open); true when they are marked.
    bool MarkAfterMail(const TExportFileManager& manager, bool sepa);
    /// The contact and account of the current ordering-party account, bound on first use.
    TVelmoAccount& OnlineAccount();
    /// Runs the export; a refusal meant for the user is shown, and what an online send
    /// held back is told (without a window on standard error). False when nothing was written.
    bool Save(TExportFileManager& manager);
    /// A send recorded in the database, running while its lock lives.
    struct TRecordedSend
    {
        TPendingSend Send;
        std::unique_ptr<TSendLock> Lock;
    };
    /// Records the send of Manager's file in the database before it goes to the bank;
    /// nothing (after telling the user) when that fails, and then nothing may be sent.
    std::optional<TRecordedSend> RecordSend(const QString& kind, const TExportFileManager& manager, const QString& file);

    IAutomationHost& m_host;
    TAutomationServices& m_services;
    TPaymentChecks m_checks;
    TImportDrivers m_import;
    TPendingSendOpen m_held;
    QString m_archive;
};
