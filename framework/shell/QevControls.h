#pragma once
// The path edit: a line for a file or folder path with a "..." button as high and wide as
// the line, which asks through the dialog service (the open dialog in file mode, the
// folder browser in folder mode) and puts the chosen path into the line. The line
// completes the names of existing files and folders; Tab takes the shown completion.

#include <QString>
#include <QWidget>

#include <functional>

class QLineEdit;
class QMenu;
class QToolButton;

class TQevPathEdit : public QWidget
{
    Q_OBJECT

public:
    using TNotifyEvent = std::function<void(QObject* sender)>;
    using TKeyEvent = std::function<void(QObject* sender, int& key, Qt::KeyboardModifiers modifiers)>;
    using TKeyPressEvent = std::function<void(QObject* sender, QChar& key)>;
    using TMouseEvent = std::function<void(QObject* sender, Qt::MouseButton button, const QPoint& position)>;

    explicit TQevPathEdit(QWidget* parent = nullptr);

    QString Path() const;
    /// Sets the text; the tool tip shows the whole path when it is wider than the line.
    void SetPath(const QString& value);
    QString InitialDialogPath() const { return fInitialDialogPath; }
    void SetInitialDialogPath(const QString& value) { fInitialDialogPath = value; }
    bool FolderMode() const { return fFolderMode; }
    void SetFolderMode(bool value) { fFolderMode = value; }
    QString DialogTitle() const { return fDialogTitle; }
    void SetDialogTitle(const QString& value) { fDialogTitle = value; }
    /// A VCL filter ("Text (*.a)|*.a|...").
    QString FileFilter() const { return fFileFilter; }
    void SetFileFilter(const QString& value) { fFileFilter = value; }
    QString DefaultExt() const { return fDefaultExt; }
    void SetDefaultExt(const QString& value) { fDefaultExt = value; }
    QString DialogButtonCaption() const { return fDialogButtonCaption; }
    void SetDialogButtonCaption(const QString& value) { fDialogButtonCaption = value; }
    bool UseSystemFont() const { return fUseSystemFont; }
    /// True gives the panel the desktop's general font at once.
    void SetUseSystemFont(bool value);
    bool OpenDialogButtonEnabled() const { return fOpenDialogButtonEnabled; }
    /// Enables or disables only the button.
    void SetOpenDialogButtonEnabled(bool value);
    /// Enables or disables line, button and panel together.
    void SetEnabled(bool value);
    QMenu* PopupMenu() const { return m_popupMenu; }
    /// The line's context menu; also the button's when it has none.
    void SetPopupMenu(QMenu* value);
    QMenu* PopupMenuButton() const { return m_popupMenuButton; }
    void SetPopupMenuButton(QMenu* value);
    QColor Color() const;
    void SetColor(const QColor& value);
    /// In file mode an existing entry that is no folder; in folder mode a folder.
    bool IsValidPath() const;
    QString Version() const;

    QLineEdit* Edit() const { return fEdit; }
    QToolButton* Button() const { return fButton; }
    /// What the button does: OnClick, then the dialog.
    void ClickButton();

    /// Sender: the inner line.
    TNotifyEvent OnChange;
    TKeyEvent OnKeyDown;
    TKeyEvent OnKeyUp;
    TKeyPressEvent OnKeyPress;
    TNotifyEvent OnClick;
    TNotifyEvent OnDblClick;
    TNotifyEvent OnEnter;
    TNotifyEvent OnExit;
    TMouseEvent OnMouseDown;
    TMouseEvent OnMouseUp;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void AskForFile();
    void AskForFolder();
    void UpdateToolTip();
    void ShowMenu(QMenu* menu, QWidget* on, const QPoint& position);

    QLineEdit* fEdit;
    QToolButton* fButton;
    bool fFolderMode = false;
    QString fDialogTitle;
    QString fFileFilter;
    QString fDefaultExt;
    QString fDialogButtonCaption;
    QString fInitialDialogPath;
    bool fUseSystemFont = true;
    bool fOpenDialogButtonEnabled = true;
    QMenu* m_popupMenu = nullptr;
    QMenu* m_popupMenuButton = nullptr;
};
