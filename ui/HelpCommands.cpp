/*
 * Connects the program's help actions, F1 and the dialogs' help buttons to the help pages and the
 * PDF manual. A form names its page through the dynamic properties "HelpContext" and
 * "HelpKeyword", which HelpPageOf resolves. THelpCommands sets the application's help file first,
 * then connects and enables the actions, and finally filters the application's events for F1.
 */
#include "ui/HelpCommands.h"

#include "framework/Qev.SystemUtils.h"
#include "framework/Qev.UI.Dialogs.h"
#include "framework/Qev.UI.Form.h"
#include "payments/VelmoOptions.h"
#include "platform/rtl/Application.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QFileInfo>
#include <QKeyEvent>
#include <QWidget>

namespace {

// Keywords used both to enable an action and to open its page, so the two cannot drift apart.
const QString IndexKeyword = QStringLiteral("Inhalt");
const QString FaqKeyword = QStringLiteral("faq");

QString HelpFolder()
{
    return ProgramResourcesFolder() + QStringLiteral("help/");
}

} // namespace

QString HelpMapFile()
{
    return HelpFolder() + QStringLiteral("velmo.hlpmap");
}

QString ManualFile()
{
    return HelpFolder() + QStringLiteral("Velmo-Handbuch.pdf");
}

// An unset context reads as 0 and goes on to the keyword. A form with context 30 tries page 30,
// then its keyword, then context 0, the contents.
QString HelpPageOf(const QWidget& form)
{
    const int context = form.property("HelpContext").toInt();
    const QString keyword = form.property("HelpKeyword").toString();
    QString page = context >= 1 ? THtmlHelpBackend::ContextPage(context) : QString();
    if (page.isEmpty())
        page = THtmlHelpBackend::KeywordPage(keyword);
    return page.isEmpty() ? THtmlHelpBackend::ContextPage(0) : page;
}

// The enabling is decided once, here, so the dialog's help properties must be set before. With the
// dialog as context object the connection ends when the dialog is destroyed.
void ConnectHelpButton(QAbstractButton& button, QWidget& dialog)
{
    button.setEnabled(!HelpPageOf(dialog).isEmpty());
    QObject::connect(&button, &QAbstractButton::clicked, &dialog, [&dialog] { TQEVForm::ShowChmHelp(&dialog); });
}

// Keeps a reference to the caller's action table, which must outlive this object. Names missing
// from the table are skipped.
THelpCommands::THelpCommands(QWidget& window, const QHash<QString, QAction*>& actions)
    : QObject(&window), m_window(window), m_actions(actions)
{
    Application().SetHelpFile(HelpMapFile());
    if (window.property("HelpKeyword").toString().isEmpty())
        window.setProperty("HelpKeyword", QStringLiteral("Hauptfenster"));
    const auto on = [this](const char* name, auto handler) {
        if (QAction* action = m_actions.value(QString::fromLatin1(name)))
            connect(action, &QAction::triggered, this, handler);
    };
    on("HelpInhalt", &THelpCommands::ShowContents);
    on("HelpIndex", &THelpCommands::ShowIndex);
    on("ActionFAQ", &THelpCommands::ShowFaq);
    on("ActionManual", [this] { OpenManual(); });
    UpdateActions();
    qApp->installEventFilter(this);
}

void THelpCommands::UpdateActions()
{
    const auto enable = [this](const char* name, bool enabled) {
        if (QAction* action = m_actions.value(QString::fromLatin1(name)))
            action->setEnabled(enabled);
    };
    enable("HelpInhalt", !THtmlHelpBackend::ContextPage(0).isEmpty());
    enable("HelpIndex", !THtmlHelpBackend::KeywordPage(IndexKeyword).isEmpty());
    enable("ActionFAQ", !THtmlHelpBackend::KeywordPage(FaqKeyword).isEmpty());
    enable("ActionManual", QFileInfo::exists(ManualFile()));
}

void THelpCommands::ShowContents()
{
    TQEVForm::HelpBackend().ShowContext(0);
}

void THelpCommands::ShowIndex()
{
    TQEVForm::HelpBackend().ShowKeyword(IndexKeyword);
}

void THelpCommands::ShowFaq()
{
    TQEVForm::HelpBackend().ShowKeyword(FaqKeyword);
}

void THelpCommands::OpenManual()
{
    const QString manual = ManualFile();
    // Holds the path by value, since it is also handed to ShellOpen as a callback.
    const auto cannotOpen = [manual] {
        TDialog::ShowMessage(QStringLiteral("Das Handbuch \"%1\" konnte nicht geöffnet werden: Auf diesem Rechner ist "
                                            "kein Programm zum Anzeigen von PDF-Dateien eingerichtet.")
                                 .arg(manual),
                             TMsgDlgType::mtError, {TMsgDlgBtn::mbOK}, TMsgDlgBtn::mbOK);
    };
    if (!QFileInfo::exists(manual)) {
        TDialog::ShowMessage(QStringLiteral("Das Handbuch \"%1\" wurde nicht gefunden.").arg(manual), TMsgDlgType::mtError,
                             {TMsgDlgBtn::mbOK}, TMsgDlgBtn::mbOK);
        return;
    }
    // Results from 0 to 32 count as failure, as with ShellExecute; 33 and above, and negative
    // values, give no message here.
    const int result = TExecute::ShellOpen(manual, cannotOpen);
    if (result >= 0 && result <= 32)
        cannotOpen();
}

bool THelpCommands::eventFilter(QObject* watched, QEvent* event)
{
    // A key goes to the focused control, or to the window when nothing has the focus.
    if (event->type() != QEvent::KeyPress || !watched->isWidgetType())
        return false;
    // The cast is sound because the event type was checked above. F1 with a modifier, such as
    // Shift+F1, passes through; a handled F1 is consumed, so it does not travel on to parent
    // widgets.
    const auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() != Qt::Key_F1 || key->modifiers() != Qt::NoModifier || Application().HelpFile().isEmpty())
        return false;
    TQEVForm::ShowChmHelp(watched);
    return true;
}
