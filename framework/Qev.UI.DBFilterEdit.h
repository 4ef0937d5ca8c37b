#pragma once
// A line edit that takes only characters of a set of codes 0..255 (never one above 255):
// typed ones outside it are dropped with a beep; a paste that brings one puts the previous
// text back with a beep (the pasted text loses the line breaks and tabs around it, and the
// result is trimmed when the set holds no blank). While it is empty and has no
// focus it shows WaterMark in grey italics. Editing and navigation keys always pass. With
// UpperCase, typed and pasted letters go in as capitals.

#include <QLineEdit>

#include <bitset>

class TQevDBFilterEdit : public QLineEdit
{
    Q_OBJECT
    Q_PROPERTY(QString ValidChars READ ValidChars WRITE SetValidChars)
    Q_PROPERTY(QString WaterMark READ WaterMark WRITE SetWaterMark)
    Q_PROPERTY(bool UpperCase READ UpperCase WRITE SetUpperCase)

public:
    /// Letters, umlauts, digits and " .,&-/+*$%".
    static const QString DefaultValidChars;

    explicit TQevDBFilterEdit(QWidget* parent = nullptr);

    /// The set's characters in code order.
    QString ValidChars() const;
    /// The set becomes the low byte of every character of Value.
    void SetValidChars(const QString& value);
    QString WaterMark() const { return m_waterMark; }
    void SetWaterMark(const QString& value);
    /// Capitals are made as the keys arrive, so that Undo takes back each typed key (a
    /// validator that upper-cases replaces the whole text and so loses the undo history).
    bool UpperCase() const { return m_upperCase; }
    void SetUpperCase(bool value) { m_upperCase = value; }

    /// In the set, or a control character 1 to 27.
    virtual bool IsValidChar(QChar c) const;
    /// Pastes the clipboard without the line breaks and tabs around it; the previous text
    /// comes back, with a beep, when the result holds a character outside the set.
    void Paste();

public slots:
    /// The edit actions' "paste" reaches Paste.
    void paste() { Paste(); }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    bool InSet(QChar c) const { return c.unicode() < 256 && m_validChars.test(c.unicode()); }

    std::bitset<256> m_validChars;
    QString m_waterMark;
    bool m_upperCase = false;
};
