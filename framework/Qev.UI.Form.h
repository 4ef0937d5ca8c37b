#pragma once
// TQEVForm, the base of the main window and of most dialogs: window placement remembered in
// the options (with the registry as fallback), the command-line hook of the main window,
// hiding for runs without a GUI, help lookup, support hot keys, one answer per session
// end, and a balloon tip for controls. Main thread only. Create forms through
// TQEVForm::Create, which runs DoCreate once the form is fully constructed.
//
// On Linux: Wayland cannot place windows (sizes still work); the named mutex is a shared
// flock on "$XDG_RUNTIME_DIR/<title>.lock"; help pages open in the desktop's browser, or in the
// program's own help window where the desktop cannot open them.

#include "framework/Qev.UI.HelpBackend.h"

#include <QByteArray>
#include <QMainWindow>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QEventLoop;
class QSessionManager;

enum class TUpdateActionLevel { ualFull, ualQuick, ualRepaint, ualConfigChanged };

using TStatusUpdateEvent =
    std::function<void(QObject* sender, TUpdateActionLevel pUpdateLevel, const QString& pHintText)>;

enum class TFormBorderStyle { bsNone, bsSingle, bsSizeable, bsDialog, bsToolWindow, bsSizeToolWin };

/// The Windows WINDOWPLACEMENT record, kept because the registry fallback stores its 44
/// bytes (little-endian). Rectangles have their right and bottom edges outside.
struct TWindowPlacement
{
    static constexpr int ByteSize = 44;
    static constexpr int SW_SHOWNORMAL = 1;
    static constexpr int SW_SHOWMINIMIZED = 2;
    static constexpr int SW_SHOWMAXIMIZED = 3;

    qint32 length = ByteSize;
    qint32 flags = 0;
    qint32 showCmd = SW_SHOWNORMAL;
    QPoint ptMinPosition{-1, -1};
    QPoint ptMaxPosition{-1, -1};
    qint32 Left = 0;
    qint32 Top = 0;
    qint32 Right = 0;
    qint32 Bottom = 0;

    QByteArray ToBytes() const;
    /// Bytes laid over Base: a shorter value changes only the fields it covers.
    static TWindowPlacement FromBytes(const QByteArray& bytes, const TWindowPlacement& base);
    QRect NormalRect() const { return QRect(Left, Top, Right - Left, Bottom - Top); }
    void SetNormalRect(const QRect& rect);
    bool operator==(const TWindowPlacement&) const = default;
};

/// The one-shot memory of a session-end answer: the close that follows the query uses it
/// instead of asking again; a cancelled session end forgets it.
class TSessionEndMemory
{
public:
    /// Asks CloseQuery and remembers its answer.
    bool Query(const std::function<bool()>& closeQuery);
    /// Ending false: the session goes on, so the next close asks again.
    void SessionEnded(bool ending);
    /// The remembered answer, once.
    std::optional<bool> TakeAnswer();

    bool SessionEndQueried = false;
    bool SessionEndAnswer = false;
};

class TQEVForm : public QMainWindow
{
    Q_OBJECT
    Q_PROPERTY(bool DesktopFont READ DesktopFont WRITE SetDesktopFont)

public:
    explicit TQEVForm(QWidget* parent = nullptr);
    ~TQEVForm() override;

    /// Constructs a form and runs its DoCreate; the way every form is made.
    template <typename Form, typename... Args>
    static std::unique_ptr<Form> Create(Args&&... args)
    {
        auto form = std::make_unique<Form>(std::forward<Args>(args)...);
        form->DoCreate();
        return form;
    }

    /// The main form: the first form created while there was none.
    static TQEVForm* MainForm();
    bool IsMainForm() const { return MainForm() == this; }

    bool DesktopFont() const { return m_desktopFont; }
    void SetDesktopFont(bool value);
    TFormBorderStyle BorderStyle() const { return m_borderStyle; }
    void SetBorderStyle(TFormBorderStyle value) { m_borderStyle = value; }

    TStatusUpdateEvent OnStatusUpdate;
    std::function<void(QObject* sender)> OnCreate;
    std::function<void(QObject* sender)> OnShow;
    std::function<void(QObject* sender)> OnClose;
    std::function<void(QObject* sender, bool& canClose)> OnCloseQuery;

    /// Placement is saved on close while this is set.
    bool SavePlacement = true;

    virtual void DoCreate();
    virtual bool CloseQuery();
    /// Runs a local event loop, application-modal, until ModalResult is set or the form
    /// closes (then mrCancel); the splash goes first.
    virtual int ShowModal();
    /// The command-line hook: the framework's start-up switches; the main window adds its own.
    virtual void HandleCommandLine();
    virtual void DoStatusUpdate(TUpdateActionLevel pUpdateLevel, const QString& pHintText);
    /// Opens the options file for editing.
    virtual void OpenConfigFile();
    virtual void HelpButtonClick(QObject* sender);
    virtual void ShowHelp(QObject* sender);
    virtual void ShowHint(QObject* sender);

    int ModalResult() const { return m_modalResult; }
    void SetModalResult(int value);
    void Maximize();

    bool SaveWindowPlacement();
    bool RestoreWindowPlacement();
    TWindowPlacement WindowPlacement() const;
    void SetWindowPlacement(const TWindowPlacement& placement);

    /// Session end through the desktop's session manager; public so that it can be driven.
    /// The query asks CloseQuery while SessionEnding() is true and remembers its answer.
    bool QueryEndSession();
    void EndSession(bool ending);
    const TSessionEndMemory& SessionEnd() const { return m_sessionEnd; }
    /// A session end or a termination signal is being answered: no question may be asked.
    bool SessionEnding() const { return m_sessionEnding; }
    /// The session manager's commit and save requests: the session-end query (without a
    /// question) and the options written.
    void SaveForSessionEnd();
    /// A close that asks nothing (a termination signal to the main form): open modal
    /// dialogs are closed first, then the window, then the event loop ends.
    void CloseUnasked();

    /// Help lookup for a control (climbing to its parent while it has no help), an action
    /// or, otherwise, the focused control; raises EInvalidOperation without a help file.
    /// Contexts and keywords are the dynamic properties "HelpContext" and "HelpKeyword".
    static void ShowChmHelp(QObject* sender);

    /// Installs a help backend (null: the HTML pages) and returns the previous one.
    static IHelpBackend* SetHelpBackend(IHelpBackend* backend);
    /// The installed help backend.
    static IHelpBackend& HelpBackend();
    /// The right edge of the work area of the screen nearest to a form; replaceable,
    /// because the main form opens maximised on work areas up to 800 pixels.
    using TWorkAreaRight = std::function<int(const QWidget& form)>;
    static TWorkAreaRight SetWorkAreaRight(TWorkAreaRight function);
    /// That right edge for Form, through the function installed.
    static int WorkAreaRightOf(const QWidget& form);
    /// Switches the crash reporter off when the main form closes; the crash-report set-up
    /// fills it in.
    static void SetCrashReporterSwitchOff(std::function<void()> hook);
    /// The process-wide lock that marks the program as running (held for the process's life).
    static QString RunningLockPath();

protected:
    /// Called before the focused control's key handling (key preview).
    virtual void KeyDown(QKeyEvent* event);

    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void DoShow();
    bool TakesPartInPlacement() const;
    QString PlacementKey() const;
    bool RestoreFromOptions(const TWindowPlacement& current);
    bool RestoreFromRegistry(const TWindowPlacement& current);
    bool SaveToRegistry(const TWindowPlacement& placement);
    bool BelongsToThisForm(QObject* watched) const;
    bool TranslateAppCommand(QObject* watched, QEvent* event);
    void SwitchCrashReporterOff();
    /// HandleCommandLine, marked as running for CloseUnasked.
    void RunCommandLineHook();

    bool m_desktopFont = false;
    TFormBorderStyle m_borderStyle = TFormBorderStyle::bsSizeable;
    bool m_created = false;
    int m_modalResult = 0;
    QEventLoop* m_modalLoop = nullptr;
    TSessionEndMemory m_sessionEnd;
    bool m_sessionEnding = false;
    bool m_runningCommandLine = false;
    static constexpr int MaxModalCloseTries = 40;
    static constexpr int ModalCloseRetryMs = 50;
    int m_modalCloseTries = 0;
};

/// The hint hide pause for balloon tips, in ms (30000 once a form has been shown).
int HintHidePause();

/// A balloon tip for Control (Icon: 0 none, 1 information, 2 warning, 3 error). Shown again
/// for the same control once its earlier balloon has gone; nothing while it still shows.
void ShowBalloonHint(QWidget* control, const QString& title, const QString& text, int maxWidth, int icon);

struct TBalloonLook
{
    /// How long it shows, in ms; -1: the hint hide pause.
    int Duration = -1;
    /// A picture resource shown before the title instead of the icon sign; "" none.
    QString Picture;
    /// The balloon of an edit takes the focus and the mouse pointer to its control.
    bool TakeFocus = true;
};
void ShowBalloonHint(QWidget* control, const QString& title, const QString& text, int maxWidth, int icon,
                     const TBalloonLook& look);
