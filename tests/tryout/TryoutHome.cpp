/*
 * Fills a home folder with options and a database, as if a user had set up an account and entered
 * payments. The calls follow one order: Use redirects the environment, Start loads the framework
 * and refuses a home that already holds data, Write creates and fills the database, and Finish
 * closes down. Open bookings go through the host's data set, while the second account and the
 * processed history are inserted with SQL. Dates count from the current day, so the due dates keep
 * their meaning whenever the home is made.
 */
#include "tryout/TryoutHome.h"

#include "framework/Qev.Initialization.h"
#include "payments/Velmo.Account.h"
#include "payments/Velmo.SEPA.MandateStorage.h"
#include "payments/VelmoOptions.h"
#include "platform/clock/Clock.h"
#include "platform/db/Command.h"
#include "platform/db/DataSet.h"
#include "platform/rtl/Application.h"
#include "platform/rtl/Exception.h"
#include "storage/VelmoDBUtils.h"
#include "ui/core/AccountWizardChecks.h"
#include "ui/core/MainDataHost.h"
#include "ui/core/ProgramStart.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

// Bookings refer to their account by this name, not by its number: KontoID in Buchungen holds
// "Privat".
const QString kAccount = QStringLiteral("Privat");

// One open booking for AddBookings. Name and Purpose are read as UTF-8, the other texts as
// Latin-1, so umlauts belong only in those two.
struct TryoutBooking
{
    const char* Name;
    const char* AccountNo;  // IBAN, or a national account number
    const char* BankCode;   // BIC, or a national bank code
    double Amount;
    const char* Purpose;
    int DaysAhead;
    const char* Key;        // "51000" transfer, "53000" salary, "05000" direct debit
    const char* Mandate;    // direct debits only
};

// Two transfers due today (one with national account data), and due in five days (a direct
// debit's least notice) a direct debit with its mandate and two transfers, one of them a
// salary; so "bis heute", the debit kind and "all open" each pick something different.
const TryoutBooking kBookings[] = {
    {"Stadtwerke Musterstadt", "DE89370400440532013000", "COBADEFFXXX", 84.50, "Abschlag Strom", 0, "51000", ""},
    {"Hausverwaltung Nord", "0532013000", "37040044", 750.00, "Miete", 0, "51000", ""},
    {"Max Mitglied", "DE02120300000000202051", "BYLADEM1001", 60.00, "Mitgliedsbeitrag", 5, "05000", "MITGL-0042"},
    {"Maler Meier", "DE02120300000000202051", "BYLADEM1001", 1200.00, "Rechnung 2026-117", 5, "51000", ""},
    {"Erika Mustermann", "DE89370400440532013000", "COBADEFFXXX", 2150.00, "Gehalt", 5, "53000", ""},
};

// Midnight of a day counted from today; a negative number gives a past day, as -400 does for the
// mandate's date.
QDateTime DayAhead(int days)
{
    return QDateTime(Clock::Now().date().addDays(days), QTime(0, 0));
}

// Stores the account first, then fetches its contact from the simulated bank, and only then lets
// the placeholder account go, so a failure at the bank leaves the placeholder in place.
void SetUpAccount(TMainDataHost& host)
{
    TVelmoDatabaseSerializableAccount account(&host.Datamod().BetterADODataSetEinst());
    account.SetKonto(kAccount);
    account.SetAuftraggeber(QStringLiteral("Paula Privat"));
    account.SetAddress(QStringLiteral("Hauptstr. 1, 50667 Köln"));
    account.SetKontoNr(QStringLiteral("1234567890"));
    account.SetBLZ(QStringLiteral("70000997"));
    account.SetKreditinstitut(QStringLiteral("Testbank (simuliert)"));
    account.SetSEPACreditorID(QStringLiteral("DE98ZZZ09999999999"));
    account.SetBenutzerkennung(QStringLiteral("testkunde"));
    account.SetHBCITyp(1);  // PIN/TAN
    account.SetUsesPAIN00100203(true);
    account.Serialize();
    // What the account wizard's test does: the contact at the simulated bank, synchronised.
    account.TestHBCI();
    // Ends the whole run: without the contact the home would look complete but have no online
    // banking. The tool reports the exception and exits with status 1.
    if (!account.GetHBCIAccount())
        throw Exception(QStringLiteral("the simulated bank gave no online-banking account for %1").arg(kAccount));
    // As the first start's account wizard does: the new database's placeholder goes.
    ReplacePlaceholderAccount(host.Database(), kAccount);
    // The placeholder went through the database connection, not through this data set, so its rows
    // are read again.
    host.Datamod().BetterADODataSetEinst().Requery();
}

// Append starts a record, the setter fills its fields by name, and DoPost stores it before the
// next row begins. The account is not among the fields set here; Write switches the host to
// "Privat" beforehand.
void AddBookings(TMainDataHost& host)
{
    DataSet& bookings = host.Bookings();
    for (const TryoutBooking& row : kBookings) {
        // The payment key alone decides: "05000" sets Lastschrift to 1 and brings in the mandate,
        // while the other keys are transfers.
        const bool debit = QLatin1String(row.Key) == QLatin1String("05000");
        bookings.Append();
        const auto set = [&bookings](const char* field, const QVariant& value) {
            bookings.FieldByName(QLatin1String(field)).SetValue(value);
        };
        set("EmpfaengerName", QString::fromUtf8(row.Name));
        set("EmpfaengerKtoNr", QString::fromLatin1(row.AccountNo));
        set("EmpfaengerBLZ", QString::fromLatin1(row.BankCode));
        set("Betrag", row.Amount);
        set("Vwz1", QString::fromUtf8(row.Purpose));
        set("Datum", DayAhead(row.DaysAhead));
        set("Zahlungsschluessel", QString::fromLatin1(row.Key));
        set("Lastschrift", debit ? 1 : 0);
        if (debit) {
            set("SEPAMandateReference", QString::fromLatin1(row.Mandate));
            set("SEPAMandateDate", DayAhead(-400));
            // The mandate is kept in two places, on the booking and in the mandate manager, so
            // reference and date must agree. The final true makes it a recurring one.
            host.GetMandateManager().InsertOrUpdateMandate(QString::fromLatin1(row.AccountNo),
                                                           QString::fromLatin1(row.Mandate),
                                                           DayAhead(-400).date(), true);
        }
        host.DoPost();
    }
}

/// A second account "Verein", processed bookings of both accounts for the history, and a
/// second mandate (a single one) beside the debit's recurring one.
void AddProcessedBookings(TMainDataHost& host)
{
    // The number follows the highest one in use, so it cannot collide: with "Privat" at 2,
    // "Verein" gets 3. An aggregate without GROUP BY gives exactly one row, hence one new account.
    Command(host.Database(), QStringLiteral("INSERT INTO Kontos (Nr, Konto, Auftraggeber, KontoNr, BLZ, DefaultType, "
                                            "PAINVersionTransaction) SELECT MAX(Nr) + 1, 'Verein', 'Sportverein Nord e.V.', "
                                            "'DE02120300000000202051', 'BYLADEM1001', 0, 3 FROM Kontos"))
        .Exec();
    const struct
    {
        const char* Account;
        const char* Name;
        const char* Kind;
        int DaysAgo;
        double Amount;
        const char* Purpose;
    } rows[] = {
        {"Privat", "Stadtwerke Musterstadt", "SEPA-Datei", 40, 84.50, "Abschlag Strom"},
        {"Privat", "Hausverwaltung Nord", "SEPA-Datei", 40, 750.00, "Miete"},
        {"Privat", "Müller & Söhne GmbH", "HBCI-Übertragung", 12, 99.90, "Rechnung 2026-042"},
        {"Privat", "Erika Mustermann", "Ausdruck", 3, 2150.00, "Gehalt"},
        {"Verein", "Sportverein Nord e.V.", "DTA-Datei", 25, 120.00, "Beitrag 2026"},
        {"Verein", "Hausverwaltung Nord", "SEPA-Datei", 10, 750.00, "Miete"},
    };
    // Offen is 0, which keeps these rows out of the open bookings. One value bound to :processed
    // fills both Datum and Erstelldatum, and every row goes to the same IBAN whatever the name.
    Command insert(host.Database(), QStringLiteral(
                                        "INSERT INTO Buchungen (KontoID, EmpfaengerName, EmpfaengerKtoNr, EmpfaengerBLZ, "
                                        "Betrag, Vwz1, Datum, Zahlungsschluessel, Lastschrift, Offen, Ausfuehrungsart, "
                                        "Erstelldatum) VALUES (:account, :name, 'DE89370400440532013000', 'COBADEFFXXX', "
                                        ":amount, :purpose, :processed, '51000', 0, 0, :kind, :processed)"));
    for (const auto& row : rows) {
        insert.Bind(QStringLiteral("account"), QString::fromUtf8(row.Account));
        insert.Bind(QStringLiteral("name"), QString::fromUtf8(row.Name));
        insert.Bind(QStringLiteral("amount"), row.Amount);
        insert.Bind(QStringLiteral("purpose"), QString::fromUtf8(row.Purpose));
        insert.Bind(QStringLiteral("kind"), QString::fromUtf8(row.Kind));
        // Midnight plus 32400 seconds, so a booking 40 days old normally reads 09:00 on that day.
        insert.Bind(QStringLiteral("processed"),
                    DayAhead(-row.DaysAgo).addSecs(9 * 3600).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")));
        insert.Exec();
    }
    // The final false makes this a single mandate, in contrast to the true in AddBookings.
    host.GetMandateManager().InsertOrUpdateMandate(QStringLiteral("DE89370400440532013000"), QStringLiteral("VEREIN-0007"),
                                                   DayAhead(-30).date(), false);
}

} // namespace

namespace TryoutHome
{

void Use(const QString& home)
{
    // An absolute path keeps the variables valid if the working directory changes. The XDG folders
    // are set as well, since inherited values would take precedence over HOME.
    const QString absolute = QDir(home).absolutePath();
    QDir().mkpath(absolute);
    qputenv("HOME", QFile::encodeName(absolute));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(absolute + QStringLiteral("/.config")));
    qputenv("XDG_DATA_HOME", QFile::encodeName(absolute + QStringLiteral("/.local/share")));
    qputenv("XDG_CACHE_HOME", QFile::encodeName(absolute + QStringLiteral("/.cache")));
}

QString Start(const QString& programPath)
{
    SetCommandLine({programPath});
    InitializeFramework();
    InitializeMain();
    QString refusal;
    // Both tests need the options that InitializeMain has just set up: they supply the file name
    // and the database folder.
    if (QFile::exists(GlobalOptions().FileName()))
        refusal = QStringLiteral("%1 exists already").arg(GlobalOptions().FileName());
    else if (TDatabaseHelper::LocateDBFile())
        refusal = QStringLiteral("a Velmo database exists already in %1").arg(GlobalOptions().DBPath);
    // Keeps Finish from saving over the options of a refused home.
    if (!refusal.isEmpty())
        DiscardMainOptions();
    // The build supplies the path of the template file, while the updater wants the folder it lies
    // in.
    TDatabaseUpdater::SetTemplateFolder(QFileInfo(QStringLiteral(VELMO_BUILT_TEMPLATE)).absolutePath());
    return refusal;
}

// Takes down in the reverse order of Start. It is due after a refusal too, as the tool's main
// does.
void Finish()
{
    FinalizeMain();
    FinalizeFramework();
}

// QDir::home() follows HOME, so after Use this folder lies inside the given home.
QString PaymentFolder()
{
    return QDir::home().filePath(QStringLiteral("Zahlungen"));
}

// The order matters: "Privat" must be stored before the host can switch to it, and
// AddProcessedBookings derives the second account's number from the accounts already there. Throws
// an Exception when the database or the bank contact cannot be had.
void Write(TMainDataHost& host)
{
    host.ConnectToDatabase();
    if (!host.Connected())
        throw Exception(QStringLiteral("the database could not be created in %1").arg(GlobalOptions().DBPath));
    SetUpAccount(host);
    host.SwitchAccount(kAccount);
    AddBookings(host);
    AddProcessedBookings(host);
    QDir().mkpath(PaymentFolder());
    // Changes only the options in memory; they reach the disk in Finish.
    GlobalOptions().DTAPath = PaymentFolder();
}

} // namespace TryoutHome
