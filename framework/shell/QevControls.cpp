/*
 * Joins a line edit and a button into one path field and reports what happens in the line through
 * optional callbacks. The widget filters the events of both children, so eventFilter sees keys,
 * mouse, focus and context menus before they do. A click on the button runs ClickButton, which
 * opens the file or folder dialog depending on fFolderMode. The chosen path goes through SetPath
 * into the line, whose textChanged signal refreshes the tool tip and calls OnChange.
 */
#include "framework/shell/QevControls.h"

#include "framework/Qev.UI.Dialogs.h"
#include "framework/shell/Brivel.h"
#include "framework/shell/QEVDialogs.h"
#include "framework/shell/QevSelectionList.h"
#include "platform/rtl/FileName.h"

#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QToolButton>

TQevPathEdit::TQevPathEdit(QWidget* parent) : QWidget(parent)
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    fEdit = new QLineEdit(this);
    fButton = new QToolButton(this);
    fButton->setText(QStringLiteral("..."));
    fButton->setToolTip(QStringLiteral("Durchsuchen"));
    layout->addWidget(fEdit, 1);
    layout->addWidget(fButton);
    // The line's size hint sets both the square button and the fixed height of the whole widget.
    const int height = fEdit->sizeHint().height();
    fButton->setFixedSize(height, height);
    setFixedHeight(height);
    setFocusProxy(fEdit);
    fEdit->installEventFilter(this);
    fButton->installEventFilter(this);
    // Runs for typed text as well as for SetPath, so OnChange also reports changes made by the
    // program.
    connect(fEdit, &QLineEdit::textChanged, this, [this] {
        UpdateToolTip();
        if (OnChange)
            OnChange(fEdit);
    });
    connect(fButton, &QToolButton::clicked, this, &TQevPathEdit::ClickButton);
    SetEditAutoComplete(fEdit, true, true);
    SetUseSystemFont(true);
}

QString TQevPathEdit::Path() const
{
    return fEdit->text();
}

void TQevPathEdit::SetPath(const QString& value)
{
    fEdit->setText(value);
    // Setting the same text again emits no textChanged, so the tool tip is refreshed here as well.
    UpdateToolTip();
}

// Compares the text's width in pixels with the room in the line. A text of 300 pixels in a line of
// 200 gets a tool tip; once the line is 400 wide, the next update clears it.
void TQevPathEdit::UpdateToolTip()
{
    const QString text = fEdit->text();
    const bool wider = fEdit->fontMetrics().horizontalAdvance(text) > fEdit->contentsRect().width();
    setToolTip(wider ? text : QString());
}

void TQevPathEdit::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    UpdateToolTip();
}

// False only stores the flag and leaves the current font in place.
void TQevPathEdit::SetUseSystemFont(bool value)
{
    fUseSystemFont = value;
    if (value) {
        QFont font;
        AssignIconTitleFont(font);
        setFont(font);
    }
}

// The wish is stored apart from the button's actual state, which also depends on the panel. After
// switching the button off here, SetEnabled(false) followed by SetEnabled(true) leaves it off.
void TQevPathEdit::SetOpenDialogButtonEnabled(bool value)
{
    fOpenDialogButtonEnabled = value;
    fButton->setEnabled(value && isEnabled());
}

void TQevPathEdit::SetEnabled(bool value)
{
    setEnabled(value);
    fEdit->setEnabled(value);
    fButton->setEnabled(value && fOpenDialogButtonEnabled);
}

// The button takes over the menu only while it has none: after setting A and then B, the line
// shows B and the button still A. Only the pointer is kept, so the menu must outlive its use here.
void TQevPathEdit::SetPopupMenu(QMenu* value)
{
    m_popupMenu = value;
    if (!m_popupMenuButton)
        m_popupMenuButton = value;
}

void TQevPathEdit::SetPopupMenuButton(QMenu* value)
{
    m_popupMenuButton = value;
}

QColor TQevPathEdit::Color() const
{
    return fEdit->palette().color(QPalette::Base);
}

// Base colours the line and Window the panel around it; Color reads back only the line's value.
void TQevPathEdit::SetColor(const QColor& value)
{
    QPalette palette = fEdit->palette();
    palette.setColor(QPalette::Base, value);
    fEdit->setPalette(palette);
    QPalette own = this->palette();
    own.setColor(QPalette::Window, value);
    setPalette(own);
}

bool TQevPathEdit::IsValidPath() const
{
    const QString path = Path();
    if (fFolderMode)
        return TQevSelectionList::IsFolder(path);
    // The attributes are read only after the search has found an entry, so the order of these
    // conditions matters.
    TFindData data;
    return !path.isEmpty() && TQevSelectionList::FindFirstFile(path, data).IsValid()
        && !(data.Attributes & FindAttributeDirectory);
}

QString TQevPathEdit::Version() const
{
    return ShellComponentVersion(QStringLiteral("TQevPathEdit"));
}

// OnClick runs before fFolderMode and the dialog settings are read, so a handler can still change
// them for this very click.
void TQevPathEdit::ClickButton()
{
    if (OnClick)
        OnClick(this);
    if (fFolderMode)
        AskForFolder();
    else
        AskForFile();
}

void TQevPathEdit::AskForFile()
{
    TDialogRequest request;
    request.Kind = TDialogKind::OpenDialog;
    request.Title = fDialogTitle;
    request.Filter = fFileFilter;
    // Starts in the folder part of the current path; the initial path counts only while the line
    // is empty.
    request.InitialDir = Path().isEmpty() ? fInitialDialogPath : ExtractFilePath(Path());
    request.DefaultExt = fDefaultExt;
    request.OkCaption = fDialogButtonCaption;
    const TDialogAnswer answer = TDialog::Ask(request);
    // A cancelled dialog or an empty answer leaves the line unchanged. Of several files only the
    // first is taken.
    if (answer.ModalResult == mrOk && !answer.Files.isEmpty())
        SetPath(answer.Files.first());
}

void TQevPathEdit::AskForFolder()
{
    TQevBrowseForFolder browser;
    // Unlike the file dialog, the browser gets the whole current path, since that is itself the
    // folder to start from.
    const QString start = Path().isEmpty() ? fInitialDialogPath : Path();
    if (!start.isEmpty())
        browser.SetPath(start);
    browser.SetDialogButtonCaption(fDialogButtonCaption);
    browser.SetTitle(fDialogTitle);
    browser.SetOptions({TQevBrowseFlag::bfNewDialogStyle, TQevBrowseFlag::bfFileSystemOnly});
    if (browser.Execute())
        SetPath(browser.Path());
}

void TQevPathEdit::focusInEvent(QFocusEvent* event)
{
    QWidget::focusInEvent(event);
    fEdit->setFocus();
}

void TQevPathEdit::ShowMenu(QMenu* menu, QWidget* on, const QPoint& position)
{
    if (menu)
        menu->popup(on->mapToGlobal(position));
}

// Returning true swallows the event and false lets the child handle it as usual.
bool TQevPathEdit::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == fButton) {
        if (event->type() == QEvent::ContextMenu && m_popupMenuButton) {
            ShowMenu(m_popupMenuButton, fButton, static_cast<QContextMenuEvent*>(event)->pos());
            return true;
        }
        return QWidget::eventFilter(watched, event);
    }
    if (watched != fEdit)
        return QWidget::eventFilter(watched, event);
    switch (event->type()) {
    // Handlers get key and character by reference and can swallow the press by setting either to
    // zero; any other new value has no effect. If OnKeyPress replaces '*' with a null character,
    // the line never receives it. OnKeyPress is called even when OnKeyDown has set the key to 0,
    // and it is skipped for keys without text, such as the arrows.
    case QEvent::KeyPress: {
        auto* key = static_cast<QKeyEvent*>(event);
        int code = key->key();
        if (OnKeyDown)
            OnKeyDown(this, code, key->modifiers());
        if (OnKeyPress && !key->text().isEmpty()) {
            QChar character = key->text().front();
            OnKeyPress(this, character);
            if (character.isNull())
                return true;
        }
        return code == 0;
    }
    case QEvent::KeyRelease: {
        auto* key = static_cast<QKeyEvent*>(event);
        int code = key->key();
        // A held key sends repeated releases; these are left out, so OnKeyUp comes once, when the
        // key is really let go.
        if (OnKeyUp && !key->isAutoRepeat())
            OnKeyUp(this, code, key->modifiers());
        return false;
    }
    case QEvent::FocusIn:
        if (OnEnter)
            OnEnter(this);
        return false;
    case QEvent::FocusOut:
        if (OnExit)
            OnExit(this);
        return false;
    case QEvent::MouseButtonPress:
        if (OnMouseDown)
            OnMouseDown(this, static_cast<QMouseEvent*>(event)->button(), static_cast<QMouseEvent*>(event)->pos());
        // In the line a click counts on the press, with any mouse button, and follows OnMouseDown.
        // OnClick therefore has two sources, this one and ClickButton.
        if (OnClick)
            OnClick(this);
        return false;
    case QEvent::MouseButtonRelease:
        if (OnMouseUp)
            OnMouseUp(this, static_cast<QMouseEvent*>(event)->button(), static_cast<QMouseEvent*>(event)->pos());
        return false;
    case QEvent::MouseButtonDblClick:
        if (OnDblClick)
            OnDblClick(this);
        return false;
    case QEvent::ContextMenu:
        // Without a menu of its own the event goes on to the line, which shows its standard edit
        // menu.
        if (m_popupMenu) {
            ShowMenu(m_popupMenu, fEdit, static_cast<QContextMenuEvent*>(event)->pos());
            return true;
        }
        return false;
    default:
        return QWidget::eventFilter(watched, event);
    }
}
