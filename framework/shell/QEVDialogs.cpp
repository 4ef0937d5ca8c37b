/*
 * Lets a program ask for a folder and run copy, move, rename and delete jobs with progress and
 * questions. The browse component's Execute packs its state into a request with itself as
 * callback, and PresentFolderDialog answers such a request with Qt's file dialog or the folder
 * tree form. The form reports its opening and each selection to the callback, which holds a
 * pointer to the window only until DialogClosed. Chosen folders feed one mutex-guarded path that
 * new browsers start from. A file operation does its work in a Run object, which writes errors and
 * aborts back into the component, and the recorded error code decides the result.
 */
#include "framework/shell/QEVDialogs.h"

#include "framework/Qev.FileUtils.h"
#include "framework/Qev.PathUtils.h"
#include "framework/Qev.UI.ProgressBar.h"
#include "framework/shell/QevSelectionList.h"
#include "platform/rtl/ErrorCodes.h"
#include "platform/rtl/FileName.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QDir>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTreeView>
#include <QVBoxLayout>

#include <mutex>

namespace {

using Flag = TQevBrowseFlag;

// The path and the mutex that guards it live together; both accessors below take the lock before
// touching the path.
struct LastFolder
{
    std::mutex mutex;
    QString path;
};

LastFolder& TheLastFolder()
{
    // Built on first use, which C++ makes thread-safe, so a browser created during static
    // initialisation still finds it ready.
    static LastFolder folder;
    return folder;
}

TQevBrowseFlags FlagsOf(unsigned bits)
{
    // A request carries the options as a plain integer; this is the way back from the ToInt in
    // TQevBaseBrowseDialog::Execute.
    return TQevBrowseFlags::FromInt(bits);
}

} // namespace

QString LastBrowsedFolder()
{
    std::lock_guard lock(TheLastFolder().mutex);
    // The copy is made while the lock is still held, so the caller gets its own string and never a
    // reference to the shared one.
    return TheLastFolder().path;
}

void SetLastBrowsedFolder(const QString& folder)
{
    std::lock_guard lock(TheLastFolder().mutex);
    TheLastFolder().path = folder;
}

// TQevBaseBrowseDialog

TQevBaseBrowseDialog::TQevBaseBrowseDialog(QObject* owner) : TQevBaseDialog(owner), fPath(LastBrowsedFolder()) {}

void TQevBaseBrowseDialog::SetRootedAtFileSystemFolder(const QString& value)
{
    // Stored unchecked; RootPath tests for existence at the time of use. While the folder exists
    // it wins there over RootedAt, and the changed RootedAt also rules out the modern dialog.
    fRootedAtFileSystemFolder = value;
    fRootedAt = TQevShellFolder::SF_FILESYSTEMFOLDER;
}

int TQevBaseBrowseDialog::DialogLeft() const
{
    // A window moved by the user is read live and not written back, so after closing the getter
    // returns the stored value again.
    return fDialogHandle ? fDialogHandle->Position().x() : fDialogLeft;
}

int TQevBaseBrowseDialog::DialogTop() const
{
    return fDialogHandle ? fDialogHandle->Position().y() : fDialogTop;
}

void TQevBaseBrowseDialog::SetDialogLeft(int value)
{
    fDialogLeft = value;
    MoveOpenDialog();
}

void TQevBaseBrowseDialog::SetDialogTop(int value)
{
    fDialogTop = value;
    MoveOpenDialog();
}

void TQevBaseBrowseDialog::MoveOpenDialog()
{
    // Both stored coordinates are sent even if just one was set. With left at 200 and top still at
    // -1, TQevFolderBrowserForm::MoveTo centres the window instead of using the 200.
    if (fDialogHandle)
        fDialogHandle->MoveTo(QPoint(fDialogLeft, fDialogTop));
}

void TQevBaseBrowseDialog::SetOKButtonEnabled(bool value)
{
    fOKButtonEnabled = value;
    if (fDialogHandle)
        fDialogHandle->SetOkEnabled(value);
}

void TQevBaseBrowseDialog::SetWindowTitle(const QString& value)
{
    fWindowTitle = value;
    if (fDialogHandle)
        fDialogHandle->SetWindowTitle(value);
}

void TQevBaseBrowseDialog::SetDialogButtonCaption(const QString& value)
{
    fDialogButtonCaption = value;
    if (fDialogHandle)
        fDialogHandle->SetOkCaption(value);
}

void TQevBaseBrowseDialog::SetOptions(TQevBrowseFlags value)
{
    if (value.Contains(Flag::bfEditBox))
        value.Include(Flag::bfNewDialogStyle);
    else if (!fOptions.Contains(Flag::bfEditBox))
        value.Exclude(Flag::bfNewDialogStyle);
    // Has to follow the edit box rule, which may just have added the style, and precede the next
    // test, which drops the edit box when the style is gone. So bfEditBox with bfBrowseForComputer
    // ends as bfBrowseForComputer alone.
    if (value.Contains(Flag::bfBrowseForComputer))
        value.Exclude(Flag::bfNewDialogStyle);
    if (!value.Contains(Flag::bfNewDialogStyle))
        value.Exclude(Flag::bfEditBox);
    fOptions = value;
}

bool TQevBaseBrowseDialog::UsesModernDialog() const
{
    // The modern branch of PresentFolderDialog takes no root path, so it can serve only a browser
    // rooted at the desktop. Any other root needs the tree form.
    return fRootedAt == TQevShellFolder::SF_DESKTOP && !fOptions.Contains(Flag::bfBrowseForComputer)
        && fOptions.Contains(Flag::bfNewDialogStyle);
}

QString TQevBaseBrowseDialog::RootPath() const
{
    // A configured folder that no longer exists is passed over, and the root is then derived from
    // fRootedAt. Desktop and drives both map to the file system root, which is also the fallback
    // when a special folder has no path.
    if (!fRootedAtFileSystemFolder.isEmpty() && PathExists(fRootedAtFileSystemFolder))
        return fRootedAtFileSystemFolder;
    if (fRootedAt == TQevShellFolder::SF_DESKTOP || fRootedAt == TQevShellFolder::SF_DRIVES)
        return QStringLiteral("/");
    const QString path = TQevItemIdList::CreateForSpecialFolder(fRootedAt, true)->Path();
    return path.isEmpty() ? QStringLiteral("/") : path;
}

bool TQevBaseBrowseDialog::Execute()
{
    // Results of an earlier call are cleared first, so the early return below leaves no stale
    // answer behind.
    fReturnInvalidPathEnteredInDialog = false;
    fSpecialFolder = TQevShellFolder::SF_INVALID;
    if (fOptions.Contains(Flag::bfBrowseForComputer))
        return false;
    TDialogRequest request;
    request.Kind = TDialogKind::FolderDialog;
    request.FolderStyle = UsesModernDialog() ? TFolderDialogStyle::Modern : TFolderDialogStyle::Classic;
    request.Title = fWindowTitle;
    request.Text = fTitle;
    request.FolderPath = fPath;
    request.RootPath = RootPath();
    request.BrowseFlags = unsigned(fOptions.ToInt());
    request.OkCaption = fDialogButtonCaption;
    request.Position = QPoint(fDialogLeft, fDialogTop);
    request.FolderCallback = this;
    const TDialogAnswer answer = TDialog::Ask(request);
    // Tested before the modal result, because a typed invalid path arrives with mrCancel and would
    // otherwise pass for a plain cancel. The text goes into fPath but not into the last browsed
    // folder.
    if (answer.InvalidPathEntered) {
        fReturnInvalidPathEnteredInDialog = true;
        fSpecialFolder = TQevShellFolder::SF_INVALID;
        fPath = answer.Files.value(0);
        return false;
    }
    if (answer.ModalResult != mrOk || answer.Files.isEmpty()) {
        // Needed although it was reset at the start: SelectionChanged sets fSpecialFolder for
        // every item visited while the window is open.
        fSpecialFolder = TQevShellFolder::SF_INVALID;
        return false;
    }
    fPath = answer.Files.first();
    fSpecialFolder = TQevItemIdList::Create(fPath)->SpecialFolder();
    if (!fPath.isEmpty())
        SetLastBrowsedFolder(fPath);
    return true;
}

void TQevBaseBrowseDialog::DialogOpened(IFolderDialogWindow& window)
{
    // The form calls this at the end of its constructor, after the initial selection. The first
    // SelectionChanged therefore runs with fDialogHandle still null, and fPath already holds the
    // preselected folder when OK is set here.
    fDialogHandle = &window;
    if (fOptions.Contains(Flag::bfFileSystemOnly))
        window.SetOkEnabled(!fPath.isEmpty());
}

bool TQevBaseBrowseDialog::SelectionChanged(const QString& path)
{
    // Path and special folder are updated before OnChange runs, so a handler reads the new item
    // through Path and SpecialFolder.
    fPath = path;
    fSpecialFolder = TQevItemIdList::Create(path)->SpecialFolder();
    const bool okEnabled = !fOptions.Contains(Flag::bfFileSystemOnly) || !path.isEmpty();
    fOKButtonEnabled = okEnabled;
    if (OnChange)
        OnChange(this);
    // The form applies this value to its OK button. Only bfFileSystemOnly with an empty path turns
    // the button off.
    return okEnabled;
}

void TQevBaseBrowseDialog::DialogClosed()
{
    // The form is destroyed soon after this call; with the pointer cleared, the setters go back to
    // storing values only.
    fDialogHandle = nullptr;
}

// TQevFolderBrowserForm

TQevFolderBrowserForm::TQevFolderBrowserForm(const TDialogRequest& request, QWidget* parent)
    : QDialog(parent), m_request(request)
{
    const TQevBrowseFlags flags = FlagsOf(request.BrowseFlags);
    setWindowTitle(request.Title.isEmpty() ? QStringLiteral("Ordner suchen") : request.Title);
    auto* layout = new QVBoxLayout(this);
    m_text = new QLabel(request.Text, this);
    m_text->setWordWrap(true);
    m_text->setVisible(!request.Text.isEmpty());
    layout->addWidget(m_text);

    m_model = new QFileSystemModel(this);
    m_model->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot
                       | (flags.Contains(Flag::bfBrowseIncludeFiles) ? QDir::Files : QDir::Filters()));
    m_model->setOption(QFileSystemModel::DontWatchForChanges);
    const QString root = request.RootPath.isEmpty() ? QStringLiteral("/") : request.RootPath;
    // Setting the root path starts the loading; the tree's root index below is what keeps entries
    // outside the root out of view.
    m_model->setRootPath(root);
    m_tree = new QTreeView(this);
    m_tree->setModel(m_model);
    m_tree->setRootIndex(m_model->index(root));
    for (int column = 1; column < m_model->columnCount(); ++column)
        m_tree->hideColumn(column);
    m_tree->setHeaderHidden(true);
    m_tree->setMinimumSize(320, 300);
    layout->addWidget(m_tree, 1);

    // Without the flag m_edit stays null, which is why the other methods test it before use.
    if (flags.Contains(Flag::bfEditBox)) {
        m_edit = new QLineEdit(this);
        SetEditAutoComplete(m_edit, true, false);
        layout->addWidget(m_edit);
    }
    m_buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    m_buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Abbrechen"));
    // Needs m_buttons, so it cannot move above the creation of the button box.
    SetOkCaption(request.OkCaption);
    connect(m_buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(m_buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(m_buttons);

    // Must come after setModel, which gives the tree its selection model, and before SelectPath,
    // so that the initial selection also reaches m_chosen, the edit line and the callback.
    connect(m_tree->selectionModel(), &QItemSelectionModel::currentChanged, this,
            &TQevFolderBrowserForm::SelectionChanged);
    // The tree fills in the background; the chosen folder is brought into view once its
    // neighbours are there and sorted.
    const auto showChosen = [this] {
        if (m_tree->currentIndex().isValid())
            m_tree->scrollTo(m_tree->currentIndex(), QAbstractItemView::PositionAtCenter);
    };
    connect(m_model, &QFileSystemModel::directoryLoaded, this, showChosen);
    connect(m_model, &QAbstractItemModel::layoutChanged, this, showChosen);
    // Without a folder to start at, the tree opens at the user's home (when the tree holds it),
    // not at the first entry of its root.
    const QString home = QDir::homePath();
    // The delimiter keeps a mere name prefix from matching: with root /srv/a, a home of /srv/ab is
    // not inside the tree, while /srv/a/x is.
    const bool homeInTree = home == root || home.startsWith(IncludeTrailingPathDelimiter(root));
    const QString start = request.FolderPath.isEmpty() && homeInTree ? home : request.FolderPath;
    if (!start.isEmpty())
        SelectPath(start);
    if (request.FolderCallback)
        request.FolderCallback->DialogOpened(*this);
}

QPushButton* TQevFolderBrowserForm::OkButton() const
{
    return m_buttons->button(QDialogButtonBox::Ok);
}

void TQevFolderBrowserForm::SelectPath(const QString& path)
{
    // A path the model does not know gives an invalid index, and the current selection then stays
    // untouched.
    const QModelIndex index = m_model->index(ExcludeTrailingPathDelimiter(path));
    if (!index.isValid())
        return;
    for (QModelIndex parent = index.parent(); parent.isValid(); parent = parent.parent())
        m_tree->expand(parent);
    // Fires currentChanged, so choosing a folder by code takes the same route as a click.
    m_tree->setCurrentIndex(index);
    m_tree->scrollTo(index);
}

void TQevFolderBrowserForm::done(int result)
{
    // Hiding the window may move the tree's current item; the answer stays as it was.
    m_closing = true;
    // QDialog's accept and reject both end in this virtual method, so m_closing is set on either
    // way out before the window hides.
    QDialog::done(result);
}

void TQevFolderBrowserForm::SelectionChanged()
{
    if (m_closing)
        return;
    // With no current item filePath returns an empty string, which then counts as the choice.
    const QString path = m_model->filePath(m_tree->currentIndex());
    m_chosen = path;
    // The line now equals m_chosen; accept relies on this to recognise typed text by a difference
    // between the two.
    if (m_edit)
        m_edit->setText(path);
    if (m_request.FolderCallback)
        SetOkEnabled(m_request.FolderCallback->SelectionChanged(path));
}

void TQevFolderBrowserForm::SetOkEnabled(bool value)
{
    OkButton()->setEnabled(value);
}

void TQevFolderBrowserForm::SetOkCaption(const QString& value)
{
    OkButton()->setText(value.isEmpty() ? QStringLiteral("OK") : value);
}

void TQevFolderBrowserForm::MoveTo(const QPoint& position)
{
    // Both coordinates must be above zero. The default of -1, -1 leads to centring, and so does 0,
    // 300.
    if (position.x() > 0 && position.y() > 0) {
        move(position);
        return;
    }
    const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    if (screen) {
        const QRect area = screen->availableGeometry();
        // On an area of 1920 by 1080 at the origin the centre is 959, 539; a frame of 400 by 500
        // is then placed at 759, 289.
        move(area.center() - QPoint(frameGeometry().width() / 2, frameGeometry().height() / 2));
    }
}

void TQevFolderBrowserForm::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Only the first show places the window, so showing it again does not undo a move by the user.
    if (!m_positioned) {
        m_positioned = true;
        MoveTo(m_request.Position);
    }
}

void TQevFolderBrowserForm::accept()
{
    // Text that differs from the selection was typed. An existing folder becomes the choice;
    // anything else either ends the dialog as invalid input or, without bfReturnInvalidPath,
    // leaves it open.
    if (m_edit && m_edit->text() != m_chosen) {
        const QString typed = m_edit->text();
        if (TQevSelectionList::IsFolder(typed)) {
            m_chosen = typed;
        } else if (FlagsOf(m_request.BrowseFlags).Contains(Flag::bfReturnInvalidPath)) {
            m_chosen = typed;
            m_invalidPath = true;
            // Closes as rejected, yet PresentFolderDialog still hands the text on because
            // m_invalidPath is set.
            done(QDialog::Rejected);
            return;
        } else {
            return;
        }
    }
    QDialog::accept();
}

TDialogAnswer PresentFolderDialog(const TDialogRequest& request)
{
    TDialogAnswer answer;
    answer.ModalResult = mrCancel;
    QWidget* parent = GetMainWindowHandle();
    // This branch never uses FolderCallback: no window handle is set and OnChange does not fire
    // while the modern dialog is open.
    if (request.FolderStyle == TFolderDialogStyle::Modern) {
        QFileDialog dialog(parent, request.Title, request.FolderPath);
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        const bool files = FlagsOf(request.BrowseFlags).Contains(Flag::bfBrowseIncludeFiles);
        dialog.setFileMode(files ? QFileDialog::ExistingFile : QFileDialog::Directory);
        dialog.setOption(QFileDialog::ShowDirsOnly, !files);
        if (!request.OkCaption.isEmpty())
            dialog.setLabelText(QFileDialog::Accept, request.OkCaption);
        if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()) {
            answer.ModalResult = mrOk;
            answer.Files = dialog.selectedFiles().mid(0, 1);
        }
        return answer;
    }
    TQevFolderBrowserForm form(request, parent);
    const bool accepted = form.exec() == QDialog::Accepted;
    // Called right after exec and before the form leaves scope, so the callback drops its pointer
    // while the window still exists.
    if (request.FolderCallback)
        request.FolderCallback->DialogClosed();
    if (accepted || form.InvalidPathEntered()) {
        answer.ModalResult = accepted ? mrOk : mrCancel;
        answer.Files = QStringList{form.ChosenPath()};
        answer.InvalidPathEntered = form.InvalidPathEntered();
    }
    return answer;
}

// TQevFileOperation

namespace {

using Option = TQevShowOption;

bool HasWildcard(const QString& path)
{
    const QString name = ExtractFileName(path);
    return name.contains(u'*') || name.contains(u'?');
}

QString FailureText(TQevOperationType operation)
{
    switch (operation) {
    case TQevOperationType::otCopy: return QStringLiteral("Fehler beim Kopieren von \"%1\":");
    case TQevOperationType::otMove: return QStringLiteral("Fehler beim Verschieben von \"%1\":");
    case TQevOperationType::otDelete: return QStringLiteral("Fehler beim Löschen von \"%1\":");
    case TQevOperationType::otRename: return QStringLiteral("Fehler beim Umbenennen von \"%1\":");
    }
    return {};
}

int CopyFolder(const QString& from, const QString& to)
{
    // Zero means success to the callers, so a failure without a recorded error still has to return
    // a nonzero code.
    if (!TDirectory::Force(to))
        return GetLastError() ? GetLastError() : int(ERROR_ACCESS_DENIED);
    int result = ERROR_SUCCESS;
    TFindData data;
    TFindHandle handle = TQevSelectionList::FindFirstFile(IncludeTrailingPathDelimiter(from) + u'*', data);
    for (bool found = handle.IsValid(); found; found = TQevSelectionList::FindNextFile(handle, data)) {
        // Following the dot entries would make the recursion enter the same folder again or climb
        // to its parent.
        if (IsDotOrDotDot(data.FileName))
            continue;
        const QString source = IncludeTrailingPathDelimiter(from) + data.FileName;
        const QString target = IncludeTrailingPathDelimiter(to) + data.FileName;
        // A link to a folder is handed to TFile::Copy instead of being entered, so a link to a
        // parent folder cannot make the recursion endless.
        const bool isFolder = (data.Attributes & FindAttributeDirectory) && !(data.Attributes & FindAttributeReparsePoint);
        const int code = isFolder ? CopyFolder(source, target) : TFile::Copy(source, target, false, false);
        // One failure does not stop the rest, and the last one is reported: codes 0, 5, 0, 32
        // return 32.
        if (code != ERROR_SUCCESS)
            result = code;
    }
    return result;
}

} // namespace

/// One Execute: the expanded sources, the progress and the answers given so far.
struct TQevFileOperation::Run
{
    TQevFileOperation& Owner;
    QStringList Sources;
    // Stays null in silent runs and without a QApplication, so each user of it checks first.
    std::unique_ptr<TWinProgressDialog> Progress;
    bool YesToAll = false;
    // Set by Abort; the loops test it after each call that may abort, since nothing here throws to
    // leave them.
    bool Stopped = false;

    bool Has(Option option) const { return Owner.m_options.Contains(option); }

    void Abort()
    {
        Owner.m_operationAborted = true;
        // Replaces any earlier error code, so a cancelled run makes Execute return false.
        Owner.m_lastErrorCode = ERROR_CANCELLED;
        Stopped = true;
    }

    bool Confirm(const QString& text)
    {
        if (Has(Option::soNoConfirmation))
            return true;
        // Anything but Yes counts as a refusal.
        return TDialog::Show(text, TMsgDlgType::mtConfirmation, {TMsgDlgBtn::mbYes, TMsgDlgBtn::mbNo},
                             TMsgDlgBtn::mbYes) == mrYes;
    }

    void ExpandSources()
    {
        for (const QString& source : Owner.m_sourceFiles.Strings()) {
            if (!HasWildcard(source)) {
                // A plain path is taken without checking that it exists; a missing one shows up
                // later as a failed operation.
                Sources << source;
                continue;
            }
            TFindData data;
            TFindHandle handle = TQevSelectionList::FindFirstFile(source, data);
            for (bool found = handle.IsValid(); found; found = TQevSelectionList::FindNextFile(handle, data)) {
                const bool isFolder = data.Attributes & FindAttributeDirectory;
                // soFilesOnly filters only the matches of a pattern; a folder listed by its own
                // path stays in the list.
                if (!IsDotOrDotDot(data.FileName) && !(isFolder && Has(Option::soFilesOnly)))
                    Sources << IncludeTrailingPathDelimiter(ExtractFileDir(source)) + data.FileName;
            }
        }
    }

    void ShowProgress()
    {
        // The progress window is a widget and needs a QApplication; under a bare QCoreApplication
        // the cast gives null and the work runs without it.
        if (Has(Option::soSilent) || !qobject_cast<QApplication*>(QCoreApplication::instance()))
            return;
        Progress = TWinProgressDialog::CreateForWindow(GetMainWindowHandle());
        Progress->SetCaption(Owner.m_title);
        Progress->SetMax(int(Sources.size()));
        Progress->Execute(GetMainWindowHandle());
    }

    void Step(const QString& source, const QString& target)
    {
        if (!Progress)
            return;
        // Runs before each item, so a cancel takes effect between items and does not interrupt a
        // copy in progress.
        if (Progress->IsCancelled()) {
            Abort();
            return;
        }
        if (Has(Option::soSimpleProgress))
            Progress->StepIt(1, QString(), QString());
        else
            Progress->StepIt(1, ExtractFileName(source),
                             target.isEmpty() ? QString()
                                              : QStringLiteral("Von \"%1\" nach \"%2\"").arg(ExtractFileDir(source),
                                                                                           ExtractFileDir(target)));
    }

    void Fail(const QString& source, int code)
    {
        // Recorded even when messages are off. Later successes do not clear it, so one failed item
        // is enough for Execute to return false while the others are still processed.
        Owner.m_lastErrorCode = unsigned(code);
        if (Has(Option::soNoErrorUI))
            return;
        const QString text = FailureText(Owner.m_operation).arg(source) + QStringLiteral("\r\n")
            + GermanSysErrorMessage(code);
        if (TDialog::Show(text, TMsgDlgType::mtError, {TMsgDlgBtn::mbOK, TMsgDlgBtn::mbCancel}, TMsgDlgBtn::mbOK)
            == mrCancel)
            Abort();
    }

    void Delete()
    {
        const bool toTrash = Has(Option::soAllowUndo);
        const QString question = Sources.size() == 1
            ? (toTrash ? QStringLiteral("Möchten Sie \"%1\" wirklich in den Papierkorb verschieben?")
                       : QStringLiteral("Möchten Sie \"%1\" wirklich endgültig löschen?"))
                  .arg(Sources.first())
            : (toTrash ? QStringLiteral("Möchten Sie diese %1 Elemente wirklich in den Papierkorb verschieben?")
                       : QStringLiteral("Möchten Sie diese %1 Elemente wirklich endgültig löschen?"))
                  .arg(Sources.size());
        // One question covers the whole list, and refusing it counts as an abort with
        // ERROR_CANCELLED, not as a success that did nothing.
        if (!Confirm(question)) {
            Abort();
            return;
        }
        ShowProgress();
        for (const QString& source : Sources) {
            Step(source, {});
            if (Stopped)
                return;
            int code = ERROR_SUCCESS;
            int ignored = 0;
            // Without the trash, real folders go to TDirectory, while files and links, including
            // links to folders, go to TFile, so a link is not treated as the folder it points to.
            if (toTrash)
                code = TFile::MoveToTrash(source);
            else if (TDirectory::Exists(source) && !TFile::IsReparsePoint(source))
                code = TDirectory::DeleteEx(source, false, false, ignored);
            else
                code = TFile::DeleteEx(source, false, false, ignored);
            if (code != ERROR_SUCCESS)
                Fail(source, code);
            if (Stopped)
                return;
        }
    }

    bool EnsureDestinationFolder()
    {
        const QString folder = Owner.m_destination;
        if (TDirectory::Exists(folder))
            return true;
        // Either soNoConfirmMkDir here or soNoConfirmation inside Confirm suppresses the question.
        if (!Has(Option::soNoConfirmMkDir)
            && !Confirm(QStringLiteral("Der Ordner \"%1\" ist nicht vorhanden. Möchten Sie ihn erstellen?").arg(folder))) {
            Abort();
            return false;
        }
        if (TDirectory::Force(folder))
            return true;
        Fail(folder, GetLastError() ? GetLastError() : int(ERROR_PATH_NOT_FOUND));
        return false;
    }

    /// The target of Source, or "" when it is to be skipped.
    QString TargetOf(const QString& source)
    {
        // The source keeps its name: /a/x.txt with destination /b gives /b/x.txt.
        QString target = IncludeTrailingPathDelimiter(Owner.m_destination) + ExtractFileName(source);
        if (!PathExists(target))
            return target;
        // Comes before the overwrite rules, so with soRenameCollision an existing target gets a
        // new name even if soNoConfirmation is set.
        if (Has(Option::soRenameCollision))
            return MakeUniqueFileName(target);
        if (YesToAll || Has(Option::soNoConfirmation))
            return target;
        const TModalResult answer = TDialog::Show(
            QStringLiteral("Die Datei \"%1\" ist bereits vorhanden. Möchten Sie sie ersetzen?").arg(target),
            TMsgDlgType::mtConfirmation,
            {TMsgDlgBtn::mbYes, TMsgDlgBtn::mbYesToAll, TMsgDlgBtn::mbNo, TMsgDlgBtn::mbCancel}, TMsgDlgBtn::mbNo);
        if (answer == mrYesToAll)
            YesToAll = true;
        if (answer == mrCancel)
            Abort();
        // No and Cancel both give an empty string; the caller tells them apart by Stopped, which
        // it tests first. A No skips the item without recording an error.
        return answer == mrYes || answer == mrYesToAll ? target : QString();
    }

    void CopyOrMove()
    {
        if (!EnsureDestinationFolder())
            return;
        ShowProgress();
        for (const QString& source : Sources) {
            const QString target = TargetOf(source);
            if (Stopped)
                return;
            if (target.isEmpty())
                continue;
            Step(source, target);
            if (Stopped)
                return;
            const int code = Owner.m_operation == TQevOperationType::otCopy ? CopyOne(source, target)
                                                                            : MoveOne(source, target);
            if (code != ERROR_SUCCESS)
                Fail(source, code);
            if (Stopped)
                return;
        }
    }

    static int CopyOne(const QString& source, const QString& target)
    {
        if (TDirectory::Exists(source) && !TFile::IsReparsePoint(source))
            return CopyFolder(source, target);
        return TFile::Copy(source, target, false, false);
    }

    static int MoveOne(const QString& source, const QString& target)
    {
        int ignored = 0;
        // MOVEFILE_COPY_ALLOWED permits a move between volumes by copying and deleting. Replacing
        // is requested only for a target that exists, which TargetOf has let through by an answer
        // or an option.
        return TFile::MoveEx(source, target, false, true, ignored, false, TLinkType::ltNone, false, false,
                             MOVEFILE_COPY_ALLOWED | (PathExists(target) ? MOVEFILE_REPLACE_EXISTING : 0));
    }

    void Rename()
    {
        // Renaming takes exactly one source after expansion, so a pattern matching two files fails
        // with all the names joined in the message.
        if (Sources.size() != 1) {
            Fail(Sources.join(u';'), ERROR_INVALID_PARAMETER);
            return;
        }
        // The destination is passed on as it stands, without EnsureDestinationFolder or TargetOf,
        // so no question about folders or collisions is asked.
        const int code = TFile::Rename(Sources.first(), Owner.m_destination);
        if (code != ERROR_SUCCESS)
            Fail(Sources.first(), code);
    }
};

TQevFileOperation::TQevFileOperation(QObject* owner) : TQevBaseComponent(owner)
{
    SetEnabled(true);
}

void TQevFileOperation::SetSourceFiles(const QStringList& paths)
{
    m_sourceFiles.Clear();
    for (const QString& path : paths)
        m_sourceFiles.Add(path);
}

bool TQevFileOperation::Execute()
{
    // Cleared on each call so that the component can be used again after a failed or aborted run.
    m_operationAborted = false;
    m_lastErrorCode = 0;
    Run run{*this, {}, nullptr};
    run.ExpandSources();
    // Also reached when patterns match nothing; the call then succeeds without a question.
    if (run.Sources.isEmpty())
        return true;
    switch (m_operation) {
    case TQevOperationType::otDelete: run.Delete(); break;
    case TQevOperationType::otCopy:
    case TQevOperationType::otMove: run.CopyOrMove(); break;
    case TQevOperationType::otRename: run.Rename(); break;
    }
    // Reached after an abort too, because the Run methods return early instead of leaving this
    // function.
    if (run.Progress)
        run.Progress->Close();
    return m_lastErrorCode == 0;
}
