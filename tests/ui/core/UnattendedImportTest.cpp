/*
 * Checks how an unattended import gives a SEPA mandate to an imported direct debit. The fixture
 * switches to one account and stores a recurring mandate for a known IBAN. Each test then sets the
 * SEPA option, imports a row and reads the reference and date back from the newest booking.
 * Results come from the database, so the tests cover what was written and not only what the import
 * reports.
 */
#include "ui/core/UnattendedImport.h"

#include "AutomationFixture.h"
#include "payments/Velmo.SEPA.MandateStorage.h"

namespace {

class CollectedErrors final : public IImportErrorSink
{
public:
    void AddImportError(const QString& text, int) override { Texts << text; }
    QStringList Texts;
};

/// Direct debits of Privat (creditor id set) as rows of a CSV file would bring them.
class ImportMandateTest : public AutomationTest
{
protected:
    ImportMandateTest()
    {
        // Runs before every test, so each starts with exactly this mandate added for the known
        // IBAN.
        host.SwitchAccount("Privat");
        TSEPAMandateManager mandates(Db());
        mandates.Collect("DE98ZZZ09999999999");
        mandates.InsertOrUpdateMandate(kKnownIban, "M-ALT", QDate(2025, 3, 1), true);
    }

    /// Imports one debit row and returns its reference and mandate date.
    std::pair<QString, QDate> ImportDebit(const QString& iban, const QString& reference)
    {
        // The values are matched by position, so an unused column stays as an empty string;
        // leaving one out would shift the reference.
        std::vector<QVariant> values{"Kunde", "", iban, "COBADEFFXXX", "12,50", "", reference, "", "Beitrag"};
        import.ImportFileRowOutput(values, TTransactionType::ttDirectDebit);
        // The highest ID is taken as the row just imported, which needs IDs that grow with each
        // insert.
        Command last(Db(), "SELECT MAX(ID) FROM Buchungen");
        const int id = last.QuerySingleValue().toInt();
        return {Column(id, "SEPAMandateReference").toString(), Column(id, "SEPAMandateDate").toDateTime().date()};
    }

    // Counts by IBAN alone, whatever creditor id a mandate belongs to.
    int StoredMandates(const QString& iban)
    {
        Command count(Db(), "SELECT COUNT(*) FROM mandates WHERE iban = :iban");
        count.Bind("iban", iban);
        return count.QuerySingleValue().toInt();
    }

    static constexpr const char* kKnownIban = "DE89370400440532013000";
    static constexpr const char* kNewIban = "DE02120300000000202051";
    // Declared before the import, which is given a reference to it and so must be built later and
    // destroyed earlier.
    CollectedErrors errors;
    TUnattendedImport import{host, errors};
};

TEST_F(ImportMandateTest, DebitWithoutReferenceTakesTheRecurringMandateOfItsIban)
{
    Options().DebitAsSEPADebit = true;
    const auto [reference, date] = ImportDebit(kKnownIban, "");
    EXPECT_EQ(reference, "M-ALT");
    EXPECT_EQ(date, QDate(2025, 3, 1));
}

TEST_F(ImportMandateTest, DebitOfAnUnknownIbanGetsANewStoredMandateOfToday)
{
    Options().DebitAsSEPADebit = true;
    const auto [reference, date] = ImportDebit(kNewIban, "");
    // The last 18 characters of the 22-character IBAN drop "DE02", so the reference starts with
    // "120300000000202051/".
    EXPECT_TRUE(reference.startsWith(QString(kNewIban).right(18) + "/")) << reference.toStdString();
    EXPECT_EQ(date, Today());
    EXPECT_EQ(StoredMandates(kNewIban), 1);
}

TEST_F(ImportMandateTest, GivenReferenceOrNoSepaDebitsLeaveTheMandateAlone)
{
    Options().DebitAsSEPADebit = true;
    // This IBAN has the stored mandate M-ALT, so the result shows that a given reference wins over
    // it.
    EXPECT_EQ(ImportDebit(kKnownIban, "EIGENE-1").first, "EIGENE-1");
    Options().DebitAsSEPADebit = false;
    EXPECT_EQ(ImportDebit(kNewIban, "").first, "");
    EXPECT_EQ(StoredMandates(kNewIban), 0);
}

} // namespace
