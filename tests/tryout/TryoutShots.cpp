// velmo_tryout_shots FOLDER: tries the main window as a new user would, on a tryout home
// written into $HOME (see TryoutHome.h), and writes a picture of every step and of every
// dialog on the way into FOLDER. Ctrl+S takes the transfers due today into a DTAUS file
// (its accompanying sheet in the print preview), Ctrl+W the direct debit into a SEPA file,
// Ctrl+L previews the list of the open bookings, Ctrl+P the transfer forms of one of them,
// "Im SEPA-Format senden..." sends the rest to the simulated bank with a PIN, "Saldo
// abfragen..." asks for the balance, Ctrl+O imports a CSV file through the
// "Import-Assistent" (one row with a wrong IBAN, so the import error list opens), opens the
// wizard on it once more to show the columns kept, and imports a table of a SQLite database
// through an ODBC data source of the home. Previews are closed without printing. Dialogs are answered
// as a user would (OK, the PIN "12345"); their texts go to standard output. Run by
// scripts/tryout --shots under a virtual X server; nothing compares pixels.

#include "tryout/TryoutHome.h"

#include "platform/db/Command.h"
#include "platform/rtl/Exception.h"
#include "ui/core/MainDataHost.h"
#include "ui/ImportWizardDialog.h"
#include "ui/BankCodeDialog.h"
#include "ui/core/OpenBookingsSelection.h"
#include "ui/MainWindow.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QPointer>
#include <QPrintPreviewDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>
#include <QTest>
#include <QTimer>

#include <sqlite3.h>

#include <cstdio>
#include <functional>

namespace {

void Settle()
{
    for (int round = 0; round < 20; ++round)
        QApplication::processEvents();
}

/// Answers every modal dialog that comes up while a step runs: a picture first, then the
/// step's own answer for the open-bookings dialog, the PIN for a password prompt, and the
/// default (else accepting) button for everything else.
class DialogAnswerer : public QObject
{
public:
    DialogAnswerer(QString folder) : m_folder(std::move(folder))
    {
        connect(&m_timer, &QTimer::timeout, this, [this] { AnswerModal(); });
        m_timer.start(150);
    }

    /// Pictures of this step's dialogs are named after it; Choice answers the step's
    /// open-bookings dialog or import wizard.
    void BeginStep(const QString& step, std::function<void(QDialog&)> choice)
    {
        m_step = step;
        m_count = 0;
        m_choice = std::move(choice);
        m_searchChoice = nullptr;
        // The window keeps its import wizard, so a step's dialog may be the last one again.
        m_last = nullptr;
    }

    bool Save(QWidget& widget, const QString& name)
    {
        Settle();
        const QString path = QDir(m_folder).filePath(name + QStringLiteral(".png"));
        const bool saved = widget.grab().save(path);
        std::printf("%s %s\n", saved ? "picture" : "could not write", qPrintable(path));
        m_allSaved = m_allSaved && saved;
        return saved;
    }
    bool AllSaved() const { return m_allSaved; }
    const QString& Folder() const { return m_folder; }
    /// This step's answer for the bank-code search.
    void SetSearchChoice(std::function<void(QWidget&)> choice) { m_searchChoice = std::move(choice); }
    /// The file an open dialog takes.
    void SetFileToOpen(const QString& file) { m_fileToOpen = file; }

private:
    void AnswerModal()
    {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible() || modal == m_last)
            return;
        m_last = modal;
        Save(*modal, QStringLiteral("%1-dialog%2").arg(m_step).arg(++m_count));
        Describe(*modal);
        try {
            Answer(*modal);
        } catch (const Exception& error) {
            // No exception may cross Qt's event loop; the step fails and the dialog goes.
            std::printf("  could not answer: %s\n", qPrintable(error.Message()));
            m_allSaved = false;
            if (auto* dialog = qobject_cast<QDialog*>(modal))
                dialog->reject();
        }
    }

    void Answer(QWidget& modal)
    {
        if ((modal.objectName() == QLatin1String("OffeneBuchungenForm") || qobject_cast<TImportWizardDialog*>(&modal))
            && m_choice)
            m_choice(static_cast<QDialog&>(modal));
        else if (modal.objectName() == QLatin1String("BLZForm") && m_searchChoice)
            m_searchChoice(modal);
        else if (auto* files = qobject_cast<QFileDialog*>(&modal); files && !m_fileToOpen.isEmpty()) {
            // Typed, as a user would; the dialog takes it like its Open button.
            auto* name = files->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            name->setText(m_fileToOpen);
            QTest::keyClick(name, Qt::Key_Return);
        }
        else if (auto* preview = qobject_cast<QPrintPreviewDialog*>(&modal))
            preview->reject();
        else if (auto* input = qobject_cast<QInputDialog*>(&modal)) {
            input->setTextValue(QStringLiteral("12345"));
            input->accept();
        } else
            Confirm(modal);
    }

    static void Describe(QWidget& modal)
    {
        std::printf("  dialog \"%s\"\n", qPrintable(modal.windowTitle()));
        for (const QLabel* label : modal.findChildren<QLabel*>())
            if (label->isVisible() && !label->text().isEmpty())
                std::printf("    %s\n", qPrintable(label->text().replace(QLatin1Char('\n'), QStringLiteral("\n    "))));
    }

    static void Confirm(QWidget& modal)
    {
        if (auto* box = qobject_cast<QMessageBox*>(&modal); box && box->defaultButton()) {
            box->defaultButton()->click();
            return;
        }
        for (QPushButton* button : modal.findChildren<QPushButton*>())
            if (button->isDefault() && button->isEnabled()) {
                button->click();
                return;
            }
        if (auto* dialog = qobject_cast<QDialog*>(&modal))
            dialog->accept();
    }

    QString m_folder;
    QString m_step;
    int m_count = 0;
    bool m_allSaved = true;
    std::function<void(QDialog&)> m_choice;
    std::function<void(QWidget&)> m_searchChoice;
    QString m_fileToOpen;
    QPointer<QWidget> m_last;
    QTimer m_timer;
};

QAbstractButton* ButtonCalled(QWidget& parent, const QString& text)
{
    for (QAbstractButton* button : parent.findChildren<QAbstractButton*>())
        if (button->text().remove(QLatin1Char('&')) == text)
            return button;
    throw Exception(QStringLiteral("no button \"%1\" in %2").arg(text, parent.windowTitle()));
}

/// The open-bookings dialog: the given date and kind buttons, a picture, then OK.
std::function<void(QDialog&)> Choose(DialogAnswerer& answerer, const QString& step, const QStringList& buttons)
{
    return [&answerer, step, buttons](QDialog& dialog) {
        for (const QString& text : buttons)
            if (QAbstractButton* button = ButtonCalled(dialog, text); !button->isChecked())
                button->click();
        answerer.Save(dialog, step + QStringLiteral("-chosen"));
        ButtonCalled(dialog, QStringLiteral("OK"))->click();
    };
}

/// The wizard: Path typed in unless empty, the columns it proposes reported, a picture,
/// then OK (or Cancel when Path is empty).
std::function<void(QDialog&)> ImportWith(DialogAnswerer& answerer, const QString& step, const QString& path)
{
    return [&answerer, step, path](QDialog& wizard) {
        if (!path.isEmpty()) {
            auto* edit = wizard.findChild<QLineEdit*>(QStringLiteral("edt_filepath"));
            edit->setText(path);
            emit edit->editingFinished();
        }
        for (int field = 0; auto* column = wizard.findChild<QComboBox*>(QStringLiteral("cmb_column%1").arg(field)); ++field)
            if (column->isVisible() && column->currentIndex() > 0)
                std::printf("  column %d: %s\n", field, qPrintable(column->currentText()));
        answerer.Save(wizard, step + QStringLiteral("-wizard"));
        ButtonCalled(wizard, path.isEmpty() ? QStringLiteral("Abbrechen") : QStringLiteral("OK"))->click();
    };
}

/// A CSV file as a German spreadsheet program exports it; Bernd's IBAN is wrong.
QString WriteImportFile()
{
    const QString path = QDir::home().filePath(QStringLiteral("Import/Zahlungen Januar.csv"));
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw Exception(QStringLiteral("%1 cannot be written").arg(path));
    file.write("\"Name\";\"IBAN\";\"BIC\";\"Betrag\";\"Verwendungszweck 1\";\"Datum\"\n"
               "\"Anna Schmidt\";\"DE89370400440532013000\";\"COBADEFFXXX\";\"125,50\";\"Miete Januar\";\"20.01.2026\"\n"
               "\"Bernd Maier\";\"DE00123456\";\"BYLADEM1001\";\"7,00\";\"Strom\";\"21.01.2026\"\n"
               "\"Carla Roth\";\"DE02120300000000202051\";\"BYLADEM1001\";\"1.234,56\";\"Rechnung 4711\";\"22.01.2026\"\n");
    return path;
}

/// The wizard switched to a data source, "Quelle auswählen..." answered (the home's data
/// source is listed first), a picture, then OK.
std::function<void(QDialog&)> ImportFromDataSource(DialogAnswerer& answerer, const QString& step)
{
    return [&answerer, step](QDialog& wizard) {
        wizard.findChild<QRadioButton*>(QStringLiteral("rdb_importdb"))->click();
        // The answerer's own timer does not fire while it runs this choice, so the data-source
        // dialog is answered from a timer of its own.
        QTimer::singleShot(500, &wizard, [&answerer, step] {
            QWidget* source = QApplication::activeModalWidget();
            if (!source)
                return;
            answerer.Save(*source, step + QStringLiteral("-source"));
            ButtonCalled(*source, QStringLiteral("OK"))->click();
        });
        wizard.findChild<QPushButton*>(QStringLiteral("btn_importdb"))->click();
        for (int field = 0; auto* column = wizard.findChild<QComboBox*>(QStringLiteral("cmb_column%1").arg(field)); ++field)
            if (column->isVisible() && column->currentIndex() > 0)
                std::printf("  column %d: %s\n", field, qPrintable(column->currentText()));
        answerer.Save(wizard, step + QStringLiteral("-wizard"));
        ButtonCalled(wizard, QStringLiteral("OK"))->click();
    };
}

/// "Bankleitzahlen": Text filtered, a picture, then a double-click on the first row.
std::function<void(QWidget&)> SearchBank(DialogAnswerer& answerer, const QString& step, const QString& text)
{
    return [&answerer, step, text](QWidget& search) {
        auto* filter = search.findChild<QLineEdit*>(QStringLiteral("edt_blzsuch"));
        filter->setText(text);
        QTest::keyClick(filter, Qt::Key_Return);
        auto* grid = search.findChild<QTableView*>(QStringLiteral("dbg_blz"));
        std::printf("  \"%s\" shows %d banks\n", qPrintable(text), grid->model()->rowCount());
        answerer.Save(search, step + QStringLiteral("-filtered"));
        const QPoint cell = grid->visualRect(grid->model()->index(0, 0)).center();
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cell);
        QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, cell);
    };
}

/// "Bankleitzahlen": "&Datei Update" with a copy of Debian's Bundesbank file under a later
/// date (its dialogs answered by a second answerer, whose timer runs while this one waits),
/// the new list filtered by Text, a picture, then "&Abbrechen".
std::function<void(QWidget&)> UpdateBankData(const QString& folder, const QString& step, const QString& text)
{
    return [folder, step, text](QWidget& search) {
        const QString file = QDir::home().filePath(QStringLiteral("Downloads/blz_20261208.txt"));
        QDir().mkpath(QFileInfo(file).absolutePath());
        QFile::remove(file);
        // The system's copy is in use already; this one lacks its last record, so it is new.
        QFile system(QStringLiteral("/usr/share/ktoblzcheck/blz_20200420.txt"));
        QFile copy(file);
        if (!system.open(QIODevice::ReadOnly) || !copy.open(QIODevice::WriteOnly))
            throw Exception(QStringLiteral("ktoblzcheck's bank-code file cannot be copied"));
        QByteArray content = system.readAll();
        content.truncate(content.lastIndexOf('\n', content.size() - 2) + 1);
        copy.write(content);
        copy.close();
        DialogAnswerer nested(folder);
        nested.BeginStep(step + QStringLiteral("-update"), nullptr);
        nested.SetFileToOpen(file);
        std::printf("  &Datei Update with %s\n", qPrintable(file));
        ButtonCalled(search, QStringLiteral("Datei Update"))->click();
        auto* filter = search.findChild<QLineEdit*>(QStringLiteral("edt_blzsuch"));
        filter->setText(text);
        QTest::keyClick(filter, Qt::Key_Return);
        std::printf("  \"%s\" shows %d banks\n", qPrintable(text),
                    search.findChild<QTableView*>(QStringLiteral("dbg_blz"))->model()->rowCount());
        nested.Save(search, step + QStringLiteral("-updated"));
        ButtonCalled(search, QStringLiteral("Abbrechen"))->click();
    };
}

/// The user's ODBC data source "Buchhaltung": a SQLite database with the table "Zahlungen".
void WriteDataSource()
{
    const QString database = QDir::home().filePath(QStringLiteral("Import/buchhaltung.db"));
    sqlite3* db = nullptr;
    const bool written =
        sqlite3_open(QFile::encodeName(database).constData(), &db) == SQLITE_OK
        && sqlite3_exec(db,
                        "CREATE TABLE Zahlungen (Empfaenger TEXT, IBAN TEXT, BIC TEXT, Betrag TEXT, Verwendungszweck TEXT);"
                        "INSERT INTO Zahlungen VALUES ('Dora Klein', 'DE89370400440532013000', 'COBADEFFXXX', '42,00', "
                        "'Beitrag 2026');",
                        nullptr, nullptr, nullptr)
               == SQLITE_OK;
    sqlite3_close(db);
    if (!written)
        throw Exception(QStringLiteral("%1 cannot be written").arg(database));
    const QString ini = QDir::home().filePath(QStringLiteral(".odbc.ini"));
    QFile file(ini);
    if (!file.open(QIODevice::WriteOnly))
        throw Exception(QStringLiteral("%1 cannot be written").arg(ini));
    file.write(QStringLiteral("[Buchhaltung]\nDriver=SQLite3\nDatabase=%1\n").arg(database).toUtf8());
    // unixODBC finds the user's file through the password database, not HOME.
    qputenv("ODBCINI", QFile::encodeName(ini));
}

void ReportOpenBookings(Connection& database)
{
    Command open(database, QStringLiteral("SELECT COUNT(*) FROM Buchungen WHERE Offen = 1"));
    std::printf("open bookings: %d\n", open.QuerySingleValue().toInt());
    const QDir folder(TryoutHome::PaymentFolder());
    for (const QString& name : folder.entryList(QDir::Files))
        std::printf("file %s (%lld bytes)\n", qPrintable(folder.filePath(name)), QFileInfo(folder.filePath(name)).size());
}

/// Without a window manager nobody gives the window back its activation after a dialog,
/// and shortcuts reach only the active window.
void Activate(QWidget& window)
{
    window.activateWindow();
    if (!QTest::qWaitForWindowActive(&window, 2000))
        std::printf("the window did not become active; shortcuts may not reach it\n");
}

void TryWindow(TMainForm& form, TMainDataHost& host, DialogAnswerer& answerer)
{
    form.resize(1000, 640);
    form.show();
    Activate(form);
    answerer.Save(form, QStringLiteral("01-start"));
    auto* name = form.findChild<QLineEdit*>(QStringLiteral("edt_empname"));
    const auto shortcut = [&](const QString& step, Qt::Key key, const QStringList& buttons) {
        answerer.BeginStep(step, Choose(answerer, step, buttons));
        Activate(form);
        name->setFocus();
        std::printf("%s: Ctrl+%c\n", qPrintable(step), char(key));
        QTest::keyClick(name, key, Qt::ControlModifier);
        answerer.Save(form, step + QStringLiteral("-after"));
    };
    const auto menu = [&](const QString& step, const char* action, const QStringList& buttons) {
        answerer.BeginStep(step, Choose(answerer, step, buttons));
        std::printf("%s: %s\n", qPrintable(step), qPrintable(form.findChild<QAction*>(QLatin1String(action))->text()));
        form.findChild<QAction*>(QLatin1String(action))->trigger();
        answerer.Save(form, step + QStringLiteral("-after"));
    };
    shortcut(QStringLiteral("02-dtaus"), Qt::Key_S, {QStringLiteral("Offene Buchungen bis heute")});
    shortcut(QStringLiteral("03-sepa-debit"), Qt::Key_W, {QStringLiteral("Alle offenen Buchungen"), TOpenBookingsSelection::DebitCaption()});
    shortcut(QStringLiteral("04-list"), Qt::Key_L, {});
    shortcut(QStringLiteral("05-transfer-forms"), Qt::Key_P, {QStringLiteral("Alle offenen Buchungen")});
    menu(QStringLiteral("06-send-sepa"), "ActionSendSEPA", {QStringLiteral("Alle offenen Buchungen")});
    menu(QStringLiteral("07-balance"), "ASaldo", {});
    const QString importFile = WriteImportFile();
    const auto import = [&](const QString& step, std::function<void(QDialog&)> choice) {
        answerer.BeginStep(step, std::move(choice));
        Activate(form);
        name->setFocus();
        std::printf("%s: Ctrl+O\n", qPrintable(step));
        QTest::keyClick(name, Qt::Key_O, Qt::ControlModifier);
        answerer.Save(form, step + QStringLiteral("-after"));
    };
    import(QStringLiteral("08-import"), ImportWith(answerer, QStringLiteral("08-import"), importFile));
    import(QStringLiteral("09-import-again"), ImportWith(answerer, QStringLiteral("09-import-again"), QString()));
    WriteDataSource();
    import(QStringLiteral("10-import-odbc"), ImportFromDataSource(answerer, QStringLiteral("10-import-odbc")));
    const auto searchBank = [&](const QString& step, std::function<void(QWidget&)> choice) {
        answerer.BeginStep(step, nullptr);
        answerer.SetSearchChoice(std::move(choice));
        Activate(form);
        name->setFocus();
        std::printf("%s: Ctrl+B\n", qPrintable(step));
        QTest::keyClick(name, Qt::Key_B, Qt::ControlModifier);
        std::printf("  bank code %s: %s\n", qPrintable(form.findChild<QLineEdit*>(QStringLiteral("edt_empblz"))->text()),
                    qPrintable(form.findChild<QLabel*>(QStringLiteral("lab_inst"))->text()));
        answerer.Save(form, step + QStringLiteral("-after"));
    };
    searchBank(QStringLiteral("11-bank-search"), SearchBank(answerer, QStringLiteral("11-bank-search"), QStringLiteral("spark")));
    searchBank(QStringLiteral("12-bank-data-update"),
               UpdateBankData(answerer.Folder(), QStringLiteral("12-bank-data-update"), QStringLiteral("Sparda")));
    ReportOpenBookings(host.Database());
}

} // namespace

int main(int argc, char* argv[])
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    QApplication app(argc, argv);
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::currentPath();
    QDir().mkpath(folder);
    bool saved = false;
    if (const QString refusal = TryoutHome::Start(app.arguments().constFirst()); !refusal.isEmpty())
        std::fprintf(stderr, "velmo_tryout_shots: %s; give a fresh home\n", qPrintable(refusal));
    else
        try {
            TMainWindowServices services;
            services.BankCodeSearch = std::make_unique<TBLZSearchService>();
            TMainDataHost host(services);
            TryoutHome::Write(host);
            // The window connects by itself, as at a start of the program.
            host.DisconnectDatabase();
            DialogAnswerer answerer(folder);
            auto form = TQEVForm::Create<TMainForm>(host, services);
            TryWindow(*form, host, answerer);
            saved = answerer.AllSaved();
            form->close();
        } catch (const Exception& error) {
            std::fprintf(stderr, "velmo_tryout_shots: %s\n", qPrintable(error.Message()));
        }
    TryoutHome::Finish();
    return saved ? 0 : 1;
}
