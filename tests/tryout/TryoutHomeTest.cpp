// The tryout home as scripts/tryout writes it: the built builder in a child process, then
// the built program's command line on that home, so that the home keeps working for a
// person trying the window.

#include "platform/db/Command.h"
#include "platform/db/Connection.h"
#include "support/TestEnvironment.h"
#include "support/XmlSchemaCheck.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Gives each test a temporary home of its own and runs the built programs in it as child
// processes. Build comes first in a test, because it makes the database that the other steps read.
// Every Run replaces Output and Errors, so look at them before the next one.
class TryoutHomeTest : public ::testing::Test
{
protected:
    /// Runs Program with Arguments in the home, without a display; -1 when it did not end normally.
    int Run(const QString& program, const QStringList& arguments)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove("DISPLAY");
        environment.remove("WAYLAND_DISPLAY");
        // With no display to reach, the xcb platform cannot start, so a program that tries to open
        // a window fails here instead of passing unnoticed. The builder is not affected: it sets
        // "offscreen" itself.
        environment.insert("QT_QPA_PLATFORM", "xcb");
        environment.insert("HOME", Home());
        environment.insert("XDG_CONFIG_HOME", Home() + "/.config");
        environment.insert("XDG_DATA_HOME", Home() + "/.local/share");
        environment.insert("XDG_CACHE_HOME", Home() + "/.cache");
        environment.insert("XDG_RUNTIME_DIR", Home() + "/run");
        QDir(Home()).mkpath("run");
        QProcess process;
        process.setProcessEnvironment(environment);
        process.start(program, arguments);
        // A program that takes longer than 60 seconds fails the test, but the test goes on, so
        // what it has printed can still be read.
        EXPECT_TRUE(process.waitForFinished(60000)) << program.toStdString() << " did not end";
        Output = QString::fromUtf8(process.readAllStandardOutput());
        Errors = QString::fromUtf8(process.readAllStandardError());
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    }
    int Build() { return Run(QStringLiteral(VELMO_TRYOUT_HOME), {Home()}); }

    QString Home() const { return m_home.path(); }
    QString DatabasePath() const { return Home() + "/.local/share/Qev Software/Velmo/velmo.mdb"; }

    // Counts in the database file itself, so the number shows what the child programs really
    // stored.
    int OpenBookings()
    {
        Connection db;
        db.OpenReadOnly(DatabasePath());
        Command count(db, "SELECT COUNT(*) FROM Buchungen WHERE Offen = 1 AND KontoID = 'Privat'");
        return count.QuerySingleValue().toInt();
    }

    QString Output;
    QString Errors;

private:
    QTemporaryDir m_home;
};

// The five open bookings are four transfers and one direct debit. Writing the file takes all four
// transfers, also the two due in five days, so the count falls from 5 to 1. Where the shared
// schemas are absent, the test ends at SepaSchemaErrors.
TEST_F(TryoutHomeTest, TheHomesAccountWritesItsTransfersIntoASchemaValidSepaFile)
{
    ASSERT_EQ(Build(), 0) << Errors.toStdString();
    EXPECT_EQ(OpenBookings(), 5);
    const QString folder = Home() + "/Zahlungen";
    EXPECT_EQ(Run(QStringLiteral(VELMO_PROGRAM), {"/KONTO", "Privat", "/WRITESEPA", folder, "/NOGUI"}), 0)
        << Errors.toStdString();
    QFile file(folder + "/sepa.xml");
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray xml = file.readAll();
    EXPECT_EQ(SepaSchemaErrors(xml), "");
    // The IBAN is built from the account's national data: DE, the check digits 50, bank code
    // 70000997 and account number 1234567890.
    EXPECT_TRUE(xml.contains("<IBAN>DE50700009971234567890</IBAN>")) << "the simulated bank's account is the sender";
    EXPECT_EQ(OpenBookings(), 1) << "only the direct debit stays open";
}

// Guards the numbering: the builder's second account takes the highest number plus one, so 2 is
// followed by 3, and no number is shared.
TEST_F(TryoutHomeTest, TheHomesAccountsAreTheTwoOfItsBookingsEachWithANumberOfItsOwn)
{
    ASSERT_EQ(Build(), 0) << Errors.toStdString();
    Connection db;
    db.OpenReadOnly(DatabasePath());
    Command accounts(db, "SELECT group_concat(Nr || ' ' || Konto, '; ') FROM (SELECT Nr, Konto FROM Kontos ORDER BY rowid)");
    EXPECT_EQ(accounts.QuerySingleValue().toString(), "2 Privat; 3 Verein") << "the placeholder Konto 1 is gone";
}

// Covers both sides of the PIN rule: with a PIN the balance is printed and the status is 0;
// without one there is no window to ask in, so the program ends with 1.
TEST_F(TryoutHomeTest, TheBalanceWithoutAWindowTakesThePinOfTheLine)
{
    ASSERT_EQ(Build(), 0) << Errors.toStdString();
    EXPECT_EQ(Run(QStringLiteral(VELMO_PROGRAM), {"/KONTO", "Privat", "/KONTOSTAND", "12345", "/NOGUI"}), 0)
        << Errors.toStdString();
    EXPECT_TRUE(Output.startsWith("Saldo für Konto ")) << Output.toStdString();
    EXPECT_TRUE(Output.contains(" €")) << Output.toStdString();
    // Here /KONTOSTAND is followed directly by the next switch, which must not be taken for the
    // PIN.
    EXPECT_EQ(Run(QStringLiteral(VELMO_PROGRAM), {"/KONTO", "Privat", "/KONTOSTAND", "/NOGUI"}), 1);
    EXPECT_EQ(Output, "") << "nothing but a balance goes to standard output";
    EXPECT_TRUE(Errors.contains("Geben Sie die PIN nach /KONTOSTAND an")) << Errors.toStdString();
}

// Builds twice in the same home and compares the database byte for byte, so even a rewrite that
// kept the same bookings would show if it changed the file.
TEST_F(TryoutHomeTest, AHomeWithVelmoDataIsLeftAlone)
{
    ASSERT_EQ(Build(), 0) << Errors.toStdString();
    const QByteArray before = [this] {
        QFile database(DatabasePath());
        return database.open(QIODevice::ReadOnly) ? database.readAll() : QByteArray();
    }();
    // Status 3 is a refused home, as opposed to 1 for one that could not be written.
    EXPECT_EQ(Build(), 3);
    EXPECT_TRUE(Errors.contains("give a fresh home")) << Errors.toStdString();
    QFile database(DatabasePath());
    ASSERT_TRUE(database.open(QIODevice::ReadOnly));
    EXPECT_EQ(database.readAll(), before);
}

} // namespace
