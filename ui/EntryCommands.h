#pragma once
// The entry helpers of the main window: the field helpers and the templates, installed as
// the window's services over its entry form, and the commands that work on the form
// through them: the templates dialog, the cash discount and the bank-code search.
// Main thread only.

class IMainDataHost;
class QWidget;
class TBookingEntry;
class TEntryFieldHelpers;
class TMainEntryForm;
class TTemplates;
struct TMainWindowServices;

class TEntryCommands
{
public:
    /// Installs the helpers and the templates as Services' and hands them to the form.
    TEntryCommands(QWidget& window, IMainDataHost& host, TMainWindowServices& services, TBookingEntry& entry,
                   TMainEntryForm& form);

    TEntryFieldHelpers& Helpers() const { return *m_helpers; }
    TTemplates& Templates() const { return *m_templates; }

    /// The templates dialog; the chosen templates become bookings.
    void VorlagenExecute();
    /// The cash-discount dialog over the form's amount.
    void ASkontoExecute();
    /// The bank-code search; its answer becomes the booking's bank code.
    void ABLZExecute();

private:
    QWidget& m_window;
    IMainDataHost& m_host;
    TMainWindowServices& m_services;
    TBookingEntry& m_entry;
    TMainEntryForm& m_form;
    /// Owned by the services.
    TEntryFieldHelpers* m_helpers = nullptr;
    TTemplates* m_templates = nullptr;
};
