/*
 * Checks the account wizard's rules through a fake view, without its window. A test sets the
 * view's fields and current page, builds TAccountWizardChecks over it and the accounts dataset,
 * and then validates, finishes, cancels or tests the contact. Refusals are seen from the scripted
 * message, the page the view was told to show and an unchanged account count. Successful runs are
 * judged by the account object or by the stored row. The last test goes on to
 * ReplacePlaceholderAccount, which needs the finished account to exist already.
 */
#include "ui/core/AccountWizardChecks.h"

#include "AutomationFixture.h"
#include "FixtureBanking.h"
#include "support/ScriptedBankingUi.h"


namespace {

// The defaults form a valid account, so a test changes just the fields it is about and a refusal
// can be traced to them.
struct FakeWizardView final : IAccountWizardView
{
    int CurrentPage() const override { return Page; }
    void ShowPage(int page) override { Shown = page; }
    QString AccountName() const override { return Name; }
    QString OwnerName() const override { return Owner; }
    QString AccountNo() const override { return AccountNumber; }
    QString BankCode() const override { return Bank; }
    bool ZentralBank() const override { return Central; }
    int HBCIType() const override { return Type; }
    QString UserID() const override { return User; }
    QString CreditorID() const override { return Creditor; }
    QString Address() const override { return Street; }

    int Page = wpBasic;
    // Stays -1 as long as ShowPage has not been called, which tells a missing call from any real
    // page.
    int Shown = -1;
    QString Name = QStringLiteral("Girokonto");
    QString Owner = QStringLiteral("MAX MUSTERMANN");
    QString AccountNumber = QStringLiteral("DE89370400440532013000");
    QString Bank = QStringLiteral("COBADEFFXXX");
    bool Central = false;
    int Type = 0;
    QString User;
    QString Creditor;
    QString Street;
};

/// The accounts "Konto 1" (Nr 1) and "Privat" (Nr 2), the bank data of the fixture and the
/// simulated test bank.
class AccountWizardChecksTest : public AutomationTest
{
protected:
    AccountWizardChecksTest() { RegisterBankingUi(ui); }
    // Withdraws the registration before the members go, so no later test meets this one's script.
    ~AccountWizardChecksTest() override { RegisterBankingUi(nullptr); }

    DataSet& Accounts() { return datamod->BetterADODataSetEinst(); }
    int AccountCount() { return TDatamod::QuerySingleValue(Db(), QStringLiteral("SELECT COUNT(*) FROM Kontos")).toInt(); }
    // A column name cannot be bound as a parameter, so it is put into the text and must come from
    // the test itself; the account name is bound. Without a matching row the value is empty.
    QVariant AccountColumn(const QString& name, const QString& column)
    {
        Command read(Db(), QStringLiteral("SELECT %1 FROM Kontos WHERE Konto = :konto").arg(column));
        read.Bind(QStringLiteral("konto"), name);
        return read.QuerySingleValue();
    }

    FixtureBanking banking;
    std::shared_ptr<ScriptedBankingUi> ui = std::make_shared<ScriptedBankingUi>();
    FakeWizardView view;
};

// One refused input: where the user is, what is changed in the view, and which message and page
// must follow.
struct PageCase
{
    const char* why;
    int page;  // the page the user is on
    std::function<void(FakeWizardView&)> input;
    TDialogKind kind;
    const char* message;
    // May differ from page, as an error on an earlier page sends the user back to it.
    int shownPage;
};

// Found by GoogleTest through the type, so a failure prints the reason instead of the bytes of the
// struct.
void PrintTo(const PageCase& c, std::ostream* os)
{
    *os << c.why;
}

// The duplicate name starts on wpSEPA but belongs to wpBasic, so validation from a later page must
// still cover the earlier ones. The owner of two blanks shows that blanks count as empty.
const PageCase kPageCases[] = {
    {"empty name", wpBasic, [](FakeWizardView& v) { v.Name.clear(); }, TDialogKind::MessageDialog,
     "Bitte geben Sie einen Namen für das Konto an.", wpBasic},
    {"a name taken in other case, checked from the last page", wpSEPA,
     [](FakeWizardView& v) { v.Name = QStringLiteral("konto 1"); }, TDialogKind::MessageDialog,
     "Es existiert bereits ein Konto mit dem Namen \"konto 1\". Bitte ändern Sie den Namen des neuen Kontos.", wpBasic},
    {"empty owner", wpBasic, [](FakeWizardView& v) { v.Owner = QStringLiteral("  "); }, TDialogKind::MessageDialog,
     "Bitte geben Sie einen Inhabernamen an.", wpBasic},
    {"letters in the account number", wpAccount,
     [](FakeWizardView& v) {
         // Both fields are replaced, because the defaults are an IBAN and a BIC; this case is
         // about a national number and bank code.
         v.AccountNumber = QStringLiteral("12AB");
         v.Bank = QStringLiteral("3704");
     },
     TDialogKind::MessageDialog, "Kontonummer und/oder Bankleitzahl sind inkorrekt.", wpAccount},
    {"an Austrian IBAN", wpAccount,
     [](FakeWizardView& v) {
         // Clearing the bank leaves the foreign IBAN as the sole input, so the refusal cannot come
         // from a BIC that does not match it.
         v.AccountNumber = QStringLiteral("AT611904300234573201");
         v.Bank.clear();
     },
     TDialogKind::MessageDialog,
     "Die Angaben bzgl. Konto und Bank sind inkorrekt. Es können nur deutsche IBANs eingegeben werden.", wpAccount},
    {"PIN/TAN without user id", wpHomebanking, [](FakeWizardView& v) { v.Type = 1; }, TDialogKind::MessageDialog,
     "Bitte geben Sie Ihre Benutzerkennung für das Online-Banking ein.", wpHomebanking},
    {"a creditor id without address", wpSEPA, [](FakeWizardView& v) { v.Creditor = QStringLiteral("DE98ZZZ09999999999"); },
     TDialogKind::MessageDialog, "Angabe ihrer Addresse für das SEPA-Lastschriftmandat", wpSEPA},
};

class AccountWizardPageTest : public AccountWizardChecksTest, public ::testing::WithParamInterface<PageCase> {};

// The count of 2 makes sure that a refused page has added no account to the two of the fixture.
TEST_P(AccountWizardPageTest, RefusesThePageWithItsMessage)
{
    const PageCase& c = GetParam();
    view.Page = c.page;
    // The page's input is applied before the checks object is built, so it sees the changed view
    // from the start.
    c.input(view);
    dialogs.Expect(c.kind, QString::fromUtf8(c.message), mrOk);
    TAccountWizardChecks checks(view, Accounts());

    EXPECT_FALSE(checks.ValidatePages());
    EXPECT_EQ(view.Shown, c.shownPage);
    EXPECT_EQ(AccountCount(), 2);
}

INSTANTIATE_TEST_SUITE_P(Pages, AccountWizardPageTest, ::testing::ValuesIn(kPageCases),
                         [](const ::testing::TestParamInfo<PageCase>& info) {
                             QString name = QString::fromUtf8(info.param.why);
                             // GoogleTest allows letters, digits and underscores in such names, so
                             // "PIN/TAN without user id" becomes "PIN_TAN_without_user_id". Two
                             // reasons must not end up as the same name.
                             name.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9]")), QStringLiteral("_"));
                             return name.toStdString();
                         });

// In DE89 37040044 0532013000 the eight digits after the check digits are the bank code and the
// last ten the account number, which loses its leading zero: 532013000.
TEST_F(AccountWizardChecksTest, AGermanIbanGivesTheNationalAccountAndTheBank)
{
    view.Page = wpAccount;
    TAccountWizardChecks checks(view, Accounts());

    ASSERT_TRUE(checks.ValidatePages());
    EXPECT_EQ(checks.Account()->GetKontoNr(), "532013000");
    EXPECT_EQ(checks.Account()->GetBLZ(), "37040044");
    EXPECT_EQ(checks.Account()->GetKreditinstitut(), banking.Banking().GetBankName("37040044"));
    EXPECT_FALSE(checks.Account()->GetKreditinstitut().isEmpty());
    EXPECT_EQ(TAccountWizardChecks::BICForIBAN(view.AccountNumber), "COBADEFFXXX");
    EXPECT_EQ(TAccountWizardChecks::BankNameFor("COBADEFFXXX"), checks.Account()->GetKreditinstitut());
    // Unknown and empty input differ: a code without a bank gets the fixed text, an empty one gets
    // an empty name.
    EXPECT_EQ(TAccountWizardChecks::BankNameFor("123"), "UNBEKANNTES INSTITUT");
    EXPECT_EQ(TAccountWizardChecks::BankNameFor(""), "");
}

// The highest number is 2, so the new account gets 3. The IBAN is split before storing, so KontoNr
// holds the national number, and the flag ZentralBank is stored as 1.
TEST_F(AccountWizardChecksTest, FinishAppendsTheAccountAfterTheLast)
{
    view.Page = wpSEPA;
    view.Central = true;
    view.Creditor = QStringLiteral("DE98ZZZ09999999999");
    view.Street = QStringLiteral("Hauptstr. 1, 12345 Musterstadt");
    TAccountWizardChecks checks(view, Accounts());

    ASSERT_TRUE(checks.FinishWizard());
    EXPECT_EQ(AccountCount(), 3);
    EXPECT_EQ(AccountColumn("Girokonto", "Nr").toInt(), 3);
    EXPECT_EQ(AccountColumn("Girokonto", "PAINVersionTransaction").toInt(), 3);
    EXPECT_EQ(AccountColumn("Girokonto", "ZentralBank").toInt(), 1);
    EXPECT_EQ(AccountColumn("Girokonto", "KontoNr").toString(), "532013000");
    EXPECT_EQ(AccountColumn("Girokonto", "SEPACreditorID").toString(), "DE98ZZZ09999999999");
    EXPECT_EQ(AccountColumn("Girokonto", "Auftraggeber").toString(), "MAX MUSTERMANN");
}

// Cancel drops the account object and leaves the table alone, but the SEPA choice is a program
// option, not part of the account, and is not rolled back.
TEST_F(AccountWizardChecksTest, CancelWritesNothingButKeepsTheSEPAAnswer)
{
    Options().DebitAsSEPADebit = false;
    {
        view.Page = wpSEPA;
        TAccountWizardChecks checks(view, Accounts());
        TAccountWizardChecks::SetSEPADebits(true);
        checks.Cancel();
        EXPECT_EQ(checks.Account(), nullptr);
    }
    EXPECT_EQ(AccountCount(), 2);
    EXPECT_TRUE(Options().DebitAsSEPADebit);
}

// Type 1 makes the user id compulsory, and the scripted PIN answers the bank's request during
// synchronisation. The results are read from the account object, as the wizard has not been
// finished and nothing is claimed about the table.
TEST_F(AccountWizardChecksTest, TestCreatesAndSynchronisesTheContactAtTheTestBank)
{
    view.Page = wpHomebanking;
    view.AccountNumber = QStringLiteral("1234567890");
    view.Bank = QStringLiteral("70000997");
    view.Type = 1;
    view.User = QStringLiteral("12345");
    ui->pin = QStringLiteral("12345");
    TAccountWizardChecks checks(view, Accounts());
    dialogs.Expect(TDialogKind::MessageDialog,
                   "Der HBCI-Kontakt für dieses Konto ist eingerichtet und mit der Bank synchronisiert.", mrOk);

    checks.TestHBCI();

    ASSERT_NE(checks.Account()->GetHBCIContact(), nullptr);
    EXPECT_TRUE(checks.Account()->IsSEPA());
    EXPECT_TRUE(checks.Account()->UsesPAIN00100203());
}

// The first update makes "Konto 1" the placeholder. Three rows hang on it: two bookings and a
// template that is not open, so a move limited to open bookings would leave one behind.
TEST_F(AccountWizardChecksTest, ThePlaceholderHandsItsBookingsAndTemplatesToTheFirstAccount)
{
    Exec(QStringLiteral("UPDATE Kontos SET BLZ = '99999999' WHERE Konto = 'Konto 1'"), {});
    const int first = AddBooking({{"KontoID", "Konto 1"}});
    const int second = AddBooking({{"KontoID", "Konto 1"}, {"EmpfaengerName", "Zweiter"}});
    const int pattern = AddBooking({{"KontoID", "Konto 1"}, {"Vorlage", 1}, {"Offen", 0}});
    view.Page = wpSEPA;
    TAccountWizardChecks checks(view, Accounts());
    // The new account has to be stored first, since the placeholder's rows are handed to it by
    // name.
    ASSERT_TRUE(checks.FinishWizard());

    ReplacePlaceholderAccount(Db(), QStringLiteral("Girokonto"));

    for (const int id : {first, second, pattern})
        EXPECT_EQ(Column(id, "KontoID").toString(), "Girokonto");
    EXPECT_EQ(TDatamod::QuerySingleValue(Db(), QStringLiteral("SELECT COUNT(*) FROM Buchungen WHERE KontoID = 'Konto 1'")).toInt(), 0);
    // An empty number means that the placeholder's row is gone. The count agrees: 2 accounts, plus
    // the new one, less the placeholder, is 2.
    EXPECT_EQ(AccountColumn("Konto 1", "Nr").toString(), "");
    EXPECT_EQ(AccountCount(), 2);
}

} // namespace
