// A new user's first start: the "Konto-Assistent" replaces the placeholder "Konto 1", and
// a typed transfer goes into a SEPA file at once.

#include "PaymentWindowFixture.h"

#include <QPlainTextEdit>
#include <QRadioButton>
#include <QWizard>

namespace {

class FirstStartTest : public PaymentWindowTest
{
protected:
    // Set before the tests create host and form, so the program starts with the placeholder as its
    // current account.
    FirstStartTest() { GlobalOptions().KontoAktuell = "Konto 1"; }

    void FinishWizard()
    {
        // Only lays the steps ready. A modal window blocks the code that opens it, so they must be
        // in place before the form is shown.
        modals.Then([](QWidget& widget) {
            auto* wizard = qobject_cast<QWizard*>(&widget);
            ASSERT_NE(wizard, nullptr) << widget.metaObject()->className();
            EXPECT_EQ(wizard->windowTitle(), "Konto-Assistent");
            const auto type = [wizard](const char* name, const QString& text) {
                // The names are the wizard's object names; findChild gives a null pointer for one
                // that does not exist.
                wizard->findChild<QLineEdit*>(name)->setText(text);
            };
            type("EdAccountName", "Girokonto");
            type("EdOwnerName", "MAX MUSTERMANN");
            wizard->next();
            type("EdAccountNo", "DE89370400440532013000");
            type("EdBankCode", "COBADEFFXXX");
            wizard->next();
            // The page between the bank details and the SEPA choice is passed as it stands.
            wizard->next();
            wizard->findChild<QRadioButton*>("rb_SepaYes")->setChecked(true);
            type("EdCreditorID", "DE98ZZZ09999999999");
            wizard->findChild<QPlainTextEdit*>("MemoAddress")->setPlainText("Hauptstr. 1, 50667 Köln");
            wizard->button(QWizard::FinishButton)->click();
        });
    }
};

TEST_F(FirstStartTest, TheWizardsAccountReplacesThePlaceholderAndWritesASepaFile)
{
    UseBank();
    // Booked on the placeholder before the wizard runs: bookings refer to their account by name,
    // so this one has to be renamed along with it.
    const int early = AddBooking({{"KontoID", "Konto 1"}, {"EmpfaengerName", "Vorher"}});
    FinishWizard();
    host = std::make_unique<TMainDataHost>(services);
    form = TQEVForm::Create<TMainForm>(*host, services);
    form->show();
    // Keeps the event loop running until the value fits, which gives the wizard time to open and
    // be filled in.
    QTRY_COMPARE(GlobalOptions().KontoAktuell, QString("Girokonto"));
    // Keyboard focus takes effect only in an active window, and the typing below depends on it.
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    EXPECT_EQ(TDatamod::QuerySingleValue(db, "SELECT COUNT(*) FROM Kontos WHERE Konto = 'Konto 1'").toInt(), 0);
    EXPECT_EQ(Column(early, "KontoID").toString(), "Girokonto");
    EXPECT_EQ(host->AccountName(), "Girokonto");

    form->findChild<QLineEdit*>("edt_empname")->setFocus();
    form->Action("BuchungenNew")->trigger();
    const auto type = [this](const char* edit, const QString& text) {
        QTest::keyClicks(form->findChild<QLineEdit*>(edit), text);
    };
    type("edt_empname", "Anna Abel");
    type("edt_empkto", "DE23100000001234567890");
    type("edt_empblz", "MARKDEF1100");
    type("edt_betrag", "12,50");
    type("edt_vwz1", "Rechnung 7");
    // Takes the focus out of the purpose field, so the last field typed is left like the others.
    form->findChild<QLineEdit*>("edt_empname")->setFocus();
    ConfirmOpenBookings();
    Press(Qt::Key_W);

    // The early booking and the one just typed.
    EXPECT_EQ(shown.Count, "Anzahl der Buchungen: 2");
    const QByteArray xml = Read(GlobalOptions().DTAPath + "sepa.xml");
    ASSERT_FALSE(xml.isEmpty());
    EXPECT_TRUE(xml.contains("urn:iso:std:iso:20022:tech:xsd:pain.001.002.03"));
    EXPECT_EQ(SepaSchemaErrors(xml), "");
    // Without blanks and line breaks the check does not depend on the indentation; it also runs
    // the two words of the owner's name together.
    const QByteArray flat = QByteArray(xml).replace('\n', "").replace(' ', "");
    EXPECT_TRUE(flat.contains("<Dbtr><Nm>MAXMUSTERMANN</Nm></Dbtr><DbtrAcct><Id><IBAN>DE89370400440532013000</IBAN>"))
        << xml.toStdString();
    // The recipient was typed in mixed case and stands in the file in capitals.
    EXPECT_TRUE(xml.contains("<Nm>ANNA ABEL</Nm>"));
    // Both bookings must be in the file, the one that moved from the placeholder too. On failure
    // every booking is listed with its account, open flag and date.
    EXPECT_EQ(TDatamod::QuerySingleValue(db, "SELECT COUNT(*) FROM Buchungen WHERE Ausfuehrungsart = 'SEPA-Datei'").toInt(), 2)
        << TDatamod::QuerySingleValue(db, "SELECT group_concat(KontoID || '/' || EmpfaengerName || '/' || Offen || '/' || Datum, ';') FROM Buchungen").toString().toStdString();
}

} // namespace
