/*
 * Turns the message, check box and task dialog calls into a TDialogRequest and sends it through
 * TDialog::Ask. Without a usable GUI, Ask returns the request's default answer and writes message
 * texts to the event log and standard error. Otherwise it goes to the main thread, where a box the
 * user has silenced is answered by default and the rest are shown by the current presenter. The
 * presenter is a shared pointer that can be swapped, for a limited time through
 * TDialogPresenterGuard.
 */
#include "framework/Qev.UI.Dialogs.h"
#include "framework/Qev.UI.Dialogs_p.h"

#include "framework/Qev.CommandLine.h"
#include "framework/Qev.GlobalOptions.h"
#include "framework/Qev.UI.Form.h"
#include "framework/Qev.WindowsEventLog.h"
#include "platform/mainthread/MainThread.h"
#include "platform/registry/Registry.h"
#include "platform/rtl/Application.h"

#include <QApplication>

#include <atomic>
#include <unistd.h>

namespace {

// Null selects the built-in Qt presenter. The pointer does not own what it points to.
std::atomic<IDialogPresenter*> g_presenter{nullptr};

const QString DontShowAgainCaption = QStringLiteral("Diese Meldung nicht mehr anzeigen");

bool GuiAllowed()
{
    // Widgets need a QApplication; a plain QCoreApplication is a run without a GUI too.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return false;
    // A dialog on screen is a window someone answers in, also while the main window is not
    // shown yet (the settings that a command line opens): its questions are dialogs too.
    return TQevGlobalOptions::IsGuiAllowed() || (!NoGui() && IsMainThread() && QApplication::activeModalWidget());
}

QString StandardErrorPrefix(TDialogLogClass logClass)
{
    switch (logClass) {
    case TDialogLogClass::Error: return QStringLiteral("Fehler: ");
    case TDialogLogClass::Warning: return QStringLiteral("Warnung: ");
    case TDialogLogClass::Information: break;
    }
    return QStringLiteral("Information: ");
}

void WriteToStandardError(const QString& text)
{
    // One write, so that lines of concurrent callers never interleave.
    const QByteArray bytes = text.toUtf8();
    qsizetype written = 0;
    // A write may take fewer bytes than offered; the loop then goes on with the first byte not yet
    // written. An error ends it, and the rest of the text is dropped.
    while (written < bytes.size()) {
        const ssize_t n = ::write(STDERR_FILENO, bytes.constData() + written, size_t(bytes.size() - written));
        if (n <= 0)
            return;
        written += n;
    }
}

bool AsksAQuestion(const TDialogRequest& request)
{
    switch (request.Kind) {
    case TDialogKind::MessageDialog: return request.DlgType == TMsgDlgType::mtConfirmation;
    // The mask keeps bits 4 to 7, where the icon is coded, so other flags in the same value do not
    // disturb the comparison.
    case TDialogKind::MessageBoxCheck: return (request.IconFlags & 0xF0) == MB_ICONQUESTION;
    case TDialogKind::TaskDialog: return request.Icon == TTaskDialogIcon::tiQuestion;
    case TDialogKind::OpenDialog:
    case TDialogKind::SaveDialog:
    case TDialogKind::FolderDialog: break;
    }
    return false;
}

// File and folder dialogs are cancelled without a trace; other kinds are logged. A confirmation
// "Löschen?" with the default button mbNo goes to standard error as "Frage: Löschen?" followed by
// the note on the answer taken, and the caller gets mrNo.
TDialogAnswer AnswerWithoutGui(const TDialogRequest& request)
{
    const TDialogAnswer answer = DefaultAnswer(request);
    if (!IsFileDialog(request.Kind) && request.Kind != TDialogKind::FolderDialog) {
        const QString text = LogTextOf(request);
        const TDialogLogClass logClass = LogClassOf(request);
        TWindowsEventLog::LogError(text, int(logClass));
        QString plain = text;
        // LogTextOf joins title and text with a Windows line break, which a terminal does not
        // need.
        plain.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        // The event log keeps its classes; a reader of standard error is told a question as one.
        const QString prefix = AsksAQuestion(request) ? QStringLiteral("Frage: ") : StandardErrorPrefix(logClass);
        WriteToStandardError(prefix + plain + u'\n' + DialogsParts::AnswerTakenNote(request, answer));
    }
    return answer;
}

// Stands in for the shell's own memory of "don't show again" boxes.
QString DontShowAgainKey()
{
    return TQevGlobalOptions::DefaultRegPath() + QStringLiteral("\\DontShowMeThisDialogAgain");
}

QString DontShowAgainValueName(const TDialogRequest& request)
{
    // Without a name of its own a box is remembered by its text, so a changed wording, or a
    // different number inserted into it, makes it a new box that shows again.
    return request.RegValueName.isEmpty() ? request.Text : request.RegValueName;
}

bool IsSuppressed(const TDialogRequest& request)
{
    TRegistry registry(KEY_READ);
    // Only the existence of the value counts; its content "NO" is not looked at here.
    return registry.OpenKeyReadOnly(DontShowAgainKey()) && registry.ValueExists(DontShowAgainValueName(request));
}

void Suppress(const TDialogRequest& request)
{
    try {
        TRegistry registry;
        if (registry.OpenKey(DontShowAgainKey(), true))
            registry.WriteString(DontShowAgainValueName(request), QStringLiteral("NO"));
    } catch (const ERegistryException&) {
        // Not remembered: the box shows again next time, which is harmless.
    }
}

// Pairs ModalStarted with ModalFinished through its scope, so the second call is made even when
// the presenter throws.
class ModalBracket
{
public:
    ModalBracket() { Application().ModalStarted(); }
    ~ModalBracket() { Application().ModalFinished(); }
    ModalBracket(const ModalBracket&) = delete;
    ModalBracket& operator=(const ModalBracket&) = delete;
};

TDialogAnswer PresentOnMainThread(const TDialogRequest& request)
{
    const bool remembered = request.Kind == TDialogKind::MessageBoxCheck;
    // A silenced box returns before the modal bracket, so the application is not told of a modal
    // phase that never happens.
    if (remembered && IsSuppressed(request))
        return DefaultAnswer(request);
    TDialogAnswer answer;
    {
        ModalBracket bracket;
        answer = TDialog::Presenter().Present(request);
    }
    // The box is remembered whichever button closed it, and the button itself is not stored. If
    // the user ticks the box and presses No while the default is Yes, later calls return Yes.
    if (remembered && answer.VerificationChecked)
        Suppress(request);
    return answer;
}

} // namespace

// The switch has no default branch, so a compiler can warn when a button is added to the
// enumeration without a result here. A value outside the list gives mrNone.
TModalResult ModalResultOf(TMsgDlgBtn button)
{
    switch (button) {
    case TMsgDlgBtn::mbYes: return mrYes;
    case TMsgDlgBtn::mbNo: return mrNo;
    case TMsgDlgBtn::mbOK: return mrOk;
    case TMsgDlgBtn::mbCancel: return mrCancel;
    case TMsgDlgBtn::mbAbort: return mrAbort;
    case TMsgDlgBtn::mbRetry: return mrRetry;
    case TMsgDlgBtn::mbIgnore: return mrIgnore;
    case TMsgDlgBtn::mbAll: return mrAll;
    case TMsgDlgBtn::mbNoToAll: return mrNoToAll;
    case TMsgDlgBtn::mbYesToAll: return mrYesToAll;
    case TMsgDlgBtn::mbHelp: return mrHelp;
    case TMsgDlgBtn::mbClose: return mrClose;
    }
    return mrNone;
}

// Serves both runs without a GUI and silenced boxes. The check marks are passed through as the
// caller set them, so that an unasked question changes none of them. File and folder dialogs count
// as cancelled.
TDialogAnswer DefaultAnswer(const TDialogRequest& request)
{
    TDialogAnswer answer;
    answer.VerificationChecked = request.VerificationChecked;
    answer.Checked1 = request.Checked1;
    answer.Checked2 = request.Checked2;
    switch (request.Kind) {
    case TDialogKind::MessageDialog: answer.ModalResult = ModalResultOf(request.DefaultButton); break;
    case TDialogKind::MessageBoxCheck: answer.ModalResult = request.DefaultResult; break;
    case TDialogKind::TaskDialog: answer.ModalResult = request.DefaultTaskButton; break;
    case TDialogKind::OpenDialog:
    case TDialogKind::SaveDialog:
    case TDialogKind::FolderDialog: answer.ModalResult = mrCancel; break;
    }
    return answer;
}

TDialogLogClass LogClassOf(const TDialogRequest& request)
{
    switch (request.Kind) {
    case TDialogKind::MessageDialog:
        if (request.DlgType == TMsgDlgType::mtWarning)
            return TDialogLogClass::Warning;
        // Types other than warning and information, confirmations included, are logged as errors.
        // The question icons of the other two message kinds are logged as information instead.
        return request.DlgType == TMsgDlgType::mtInformation ? TDialogLogClass::Information
                                                             : TDialogLogClass::Error;
    case TDialogKind::MessageBoxCheck:
        switch (request.IconFlags & 0xF0) {
        case MB_ICONWARNING: return TDialogLogClass::Warning;
        case MB_ICONERROR: return TDialogLogClass::Error;
        default: return TDialogLogClass::Information;
        }
    case TDialogKind::TaskDialog:
        if (request.Icon == TTaskDialogIcon::tiWarning)
            return TDialogLogClass::Warning;
        return request.Icon == TTaskDialogIcon::tiError ? TDialogLogClass::Error
                                                        : TDialogLogClass::Information;
    case TDialogKind::OpenDialog:
    case TDialogKind::SaveDialog:
    case TDialogKind::FolderDialog: break;
    }
    return TDialogLogClass::Information;
}

QString LogTextOf(const TDialogRequest& request)
{
    return request.Title.isEmpty() ? request.Text : request.Title + QStringLiteral("\r\n") + request.Text;
}

TDialogAnswer TDialog::Ask(const TDialogRequest& request)
{
    if (!GuiAllowed())
        return AnswerWithoutGui(request);
    TDialogAnswer answer;
    // The lambda works on the local answer and the caller's request by reference, so this relies
    // on Synchronize returning only after the lambda has run.
    Synchronize([&] { answer = PresentOnMainThread(request); });
    return answer;
}

TModalResult TDialog::ShowMessageDialog(const QString& title, const QString& msg, TMsgDlgType dlgType,
                                        TMsgDlgButtons buttons, TMsgDlgBtn defaultButton)
{
    TDialogRequest request;
    request.Kind = TDialogKind::MessageDialog;
    request.Title = title;
    request.Text = msg;
    request.DlgType = dlgType;
    request.Buttons = buttons;
    request.DefaultButton = defaultButton;
    return Ask(request).ModalResult;
}

TModalResult TDialog::ShowMessage(const QString& msg, TMsgDlgType dlgType, TMsgDlgButtons buttons,
                                  TMsgDlgBtn defaultButton, int helpContext)
{
    for (;;) {
        const TModalResult result = ShowMessageDialog(QString(), msg, dlgType, buttons, defaultButton);
        // Help is not a final answer when there is a topic for it: the topic is shown and the same
        // question is asked again. With a help context of 0 or below the caller receives mrHelp
        // itself.
        if (result != mrHelp || helpContext <= 0)
            return result;
        // Context 0 is the fallback when the backend reports that it could not show the wanted
        // topic.
        if (!TQEVForm::HelpBackend().ShowContext(helpContext))
            TQEVForm::HelpBackend().ShowContext(0);
    }
}

TModalResult TDialog::Show(const QString& msg, TMsgDlgType dlgType, TMsgDlgButtons buttons,
                           TMsgDlgBtn defaultButton)
{
    return ShowMessage(msg, dlgType, buttons, defaultButton);
}

int TDialog::ShowMessageBoxCheck(const QString& text, unsigned iconFlags, unsigned buttonFlags,
                                 int defaultResult, const QString& regValueName)
{
    TDialogRequest request;
    request.Kind = TDialogKind::MessageBoxCheck;
    request.Text = text;
    request.IconFlags = iconFlags;
    request.ButtonFlags = buttonFlags;
    request.DefaultResult = defaultResult;
    request.RegValueName = regValueName;
    // The check mark under this caption is what PresentOnMainThread reads to silence the box.
    request.VerificationText = DontShowAgainCaption;
    return Ask(request).ModalResult;
}

int TDialog::ShowTaskDialog(const QString& text, TTaskDialogIcon icon, TCommonButtons commonButtons,
                            int defaultButton, const QString& verificationText, bool& verificationChecked,
                            const QStringList& customButtons, bool allowCancel)
{
    TDialogRequest request;
    request.Kind = TDialogKind::TaskDialog;
    request.Text = text;
    request.Icon = icon;
    request.CommonButtons = commonButtons;
    request.DefaultTaskButton = defaultButton;
    request.VerificationText = verificationText;
    request.VerificationChecked = verificationChecked;
    request.CustomButtons = customButtons;
    request.AllowCancel = allowCancel;
    const TDialogAnswer answer = Ask(request);
    // The parameter works both ways: it sets the initial check mark and receives the final one.
    // Without a GUI it comes back unchanged.
    verificationChecked = answer.VerificationChecked;
    return answer.ModalResult;
}

IDialogPresenter& TDialog::Presenter()
{
    // Made on the first call, even when another presenter is set, and kept until the program ends,
    // so the returned reference stays valid. For a presenter that was set, whoever set it must
    // keep it alive while dialogs may use it.
    static TQtDialogPresenter qtPresenter;
    IDialogPresenter* presenter = g_presenter.load();
    return presenter ? *presenter : qtPresenter;
}

IDialogPresenter* TDialog::SetPresenter(IDialogPresenter* presenter)
{
    // Exchanging in one step returns exactly the pointer that was replaced. Null as the result
    // means that the built-in presenter was in use, and passing null brings it back.
    return g_presenter.exchange(presenter);
}

// Guards may be nested but must end in reverse order, since each puts back what it found: with A
// set and then B, ending B's guard restores A, and ending A's restores the first state. The
// presenter must outlive its guard.
TDialogPresenterGuard::TDialogPresenterGuard(IDialogPresenter& presenter)
    : m_previous(TDialog::SetPresenter(&presenter))
{
}

TDialogPresenterGuard::~TDialogPresenterGuard()
{
    TDialog::SetPresenter(m_previous);
}
