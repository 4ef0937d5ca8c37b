#pragma once
// TBookingSearch: "Suchen..." and "Ersetzen..." over the open bookings of the current
// account. The search text is a regular expression (case ignored; a text that is none is
// searched as it stands); a hit is selected in the entry form's data edit that holds it, and
// the next search goes on after that edit, then through the following bookings, wrapping
// past the last. Replacing writes upper case as the entry form does and never makes a field
// longer than it can hold. Main thread only.

#include <QString>

#include <functional>

class IBookingStore;
class IEntryView;
class TBookingEntry;
class TDataSource;

/// What the find or replace dialog holds.
struct TSearchRequest
{
    QString Text;
    bool WholeWord = false;
    QString ReplaceText;
};

class TBookingSearch
{
public:
    /// The data edits in form order: name, account, bank code, amount, purpose lines 1-14,
    /// mandate reference.
    static constexpr int DataEditCount = 19;
    /// Width of the payee name and of each purpose line.
    static constexpr int FieldWidth = 27;

    TBookingSearch(IEntryView& view, IBookingStore& store, TBookingEntry& entry, TDataSource& sync);

    static QString BuildSearchPattern(const TSearchRequest& request);
    /// From the edit after FindPosition on: the first shown data edit with a hit gets the
    /// focus and the hit selected. None: FindPosition returns to 0.
    bool FindInControls(const QString& pattern);
    /// The "find next" of either dialog; silent when nothing is found, and the booking where
    /// it began is current again.
    bool FindNext(const TSearchRequest& request);
    /// 1-based place of the first data edit with selected text; 0 for none.
    int GetSelectedEdit() const;
    /// "&Ersetzen": the selection replaced and stored, then on to the next hit.
    void Replace(const TSearchRequest& request);
    /// "&Alle ersetzen", after the question.
    void ReplaceAll(const TSearchRequest& request);

    enum class TFieldOutcome { Unchanged, Replaced, TooLong };
    /// The first hit of Pattern in the current booking's field replaced by ReplaceText.
    TFieldOutcome ReplaceInField(const QString& fieldName, const QString& pattern, const QString& replaceText);

    int FindPosition() const { return m_findPosition; }
    void ResetFindPosition() { m_findPosition = 0; }

    /// The booking list lets go of the bookings while ReplaceAll walks them.
    std::function<void(bool active)> OnGridActive;

private:
    bool BookingMatches(const QString& pattern);
    /// Why that many fields kept their text.
    static QString TooLongText(int fields);

    IEntryView& m_view;
    IBookingStore& m_store;
    TBookingEntry& m_entry;
    TDataSource& m_sync;
    int m_findPosition = 0;
};
