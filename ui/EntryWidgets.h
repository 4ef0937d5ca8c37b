#pragma once
// The entry form's own controls: the input rules of its fields, the coloured form panel, and
// the binder that ties the controls to the fields of the current booking the way data-aware
// controls do.

#include "framework/Qev.UI.ShadowArea.h"

#include <QComboBox>
#include <QList>
#include <QPointer>
#include <QRegularExpression>
#include <QValidator>

#include <functional>

class QLineEdit;
class DataSet;
class TDataSource;

/// Accepts only texts made of the allowed characters; optionally upper-cases them first.
class TCharacterValidator : public QValidator
{
    Q_OBJECT

public:
    TCharacterValidator(const QString& allowedCharacters, bool upperCase, QObject* parent = nullptr);
    State validate(QString& input, int& pos) const override;

    /// Letters with umlauts, digits, blank and $ % & * + , - . / (names, purpose lines).
    static TCharacterValidator* ForText(QObject* parent);
    /// The same characters with their case kept (account names).
    static TCharacterValidator* ForName(QObject* parent);
    /// Letters and digits (account number or IBAN, bank code or BIC).
    static TCharacterValidator* ForAccount(QObject* parent);
    /// The SEPA set: letters, digits, blank and ' ( ) + , - . / : ?
    static TCharacterValidator* ForMandateReference(QObject* parent);

private:
    QRegularExpression m_allowed;
    bool m_upperCase;
};

/// Typing "&" into Edit writes "und" (account names: menus show them, and there "&" would
/// mark a shortcut key).
void TypeAmpersandAsWord(QLineEdit* edit);

/// Marks a field whose text was refused: light red, the reason as tool tip; an empty Issue
/// takes the mark away.
void MarkRefusedText(QWidget* field, const QString& issue);

/// The template list beside the payee name: it fills itself each time it drops down.
class TTemplateList : public QComboBox
{
    Q_OBJECT

public:
    explicit TTemplateList(QWidget* parent = nullptr);
    void showPopup() override;
    /// Runs before the list drops down.
    std::function<void()> OnDropDown;
};

/// Upper-cases what is typed or pasted (the character filter is the edit's own).
class TUpperCaseValidator : public QValidator
{
    Q_OBJECT

public:
    using QValidator::QValidator;
    State validate(QString& input, int& pos) const override;
};

/// The characters the entry form's edits take.
namespace EntryCharacters {
/// Letters and digits (account number or IBAN, bank code or BIC).
QString Account();
/// Every printable character of codes up to 255: the amount is read as a whole, so no
/// typed key is dropped before it.
QString Amount();
/// The SEPA set: letters, digits, blank and ' ( ) + , - . / : ?
QString MandateReference();
}

/// The entry form's panel, filled and framed in the payment type's colours, with a shadow.
class TEntryPanel : public TQEVShadowPanel
{
    Q_OBJECT

public:
    explicit TEntryPanel(QWidget* parent = nullptr);
    void SetColors(const QColor& brush, const QColor& pen);
    QColor BrushColor() const { return Brush().color(); }
    QColor PenColor() const { return Pen().color(); }
};

/// Ties edits (the date fields among them) to fields of a data source's dataset: a user's edit starts
/// editing (on an empty dataset it appends the first row), leaving a control writes its
/// value into the row buffer and never posts, and the controls show the current row. While
/// the source is switched off they neither follow nor write. A text that its conversion
/// cannot read is written as no value and stays in its edit until another row is shown.
class TFieldBinder : public QObject
{
    Q_OBJECT

public:
    /// How an edit's text becomes the field's value and back, where the field has a notation
    /// of its own (the amount, a date); without it the text is the value.
    struct TConversion
    {
        std::function<QVariant(const QString& text)> Read;
        std::function<QString(const QVariant& value)> Show;
    };

    explicit TFieldBinder(TDataSource& source, QObject* parent = nullptr);
    void Bind(QLineEdit* edit, const QString& field, TConversion conversion = {});
    /// Writes the controls the user changed into the row buffer.
    void UpdateRecord();
    /// Shows the current row in the controls the user has not changed.
    void Reload();
    /// A text the program put into an edit counts as typed.
    void MarkEdited(QLineEdit* edit);

private:
    struct Binding
    {
        QPointer<QWidget> Control;
        QString Field;
        bool Pending = false;
        TConversion Conversion;
    };

    DataSet& Data() const;
    bool CanWrite() const;
    void StartEditing(Binding& binding);
    void Write(Binding& binding);
    void Show(Binding& binding);
    void RowChanged();
    Binding* Find(QObject* control);

    TDataSource& m_source;
    std::vector<Binding> m_bindings;
    bool m_writing = false;
};
