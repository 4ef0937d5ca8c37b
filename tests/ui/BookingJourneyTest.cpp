// Journeys through the real main window as a user walks them: typing, Tab, shortcuts, the
// templates dialog, smart paste, a card swipe and a restart, over the program's own data host
// in a temporary home. Each journey ends by closing the window; the booking it leaves is
// then read from the database file by a connection of its own.

#include "ui/MainWindow.h"
#include "ui/TemplatesDialog.h"
#include "ui/DateField.h"

#include "payments/VelmoOptions.h"
#include "platform/db/Command.h"
#include "platform/db/Connection.h"
#include "platform/rtl/Application.h"
#include "storage/DataModule.h"
#include "storage/VelmoDBUtils.h"
#include "ui/core/MainDataHost.h"
#include "ui/core/ProgramStart.h"

#include "payments/BookingsFixture.h"
#include "support/CaseName.h"
#include "support/ModalScript.h"
#include "support/SampleSwipe.h"
#include "support/ScriptedDialogPresenter.h"
#include "support/TypeText.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QCalendarWidget>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QStatusBar>
#include <QTableView>
#include <QToolButton>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <optional>

namespace {

// ChooseKind uses the values as indexes into the form's type list, so they have to follow the
// order of its entries.
enum Kind { Transfer = 0, Debit = 1, Salary = 2 };

/// What a journey leaves in table Buchungen: the newest open booking and the open count.
struct StoredBooking
{
    // 1 for a booking made as a direct debit, 0 for transfers and salaries.
    int Lastschrift = 0;
    // The journeys expect "51000" for a transfer, "53000" for a salary and an empty key for a
    // direct debit. A stored NULL is read as empty too.
    QString Key;
    QString Name;
    QString Account;
    QString Bank;
    /// None: stored without an amount (NULL).
    std::optional<qint64> Cents;
    // Only the purpose lines that are not empty, in order; a gap between two lines is therefore
    // not visible here.
    QStringList Purposes;
    int OpenBookings = 1;
    /// Checked when set; an invalid date: stored without one (NULL).
    std::optional<QDate> Date;
    /// The same for the mandate date.
    std::optional<QDate> MandateDate;

    // Compares both dates as well, so the test first clears a stored date for which the journey
    // states no expectation.
    bool operator==(const StoredBooking&) const = default;
};

// GoogleTest finds this by argument-dependent lookup and uses it in failure messages instead of a
// byte dump.
void PrintTo(const StoredBooking& row, std::ostream* os)
{
    *os << "Lastschrift=" << row.Lastschrift << " Zahlungsschluessel=" << row.Key.toStdString() << " Name="
        << row.Name.toStdString() << " Konto=" << row.Account.toStdString() << " BLZ=" << row.Bank.toStdString()
        << " Cent=" << (row.Cents ? QString::number(*row.Cents).toStdString() : "NULL") << " Vwz=" << row.Purposes.join(u'|').toStdString() << " offen=" << row.OpenBookings;
    // A date that is not set is left out, while an invalid one prints as NULL, the same
    // distinction the comparison makes.
    for (const auto& [name, date] : {std::pair{"Datum", row.Date}, std::pair{"SEPAMandateDate", row.MandateDate}})
        if (date)
            *os << ' ' << name << '=' << (date->isValid() ? date->toString(Qt::ISODate).toStdString() : "NULL");
}

// Declared ahead because a journey's steps take the fixture, while the fixture in turn needs the
// complete Journey as its parameter type.
class BookingJourneyTest;
using Walk = std::function<void(BookingJourneyTest&)>;

// One row of the table: the steps are run against a fresh window, then the booking read back from
// the file is compared with Expected.
struct Journey
{
    // The test's name is derived from this text, and GoogleTest requires names within a suite to
    // be unique.
    const char* Why;
    Walk Steps;
    StoredBooking Expected;
};

void PrintTo(const Journey& journey, std::ostream* os)
{
    *os << journey.Why;
}

// The journeys expect this to become account DE89370400440532013000 without the blanks and 8640
// cents. The purpose keeps its case, "Abschlag Juni", whereas a purpose typed by hand is stored in
// capitals.
const QString Invoice = QStringLiteral("Rechnung 4711\nEmpfänger: Stadtwerke Nord\nIBAN: DE89 3704 0044 0532 0130 00\n"
                                       "BIC: COBADEFFXXX\nBetrag: 86,40 EUR\nVerwendungszweck: Abschlag Juni");

class BookingJourneyTest : public ::testing::TestWithParam<Journey>
{
public:
    // Sets up process-wide state before the window exists: locale, work area, clipboard, options
    // and template folder. Start comes last because it opens the database and shows the form; the
    // destructor takes these settings back.
    BookingJourneyTest()
    {
        // The system's; the program's start makes it German.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        // A fixed right edge makes the placement independent of the screen the test runs on. The
        // former function is kept for the destructor.
        m_previousWorkArea = TQEVForm::SetWorkAreaRight([](const QWidget&) { return 1920; });
        // Activating the program can paste a clipboard text as a booking, so nothing from an
        // earlier journey may be left in it.
        QGuiApplication::clipboard()->clear();
        InitializeMain();
        TDatabaseUpdater::SetTemplateFolder(QFileInfo(QStringLiteral(VELMO_BUILT_TEMPLATE)).absolutePath());
        Start();
    }
    ~BookingJourneyTest() override
    {
        // The form was created over the host and has to go before it; both have to be gone before
        // the database folders are deleted.
        form.reset();
        host.reset();
        QGuiApplication::clipboard()->clear();
        // Deletes the candidate folders with everything in them, so the next journey starts
        // without bookings or templates. This relies on the home being a temporary one.
        for (const QString& folder : TDatabaseHelper::CandidateFolders())
            QDir(folder).removeRecursively();
        TDatabaseUpdater::SetTemplateFolder({});
        DiscardMainOptions();
        TQEVForm::SetWorkAreaRight(m_previousWorkArea);
        Application().Reset();
    }

    // What the user does.
    /// Clicks into the field and types there.
    void Type(const char* edit, const QString& text)
    {
        // With the mouse as reason a line edit does not select its text, as it would on Tab. What
        // is typed is therefore added to the text already there, and an empty text merely moves
        // the focus.
        Edit(edit)->setFocus(Qt::MouseFocusReason);
        TypeHere(text);
    }
    /// Types where the focus is, as the keyboard does: a key may move the focus on, and what
    /// a key posted is done before the next one comes.
    void TypeHere(const QString& text)
    {
        // The focus widget is asked for again for each character, since the key before may have
        // moved the focus. Without processEvents a posted focus change would come too late and the
        // next character would land in the old field.
        for (const QChar c : text) {
            TypeText(QApplication::focusWidget(), QString(c));
            QCoreApplication::processEvents();
        }
    }
    void Press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        // Goes to whatever has the focus, so the steps before have to leave the focus where the
        // key is meant to arrive.
        QTest::keyClick(QApplication::focusWidget(), key, modifiers);
    }
    /// Clicks with the mouse into the middle of the field.
    void ClickInto(const char* name)
    {
        // The name has to be that of an existing child, as the result of the lookup is used
        // unchecked.
        QWidget* field = form->findChild<QWidget*>(QString::fromLatin1(name));
        QTest::mouseClick(field, Qt::LeftButton, {}, field->rect().center());
    }
    /// What the field shows.
    QString Shown(const char* edit) { return Edit(edit)->text(); }
    QString StatusMessage() const { return form->statusBar()->currentMessage(); }
    /// "Buchung abschließen", whose check says Message.
    void CloseBooking(const QString& message)
    {
        // Registered before the command is triggered, because the message appears during that
        // call. The presenter lives only for this one command.
        ScriptedDialogPresenter dialogs;
        dialogs.Expect(TDialogKind::MessageDialog, message, mrOk);
        Click("ABuchungAbschluss");
    }
    /// The date field's calendar as a click on its arrow drops it down.
    QCalendarWidget* DropDownCalendar(const char* name)
    {
        auto* field = form->findChild<TDateField*>(QString::fromLatin1(name));
        auto* arrow = field->findChild<QToolButton*>();
        QTest::mouseClick(arrow, Qt::LeftButton, {}, arrow->rect().center());
        return field->CalendarWidget();
    }
    /// Into the execution date by Tab from the amount, or by a click.
    void ReachDate(bool byTab)
    {
        if (!byTab) {
            ClickInto("dtp_termin");
            return;
        }
        // The empty text only puts the focus into the amount field and leaves its content alone;
        // Tab then arrives in the date field as it does for a user. The click above reaches the
        // same field with another focus reason.
        Type("edt_betrag", "");
        Press(Qt::Key_Tab);
    }
    /// Picks the payment kind in the form's type list.
    void ChooseKind(Kind kind)
    {
        auto* types = form->findChild<QComboBox*>("lab_h1_cb");
        // Setting the index in code does not emit activated, which Qt sends only for a choice made
        // by the user, so the signal is emitted by hand.
        types->setCurrentIndex(kind);
        emit types->activated(kind);
    }
    /// Ctrl+T, the template of that payee, "Erstellen"; Answer for the question whether the
    /// template makes a new booking, when it is asked.
    void FromTemplate(const QString& payee, std::optional<int> answer = std::nullopt)
    {
        ModalScript modals;
        // The script is registered before Ctrl+T, which opens the dialog and returns only after it
        // closes. The cast relies on the first window to appear being the templates dialog.
        modals.Then([payee](QWidget& window) {
            QTableView& grid = static_cast<TVorlagenForm&>(window).Grid();
            const QAbstractItemModel& rows = *grid.model();
            // Looks through the visible cells for one whose text equals the payee and clicks its
            // middle to select the row. Names are stored in capitals, so callers pass "ERIKA
            // MUSTERMANN". When no cell matches, the grid gets no click and "Erstellen" is pressed
            // all the same.
            for (int row = 0; row < rows.rowCount(); ++row)
                for (int column = 0; column < rows.columnCount(); ++column)
                    if (!grid.isColumnHidden(column) && rows.index(row, column).data().toString() == payee)
                        QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, grid.visualRect(rows.index(row, column)).center());
            window.findChild<QPushButton*>("btn_erstellen")->click();
        });
        ScriptedDialogPresenter dialogs;
        // Without an answer no question is registered, which states that none is expected, as on
        // an empty form.
        if (answer)
            dialogs.Expect(TDialogKind::MessageDialog, "Soll für die ausgewählte Vorlage eine neue Buchung", *answer);
        Press(Qt::Key_T, Qt::ControlModifier);
        // The window manager gives the window back its activation when the dialog closes.
        QApplication::setActiveWindow(form.get());
    }
    /// Ctrl+Del, answered Ja.
    void DeleteCurrent()
    {
        ScriptedDialogPresenter dialogs;
        dialogs.Expect(TDialogKind::MessageDialog, "wirklich löschen?", mrYes);
        Press(Qt::Key_Delete, Qt::ControlModifier);
    }
    /// A command from the tool bar.
    void Click(const char* action) { form->Action(QString::fromLatin1(action))->trigger(); }
    /// Ctrl+U; a valid booking is kept.
    void StoreAsTemplate()
    {
        // The answer Nein leaves the booking in the form. A journey that wants an empty one
        // afterwards presses Ctrl+N itself, and the kept booking counts as open at the end.
        ScriptedDialogPresenter dialogs;
        dialogs.Expect(TDialogKind::MessageDialog, "Möchten Sie die gültige Buchung löschen?", mrNo);
        Press(Qt::Key_U, Qt::ControlModifier);
    }
    void Copy(const QString& text) { QGuiApplication::clipboard()->setText(text); }
    /// A transfer to Max Muster whose amount is pasted with Ctrl+V, then Tab.
    void PasteAmount(const QString& text)
    {
        // The payee is completed first with an empty amount. That leaves the focus in the purpose
        // line, so the amount field is entered again before Ctrl+V.
        TypedPayee(Transfer, "Max Muster", "532013000", "", "X");
        Copy(text);
        Type("edt_betrag", "");
        Press(Qt::Key_V, Qt::ControlModifier);
        Press(Qt::Key_Tab);
    }
    /// Ticks "Verwendungszweck, Betrag und  Termin beibehalten".
    void KeepValues() { form->findChild<QCheckBox*>("chk_vwzbeh")->setChecked(true); }
    /// The user switches to the program.
    void Activate() { emit qApp->applicationStateChanged(Qt::ApplicationActive); }
    /// A stripe card reader types the card and Enter.
    void Swipe()
    {
        // The reader acts as a keyboard: its characters go to the focused field, whichever that
        // is, and Enter ends the card.
        TypeHere(SentinelSwipe());
        Press(Qt::Key_Return);
    }
    /// Closes the program and starts it again.
    void Restart()
    {
        // Closes in the order window, form, host, options and then starts as the constructor does.
        // Database files, template folder and clipboard are left alone, so the second start meets
        // what the first one left.
        EXPECT_TRUE(form->close());
        form.reset();
        host.reset();
        FinalizeMain();
        InitializeMain();
        Start();
    }
    /// A payee the user typed and completed earlier, of that kind.
    void TypedPayee(Kind kind, const QString& name, const QString& account, const QString& amount, const QString& purpose)
    {
        // The kind is chosen before any field is filled, as in a form the user first switches to
        // the right type.
        ChooseKind(kind);
        Type("edt_empname", name);
        Type("edt_empkto", account);
        Type("edt_empblz", "37040044");
        Type("edt_betrag", amount);
        // The purpose line comes last and keeps the focus. Many journeys build on this: one
        // Shift+Tab from here reaches the date, two reach the amount.
        Type("edt_vwz1", purpose);
    }

    // Closes the window, reads the database file and returns the open booking with the highest ID
    // together with the number of open ones. If none is open, the count is 0 and the other fields
    // keep their defaults.
    StoredBooking CloseAndReadBack()
    {
        ScriptedDialogPresenter dialogs; // an invalid booking's question would fail the journey
        EXPECT_TRUE(form->close());
        // Form and host are released before the file is opened, so the new connection sees what
        // was really stored and not the state of the program's own connection.
        form.reset();
        host.reset();
        Connection file;
        file.OpenReadOnly(QDir(GlobalOptions().DBPath).filePath(DatabaseFileName));
        StoredBooking stored;
        stored.OpenBookings = Command(file, "SELECT COUNT(*) FROM Buchungen WHERE Offen = 1").QuerySingleValue().toInt();
        // The column numbers below follow this list: 0 to 4 for kind, key and payee, 5 the amount,
        // 6 the date, 7 to 9 the purpose lines and 10 the mandate date. A column put in between
        // shifts all that follow.
        Command newest(file, "SELECT Lastschrift, IFNULL(Zahlungsschluessel, ''), EmpfaengerName, EmpfaengerKtoNr, "
                             "EmpfaengerBLZ, Betrag, Datum, Vwz1, Vwz2, Vwz3, SEPAMandateDate FROM Buchungen "
                             "WHERE Offen = 1 ORDER BY ID DESC LIMIT 1");
        if (!newest.Step())
            return stored;
        stored.Lastschrift = newest.ColumnValue(0).toInt();
        stored.Key = newest.ColumnValue(1).toString();
        stored.Name = newest.ColumnValue(2).toString();
        stored.Account = newest.ColumnValue(3).toString();
        stored.Bank = newest.ColumnValue(4).toString();
        // The amount is stored in euros, and the product with 100 is not exact: 19.9 * 100 comes
        // out just below 1990 and would be cut to 1989. Rounding gives 1990. NULL leaves Cents
        // unset, which is different from 0.
        if (const QVariant amount = newest.ColumnValue(5); !amount.isNull())
            stored.Cents = qRound64(amount.toDouble() * 100);
        stored.Date = StoredDay(newest.ColumnValue(6));
        stored.MandateDate = StoredDay(newest.ColumnValue(10));
        for (int line = 7; line <= 9; ++line)
            if (!newest.ColumnValue(line).toString().isEmpty())
                stored.Purposes << newest.ColumnValue(line).toString();
        return stored;
    }

private:
    /// An invalid date for NULL.
    static QDate StoredDay(const QVariant& column)
    {
        // The first ten characters are the day as yyyy-MM-dd; a time after it is cut off. Text
        // that is no such date also gives an invalid date and so looks like NULL.
        return column.isNull() ? QDate() : QDate::fromString(column.toString().left(10), Qt::ISODate);
    }
    // Shared by the constructor and Restart; both call InitializeMain first and leave no older
    // host or form behind.
    void Start()
    {
        host = std::make_unique<TMainDataHost>(services);
        form = TQEVForm::Create<TMainForm>(*host, services);
        // The first account is set up before the window shows (the first start's account
        // wizard is tested on its own).
        Command(host->Database(), "UPDATE Kontos SET BLZ = '37040044' WHERE BLZ = '99999999'").Exec();
        // The statement above changes the table past the host's account list, which has to read it
        // again before the form shows. It matches only the bank code 99999999, so repeating it
        // after a restart does not touch an account already set up.
        host->Accounts().Refresh();
        form->show();
        // Keys reach shortcuts and the key preview only in the active window.
        QApplication::setActiveWindow(form.get());
    }
    QLineEdit* Edit(const char* name) { return form->findChild<QLineEdit*>(QString::fromLatin1(name)); }

    // The guard is declared after the banking it refers to and is therefore destroyed before it.
    // Host and form come after the services they are created with.
    CountingBanking m_banking;
    TransactionBankingGuard m_bankingGuard{m_banking};
    TMainWindowServices services;
    std::unique_ptr<TMainDataHost> host;
    std::unique_ptr<TMainForm> form;
    TQEVForm::TWorkAreaRight m_previousWorkArea;
};

// Runs for each row of Journeys. The steps may hold checks of their own; a failed one is reported,
// but the window is still closed and the stored booking still compared.
TEST_P(BookingJourneyTest, LeavesTheBookingTheUserChose)
{
    GetParam().Steps(*this);
    const StoredBooking expected = GetParam().Expected;
    StoredBooking stored = CloseAndReadBack();
    // A journey without an expected date does not say which one is stored, so the stored date is
    // cleared before the comparison. An expected QDate() is set though invalid, stays in the
    // comparison and demands NULL.
    if (!expected.Date)
        stored.Date.reset();
    if (!expected.MandateDate)
        stored.MandateDate.reset();
    EXPECT_EQ(stored, expected);
}

// Erika's salary and the newspaper's invoice, typed once and kept as templates.
void ErikasSalary(BookingJourneyTest& user)
{
    // Leaves an empty form, one template and one open salary booking. A journey that adds one
    // booking therefore ends with two open ones.
    user.TypedPayee(Salary, "Erika Mustermann", "532013000", "2150,00", "Gehalt Mai");
    user.StoreAsTemplate();
    user.Press(Qt::Key_N, Qt::ControlModifier);
}

// The template was stored from a salary, yet the key is 51000: the kind shown in the form decides,
// not the one in the template. The 2 counts the original salary, and the last braces leave the
// date unchecked.
const StoredBooking ErikaAsTransfer{0, "51000", "ERIKA MUSTERMANN", "532013000", "37040044", 215000, {"GEHALT MAI"}, 2, {}};

// Erika's salary, stored before, opened again and changed: it gets a second purpose line.
void ChangedBooking(BookingJourneyTest& user)
{
    ErikasSalary(user);
    // ErikasSalary ends on a new form, so the steps go back to the stored salary. Only the extra
    // line makes it a changed booking, for which Ctrl+T asks its question.
    user.Click("BuchungenFirst");
    user.Type("edt_vwz2", "Nachzahlung");
}

// Typed key by key into the amount field, left for the purpose line: stored and shown as read.
Journey TypedAmount(const char* why, const char* typed, qint64 cents, const char* shown)
{
    // TypedPayee goes on to the purpose line after the amount, so the field has been left and
    // shows the formatted value. "1234,56" thus reads "1.234,56" and is stored as 123456 cents.
    return {why,
            [typed, shown](BookingJourneyTest& user) {
                user.TypedPayee(Transfer, "Max Muster", "532013000", QString::fromUtf8(typed), "X");
                EXPECT_EQ(user.Shown("edt_betrag"), shown);
            },
            {0, "51000", "MAX MUSTER", "532013000", "37040044", cents, {"X"}, 1, {}}};
}

// Typed key by key, no amount: it stays as typed and says why, on leaving the field and on
// "Buchung abschließen"; Ctrl+N stores the booking without an amount, never with another.
Journey RefusedAmount(const char* why, const char* typed, const char* issue)
{
    return {why,
            [typed, issue](BookingJourneyTest& user) {
                // Typing the purpose leaves the amount field, which is what triggers the first
                // message. The same text is then expected from "Buchung abschließen".
                user.TypedPayee(Transfer, "Max Muster", "532013000", QString::fromUtf8(typed), "X");
                EXPECT_EQ(user.Shown("edt_betrag"), QString::fromUtf8(typed));
                EXPECT_EQ(user.StatusMessage(), QString::fromUtf8(issue));
                user.CloseBooking(QString::fromUtf8(issue));
                user.Press(Qt::Key_N, Qt::ControlModifier);
            },
            {0, "51000", "MAX MUSTER", "532013000", "37040044", std::nullopt, {"X"}, 1, {}}};
}

// Typed key by key into the execution date, reached by Tab or a click, and left by Tab: the
// day meant, shown as read.
Journey TypedDate(const char* why, bool byTab, const char* typed, QDate meant)
{
    // The amount is a fixed "1,00", hence 100 cents, so the date is all that varies. For "1.1.27"
    // the field has to show 01.01.2027 and the file has to hold that day.
    return {why,
            [byTab, typed, meant](BookingJourneyTest& user) {
                user.TypedPayee(Transfer, "Max Muster", "532013000", "1,00", "X");
                user.ReachDate(byTab);
                user.TypeHere(QString::fromUtf8(typed));
                user.Press(Qt::Key_Tab);
                EXPECT_EQ(user.Shown("dtp_termin"), meant.toString("dd.MM.yyyy"));
                // An empty status bar shows that a readable date raises no complaint.
                EXPECT_EQ(user.StatusMessage(), "");
            },
            {0, "51000", "MAX MUSTER", "532013000", "37040044", 100, {"X"}, 1, meant}};
}

// Typed key by key, no day of the calendar or no date: it stays as typed and says why; the
// booking stored anyway (Ctrl+N) has no date, never another one.
Journey RefusedDate(const char* why, bool byTab, const char* typed, const char* issue)
{
    // Expects QDate() and not empty braces: the former checks that the column is NULL, the latter
    // would skip the check.
    return {why,
            [byTab, typed, issue](BookingJourneyTest& user) {
                user.TypedPayee(Transfer, "Max Muster", "532013000", "1,00", "X");
                user.ReachDate(byTab);
                user.TypeHere(QString::fromUtf8(typed));
                user.Press(Qt::Key_Tab);
                EXPECT_EQ(user.Shown("dtp_termin"), QString::fromUtf8(typed));
                EXPECT_EQ(user.StatusMessage(), QString::fromUtf8(issue));
                user.CloseBooking(QString::fromUtf8(issue));
                user.Press(Qt::Key_N, Qt::ControlModifier);
            },
            {0, "51000", "MAX MUSTER", "532013000", "37040044", 100, {"X"}, 1, QDate()}};
}

// A SEPA direct debit whose mandate date is typed key by key after a click.
Journey TypedMandateDate(const char* why, const char* typed, QDate stored)
{
    return {why,
            [typed](BookingJourneyTest& user) {
                // Set before TypedPayee chooses the kind. The option is global, and the destructor
                // discards it together with the others.
                GlobalOptions().DebitAsSEPADebit = true;
                user.TypedPayee(Debit, "Max Muster", "DE89370400440532013000", "1,00", "X");
                user.ClickInto("dtp_debtorMandateRef");
                user.TypeHere(QString::fromUtf8(typed));
                user.Press(Qt::Key_Tab);
                // Ctrl+N stores the booking even when the date was refused, and the mandate date
                // is then NULL. The stored bank is COBADEFFXXX although TypedPayee types 37040044
                // after the IBAN.
                user.Press(Qt::Key_N, Qt::ControlModifier);
            },
            {1, "", "MAX MUSTER", "DE89370400440532013000", "COBADEFFXXX", 100, {"X"}, 1, {}, stored}};
}

// Name, account, bank code and "10,00" typed from field to field with Tab: the amount lands in
// the amount field, whatever the bank code made of the search button beside it.
Journey TabbedAmount(const char* why, const char* account, const char* bank)
{
    return {why,
            [account, bank](BookingJourneyTest& user) {
                user.Type("edt_empname", "Max Muster");
                // Each Tab has to arrive in the next field. An empty bank code types nothing
                // there, and the next Tab goes on to the amount.
                for (const char* typed : {account, bank, "10,00"}) {
                    user.Press(Qt::Key_Tab);
                    user.TypeHere(QString::fromLatin1(typed));
                }
                // Checks the field itself: with one stop too many or too few, "10,00" would stand
                // in a neighbour.
                EXPECT_EQ(user.Shown("edt_betrag"), "10,00");
                user.Press(Qt::Key_N, Qt::ControlModifier);
            },
            {0, "51000", "MAX MUSTER", account, bank, 1000, {}, 1, {}}};
}

// The salary as the template holds it, without the line "Nachzahlung". The 2 says that answering
// Ja added a booking beside the changed one.
const StoredBooking ErikasSalaryFromTheTemplate{0, "53000", "ERIKA MUSTERMANN", "532013000", "37040044", 215000, {"GEHALT MAI"}, 2, {}};

// The expected values are positional: debit flag, key, name, account, bank, cents, purposes, open
// count, date, mandate date. The table copies constants such as ErikaAsTransfer when it is
// initialised, so those have to be defined above it in this file.
const Journey Journeys[] = {
    {"a transfer typed by hand with Tab",
     [](BookingJourneyTest& user) {
         user.Type("edt_empname", "Max Muster");
         // The list follows the tab order of the form: account, bank code, amount, date, purpose.
         for (const char* typed : {"532013000", "37040044", "12,50", "18.12.2026", "Miete Dezember"}) {
             user.Press(Qt::Key_Tab);
             user.TypeHere(QString::fromLatin1(typed));
         }
     },
     {0, "51000", "MAX MUSTER", "532013000", "37040044", 1250, {"MIETE DEZEMBER"}, 1, QDate(2026, 12, 18)}},
    {"a date typed without dots",
     [](BookingJourneyTest& user) {
         user.TypedPayee(Transfer, "Max Muster", "532013000", "1,00", "Test");
         user.Press(Qt::Key_Tab, Qt::ShiftModifier);
         // The date field is not left here, so closing the window has to take over what was typed:
         // 18122026 becomes 18.12.2026.
         user.TypeHere("18122026");
     },
     {0, "51000", "MAX MUSTER", "532013000", "37040044", 100, {"TEST"}, 1, QDate(2026, 12, 18)}},
    {"a salary template completed by name while the form shows a transfer",
     [](BookingJourneyTest& user) {
         ErikasSalary(user);
         user.ChooseKind(Transfer);
         user.Type("edt_empname", "e");
         // One letter is enough for the completion to offer the template, and Return accepts it.
         user.Press(Qt::Key_Return);
     },
     ErikaAsTransfer},
    {"a salary template by Ctrl+T on an empty transfer form",
     [](BookingJourneyTest& user) {
         ErikasSalary(user);
         user.ChooseKind(Transfer);
         user.FromTemplate("ERIKA MUSTERMANN");
     },
     ErikaAsTransfer},
    {"a transfer template while the form shows a direct debit",
     [](BookingJourneyTest& user) {
         user.TypedPayee(Transfer, "Zeitungsverlag Nord", "1234567", "19,90", "Abo");
         user.StoreAsTemplate();
         user.Press(Qt::Key_N, Qt::ControlModifier);
         // The template comes from a transfer. The form shows a direct debit when it is applied,
         // so the booking has the debit flag 1 and no key.
         user.ChooseKind(Debit);
         user.FromTemplate("ZEITUNGSVERLAG NORD");
     },
     {1, "", "ZEITUNGSVERLAG NORD", "1234567", "37040044", 1990, {"ABO"}, 2, {}}},
    {"a direct debit template while the form shows a salary",
     [](BookingJourneyTest& user) {
         user.TypedPayee(Debit, "Zeitungsverlag Nord", "1234567", "19,90", "Abo");
         user.StoreAsTemplate();
         user.Press(Qt::Key_N, Qt::ControlModifier);
         user.ChooseKind(Salary);
         user.Type("edt_empname", "zei");
         user.Press(Qt::Key_Return);
     },
     {0, "53000", "ZEITUNGSVERLAG NORD", "1234567", "37040044", 1990, {"ABO"}, 2, {}}},
    {"Ctrl+T on a changed booking answered Ja",
     [](BookingJourneyTest& user) {
         ChangedBooking(user);
         user.FromTemplate("ERIKA MUSTERMANN", mrYes);
     },
     ErikasSalaryFromTheTemplate},
    {"Ctrl+T on a changed booking answered Nein",
     [](BookingJourneyTest& user) {
         ChangedBooking(user);
         // With Nein the count stays 1 and the purpose is again only "GEHALT MAI": the template
         // has replaced the values of the booking at hand, including its second line.
         user.FromTemplate("ERIKA MUSTERMANN", mrNo);
     },
     {0, "53000", "ERIKA MUSTERMANN", "532013000", "37040044", 215000, {"GEHALT MAI"}, 1, {}}},
    {"a template stored since the start completes",
     [](BookingJourneyTest& user) {
         user.TypedPayee(Transfer, "Zeitungsverlag Nord", "1234567", "19,90", "Abo");
         user.StoreAsTemplate();
         user.Press(Qt::Key_N, Qt::ControlModifier);
         // The completion has to know a template that was stored after the window opened, not only
         // those read at the start.
         user.Type("edt_empname", "zei");
         user.Press(Qt::Key_Return);
     },
     {0, "51000", "ZEITUNGSVERLAG NORD", "1234567", "37040044", 1990, {"ABO"}, 2, {}}},
    {"Ctrl+N after a template keeps a valid key",
     [](BookingJourneyTest& user) {
         ErikasSalary(user);
         user.ChooseKind(Transfer);
         user.FromTemplate("ERIKA MUSTERMANN");
         // Three bookings are open at the end: the salary, the one from the template and this one.
         // Its kind has not been chosen again, so 51000 has to carry over.
         user.Press(Qt::Key_N, Qt::ControlModifier);
         user.Type("edt_empname", "Max Muster");
         user.Type("edt_empkto", "532013000");
         user.Type("edt_empblz", "37040044");
         user.Type("edt_betrag", "3,00");
     },
     {0, "51000", "MAX MUSTER", "532013000", "37040044", 300, {}, 3, {}}},
    {"a pasted invoice after a salary is a transfer",
     [](BookingJourneyTest& user) {
         user.TypedPayee(Salary, "Erika Mustermann", "532013000", "2150,00", "Gehalt Mai");
         user.Copy(Invoice);
         // The paste makes a booking of its own as a transfer, though the form showed a salary.
         // The salary stays, hence the count of 2.
         user.Press(Qt::Key_I, Qt::ControlModifier);
     },
     {0, "51000", "STADTWERKE NORD", "DE89370400440532013000", "COBADEFFXXX", 8640, {"Abschlag Juni"}, 2, {}}},
    {"a pasted invoice is not pasted again after a restart",
     [](BookingJourneyTest& user) {
         user.Copy(Invoice);
         user.Press(Qt::Key_I, Qt::ControlModifier);
         user.Restart();
         // The invoice is still in the clipboard, so an activation that had forgotten it would add
         // a second booking. The expected count of 1 rules that out.
         user.Activate();
     },
     {0, "51000", "STADTWERKE NORD", "DE89370400440532013000", "COBADEFFXXX", 8640, {"Abschlag Juni"}, 1, {}}},
    {"a new clipboard text is pasted on activation",
     [](BookingJourneyTest& user) {
         user.Copy(Invoice);
         // Activation alone pastes, without Ctrl+I. The invoice is the first open booking and the
         // one typed below the second.
         user.Activate();
         user.Press(Qt::Key_N, Qt::ControlModifier);
         user.Type("edt_empname", "Max Muster");
         user.Type("edt_empkto", "532013000");
         user.Type("edt_empblz", "37040044");
         user.Type("edt_betrag", "1");
     },
     {0, "51000", "MAX MUSTER", "532013000", "37040044", 100, {}, 2, {}}},
    {"a swipe after a salary is a transfer",
     [](BookingJourneyTest& user) {
         user.TypedPayee(Salary, "Erika Mustermann", "532013000", "2150,00", "Gehalt Mai");
         user.Swipe();
         // The swipe has moved the focus to the amount field, so "7,50" typed without choosing a
         // field arrives there.
         user.TypeHere("7,50");
     },
     {0, "51000", "Kunde 0532013000", "0532013000", "37040044", 750, {}, 2, {}}},
    {"a swipe into a full purpose line leaves the booking before it as typed",
     [](BookingJourneyTest& user) {
         user.TypedPayee(Salary, "Erika Mustermann", "532013000", "2150,00", "Gehalt Mai");
         user.Swipe();
         user.TypeHere("7,50");
         // Removes the booking the swipe made, which leaves the salary as the newest. Its purpose
         // must not contain characters of the card, though the swipe began in that line.
         user.DeleteCurrent();
     },
     {0, "53000", "ERIKA MUSTERMANN", "532013000", "37040044", 215000, {"GEHALT MAI"}, 1, {}}},
    TypedAmount("an amount with a thousands point", "1.234,56", 123456, "1.234,56"),
    TypedAmount("an amount without a thousands point", "1234,56", 123456, "1.234,56"),
    TypedAmount("an amount in English notation", "1,234.56", 123456, "1.234,56"),
    TypedAmount("an amount with a decimal point", "1234.56", 123456, "1.234,56"),
    TypedAmount("one cent", "0,01", 1, "0,01"),
    TypedAmount("the largest amount", "999.999.999,99", 99999999999, "999.999.999,99"),
    RefusedAmount("repeated separators", "1.23.4",
                  "In „1.23.4“ stehen Punkt oder Komma an falscher Stelle (etwa so: 1.234,56)."),
    RefusedAmount("a sign", "-5",
                  "Der Betrag „-5“ hat ein Vorzeichen; ob gezahlt oder eingezogen wird, bestimmt die Art der "
                  "Buchung."),
    RefusedAmount("a comma before three digits", "1,234",
                  "Der Betrag „1,234“ ist nicht eindeutig: Meinen Sie 1.234 oder 1,23?"),
    RefusedAmount("four decimals", "1,2345",
                  "Der Betrag „1,2345“ hat mehr als zwei Nachkommastellen; der kleinste Betrag ist ein Cent."),
    RefusedAmount("a letter", "12a", "Der Betrag „12a“ enthält andere Zeichen als Ziffern, Punkt und Komma."),
    RefusedAmount("a date after a slipped Tab", "15.12.2026", "„15.12.2026“ ist ein Datum, kein Betrag."),
    {"a pasted text that is no amount",
     [](BookingJourneyTest& user) {
         user.PasteAmount("1.23.4");
         EXPECT_EQ(user.Shown("edt_betrag"), "1.23.4");
         user.CloseBooking("In „1.23.4“ stehen Punkt oder Komma an falscher Stelle (etwa so: 1.234,56).");
         user.Press(Qt::Key_N, Qt::ControlModifier);
     },
     {0, "51000", "MAX MUSTER", "532013000", "37040044", std::nullopt, {"X"}, 1, {}}},
    {"the BIC of a German IBAN on Tab",
     [](BookingJourneyTest& user) {
         user.Type("edt_empname", "Max Muster");
         user.Press(Qt::Key_Tab);
         user.TypeHere("DE89370400440532013000");
         user.Press(Qt::Key_Tab);
         // Leaving the account field has already filled in the BIC, so the next Tab passes over a
         // filled bank field to the amount.
         EXPECT_EQ(user.Shown("edt_empblz"), "COBADEFFXXX");
         user.Press(Qt::Key_Tab);
         user.TypeHere("12,50");
     },
     {0, "51000", "MAX MUSTER", "DE89370400440532013000", "COBADEFFXXX", 1250, {}, 1, {}}},
    {"Ctrl+Z after lower-case letters in a purpose line",
     [](BookingJourneyTest& user) {
         user.TypedPayee(Transfer, "Max Muster", "532013000", "1,00", "Miete");
         user.Press(Qt::Key_Home);
         user.TypeHere("zahlung ");
         EXPECT_EQ(user.Shown("edt_vwz1"), "ZAHLUNG MIETE");
         // The letters are turned into capitals while typing, which must not break the undo
         // history: the typed word goes and the "MIETE" from before remains.
         user.Press(Qt::Key_Z, Qt::ControlModifier);
     },
     {0, "51000", "MAX MUSTER", "532013000", "37040044", 100, {"MIETE"}, 1, {}}},
    {"Rückgängig after lower-case letters in the name",
     [](BookingJourneyTest& user) {
         user.TypedPayee(Transfer, "Muster", "532013000", "1,00", "X");
         // Only moves the focus: "MUSTER" stays, Home puts the cursor before it and "max " is
         // inserted there.
         user.Type("edt_empname", "");
         user.Press(Qt::Key_Home);
         user.TypeHere("max ");
         EXPECT_EQ(user.Shown("edt_empname"), "MAX MUSTER");
         user.Click("EditUndo1");
     },
     {0, "51000", "MUSTER", "532013000", "37040044", 100, {"X"}, 1, {}}},
    {"a date typed after a click into the date field",
     [](BookingJourneyTest& user) {
         user.TypedPayee(Transfer, "Max Muster", "532013000", "1,00", "Test");
         user.ClickInto("dtp_termin");
         user.TypeHere("18.12.2026");
     },
     {0, "51000", "MAX MUSTER", "532013000", "37040044", 100, {"TEST"}, 1, QDate(2026, 12, 18)}},
    {"the date field's calendar speaks German",
     [](BookingJourneyTest& user) {
         user.TypedPayee(Transfer, "Max Muster", "532013000", "1,00", "Test");
         user.Press(Qt::Key_Tab, Qt::ShiftModifier);
         user.TypeHere("18122026");
         const QCalendarWidget* calendar = user.DropDownCalendar("dtp_termin");
         // ASSERT_TRUE returns from this lambda only. It guards the lookups below, which need the
         // calendar.
         ASSERT_TRUE(calendar && calendar->isVisible());
         // The button and the view are found by the object names Qt gives them inside its calendar
         // widget.
         EXPECT_EQ(calendar->findChild<QToolButton*>("qt_calendar_monthbutton")->text(), "Dezember");
         const QAbstractItemModel* days = calendar->findChild<QTableView*>("qt_calendar_calendarview")->model();
         QStringList header;
         // The first row of the calendar's model holds the names of the weekdays. An empty cell at
         // its start would leave a blank in the joined text, which trimmed removes. The fixture
         // set an English locale, so German names come from the program's start.
         for (int column = 0; column < days->columnCount(); ++column)
             header << days->index(0, column).data().toString();
         EXPECT_EQ(header.join(u' ').trimmed(), "Mo. Di. Mi. Do. Fr. Sa. So.");
         user.Press(Qt::Key_Escape);
     },
     {0, "51000", "MAX MUSTER", "532013000", "37040044", 100, {"TEST"}, 1, QDate(2026, 12, 18)}},
    TypedDate("a date with dots after Tab", true, "18.01.2027", QDate(2027, 1, 18)),
    TypedDate("a date with dots after a click", false, "18.01.2027", QDate(2027, 1, 18)),
    TypedDate("another month and day", true, "10.10.2027", QDate(2027, 10, 10)),
    TypedDate("one-digit day and month", false, "5.1.2027", QDate(2027, 1, 5)),
    TypedDate("a short year", true, "1.1.27", QDate(2027, 1, 1)),
    TypedDate("short with dots", false, "18.1.27", QDate(2027, 1, 18)),
    TypedDate("eight digits", true, "18012027", QDate(2027, 1, 18)),
    TypedDate("six digits", false, "180127", QDate(2027, 1, 18)),
    RefusedDate("an amount after a slipped Tab", true, "1,234.56", "„1,234.56“ ist ein Betrag, kein Datum."),
    RefusedDate("the 31st of February", false, "31.02.2027", "Das Datum „31.02.2027“ gibt es im Kalender nicht."),
    RefusedDate("the 31st of April", true, "31.04.2027", "Das Datum „31.04.2027“ gibt es im Kalender nicht."),
    RefusedDate("eight nines", false, "99999999", "Das Datum „99999999“ gibt es im Kalender nicht."),
    RefusedDate("the 29th of February of no leap year", true, "29022027",
                "Das Datum „29022027“ gibt es im Kalender nicht."),
    TypedMandateDate("a mandate date", "1.5.26", QDate(2026, 5, 1)),
    TypedMandateDate("a mandate date that is no day", "31.02.2026", QDate()),
    {"Ctrl+Home, Ctrl+End, Ctrl+Left and Ctrl+Right from the date field walk the bookings",
     [](BookingJourneyTest& user) {
         user.TypedPayee(Transfer, "Max Muster", "532013000", "1,00", "A");
         user.Press(Qt::Key_N, Qt::ControlModifier);
         user.TypedPayee(Transfer, "Moritz Muster", "532013000", "2,00", "B");
         // The focus is put back into the date field before each shortcut, as the date field could
         // take these keys for moving its own cursor.
         user.ClickInto("dtp_termin");
         user.Press(Qt::Key_Home, Qt::ControlModifier);
         EXPECT_EQ(user.Shown("edt_empname"), "MAX MUSTER");
         user.ClickInto("dtp_termin");
         user.Press(Qt::Key_End, Qt::ControlModifier);
         EXPECT_EQ(user.Shown("edt_empname"), "MORITZ MUSTER");
         user.ClickInto("dtp_termin");
         user.Press(Qt::Key_Left, Qt::ControlModifier);
         EXPECT_EQ(user.Shown("edt_empname"), "MAX MUSTER");
         user.ClickInto("dtp_termin");
         user.Press(Qt::Key_Right, Qt::ControlModifier);
         EXPECT_EQ(user.Shown("edt_empname"), "MORITZ MUSTER");
     },
     {0, "51000", "MORITZ MUSTER", "532013000", "37040044", 200, {"B"}, 2, {}}},
    {"Ctrl+Z in the date field takes typing back",
     [](BookingJourneyTest& user) {
         user.TypedPayee(Transfer, "Max Muster", "532013000", "1,00", "X");
         user.ReachDate(true);
         user.TypeHere("18122026");
         user.Press(Qt::Key_Tab);
         user.ClickInto("dtp_termin");
         user.Press(Qt::Key_End);
         user.TypeHere("7");
         // After Tab the field shows the date with dots, so the extra digit goes to its end and
         // gives a year of five digits. One undo has to remove just that digit and leave a valid
         // day to store.
         EXPECT_EQ(user.Shown("dtp_termin"), "18.12.20267");
         user.Press(Qt::Key_Z, Qt::ControlModifier);
         EXPECT_EQ(user.Shown("dtp_termin"), "18.12.2026");
     },
     {0, "51000", "MAX MUSTER", "532013000", "37040044", 100, {"X"}, 1, QDate(2026, 12, 18)}},
    {"Ctrl+N keeping the values after a refused amount carries no amount",
     [](BookingJourneyTest& user) {
         user.TypedPayee(Transfer, "Max Muster", "532013000", "1,234", "X");
         user.KeepValues();
         user.Press(Qt::Key_N, Qt::ControlModifier);
         // "1,234" was refused and is no value, so there is nothing to carry over, although the
         // values are to be kept. The purpose "X" is carried over, as the expected second booking
         // shows without its being typed.
         EXPECT_EQ(user.Shown("edt_betrag"), "");
         user.Type("edt_empname", "Moritz Muster");
         user.Type("edt_empkto", "532013000");
         user.Type("edt_empblz", "37040044");
         user.Press(Qt::Key_N, Qt::ControlModifier);
     },
     {0, "51000", "MORITZ MUSTER", "532013000", "37040044", std::nullopt, {"X"}, 2, {}}},
    TabbedAmount("a foreign IBAN without bank code: Tab goes on to the amount", "AT611904300234573201", ""),
    TabbedAmount("a bank code that names no bank: what is typed after Tab reaches the amount", "532013000", "1234567"),
    {"a pasted amount with a line break after it, as a spreadsheet cell is copied",
     [](BookingJourneyTest& user) {
         // The line break after the amount must not make it unreadable; the field shows only the
         // number.
         user.PasteAmount("1.234,56\n");
         EXPECT_EQ(user.Shown("edt_betrag"), "1.234,56");
     },
     {0, "51000", "MAX MUSTER", "532013000", "37040044", 123456, {"X"}, 1, {}}},
    {"a pasted amount in English notation",
     [](BookingJourneyTest& user) {
         user.TypedPayee(Transfer, "Max Muster", "532013000", "", "X");
         user.Copy("1,234.56");
         user.Press(Qt::Key_Tab, Qt::ShiftModifier);
         // Two steps back from the purpose line, over the date to the amount. The field is not
         // left after the paste, so closing the window has to read "1,234.56" as 123456 cents.
         user.Press(Qt::Key_Tab, Qt::ShiftModifier);
         user.Press(Qt::Key_V, Qt::ControlModifier);
     },
     {0, "51000", "MAX MUSTER", "532013000", "37040044", 123456, {"X"}, 1, {}}},
};

// Creates one test for each row, named after its Why, so a new journey needs only a new row in the
// table.
INSTANTIATE_TEST_SUITE_P(Journeys, BookingJourneyTest, ::testing::ValuesIn(Journeys),
                         [](const ::testing::TestParamInfo<Journey>& info) { return CaseName(info.param.Why); });

} // namespace
