/*
 * Supplies the input rules of the entry fields and keeps edits and dataset fields in step.
 * Validators and an event filter shape what is typed, while TFieldBinder carries text both ways:
 * typing marks a binding as pending and starts editing, leaving the edit writes the value, and
 * dataset signals bring values back. The pending mark protects typed text from a reload, and
 * m_writing silences the binder's reaction to changes it causes itself. A move to another row
 * clears the pending marks and shows that row's values.
 */
#include "ui/EntryWidgets.h"

#include "framework/Qev.StrUtils.h"

#include "platform/db/DataSet.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/FormatSettings.h"
#include "ui/core/DataSource.h"
#include "ui/core/EntryFieldHelpers.h"

#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>

namespace {

constexpr int AmountMaxLength = 12;

} // namespace

// The characters go unescaped into a regular expression class, so ranges such as A-Z work and a
// literal hyphen needs a backslash. The star lets an empty text pass.
TCharacterValidator::TCharacterValidator(const QString& allowedCharacters, bool upperCase, QObject* parent)
    : QValidator(parent)
    , m_allowed(QStringLiteral("^[%1]*$").arg(allowedCharacters))
    , m_upperCase(upperCase)
{
}

QValidator::State TCharacterValidator::validate(QString& input, int&) const
{
    // Upper-casing changes the edit's text in place and comes before the match, so the pattern is
    // tested against what the field will hold. As the result is never Intermediate, a forbidden
    // character is refused at once.
    if (m_upperCase)
        input = UpperCased(input);
    return m_allowed.match(input).hasMatch() ? Acceptable : Invalid;
}

namespace {

const QString kTextCharacters = PurposeCharacterClass();

}

TCharacterValidator* TCharacterValidator::ForText(QObject* parent)
{
    return new TCharacterValidator(kTextCharacters, true, parent);
}

TCharacterValidator* TCharacterValidator::ForName(QObject* parent)
{
    return new TCharacterValidator(kTextCharacters, false, parent);
}

namespace {

class TAmpersandAsWord final : public QObject
{
public:
    using QObject::QObject;

protected:
    // Install this on a QLineEdit only, since the cast below is unchecked. It compares the text a
    // key produces, so the keyboard layout does not matter; pasted text does not pass through
    // here. The word replaces a selection, as typing would.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::KeyPress || static_cast<QKeyEvent*>(event)->text() != QLatin1String("&"))
            return false;
        static_cast<QLineEdit*>(watched)->insert(QStringLiteral("und"));
        return true;
    }
};

} // namespace

void TypeAmpersandAsWord(QLineEdit* edit)
{
    // The edit is the filter's parent and deletes it.
    edit->installEventFilter(new TAmpersandAsWord(edit));
}

TCharacterValidator* TCharacterValidator::ForAccount(QObject* parent)
{
    return new TCharacterValidator(QStringLiteral("A-Za-z0-9"), true, parent);
}

TCharacterValidator* TCharacterValidator::ForMandateReference(QObject* parent)
{
    return new TCharacterValidator(QStringLiteral("A-Za-z0-9 '()+,\\-./:?"), false, parent);
}

void MarkRefusedText(QWidget* field, const QString& issue)
{
    field->setToolTip(issue);
    if (issue.isEmpty()) {
        // A default palette sets no colours of its own, so the field returns to the inherited
        // ones.
        field->setPalette(QPalette());
        return;
    }
    QPalette marked = field->palette();
    marked.setColor(QPalette::Base, QColor(0xFF, 0xE0, 0xE0));
    marked.setColor(QPalette::Text, Qt::red);
    field->setPalette(marked);
}

TTemplateList::TTemplateList(QWidget* parent)
    : QComboBox(parent)
{
}

void TTemplateList::showPopup()
{
    // The callback comes first so that the popup opens with the entries it fills in.
    if (OnDropDown)
        OnDropDown();
    QComboBox::showPopup();
}

QValidator::State TUpperCaseValidator::validate(QString& input, int&) const
{
    input = UpperCased(input);
    return Acceptable;
}

namespace {

const QString Letters = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
const QString Digits = QStringLiteral("0123456789");

} // namespace

QString EntryCharacters::Account()
{
    return Letters + Digits;
}

QString EntryCharacters::Amount()
{
    QString printable;
    for (char16_t code = u' '; code <= 0xFF; ++code) {
        // This leaves out control codes, such as those from 0x7F to 0x9F.
        if (QChar(code).isPrint())
            printable += QChar(code);
    }
    return printable;
}

QString EntryCharacters::MandateReference()
{
    // This is a plain list of characters, not a pattern, so the hyphen has no backslash here,
    // unlike in ForMandateReference.
    return Letters + Digits + QStringLiteral(" '()+,-./:?");
}

TEntryPanel::TEntryPanel(QWidget* parent)
    : TQEVShadowPanel(parent)
{
    setObjectName(QStringLiteral("pnl_main"));
}

void TEntryPanel::SetColors(const QColor& brush, const QColor& pen)
{
    SetBrush(brush);
    SetPen(QPen(pen));
}

TFieldBinder::TFieldBinder(TDataSource& source, QObject* parent)
    : QObject(parent)
    , m_source(source)
{
    // The two signals differ in what happens to unwritten text: DataChange leads to Reload, which
    // spares pending edits, while scrolled leads to RowChanged, which drops them.
    connect(&source, &TDataSource::DataChange, this, &TFieldBinder::Reload);
    connect(&source.Data(), &DataSet::scrolled, this, &TFieldBinder::RowChanged);
}

DataSet& TFieldBinder::Data() const
{
    return m_source.Data();
}

bool TFieldBinder::CanWrite() const
{
    return m_source.Enabled() && Data().Active();
}

TFieldBinder::Binding* TFieldBinder::Find(QObject* control)
{
    for (Binding& binding : m_bindings) {
        if (binding.Control == control)
            return &binding;
    }
    return nullptr;
}

void TFieldBinder::Bind(QLineEdit* edit, const QString& field, TConversion conversion)
{
    m_bindings.push_back({edit, field, false, std::move(conversion)});
    // The handlers look the binding up by its edit each time, because a later Bind can reallocate
    // the vector and would leave a captured reference dangling. textEdited fires for user input
    // only; text set by the program needs MarkEdited.
    connect(edit, &QLineEdit::textEdited, this, [this, edit] {
        if (Binding* binding = Find(edit))
            StartEditing(*binding);
    });
    connect(edit, &QLineEdit::editingFinished, this, [this, edit] {
        if (Binding* binding = Find(edit))
            Write(*binding);
    });
}

void TFieldBinder::StartEditing(Binding& binding)
{
    if (!CanWrite())
        return;
    // Set before Edit so that the Reload further down leaves the typed text alone.
    binding.Pending = true;
    if (Data().State() == TDataSetState::dsBrowse) {
        // On an empty dataset this appends the first row, which must not reset the edit; the
        // other controls show the new row's defaults (its date).
        const bool appends = Data().RowCount() == 0;
        m_writing = true;
        Data().Edit();
        m_writing = false;
        if (appends)
            Reload();
    }
}

void TFieldBinder::Write(Binding& binding)
{
    // Untouched edits are skipped, so merely passing through a field writes nothing. Control is a
    // QPointer and turns null when its widget is destroyed.
    if (!binding.Pending || !CanWrite() || !binding.Control)
        return;
    binding.Pending = false;
    // Stays null for a blank text, which clears the field.
    QVariant value;
    auto* edit = qobject_cast<QLineEdit*>(binding.Control);
    if (edit && binding.Conversion.Read) {
        // A blank text that reads as null is finished, whereas a text such as "abc" that reads as
        // null stores no value and remains pending, so Reload does not wipe it.
        value = binding.Conversion.Read(edit->text());
        // A text the field cannot hold stays on the form as typed until the row changes.
        binding.Pending = value.isNull() && !Trim(edit->text()).isEmpty();
    } else if (edit && !Trim(edit->text()).isEmpty())
        value = edit->text();
    m_writing = true;
    try {
        // The dataset may have returned to browsing between the typing and this write.
        if (Data().State() == TDataSetState::dsBrowse)
            Data().Edit();
        Data().FieldByName(binding.Field).SetValue(value);
    } catch (const EConvertError&) {
        // An amount such as "," stays on the form; the check reports it.
    }
    m_writing = false;
}

void TFieldBinder::UpdateRecord()
{
    // This also reaches an edit that still has the focus and has not yet reported that editing is
    // finished.
    for (Binding& binding : m_bindings)
        Write(binding);
}

void TFieldBinder::MarkEdited(QLineEdit* edit)
{
    if (Binding* binding = Find(edit))
        StartEditing(*binding);
}

void TFieldBinder::Show(Binding& binding)
{
    if (!binding.Control)
        return;
    const bool hasRow = Data().Active() && Data().RowCount() > 0;
    const Field* field = hasRow ? Data().FindField(binding.Field) : nullptr;
    const QVariant value = field ? field->Value() : QVariant();
    auto* edit = qobject_cast<QLineEdit*>(binding.Control);
    QString text;
    // The conversion also receives a null value when there is no row or no such field, and has to
    // turn it into a text. In the other branch a non-null value implies that field is not null.
    if (binding.Conversion.Show)
        text = binding.Conversion.Show(value);
    else if (!value.isNull())
        text = field->Kind() == FieldKind::Float ? FormatFloat(QStringLiteral("0.00"), value.toDouble()) : field->AsString();
    // Setting an equal text would still move the cursor and clear the undo history.
    if (edit->text() != text)
        edit->setText(text);
}

void TFieldBinder::Reload()
{
    if (m_writing)
        return;
    for (Binding& binding : m_bindings) {
        if (!binding.Pending)
            Show(binding);
    }
}

void TFieldBinder::RowChanged()
{
    // The binder's own Edit can scroll by appending a row, and without the m_writing check that
    // would discard the first typed character.
    if (m_writing || !m_source.Enabled())
        return;
    for (Binding& binding : m_bindings) {
        binding.Pending = false;
        Show(binding);
    }
}
