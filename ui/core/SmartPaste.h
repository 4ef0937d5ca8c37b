#pragma once
// Smart paste: bank details in a copied text (an invoice, an e-mail) become a new booking.
// The recognition is a pure function; TSmartPaste puts its result into the bookings
// dataset through the entry form's rules. Main thread only.

#include <QString>
#include <QStringList>

#include <optional>

class IBookingStore;
class IClipboardReader;
class TBookingEntry;

/// What a text says about a payment.
struct TBankDetails
{
    /// Both an account (number or IBAN) and a bank (code or BIC) are labelled, in any case;
    /// without them the text makes no booking.
    bool HasAccountAndBank = false;
    /// Upper case, at most 27 characters.
    QString Name;
    /// The account number, else the IBAN; without blanks.
    QString Account;
    /// The bank code, else the BIC; without blanks.
    QString Bank;
    std::optional<double> Amount;
    /// Before they are split into lines of 27 characters.
    QStringList Purposes;
};

/// Labels are recognised ignoring case but extracted only as written ("Konto", "BLZ",
/// "IBAN", "BIC", "Name", "Empfänger", "Verwendungszweck", "Vwz 2", an amount before or
/// after "EUR" or "€"). Without a labelled purpose the first lines become the purposes.
TBankDetails RecognizeBankDetails(QString text);

class TSmartPaste
{
public:
    TSmartPaste(TBookingEntry& entry, IBookingStore& store, IClipboardReader& clipboard);

    /// Reads the clipboard and makes a booking of its text when it names an account and a
    /// bank; the booking stays unposted for the user to complete.
    void ParseClipboard();
    /// The program became active: a clipboard text not looked at before, also in an earlier
    /// run (the options keep its hash), is pasted.
    void Activated();
    /// The trimmed clipboard text last looked at.
    const QString& LastClipboardText() const { return m_lastClipboardText; }

private:
    void MakeBooking(const TBankDetails& details);

    TBookingEntry& m_entry;
    IBookingStore& m_store;
    IClipboardReader& m_clipboard;
    QString m_lastClipboardText;
};
