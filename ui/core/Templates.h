#pragma once
// Booking templates: rows of table Buchungen of the current account from which new bookings
// are made, one per payee account (the newest row wins). TTemplates reloads the data
// module's templates dataset, stores the booking on the form or an import row as a
// template, replaces or deletes older ones, and puts a template into the booking being
// entered. Every statement binds its values. The command line uses it without a form (an
// import's template rows); the window attaches its entry form. Main thread only.

#include "platform/clock/Clock.h"
#include "ui/core/BookingEntry.h"
#include "ui/core/MainWindowServices.h"

#include <QList>
#include <QString>
#include <QVariant>

#include <map>
#include <memory>
#include <vector>

class DataSet;
class TTransaction;

class TTemplates final : public ITemplates
{
public:
    /// Templates is the data module's templates dataset (its query bound to "konto").
    TTemplates(IBookingStore& store, DataSet& templates);
    ~TTemplates() override;

    /// The window's entry form the templates go into; null for none.
    void AttachEntry(TBookingEntry* entry, IEntryView* view);

    void VorlagenLaden() override;
    bool AddOrUpdateTemplate(bool promptOverwrite) override;
    bool Available() const override { return true; }
    bool HandleTemplateIsAlreadyAvail(const QString& accountId, const QString& bankId, bool promptOverwrite) override;
    /// From an import row: name (value 0, with the first name of value 1), account number
    /// and bank code (2, 3) without blanks, "-" and "_", the amount (4) as an import reads
    /// it (null when empty or no amount), the purpose lines from value 8 on. A row the
    /// database refuses raises DbError, which fails the import as a refused booking does.
    bool InsertTemplateIntoDB(const std::vector<QVariant>& values) override;
    void SetRunMoment(const QDateTime& moment) override;

    /// ID of the current account's template for that account number and bank code, or -1.
    int IsTemplateAlreadyAvail(const QString& accountId, const QString& bankId);
    /// Writes the current booking row as a template; false on a database error.
    bool InsertTemplateFromBooking();
    /// Deletes the template of that ID: a marked booking keeps its row but loses the mark
    /// of all bookings to that payee account; pure template rows of that account go.
    void DeleteTemplate(int id);

    /// Puts a template into the booking row; with UseAllTemplateData false only the payee
    /// and today's date.
    void VorlageEintragen(int id, bool useAllTemplateData);
    /// Whether the template goes into a new booking: an empty or unchanged form is replaced
    /// by a new row (false); otherwise the user decides, or cancels.
    bool AskNewBookingForTemplate(bool& cancelled);
    /// The user chose a payee in the template list.
    void TemplateChosen(const QString& name);
    /// Enter in the name field: when the name is the current template's, the template goes
    /// into the form; true then.
    bool TakeTemplateForName(const QString& name);
    /// Makes a booking of each ID, the first into the booking being entered.
    void InsertTemplates(const QList<int>& ids, bool onlyAccountData);
    /// Reads the chosen templates as the user saw them: storing the current booking before
    /// they are put in may replace a template of the same payee account.
    void KeepChosen(const QList<int>& ids);

    /// The quick check of the form's numbers before a template is stored; shows its error.
    bool ValidateNumerics();
    /// "Als Blanko-Vorlage speichern".
    void SaveAsBlankTemplate();

private:
    /// The template as kept or, when it is not, as it stands in the templates dataset; null
    /// when there is no such template.
    std::unique_ptr<TTransaction> ReadTemplate(int id);
    DataSet& Bookings() const;
    bool Editing() const;
    QString Account() const;

    IBookingStore& m_store;
    DataSet& m_templates;
    TBookingEntry* m_entry = nullptr;
    IEntryView* m_view = nullptr;
    LocalMidnight m_midnight;
    QDateTime m_runMoment;
    /// The run's moment and its day as stored texts, for every template row of the run.
    QString m_runMomentText;
    QString m_runDayText;
    std::map<int, std::unique_ptr<TTransaction>> m_kept;
};
