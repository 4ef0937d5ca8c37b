#pragma once
// The non-visual dialog components of the shell: the folder browser (the file dialog in
// folder mode, or our folder tree, which stands in for the shell's classic folder browser),
// and the file operation that copies, moves, renames and deletes (to the desktop's trash)
// a list of paths with progress and questions. Both ask through the dialog service, so
// every question can be scripted in tests.

#include "framework/Qev.UI.Dialogs.h"
#include "framework/shell/Brivel.h"
#include "framework/shell/ShellLink.h"

#include <QDialog>

class QDialogButtonBox;
class QFileSystemModel;
class QLabel;
class QLineEdit;
class QTreeView;

enum class TQevBrowseFlag {
    bfNewDialogStyle,
    bfFileSystemOnly,
    bfBrowseIncludeFiles,
    bfEditBox,
    bfBrowseForComputer,
    bfReturnInvalidPath
};
using TQevBrowseFlags = EnumSet<TQevBrowseFlag>;

/// The last folder chosen in any folder browser of the process ("" at start).
QString LastBrowsedFolder();
void SetLastBrowsedFolder(const QString& folder);

/// The base of the shell's dialog components.
class TQevBaseDialog : public QObject
{
    Q_OBJECT

public:
    explicit TQevBaseDialog(QObject* owner = nullptr) : QObject(owner) {}
    QString Version() const { return ShellComponentVersion(QString::fromLatin1(metaObject()->className())); }
};

/// The state of a folder question. A new browser starts at LastBrowsedFolder.
class TQevBaseBrowseDialog : public TQevBaseDialog, public IFolderDialogCallback
{
    Q_OBJECT

public:
    explicit TQevBaseBrowseDialog(QObject* owner = nullptr);

    /// Asks for a folder with the owning window (or the main window) as parent; true when
    /// one was chosen. Linux lists no computers of the network: with bfBrowseForComputer
    /// it returns false without showing anything.
    virtual bool Execute();

    QString Path() const { return fPath; }
    void SetPath(const QString& value) { fPath = value; }
    QString Title() const { return fTitle; }
    void SetTitle(const QString& value) { fTitle = value; }
    TQevShellFolder RootedAt() const { return fRootedAt; }
    void SetRootedAt(TQevShellFolder value) { fRootedAt = value; }
    QString RootedAtFileSystemFolder() const { return fRootedAtFileSystemFolder; }
    /// Any value is taken; RootedAt becomes SF_FILESYSTEMFOLDER.
    void SetRootedAtFileSystemFolder(const QString& value);
    /// The special folder of the chosen item; SF_INVALID after a cancel.
    TQevShellFolder SpecialFolder() const { return fSpecialFolder; }
    /// The open window's position while one is open, else the stored value.
    int DialogLeft() const;
    int DialogTop() const;
    void SetDialogLeft(int value);
    void SetDialogTop(int value);
    bool OKButtonEnabled() const { return fOKButtonEnabled; }
    void SetOKButtonEnabled(bool value);
    QString WindowTitle() const { return fWindowTitle; }
    void SetWindowTitle(const QString& value);
    QString DialogButtonCaption() const { return fDialogButtonCaption; }
    void SetDialogButtonCaption(const QString& value);
    TQevBrowseFlags Options() const { return fOptions; }
    /// bfEditBox brings bfNewDialogStyle; bfBrowseForComputer removes it; without it
    /// bfEditBox goes.
    void SetOptions(TQevBrowseFlags value);
    /// The window closed on a typed path that is no folder (Path holds the text).
    bool ReturnInvalidPathEnteredInDialog() const { return fReturnInvalidPathEnteredInDialog; }

    std::function<void(QObject* sender)> OnChange;

protected:
    void DialogOpened(IFolderDialogWindow& window) override;
    bool SelectionChanged(const QString& path) override;
    void DialogClosed() override;

private:
    bool UsesModernDialog() const;
    QString RootPath() const;
    void MoveOpenDialog();

    QString fPath;
    QString fTitle;
    TQevShellFolder fRootedAt = TQevShellFolder::SF_DESKTOP;
    IFolderDialogWindow* fDialogHandle = nullptr;
    TQevShellFolder fSpecialFolder = TQevShellFolder::SF_INVALID;
    int fDialogTop = -1;
    int fDialogLeft = -1;
    bool fOKButtonEnabled = true;
    QString fWindowTitle;
    QString fDialogButtonCaption;
    TQevBrowseFlags fOptions{TQevBrowseFlag::bfNewDialogStyle};
    QString fRootedAtFileSystemFolder;
    bool fReturnInvalidPathEnteredInDialog = false;
};

class TQevBrowseForFolder final : public TQevBaseBrowseDialog
{
    Q_OBJECT

public:
    using TQevBaseBrowseDialog::TQevBaseBrowseDialog;
};

/// Our folder window in place of the shell's classic folder browser: the text above a
/// tree of folders (and files with bfBrowseIncludeFiles), with bfEditBox a line that
/// follows the selection and may be typed into, and OK and Cancel.
class TQevFolderBrowserForm final : public QDialog, public IFolderDialogWindow
{
    Q_OBJECT

public:
    TQevFolderBrowserForm(const TDialogRequest& request, QWidget* parent);

    /// The chosen path; with InvalidPathEntered the typed text.
    QString ChosenPath() const { return m_chosen; }
    bool InvalidPathEntered() const { return m_invalidPath; }

    QTreeView* Tree() const { return m_tree; }
    QLineEdit* EditBox() const { return m_edit; }
    QFileSystemModel* Model() const { return m_model; }
    QPushButton* OkButton() const;
    /// Selects the folder Path in the tree (opening its parents).
    void SelectPath(const QString& path);

    void SetOkEnabled(bool value) override;
    void SetWindowTitle(const QString& value) override { setWindowTitle(value); }
    void SetOkCaption(const QString& value) override;
    QPoint Position() const override { return pos(); }
    void MoveTo(const QPoint& position) override;

    void accept() override;
    void done(int result) override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void SelectionChanged();

    TDialogRequest m_request;
    QLabel* m_text;
    QTreeView* m_tree;
    QFileSystemModel* m_model;
    QLineEdit* m_edit = nullptr;
    QDialogButtonBox* m_buttons;
    QString m_chosen;
    bool m_invalidPath = false;
    bool m_positioned = false;
    bool m_closing = false;
};

/// Shows a folder request: the file dialog in folder mode (modern) or our folder window.
TDialogAnswer PresentFolderDialog(const TDialogRequest& request);

enum class TQevOperationType { otCopy, otDelete, otMove, otRename };

enum class TQevShowOption {
    soAllowUndo,
    soFilesOnly,
    soNoConfirmation,
    soNoConfirmMkDir,
    soNoErrorUI,
    soRenameCollision,
    soSilent,
    soSimpleProgress
};
using TQevShowOptions = EnumSet<TQevShowOption>;

/// Copies, moves, renames or deletes its sources, files and folders, into Destination
/// with the functions of TFile and TDirectory; deleting with soAllowUndo moves to the
/// desktop's trash. Questions and failures go through the dialog service in German;
/// failures are reported by the result, LastErrorCode (a Windows code) and
/// OperationAborted, never raised.
class TQevFileOperation : public TQevBaseComponent
{
    Q_OBJECT

public:
    explicit TQevFileOperation(QObject* owner = nullptr);

    QString Destination() const { return m_destination; }
    void SetDestination(const QString& value) { m_destination = value; }
    TQevPathList& SourceFiles() { return m_sourceFiles; }
    /// Copies the paths.
    void SetSourceFiles(const QStringList& paths);
    TQevOperationType Operation() const { return m_operation; }
    void SetOperation(TQevOperationType value) { m_operation = value; }
    TQevShowOptions Options() const { return m_options; }
    void SetOptions(TQevShowOptions value) { m_options = value; }
    QString Title() const { return m_title; }
    void SetTitle(const QString& value) { m_title = value; }
    bool OperationAborted() const { return m_operationAborted; }
    unsigned LastErrorCode() const { return m_lastErrorCode; }

    /// True when every source was handled without failure (LastErrorCode 0). An empty
    /// source list does nothing and succeeds.
    bool Execute();

private:
    struct Run;

    QString m_destination;
    TQevPathList m_sourceFiles;
    TQevOperationType m_operation = TQevOperationType::otCopy;
    TQevShowOptions m_options;
    QString m_title;
    bool m_operationAborted = false;
    unsigned m_lastErrorCode = 0;
};
