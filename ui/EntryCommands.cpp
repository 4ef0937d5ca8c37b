/*
 * Connects the entry form with its helpers and runs three commands on it. The constructor builds
 * the field helpers and the templates, gives their ownership to the services and keeps plain
 * pointers for the commands. Each command follows the same path: it opens a dialog or search,
 * returns early when nothing was chosen, and otherwise carries the answer into the form or the
 * booking.
 */
#include "ui/EntryCommands.h"

#include "framework/Qev.UI.Form.h"
#include "payments/HBCIBanking.h"
#include "payments/Transaction.h"
#include "payments/VelmoOptions.h"
#include "platform/db/DataSet.h"
#include "storage/DataModule.h"
#include "ui/DiscountDialog.h"
#include "ui/MainEntryForm.h"
#include "ui/TemplatesDialog.h"
#include "ui/core/DataHost.h"
#include "ui/core/Discount.h"
#include "ui/core/EntryFieldHelpers.h"
#include "ui/core/MainWindowServices.h"
#include "ui/core/Templates.h"

#include <QScopeGuard>

TEntryCommands::TEntryCommands(QWidget& window, IMainDataHost& host, TMainWindowServices& services,
                               TBookingEntry& entry, TMainEntryForm& form)
    : m_window(window)
    , m_host(host)
    , m_services(services)
    , m_entry(entry)
    , m_form(form)
{
    // The data module adds the hand-entered bank codes; window tests run without one.
    auto findBank = [](const QString& code, QString& name) {
        if (TDatamod* data = Datamod())
            return data->FindBank(code, name);
        // Without a data module only the banking library's name counts, and an empty name means
        // the code was not found.
        name = GetHBCIBanking().GetBankName(code);
        return !name.isEmpty();
    };
    auto helpers = std::make_unique<TEntryFieldHelpers>(form, host, host.Templates(), findBank);
    // The pointer is taken before the move, because the local unique_ptr is empty afterwards; it
    // stays valid as long as the services keep this object.
    m_helpers = helpers.get();
    services.EntryFieldHelpers = std::move(helpers);
    auto templates = std::make_unique<TTemplates>(host, host.Templates());
    templates->AttachEntry(&entry, &form);
    m_templates = templates.get();
    services.Templates = std::move(templates);
    form.AttachHelpers(*m_helpers, *m_templates);
}

void TEntryCommands::VorlagenExecute()
{
    const bool attached = m_entry.ScrollHandlerAttached();
    m_entry.DetachScrollHandler();
    // The guard restores the scroll handler on every way out, early returns and exceptions
    // included, but only if it was attached on entry.
    const auto reattach = qScopeGuard([this, attached] {
        if (attached)
            m_entry.AttachScrollHandler();
    });
    TVorlagenForm& dialog = TVorlagenForm::getInstance(*m_templates, m_host.Templates());
    dialog.SetForDebits(m_form.ShownTransactionType() == int(TTransactionType::ttDirectDebit));
    if (dialog.ShowModal() != mrOk || dialog.ChosenIDs().isEmpty())
        return;
    m_templates->KeepChosen(dialog.ChosenIDs());
    // Several templates go straight to new bookings; a single one first asks through
    // AskNewBookingForTemplate, and cancelling there leaves before anything is inserted.
    if (dialog.ChosenIDs().size() > 1) {
        m_entry.BuchungenNew();
    } else {
        bool cancelled = false;
        m_templates->AskNewBookingForTemplate(cancelled);
        if (cancelled)
            return;
    }
    m_entry.SetTemplateLoading(true);
    dialog.InsertTemplates();
    m_entry.SetModified(true);
    if (GlobalOptions().VwzTerminRestore)
        m_form.Focus(TEntryField::Amount);
    else
        m_entry.FocusFirstEmptyField();
}

void TEntryCommands::ASkontoExecute()
{
    auto dialog = TQEVForm::Create<TDiscountForm>(&m_window);
    // An amount that cannot be read opens the dialog with 0.
    dialog->SetBrutto(Currency::FromCents(CheckAmountText(m_form.Text(TEntryField::Amount)).Cents.value_or(0)));
    dialog->SetSkontoPercent(GlobalOptions().Skonto);
    dialog->SetSmallDiscount(GlobalOptions().SmallDiscount);
    dialog->SetPurposeLineCount(GlobalOptions().AnzVwz);
    // Read back before the dialog is shown, so ApplyDiscount gets the gross amount from before the
    // user's changes along with the outcome.
    const Currency remembered = dialog->GetBrutto();
    if (dialog->ShowModal() != mrOk)
        return;
    TDiscountOutcome outcome;
    outcome.Gross = dialog->GetBrutto();
    outcome.Net = dialog->GetNetto();
    outcome.Percent = dialog->GetSkontoPercent();
    outcome.SmallDiscount = dialog->IsSmallDiscount();
    outcome.PurposeText = dialog->BuildPurposeLines();
    m_helpers->ApplyDiscount(remembered, outcome);
}

void TEntryCommands::ABLZExecute()
{
    if (!m_services.BankCodeSearch->Available())
        return;
    const QString found =
        m_services.BankCodeSearch->SearchForBankDialog(TTransaction::MatchesIBAN(m_form.Text(TEntryField::Account)));
    if (found.isEmpty())
        return;
    try {
        // A dataset already being edited or inserted into is left in its state; only a browsing
        // one has to enter editing first. If another user's access prevents that, the form keeps
        // its old bank code.
        if (m_host.Bookings().State() == TDataSetState::dsBrowse)
            m_host.DoEdit();
    } catch (const EMultiUserDatabaseException&) {
        return;
    }
    // The new code must be in the form before the bank name is looked up.
    m_form.SetText(TEntryField::BankCode, found);
    m_helpers->LookUpBankName();
}
