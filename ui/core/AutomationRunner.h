#pragma once
// The command-line automation: switches that let another program or a scheduled task make
// an account current, import a file, write a DTAUS or SEPA file of the open bookings, send
// them online in DTAUS format or put the account balance on the clipboard, and then end.
// The same runner serves the window (at its first show) and the run without a GUI (under
// a QCoreApplication); only the host and the services differ. Main thread only.
//
// Exit status: 0 when no error-type message was issued; 1 when the run reported a failure
// (an error message from any layer, or a failed balance query); 2 when an exception escaped
// a step (its text goes to the event log and standard error; the closing step still runs).

#include "payments/Velmo.SEPA.h"
#include "ui/core/AutomationServices.h"
#include "ui/core/PaymentChecks.h"

#include <QString>
#include <QStringList>

class DataSet;
class TCommandLineItems;

/// The pieces of work the switches start; TAutomationWork is the program's.
class IAutomationWork
{
public:
    virtual ~IAutomationWork() = default;
    /// DTAUS files into the current account.
    virtual void ImportDTA(const QString& folder, const QStringList& files) = 0;
    /// Any supported file without the wizard; DTAUS and SEPA files go into the account they
    /// name when IntoFileAccount is set.
    virtual void Import(const QString& file, TTransactionType type, bool intoFileAccount) = 0;
    /// A DTAUS file of the open bookings of the account's default kind into DTAPath.
    virtual void WriteDTAFileUnattended(bool clearHistory) = 0;
    /// A SEPA file of the open bookings of the current booking's kind into DTAPath.
    virtual void ShowWriteSEPA(bool clearHistory) = 0;
    virtual bool SendDTAViaHBCI(DataSet& dataSet, bool debits, const QString& pin, bool clearHistory) = 0;
    /// The balance of the current account; an empty PIN lets the bank's dialog ask for it.
    virtual TBalanceAnswer QueryBalance(const QString& pin) = 0;
};

enum TAutomationStatus { asSuccess = 0, asFailure = 1, asException = 2 };

class TAutomationRunner
{
public:
    TAutomationRunner(IAutomationHost& host, TAutomationServices& services, IAutomationWork& work);

    /// Runs the switches of Parameters (program path excluded) and returns the exit
    /// status. Unless the line asks for no work, the database is disconnected and the
    /// application told to end afterwards.
    int Run(const QStringList& parameters);
    /// The program ends after the run (the line asked for work).
    bool Terminate() const { return m_terminate; }

private:
    /// Each step returns false when the run ends there.
    bool CheckCombinations(const TCommandLineItems& items);
    bool SelectAccount(const TCommandLineItems& items);
    void QueryBalance(const TCommandLineItems& items);
    static QString UnreadableImportFile(const QString& file, const QString& missing);
    bool ImportDTAFile(const TCommandLineItems& items);
    bool ImportFile(const TCommandLineItems& items);
    bool TakeTargetFolder(const TCommandLineItems& items, const QString& name);
    /// False, with the reason, when no open booking fits the DTAUS file though others are open.
    bool DTAKindIsOpen();
    void WriteDTA(const TCommandLineItems& items);
    void WriteSEPA(const TCommandLineItems& items);
    void SendViaHBCI(const TCommandLineItems& items);
    void RunSteps(const TCommandLineItems& items);
    /// A termination signal lets the step in hand finish (each step is one whole change of
    /// the database) and ends the run there, reported as a failure.
    bool Interrupted();
    void Finish();
    /// The empty ones of the folders the run made, deepest first: a failed run leaves none.
    void RemoveCreatedFolders() const;
    int AccountDefaultType();

    IAutomationHost& m_host;
    TAutomationServices& m_services;
    IAutomationWork& m_work;
    QString m_targetFolder;
    /// Made by the write switches, outermost first.
    QStringList m_createdFolders;
    bool m_terminate = false;
    bool m_failed = false;
};
