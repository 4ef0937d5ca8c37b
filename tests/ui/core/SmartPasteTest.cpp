/*
 * Checks that payment details are recognised in free text and turned into a new booking. One table
 * of texts drives two suites: the first calls RecognizeBankDetails alone, the second puts the same
 * text on a scripted clipboard and lets TSmartPaste fill the bookings data set. The remaining
 * tests cover what surrounds a paste: a booking already on the form, a multi-user conflict,
 * repeated activation and an empty clipboard.
 */
#include "ui/core/SmartPaste.h"

#include "ui/core/AutomationServices.h"

#include "EntryFixture.h"
#include "support/CaseName.h"

#include <gtest/gtest.h>

namespace {

// One text with the result both suites expect. When booking is false the tests stop early, so the
// fields after it are not compared. An amount without a value means that none is recognised and
// Betrag stays null, which is not the same as 0.
struct PasteCase
{
    const char* label;
    QString text;
    bool booking;
    QString name;
    QString account;
    QString bank;
    std::optional<double> amount;
    // Compared only through the data set, since the limit on the number of lines comes from the
    // options.
    QStringList purposes;
};

// Google Test finds this overload by the argument's type and prints the label in its messages
// instead of the raw bytes of the struct.
void PrintTo(const PasteCase& c, std::ostream* os)
{
    *os << c.label;
}

// Lines are joined with LF; the CRLF case carries its own line ends.
QString Lines(std::initializer_list<const char*> lines, const char* end = "\n")
{
    QStringList joined;
    for (const char* line : lines)
        joined << QString::fromUtf8(line);
    return joined.join(QString::fromLatin1(end));
}

// Has to stand before PasteCases, which copies it: objects at namespace scope are initialised in
// the order of their definition within one file.
const QString Invoice = Lines({"Bitte überweisen Sie 1.234,56 EUR bis zum 15.03.2026.", "Kontoinhaber: Muster GmbH",
                               "IBAN: DE89 3704 0044 0532 0130 00", "BIC: COBADEFFXXX",
                               "Verwendungszweck: Rechnung 2026-0117"});

// The expected values show the rules. Blanks inside account and bank code go, so "370 400 44"
// gives 37040044. Names become upper case and end after 27 characters, as in BEISPIEL
// HANDELSGESELLSCHAF. Labelled purposes are taken alone; without them the lines of the text serve,
// wrapped at 27 characters and ended after the third line. So "Konto 0532013000, BLZ 37040044"
// becomes "Konto 0532013000, BLZ 37040" and "044". An IBAN alone makes no booking, but an account
// with a bank code does.
const PasteCase PasteCases[] = {
    {"grouped bank code", Lines({"Konto 1234567", "BLZ 370 400 44"}), true, "", "1234567", "37040044", {},
     {"Konto 1234567", "BLZ 370 400 44"}},
    {"invoice", Invoice, true, "MUSTER GMBH", "DE89370400440532013000", "COBADEFFXXX", 1234.56,
     {"Rechnung 2026-0117"}},
    {"long name", Lines({"Name: Beispiel Handelsgesellschaft Nord mbH", "Konto-Nr. 0532013000", "BLZ 37040044"}), true,
     "BEISPIEL HANDELSGESELLSCHAF", "0532013000", "37040044", {},
     {"Name: Beispiel Handelsgesel", "lschaft Nord mbH", "Konto-Nr. 0532013000"}},
    {"numbered purposes",
     Lines({"Empfänger: Stadtwerke Musterstadt", "IBAN DE89370400440532013000", "BIC COBADEFFXXX", "Betrag: EUR 12,50",
            "Vwz 1: Kundennr 4711", "Vwz 2: Abschlag Maerz"}),
     true, "STADTWERKE MUSTERSTADT", "DE89370400440532013000", "COBADEFFXXX", 12.5, {"Kundennr 4711", "Abschlag Maerz"}},
    {"IBAN without bank", Lines({"IBAN: DE89370400440532013000", "Betrag 50,00 EUR"}), false, "", "", "", {}, {}},
    {"lower-case labels", Lines({"konto: 1234567", "blz: 37040044"}), true, "", "", "", {},
     {"konto: 1234567", "blz: 37040044"}},
    {"account before IBAN", Lines({"Konto: 532013000", "BLZ: 37040044", "IBAN: DE89370400440532013000"}), true, "",
     "532013000", "37040044", {}, {"Konto: 532013000", "BLZ: 37040044", "IBAN: DE8937040044053201300"}},
    {"account at end", Lines({"BLZ 37040044", "Konto 0532013000"}), true, "", "0532013000", "37040044", {},
     {"BLZ 37040044", "Konto 0532013000"}},
    {"comma after account", Lines({"Konto 0532013000, BLZ 37040044", "Betrag: 1.234,56 EUR"}), true, "", "0532013000",
     "37040044", 1234.56, {"Konto 0532013000, BLZ 37040", "044", "Betrag: 1.234,56 EUR"}},
    {"balance is no account", Lines({"Kontostand 1.234,56 EUR", "IBAN DE89370400440532013000", "BIC COBADEFFXXX"}), true,
     "", "DE89370400440532013000", "COBADEFFXXX", 1234.56,
     {"Kontostand 1.234,56 EUR", "IBAN DE89370400440532013000", "BIC COBADEFFXXX"}},
    {"IBAN and BIC on one line", Lines({"IBAN DE89 3704 0044 0532 0130 00 BIC COBADEFFXXX"}), true, "",
     "DE89370400440532013000", "COBADEFFXXX", {}, {"IBAN DE89 3704 0044 0532 01", "30 00 BIC COBADEFFXXX"}},
    {"bank name is no payee",
     Lines({"Name der Bank: Commerzbank", "Kontonummer 0532013000", "Bankleitzahl 37040044", "Empfänger: Hans Meier"}),
     true, "HANS MEIER", "0532013000", "37040044", {},
     {"Institut: Commerzbank", "Kontonummer 0532013000", "Bankleitzahl 37040044"}},
    {"CRLF line ends",
     Lines({"Empfänger: Hans Meier", "Konto 0532013000", "BLZ 37040044", "Betrag 1,234.56 €"}, "\r\n"), true,
     "HANS MEIER", "0532013000", "37040044", 1234.56,
     {"Empfänger: Hans Meier", "Konto 0532013000", "BLZ 37040044"}},
};

class SmartPasteRows : public ::testing::TestWithParam<PasteCase>
{
};

TEST_P(SmartPasteRows, RecognisesTheDetails)
{
    const PasteCase& c = GetParam();
    const TBankDetails details = RecognizeBankDetails(c.text);
    EXPECT_EQ(details.HasAccountAndBank, c.booking);
    if (!c.booking)
        return;
    EXPECT_EQ(details.Name, c.name);
    EXPECT_EQ(details.Account, c.account);
    EXPECT_EQ(details.Bank, c.bank);
    // An ASSERT, because the comparison below reads both optionals and must not run when only one
    // of them holds a value.
    ASSERT_EQ(details.Amount.has_value(), c.amount.has_value());
    if (c.amount)
        EXPECT_DOUBLE_EQ(*details.Amount, *c.amount);
}

// Returns whatever Content holds at the moment of the call, so a test changes the clipboard by
// assigning to it between two pastes.
class ScriptedClipboard final : public IClipboardReader
{
public:
    QString Text() const override { return Content; }
    QString Content;
};

class SmartPasteTest : public EntryTest
{
protected:
    // Three purpose lines are the limit the table counts on: the long name case wraps to four
    // lines of text and expects the first three.
    SmartPasteTest() { options->AnzVwz = 3; }

    QString Field(const char* name) { return bookings.FieldByName(QString::fromLatin1(name)).AsString(); }
    QStringList PurposeFields()
    {
        // Looks at all fourteen fields, not only the three allowed ones, so a line written beyond
        // the limit would show up. Empty fields are left out of the list.
        QStringList lines;
        for (int line = 1; line <= 14; ++line)
            if (const QString text = bookings.FieldByName(QStringLiteral("Vwz%1").arg(line)).AsString(); !text.isEmpty())
                lines << text;
        return lines;
    }

    ScriptedClipboard clipboard;
    // Declared after clipboard, which it is built from. The fixture itself serves as the booking
    // store.
    TSmartPaste paste{entry, *this, clipboard};
};

// Takes the parameter through WithParamInterface, because TestWithParam would bring in a second
// testing::Test base beside the one of the fixture.
class SmartPasteBookings : public SmartPasteTest, public ::testing::WithParamInterface<PasteCase>
{
};

TEST_P(SmartPasteBookings, FillsANewBookingLeftInInsertState)
{
    const PasteCase& c = GetParam();
    clipboard.Content = c.text;
    paste.ParseClipboard();
    // A text that is refused must leave no trace: no row, and no insert begun.
    if (!c.booking) {
        EXPECT_EQ(bookings.State(), TDataSetState::dsBrowse);
        EXPECT_EQ(bookings.RowCount(), 0);
        return;
    }
    EXPECT_EQ(bookings.State(), TDataSetState::dsInsert);
    EXPECT_EQ(Field("EmpfaengerName"), c.name);
    EXPECT_EQ(Field("EmpfaengerKtoNr"), c.account);
    EXPECT_EQ(Field("EmpfaengerBLZ"), c.bank);
    if (c.amount)
        EXPECT_DOUBLE_EQ(bookings.FieldByName("Betrag").AsFloat(), *c.amount);
    else
        EXPECT_TRUE(bookings.FieldByName("Betrag").IsNull());
    EXPECT_EQ(PurposeFields(), c.purposes);
}

// Google Test allows only letters, digits and underscores in these names and wants them unique, so
// the labels pass through CaseName and must differ from each other.
const auto PasteCaseName = [](const ::testing::TestParamInfo<PasteCase>& info) { return CaseName(info.param.label); };
INSTANTIATE_TEST_SUITE_P(Texts, SmartPasteRows, ::testing::ValuesIn(PasteCases), PasteCaseName);
INSTANTIATE_TEST_SUITE_P(Texts, SmartPasteBookings, ::testing::ValuesIn(PasteCases), PasteCaseName);

TEST_F(SmartPasteTest, StoresTheBookingOnTheFormBeforeTheNewOne)
{
    AddBooking(ValidTransfer());
    clipboard.Content = Invoice;
    paste.ParseClipboard();
    EXPECT_EQ(RowsInTable(), 1) << "the shown booking was stored, the new one not yet";
    EXPECT_EQ(bookings.State(), TDataSetState::dsInsert);
    EXPECT_EQ(Field("EmpfaengerName"), QStringLiteral("MUSTER GMBH"));
}

TEST_F(SmartPasteTest, AMultiUserConflictEndsThePasteSilently)
{
    // Passes most calls on to the fixture but throws from DoEdit, as if another user held the
    // booking. The paste has to catch the exception itself.
    class Conflicting final : public IBookingStore
    {
    public:
        explicit Conflicting(IBookingStore& inner) : m_inner(inner) {}
        DataSet& Bookings() override { return m_inner.Bookings(); }
        Connection& Database() override { return m_inner.Database(); }
        void DoEdit() override { throw EMultiUserDatabaseException(QStringLiteral("locked"), 0, QString()); }
        void DoPost() override { m_inner.DoPost(); }
        void DoDelete() override { m_inner.DoDelete(); }
        void DoBuchungsRequery() override { m_inner.DoBuchungsRequery(); }
        void BuchungenReopen() override { m_inner.BuchungenReopen(); }
        int AccountDefaultType() override { return 0; }
        void SetAccountDefaultType(int) override {}
        TSEPAMandateManager& MandateManager() override { return m_inner.MandateManager(); }

    private:
        IBookingStore& m_inner;
    } conflicting(*this);
    // This text does make a booking in the table above, so a row count of 0 comes from the
    // conflict and not from the text.
    clipboard.Content = Invoice;
    TSmartPaste conflicted(entry, conflicting, clipboard);
    EXPECT_NO_THROW(conflicted.ParseClipboard());
    EXPECT_EQ(bookings.RowCount(), 0);
}

TEST_F(SmartPasteTest, ActivationPastesEachNewClipboardTextOnce)
{
    clipboard.Content = Invoice;
    paste.Activated();
    // The second activation meets an unchanged clipboard and must not add a row; the count of 1 is
    // the row still being inserted.
    paste.Activated();
    ASSERT_EQ(bookings.RowCount(), 1);
    bookings.Post();

    // This text gives no booking but replaces the remembered one, so the invoice counts as new
    // afterwards: the rows go from 1 to 2, not to 3.
    clipboard.Content = QStringLiteral("etwas anderes");
    paste.Activated();
    clipboard.Content = Invoice;
    paste.Activated();
    EXPECT_EQ(bookings.RowCount(), 2) << "the same text again after another one";
    EXPECT_EQ(paste.LastClipboardText(), Invoice);
}

TEST_F(SmartPasteTest, AnEmptyClipboardKeepsTheLastText)
{
    clipboard.Content = Invoice;
    paste.ParseClipboard();
    // An empty clipboard must not replace the remembered text, or the same invoice would look new
    // when it comes back.
    clipboard.Content.clear();
    paste.ParseClipboard();
    EXPECT_EQ(paste.LastClipboardText(), Invoice);
}

} // namespace
