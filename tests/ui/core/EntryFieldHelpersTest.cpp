/*
 * Checks the helpers behind the booking entry's fields: bank names, typed amounts and dates, keys
 * in the purpose lines, panel layout, template completion, discount and calculator start. Most
 * fixture tests append a row, type into the fake view, call one helper and look at the view. Texts
 * held by the view reach the row only with view.UpdateRecord; the BLZUnknown flag is read from the
 * row without it. Options such as AnzVwz and KontoAktuell steer the helpers and are set before the
 * call. The amount and date readers are plain functions and need no fixture.
 */
#include "ui/core/EntryFieldHelpers.h"

#include "storage/DataModule.h"

#include "EntryFixture.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <optional>

#include "support/CaseName.h"

#include <gtest/gtest.h>

namespace {

/// The entry helpers over the entry fixture, with a bank lookup that counts its calls and
/// knows one hand-entered bank code besides the Bundesbank file.
class HelpersTest : public EntryTest
{
protected:
    // Opens the templates of the account that is current at this moment. Rows added later need
    // templates.Requery before the open list shows them.
    HelpersTest()
    {
        templates.SetCommandText(TDatamod::TemplatesQuery());
        templates.SetParameter(QStringLiteral("konto"), options->KontoAktuell);
        templates.Open();
    }

    bool Lookup(const QString& code, QString& name)
    {
        ++Lookups;
        // 99999999 is answered here as the hand-entered bank; every other code, BIC or number,
        // goes to GetBankName, and an empty name means unknown.
        name = code == QLatin1String("99999999") ? QStringLiteral("HANDEINGABE BANK") : GetHBCIBanking().GetBankName(code);
        return !name.isEmpty();
    }

    // Stores a template as a bookings row with Vorlage set and Offen cleared, in the account
    // current at the call. The dataset then stands on the new row, which lets a test read its ID.
    void AddTemplate(const QString& name, const QString& account)
    {
        AddBooking({{"KontoID", options->KontoAktuell},
                    {"EmpfaengerName", name},
                    {"EmpfaengerKtoNr", account},
                    {"EmpfaengerBLZ", "37040044"},
                    {"Offen", 0},
                    {"Vorlage", 1},
                    {"Ausfuehrungsart", "Vorlage"}});
    }

    DataSet templates{database.Db()};
    int Lookups = 0;
    // Declared last, since it takes the view, the templates and a callback that counts into
    // Lookups. The fixture passes itself as the booking store.
    TEntryFieldHelpers helpers{view, *this, templates,
                               [this](const QString& code, QString& name) { return Lookup(code, name); }};
};

struct BankNameCase
{
    const char* why;
    const char* typed;
    const char* shown;
    bool unknown;
    int lookups;
};

class BankNameTest : public HelpersTest, public ::testing::WithParamInterface<BankNameCase>
{
};

TEST_P(BankNameTest, ShowsTheBankOrUnknownInRed)
{
    const BankNameCase& c = GetParam();
    bookings.Append();
    view.Type(TEntryField::BankCode, QString::fromUtf8(c.typed));
    helpers.LookUpBankName();
    EXPECT_EQ(view.BankName, QString::fromUtf8(c.shown)) << c.why;
    EXPECT_EQ(view.BankUnknown, c.unknown) << c.why;
    EXPECT_EQ(view.SearchReachable, c.unknown) << "the search button is in the tab order only for an unknown bank";
    EXPECT_EQ(Lookups, c.lookups) << c.why;
    EXPECT_EQ(bookings.FieldByName("BLZUnknown").AsBoolean(), c.unknown) << "while editing the row learns it";
}

// Blanks are taken out before the length is judged: 3704 0044 has 9 characters but 8 digits and is
// found with one lookup, while 370400440 is refused without any. 12345678 has the right length, so
// it costs one lookup before it turns out unknown.
INSTANTIATE_TEST_SUITE_P(
    EntryFieldHelpers, BankNameTest,
    ::testing::Values(BankNameCase{"7 characters are no bank code", "3704004", "UNBEKANNTES INSTITUT", true, 0},
                      BankNameCase{"nor are 9", "370400440", "UNBEKANNTES INSTITUT", true, 0},
                      BankNameCase{"a bank of the Bundesbank file", "37040044", "Commerzbank", false, 1},
                      BankNameCase{"blanks do not count", "3704 0044", "Commerzbank", false, 1},
                      BankNameCase{"a BIC", "COBADEFFXXX", "Commerzbank, CC SP", false, 1},
                      BankNameCase{"a hand-entered bank code", "99999999", "HANDEINGABE BANK", false, 1},
                      BankNameCase{"an unknown bank code", "12345678", "UNBEKANNTES INSTITUT", true, 1}),
    NamedByWhy());

TEST_F(HelpersTest, ABrowsedRowKeepsItsUnknownFlag)
{
    AddBooking(ValidTransfer());
    // SetText, unlike Type, starts no edit, so the row stays in browse state while the view shows
    // the unknown code.
    view.SetText(TEntryField::BankCode, QStringLiteral("12345678"));
    helpers.LookUpBankName();
    EXPECT_TRUE(view.BankUnknown);
    EXPECT_FALSE(bookings.FieldByName("BLZUnknown").AsBoolean()) << "only an edited row is written";
}

TEST_F(HelpersTest, TheBicOfAGermanIbanFillsAnEmptyBankCode)
{
    bookings.Append();
    // Characters 5 to 12 of this IBAN, 37040044, are the German bank code from which the BIC
    // follows.
    view.Type(TEntryField::Account, QStringLiteral("DE89370400440532013000"));
    helpers.BankCodeEntered();
    EXPECT_EQ(view.Text(TEntryField::BankCode), "COBADEFFXXX");

    view.Type(TEntryField::BankCode, QStringLiteral("50010517"));
    helpers.BankCodeEntered();
    EXPECT_EQ(view.Text(TEntryField::BankCode), "50010517") << "a bank code already there stays";

    // Emptied first, because a bank code still standing would be kept whatever the account field
    // holds.
    view.Type(TEntryField::BankCode, QString());
    view.Type(TEntryField::Account, QStringLiteral("532013000"));
    helpers.BankCodeEntered();
    EXPECT_EQ(view.Text(TEntryField::BankCode), "") << "an account number gives no BIC";
}

TEST_F(HelpersTest, AFinishedAmountShowsAsReadOrStaysMarkedAsTyped)
{
    bookings.Append();
    // The last separator is taken as the decimal one: 1,234.5 is 1234.50 and comes back in German
    // form.
    view.Type(TEntryField::Amount, QStringLiteral("1,234.5"));
    helpers.AmountFinished();
    EXPECT_EQ(view.Text(TEntryField::Amount), "1.234,50");
    EXPECT_EQ(view.AmountIssue, "");

    view.Type(TEntryField::Amount, QStringLiteral("12a"));
    helpers.AmountFinished();
    EXPECT_EQ(view.Text(TEntryField::Amount), "12a") << "kept as typed";
    EXPECT_EQ(view.AmountIssue, "Der Betrag „12a“ enthält andere Zeichen als Ziffern, Punkt und Komma.");
    // The text is still 12a here: AmountChanged clears the mark without checking the text again.
    helpers.AmountChanged();
    EXPECT_EQ(view.AmountIssue, "") << "changing the text takes the mark away";
}

// An empty entry is the one case with neither cents nor an issue: nothing was typed, so there is
// nothing to refuse.
struct AmountTextCase
{
    const char* why;
    const char* typed;
    std::optional<qint64> cents; // none: refused, with Issue
    const char* issue;
};

class AmountTextTest : public ::testing::TestWithParam<AmountTextCase>
{
};

TEST_P(AmountTextTest, IsReadAsMeantOrRefusedWithItsReason)
{
    const AmountTextCase& c = GetParam();
    const TAmountText read = CheckAmountText(QString::fromUtf8(c.typed));
    EXPECT_EQ(read.Cents, c.cents) << c.why;
    EXPECT_EQ(read.Issue, QString::fromUtf8(c.issue)) << c.why;
}

// With both separators present the last one is decimal, so 1.234,56 and 1,234.56 both give 123456
// cents. A single point before three digits groups thousands (1.234 is 123400 cents), but a single
// comma there is refused, as it may be a mistyped 1,23. A separator that repeats must group in
// threes: 1.000.000 passes, 1.23.4 does not. A date such as 15.12.2026 is named as one instead of
// getting the message about misplaced separators. The upper limit of 99999999999 cents is itself
// still accepted.
INSTANTIATE_TEST_SUITE_P(
    Amounts, AmountTextTest,
    ::testing::Values(
        AmountTextCase{"German with a thousands point", "1.234,56", 123456, ""},
        AmountTextCase{"German without one", "1234,56", 123456, ""},
        AmountTextCase{"English with a thousands comma", "1,234.56", 123456, ""},
        AmountTextCase{"English without one", "1234.56", 123456, ""},
        AmountTextCase{"one cent", "0,01", 1, ""},
        AmountTextCase{"the largest amount", "999.999.999,99", 99999999999, ""},
        AmountTextCase{"a million in groups", "1.000.000", 100000000, ""},
        AmountTextCase{"English groups", "1,000,000", 100000000, ""},
        AmountTextCase{"a point before three digits groups thousands", "1.234", 123400, ""},
        AmountTextCase{"a point before two digits is the decimal point", "12.50", 1250, ""},
        AmountTextCase{"one decimal", "2150,5", 215050, ""},
        AmountTextCase{"a separator without decimals", "2150,", 215000, ""},
        AmountTextCase{"cents only", ",50", 50, ""},
        AmountTextCase{"blanks around it", " 12,50 ", 1250, ""},
        AmountTextCase{"empty", "", std::nullopt, ""},
        AmountTextCase{"repeated points", "1.23.4", std::nullopt,
                       "In „1.23.4“ stehen Punkt oder Komma an falscher Stelle (etwa so: 1.234,56)."},
        AmountTextCase{"groups of the decimal separator", "1,234,56", std::nullopt,
                       "In „1,234,56“ stehen Punkt oder Komma an falscher Stelle (etwa so: 1.234,56)."},
        AmountTextCase{"only a comma", ",", std::nullopt,
                       "In „,“ stehen Punkt oder Komma an falscher Stelle (etwa so: 1.234,56)."},
        AmountTextCase{"a sign", "-5", std::nullopt,
                       "Der Betrag „-5“ hat ein Vorzeichen; ob gezahlt oder eingezogen wird, bestimmt die Art der "
                       "Buchung."},
        AmountTextCase{"a comma before three digits: thousands or a typo in the cents", "1,234", std::nullopt,
                       "Der Betrag „1,234“ ist nicht eindeutig: Meinen Sie 1.234 oder 1,23?"},
        AmountTextCase{"four decimals", "1,2345", std::nullopt,
                       "Der Betrag „1,2345“ hat mehr als zwei Nachkommastellen; der kleinste Betrag ist ein Cent."},
        AmountTextCase{"three decimals after groups", "2.150,001", std::nullopt,
                       "Der Betrag „2.150,001“ hat mehr als zwei Nachkommastellen; der kleinste Betrag ist ein Cent."},
        AmountTextCase{"a letter", "12a", std::nullopt,
                       "Der Betrag „12a“ enthält andere Zeichen als Ziffern, Punkt und Komma."},
        AmountTextCase{"digits of another script", "١٢", std::nullopt,
                       "Der Betrag „١٢“ enthält andere Zeichen als Ziffern, Punkt und Komma."},
        AmountTextCase{"a date", "15.12.2026", std::nullopt, "„15.12.2026“ ist ein Datum, kein Betrag."},
        AmountTextCase{"above the largest amount", "1.000.000.000", std::nullopt,
                       "Der Betrag „1.000.000.000“ ist größer als 999.999.999,99, der größte Betrag einer DTAUS- "
                       "oder SEPA-Datei."}),
    [](const ::testing::TestParamInfo<AmountTextCase>& info) { return CaseName(info.param.why); });

struct DateTextCase
{
    const char* why;
    const char* typed;
    QDate date; // invalid: none, with Issue
    const char* issue;
};

class DateTextTest : public ::testing::TestWithParam<DateTextCase>
{
};

TEST_P(DateTextTest, IsReadAsMeantOrRefusedWithItsReason)
{
    const DateTextCase& c = GetParam();
    const TDateText read = CheckDateText(QString::fromUtf8(c.typed));
    // A missing date becomes an invalid QDate, the same value the table uses for none.
    EXPECT_EQ(read.Date.value_or(QDate()), c.date) << c.why;
    EXPECT_EQ(read.Issue, QString::fromUtf8(c.issue)) << c.why;
    EXPECT_EQ(read.Value().isNull(), !c.date.isValid()) << c.why;
}

// Text in no known form gets the example date, while text in a known form with an impossible day
// gets the calendar message. 29022027 splits into 29, 02 and 2027, and 2027 is no leap year;
// 1801202 has seven digits and fits neither the six nor the eight digit form. The two-digit year
// in 180127 becomes 2027. An amount is named as such, mirroring the date case of the amount table.
INSTANTIATE_TEST_SUITE_P(
    Dates, DateTextTest,
    ::testing::Values(
        DateTextCase{"with dots", "18.01.2027", QDate(2027, 1, 18), ""},
        DateTextCase{"short with dots", "18.1.27", QDate(2027, 1, 18), ""},
        DateTextCase{"one-digit day and month", "5.1.2027", QDate(2027, 1, 5), ""},
        DateTextCase{"a two-digit year lies in this century", "1.1.27", QDate(2027, 1, 1), ""},
        DateTextCase{"eight digits", "18012027", QDate(2027, 1, 18), ""},
        DateTextCase{"six digits", "180127", QDate(2027, 1, 18), ""},
        DateTextCase{"ISO, as other programs write it", "2027-01-18", QDate(2027, 1, 18), ""},
        DateTextCase{"a leap day", "29.02.2028", QDate(2028, 2, 29), ""},
        DateTextCase{"a pasted line break", "18.01.2027\n", QDate(2027, 1, 18), ""},
        DateTextCase{"empty", "", QDate(), ""},
        DateTextCase{"the 31st of February", "31.02.2027", QDate(),
                     "Das Datum „31.02.2027“ gibt es im Kalender nicht."},
        DateTextCase{"the 31st of April", "31.04.2027", QDate(), "Das Datum „31.04.2027“ gibt es im Kalender nicht."},
        DateTextCase{"no leap year", "29022027", QDate(), "Das Datum „29022027“ gibt es im Kalender nicht."},
        DateTextCase{"eight nines", "99999999", QDate(), "Das Datum „99999999“ gibt es im Kalender nicht."},
        DateTextCase{"an amount after a slipped Tab", "1,234.56", QDate(), "„1,234.56“ ist ein Betrag, kein Datum."},
        DateTextCase{"day and month only", "18.01", QDate(), "„18.01“ ist kein Datum; bitte so eingeben: 18.01.2027."},
        DateTextCase{"a three-digit year", "18.01.202", QDate(),
                     "„18.01.202“ ist kein Datum; bitte so eingeben: 18.01.2027."},
        DateTextCase{"seven digits", "1801202", QDate(), "„1801202“ ist kein Datum; bitte so eingeben: 18.01.2027."},
        DateTextCase{"a word", "morgen", QDate(), "„morgen“ ist kein Datum; bitte so eingeben: 18.01.2027."}),
    [](const ::testing::TestParamInfo<DateTextCase>& info) { return CaseName(info.param.why); });

TEST(AmountText, IsShownWithThousandsPoints)
{
    EXPECT_EQ(AmountShown(123456), "1.234,56");
    EXPECT_EQ(AmountShown(99999999999), "999.999.999,99");
    EXPECT_EQ(AmountShown(5), "0,05");
}

struct PurposeKeyCase
{
    const char* why;
    int shownLines;
    QStringList lines;
    // Counted from 1, as in the column names Vwz1 and Vwz2; the lists here count from 0.
    int line;
    QChar key;
    // True when the helper has dealt with the key and the field must not process it as well.
    bool usedUp;
    QString focused;
    QStringList after;
};

class PurposeKeyTest : public HelpersTest, public ::testing::WithParamInterface<PurposeKeyCase>
{
};

TEST_P(PurposeKeyTest, MovesBetweenLines)
{
    const PurposeKeyCase& c = GetParam();
    options->AnzVwz = c.shownLines;
    bookings.Append();
    for (int line = 0; line < c.lines.size(); ++line)
        view.TypePurpose(line + 1, c.lines[line]);
    EXPECT_EQ(helpers.PurposeKey(c.line, c.key), c.usedUp) << c.why;
    EXPECT_EQ(view.Focused, c.focused) << c.why;
    for (int line = 0; line < c.after.size(); ++line)
        EXPECT_EQ(view.PurposeText(line + 1), c.after[line]) << c.why << ", line " << line + 1;
}

const QString Full = QString(27, u'A');
const QString Almost = QString(26, u'A');

INSTANTIATE_TEST_SUITE_P(
    EntryFieldHelpers, PurposeKeyTest,
    ::testing::Values(
        PurposeKeyCase{"a character into a full line starts the next", 2, {Full, "WEITER"}, 1, u'x', true, "Vwz2", {Full, "XWEITER"}},
        PurposeKeyCase{"not beyond the shown lines", 1, {Full}, 1, u'x', false, "", {Full}},
        PurposeKeyCase{"a full next line leaves the key to the field", 2, {Full, Full}, 1, u'x', false, "", {Full, Full}},
        PurposeKeyCase{"a line with room takes the key itself", 2, {"MIETE"}, 1, u'x', false, "", {"MIETE"}},
        PurposeKeyCase{"Enter goes to the next line", 3, {"A"}, 1, u'\r', true, "Vwz2", {"A"}},
        PurposeKeyCase{"Enter in the last shown line stays with the field", 3, {"A", "B", "C"}, 3, u'\r', false, "", {}},
        PurposeKeyCase{"Backspace in an empty line goes back and cuts the 27th character", 3, {"", Full, ""}, 3, u'\b', true, "Vwz2", {"", Almost, ""}},
        PurposeKeyCase{"Backspace in a line with text stays", 3, {"", "AB"}, 2, u'\b', false, "", {"", "AB"}},
        PurposeKeyCase{"Backspace in the first line stays", 3, {""}, 1, u'\b', false, "", {""}},
        PurposeKeyCase{"other keys are the field's", 2, {Full}, 1, u'#', false, "", {Full}}),
    NamedByWhy());

TEST_F(HelpersTest, TheCarriedCharacterIsFollowedByTheCaret)
{
    options->AnzVwz = 2;
    bookings.Append();
    view.TypePurpose(1, Full);
    helpers.PurposeKey(1, u'b');
    EXPECT_EQ(view.Caret.value("Vwz2"), 1);
}

TEST_F(HelpersTest, PurposeLinesAreSetTrimmedAndReadBack)
{
    options->AnzVwz = 5;
    bookings.Append();
    view.TypePurpose(6, QStringLiteral("ALT"));
    helpers.SetPurposeLines(QStringLiteral(" RECHNUNG 1 \r\n\r\nBRUTTO\r\n"));
    // The fake view keeps the new texts to itself until this call moves them into the row.
    view.UpdateRecord();
    EXPECT_EQ(bookings.FieldByName("Vwz1").AsString(), "RECHNUNG 1");
    EXPECT_EQ(bookings.FieldByName("Vwz2").AsString(), "") << "an empty middle line stays";
    EXPECT_EQ(bookings.FieldByName("Vwz3").AsString(), "BRUTTO");
    EXPECT_EQ(bookings.FieldByName("Vwz4").AsString(), "") << "the empty last part is dropped";
    EXPECT_EQ(bookings.FieldByName("Vwz6").AsString(), "") << "the rest is emptied";
    // Reading back skips the empty Vwz2, so the result is not the text that was set.
    EXPECT_EQ(helpers.GetPurposeText(), "RECHNUNG 1\r\nBRUTTO");
}

TEST_F(HelpersTest, FewLinesBringTheHintAboutMoreLines)
{
    options->AnzVwz = 3;
    bookings.Append();
    {
        ScriptedDialogPresenter dialogs;
        dialogs.Expect(TDialogKind::MessageDialog, "müssen Sie mehr Zeilen anzeigen lassen", mrOk);
        helpers.SetPurposeLines(QStringLiteral("SKONTO"));
    }
    ScriptedDialogPresenter silent;
    helpers.SetPurposeLines(QString());
    EXPECT_EQ(bookings.FieldByName("Vwz1").AsString(), "") << "clearing all lines asks nothing";
}

struct LayoutCase
{
    int lines;
    int shown;
    int panelHeight;
};

class LayoutTest : public HelpersTest, public ::testing::WithParamInterface<LayoutCase>
{
};

TEST_P(LayoutTest, ShowsTheLinesAndSizesThePanel)
{
    const LayoutCase& c = GetParam();
    options->AnzVwz = c.lines;
    helpers.AdjustVerwendungszwecke();
    EXPECT_EQ(view.ShownLines, c.shown);
    EXPECT_EQ(view.PanelHeight, c.panelHeight);
    // 50 is the fake view's menu height and 180 a fixed remainder; five lines need 50 + 394 + 180
    // = 624.
    EXPECT_EQ(view.MinimumHeight, 50 + c.panelHeight + 180);
}

// The heights fit a base of 294 plus 20 for each line: five lines give 394, fourteen give 574. One
// line gets the height of three, 354, and a setting of 20 is cut to fourteen. The test names use
// lines rather than shown, since 14 occurs twice there and gtest needs distinct names.
INSTANTIATE_TEST_SUITE_P(EntryFieldHelpers, LayoutTest,
                         ::testing::Values(LayoutCase{1, 1, 354}, LayoutCase{3, 3, 354}, LayoutCase{5, 5, 394},
                                           LayoutCase{14, 14, 574}, LayoutCase{20, 14, 574}),
                         [](const auto& info) { return "Lines" + std::to_string(info.param.lines); });

TEST_F(HelpersTest, BookingsUsingAHiddenLineAreReportedOnce)
{
    QVariantMap overflowing = ValidTransfer();
    overflowing["Vwz4"] = "ZEILE 4";
    AddBooking(overflowing);
    // Two affected rows, to show that the message comes once and not for each booking.
    AddBooking(overflowing);
    options->AnzVwz = 3;
    {
        ScriptedDialogPresenter dialogs;
        dialogs.Expect(TDialogKind::MessageDialog, "mehr Verwendungszweckzeilen als erlaubt", mrOk);
        helpers.AdjustVerwendungszwecke();
        EXPECT_EQ(dialogs.Requests().size(), 1u);
    }
    ScriptedDialogPresenter silent;
    // With four lines Vwz4 is visible again, so nothing overflows any more.
    options->AnzVwz = 4;
    helpers.AdjustVerwendungszwecke();
    options->AnzVwz = 14;
    helpers.AdjustVerwendungszwecke();
    EXPECT_TRUE(silent.Requests().empty());
    EXPECT_FALSE(PurposeLinesOverflow(database.Db(), bookings, 14)) << "no scan with every line shown";
}

TEST_F(HelpersTest, ANamePrefixIsComparedLiterallyInTheCurrentAccount)
{
    // Both kinds of quotes reach the search, so an account name put bare into the SQL text would
    // break it. It is set first because AddTemplate files the templates under the current account.
    options->KontoAktuell = QStringLiteral("Kasse 'A' \"Nord\"");
    // In a LIKE prefix search 50% would match this name too, and 5_ would match both; neither
    // character may act as a wildcard.
    AddTemplate(QStringLiteral("5000 EURO"), QStringLiteral("111"));
    AddTemplate(QStringLiteral("50% RABATT GMBH"), QStringLiteral("222"));
    const int rabatt = bookings.FieldByName("ID").AsInteger();
    EXPECT_EQ(helpers.FindTemplateByNamePrefix(QStringLiteral("50%")), rabatt);
    EXPECT_EQ(helpers.FindTemplateByNamePrefix(QStringLiteral("50% rab")), rabatt) << "case is ignored";
    EXPECT_EQ(helpers.FindTemplateByNamePrefix(QStringLiteral("5_")), -1) << "no wildcard";
    // A blank prefix would otherwise fit every name.
    EXPECT_EQ(helpers.FindTemplateByNamePrefix(QStringLiteral("  ")), -1);
    options->KontoAktuell = QStringLiteral("Anderes Konto");
    EXPECT_EQ(helpers.FindTemplateByNamePrefix(QStringLiteral("50%")), -1) << "another account's templates";
}

TEST_F(HelpersTest, TypingTheStartOfANameCompletesIt)
{
    AddTemplate(QStringLiteral("MÜLLER GMBH"), QStringLiteral("111"));
    // The templates were opened in the constructor, before this one existed.
    templates.Requery();
    bookings.Append();
    // The fake view reports the caret behind the typed text, at 3; MÜLLER GMBH has 11 characters,
    // so 8 are added and selected.
    view.Type(TEntryField::Name, QStringLiteral("MÜL"));
    helpers.NameTyped();
    EXPECT_EQ(view.Text(TEntryField::Name), "MÜLLER GMBH");
    EXPECT_EQ(view.SelectionStart, 3);
    EXPECT_EQ(view.SelectionLength, 8) << "the completed part is selected, so typing on replaces it";
}

TEST_F(HelpersTest, TheDiscountReplacesOrAddsToTheAmount)
{
    options->AnzVwz = 6;
    // With the gross amount unchanged the net amount replaces the typed one: 100,00 becomes 98,00.
    // With the gross amount changed to 50,00 its net 49,00 is added to what was typed, giving
    // 149,00.
    for (const bool grossChanged : {false, true}) {
        SCOPED_TRACE(grossChanged ? "gross changed in the dialog" : "gross unchanged");
        bookings.Append();
        view.Type(TEntryField::Amount, QStringLiteral("100,00"));
        view.TypePurpose(1, QStringLiteral("RECHNUNG 7"));
        TDiscountOutcome outcome;
        outcome.Gross = Currency::FromCents(grossChanged ? 5000 : 10000);
        outcome.Net = Currency::FromCents(grossChanged ? 4900 : 9800);
        outcome.Percent = 2.0;
        outcome.SmallDiscount = true;
        outcome.PurposeText = QStringLiteral("-2% Skonto 2,00");
        helpers.ApplyDiscount(Currency::FromCents(10000), outcome);
        view.UpdateRecord();
        EXPECT_DOUBLE_EQ(bookings.FieldByName("Betrag").AsFloat(), grossChanged ? 149.0 : 98.0);
        EXPECT_EQ(bookings.FieldByName("Vwz1").AsString(), "RECHNUNG 7");
        EXPECT_EQ(bookings.FieldByName("Vwz2").AsString(), "-2% Skonto 2,00");
        EXPECT_DOUBLE_EQ(options->Skonto, 2.0);
        EXPECT_TRUE(options->SmallDiscount);
        // Drops the row, so the second round starts from a fresh one.
        bookings.Cancel();
    }
}

TEST(Calculator, TheFirstProgramOnThePathIsStarted)
{
    QTemporaryDir folder;
    const QByteArray previousPath = qgetenv("PATH");
    // Only this empty folder is searched, so a calculator installed on the machine cannot be
    // found.
    qputenv("PATH", folder.path().toLocal8Bit());
    EXPECT_EQ(CalculatorProgram(), "") << "an empty folder has none";
    EXPECT_FALSE(StartCalculator());
    const QString marker = folder.filePath("started");
    QFile script(folder.filePath("gnome-calculator"));
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    // The colon is built into the shell and the redirection alone creates the marker, so the
    // script needs no program from the replaced PATH.
    script.write(QStringLiteral("#!/bin/sh\n: > '%1'\n").arg(marker).toLocal8Bit());
    // Closing writes the text out, and Linux refuses to execute a file that is still open for
    // writing.
    script.close();
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    EXPECT_EQ(CalculatorProgram(), folder.filePath("gnome-calculator"));
    EXPECT_TRUE(StartCalculator());
    // The program runs on its own, so its marker may appear later; the wait ends after about 2
    // seconds (100 times 20 ms).
    for (int wait = 0; wait < 100 && !QFile::exists(marker); ++wait)
        QThread::msleep(20);
    EXPECT_TRUE(QFile::exists(marker));
    qputenv("PATH", previousPath);
}

} // namespace
