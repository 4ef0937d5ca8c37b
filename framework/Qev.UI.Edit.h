#pragma once
// A line edit that takes only the characters of ValidChars (all when it is empty; codes
// up to 26 always): typed ones are dropped with a beep, assigned and pasted texts keep only
// their valid characters. The clipboard itself is never written.

#include <QLineEdit>

#include <functional>

class TQEVEdit : public QLineEdit
{
    Q_OBJECT
    Q_PROPERTY(QString ValidChars READ ValidChars WRITE SetValidChars)
    Q_PROPERTY(QString Text READ text WRITE setText)
    Q_PROPERTY(bool AutoSelect READ AutoSelect WRITE SetAutoSelect)

public:
    explicit TQEVEdit(QWidget* parent = nullptr);

    QString ValidChars() const { return m_validChars; }
    void SetValidChars(const QString& value) { m_validChars = value; }
    /// Selects the whole text on the first click after the edit got the focus.
    bool AutoSelect() const { return m_autoSelect; }
    void SetAutoSelect(bool value) { m_autoSelect = value; }

    virtual bool IsValidChar(QChar c) const;
    /// Only the valid characters of Text.
    QString TransformString(const QString& text) const;
    /// Keeps only the valid characters.
    void setText(const QString& text);
    /// Inserts the clipboard's text, filtered, at the cursor.
    void Paste();

public slots:
    /// The edit actions' "paste" reaches Paste.
    void paste() { Paste(); }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QString m_validChars;
    bool m_autoSelect = true;
    bool m_selectOnClick = false;
};

/// Drops a key that types a printable character IsValid refuses, with a beep; true when it
/// was dropped. Editing and navigation keys always pass.
bool DropRefusedKey(QKeyEvent& event, const std::function<bool(QChar)>& isValid);
/// The paste shortcut runs Paste, refused keys are dropped; true when the key was handled.
bool FilterKey(QKeyEvent& event, const std::function<void()>& paste, const std::function<bool(QChar)>& isValid);

/// The edit's standard context menu with its "paste" item running Paste instead.
void ExecContextMenuWithPaste(QLineEdit& edit, QContextMenuEvent& event, const std::function<void()>& paste);
