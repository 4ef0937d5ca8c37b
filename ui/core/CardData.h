#pragma once
// A card's account number and bank into the booking on the entry form: from a swiped
// stripe card (an 8-digit bank code) or a girocard (the 5-digit bank part of its card
// number). The payee's name comes from an earlier booking of that account when there is
// one. Main thread only.

#include <QString>

class IBookingStore;
class IEntryFieldHelpers;
class IEntryView;
class TBankCodeSearch;
class TBookingEntry;

class TCardData
{
public:
    TCardData(TBookingEntry& entry, IEntryView& view, IBookingStore& store, IEntryFieldHelpers& helpers);

    /// The bank search that knows the card numbers' bank parts; none: they stay unknown.
    void SetBankCodeSearch(const TBankCodeSearch* banks) { m_banks = banks; }

    /// A form showing a payee gets a new booking (the shown one is stored first), unless a
    /// template is loading; otherwise the shown booking is filled. Nothing when either is
    /// empty. Raises EMultiUserDatabaseException when the booking cannot be edited.
    void ApplyCardData(const QString& AccountNo, const QString& BankNo);

private:
    QString BankCodeOf(const QString& BankNo) const;
    QString KnownPayee(const QString& AccountNo, const QString& BankCode);

    TBookingEntry& m_entry;
    IEntryView& m_view;
    IBookingStore& m_store;
    IEntryFieldHelpers& m_helpers;
    const TBankCodeSearch* m_banks = nullptr;
};
