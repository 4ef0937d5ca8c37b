/*
 * Recognises payment details in copied text and fills a new booking with them. Activated compares
 * the hash of the clipboard text with the one kept in the options and calls ParseClipboard for a
 * text not seen before. That records the text, has RecognizeBankDetails take it apart by its
 * labels and passes a usable result to MakeBooking. The row is filled in but not posted here.
 */
#include "ui/core/SmartPaste.h"

#include "framework/Qev.StrUtils.h"
#include "payments/IbanBicLib.h"
#include "payments/Transaction.h"
#include "payments/Velmo.SEPA.MandateStorage.h"
#include "payments/VelmoOptions.h"
#include "platform/db/DataSet.h"
#include "ui/core/AutomationServices.h"
#include "ui/core/BookingEntry.h"
#include "ui/core/ImportDrivers.h"

#include <QCryptographicHash>
#include <QRegularExpression>

namespace {

// Also the width of one purpose line when MakeBooking fills the row.
constexpr int NameLength = 27;
// Limits how many purposes are looked for; how many are stored depends on AnzVwz in the options.
constexpr int PurposeLines = 14;

// Group 3 is the name. The blanks before it may include a line end, so "Empfänger: Muster GmbH"
// and a name on the line below the label both give "Muster GmbH".
const QString NamePattern = QStringLiteral("(Name(,? ?Vorname)?|.*nhaber|Empfänger|Begünstigte.?).?[\\s]*(.*)");
// The number is taken whole, on the label's line or the next one, and never as the start
// of a decimal amount.
const QString AccountPattern = QStringLiteral(
    "K(onto|to\\.?(\\-Nr.?)?|ontonummer|\\-Nr.)[^\\d\\n]*(?:\\n[^\\S\\n]*)?(\\d(?: ?\\d){0,9})(?!\\d|[,.]\\d)");
// Group 2 is the code, as eight digits or in the printed form: "BLZ 123 456 78" gives "123 456
// 78", from which the caller removes the blanks.
const QString BankCodePattern = QStringLiteral("B(ankleitzahl|LZ\\.?).*[\\s]*(\\d{8}|\\d{3} \\d{3} \\d{2})");
// Also in the printed groups of four.
const QString IbanPattern = QStringLiteral(
    "IBAN.*[\\s]*([a-zA-Z]{2}(?: ?[0-9]){2}(?: ?[a-zA-Z0-9]){4}(?: ?[0-9]){7}((?: ?[a-zA-Z0-9])?){0,16})");
// Group 1 is the whole BIC: eight characters, or eleven with the branch.
const QString BicPattern = QStringLiteral("BIC.?[\\s]*([a-zA-Z]{4}[a-zA-Z]{2}[a-zA-Z0-9]{2}([a-zA-Z0-9]{3})?)");
// The place marker takes a line number, or "1?" for the first line, whose number may be missing.
// Group 2 is the text after the label: "Vwz 2: Rechnung 7" gives "Rechnung 7" for number 2.
const QString PurposeLabel = QStringLiteral("V(wz\\.?|erwendungszweck) ?%1[\\t| ]*:?[\\t| ]*(.[^\\r|^\\n]*)");

/// Group Group of the first match, matching case as written; "" without one.
QString Extract(const QString& pattern, const QString& text, int group)
{
    const QRegularExpressionMatch match = QRegularExpression(pattern).match(text);
    return match.hasMatch() ? match.captured(group) : QString();
}

QString WithoutBlanks(QString text)
{
    return text.remove(u' ');
}

// The pattern's optional tail may run into the next word on the line ("… 00 BIC COBA…");
// a country whose length is known never needs more than that.
QString IbanOfKnownLength(const QString& iban)
{
    // Expects the blanks to be gone already, since it counts characters. A German IBAN has 22: if
    // the pattern also took the following "BIC", 25 characters are cut back to 22. With no known
    // length the text stays as it is.
    TIbanBicData country;
    FindIbanCountry(iban.left(2), country);
    return country.IBANLength > 0 ? iban.left(country.IBANLength) : iban;
}

// A number without a currency beside it is no amount. The second pattern overwrites the first
// one's result, so "50,00 EUR" and "EUR 75,00" in one text give 75.
std::optional<double> AmountIn(const QString& text)
{
    static const QRegularExpression before(AmountNumberPattern() + QStringLiteral("[\\t ]*(?:EUR|€)"));
    static const QRegularExpression after(QStringLiteral("(?:EUR|€)[\\t ]*") + AmountNumberPattern());
    std::optional<double> amount;
    // The currency before the number wins.
    for (const QRegularExpression* pattern : {&before, &after}) {
        const QRegularExpressionMatch match = pattern->match(text);
        if (match.hasMatch())
            amount = AmountNumberValue(match.captured(1));
    }
    return amount;
}

// Activated compares this across runs, so a change of method would make a text already handled
// look new once.
QString HashOf(const QString& text)
{
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).toHex());
}

QStringList PurposesIn(const QString& text)
{
    const QStringList lines = text.split(u'\n');
    const QString first = PurposeLabel.arg(QStringLiteral("1?"));
    int labelled = -1;
    QStringList purposes;
    for (int line = 0; line < lines.size(); ++line) {
        if (MatchesRegEx(first, lines[line])) {
            labelled = line;
            break;
        }
    }
    const QRegularExpressionMatch firstMatch = QRegularExpression(first).match(text);
    if (firstMatch.hasMatch())
        purposes << firstMatch.captured(2).trimmed();
    for (int k = 2; k <= PurposeLines; ++k) {
        const QRegularExpressionMatch match = QRegularExpression(PurposeLabel.arg(k)).match(text);
        if (match.hasMatch())
            purposes << match.captured(2).trimmed();
        else if (labelled + k - 1 < lines.size())
            purposes << lines[labelled + k - 1].trimmed();
    }
    return purposes;
}

} // namespace

// Line ends are unified first, CR LF before a single CR, as the other order would make two line
// ends of one and shift the lines PurposesIn counts. Nothing is extracted until both an account
// and a bank are found; old and SEPA forms may be mixed, such as a bank code with an IBAN.
TBankDetails RecognizeBankDetails(QString text)
{
    // Clipboard text from other systems may end its lines with CR.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(u'\r', u'\n');
    text = text.trimmed();
    // A bank's name is no payee.
    text.replace(QStringLiteral("Name der Bank"), QStringLiteral("Institut"), Qt::CaseInsensitive);
    TBankDetails details;
    details.HasAccountAndBank = (MatchesRegEx(BankCodePattern, text) || MatchesRegEx(BicPattern, text))
        && (MatchesRegEx(AccountPattern, text) || MatchesRegEx(IbanPattern, text));
    if (!details.HasAccountAndBank)
        return details;
    details.Name = Extract(NamePattern, text, 3).left(NameLength).toUpper();
    details.Account = WithoutBlanks(Extract(AccountPattern, text, 3));
    // The IBAN serves only when no account number was found; the BIC below stands in for the bank
    // code in the same way.
    if (details.Account.isEmpty())
        details.Account = IbanOfKnownLength(WithoutBlanks(Extract(IbanPattern, text, 1)));
    details.Bank = WithoutBlanks(Extract(BankCodePattern, text, 2));
    if (details.Bank.isEmpty())
        details.Bank = WithoutBlanks(Extract(BicPattern, text, 1));
    details.Amount = AmountIn(text);
    details.Purposes = PurposesIn(text);
    return details;
}

// Keeps references only: the entry form, the store and the clipboard reader must outlive this
// object.
TSmartPaste::TSmartPaste(TBookingEntry& entry, IBookingStore& store, IClipboardReader& clipboard)
    : m_entry(entry)
    , m_store(store)
    , m_clipboard(clipboard)
{
}

void TSmartPaste::ParseClipboard()
{
    const QString text = m_clipboard.Text().trimmed();
    if (text.isEmpty())
        return;
    // Recorded before the text is examined, so one without bank details, or whose booking fails,
    // is not tried again at the next activation. A direct call does not check the hash and can
    // paste the same text twice.
    m_lastClipboardText = text;
    GlobalOptions().LastClipboardHash = HashOf(text);
    const TBankDetails details = RecognizeBankDetails(text);
    if (details.HasAccountAndBank)
        MakeBooking(details);
}

void TSmartPaste::Activated()
{
    // With the bookings closed the text is not marked as seen, so a later activation can still
    // paste it.
    if (!m_store.Bookings().Active())
        return;
    const QString text = m_clipboard.Text().trimmed();
    if (!text.isEmpty() && HashOf(text) != GlobalOptions().LastClipboardHash)
        ParseClipboard();
}

void TSmartPaste::MakeBooking(const TBankDetails& details)
{
    m_entry.BuchungenNew();
    try {
        // If another user's access prevents editing, the paste ends here without a message and no
        // field is filled.
        m_store.DoEdit();
    } catch (const EMultiUserDatabaseException&) {
        return;
    }
    // An invoice is paid: whatever kind the booking before had, this one is a transfer.
    TTransaction::SetTransactiontype(TTransactionType::ttTransaction);
    DataSet& row = m_store.Bookings();
    // An empty value leaves the field as the new booking has it.
    auto set = [&row](const char* field, const QString& value) {
        if (!value.isEmpty())
            row.FieldByName(QString::fromLatin1(field)).SetAsString(value);
    };
    set("EmpfaengerName", details.Name);
    set("EmpfaengerKtoNr", details.Account);
    set("EmpfaengerBLZ", details.Bank);
    if (details.Amount)
        row.FieldByName(QStringLiteral("Betrag")).SetAsFloat(*details.Amount);
    QStringList purposes = details.Purposes;
    TTransaction::ReArrangePurposes(purposes);
    for (int line = 1; line <= GlobalOptions().AnzVwz && !purposes.isEmpty(); ++line) {
        Field& purpose = row.FieldByName(QStringLiteral("Vwz%1").arg(line));
        if (purpose.AsString().isEmpty())
            purpose.SetAsString(purposes.takeFirst().left(NameLength));
    }
}
