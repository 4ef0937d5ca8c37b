#pragma once
// The one way the program asks or tells the user anything. Any thread may call: without a
// GUI the call is answered at once on the calling thread (text to the event log and to
// standard error, the caller's default answer); otherwise the request travels to the main
// thread and the presenter shows it. Tests replace the presenter by a scripted one.

#include "platform/rtl/EnumSet.h"

#include <QObject>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QStringList>

#include <memory>

class QWidget;

enum class TMsgDlgType { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };

enum class TMsgDlgBtn {
    mbYes, mbNo, mbOK, mbCancel, mbAbort, mbRetry, mbIgnore, mbAll, mbNoToAll, mbYesToAll,
    mbHelp, mbClose
};
using TMsgDlgButtons = EnumSet<TMsgDlgBtn>;

enum class TTaskDialogIcon { tiBlank, tiWarning, tiQuestion, tiError, tiInformation, tiNotUsed, tiShield };

enum class TTaskDialogCommonButton { cbOK, cbYes, cbNo, cbCancel, cbRetry, cbClose };
using TCommonButtons = EnumSet<TTaskDialogCommonButton>;

/// Modal results keep their VCL numbers, because callers compare them.
using TModalResult = int;
constexpr TModalResult mrNone = 0;
constexpr TModalResult mrOk = 1;
constexpr TModalResult mrCancel = 2;
constexpr TModalResult mrAbort = 3;
constexpr TModalResult mrRetry = 4;
constexpr TModalResult mrIgnore = 5;
constexpr TModalResult mrYes = 6;
constexpr TModalResult mrNo = 7;
constexpr TModalResult mrClose = 8;
constexpr TModalResult mrHelp = 9;
constexpr TModalResult mrTryAgain = 10;
constexpr TModalResult mrContinue = 11;
constexpr TModalResult mrAll = 12;
constexpr TModalResult mrNoToAll = 13;
constexpr TModalResult mrYesToAll = 14;

/// Button ids of the message box with check box (the Windows numbers).
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDABORT = 3;
constexpr int IDRETRY = 4;
constexpr int IDIGNORE = 5;
constexpr int IDYES = 6;
constexpr int IDNO = 7;

/// Icon and button flags of the message box with check box (the Windows numbers).
constexpr unsigned MB_OK = 0x00;
constexpr unsigned MB_OKCANCEL = 0x01;
constexpr unsigned MB_ABORTRETRYIGNORE = 0x02;
constexpr unsigned MB_YESNOCANCEL = 0x03;
constexpr unsigned MB_YESNO = 0x04;
constexpr unsigned MB_RETRYCANCEL = 0x05;
constexpr unsigned MB_ICONERROR = 0x10;
constexpr unsigned MB_ICONQUESTION = 0x20;
constexpr unsigned MB_ICONWARNING = 0x30;
constexpr unsigned MB_ICONINFORMATION = 0x40;

/// Custom task-dialog buttons answer 100, 101, ... in list order.
constexpr int TaskDialogFirstCustomButton = 100;

/// Event classes of the no-GUI fallback (the Windows event types).
enum class TDialogLogClass { Error = 1, Warning = 2, Information = 4 };

enum class TDialogKind { MessageDialog, MessageBoxCheck, TaskDialog, OpenDialog, FolderDialog, SaveDialog };

/// The folder question's window: the file dialog in folder mode, or our folder tree.
enum class TFolderDialogStyle { Modern, Classic };

/// The open folder window, for the component that asked: it may change these while the
/// window is open.
class IFolderDialogWindow
{
public:
    virtual ~IFolderDialogWindow() = default;
    virtual void SetOkEnabled(bool value) = 0;
    virtual void SetWindowTitle(const QString& value) = 0;
    virtual void SetOkCaption(const QString& value) = 0;
    virtual QPoint Position() const = 0;
    virtual void MoveTo(const QPoint& position) = 0;
};

/// What the classic folder window tells the component that asked, on the main thread.
class IFolderDialogCallback
{
public:
    virtual ~IFolderDialogCallback() = default;
    virtual void DialogOpened(IFolderDialogWindow& window) = 0;
    /// The selection changed to Path; the answer enables or disables OK.
    virtual bool SelectionChanged(const QString& path) = 0;
    virtual void DialogClosed() = 0;
};

/// Whether the request asks for a file name rather than telling something.
constexpr bool IsFileDialog(TDialogKind kind)
{
    return kind == TDialogKind::OpenDialog || kind == TDialogKind::SaveDialog;
}

/// The VCL's file-dialog options, names and ordinals kept. With Qt only ofOverwritePrompt
/// (without it no overwrite question), ofNoDereferenceLinks and, for open dialogs,
/// ofAllowMultiSelect mean something; the others are accepted and change nothing.
enum class TOpenOption {
    ofReadOnly, ofOverwritePrompt, ofHideReadOnly, ofNoChangeDir, ofShowHelp, ofNoValidate,
    ofAllowMultiSelect, ofExtensionDifferent, ofPathMustExist, ofFileMustExist, ofCreatePrompt,
    ofShareAware, ofNoReadOnlyReturn, ofNoTestFileCreate, ofNoNetworkButton, ofNoLongNames,
    ofOldStyleDialog, ofNoDereferenceLinks, ofEnableIncludeNotify, ofEnableSizing,
    ofDontAddToRecent, ofForceShowHidden
};
using TOpenOptions = EnumSet<TOpenOption>;
constexpr TOpenOptions DefaultOpenOptions{TOpenOption::ofHideReadOnly, TOpenOption::ofEnableSizing};

/// One call's question; each call has its own, so concurrent callers never mix.
struct TDialogRequest
{
    TDialogKind Kind = TDialogKind::MessageDialog;
    QString Title;
    QString Text;

    // message dialog
    TMsgDlgType DlgType = TMsgDlgType::mtInformation;
    TMsgDlgButtons Buttons;
    TMsgDlgBtn DefaultButton = TMsgDlgBtn::mbOK;

    // message box with check box
    unsigned IconFlags = 0;
    unsigned ButtonFlags = 0;
    int DefaultResult = 0;
    QString RegValueName;

    // task dialog
    TTaskDialogIcon Icon = TTaskDialogIcon::tiBlank;
    TCommonButtons CommonButtons;
    int DefaultTaskButton = 0;
    QString VerificationText;
    bool VerificationChecked = false;
    QStringList CustomButtons;
    bool AllowCancel = false;

    // open and save dialogs (the check boxes only in open dialogs)
    QString Filter;
    TOpenOptions Options = DefaultOpenOptions;
    QString InitialDir;
    QString FileName;
    bool MultiSelect = false;
    QString CheckBoxCaption1;
    QString CheckBoxCaption2;
    bool Checked1 = false;
    bool Checked2 = false;
    /// The extension a typed name without one gets.
    QString DefaultExt;
    /// The accept button's text; "" keeps the window's own.
    QString OkCaption;

    // folder dialog: Title is the window title, Text the text above the tree
    TFolderDialogStyle FolderStyle = TFolderDialogStyle::Modern;
    QString FolderPath;
    /// The tree's root; "" for "/".
    QString RootPath;
    /// The TQevBrowseFlag bits.
    unsigned BrowseFlags = 0;
    /// Where the window goes; a coordinate of 0 or below centres it on the screen.
    QPoint Position{-1, -1};
    IFolderDialogCallback* FolderCallback = nullptr;
};

struct TDialogAnswer
{
    int ModalResult = mrNone;
    bool VerificationChecked = false;
    QStringList Files;
    bool Checked1 = false;
    bool Checked2 = false;
    /// The folder dialog closed on a typed path that is no folder (Files[0] holds it).
    bool InvalidPathEntered = false;
};

/// What the caller gets when nothing is shown: the default it named.
TDialogAnswer DefaultAnswer(const TDialogRequest& request);
/// The modal result a default button stands for (mbAll 12, mbNoToAll 13, mbYesToAll 14).
TModalResult ModalResultOf(TMsgDlgBtn button);
/// The event class a request is logged under when there is no GUI.
TDialogLogClass LogClassOf(const TDialogRequest& request);
/// The entry text of the no-GUI fallback: Text, or Title CR LF Text.
QString LogTextOf(const TDialogRequest& request);

/// Shows a request and returns the user's answer; runs on the main thread.
class IDialogPresenter
{
public:
    virtual ~IDialogPresenter() = default;
    virtual TDialogAnswer Present(const TDialogRequest& request) = 0;
};

/// Builds the Qt dialogs.
class TQtDialogPresenter final : public IDialogPresenter
{
public:
    TDialogAnswer Present(const TDialogRequest& request) override;
};

class TDialog
{
public:
    TDialog() = delete;

    static TModalResult ShowMessageDialog(const QString& title, const QString& msg, TMsgDlgType dlgType,
                                          TMsgDlgButtons buttons, TMsgDlgBtn defaultButton);
    /// With a help context, "&Hilfe" shows that help and brings the message back, so that the
    /// message is answered by one of its other buttons.
    static TModalResult ShowMessage(const QString& msg, TMsgDlgType dlgType, TMsgDlgButtons buttons,
                                    TMsgDlgBtn defaultButton, int helpContext = 0);
    static TModalResult Show(const QString& msg, TMsgDlgType dlgType, TMsgDlgButtons buttons,
                             TMsgDlgBtn defaultButton);
    static int ShowMessageBoxCheck(const QString& text, unsigned iconFlags, unsigned buttonFlags,
                                   int defaultResult, const QString& regValueName);
    static int ShowTaskDialog(const QString& text, TTaskDialogIcon icon, TCommonButtons commonButtons,
                              int defaultButton, const QString& verificationText, bool& verificationChecked,
                              const QStringList& customButtons, bool allowCancel);

    /// The frame every kind goes through: no GUI -> default on this thread; else main thread.
    static TDialogAnswer Ask(const TDialogRequest& request);

    /// The presenter in force; the Qt presenter unless one was installed.
    static IDialogPresenter& Presenter();
    /// Installs a presenter (null: the Qt one again) and returns the one it replaces.
    static IDialogPresenter* SetPresenter(IDialogPresenter* presenter);
};

/// Installs a presenter for its lifetime and restores the previous one.
class TDialogPresenterGuard
{
public:
    explicit TDialogPresenterGuard(IDialogPresenter& presenter);
    ~TDialogPresenterGuard();
    TDialogPresenterGuard(const TDialogPresenterGuard&) = delete;
    TDialogPresenterGuard& operator=(const TDialogPresenterGuard&) = delete;

private:
    IDialogPresenter* m_previous;
};

/// Converts a VCL filter ("Text (*.a; *.b)|*.a;*.b|...") to Qt's ("Text (*.a *.b);;...");
/// "*.*" becomes "*" so that files without a dot show too.
QString VclFilterToQtFilter(const QString& vclFilter);

struct TCheckBoxGeometry
{
    bool Visible = false;
    QRect Bounds;
};

struct TCheckBoxLayout
{
    TCheckBoxGeometry Box1;
    TCheckBoxGeometry Box2;
};

/// Where the open dialog's two check boxes go below the file list, for their captions and
/// width: a box shows only with a caption of its own; two lie at tops 0 and 17, one at 5.
TCheckBoxLayout LayoutOpenDialogCheckBoxes(const QString& caption1, const QString& caption2, int boxWidth);
/// The boxes' width for a panel (the dialog's client) of that width.
int OpenDialogCheckBoxWidth(int panelWidth);

/// An open-file dialog; the current directory is never changed.
class TQEVCustomOpenDialog : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString Title READ Title WRITE SetTitle)
    Q_PROPERTY(QString Filter READ Filter WRITE SetFilter)
    Q_PROPERTY(QString InitialDir READ InitialDir WRITE SetInitialDir)
    Q_PROPERTY(QString FileName READ FileName WRITE SetFileName)
    Q_PROPERTY(bool MultiSelect READ MultiSelect WRITE SetMultiSelect)

public:
    explicit TQEVCustomOpenDialog(QObject* owner = nullptr);

    /// Whether a file was chosen.
    virtual bool Execute();

    QString Title() const { return m_title; }
    void SetTitle(const QString& value) { m_title = value; }
    QString Filter() const { return m_filter; }
    void SetFilter(const QString& value) { m_filter = value; }
    QString InitialDir() const { return m_initialDir; }
    void SetInitialDir(const QString& value) { m_initialDir = value; }
    QString FileName() const { return m_fileName; }
    void SetFileName(const QString& value) { m_fileName = value; }
    bool MultiSelect() const { return m_multiSelect; }
    void SetMultiSelect(bool value) { m_multiSelect = value; }
    /// The chosen files (one entry without multiple selection).
    QStringList Files() const { return m_files; }

protected:
    virtual TDialogRequest MakeRequest() const;
    virtual void TakeAnswer(const TDialogAnswer& answer);

private:
    QString m_title;
    QString m_filter;
    QString m_initialDir;
    QString m_fileName;
    bool m_multiSelect = false;
    QStringList m_files;
};

/// The open dialog with two optional check boxes below the file list.
class TQEVCheckBoxOpenDialog : public TQEVCustomOpenDialog
{
    Q_OBJECT
    Q_PROPERTY(bool Checked1 READ Checked1 WRITE SetChecked1)
    Q_PROPERTY(QString CheckBoxCaption1 READ CheckBoxCaption1 WRITE SetCheckBoxCaption1)
    Q_PROPERTY(bool Checked2 READ Checked2 WRITE SetChecked2)
    Q_PROPERTY(QString CheckBoxCaption2 READ CheckBoxCaption2 WRITE SetCheckBoxCaption2)
    Q_PROPERTY(int CheckBoxLeft READ CheckBoxLeft WRITE SetCheckBoxLeft)

public:
    explicit TQEVCheckBoxOpenDialog(QObject* owner = nullptr);

    bool Checked1() const { return m_checked1; }
    void SetChecked1(bool value) { m_checked1 = value; }
    QString CheckBoxCaption1() const { return m_caption1; }
    void SetCheckBoxCaption1(const QString& value);
    bool Checked2() const { return m_checked2; }
    void SetChecked2(bool value) { m_checked2 = value; }
    QString CheckBoxCaption2() const { return m_caption2; }
    void SetCheckBoxCaption2(const QString& value);
    int CheckBoxLeft() const { return m_layout.Box1.Bounds.left(); }
    /// Moves box 1 there and box 2 25 pixels right of box 1; the next layout puts both back.
    void SetCheckBoxLeft(int value);

    const TCheckBoxLayout& Layout() const { return m_layout; }

protected:
    TDialogRequest MakeRequest() const override;
    void TakeAnswer(const TDialogAnswer& answer) override;

private:
    void Relayout();

    bool m_checked1 = false;
    bool m_checked2 = false;
    QString m_caption1;
    QString m_caption2;
    int m_boxWidth;
    TCheckBoxLayout m_layout;
};
