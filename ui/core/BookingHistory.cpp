/*
 * Builds and runs the SQL behind a list of finished bookings and a list of SEPA mandates, each
 * result held in a data set of its own. A filter turns into a chain of conditions plus a map of
 * named values; OpenBookings stores both in the booking data set, so Requery can repeat the query
 * later without knowing the filter. The list is read from Erledigte, while deleting and reopening
 * write to Buchungen by ID and then read the list again. Requery therefore needs an earlier
 * ApplyHistoryFilter or ShowAll call, which gives the data set its command.
 */
#include "ui/core/BookingHistory.h"

#include "framework/Qev.UI.Dialogs.h"
#include "payments/Velmo.SEPA.MandateStorage.h"
#include "payments/VelmoOptions.h"
#include "platform/clock/Clock.h"
#include "platform/db/Command.h"
#include "platform/db/DataSet.h"
#include "platform/db/DbError.h"
#include "platform/rtl/FormatSettings.h"
#include "storage/DataModule.h"

namespace {

constexpr int kPurposeLines = 14;
constexpr int kBatchSize = 100;

// The select list of the booking query. Its order must match BookingCaptions entry by entry, since
// titles go by field position: 7 leading fields, 14 purpose lines and 2 closing fields make 23
// columns in both.
QStringList BookingFields()
{
    QStringList fields{QStringLiteral("KontoID"), QStringLiteral("ErstellDatum"), QStringLiteral("EmpfaengerName"),
                       QStringLiteral("EmpfaengerKtoNr"), QStringLiteral("EmpfaengerBLZ"), QStringLiteral("Datum"),
                       QStringLiteral("Betrag")};
    for (int line = 1; line <= kPurposeLines; ++line)
        fields << TDatamod::PurposeFieldName(line);
    return fields << QStringLiteral("Ausfuehrungsart") << QStringLiteral("ID");
}

// The inner join drops mandates that no open booking refers to, and the last condition drops
// bookings that already carry an Ausfuehrungsart. The columns must stay the same, in the same
// order, as in kAllMandates, because both queries feed the same data set and the same captions.
const QString kMandatesOfOpenBookings = QStringLiteral(
    "SELECT book.EmpfaengerName, mandates.iban, mandates.mandate_ref, mandates.grant_date, mandates.expiry_date, "
    "mandates.multi, mandates.creditor_id, mandates.id FROM Buchungen AS book "
    "INNER JOIN mandates ON mandates.mandate_ref = book.SEPAMandateReference "
    "WHERE book.Offen = 1 AND mandates.creditor_id = :creditor "
    "AND (book.Ausfuehrungsart = '' OR book.Ausfuehrungsart IS NULL)");
// The left join keeps mandates without any booking; their EmpfaengerName is then NULL. DISTINCT in
// the subquery stops repeated bookings from multiplying rows: five bookings with one name and one
// IBAN still give one row for the mandate.
const QString kAllMandates = QStringLiteral(
    "SELECT book.EmpfaengerName, mandates.iban, mandates.mandate_ref, mandates.grant_date, mandates.expiry_date, "
    "mandates.multi, mandates.creditor_id, mandates.id FROM mandates "
    "LEFT JOIN (SELECT DISTINCT EmpfaengerName, EmpfaengerKtoNr FROM Buchungen "
    "WHERE SEPAMandateReference IS NOT NULL AND SEPAMandateReference <> '') AS book "
    "ON mandates.iban = book.EmpfaengerKtoNr");

/// ":prefix0, :prefix1, ..." with the values put into Values.
QString Placeholders(const QString& prefix, const QList<QVariant>& items, QVariantMap& values)
{
    QStringList names;
    for (int index = 0; index < items.size(); ++index) {
        // The colon belongs to the SQL text only, not to the key: two items with the prefix "id"
        // give ":id0, :id1" and the keys id0 and id1. Prefixes must differ within one query, or a
        // later list would overwrite the values of an earlier one.
        const QString name = prefix + QString::number(index);
        names << u':' + name;
        values.insert(name, items[index]);
    }
    return names.join(QStringLiteral(", "));
}

QString AccountCondition(const THistoryFilter& filter, QVariantMap& values)
{
    const QStringList accounts = TBookingHistory::AccountList(filter);
    // An empty IN list is avoided; the constant 0 is false for each row, so the query still runs
    // and returns an empty list. This happens only with OtherAccount set and nothing selected,
    // because otherwise AccountList returns one entry.
    if (accounts.isEmpty())
        return QStringLiteral("0");
    return QStringLiteral("KontoID IN (%1)").arg(Placeholders(QStringLiteral("account"), QVariantList(accounts.cbegin(), accounts.cend()), values));
}

QString SearchCondition(const QString& text, QVariantMap& values)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return {};
    // The text decides which columns are searched: "12345678" is looked up in account number and
    // bank code only, while "Miete 3" is looked up in the name and the 14 purpose lines. A number
    // that stands in a purpose line is therefore not found by typing the digits alone.
    const bool digitsOnly = std::all_of(trimmed.cbegin(), trimmed.cend(), [](QChar c) { return c.isDigit(); });
    QStringList fields;
    if (digitsOnly) {
        fields << QStringLiteral("EmpfaengerKtoNr") << QStringLiteral("EmpfaengerBLZ");
        values.insert(QStringLiteral("text"), trimmed);
    } else {
        fields << QStringLiteral("EmpfaengerName");
        for (int line = 1; line <= kPurposeLines; ++line)
            fields << TDatamod::PurposeFieldName(line);
        values.insert(QStringLiteral("text"), text);
    }
    // All the tests share the single parameter :text, so the value is bound once however many
    // columns are tested. The parentheses around the OR chain are needed because the caller joins
    // its conditions with AND, which binds more tightly.
    QStringList tests;
    for (const QString& field : fields)
        tests << QStringLiteral("VELMO_CONTAINS(%1, :text)").arg(field);
    return u'(' + tests.join(QStringLiteral(" OR ")) + u')';
}

QString IsoDay(const QDate& date)
{
    // The time part is fixed at midnight, so the result marks the start of a day and suits a lower
    // bound or an exclusive upper bound.
    return (date.isValid() ? date : Clock::Today()).toString(QStringLiteral("yyyy-MM-dd 00:00:00"));
}

QString KindCondition(const THistoryFilter& filter, QVariantMap& values)
{
    QVariantList texts;
    for (int kind = 0; kind < kHistoryKindCount; ++kind) {
        if (filter.Kinds[size_t(kind)])
            texts << TBookingHistory::KindText(THistoryKind(kind));
    }
    // Bookings marked 'Unbekannt' have no entry among the kinds, so they are let through whatever
    // is ticked; otherwise no choice of kinds could show them. With nothing ticked this is the
    // only condition left.
    QString condition = QStringLiteral("Ausfuehrungsart = 'Unbekannt'");
    if (!texts.isEmpty())
        condition += QStringLiteral(" OR Ausfuehrungsart IN (%1)").arg(Placeholders(QStringLiteral("kind"), texts, values));
    return u'(' + condition + u')';
}

void InBatches(const QList<qint64>& ids, const std::function<void(const QString& placeholders, const QVariantMap&)>& run)
{
    // 250 ids give three calls with 100, 100 and 50 ids. An empty list gives no call, so an empty
    // IN list never reaches the database here.
    for (int first = 0; first < ids.size(); first += kBatchSize) {
        QVariantMap values;
        const QList<qint64> batch = ids.mid(first, kBatchSize);
        // The map is passed by reference, so it is filled by the time the callback's body runs,
        // whichever argument is evaluated first. Each batch starts with a fresh map, which lets
        // the names id0, id1 and so on be used again.
        run(Placeholders(QStringLiteral("id"), QVariantList(batch.cbegin(), batch.cend()), values), values);
    }
}

void Execute(Connection& connection, const QString& sql, const QVariantMap& values)
{
    Command command(connection, sql);
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        command.Bind(it.key(), it.value());
    command.Exec();
}

bool AskYesNo(const QString& question)
{
    return TDialog::Show(question, TMsgDlgType::mtConfirmation, {TMsgDlgBtn::mbYes, TMsgDlgBtn::mbNo},
                         TMsgDlgBtn::mbNo)
        != mrNo;
}

} // namespace

TBookingHistory::TBookingHistory(Connection& connection, TSEPAMandateManager& mandateManager,
                                 std::function<void()> requery)
    : m_connection(connection),
      m_mandateManager(mandateManager),
      m_requery(std::move(requery)),
      m_bookings(std::make_unique<DataSet>(connection)),
      m_mandates(std::make_unique<DataSet>(connection))
{
}

// Defaulted here and not in the header, where DataSet is only declared: destroying the unique_ptr
// members needs the complete type.
TBookingHistory::~TBookingHistory() = default;

// Indexed by the enum value, so the array must keep the order of THistoryKind and grow along with
// it.
QString TBookingHistory::KindCaption(THistoryKind kind)
{
    static const char16_t* const captions[] = {u"DTA-Datei", u"SEPA-XML-Datei", u"HBCI-Übertragung",
                                               u"Ausdruck", u"Vorlage", u"Manuell"};
    return QString::fromUtf16(captions[int(kind)]);
}

// These strings are compared with the Ausfuehrungsart column, so changing one changes which rows a
// kind selects. They differ from the captions in two places: "SEPA-Datei" against
// "SEPA-XML-Datei", and "Benutzer" against "Manuell".
QString TBookingHistory::KindText(THistoryKind kind)
{
    static const char16_t* const texts[] = {u"DTA-Datei", u"SEPA-Datei", u"HBCI-Übertragung",
                                            u"Ausdruck", u"Vorlage", u"Benutzer"};
    return QString::fromUtf16(texts[int(kind)]);
}

QStringList TBookingHistory::BookingCaptions()
{
    QStringList captions{QStringLiteral("Konto"), QStringLiteral("Abschlussdatum"), QStringLiteral("Name"),
                         QStringLiteral("Kontonr. / IBAN"), QStringLiteral("Bankleitzahl / BIC"),
                         QStringLiteral("Fälligkeitsdatum"), QStringLiteral("Betrag")};
    for (int line = 1; line <= kPurposeLines; ++line)
        captions << QStringLiteral("Verwendungszweck %1").arg(line);
    return captions << QStringLiteral("Ausführungsart") << QStringLiteral("id");
}

// Eight titles in the column order shared by both mandate queries.
QStringList TBookingHistory::MandateCaptions()
{
    return {QStringLiteral("Zahlungspflichtiger"), QStringLiteral("IBAN"),        QStringLiteral("Mandatsreferenz"),
            QStringLiteral("Ausgestellt"),         QStringLiteral("Gültig bis"),  QStringLiteral("Mehrfachmandat"),
            QStringLiteral("Gläubiger Id."),       QStringLiteral("id")};
}

QStringList TBookingHistory::ReopenAccounts() const
{
    QStringList accounts;
    Command query(m_connection, QStringLiteral("SELECT DISTINCT Konto FROM Kontos WHERE Konto IS NOT NULL "
                                               "ORDER BY Konto COLLATE VELMO_DE"));
    while (query.Step())
        accounts << query.ColumnValue(0).toString();
    return accounts;
}

std::vector<THistoryAccount> TBookingHistory::Accounts() const
{
    std::vector<THistoryAccount> accounts;
    for (const QString& name : ReopenAccounts())
        accounts.push_back({name, false});
    // The left join with the IS NULL test keeps the account names that have bookings but no row in
    // Kontos. The test against '' drops empty names and NULL ones too, since a comparison with
    // NULL is not true.
    Command removed(m_connection, QStringLiteral("SELECT DISTINCT Buchungen.KontoID FROM Buchungen "
                                                 "LEFT JOIN Kontos ON Kontos.Konto = Buchungen.KontoID "
                                                 "WHERE Kontos.Konto IS NULL AND Buchungen.KontoID <> '' "
                                                 "ORDER BY Buchungen.KontoID COLLATE VELMO_DE"));
    while (removed.Step())
        accounts.push_back({removed.ColumnValue(0).toString(), true});
    return accounts;
}

QStringList TBookingHistory::AccountList(const THistoryFilter& filter)
{
    return filter.OtherAccount ? filter.SelectedAccounts : QStringList{GlobalOptions().KontoAktuell};
}

void TBookingHistory::OpenBookings(const QString& conditions, const QVariantMap& values)
{
    // The two-argument arg() fills both places in one pass, so nothing inside the inserted text is
    // taken for a place marker. The conditions hold only fixed SQL and parameter names; what the
    // user typed travels in the values.
    m_bookings->SetCommandText(QStringLiteral("SELECT %1 FROM Erledigte WHERE %2 ORDER BY ErstellDatum")
                                   .arg(BookingFields().join(QStringLiteral(", ")), conditions));
    // Parameters of the previous query go first: a filter with fewer accounts or without dates
    // uses fewer names than the one before.
    m_bookings->ClearParameters();
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        m_bookings->SetParameter(it.key(), it.value());
    Requery();
}

void TBookingHistory::Requery()
{
    m_bookings->Close();
    m_bookings->Open();
    // Set after each opening, so the amount column keeps two decimals whichever path led to the
    // requery.
    m_bookings->FieldByName(QStringLiteral("Betrag")).SetDisplayFormat(QStringLiteral("0.00"));
}

void TBookingHistory::ApplyHistoryFilter(const THistoryFilter& filter)
{
    QVariantMap values;
    // The conditions collect their values in one shared map, which works because the names are
    // distinct: account0, text, from, dayAfterTo, kind0.
    QStringList conditions{AccountCondition(filter, values)};
    if (const QString search = SearchCondition(filter.SearchText, values); !search.isEmpty())
        conditions << search;
    if (filter.UseDateFilter) {
        conditions << QStringLiteral("ErstellDatum >= :from AND ErstellDatum < :dayAfterTo");
        values.insert(QStringLiteral("from"), IsoDay(filter.From));
        // The upper bound is exclusive and lies one day later, so bookings made at any time on the
        // To day are included: for the last of March it is the first of April at 00:00:00. Today
        // must be put in before a day is added; an invalid date stays invalid after addDays, and
        // IsoDay would then yield today's midnight and leave out today's bookings.
        values.insert(QStringLiteral("dayAfterTo"), IsoDay((filter.To.isValid() ? filter.To : Clock::Today()).addDays(1)));
    }
    conditions << KindCondition(filter, values);
    OpenBookings(conditions.join(QStringLiteral(" AND ")), values);
}

void TBookingHistory::ShowAll(const THistoryFilter& filter)
{
    QVariantMap values;
    OpenBookings(AccountCondition(filter, values) + QStringLiteral(" AND NOT (Ausfuehrungsart = 'Vorlage')"), values);
}

QStringList TBookingHistory::HiddenFields()
{
    QStringList fields{QStringLiteral("id")};
    for (int line = GlobalOptions().AnzVwz + 1; line <= kPurposeLines; ++line)
        fields << TDatamod::PurposeFieldName(line);
    return fields;
}

QStringList TBookingHistory::MandateHiddenFields()
{
    return {QStringLiteral("id")};
}

QDateTime TBookingHistory::NewestProcessingDate() const
{
    QDateTime newest;
    const int field = m_bookings->FieldByName(QStringLiteral("ErstellDatum")).Index();
    for (int row = 0; row < m_bookings->RowCount(); ++row) {
        const QDateTime date = m_bookings->RowValue(row, field).toDateTime();
        // The first valid date is taken unconditionally, later ones only if newer. Rows are
        // compared one by one, so the result does not depend on the sort order of the query.
        if (date.isValid() && (!newest.isValid() || date > newest))
            newest = date;
    }
    return newest.isValid() ? newest : Clock::Now();
}

QString TBookingHistory::FormatSelectionAsText(const std::vector<int>& rows) const
{
    QString text = QStringLiteral(
        "| Datum    | Name                        | Kto.Nr.    | BLZ      | Verwendungszweck            | Betrag     |\r\n"
        "+----------+-----------------------------+------------+----------+-----------------------------+------------+\r\n");
    // Looks the column up by name and reads the row by number, so the current row of the data set
    // does not have to be moved.
    const auto value = [this](int row, const char* field) {
        return m_bookings->RowValue(row, m_bookings->FieldByName(QString::fromLatin1(field)).Index());
    };
    const QChar separator = FormatSettings().DecimalSeparator;
    for (const int row : rows) {
        // QString::number writes a point whatever the locale, and the point is then swapped for
        // the configured separator: 1234.5 becomes "1234,50" with a comma set, and is padded to 8
        // characters below. No thousands separator is added.
        const QString amount = QString::number(value(row, "Betrag").toDouble(), 'f', 2).replace(u'.', separator);
        // The paddings match the column widths of the heading. They only fill up and do not cut,
        // so a longer value, such as an IBAN in the 10-character account column, pushes the rest
        // of its row to the right.
        text += QStringLiteral("| %1 | %2 | %3 | %4 | %5 | %6 € |\r\n")
                    .arg(value(row, "ErstellDatum").toDateTime().toString(QStringLiteral("dd.MM.yy")),
                         value(row, "EmpfaengerName").toString().leftJustified(27),
                         value(row, "EmpfaengerKtoNr").toString().leftJustified(10),
                         value(row, "EmpfaengerBLZ").toString().rightJustified(8),
                         value(row, "Vwz1").toString().leftJustified(27), amount.rightJustified(8));
    }
    return text;
}

bool TBookingHistory::DeleteSelected(const QList<qint64>& ids)
{
    if (!AskYesNo(QStringLiteral("Wollen Sie wirklich die selektierten Buchungen löschen?")))
        return false;
    try {
        InBatches(ids, [this](const QString& placeholders, const QVariantMap& values) {
            Execute(m_connection, QStringLiteral("DELETE FROM Buchungen WHERE Offen = 0 AND ID IN (%1)").arg(placeholders),
                    values);
        });
    } catch (const DbError&) {
        // Earlier batches may already be deleted when a later one fails, so both lists are read
        // again before the error goes on to the caller.
        m_requery();
        Requery();
        throw;
    }
    m_requery();
    Requery();
    return true;
}

void TBookingHistory::ReopenSelected(const QList<qint64>& ids, const QString& account)
{
    bool conflictShown = false;
    // The map is taken by value here, because the account has to be added to the ids of the batch
    // before binding.
    InBatches(ids, [&](const QString& placeholders, QVariantMap values) {
        values.insert(QStringLiteral("account"), account);
        try {
            Execute(m_connection,
                    QStringLiteral("UPDATE Buchungen SET Offen = 1, Erstelldatum = NULL, KontoID = :account "
                                   "WHERE Offen = 0 AND ID IN (%1)")
                        .arg(placeholders),
                    values);
        } catch (const DbError&) {
            // exchange returns the old value and sets the flag, so the first failing batch shows
            // the message and later ones stay silent. The exception ends inside the callback,
            // which lets the remaining batches still be tried.
            if (!std::exchange(conflictShown, true))
                TDialog::Show(QStringLiteral("Die Buchungen konnten nicht wieder geöffnet werden. Vermutlich ist ein "
                                             "anderer Benutzer auf dem gleichen Konto aktiv."),
                              TMsgDlgType::mtError, {TMsgDlgBtn::mbOK}, TMsgDlgBtn::mbOK);
        }
    });
    Requery();
}

void TBookingHistory::LoadMandates(bool thisAccountOnly)
{
    m_thisAccountOnly = thisAccountOnly;
    // The row filter of the previous list is switched off and emptied first, so the new list
    // starts complete.
    m_mandates->SetFiltered(false);
    m_mandates->SetRowFilter({});
    m_mandates->SetCommandText(thisAccountOnly ? kMandatesOfOpenBookings : kAllMandates);
    m_mandates->ClearParameters();
    if (thisAccountOnly)
        m_mandates->SetParameter(QStringLiteral("creditor"), m_mandateManager.CreditorID());
    m_mandates->Open();
}

void TBookingHistory::ApplyMandateFilter(const QString& text, bool ignoreSingle)
{
    if (text.isEmpty() && !ignoreSingle) {
        m_mandates->SetFiltered(false);
        return;
    }
    // The text is captured by value because the filter stays in the data set after this method has
    // returned.
    m_mandates->SetRowFilter([text, ignoreSingle](DataSet& data) {
        // Both tests must pass: a mandate that is not recurring is rejected before its text is
        // looked at, and an empty text accepts all the others.
        if (ignoreSingle && !data.FieldByName(QStringLiteral("multi")).AsBoolean())
            return false;
        return text.isEmpty()
            || data.FieldByName(QStringLiteral("EmpfaengerName")).AsString().contains(text, Qt::CaseInsensitive)
            || data.FieldByName(QStringLiteral("mandate_ref")).AsString().contains(text, Qt::CaseInsensitive);
    });
    m_mandates->SetFiltered(true);
}

bool TBookingHistory::DeleteMandates(const QList<qint64>& ids, int recNo)
{
    if (!AskYesNo(QStringLiteral("Möchten Sie die ausgewählten Mandate wirklich löschen?")))
        return false;
    // Command, parameters and row filter are left as they are, so the same selection of mandates
    // comes back. The row number is limited to what is left: with recNo 5 and three remaining
    // rows, row 3 becomes current; an empty list is left alone.
    const auto reload = [&] {
        m_mandates->Close();
        m_mandates->Open();
        m_mandateManager.Collect({});
        if (m_mandates->RecordCount() > 0)
            m_mandates->SetRecNo(std::min(recNo, m_mandates->RecordCount()));
    };
    try {
        // One statement per mandate, so those before a failing one may already be gone; the reload
        // in the handler brings the list in line with that.
        for (const qint64 id : ids)
            Execute(m_connection, QStringLiteral("DELETE FROM mandates WHERE id = :id"), {{QStringLiteral("id"), id}});
    } catch (const DbError&) {
        reload();
        throw;
    }
    reload();
    return true;
}
