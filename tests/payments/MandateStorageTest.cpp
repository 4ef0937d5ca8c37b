/*
 * Tests how TSEPAMandateManager keeps its cached mandates and the mandates table in step. Collect
 * loads the rows of one creditor, and the calls that follow search or change that cache and write
 * through to the database. The tests put rows in behind the manager's back with Insert or a second
 * connection, then compare the table, read with Query, with what the manager finds. The clock is
 * fixed at 5 March 2026, so an expiry renewed by use always reads 2029-03-05.
 */
#include "payments/Velmo.SEPA.MandateStorage.h"

#include "platform/clock/Clock.h"
#include "platform/db/Command.h"
#include "platform/db/DataSet.h"
#include "support/CaseName.h"
#include "support/FreshDatabase.h"
#include "support/QtPrinters.h"
#include "support/StatementTrace.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

const QString Creditor = QStringLiteral("DE98ZZZ09999999999");
const QString Iban = QStringLiteral("DE02120300000000202051");

// Members are public because the case lambdas, which are not part of the class, call Query and
// Insert. The declaration order matters: the guard refers to the clock and the manager uses the
// database, and destruction runs in reverse, so each user goes before what it uses.
class MandateStoreTest : public ::testing::Test
{
public:
    MandateStoreTest() { m_clock.Set(QDateTime(QDate(2026, 3, 5), QTime(10, 0))); }

    // Returns a single value as text, so callers join several columns or rows into one string
    // within the SQL.
    QString Query(const QString& sql)
    {
        return Command(m_database.Db(), sql).QuerySingleValue().toString();
    }
    // Writes straight to the table, so the manager knows nothing of the row until the next
    // Collect. The fixed expiry of 2028-01-02 differs from the renewed 2029-03-05, which shows
    // whether a row was touched.
    void Insert(const QString& iban, const QString& reference, bool multi, const QString& creditor = Creditor)
    {
        Command insert(m_database.Db(), QStringLiteral("INSERT INTO mandates (iban, mandate_ref, grant_date, expiry_date, multi, creditor_id) "
                                                       "VALUES (:iban, :ref, '2025-01-02 00:00:00', '2028-01-02 00:00:00', :multi, :creditor)"));
        insert.Bind(QStringLiteral("iban"), iban);
        insert.Bind(QStringLiteral("ref"), reference);
        insert.Bind(QStringLiteral("multi"), multi);
        insert.Bind(QStringLiteral("creditor"), creditor);
        insert.Exec();
    }

    ManualClock m_clock;
    ClockGuard m_guard{m_clock};
    FreshDatabase m_database;
    TSEPAMandateManager m_manager{m_database.Db()};
};

struct EdgeCase
{
    // Printed as the description of the case, so it states the expected behaviour.
    const char* why;
    std::function<void(MandateStoreTest&, TSEPAMandateManager&)> run;
};

class MandateEdgeCases : public MandateStoreTest, public ::testing::WithParamInterface<EdgeCase>
{
};

// The fixture is built anew for each case, so every case starts with an empty mandates table and a
// manager that has loaded nothing.
TEST_P(MandateEdgeCases, Behave)
{
    GetParam().run(*this, m_manager);
}

// Joins both results of FindMandate into one string such as REF-1@2026-01-10, so that one
// comparison covers them. An empty string means that no recurring mandate was found.
QString Found(TSEPAMandateManager& manager, const QString& iban)
{
    QString reference;
    QDate grantDate;
    return manager.FindMandate(iban, reference, grantDate) ? reference + u'@' + grantDate.toString(Qt::ISODate) : QString();
}

INSTANTIATE_TEST_SUITE_P(
    Documented, MandateEdgeCases,
    ::testing::Values(
        EdgeCase{"a new recurring mandate is found at once, without a reload",
                 [](MandateStoreTest& t, TSEPAMandateManager& m) {
                     m.Collect(Creditor);
                     m.InsertOrUpdateMandate(Iban, QStringLiteral("REF-1"), QDate(2026, 1, 10), true);
                     EXPECT_EQ(Found(m, Iban), QStringLiteral("REF-1@2026-01-10"));
                     // The count comes from the table, which shows that the mandate was stored and
                     // not only cached.
                     EXPECT_EQ(t.Query(QStringLiteral("SELECT count(*) FROM mandates")), QStringLiteral("1"));
                 }},
        EdgeCase{"a second recurring use writes no row and moves the expiry to today plus 36 months",
                 [](MandateStoreTest& t, TSEPAMandateManager& m) {
                     m.Collect(Creditor);
                     m.InsertOrUpdateMandate(Iban, QStringLiteral("REF-1"), QDate(2026, 1, 10), true);
                     // The IBAN already has a recurring mandate, so neither the new reference nor
                     // the new grant date creates a row. Only the expiry moves, counted from the
                     // clock's date and not from the grant date passed in.
                     m.InsertOrUpdateMandate(Iban, QStringLiteral("REF-2"), QDate(2026, 2, 1), true);
                     EXPECT_EQ(t.Query(QStringLiteral("SELECT count(*) || ' ' || expiry_date FROM mandates")),
                               QStringLiteral("1 2029-03-05 00:00:00"));
                 }},
        EdgeCase{"the same IBAN as a single mandate is refused",
                 [](MandateStoreTest&, TSEPAMandateManager& m) {
                     m.Collect(Creditor);
                     m.InsertOrUpdateMandate(Iban, QStringLiteral("REF-1"), QDate(2026, 1, 10), true);
                     try {
                         // Only the last argument differs from the call before, so the refusal can
                         // come from nothing but the change from recurring to single.
                         m.InsertOrUpdateMandate(Iban, QStringLiteral("REF-1"), QDate(2026, 1, 10), false);
                         ADD_FAILURE() << "no refusal";
                     } catch (const EMandatePredictableException& e) {
                         EXPECT_EQ(e.Message(), QStringLiteral("Mehrfachmandate können nicht in Einzelmandate umgewandelt werden."));
                     }
                 }},
        EdgeCase{"a single mandate used again as recurring becomes recurring and is found after the reload",
                 [](MandateStoreTest& t, TSEPAMandateManager& m) {
                     m.Collect(Creditor);
                     m.InsertOrUpdateMandate(Iban, QStringLiteral("REF-1"), QDate(2026, 1, 10), false);
                     // The mandate is stored, but FindMandate reports only recurring ones.
                     EXPECT_EQ(Found(m, Iban), QString());
                     // The same reference turns the existing row into a recurring one. The query
                     // below expects one row with multi set to 1, not a second row.
                     m.InsertOrUpdateMandate(Iban, QStringLiteral("REF-1"), QDate(2026, 1, 10), true);
                     EXPECT_EQ(Found(m, Iban), QStringLiteral("REF-1@2026-01-10"));
                     EXPECT_EQ(t.Query(QStringLiteral("SELECT count(*) || ' ' || multi FROM mandates")), QStringLiteral("1 1"));
                 }},
        EdgeCase{"granted on 29 February 2024 expires on 28 February 2027",
                 [](MandateStoreTest& t, TSEPAMandateManager& m) {
                     m.Collect(Creditor);
                     // A new mandate's expiry counts from its grant date, not from today, which
                     // would give 2029-03-05. February 2027 has no 29th, so 36 months end on the
                     // 28th.
                     m.InsertOrUpdateMandate(Iban, QStringLiteral("REF-1"), QDate(2024, 2, 29), false);
                     EXPECT_EQ(t.Query(QStringLiteral("SELECT grant_date || '|' || expiry_date FROM mandates")),
                               QStringLiteral("2024-02-29 00:00:00|2027-02-28 00:00:00"));
                 }},
        EdgeCase{"a creditor id in lower case loads the mandates stored in upper case",
                 [](MandateStoreTest& t, TSEPAMandateManager& m) {
                     t.Insert(Iban, QStringLiteral("REF-9"), true);
                     m.Collect(Creditor.toLower());
                     EXPECT_EQ(Found(m, Iban), QStringLiteral("REF-9@2025-01-02"));
                 }},
        EdgeCase{"an IBAN longer than 34 is stored cut and cached whole until the next reload",
                 [](MandateStoreTest& t, TSEPAMandateManager& m) {
                     // The base IBAN has 22 characters and 13 are added, so the text is 35 long
                     // and the column loses exactly the last digit.
                     const QString longIban = Iban + QStringLiteral("1234567890123");
                     m.Collect(Creditor);
                     m.InsertOrUpdateMandate(longIban, QStringLiteral("REF-1"), QDate(2026, 1, 10), true);
                     EXPECT_EQ(t.Query(QStringLiteral("SELECT iban FROM mandates")), longIban.left(34));
                     EXPECT_FALSE(Found(m, longIban).isEmpty());
                     // An empty id reloads for the creditor given earlier. The cache then holds
                     // what the table holds, so the full text is no longer found and the cut one
                     // is.
                     m.Collect({});
                     EXPECT_TRUE(Found(m, longIban).isEmpty());
                     EXPECT_FALSE(Found(m, longIban.left(34)).isEmpty());
                 }}), NamedByWhy());

// The lookup goes by IBAN, so two recurring rows for one IBAN compete for the same place. Loading
// must tolerate this, and the row stored first wins.
TEST_F(MandateStoreTest, DuplicateRecurringRowsKeepTheFirst)
{
    Insert(Iban, QStringLiteral("REF-A"), true);
    Insert(Iban, QStringLiteral("REF-B"), true);
    EXPECT_NO_THROW(m_manager.Collect(Creditor));
    EXPECT_EQ(Found(m_manager, Iban), QStringLiteral("REF-A@2025-01-02"));
}

// The mandate to renew is chosen by reference first. Only if the reference is unknown does the
// IBAN's stored recurring mandate take its place, as with REF-TYPED, which never reaches the
// table. In the last case FindMandate still returns REF-OLD although REF-NEW is the one renewed.
TEST_F(MandateStoreTest, ExpiryMovesOnTheMandateUsedAndTheStoreIsNotReloaded)
{
    const struct
    {
        bool olderRecurring;       // the IBAN's older mandate is recurring too, else single
        const char* usedReference; // the debit's mandate
        const char* expected;      // every row's reference and expiry, in the order stored
        const char* why;
    } cases[] = {
        {false, "REF-NEW", "REF-OLD 2028-01-02 00:00:00|REF-NEW 2029-03-05 00:00:00",
         "the recurring mandate used moves, the older single one stays"},
        {false, "REF-TYPED", "REF-OLD 2028-01-02 00:00:00|REF-NEW 2029-03-05 00:00:00",
         "another reference takes over the stored recurring mandate, which moves"},
        {true, "REF-NEW", "REF-OLD 2028-01-02 00:00:00|REF-NEW 2029-03-05 00:00:00",
         "of two recurring mandates the one used moves, not the first"},
    };
    for (const auto& c : cases) {
        // The cases share one database and one manager, so the rows of the case before must go and
        // Collect must load the new ones.
        Command(m_database.Db(), QStringLiteral("DELETE FROM mandates")).Exec();
        Insert(Iban, QStringLiteral("REF-OLD"), c.olderRecurring);
        Insert(Iban, QStringLiteral("REF-NEW"), true);
        m_manager.Collect(Creditor);
        QStringList statements;
        {
            // The inner scope limits the trace to the one call under test. Collect above and the
            // queries below would otherwise add statements of their own.
            StatementTrace trace(m_database.Db());
            m_manager.InsertOrUpdateMandate(Iban, QString::fromLatin1(c.usedReference), QDate(2026, 3, 1), true);
            statements = trace.Statements();
        }
        // The creditor condition marks the statement that loads the mandates, so finding none
        // means the cache was updated in place.
        EXPECT_EQ(statements.filter(QStringLiteral("WHERE creditor_id")), QStringList()) << c.why << ": no reload";
        EXPECT_EQ(statements.filter(QStringLiteral("UPDATE")).size(), 1) << c.why << ": " << statements.join(u'\n').toStdString();
        // The inner ORDER BY id puts the rows in the order stored before they are joined.
        EXPECT_EQ(Query(QStringLiteral("SELECT group_concat(mandate_ref || ' ' || expiry_date, '|') "
                                       "FROM (SELECT * FROM mandates ORDER BY id)")),
                  QString::fromLatin1(c.expected))
            << c.why;
        DataSet& cached = m_manager.MandateDataSet();
        ASSERT_TRUE(cached.Locate(QStringLiteral("mandate_ref"), QStringLiteral("REF-NEW"))) << c.why;
        EXPECT_EQ(cached.FieldByName(QStringLiteral("expiry_date")).AsDateTime().date(), QDate(2029, 3, 5))
            << c.why << ": the cached row is the one posted";
        // The stored grant date of 2025-01-02 survives, although the call passed 2026-03-01.
        EXPECT_EQ(Found(m_manager, Iban), c.olderRecurring ? QStringLiteral("REF-OLD@2025-01-02") : QStringLiteral("REF-NEW@2025-01-02"))
            << c.why;
    }
}

// Holds a single and a double quote, which would end a literal early if the id were pasted into
// the SQL. Both loading and inserting go through it: one row comes from the fixture and one from
// the manager, which makes the expected count 2.
TEST_F(MandateStoreTest, CreditorIdWithQuotesIsBound)
{
    const QString odd = QStringLiteral("DE'9\"ZZZ");
    Insert(Iban, QStringLiteral("REF-Q"), true, odd);
    m_manager.Collect(odd);
    EXPECT_EQ(Found(m_manager, Iban), QStringLiteral("REF-Q@2025-01-02"));
    m_manager.InsertOrUpdateMandate(QStringLiteral("DE44500105175407324931"), QStringLiteral("REF-R"), QDate(2026, 1, 1), false);
    EXPECT_EQ(Query(QStringLiteral("SELECT count(*) FROM mandates WHERE creditor_id = 'DE''9\"ZZZ'")), QStringLiteral("2"));
}

// References are unique across all creditors, but the manager has loaded only its own creditor's
// rows. It cannot see the clash beforehand, so the database reports it and the DbError passes
// through unchanged.
TEST_F(MandateStoreTest, ReferenceOfAnotherCreditorReachesTheCallerAsConstraintError)
{
    Insert(QStringLiteral("DE44500105175407324931"), QStringLiteral("REF-1"), false, QStringLiteral("DE00ZZZ00000000001"));
    m_manager.Collect(Creditor);
    try {
        m_manager.InsertOrUpdateMandate(Iban, QStringLiteral("REF-1"), QDate(2026, 1, 10), false);
        ADD_FAILURE() << "no error";
    } catch (const DbError& e) {
        EXPECT_EQ(e.Kind(), DbErrorKind::Constraint);
    }
    // Back in browse state, the data set holds no half-finished insert that could disturb the next
    // call.
    EXPECT_EQ(m_manager.MandateDataSet().State(), TDataSetState::dsBrowse);
}

TEST_F(MandateStoreTest, IbanDeletedByAnotherUserChangesNoOtherRow)
{
    Insert(QStringLiteral("DE44500105175407324931"), QStringLiteral("REF-0"), true);
    Insert(Iban, QStringLiteral("REF-1"), true);
    m_manager.Collect(Creditor);
    // A second connection to the same database plays the other user, so the manager's cache still
    // contains REF-1 after the deletion.
    Connection other;
    other.Open(m_database.Path());
    other.ExecuteScript(QStringLiteral("DELETE FROM mandates WHERE mandate_ref = 'REF-1'"));

    // The cached row no longer exists in the table, so posting it fails. REF-0 must keep its
    // expiry, which shows that the update did not land on a neighbouring row.
    EXPECT_THROW(m_manager.UpdateMandateExpiry(Iban, QStringLiteral("REF-1")), DbError);
    EXPECT_EQ(Query(QStringLiteral("SELECT group_concat(mandate_ref || ' ' || expiry_date) FROM mandates")),
              QStringLiteral("REF-0 2028-01-02 00:00:00"));
    m_manager.Collect({});
    // After the reload the mandate is missing from the cache too. The call then finds nothing to
    // renew and returns quietly, again leaving REF-0 alone.
    EXPECT_NO_THROW(m_manager.UpdateMandateExpiry(Iban, QStringLiteral("REF-1")));
    EXPECT_EQ(Query(QStringLiteral("SELECT group_concat(mandate_ref || ' ' || expiry_date) FROM mandates")),
              QStringLiteral("REF-0 2028-01-02 00:00:00"));
}

TEST_F(MandateStoreTest, ModifyMandateRefusesSingleAndTurnsDatabaseErrorsIntoMultiUserErrors)
{
    Insert(Iban, QStringLiteral("REF-1"), false);
    m_manager.Collect(Creditor);
    // Setting multi to false is refused even though this mandate is already single, and the field
    // name is recognised in capitals too.
    EXPECT_THROW(m_manager.ModifyMandate(QStringLiteral("REF-1"), QStringLiteral("MULTI"), false), EMandatePredictableException);
    // An unknown reference is no error here: the result is false and nothing is thrown.
    EXPECT_FALSE(m_manager.ModifyMandate(QStringLiteral("REF-X"), QStringLiteral("multi"), true));

    Connection other;
    other.Open(m_database.Path());
    other.ExecuteScript(QStringLiteral("DELETE FROM mandates"));
    try {
        m_manager.ModifyMandate(QStringLiteral("REF-1"), QStringLiteral("multi"), true);
        ADD_FAILURE() << "no error";
    } catch (const EMultiUserDatabaseException& e) {
        // Unlike UpdateMandateExpiry, which lets the DbError out, ModifyMandate converts it into
        // an exception with a message meant for the user and keeps the error code.
        EXPECT_EQ(e.ErrorCode(), DbError::RowDeletedCode);
        EXPECT_EQ(e.Message(), QStringLiteral("Dieser Datensatz wurde bereits durch einen anderen Benutzer gelöscht."));
        EXPECT_EQ(e.Source(), QStringLiteral("TDatamod.DoDBStateChange"));
    }
}

TEST_F(MandateStoreTest, WithoutCreditorIdEveryChangeIsRefused)
{
    // No creditor was set before, so the empty id leaves the manager without one.
    m_manager.Collect({});
    const QString text = QStringLiteral("Im aktuellen Konto wurde keine Gläubiger-Identifikationsnummer angegeben.");
    // No mandate R exists, and with a creditor set ModifyMandate would just return false for it.
    // The expected exception therefore shows that the creditor is checked before the mandate is
    // looked up.
    const std::function<void()> calls[] = {
        [&] { m_manager.InsertOrUpdateMandate(Iban, QStringLiteral("R"), QDate(2026, 1, 1), true); },
        [&] { m_manager.ModifyMandate(QStringLiteral("R"), QStringLiteral("multi"), true); },
        [&] { m_manager.UpdateMandateExpiry(Iban, QStringLiteral("R")); },
    };
    for (const auto& call : calls) {
        try {
            call();
            ADD_FAILURE() << "no refusal";
        } catch (const EMandatePredictableException& e) {
            EXPECT_EQ(e.Message(), text);
        }
    }
}

}
