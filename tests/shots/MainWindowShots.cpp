// Writes pictures of the main window for people to look at: the first start's account
// wizard (wizard-*.png, cancelled), main-fresh.png after that first start, every tab of the
// settings dialog (settings-*.png), main-bookings.png with a few bookings (one of them faulty), Qt's own dialogs and
// menus as the program shows them (dialog-backup.png, question-restore.png,
// menu-edit.png), the about box (dialog-about.png), the export's save dialog
// (dialog-export-save.png), and the window narrowed after the list was widened
// (main-narrowed.png). Run by scripts/screenshot under a virtual X server with a fresh
// home; nothing compares pixels.

#include "framework/Qev.Initialization.h"
#include "framework/Qev.LanguageModule.h"
#include "framework/Qev.UI.FileFilters.h"
#include "framework/Qev.Version.h"
#include "platform/db/Command.h"
#include "platform/rtl/Application.h"
#include "storage/VelmoDBUtils.h"
#include "ui/core/MainDataHost.h"
#include "ui/core/ProgramStart.h"
#include "ui/MainWindow.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QIcon>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QRadioButton>
#include <QSplitter>
#include <QTabWidget>
#include <QWizard>
#include <QTimer>

#include <cstdio>
#include <functional>
#include <memory>

namespace {

// Handles pending events in twenty passes, because one pass can post further layout and paint
// events that only the next one reaches. It does not wait for timers that are not yet due.
void Settle()
{
    for (int round = 0; round < 20; ++round)
        QApplication::processEvents();
}

// Settles first so that the picture shows the finished layout. grab() renders the widget itself,
// not the screen, so the window manager's frame is missing from the picture. False means the file
// could not be written; the path is then reported on stderr.
bool Save(QWidget& window, const QString& folder, const QString& name)
{
    Settle();
    const QString path = QDir(folder).filePath(name);
    const bool saved = window.grab().save(path);
    std::fprintf(saved ? stdout : stderr, "%s %s\n", saved ? "wrote" : "could not write", qPrintable(path));
    return saved;
}

// Writes straight to the database, past the window, so the caller has to reopen the bookings
// before they show up in a picture.
void AddBookings(Connection& database)
{
    struct Row
    {
        const char* Name;
        const char* Account;
        const char* Bank;
        double Amount;
        const char* Purpose;
    };
    // The first two rows name the same account in two forms: the IBAN's digits after the check
    // digits are bank code 37040044 and account 0532013000. The third is the faulty one, its bank
    // code having four digits where a German one has eight.
    const Row rows[] = {{"STADTWERKE MUSTERSTADT", "DE89370400440532013000", "COBADEFFXXX", 84.5, "ABSCHLAG JUNI"},
                        {"HAUSVERWALTUNG NORD", "532013000", "37040044", 750.0, "MIETE JUNI"},
                        {"MALER MEIER", "12345", "1234", 1200.0, "RECHNUNG 2024-117"}};
    for (const Row& row : rows) {
        Command insert(database, "INSERT INTO Buchungen (KontoID, EmpfaengerName, EmpfaengerKtoNr, EmpfaengerBLZ, "
                                 "Betrag, Vwz1, Datum, Zahlungsschluessel, Lastschrift, Offen) VALUES ('Konto 1', :name, "
                                 ":account, :bank, :amount, :purpose, :date, '51000', 0, 1)");
        insert.Bind("name", QString::fromLatin1(row.Name));
        insert.Bind("account", QString::fromLatin1(row.Account));
        insert.Bind("bank", QString::fromLatin1(row.Bank));
        insert.Bind("amount", row.Amount);
        insert.Bind("purpose", QString::fromLatin1(row.Purpose));
        // Counted from today, so the bookings lie ahead on whatever day the pictures are taken.
        insert.Bind("date", QDateTime(QDate::currentDate().addDays(3), QTime(0, 0)));
        insert.Exec();
    }
}

/// Grabs the modal dialog that Open opens, then cancels it.
bool SaveModal(const QString& folder, const QString& name, const std::function<void()>& open)
{
    // Stays false if no modal dialog is up when the timer fires, so a dialog that failed to open
    // counts as a failed picture.
    bool saved = false;
    // Has to be started before open(), which returns only when the dialog is closed: the timer
    // then fires inside the dialog's own event loop. That is also why the lambda may capture
    // everything by reference.
    QTimer::singleShot(500, [&] {
        if (QWidget* dialog = QApplication::activeModalWidget()) {
            saved = Save(*dialog, folder, name);
            // Ends the dialog's event loop, which lets open() return.
            dialog->close();
        }
    });
    open();
    return saved;
}

/// Grabs every page of the first-start "Konto-Assistent" as a new user fills it, then
/// cancels it, so that the window behind it stays on "Konto 1".
void SaveAccountWizard(const QString& folder, bool& saved)
{
    // Only starts the timer and returns; the wizard is opened later by the window itself. The
    // result therefore arrives through the reference, and the caller's variable has to live until
    // the timer has fired.
    QTimer::singleShot(500, [folder, &saved] {
        auto* wizard = qobject_cast<QWizard*>(QApplication::activeModalWidget());
        if (!wizard) {
            saved = false;
            return;
        }
        // Fills the line edit of that object name and passes over a name that the wizard does not
        // have.
        const auto type = [wizard](const char* name, const QString& text) {
            if (auto* edit = wizard->findChild<QLineEdit*>(QString::fromLatin1(name)))
                edit->setText(text);
        };
        // Save stands before && so that each page is still grabbed after an earlier failure, while
        // a false once set stays false.
        saved = Save(*wizard, folder, QStringLiteral("wizard-1-name.png")) && saved;
        type("EdAccountName", QStringLiteral("Girokonto"));
        type("EdOwnerName", QStringLiteral("MAX MUSTERMANN"));
        // QWizard moves on only if the current page validates, so the fields have to be filled
        // before this call.
        wizard->next();
        type("EdAccountNo", QStringLiteral("DE89370400440532013000"));
        type("EdBankCode", QStringLiteral("COBADEFFXXX"));
        saved = Save(*wizard, folder, QStringLiteral("wizard-2-bank.png")) && saved;
        wizard->next();
        if (auto* yes = wizard->findChild<QRadioButton*>(QStringLiteral("rb_HbciYes")))
            yes->setChecked(true);
        saved = Save(*wizard, folder, QStringLiteral("wizard-3-online.png")) && saved;
        // "Yes" was chosen for the picture only; the wizard goes on with "no", and the next page
        // grabbed is the one with the SEPA choice.
        if (auto* no = wizard->findChild<QRadioButton*>(QStringLiteral("rb_HbciNo")))
            no->setChecked(true);
        wizard->next();
        if (auto* yes = wizard->findChild<QRadioButton*>(QStringLiteral("rb_SepaYes")))
            yes->setChecked(true);
        saved = Save(*wizard, folder, QStringLiteral("wizard-4-sepa.png")) && saved;
        wizard->reject();
    });
}

/// Grabs every tab of the settings dialog, then cancels it.
bool SaveSettings(QMainWindow& form, const QString& folder)
{
    // Starts as true, unlike in SaveModal, because the results of several tabs are combined; a
    // missing dialog or tab control sets it to false.
    bool saved = true;
    QTimer::singleShot(500, [&] {
        QWidget* dialog = QApplication::activeModalWidget();
        auto* tabs = dialog ? dialog->findChild<QTabWidget*>(QStringLiteral("PageControl")) : nullptr;
        if (!tabs) {
            saved = false;
            return;
        }
        for (int tab = 0; tab < tabs->count(); ++tab) {
            tabs->setCurrentIndex(tab);
            // The file name comes from the page's object name: a page TabSheetAbc on the second
            // tab gives settings-2-abc.png.
            const QString name = tabs->currentWidget()->objectName().remove(QStringLiteral("TabSheet")).toLower();
            saved = Save(*dialog, folder, QStringLiteral("settings-%1-%2.png").arg(tab + 1).arg(name)) && saved;
        }
        dialog->close();
    });
    // Returns only after the timer has closed the dialog, so saved is final when it is read below.
    form.findChild<QAction*>(QStringLiteral("Einstellungen"))->trigger();
    return saved;
}

// Needs no timer, because popup(), unlike exec(), returns at once and leaves the menu open for the
// grab. createStandardContextMenu() hands the menu to the caller, hence the unique_ptr.
bool SaveContextMenu(QLineEdit& edit, const QString& folder, const QString& name)
{
    std::unique_ptr<QMenu> menu(edit.createStandardContextMenu());
    menu->popup(edit.mapToGlobal(QPoint(10, 10)));
    const bool saved = Save(*menu, folder, name);
    menu->close();
    return saved;
}

} // namespace

// Starts the framework and takes the pictures in one session, each step building on the window's
// state after the one before. The exit code is 0 only if the pictures were all written, so the
// calling script can tell.
int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::currentPath();
    QDir().mkpath(folder);
    // Set before the framework starts, so the pictures show German formats whatever the system's
    // locale is.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    // The picture folder is this program's argument, not work for the window's command line.
    SetCommandLine({app.arguments().constFirst()});
    InitializeFramework();
    LoadQtTranslations();
    InitializeMain();
    LoadLanguageModuleFrom(QStringLiteral(VELMO_LANGUAGE_MODULE), *TVersion::GetFileVersion());
    QApplication::setWindowIcon(QIcon(ProgramIconResource));
    TDatabaseUpdater::SetTemplateFolder(QFileInfo(QStringLiteral(VELMO_BUILT_TEMPLATE)).absolutePath());
    bool saved = false;
    {
        // Services, host and form are declared in the order in which they need each other, so they
        // are destroyed in reverse. The block makes sure that they are gone before the two
        // Finalize calls below.
        TMainWindowServices services;
        TMainDataHost host(services);
        auto form = TQEVForm::Create<TMainForm>(host, services);
        form->resize(1000, 640);
        saved = true;
        // Has to come before show(), since the wizard of the first start holds up the program
        // until someone answers it.
        SaveAccountWizard(folder, saved);
        form->show();
        // saved is read after Save has run, so a failure that the wizard's timer reports in the
        // meantime is still counted.
        saved = Save(*form, folder, QStringLiteral("main-fresh.png")) && saved;
        saved = SaveSettings(*form, folder) && saved;
        // Comes after main-fresh.png, which is to show the window without bookings.
        AddBookings(host.Database());
        host.BuchungenReopen();
        saved = Save(*form, folder, QStringLiteral("main-bookings.png")) && saved;
        saved = SaveModal(folder, QStringLiteral("dialog-backup.png"),
                          [&] { form->Action(QStringLiteral("BackupAccessDB"))->trigger(); })
                && saved;
        saved = SaveModal(folder, QStringLiteral("question-restore.png"),
                          [&] { form->Action(QStringLiteral("RestoreAccessDB"))->trigger(); })
                && saved;
        saved = SaveModal(folder, QStringLiteral("dialog-about.png"),
                          [&] { form->Action(QStringLiteral("AAboutAction"))->trigger(); })
                && saved;
        // Calls the file prompt directly with the export's filters, so no export has to run to get
        // the picture.
        saved = SaveModal(folder, QStringLiteral("dialog-export-save.png"), [] {
            using enum TFileFilters;
            TFileFilter::PromptForFileName({ffXlsx, ffText, ffCsv}, ffXlsx, QStringLiteral("Exportieren als"),
                                           {TOpenOption::ofOverwritePrompt}, true);
        }) && saved;
        saved = SaveContextMenu(*form->findChild<QLineEdit*>(QStringLiteral("edt_empname")), folder,
                                QStringLiteral("menu-edit.png"))
                && saved;
        auto* splitter = form->findChild<QSplitter*>(QStringLiteral("Splitter"));
        // The two parts add up to the window's width of 1000. Settling puts this division into
        // effect before the window loses 80 pixels, so the picture shows how the splitter shares
        // out the loss.
        splitter->setSizes({450, 550});
        Settle();
        form->resize(920, 640);
        saved = Save(*form, folder, QStringLiteral("main-narrowed.png")) && saved;
        form->close();
    }
    FinalizeMain();
    FinalizeFramework();
    return saved ? 0 : 1;
}
