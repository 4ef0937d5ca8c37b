/*
 * Finds and replaces text across two places that must agree: the rows of the booking data set and
 * the edits of the entry form. A search first tests the row's fields, then looks for the hit in
 * the edits, and m_findPosition remembers the edit of the last hit so that the next call goes on
 * behind it. Single replacement works through the form's selection, whereas replacing everywhere
 * writes to the data set directly, with the form and grid disconnected meanwhile. The scroll
 * handler is detached whenever rows are walked and must be attached again on each way out.
 */
#include "ui/core/BookingSearch.h"

#include "framework/Qev.DBUtils.h"
#include "framework/Qev.StrUtils.h"
#include "framework/Qev.UI.Dialogs.h"
#include "payments/Velmo.SEPA.MandateStorage.h"
#include "platform/db/DataSet.h"
#include "ui/core/BookingEntry.h"
#include "ui/core/DataSource.h"

#include <QRegularExpression>
#include <QScopeGuard>

namespace {

/// The most each data edit holds, in form order.
constexpr int EditMaxLength[TBookingSearch::DataEditCount] = {27, 34, 11, 12, 27, 27, 27, 27, 27, 27, 27,
                                                               27, 27, 27, 27, 27, 27, 27, 35};

// Name and 14 purpose lines, 15 fields in all. Account, bank code, amount and mandate reference
// are not among them, so a replacement over all bookings does not touch those.
QStringList SearchedFields()
{
    QStringList fields{QStringLiteral("EmpfaengerName")};
    for (int line = 1; line <= 14; ++line)
        fields << QStringLiteral("Vwz%1").arg(line);
    return fields;
}

} // namespace

TBookingSearch::TBookingSearch(IEntryView& view, IBookingStore& store, TBookingEntry& entry, TDataSource& sync)
    : m_view(view), m_store(store), m_entry(entry), m_sync(sync)
{
}

QString TBookingSearch::BuildSearchPattern(const TSearchRequest& request)
{
    // A text that is no pattern ("Rechnung (März") is meant as it stands.
    const QString text = QRegularExpression(request.Text).isValid() ? request.Text : QRegularExpression::escape(request.Text);
    // "Miete" as a whole word becomes \bMiete\b, which does not hit "Mieter".
    return request.WholeWord ? QStringLiteral("\\b%1\\b").arg(text) : text;
}

bool TBookingSearch::FindInControls(const QString& pattern)
{
    // Starts behind the last hit: after a hit in edit 3 the loop begins at 4. After one in edit 19
    // it does not run at all, and the position falls back to 0 for the next row.
    for (int position = m_findPosition + 1; position <= DataEditCount; ++position) {
        // A hidden edit cannot show its hit: the search passes it over.
        if (!m_view.DataEditVisible(position))
            continue;
        int length = 0;
        const int at = RegExPos(pattern, m_view.DataEditText(position), length);
        // RegExPos counts from 1 and the selection from 0, hence at - 1. A hit of length 0, as
        // "x*" can give, is passed over because there would be nothing to select.
        if (at > 0 && length > 0) {
            m_view.SelectInDataEdit(position, at - 1, length);
            m_findPosition = position;
            return true;
        }
    }
    m_findPosition = 0;
    return false;
}

bool TBookingSearch::BookingMatches(const QString& pattern)
{
    DataSet& bookings = m_store.Bookings();
    for (const QString& field : SearchedFields())
        if (MatchesRegEx(pattern, bookings.FieldByName(field).AsString()))
            return true;
    return false;
}

bool TBookingSearch::FindNext(const TSearchRequest& request)
{
    DataSet& bookings = m_store.Bookings();
    if (request.Text.isEmpty() || !bookings.Active() || bookings.IsEmpty())
        return false;
    const QString pattern = BuildSearchPattern(request);
    m_entry.DetachScrollHandler();
    const auto attach = qScopeGuard([this] { m_entry.AttachScrollHandler(); });
    // Remembered so that the row can be made current again if nothing is found.
    const int start = bookings.RecNo();
    const int count = bookings.RecordCount();
    for (int step = 0; step < count; ++step) {
        // Step 0 stays on the current row, so further hits in its later edits come first. Record
        // numbers count from 1: with 5 rows and start 4, the steps go to 4, 5, 1, 2 and 3.
        if (step > 0)
            bookings.SetRecNo((start - 1 + step) % count + 1);
        // The field test comes first and spares the form search for rows without a hit. The second
        // test can still fail, for instance when the only hit is in a hidden edit; the search then
        // moves on to the next row.
        if (BookingMatches(pattern) && FindInControls(pattern))
            return true;
    }
    bookings.SetRecNo(start);
    return false;
}

int TBookingSearch::GetSelectedEdit() const
{
    for (int position = 1; position <= DataEditCount; ++position) {
        int start = 0;
        int length = 0;
        m_view.DataEditSelection(position, start, length);
        if (length > 0)
            return position;
    }
    return 0;
}

void TBookingSearch::Replace(const TSearchRequest& request)
{
    const int position = GetSelectedEdit();
    if (position > 0) {
        int start = 0;
        int length = 0;
        m_view.DataEditSelection(position, start, length);
        const QString text = m_view.DataEditText(position);
        // In "MIETE MAI" with start 6 and length 3, "Juni" gives "MIETE JUNI". The whole text is
        // put into upper case, not just the inserted part.
        const QString replaced = UpperCased(text.left(start) + request.ReplaceText + text.mid(start + length));
        // Checked before anything is written, so a refused replacement leaves booking, edit and
        // selection as they were.
        if (replaced.size() > EditMaxLength[position - 1]) {
            TDialog::ShowMessage(TooLongText(1), TMsgDlgType::mtInformation, {TMsgDlgBtn::mbOK}, TMsgDlgBtn::mbOK);
            return;
        }
        DataSet& bookings = m_store.Bookings();
        // The booking must be in edit or insert state before the edit's text is changed and handed
        // over by UpdateRecord; DoPost then stores it.
        if (bookings.State() != TDataSetState::dsEdit && bookings.State() != TDataSetState::dsInsert)
            m_store.DoEdit();
        m_view.SetDataEditText(position, replaced);
        m_view.UpdateRecord();
        m_store.DoPost();
        // The search restarts at the first edit, so a further hit in the same booking is shown
        // before the search moves to other rows.
        m_findPosition = 0;
        if (FindInControls(BuildSearchPattern(request)))
            return;
    }
    m_findPosition = 0;
    FindNext(request);
}

TBookingSearch::TFieldOutcome TBookingSearch::ReplaceInField(const QString& fieldName, const QString& pattern,
                                                             const QString& replaceText)
{
    DataSet& bookings = m_store.Bookings();
    const QString text = bookings.FieldByName(fieldName).AsString();
    int length = 0;
    const int at = RegExPos(pattern, text, length);
    if (at <= 0)
        return TFieldOutcome::Unchanged;
    // The hit position counts from 1: in "MIETE MAI" a hit at 7 of length 3 keeps the first 6
    // characters and goes on from index 9.
    const QString replaced = UpperCased(text.left(at - 1) + replaceText + text.mid(at - 1 + length));
    // The field would cut the end off without a word.
    if (replaced.size() > FieldWidth)
        return TFieldOutcome::TooLong;
    // The first changed field of a booking opens it for editing and later fields find it open, so
    // ReplaceAll needs only one post for each booking.
    if (bookings.State() != TDataSetState::dsEdit) {
        try {
            m_store.DoEdit();
        } catch (const EMultiUserDatabaseException&) {
            return TFieldOutcome::Unchanged;
        }
    }
    bookings.FieldByName(fieldName).SetValue(replaced);
    return TFieldOutcome::Replaced;
}

void TBookingSearch::ReplaceAll(const TSearchRequest& request)
{
    if (request.Text.isEmpty())
        return;
    if (TDialog::Show(QStringLiteral("Möchten Sie wirklich in Name und Verwendungszwecken jeder offenen Buchung das erste "
                                     "Vorkommen von „%1“ durch „%2“ ersetzen?")
                          .arg(request.Text, request.ReplaceText),
                      TMsgDlgType::mtConfirmation, {TMsgDlgBtn::mbYes, TMsgDlgBtn::mbNo}, TMsgDlgBtn::mbNo)
        != mrYes)
        return;
    m_sync.SetEnabled(false);
    m_entry.DetachScrollHandler();
    if (OnGridActive)
        OnGridActive(false);
    int replaced = 0;
    int tooLong = 0;
    {
        // Runs on each way out of the block, including an exception. keepRow is declared later and
        // so is destroyed earlier, which means its work is done before the bookings are read
        // again.
        const auto restore = qScopeGuard([this] {
            m_store.DoBuchungsRequery();
            if (OnGridActive)
                OnGridActive(true);
            m_sync.SetEnabled(true);
            m_entry.AttachScrollHandler();
        });
        const QString pattern = BuildSearchPattern(request);
        DataSet& bookings = m_store.Bookings();
        const TCurrentRowScope keepRow(bookings);
        try {
            for (bookings.First(); !bookings.Eof(); bookings.Next()) {
                int replacedHere = 0;
                for (const QString& field : SearchedFields()) {
                    const TFieldOutcome outcome = ReplaceInField(field, pattern, request.ReplaceText);
                    replacedHere += outcome == TFieldOutcome::Replaced;
                    tooLong += outcome == TFieldOutcome::TooLong;
                }
                // Only a booking in which a field was replaced is in edit state, so untouched rows
                // are not written.
                if (bookings.State() == TDataSetState::dsEdit)
                    m_store.DoPost();
                // Added only after the post, so the fields of a booking whose post throws are not
                // reported as changed.
                replaced += replacedHere;
            }
        } catch (const EMultiUserDatabaseException&) {
            // Already reported; what was stored stays.
        }
    }
    // Built after the block has ended, so grid, form and scroll handler are working again while
    // the message is open.
    QString outcome = CountedNoun(replaced, QStringLiteral("Feld wurde"), QStringLiteral("Felder wurden")) + QStringLiteral(" geändert.");
    if (tooLong > 0)
        outcome += QStringLiteral("\r\n\r\n") + TooLongText(tooLong);
    TDialog::ShowMessage(outcome, TMsgDlgType::mtInformation, {TMsgDlgBtn::mbOK}, TMsgDlgBtn::mbOK);
}

QString TBookingSearch::TooLongText(int fields)
{
    return CountedNoun(fields, QStringLiteral("Feld wurde"), QStringLiteral("Felder wurden"))
           + QStringLiteral(" nicht geändert, weil der Text danach länger als 27 Zeichen wäre.");
}
