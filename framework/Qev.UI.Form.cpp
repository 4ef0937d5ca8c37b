/*
 * Carries a form through creation, showing, modal running, closing and help, and keeps its
 * placement between runs. The first form constructed becomes the main form, which reports to
 * Application, runs the command line and answers termination signals. DoShow restores the
 * placement before OnShow runs, and closeEvent saves it once CloseQuery has agreed; the global
 * options hold it, or the registry when there are none. Session end and signals pass through the
 * same CloseQuery, with m_sessionEnding set meanwhile. The balloon tips at the end are built on
 * Qt's tool tips and share the hint pause that DoShow raises.
 */
#include "framework/Qev.UI.Form.h"

#include "framework/Qev.CommandLine.h"
#include "framework/Qev.Debug.h"
#include "framework/Qev.Exceptions.h"
#include "framework/Qev.GlobalOptions.h"
#include "framework/Qev.SystemUtils.h"
#include "framework/Qev.UI.Dialogs.h"
#include "framework/Qev.UI.SplashScreen.h"
#include "platform/mainthread/TerminationSignals.h"
#include "platform/registry/Registry.h"
#include "platform/rtl/Application.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/FileName.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QRegularExpression>
#include <QScreen>
#include <QSessionManager>
#include <QStandardPaths>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QToolTip>
#include <QtEndian>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

// Set by the first form constructed and cleared by its destructor; the next form constructed after
// that takes the place.
TQEVForm* g_mainForm = nullptr;
// Not owned: only the pointer is kept, so a backend must live until SetHelpBackend replaces it.
// Null selects the built-in HTML backend.
IHelpBackend* g_helpBackend = nullptr;
std::function<void()> g_crashReporterSwitchOff;
// Milliseconds a balloon stays when its look names no duration; DoShow raises it to 30000.
int g_hintHidePause = 2500;

int ScreenWorkAreaRight(const QWidget& form)
{
    const QScreen* screen = form.screen() ? form.screen() : QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry().x() + screen->availableGeometry().width() : 0;
}

TQEVForm::TWorkAreaRight& WorkAreaRight()
{
    static TQEVForm::TWorkAreaRight function = ScreenWorkAreaRight;
    return function;
}

void HoldRunningLock()
{
    // Marks the program as running for the process's life; a second instance is not refused.
    static const int descriptor = [] {
        const QByteArray path = QFile::encodeName(TQEVForm::RunningLockPath());
        // The descriptor stays open until the process ends, when the system drops the lock with
        // it. O_CLOEXEC keeps a started child program from holding the lock on after that.
        const int fd = ::open(path.constData(), O_RDONLY | O_CREAT | O_CLOEXEC, 0600);
        // Several instances can hold a shared lock at once, and LOCK_NB keeps the start from
        // waiting for an exclusive holder. Neither a failed open nor a failed lock stops the
        // program.
        if (fd >= 0)
            ::flock(fd, LOCK_SH | LOCK_NB);
        return fd;
    }();
    Q_UNUSED(descriptor);
}

// Runs a function at the end of a scope, also when an exception leaves it. The function must not
// throw, since an exception out of a destructor ends the program. Copying is ruled out because
// each copy would run the function again.
template <typename Fn>
class Finally
{
public:
    explicit Finally(Fn fn) : m_fn(std::move(fn)) {}
    ~Finally() { m_fn(); }
    Finally(const Finally&) = delete;
    Finally& operator=(const Finally&) = delete;

private:
    Fn m_fn;
};

void PutInt32(QByteArray& bytes, int offset, qint32 value)
{
    qToLittleEndian(value, bytes.data() + offset);
}

qint32 Int32At(const QByteArray& bytes, int offset)
{
    return qFromLittleEndian<qint32>(bytes.constData() + offset);
}

// A null object, a missing property and a property of 0 all read as 0, so ShowChmHelp can pass
// focusWidget() without a test.
int HelpContextOf(const QObject* object)
{
    return object ? object->property("HelpContext").toInt() : 0;
}

QString HelpKeywordOf(const QObject* object)
{
    return object ? object->property("HelpKeyword").toString() : QString();
}

/// The page control that has the focus, when one has.
QTabWidget* ActivePageControl()
{
    QWidget* focus = QApplication::focusWidget();
    if (auto* tabs = qobject_cast<QTabWidget*>(focus))
        return tabs;
    // After a click on a tab the focus may lie on the bar, whose parent is the page control.
    return qobject_cast<QTabBar*>(focus) ? qobject_cast<QTabWidget*>(focus->parentWidget()) : nullptr;
}

} // namespace

// ---- window placement record ----------------------------------------------------------

QByteArray TWindowPlacement::ToBytes() const
{
    // Eleven four-byte little-endian fields fill bytes 0 to 43: ptMinPosition starts at 12,
    // ptMaxPosition at 20 and the edges at 28. FromBytes reads the same offsets, so the two must
    // change together.
    QByteArray bytes(ByteSize, '\0');
    const qint32 fields[] = {length, flags, showCmd, qint32(ptMinPosition.x()), qint32(ptMinPosition.y()),
                             qint32(ptMaxPosition.x()), qint32(ptMaxPosition.y()), Left, Top, Right, Bottom};
    for (int i = 0; i < 11; ++i)
        PutInt32(bytes, 4 * i, fields[i]);
    return bytes;
}

TWindowPlacement TWindowPlacement::FromBytes(const QByteArray& bytes, const TWindowPlacement& base)
{
    // Base supplies whatever Bytes is too short to hold: with 28 bytes given, the four edges come
    // from Base. Longer input is cut at ByteSize, so the reads below stay inside the record.
    QByteArray laid = base.ToBytes();
    laid.replace(0, qMin<qsizetype>(bytes.size(), ByteSize), bytes.left(ByteSize));
    TWindowPlacement placement;
    placement.length = Int32At(laid, 0);
    placement.flags = Int32At(laid, 4);
    placement.showCmd = Int32At(laid, 8);
    placement.ptMinPosition = QPoint(Int32At(laid, 12), Int32At(laid, 16));
    placement.ptMaxPosition = QPoint(Int32At(laid, 20), Int32At(laid, 24));
    placement.Left = Int32At(laid, 28);
    placement.Top = Int32At(laid, 32);
    placement.Right = Int32At(laid, 36);
    placement.Bottom = Int32At(laid, 40);
    return placement;
}

// Right and Bottom lie one past QRect's own right() and bottom(): x 10 with width 100 gives Left
// 10 and Right 110.
void TWindowPlacement::SetNormalRect(const QRect& rect)
{
    Left = rect.x();
    Top = rect.y();
    Right = rect.x() + rect.width();
    Bottom = rect.y() + rect.height();
}

// ---- session end ----------------------------------------------------------------------

bool TSessionEndMemory::Query(const std::function<bool()>& closeQuery)
{
    // Cleared before asking, because the form's CloseQuery looks at TakeAnswer first and would
    // return an old answer instead of asking. If closeQuery throws, no answer is left behind
    // either.
    SessionEndQueried = false;
    SessionEndAnswer = closeQuery();
    SessionEndQueried = true;
    return SessionEndAnswer;
}

void TSessionEndMemory::SessionEnded(bool ending)
{
    // A cancelled session end drops the answer, so that the next close asks again; when the
    // session does end, it is kept for the close that follows.
    if (!ending)
        SessionEndQueried = false;
}

std::optional<bool> TSessionEndMemory::TakeAnswer()
{
    if (!SessionEndQueried)
        return std::nullopt;
    // The answer serves one close only; the one after it asks anew.
    SessionEndQueried = false;
    return SessionEndAnswer;
}

// ---- the form -------------------------------------------------------------------------

TQEVForm::TQEVForm(QWidget* parent)
    : QMainWindow(parent)
{
    HoldRunningLock();
    if (!g_mainForm) {
        g_mainForm = this;
        // The second flag stays false until showEvent; hideEvent takes it back.
        Application().SetMainFormState(true, false);
    }
    // Key preview: the form sees its controls' keys first.
    qApp->installEventFilter(this);
    // Each form connects to both signals, but whether it is the main form is tested when the
    // signal arrives. With this as the context object, the connection ends with the form.
    for (auto request : {&QGuiApplication::commitDataRequest, &QGuiApplication::saveStateRequest})
        connect(qApp, request, this, [this](QSessionManager&) {
            if (IsMainForm())
                SaveForSessionEnd();
        });
    // The handler captures this and must not outlive the form, so the destructor installs null in
    // its place.
    if (IsMainForm())
        TTerminationSignals::Install([this](int) { CloseUnasked(); });
}

TQEVForm::~TQEVForm()
{
    if (IsMainForm()) {
        // Still caught, so that a late signal cannot cut the shut-down short.
        TTerminationSignals::Install(nullptr);
        // closeEvent calls this as well, so the hook has to bear a second call.
        SwitchCrashReporterOff();
        g_mainForm = nullptr;
        Application().SetMainFormState(false, false);
    }
}

TQEVForm* TQEVForm::MainForm()
{
    return g_mainForm;
}

void TQEVForm::SetDesktopFont(bool value)
{
    m_desktopFont = value;
    if (value)
        setFont(QFontDatabase::systemFont(QFontDatabase::GeneralFont));
}

void TQEVForm::DoCreate()
{
    if (m_created)
        return;
    // Set before OnCreate, so that neither a handler that comes back here nor one that throws
    // makes it run twice.
    m_created = true;
    if (OnCreate)
        OnCreate(this);
    // A help file not found under its name as given, for a relative name from the current folder,
    // is taken to lie in the program's folder.
    const QString helpFile = Application().HelpFile();
    if (!helpFile.isEmpty() && !QFileInfo::exists(helpFile))
        Application().SetHelpFile(ExtractFilePath(ParamStr(0)) + helpFile);
    // Under NOGUI the window is kept hidden, so the command line, which DoShow runs for a shown
    // main form, is run here.
    if (FindCmdLineSwitch(QStringLiteral("NOGUI"))) {
        HideApplicationForNoGui();
        setVisible(false);
        if (IsMainForm())
            RunCommandLineHook();
    }
}

void TQEVForm::showEvent(QShowEvent* event)
{
    // A spontaneous event comes from the windowing system, as when a minimised window returns;
    // restoring the placement and OnShow belong only to a show made by the program.
    if (!event->spontaneous())
        DoShow();
    QMainWindow::showEvent(event);
    if (IsMainForm())
        Application().SetMainFormState(true, true);
}

void TQEVForm::DoShow()
{
    // The splash goes and OnShow runs whatever happened before; a failure then travels on
    // to the last resort (never out of a destructor, which would end the program).
    std::exception_ptr failure;
    try {
        if (m_borderStyle != TFormBorderStyle::bsDialog) {
            // Without a stored placement, the main form starts maximised on a small screen: a work
            // area ending at 800 does so, one ending at 1024 leaves the size alone. A restored
            // placement is never overruled.
            const bool restored = RestoreWindowPlacement();
            if (!restored && IsMainForm() && WorkAreaRight()(*this) <= 800)
                setWindowState(windowState() | Qt::WindowMaximized);
        }
        if (IsMainForm())
            RunCommandLineHook();
        if (m_desktopFont)
            SetDesktopFont(true);
        g_hintHidePause = 30000;
    } catch (...) {
        failure = std::current_exception();
    }
    TSplashScreen::Hide(150);
    if (OnShow)
        OnShow(this);
    if (failure)
        std::rethrow_exception(failure);
}

void TQEVForm::hideEvent(QHideEvent* event)
{
    QMainWindow::hideEvent(event);
    // A hide that comes from the windowing system must not end a modal run.
    if (event->spontaneous())
        return;
    if (IsMainForm())
        Application().SetMainFormState(true, false);
    if (m_modalLoop) {
        // A form hidden with no result set, as by the title bar's close button, counts as
        // cancelled. ShowModal clears m_modalLoop around its own close(), so the result set by
        // SetModalResult passes by here untouched.
        if (m_modalResult == mrNone)
            m_modalResult = mrCancel;
        m_modalLoop->quit();
    }
}

void TQEVForm::closeEvent(QCloseEvent* event)
{
    if (!CloseQuery()) {
        event->ignore();
        return;
    }
    // Saved while the window still stands as the user left it, before OnClose can change it.
    if (SavePlacement && m_borderStyle != TFormBorderStyle::bsDialog)
        SaveWindowPlacement();
    if (IsMainForm())
        SwitchCrashReporterOff();
    if (OnClose)
        OnClose(this);
    QMainWindow::closeEvent(event);
}

bool TQEVForm::CloseQuery()
{
    // An answer stored by QueryEndSession replaces the question, so the user is not asked twice
    // for one session end.
    if (const std::optional<bool> answer = m_sessionEnd.TakeAnswer())
        return *answer;
    bool canClose = true;
    if (OnCloseQuery)
        OnCloseQuery(this, canClose);
    return canClose;
}

// Shows the form and runs a nested event loop until it is hidden. SetModalResult ends the loop
// early, and the form is then closed from here; if CloseQuery refuses, the result goes back to
// mrNone and the loop runs on.
int TQEVForm::ShowModal()
{
    TSplashScreen::Hide(0);
    m_modalResult = mrNone;
    setWindowModality(Qt::ApplicationModal);
    Application().ModalStarted();
    // Clears the pointer also when an exception leaves: loop is local, and a later hideEvent or
    // SetModalResult would otherwise call quit on an object that is gone.
    Finally finished([this] {
        m_modalLoop = nullptr;
        setWindowModality(Qt::NonModal);
        Application().ModalFinished();
    });
    QEventLoop loop;
    m_modalLoop = &loop;
    show();
    // Tested before the first exec too: if the form was hidden during show(), no later hide would
    // come to end the loop.
    while (isVisible()) {
        loop.exec(QEventLoop::DialogExec);
        if (!isVisible())
            break;
        // A modal result ends the loop; the form closes unless CloseQuery refuses.
        m_modalLoop = nullptr;
        const bool closed = close();
        m_modalLoop = &loop;
        if (!closed)
            m_modalResult = mrNone;
    }
    return m_modalResult;
}

// Outside a modal run the value is only stored, until the next ShowModal resets it. Within one,
// mrNone leaves the loop running and another value ends it.
void TQEVForm::SetModalResult(int value)
{
    m_modalResult = value;
    if (value != mrNone && m_modalLoop)
        m_modalLoop->quit();
}

void TQEVForm::HandleCommandLine()
{
    TCommandLineParser::HandleStartupSwitches();
}

void TQEVForm::DoStatusUpdate(TUpdateActionLevel pUpdateLevel, const QString& pHintText)
{
    if (OnStatusUpdate)
        OnStatusUpdate(this, pUpdateLevel, pHintText);
}

void TQEVForm::OpenConfigFile()
{
    TQevGlobalOptions* options = TQevGlobalOptions::Instance();
    if (options && options->HasFileName())
        TExecute::ShellExecute(this, QStringLiteral("edit"), options->FileName(), QString(), QString(), SW_SHOWNORMAL);
}

void TQEVForm::HelpButtonClick(QObject*)
{
    ShowHelp(this);
}

void TQEVForm::ShowHelp(QObject* sender)
{
    ShowChmHelp(sender);
}

void TQEVForm::ShowHint(QObject*)
{
}

void TQEVForm::Maximize()
{
    // Going through the placement keeps the normal rectangle: it is read here and set again before
    // the maximised state, so the window can return to its old size.
    TWindowPlacement placement = WindowPlacement();
    placement.showCmd = TWindowPlacement::SW_SHOWMAXIMIZED;
    SetWindowPlacement(placement);
}

// ---- placement ------------------------------------------------------------------------

TWindowPlacement TQEVForm::WindowPlacement() const
{
    TWindowPlacement placement;
    const Qt::WindowStates state = windowState();
    // Minimised is tested first, since a window minimised from the maximised state carries both
    // flags.
    placement.showCmd = state & Qt::WindowMinimized   ? TWindowPlacement::SW_SHOWMINIMIZED
                        : state & Qt::WindowMaximized ? TWindowPlacement::SW_SHOWMAXIMIZED
                                                      : TWindowPlacement::SW_SHOWNORMAL;
    // For a maximised or minimised window this is the rectangle it returns to, not the one it
    // fills now; the current geometry steps in when Qt has no valid one.
    placement.SetNormalRect(normalGeometry().isValid() ? normalGeometry() : geometry());
    return placement;
}

void TQEVForm::SetWindowPlacement(const TWindowPlacement& placement)
{
    // An invalid rectangle leaves the geometry alone, and only the state is applied. The geometry
    // comes before the state, so that it is the size a maximised window goes back to.
    const QRect normal = placement.NormalRect();
    if (normal.isValid())
        setGeometry(normal);
    // Only these two bits are replaced; others, such as full screen, stay as they are.
    Qt::WindowStates state = windowState() & ~(Qt::WindowMinimized | Qt::WindowMaximized);
    if (placement.showCmd == TWindowPlacement::SW_SHOWMAXIMIZED)
        state |= Qt::WindowMaximized;
    else if (placement.showCmd == TWindowPlacement::SW_SHOWMINIMIZED)
        state |= Qt::WindowMinimized;
    setWindowState(state);
}

// Saving and restoring both ask this, so a border style left out here is neither written nor read.
bool TQEVForm::TakesPartInPlacement() const
{
    return m_borderStyle == TFormBorderStyle::bsSingle || m_borderStyle == TFormBorderStyle::bsSizeable
           || m_borderStyle == TFormBorderStyle::bsSizeToolWin;
}

// Forms with the same object name share one stored placement, and a renamed form no longer finds
// its old one.
QString TQEVForm::PlacementKey() const
{
    return objectName() + QStringLiteral("WindowPlacement");
}

bool TQEVForm::SaveWindowPlacement()
{
    if (!TakesPartInPlacement())
        return false;
    TWindowPlacement placement = WindowPlacement();
    // A program that closed minimised must not start minimised.
    if (placement.showCmd == TWindowPlacement::SW_SHOWMINIMIZED)
        placement.showCmd = TWindowPlacement::SW_SHOWNORMAL;
    // The registry is written only when there are no options, although restoring also tries it
    // when the options hold no placement.
    TQevGlobalOptions* options = TQevGlobalOptions::Instance();
    if (!options)
        return SaveToRegistry(placement);
    const QString key = PlacementKey();
    options->WriteInteger(key + QStringLiteral(".length"), placement.length);
    options->WriteInteger(key + QStringLiteral(".flags"), placement.flags);
    options->WriteInteger(key + QStringLiteral(".showCmd"), placement.showCmd);
    options->WritePoint(key + QStringLiteral(".ptMinPosition"), placement.ptMinPosition);
    options->WritePoint(key + QStringLiteral(".ptMaxPosition"), placement.ptMaxPosition);
    options->WriteRect(key + QStringLiteral(".rcNormalPosition"), placement.NormalRect());
    return true;
}

bool TQEVForm::SaveToRegistry(const TWindowPlacement& placement)
{
    // Failure is only reported as false, and closeEvent ignores that, so an unwritable registry
    // costs the placement and not the close.
    try {
        TRegistry registry;
        registry.SetRootKey(HKEY_CURRENT_USER);
        if (!registry.OpenKey(TQevGlobalOptions::DefaultRegPath(), true))
            return false;
        registry.WriteBinaryData(PlacementKey(), placement.ToBytes());
        return true;
    } catch (const Exception&) {
        return false;
    }
}

bool TQEVForm::RestoreWindowPlacement()
{
    if (!TakesPartInPlacement())
        return false;
    // The present placement is the default for what the stored one lacks. The registry is tried
    // only if the options gave nothing.
    const TWindowPlacement current = WindowPlacement();
    return RestoreFromOptions(current) || RestoreFromRegistry(current);
}

bool TQEVForm::RestoreFromOptions(const TWindowPlacement& current)
{
    TQevGlobalOptions* options = TQevGlobalOptions::Instance();
    const QString key = PlacementKey();
    // The length entry doubles as the sign that a placement was stored: the default -1 comes back
    // when there is none.
    if (!options || options->ReadInteger(key + QStringLiteral(".length"), -1) == -1)
        return false;
    TWindowPlacement placement;
    placement.length = options->ReadInteger(key + QStringLiteral(".length"), current.length);
    placement.flags = options->ReadInteger(key + QStringLiteral(".flags"), current.flags);
    placement.showCmd = options->ReadInteger(key + QStringLiteral(".showCmd"), current.showCmd);
    placement.ptMinPosition = options->ReadPoint(key + QStringLiteral(".ptMinPosition"), current.ptMinPosition);
    placement.ptMaxPosition = options->ReadPoint(key + QStringLiteral(".ptMaxPosition"), current.ptMaxPosition);
    placement.SetNormalRect(options->ReadRect(key + QStringLiteral(".rcNormalPosition"), current.NormalRect()));
    SetWindowPlacement(placement);
    return true;
}

bool TQEVForm::RestoreFromRegistry(const TWindowPlacement& current)
{
    try {
        TRegistry registry(KEY_READ);
        registry.SetRootKey(HKEY_CURRENT_USER);
        if (!registry.OpenKeyReadOnly(TQevGlobalOptions::DefaultRegPath())
            || !registry.ValueExists(PlacementKey()))
            return false;
        const QByteArray bytes = registry.ReadBinaryData(PlacementKey());
        // An empty value counts as not stored, while a short one goes on and is filled up from
        // Current.
        if (bytes.isEmpty())
            return false;
        SetWindowPlacement(TWindowPlacement::FromBytes(bytes, current));
        return true;
    } catch (const Exception&) {
        return false;
    }
}

// ---- session end, keys ----------------------------------------------------------------

bool TQEVForm::QueryEndSession()
{
    // The old value is put back rather than false, so a query made while CloseUnasked already
    // holds the flag leaves it set.
    const Finally restore([this, ending = std::exchange(m_sessionEnding, true)] { m_sessionEnding = ending; });
    return m_sessionEnd.Query([this] { return CloseQuery(); });
}

void TQEVForm::SaveForSessionEnd()
{
    // The answer is not used here but is remembered for the close that may follow; the options are
    // saved whether or not CloseQuery agreed.
    QueryEndSession();
    if (TQevGlobalOptions* options = TQevGlobalOptions::Instance())
        options->Save();
}

void TQEVForm::RunCommandLineHook()
{
    // CloseUnasked reads this flag and puts off the close while the hook runs; the flag is
    // restored even when the hook throws.
    const Finally restore([this, running = std::exchange(m_runningCommandLine, true)] { m_runningCommandLine = running; });
    HandleCommandLine();
}

// Closes the program step by step on a termination signal. Each call deals with one obstacle and
// calls again after ModalCloseRetryMs, so that the code which opened a dialog can finish in
// between; with nothing in the way, the form closes and the program quits.
void TQEVForm::CloseUnasked()
{
    // The command line's run sees the signal itself and ends after the step in hand; a
    // dialog it shows (the settings) is that step, closed as if cancelled.
    if (m_runningCommandLine) {
        if (QWidget* modal = QApplication::activeModalWidget(); modal && modal != this)
            modal->close();
        QTimer::singleShot(ModalCloseRetryMs, this, [this] { CloseUnasked(); });
        return;
    }
    // A modal dialog goes first, as if cancelled; the code that opened it then runs to its
    // end before the window closes.
    QWidget* modal = QApplication::activeModalWidget();
    // A dialog may refuse to close, so the tries are limited; after MaxModalCloseTries the
    // window's own close is attempted in spite of it, and the count starts afresh.
    if (modal && modal != this && m_modalCloseTries < MaxModalCloseTries) {
        ++m_modalCloseTries;
        modal->close();
        QTimer::singleShot(ModalCloseRetryMs, this, [this] { CloseUnasked(); });
        return;
    }
    m_modalCloseTries = 0;
    bool closed = false;
    {
        const Finally restore([this, ending = std::exchange(m_sessionEnding, true)] { m_sessionEnding = ending; });
        closed = close();
    }
    // If CloseQuery refuses, the program goes on running.
    if (closed)
        QCoreApplication::quit();
}

void TQEVForm::EndSession(bool ending)
{
    // Must come before close(): with Ending true the stored answer survives, and the CloseQuery
    // inside close() takes it.
    m_sessionEnd.SessionEnded(ending);
    if (ending)
        close();
}

// The filter sits on the application and sees the events of all windows; without this test a form
// would also react to keys pressed in another.
bool TQEVForm::BelongsToThisForm(QObject* watched) const
{
    auto* widget = qobject_cast<QWidget*>(watched);
    return widget && widget->window() == this;
}

bool TQEVForm::eventFilter(QObject* watched, QEvent* event)
{
    const bool keyPress = event->type() == QEvent::KeyPress;
    const bool mousePress = event->type() == QEvent::MouseButtonPress;
    if ((keyPress || mousePress) && BelongsToThisForm(watched)) {
        // True swallows the original event, since the arrow key sent in its place has done the
        // work.
        if (TranslateAppCommand(watched, event))
            return true;
        // A key travels from the focused control up to its parents; preview it once.
        QWidget* first = QApplication::focusWidget() ? QApplication::focusWidget() : this;
        if (keyPress && watched == first)
            KeyDown(static_cast<QKeyEvent*>(event));
    }
    return QMainWindow::eventFilter(watched, event);
}

bool TQEVForm::TranslateAppCommand(QObject* watched, QEvent* event)
{
    int arrow = 0;
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        arrow = key == Qt::Key_Back ? Qt::Key_Left : key == Qt::Key_Forward ? Qt::Key_Right : 0;
    } else {
        const Qt::MouseButton button = static_cast<QMouseEvent*>(event)->button();
        arrow = button == Qt::BackButton ? Qt::Key_Left : button == Qt::ForwardButton ? Qt::Key_Right : 0;
    }
    if (arrow == 0)
        return false;
    // Browser back and forward become Alt+Left and Alt+Right, as the keyboard gives them.
    QKeyEvent altArrow(QEvent::KeyPress, arrow, Qt::AltModifier);
    // BelongsToThisForm has already shown that watched is a widget, so there is a target even when
    // nothing has the focus.
    QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : qobject_cast<QWidget*>(watched);
    // The new event passes eventFilter again, but Key_Left and Key_Right give arrow 0 there, so it
    // travels on as an ordinary key and no endless round arises.
    QCoreApplication::sendEvent(target, &altArrow);
    return true;
}

void TQEVForm::KeyDown(QKeyEvent* event)
{
    // The mask drops bits such as the keypad's. Ctrl+Alt+C then has to match exactly, so adding
    // Shift rules it out, while the E and D keys need Ctrl+Shift+Alt and allow Meta as well.
    const Qt::KeyboardModifiers held =
        event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier | Qt::MetaModifier);
    const Qt::KeyboardModifiers ctrlAlt = Qt::ControlModifier | Qt::AltModifier;
    const Qt::KeyboardModifiers ctrlShiftAlt = ctrlAlt | Qt::ShiftModifier;
    if (event->key() == Qt::Key_C && held == ctrlAlt)
        OpenConfigFile();
    else if (event->key() == Qt::Key_E && (held & ctrlShiftAlt) == ctrlShiftAlt)
        throw EQEVTestException();
    else if (event->key() == Qt::Key_D && (held & ctrlShiftAlt) == ctrlShiftAlt) {
        TDebug::SetActive(true);
        TDebug::Log(QStringLiteral("DEBUGMODE ACTIVATED via QEVForm"));
    }
}

void TQEVForm::SwitchCrashReporterOff()
{
    if (g_crashReporterSwitchOff)
        g_crashReporterSwitchOff();
}

// ---- help lookup ----------------------------------------------------------------------

void TQEVForm::ShowChmHelp(QObject* sender)
{
    if (Application().HelpFile().isEmpty())
        throw EInvalidOperation(QStringLiteral("There is no help file set for this project"));
    QObject* subject = sender;
    // An action does not tell where the user is, so with a page control in focus, help is sought
    // for its current page.
    if (qobject_cast<QAction*>(sender))
        if (QTabWidget* pages = ActivePageControl())
            subject = pages->currentWidget();
    int context = 0;
    QString keyword;
    if (auto* control = qobject_cast<QWidget*>(subject)) {
        // Climbs to the nearest ancestor with a context or a keyword; a widget without a parent
        // ends the search even if it has neither.
        while (HelpContextOf(control) == 0 && HelpKeywordOf(control).isEmpty() && control->parentWidget())
            control = control->parentWidget();
        context = HelpContextOf(control);
        keyword = HelpKeywordOf(control);
    } else if (qobject_cast<QAction*>(subject)) {
        context = qMax(0, HelpContextOf(subject));
        keyword = HelpKeywordOf(subject);
    } else {
        // A sender that is neither widget nor action, null included, falls back to the focused
        // widget, here without climbing to its parents.
        context = HelpContextOf(QApplication::focusWidget());
        keyword = HelpKeywordOf(QApplication::focusWidget());
    }
    // The context is tried first, then the keyword, and context 0 when neither was answered. A
    // context below 1 skips the first try.
    bool answered = context >= 1 && HelpBackend().ShowContext(context);
    if (!answered && !keyword.isEmpty())
        answered = HelpBackend().ShowKeyword(keyword);
    if (!answered)
        HelpBackend().ShowContext(0);
}

IHelpBackend* TQEVForm::SetHelpBackend(IHelpBackend* backend)
{
    return std::exchange(g_helpBackend, backend);
}

IHelpBackend& TQEVForm::HelpBackend()
{
    static THtmlHelpBackend html;
    return g_helpBackend ? *g_helpBackend : html;
}

TQEVForm::TWorkAreaRight TQEVForm::SetWorkAreaRight(TWorkAreaRight function)
{
    // An empty function brings back the screen's own measure, so the stored one can be called
    // without a test. The old function is returned, so that a caller can put it back.
    return std::exchange(WorkAreaRight(), function ? std::move(function) : TWorkAreaRight(ScreenWorkAreaRight));
}

int TQEVForm::WorkAreaRightOf(const QWidget& form)
{
    return WorkAreaRight()(form);
}

void TQEVForm::SetCrashReporterSwitchOff(std::function<void()> hook)
{
    g_crashReporterSwitchOff = std::move(hook);
}

QString TQEVForm::RunningLockPath()
{
    QString folder = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (folder.isEmpty())
        folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    QString name = Application().Title();
    if (name.isEmpty())
        name = QCoreApplication::applicationName();
    // A slash would point into another folder: the title "A/B" gives "A_B.lock". HoldRunningLock
    // asks for the path once, with the first form, so a title set later does not move the lock.
    name.replace(u'/', u'_');
    return IncludeTrailingPathDelimiter(folder) + name + QStringLiteral(".lock");
}

// ---- balloon tips ---------------------------------------------------------------------

namespace {

// Becomes null by itself when the control is destroyed, so a new control at the same address is
// not mistaken for the old one.
QPointer<QWidget> g_balloonControl;

/// The title icon as a coloured sign; Qt's tool tips cannot show pictures of their own.
QString BalloonIcon(int icon)
{
    switch (icon) {
    case 1: return QStringLiteral("<span style=\"color:#1f6fbf\">&#x2139;</span>&nbsp;");
    case 2: return QStringLiteral("<span style=\"color:#d98c00\">&#x26a0;</span>&nbsp;");
    case 3: return QStringLiteral("<span style=\"color:#c62828\">&#x2716;</span>&nbsp;");
    default: return QString();
    }
}

QString BalloonText(QWidget* control, const QString& title, const QString& text, int maxWidth, int icon)
{
    const QString heading = BalloonIcon(icon) + QStringLiteral("<b>%1</b>").arg(title.toHtmlEscaped());
    // The line breaks are put in after the escaping, which would otherwise turn their tags into
    // visible text.
    QString body = text.toHtmlEscaped().replace(u'\n', QStringLiteral("<br>"));
    // Only a text wider than maxWidth in the control's font gets the fixed width, as a short one
    // would be stretched to it; 0 or less sets no limit.
    if (maxWidth > 0 && control->fontMetrics().horizontalAdvance(text) > maxWidth)
        body = QStringLiteral("<table width=\"%1\"><tr><td>%2</td></tr></table>").arg(maxWidth).arg(body);
    return heading + QStringLiteral("<br>") + body;
}

} // namespace

int HintHidePause()
{
    return g_hintHidePause;
}

void ShowBalloonHint(QWidget* control, const QString& title, const QString& text, int maxWidth, int icon)
{
    ShowBalloonHint(control, title, text, maxWidth, icon, TBalloonLook());
}

void ShowBalloonHint(QWidget* control, const QString& title, const QString& text, int maxWidth, int icon,
                     const TBalloonLook& look)
{
    if (!control)
        return;
    // While this control's balloon is up, a further call is dropped, even one with another title
    // or text.
    if (g_balloonControl == control && QToolTip::isVisible())
        return;
    QToolTip::hideText();
    g_balloonControl = control;
    // The middle of the lower edge, two pixels inside: a control of 200 by 24 gives (100, 22),
    // then turned into screen coordinates.
    const QPoint anchor = control->mapToGlobal(QPoint(control->width() / 2, control->height() - 2));
    // A picture takes the icon's place: with 0, BalloonIcon returns no sign.
    QString balloon = BalloonText(control, title, text, maxWidth, look.Picture.isEmpty() ? icon : 0);
    if (!look.Picture.isEmpty())
        balloon.prepend(QStringLiteral("<img src=\"%1\">&nbsp;").arg(look.Picture.toHtmlEscaped()));
    // A negative Duration selects the common pause: 2500 ms at first, 30000 once DoShow has raised
    // it.
    QToolTip::showText(anchor, balloon, control, control->rect(), look.Duration >= 0 ? look.Duration : g_hintHidePause);
    control->update();
    if (!look.TakeFocus)
        return;
    QCursor::setPos(anchor); // the windowing system may refuse (Wayland)
    control->setFocus();
}
