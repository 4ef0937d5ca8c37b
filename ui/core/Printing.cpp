/*
 * Fills report templates with data and sends them to the output. Each print loads its template
 * into the one shared report first, since margins, memo texts, check marks and visibility are set
 * on the objects of the loaded template. It then binds its data for as long as the print lasts,
 * and PrintReport picks the printer. Forms and overviews print from in-memory copies, so converted
 * account numbers, bank names and kind names never touch the caller's rows. Transfer forms alone
 * go on to mark bookings, and they do so after the output has reported a successful print.
 */
#include "ui/core/Printing.h"

#include "VelmoVersion.h"
#include "framework/Qev.SystemUtils.h"
#include "payments/QevDTA.h"
#include "payments/VelmoOptions.h"
#include "platform/printing/CurrentPrinter.h"
#include "platform/rtl/FileName.h"
#include "platform/rtl/FormatSettings.h"
#include "framework/Qev.UI.Dialogs.h"
#include "platform/db/DataSet.h"
#include "storage/DataModule.h"
#include "storage/Velmo.Export.h"
#include "storage/TemporaryDataSetAdaptor.h"
#include "ui/core/AccountWizardChecks.h"
#include "ui/core/DataHost.h"
#include "ui/core/ListPrintSelection.h"
#include "ui/core/PaymentChecks.h"

#include <cmath>

namespace {

const QString kDBConnector = QStringLiteral("frxDBConnector");
const QString kKontenConnector = QStringLiteral("frxKontenConnector");
const QString kCheckSetting = QStringLiteral(" Bitte überprüfen Sie die entsprechende Einstellung.");

void ShowInformation(const QString& text)
{
    TDialog::ShowMessage(text, TMsgDlgType::mtInformation, {TMsgDlgBtn::mbOK}, TMsgDlgBtn::mbOK);
}

// Active is tested first, so a closed data set counts as having no current row and is not asked
// whether it is empty.
bool HasCurrentRow(DataSet& bookings)
{
    return bookings.Active() && !bookings.IsEmpty();
}

/// The report reads these data sets while the scope lasts, and lets go of them after.
class BoundData
{
public:
    // Declare the data before this object: locals are destroyed in reverse order, so the report
    // drops its pointers while the data sets still exist. Either pointer may be null, which leaves
    // that connector without data.
    BoundData(Report& report, DataSet* data, DataSet* accounts) : m_report(report)
    {
        m_report.BindDataSet(kDBConnector, data);
        m_report.BindDataSet(kKontenConnector, accounts);
    }
    ~BoundData()
    {
        m_report.BindDataSet(kDBConnector, nullptr);
        m_report.BindDataSet(kKontenConnector, nullptr);
    }
    // A copy would clear both connectors at its own end, while the first scope still counts on
    // them.
    BoundData(const BoundData&) = delete;
    BoundData& operator=(const BoundData&) = delete;

private:
    Report& m_report;
};

/// An in-memory copy of the bookings in the account form the form prints, with the bank
/// name of each payee's bank, and of the sender's where the row has none: a swapped form's
/// sender is the booking's payee, whose bank only the bank data names. Open for reading.
std::unique_ptr<TTemporaryDataSetAdaptor> FormData(DataSet& bookings, bool toSepa)
{
    auto copy = TTemporaryDataSetAdaptor::GetConvertedBankData(bookings, toSepa);
    copy->FillBankNameField(QStringLiteral("RcptInstitut"), QStringLiteral("RcptBLZ"));
    copy->FillBankNameField(QStringLiteral("SendInstitut"), QStringLiteral("SendBLZ"), true);
    copy->Open();
    return copy;
}

/// Rows in memory under Defs, all of them or only the current one, each as it stands (an
/// edit in progress included) and as Value makes it of its field's value. Rows' cursor stays
/// where it is.
std::unique_ptr<DataSet> RowsCopy(const DataSet& rows, const std::vector<FieldDef>& defs, bool currentOnly,
                                  const std::function<QVariant(int field, const QVariant& value)>& Value)
{
    // Defs must describe the fields of the rows in the same order, because values are carried over
    // by index. The types may differ, as long as the value function returns something that fits
    // the new one.
    auto copy = std::make_unique<DataSet>();
    copy->SetFieldDefs(defs);
    copy->CreateDataSet();
    const int current = rows.CurrentRow();
    for (int row = 0; row < rows.RowCount(); ++row) {
        // With an empty source the loop does not run, and the result is an open data set without
        // rows.
        if (currentOnly && row != current)
            continue;
        copy->Append();
        // The current row is read through Fields, which sees values not yet posted; the other rows
        // are read by position with RowValue, so the source never has to move its cursor.
        for (int field = 0; field < rows.FieldCount(); ++field)
            copy->Fields(field).SetValue(Value(field, row == current ? rows.Fields(field).Value() : rows.RowValue(row, field)));
        copy->Post();
    }
    copy->First();
    return copy;
}

/// The ordering account as the accompanying sheet prints it: account number and bank code
/// as the file carries them, in the one form the sheet's text and the forms print them (no
/// leading zeros; a bank code also where the account is kept as IBAN and BIC).
std::unique_ptr<DataSet> SheetAccount(const TExportDTAManager& manager)
{
    const DataSet& accounts = *manager.AccountDataSet;
    const int number = accounts.FieldByName(QStringLiteral("KontoNr")).Index();
    const int bankCode = accounts.FieldByName(QStringLiteral("BLZ")).Index();
    // Just the two looked-up columns are replaced by the manager's numbers; every other column
    // passes through as it stands in the accounts row.
    return RowsCopy(accounts, accounts.FieldDefs(), true, [&](int field, const QVariant& value) -> QVariant {
        if (field == number)
            return QString::number(manager.DTA->AuftraggeberKontoNr());
        if (field == bankCode)
            return QString::number(manager.DTA->AuftraggeberBLZ());
        return value;
    });
}

/// The accounts as the overview prints them: "HBCITyp" holds the kind's name from the HBCI
/// table instead of its number, so every copy of the template, a user's own too, prints it.
std::unique_ptr<DataSet> AccountOverviewData(const DataSet& accounts)
{
    const QList<THBCITypeEntry> kinds = HBCITypes();
    std::vector<FieldDef> defs = accounts.FieldDefs();
    const int kindField = accounts.FieldByName(QStringLiteral("HBCITyp")).Index();
    // The column has to become text before the copy is created, as it will hold names instead of
    // numbers. It keeps its name and position, so templates still find it and the index comparison
    // below stays valid.
    defs[size_t(kindField)] = {defs[size_t(kindField)].Name, FieldKind::String, 50};
    return RowsCopy(accounts, defs, false, [&](int field, const QVariant& value) -> QVariant {
        // A null kind stays null instead of being looked up as number 0. A number that the table
        // does not list is printed as its digits, so 99 without an entry becomes "99".
        if (field != kindField || value.isNull())
            return value;
        for (const THBCITypeEntry& kind : kinds)
            if (kind.ID == value.toInt())
                return kind.Text;
        return value.toString();
    });
}

// Reads the rows by position, so the result follows their order and the cursor is not moved. No
// rows give an empty list.
TDatasetIDList IDsOf(DataSet& rows)
{
    TDatasetIDList ids;
    const int id = rows.FieldByName(QStringLiteral("ID")).Index();
    for (int row = 0; row < rows.RowCount(); ++row)
        ids << rows.RowValue(row, id).toInt();
    return ids;
}

} // namespace

bool TPrinting::PrintReport(const QString& PrinterName, int copies)
{
    // An empty name means the printer from the options, read anew at each call. The result is that
    // of the output, so false also covers a cancelled print.
    const QString printer = PrinterName.isEmpty() ? GlobalOptions().PrinterName() : PrinterName;
    return m_output.Print(m_report, printer, copies);
}

void TPrinting::PrintAccompanyingSheet(const TExportDTAManager& Manager, int copies)
{
    // The number of copies is checked first, so a run that wants no sheet neither replaces the
    // loaded report nor shows a template error.
    if (copies <= 0 || !LoadTemplate(QStringLiteral("Begleitzettel.fr3")))
        return;
    const auto account = SheetAccount(Manager);
    // The sheet has no booking rows; both connectors get the same single account row.
    const BoundData bound(m_report, account.get(), account.get());
    const QString fileName = TSystem::ExpandPathPlaceholders(GlobalOptions().GetDTAFilename());
    const TDateTime fileTime = Manager.GetFileDateTime();
    const TDateTime execution = Manager.Ausfuehrungsdatum();
    // The whole part of the value is the day and the fraction the time, so comparing the floors
    // ignores the time. An execution value of 45000.75 on day 45000 gives 45000 > 45000, which is
    // false, and the memo stays empty; 45001.0 prints its date.
    const bool executionAfterToday = std::floor(execution.Value) > std::floor(Date().Value);
    const std::pair<const char*, QString> memos[] = {
        {"MemoInfo", QStringLiteral("Erstellt mit Velmo ") + QStringLiteral(VELMO_PRODUCT_VERSION)},
        {"MemoTransactionType", Manager.Lastschriften ? QStringLiteral("Lastschriften")
                                                      : QStringLiteral("Gutschriften (Überweisungen)")},
        {"MemoFileName", fileName},
        {"MemoDiscNumber", Manager.GetDiscNumber()},
        {"MemoCreationDate", DateToStr(fileTime)},
        {"MemoExecDateData", executionAfterToday ? DateToStr(execution) : QString()},
        {"MemoTransactionCount", IntToStr(Manager.TransactionCount)},
        {"MemoControlSum", Format(QStringLiteral("%f"), {Manager.TotalAmount})},
        {"MemoBlzSum", IntToStr(Manager.SumBLZ)},
        {"MemoAccountSum", IntToStr(Manager.SumKontoNr)},
        {"MemoCreationTime", TimeToStr(fileTime)},
        {"MemoFullPath", IncludeTrailingPathDelimiter(Manager.TargetPath) + fileName},
    };
    // SetMemoText skips names it does not find, so a template without some of these memos still
    // prints.
    for (const auto& [name, text] : memos)
        SetMemoText(m_report, 0, QLatin1String(name), text);
    PrintReport(QString(), copies);
}

void TPrinting::PrintAccountOverview(const DataSet& accounts, const QString& printerName)
{
    if (!LoadTemplate(QStringLiteral("Kontouebersicht.fr3")))
        return;
    const auto overview = AccountOverviewData(accounts);
    // Only the first connector is needed here, as the accounts themselves are the rows to print.
    const BoundData bound(m_report, overview.get(), nullptr);
    PrintReport(printerName);
}

void TPrinting::SetMemoText(Report& report, int Page, const QString& Name, const QString& Text)
{
    // The kind is checked as well as the name, so an object of another kind that happens to bear
    // the name is left alone.
    if (ReportObject* memo = report.FindObject(Page, Name); memo && memo->Kind == TReportObjectKind::Memo)
        memo->SetText(Text);
}

void TPrinting::SetMultiMandateMark(Report& report, bool Value)
{
    if (ReportObject* box = report.FindObject(0, QStringLiteral("MultiMandate"));
        box && box->Kind == TReportObjectKind::CheckBox)
        box->SetChecked(Value);
}

bool TPrinting::PrintersAvailable()
{
    return !CurrentPrinter().PrinterNames().isEmpty();
}

bool TPrinting::FormPrintingEnabled(bool hasCurrentBooking)
{
    return hasCurrentBooking && PrintersAvailable();
}

bool TPrinting::LoadTemplate(const QString& file)
{
    // Success needs both a true result and a file name set in the report. Callers return at once
    // on false, as the user has already been told.
    if (m_report.LoadFromFile(TGlobalOptions::GetTemplate(file)) && !m_report.FileName().isEmpty())
        return true;
    TDialog::ShowMessage(QStringLiteral("Die Vorlage konnte nicht korrekt geladen werden. Bitte installieren Sie die Anwendung erneut."),
                         TMsgDlgType::mtError, {TMsgDlgBtn::mbOK}, TMsgDlgBtn::mbOK);
    return false;
}

void TPrinting::DruckListe(const TPrintContext& context)
{
    // Comes before the check for transactions, so that a booking still being entered in the form
    // is stored and can appear in the list.
    context.Automation.PostTransaction(true);
    TListPrintSelection selection(context.Data.Database(), GlobalOptions().KontoAktuell, false);
    if (!selection.HasTransactions(HasCurrentRow(context.Data.Bookings()))) {
        ShowInformation(QStringLiteral("Es sind noch keine Buchungen in diesem Konto vorhanden."));
        return;
    }
    DataSet list(context.Data.Database());
    // The dialog runs first, so cancelling it leaves the loaded report as it was. On OK it has
    // filled the list that is bound below.
    if (!context.Dialogs.ChooseRun(selection, list) || !LoadTemplate(QStringLiteral("Liste.fr3")))
        return;
    const BoundData bound(m_report, &list, &context.Data.Accounts());
    PrintReport(QString());
}

void TPrinting::ActionPrinting(const TPrintContext& context)
{
    if (!context.Checks.ValidateAccountForExport())
        return;
    DataSet& bookings = context.Data.Bookings();
    // Without a current row the right side is not evaluated and the call goes to
    // PrintTransferForms, which returns on its own check.
    if (HasCurrentRow(bookings) && bookings.FieldByName(QStringLiteral("Lastschrift")).AsInteger() == 1)
        PrintDebitForm(context);
    else
        PrintTransferForms(context);
}

QString TPrinting::DebitFormTemplate(bool debitOrder, bool sepa, bool receiptPrinter)
{
    // Form and paper are chosen independently: a SEPA debit order on the receipt printer gives
    // "SepaMandatFirmen" plus "Bon.fr3", and a plain authorisation on the normal printer gives
    // "Einzugsermaechtigung.fr3".
    const QString form = sepa ? (debitOrder ? QStringLiteral("SepaMandatFirmen") : QStringLiteral("SepaMandatBasis"))
                              : (debitOrder ? QStringLiteral("Abbuchungsauftrag") : QStringLiteral("Einzugsermaechtigung"));
    return form + (receiptPrinter ? QStringLiteral("Bon.fr3") : QStringLiteral(".fr3"));
}

QString TPrinting::TransferFormTemplate(int formTyp)
{
    // Any other number, such as 1 or 2, gets the default template, so an unexpected option value
    // still yields a form.
    switch (formTyp) {
    case 0: return QStringLiteral("Endlos.fr3");
    case 3: return QStringLiteral("Quicken.fr3");
    case 4: return QStringLiteral("Lexware.fr3");
    default: return QStringLiteral("ZweckformWiso.fr3");
    }
}

void TPrinting::PrintDebitForm(const TPrintContext& context)
{
    DataSet& bookings = context.Data.Bookings();
    if (!HasCurrentRow(bookings))
        return;
    const TGlobalOptions& options = GlobalOptions();
    // The two checks exclude each other: only the printer this form will go to has to be set.
    if (options.BonDrucker && options.BonDruckerName.isEmpty()) {
        ShowInformation(QStringLiteral("Es ist kein Bondrucker ausgewählt.") + kCheckSetting);
        return;
    }
    if (!options.BonDrucker && options.PrinterName().isEmpty()) {
        ShowInformation(QStringLiteral("Es ist kein Standarddrucker ausgewählt.") + kCheckSetting);
        return;
    }
    // Only an open booking is printed.
    DataSet booking(context.Data.Database());
    // The booking is read again by its ID from both unions instead of from the window's data set,
    // so the form shows what the database holds.
    booking.SetCommandText(QStringLiteral("SELECT %1 FROM (SELECT * FROM AllBuUnion1 UNION ALL SELECT * FROM AllBuUnion2) "
                                          "WHERE Offen = 1 AND ID = :id")
                               .arg(TDatamod::GetBuchungsFields()));
    booking.SetParameter(QStringLiteral("id"), bookings.FieldByName(QStringLiteral("ID")).AsInteger());
    // The same option decides the account form of the copy, the template and the mark below; they
    // must agree, or the template would show account data of the other kind.
    const auto copy = FormData(booking, options.DebitAsSEPADebit);
    if (!LoadTemplate(DebitFormTemplate(options.LastschriftAlsAAuftrag, options.DebitAsSEPADebit, options.BonDrucker)))
        return;
    // The callback may be unset, and calling an empty std::function throws, so it is tested first;
    // without it the box is cleared.
    if (options.DebitAsSEPADebit)
        SetMultiMandateMark(m_report, context.MultiMandate && context.MultiMandate());
    const BoundData bound(m_report, copy.get(), &context.Data.Accounts());
    // The receipt printer's name is known to be non-empty here, so PrintReport cannot fall back to
    // the normal printer. The empty name asks for exactly that fallback.
    PrintReport(options.BonDrucker ? options.BonDruckerName : QString());
}

void TPrinting::ShowSenderFields()
{
    const TGlobalOptions& options = GlobalOptions();
    // KtoNrField has no option of its own and follows DruckAtg together with AuftraggeberField.
    const std::pair<const char*, bool> fields[] = {
        {"DateField", options.DruckDat},         {"InstitutField", options.DruckInst}, {"BLZField", options.DruckBLZ},
        {"AuftraggeberField", options.DruckAtg}, {"KtoNrField", options.DruckAtg},
    };
    for (const auto& [name, visible] : fields) {
        // Each field may occur twice, for example as "BLZField" and "BLZField2", and both get the
        // same visibility. Names missing from the template are skipped.
        for (const QString& half : {QString::fromLatin1(name), QString::fromLatin1(name) + QLatin1Char('2')})
            if (ReportObject* object = m_report.FindObject(half))
                object->SetVisible(visible);
    }
}

void TPrinting::PrintTransferForms(const TPrintContext& context)
{
    if (!HasCurrentRow(context.Data.Bookings()))
        return;
    TGlobalOptions& options = GlobalOptions();
    // The dialog changes this local value; it reaches the options inside the callback, so a
    // cancelled dialog does not alter the setting.
    bool allOpen = options.ShowAllBuchungen;
    context.Dialogs.ChooseTransfers(allOpen, [&](DataSet& chosen) {
        options.ShowAllBuchungen = allOpen;
        // Forms carry account numbers and bank codes: a booking without them is neither
        // printed nor marked.
        const auto copy = FormData(chosen, false);
        if (!LoadTemplate(TransferFormTemplate(options.FormTyp)))
            return;
        // Margins and visibility belong to the template just loaded, so both steps are repeated
        // for every print and must follow LoadTemplate.
        m_report.SetMargins(0, options.UbwRandL, options.UbwRandO);
        ShowSenderFields();
        bool printed = false;
        {
            // The inner scope unbinds the copy before the bookings are marked and queried again.
            const BoundData bound(m_report, copy.get(), &context.Data.Accounts());
            // An empty copy is not sent to the printer and counts as not printed. A cancelled or
            // failed print also gives false, which leaves the bookings open.
            printed = copy->RowCount() > 0 && PrintReport(QString());
        }
        // The IDs come from the copy and not from the chosen rows, so bookings left out of the
        // copy are not marked as executed.
        if (printed)
            context.Automation.Data().MarkAsProcessed(IDsOf(*copy), TransactionExecuteType::tePrint, false);
        context.Data.DoBuchungsRequery();
    });
}
