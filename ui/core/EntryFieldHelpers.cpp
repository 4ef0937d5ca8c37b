/*
 * Reads typed amounts and dates strictly and supports the fields of the booking form: bank lookup,
 * purpose lines, name completion and the cash discount. CheckAmountText and CheckDateText return
 * either a value or a German explanation, and neither for an empty text. TEntryFieldHelpers
 * reaches the controls through the view and the record through the store. Methods that put a
 * booking into edit mode go through EditBooking and give up when it returns false. Purpose lines
 * are numbered from 1, matching the columns Vwz1 to Vwz14.
 */
#include "ui/core/EntryFieldHelpers.h"

#include "framework/Qev.StrUtils.h"
#include "framework/Qev.UI.Dialogs.h"
#include "payments/HBCIBanking.h"
#include "payments/Velmo.SEPA.MandateStorage.h"
#include "payments/VelmoOptions.h"
#include "platform/db/Command.h"
#include "platform/db/DataSet.h"
#include "platform/rtl/FormatSettings.h"

#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

#include <algorithm>

namespace {

constexpr int PurposeLines = 14;
constexpr int PurposeWidth = 27;
constexpr QChar Enter = u'\r';
constexpr QChar Backspace = u'\b';
const char* const CalculatorPrograms[] = {"gnome-calculator", "kcalc", "mate-calc", "galculator", "qalculate-gtk", "xcalc"};
const QString CrLf = QStringLiteral("\r\n");

int ShownPurposeLines()
{
    // The option is clamped because its value ends up in line numbers and column names; 0 gives 1
    // line, 20 gives 14.
    return std::clamp(GlobalOptions().AnzVwz, 1, PurposeLines);
}

bool IsPurposeCharacter(QChar key)
{
    static const QRegularExpression allowed(QStringLiteral("^[%1]$").arg(PurposeCharacterClass()));
    return allowed.match(QString(key)).hasMatch();
}

} // namespace

// The text is meant to stand between the brackets of a regular expression. The hyphen near the end
// is escaped to count as a character; the others form ranges.
QString PurposeCharacterClass()
{
    return QStringLiteral("A-Za-z0-9ÄÖÜäöüß $%&*+,\\-./");
}

namespace {

/// Digits before the decimal separator of the largest amount, 999.999.999,99.
constexpr int LargestAmountUnits = 9;

QString Quoted(const QString& text)
{
    return QStringLiteral("„%1“").arg(text);
}

/// Why Text, which has no shape of an amount, is none.
QString RefusalOf(const QString& text)
{
    // The order of the tests below decides the message. A sign would also count as a foreign
    // character, and both "18.01.2027" and "1,234" would also match the pattern for too many
    // decimals, so the more specific explanations are asked first.
    static const QRegularExpression others(QStringLiteral("[^0-9.,]"));
    static const QRegularExpression date(QStringLiteral("^[0-9]{1,2}\\.[0-9]{1,2}\\.(?:[0-9]{2}|[0-9]{4})$"));
    static const QRegularExpression ambiguous(QStringLiteral("^[1-9][0-9]{0,2},[0-9]{3}$"));
    static const QRegularExpression decimals(QStringLiteral("[.,][0-9]{3,}$"));
    const QString shown = Quoted(text);
    if (text.contains(u'-') || text.contains(u'+'))
        return QStringLiteral("Der Betrag %1 hat ein Vorzeichen; ob gezahlt oder eingezogen wird, bestimmt die Art "
                              "der Buchung.")
            .arg(shown);
    if (text.contains(others))
        return QStringLiteral("Der Betrag %1 enthält andere Zeichen als Ziffern, Punkt und Komma.").arg(shown);
    if (date.match(text).hasMatch())
        return QStringLiteral("%1 ist ein Datum, kein Betrag.").arg(shown);
    // For "1,234" the message offers "1.234" and "1,23", the two readings the text allows.
    if (ambiguous.match(text).hasMatch())
        return QStringLiteral("Der Betrag %1 ist nicht eindeutig: Meinen Sie %2 oder %3?")
            .arg(shown, QString(text).replace(u',', u'.'), text.chopped(1));
    if (decimals.match(text).hasMatch())
        return QStringLiteral("Der Betrag %1 hat mehr als zwei Nachkommastellen; der kleinste Betrag ist ein Cent.")
            .arg(shown);
    return QStringLiteral("In %1 stehen Punkt oder Komma an falscher Stelle (etwa so: 1.234,56).").arg(shown);
}

/// The euros and cents of Text when it has the shape of an amount.
bool SplitAmount(const QString& text, QString& units, QString& decimals)
{
    // Thousands groups of one separator, the other (or none) before the cents.
    static const QRegularExpression groupedWithCents(
        QStringLiteral("^([0-9]{1,3}(?:([.,])[0-9]{3})(?:\\2[0-9]{3})*)(?!\\2)[.,]([0-9]{0,2})$"));
    static const QRegularExpression grouped(QStringLiteral("^[0-9]{1,3}(?:([.,])[0-9]{3})(?:\\1[0-9]{3})*$"));
    static const QRegularExpression single(QStringLiteral("^([0-9]*)(?:[.,]([0-9]{0,2}))?$"));
    // "1.234,56" captures "1.234", the separator "." and "56". The lookahead demands that the
    // separator before the cents differs from the one between the groups, so "1.234.56" does not
    // match.
    if (const QRegularExpressionMatch match = groupedWithCents.match(text); match.hasMatch()) {
        units = match.captured(1).remove(match.captured(2).at(0));
        decimals = match.captured(3);
        return true;
    }
    // A single "," before three digits is a decimal comma with a digit too many.
    if (const QRegularExpressionMatch match = grouped.match(text);
        match.hasMatch() && (match.captured(1) == u'.' || text.count(match.captured(1).at(0)) > 1)) {
        // A dot before three digits is taken as a thousands separator, so "1.234" is 1234 euros. A
        // comma is accepted in that role only when it repeats, as in "1,234,567". The decimals
        // stay empty and count as 00.
        units = QString(text).remove(match.captured(1).at(0));
        return true;
    }
    // Either part may be missing, so ",5" and "5," are amounts. The pattern would also match a
    // lone separator, which is why at least one digit is required.
    if (const QRegularExpressionMatch match = single.match(text);
        match.hasMatch() && std::any_of(text.cbegin(), text.cend(), [](QChar c) { return c.isDigit(); })) {
        units = match.captured(1);
        decimals = match.captured(2);
        return true;
    }
    return false;
}

} // namespace

QVariant TAmountText::Value() const
{
    // The result is in euros, not cents. It is a null variant for an empty text as well as for a
    // refused one; only Issue tells the two apart.
    return Cents ? QVariant(double(*Cents) / 100.0) : QVariant();
}

TAmountText CheckAmountText(const QString& text)
{
    const QString trimmed = text.trimmed();
    // An empty field is no mistake: it returns neither Cents nor Issue, and callers must handle
    // that third case.
    if (trimmed.isEmpty())
        return {};
    QString units;
    QString decimals;
    if (!SplitAmount(trimmed, units, decimals))
        return {std::nullopt, RefusalOf(trimmed)};
    // Leading zeros go before the length is checked, so that only significant digits count towards
    // the limit of nine. "0,50" leaves no units at all, which convert to 0.
    while (units.startsWith(u'0'))
        units.remove(0, 1);
    if (units.size() > LargestAmountUnits)
        return {std::nullopt, QStringLiteral("Der Betrag %1 ist größer als 999.999.999,99, der größte Betrag einer "
                                             "DTAUS- oder SEPA-Datei.")
                                  .arg(Quoted(trimmed))};
    // Padding gives a single decimal its proper weight: "5" becomes "500", cut to "50", so
    // "1234,5" is 123450 cents. With at most nine digits of units the product cannot overflow.
    return {units.toLongLong() * 100 + (decimals + QStringLiteral("00")).left(2).toInt(), QString()};
}

QString AmountShown(qint64 cents)
{
    return FormatFloat(QStringLiteral("#,##0.00"), double(cents) / 100.0);
}

namespace {

/// Day, month and year of the shapes a date is typed in; false for any other text.
bool SplitDate(const QString& text, int& day, int& month, int& year)
{
    static const QRegularExpression dotted(QStringLiteral("^([0-9]{1,2})\\.([0-9]{1,2})\\.([0-9]{2}|[0-9]{4})$"));
    static const QRegularExpression digits(QStringLiteral("^([0-9]{2})([0-9]{2})([0-9]{2}|[0-9]{4})$"));
    static const QRegularExpression iso(QStringLiteral("^([0-9]{4})-([0-9]{2})-([0-9]{2})$"));
    // Only the shape is tested here, so "31.02.2027" passes and is left for CheckDateText to
    // reject. Six digits read as day, month and short year: "180127" is 18.01.2027.
    QRegularExpressionMatch match = dotted.match(text);
    if (!match.hasMatch())
        match = digits.match(text);
    if (match.hasMatch()) {
        day = match.captured(1).toInt();
        month = match.captured(2).toInt();
        const QString yearText = match.captured(3);
        // Two-digit years belong to this century: "99" means 2099, not 1999.
        year = yearText.size() == 2 ? 2000 + yearText.toInt() : yearText.toInt();
        return true;
    }
    match = iso.match(text);
    if (!match.hasMatch())
        return false;
    year = match.captured(1).toInt();
    month = match.captured(2).toInt();
    day = match.captured(3).toInt();
    return true;
}

} // namespace

QVariant TDateText::Value() const
{
    return Date ? QVariant(QDateTime(*Date, QTime(0, 0))) : QVariant();
}

TDateText CheckDateText(const QString& text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return {};
    int day = 0;
    int month = 0;
    int year = 0;
    if (!SplitDate(trimmed, day, month, year)) {
        // The comma is required because bare digits or "12.34" also pass as amounts, although they
        // may well be a mistyped date. "12,50" can only have been meant as an amount.
        if (CheckAmountText(trimmed).Cents && trimmed.contains(u','))
            return {std::nullopt, QStringLiteral("%1 ist ein Betrag, kein Datum.").arg(Quoted(trimmed))};
        return {std::nullopt,
                QStringLiteral("%1 ist kein Datum; bitte so eingeben: 18.01.2027.").arg(Quoted(trimmed))};
    }
    // QDate checks the calendar, leap years included, so days and months out of range end here
    // too.
    const QDate date(year, month, day);
    if (!date.isValid())
        return {std::nullopt, QStringLiteral("Das Datum %1 gibt es im Kalender nicht.").arg(Quoted(trimmed))};
    return {date, QString()};
}

QString DateShown(const QDate& date)
{
    return date.isValid() ? date.toString(QStringLiteral("dd.MM.yyyy")) : QString();
}

int PurposePanelHeight(int lineCount)
{
    // At least three rows are reserved even when fewer are shown: 1 to 3 lines give 354, 14 lines
    // give 574.
    return std::max(lineCount, 3) * 20 + 294;
}

bool PurposeLinesOverflow(Connection& database, const DataSet& bookings, int lineCount)
{
    // With all 14 lines shown none is hidden, and the query below would ask for a column Vwz15
    // beyond the last purpose line.
    if (lineCount >= PurposeLines || !bookings.Active())
        return false;
    // Asked of the database: the list reads only the rows it shows.
    Command overflow(database, QStringLiteral("SELECT EXISTS (SELECT 1 FROM Buchungen NOT INDEXED WHERE KontoID = :konto "
                                              "AND Offen = 1 AND Vwz%1 <> '')").arg(lineCount + 1));
    // The account is bound as a parameter, whereas the column had to be written into the SQL text,
    // since parameters cannot stand for names. With 3 lines shown the query asks for Vwz4, the
    // first hidden one.
    overflow.Bind(QStringLiteral("konto"), GlobalOptions().KontoAktuell);
    return overflow.QuerySingleValue().toInt() == 1;
}

QString CalculatorProgram()
{
    // The order of the list is the order of preference; the first program found in the search path
    // wins.
    for (const char* name : CalculatorPrograms) {
        const QString path = QStandardPaths::findExecutable(QString::fromLatin1(name));
        if (!path.isEmpty())
            return path;
    }
    return {};
}

bool StartCalculator()
{
    const QString program = CalculatorProgram();
    // The calculator runs detached and so outlives this program. False means that none was found
    // or that it did not start.
    return !program.isEmpty() && QProcess::startDetached(program, {});
}

TEntryFieldHelpers::TEntryFieldHelpers(IEntryView& view, IBookingStore& store, DataSet& templates, TFindBank findBank)
    : m_view(view)
    , m_store(store)
    , m_templates(templates)
    , m_findBank(std::move(findBank))
{
}

DataSet& TEntryFieldHelpers::Bookings() const
{
    return m_store.Bookings();
}

bool TEntryFieldHelpers::Editing() const
{
    const TDataSetState state = Bookings().State();
    return state == TDataSetState::dsEdit || state == TDataSetState::dsInsert;
}

// Returns true when the record may be written, including when it is already being edited or
// inserted. A multi-user conflict becomes false and callers must then leave the fields alone;
// other exceptions pass through.
bool TEntryFieldHelpers::EditBooking()
{
    if (Editing())
        return true;
    try {
        m_store.DoEdit();
    } catch (const EMultiUserDatabaseException&) {
        return false;
    }
    return true;
}

void TEntryFieldHelpers::LookUpBankName()
{
    // Spaces are removed first, so a code typed in groups still has its true length.
    const QString code = RemoveChars(m_view.Text(TEntryField::BankCode), QStringLiteral(" "));
    QString name;
    // The length test spares the lookup while a code is incomplete, for m_findBank runs only at 8
    // or 11 characters. A hit without a name counts as not found.
    const bool found = (code.size() == 8 || code.size() == 11) && m_findBank(code, name) && !name.isEmpty();
    // A field not yet filled names no unknown bank; the booking still lacks one.
    if (code.isEmpty())
        m_view.ShowBankName({}, false);
    else
        m_view.ShowBankName(found ? name : QStringLiteral("UNBEKANNTES INSTITUT"), !found);
    // Tab stops at the search only beside a code that names no bank; an empty field (a
    // foreign IBAN needs none) goes on to the amount.
    m_view.SetBankSearchInTabOrder(!found && !code.isEmpty());
    // The flag is written only into a record already being edited; looking up the name while
    // browsing must not start an edit. An empty code sets it to true as well.
    if (Editing())
        Bookings().FieldByName(QStringLiteral("BLZUnknown")).SetValue(!found);
}

void TEntryFieldHelpers::AdjustVerwendungszwecke()
{
    // The layout is done before the warning, so the message appears over a form that already shows
    // the configured number of lines.
    LayOutPurposeLines();
    WarnOfHiddenPurposeLines();
}

void TEntryFieldHelpers::LayOutPurposeLines()
{
    const int count = ShownPurposeLines();
    const int panelHeight = PurposePanelHeight(count);
    m_view.LayOutPurposeLines(count, panelHeight, m_view.MenuHeight() + panelHeight + 180);
}

void TEntryFieldHelpers::WarnOfHiddenPurposeLines()
{
    if (PurposeLinesOverflow(m_store.Database(), Bookings(), ShownPurposeLines()))
        TDialog::ShowMessage(
            QStringLiteral("Einige Buchungen verwenden mehr Verwendungszweckzeilen als erlaubt. Diese überschüssigen "
                           "Zeilen werden ignoriert. Die Anzahl der Verwendungszweckzeilen können Sie in den "
                           "Einstellungen unter \"Programm\" erhöhen."),
            TMsgDlgType::mtWarning, {TMsgDlgBtn::mbOK}, TMsgDlgBtn::mbOK);
}

void TEntryFieldHelpers::BankCodeEntered()
{
    const QString account = m_view.Text(TEntryField::Account);
    // Even the shortest IBAN has 15 characters, so shorter entries are plain account numbers from
    // which no BIC is derived. A bank code already entered is never replaced.
    if (!m_view.Text(TEntryField::BankCode).isEmpty() || account.size() <= 14)
        return;
    const QString bic = GetHBCIBanking().FindBIC(account);
    // Editing starts only once a BIC has been found, so a miss leaves the booking untouched.
    if (bic.isEmpty() || !EditBooking())
        return;
    m_view.SetText(TEntryField::BankCode, bic);
}

void TEntryFieldHelpers::AmountChanged()
{
    // A complaint about the old text disappears as soon as typing goes on; AmountFinished judges
    // the new one.
    m_view.ShowAmountIssue({});
}

void TEntryFieldHelpers::AmountFinished()
{
    const QString text = m_view.Text(TEntryField::Amount);
    const TAmountText amount = CheckAmountText(text);
    // "1234,5" is rewritten as "1.234,50". The comparison avoids setting a text that is already in
    // this form, and a refused text stays as typed so that it can be corrected beside its message.
    if (amount.Cents && AmountShown(*amount.Cents) != text)
        m_view.SetText(TEntryField::Amount, AmountShown(*amount.Cents));
    m_view.ShowAmountIssue(amount.Issue);
}

// Makes the separate purpose edits behave like one text with line breaks. True means the key has
// been dealt with here; false means nothing was changed and the edit should treat it as usual.
bool TEntryFieldHelpers::PurposeKey(int line, QChar key)
{
    const int shown = ShownPurposeLines();
    if (key == Enter) {
        if (line >= shown)
            return false;
        m_view.FocusPurpose(line + 1);
        return true;
    }
    if (key == Backspace) {
        // Backspace joins lines only from an empty one; with text in the line it stays an ordinary
        // deletion.
        if (line <= 1 || !m_view.PurposeText(line).isEmpty())
            return false;
        // If the previous line is full, its 27th character is dropped, so the key still deletes
        // something. A shorter line stays whole and merely receives the cursor at its end.
        const QString previous = m_view.PurposeText(line - 1).left(PurposeWidth - 1);
        m_view.FocusPurpose(line - 1);
        m_view.SetPurposeText(line - 1, previous);
        m_view.SetPurposeCursor(line - 1, int(previous.size()));
        return true;
    }
    // Only a permitted character typed into a full line flows over, and only while another shown
    // line follows.
    if (!IsPurposeCharacter(key) || line >= shown || m_view.PurposeText(line).size() < PurposeWidth)
        return false;
    const QString next = m_view.PurposeText(line + 1);
    // The character is put in front of the next line's text, so that line needs a free place; a
    // full one would grow to 28 characters.
    if (next.size() >= PurposeWidth)
        return false;
    m_view.FocusPurpose(line + 1);
    m_view.SetPurposeText(line + 1, UpperCased(QString(key)) + next);
    m_view.SetPurposeCursor(line + 1, 1);
    return true;
}

void TEntryFieldHelpers::SetPurposeLines(const QString& text)
{
    m_view.UpdateRecord();
    if (!EditBooking())
        return;
    // The hint below only informs: even with fewer than four lines shown, the whole text is still
    // written to the record.
    QStringList lines = SplitText(text, CrLf);
    if (GlobalOptions().AnzVwz < 4 && !text.isEmpty())
        TDialog::ShowMessage(QStringLiteral("Um Skonto im Verwendungszweck richtig darzustellen, müssen Sie mehr "
                                            "Zeilen anzeigen lassen.\r\nUnter 'Einstellungen' können Sie die Anzahl "
                                            "der Verwendungszweck-Zeilen erhöhen."),
                             TMsgDlgType::mtInformation, {TMsgDlgBtn::mbOK}, TMsgDlgBtn::mbOK);
    // The loop covers all 14 columns, not just the lines given, so leftovers of a longer earlier
    // text are cleared. Lines after the 14th are dropped, and each is cut to 27 characters.
    for (int line = 1; line <= PurposeLines; ++line) {
        const QString value = line <= lines.size() ? lines[line - 1].left(PurposeWidth) : QString();
        // An empty line is stored as NULL rather than as an empty string.
        Bookings().FieldByName(QStringLiteral("Vwz%1").arg(line)).SetValue(value.isEmpty() ? QVariant() : QVariant(value));
    }
}

QString TEntryFieldHelpers::GetPurposeText() const
{
    QStringList lines;
    // Hidden lines are read too. Empty ones are skipped, so gaps close up when the result goes
    // back through SetPurposeLines.
    for (int line = 1; line <= PurposeLines; ++line) {
        const QString text = m_view.PurposeText(line);
        if (!text.isEmpty())
            lines << text;
    }
    return lines.join(CrLf);
}

int TEntryFieldHelpers::FindTemplateByNamePrefix(const QString& prefix)
{
    if (Trim(prefix).isEmpty())
        return -1;
    // Comparing with substr instead of LIKE keeps "%" and "_" in a name literal. SQLite's NOCASE
    // folds ASCII letters only, so "ä" and "Ä" remain different. Among several matches the highest
    // ID wins.
    Command query(m_store.Database(),
                  QStringLiteral("SELECT Max(ID) FROM Buchungen WHERE Vorlage = 1 AND KontoID = :account "
                                 "AND substr(EmpfaengerName, 1, length(:prefix)) = :prefix COLLATE NOCASE"));
    query.Bind(QStringLiteral("account"), GlobalOptions().KontoAktuell);
    query.Bind(QStringLiteral("prefix"), prefix);
    const QVariant id = query.QuerySingleValue();
    // Max over no rows still yields one row holding NULL, which arrives here as an empty text and
    // becomes -1.
    return id.toString().isEmpty() ? -1 : id.toInt();
}

void TEntryFieldHelpers::NameTyped()
{
    // Only the text before the cursor counts as typed; what follows may be the rest of an earlier
    // suggestion.
    const QString prefix = m_view.Text(TEntryField::Name).left(m_view.CursorPosition(TEntryField::Name));
    const int id = FindTemplateByNamePrefix(prefix);
    if (id < 0 || !m_templates.Active() || !m_templates.Locate(QStringLiteral("ID"), id))
        return;
    const QString name = m_templates.FieldByName(QStringLiteral("EmpfaengerName")).AsString();
    if (name.size() <= prefix.size())
        return;
    // The typed letters keep their case and only the remainder comes from the template. "mei" with
    // the template "Meier" becomes "meier" with the last two letters selected, so the next key
    // replaces them.
    m_view.SetText(TEntryField::Name, prefix + name.mid(prefix.size()));
    m_view.SetSelection(TEntryField::Name, int(prefix.size()), int(name.size() - prefix.size()));
}

void TEntryFieldHelpers::ApplyDiscount(Currency rememberedGross, const TDiscountOutcome& outcome)
{
    TGlobalOptions& options = GlobalOptions();
    // Percentage and style are remembered in the options before editing is attempted, so they stay
    // even when the booking cannot be edited.
    options.Skonto = outcome.Percent;
    options.SmallDiscount = outcome.SmallDiscount;
    m_view.UpdateRecord();
    const QString purposes = AppendWithSeparator(GetPurposeText(), outcome.PurposeText, CrLf);
    if (!EditBooking())
        return;
    // If the discount was computed on the remembered amount, the net replaces it: 100,00 at 3%
    // becomes 97,00. Another gross is treated as a further invoice and its net is added: 100,00
    // remembered plus 48,50 net gives 148,50.
    const Currency amount = outcome.Gross == rememberedGross ? outcome.Net : rememberedGross + outcome.Net;
    Bookings().FieldByName(QStringLiteral("Betrag")).SetValue(amount.ToDouble());
    // The combined text was built before any field was written, with the existing purpose lines
    // first and the discount lines after them. SetPurposeLines replaces all lines, so passing the
    // discount text alone would lose the old ones.
    SetPurposeLines(purposes);
}
