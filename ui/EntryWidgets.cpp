#include "ui/EntryWidgets.h"

#include "framework/Qev.StrUtils.h"

#include "platform/db/DataSet.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/FormatSettings.h"
#include "platform/clock/Clock.h"
#include "ui/core/DataSource.h"
#include "ui/core/EntryFieldHelpers.h"

#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>

namespace {

constexpr int AmountMaxLength = 12;

} // namespace

TCharacterValidator::TCharacterValidator(const QString& allowedCharacters, bool upperCase, QObject* parent)
    : QValidator(parent)
    , m_allowed(QStringLiteral("^[%1]*$").arg(allowedCharacters))
    , m_upperCase(upperCase)
{
}

QValidator::State TCharacterValidator::validate(QString& input, int&) const
{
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

TTemplateList::TTemplateList(QWidget* parent)
    : QComboBox(parent)
{
}

void TTemplateList::showPopup()
{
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
        if (QChar(code).isPrint())
            printable += QChar(code);
    }
    return printable;
}

QString EntryCharacters::MandateReference()
{
    return Letters + Digits + QStringLiteral(" '()+,-./:?");
}

TNullableDateEdit::TNullableDateEdit(QWidget* parent)
    : QDateEdit(parent)
{
    setCalendarPopup(true);
    setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
    SetDateOrNull({});
    lineEdit()->installEventFilter(this);
    connect(this, &QDateEdit::dateChanged, this, [this](const QDate& date) {
        if (m_loading)
            return;
        m_null = false;
        emit DatePicked(date);
    });
}

void TNullableDateEdit::SetDateOrNull(const QDate& date)
{
    m_loading = true;
    m_null = !date.isValid();
    setDate(m_null ? Clock::Today() : date);
    m_loading = false;
}

bool TNullableDateEdit::event(QEvent* event)
{
    if (event->type() == QEvent::KeyPress) {
        const auto& key = static_cast<const QKeyEvent&>(*event);
        const bool shifted = key.modifiers() & Qt::ShiftModifier;
        const bool plain = !(key.modifiers() & (Qt::ControlModifier | Qt::AltModifier));
        if (plain && key.key() == Qt::Key_Backtab)
            return QWidget::focusNextPrevChild(false);
        if (plain && key.key() == Qt::Key_Tab)
            return QWidget::focusNextPrevChild(!shifted);
    }
    return QDateEdit::event(event);
}

void TNullableDateEdit::focusInEvent(QFocusEvent* event)
{
    QDateEdit::focusInEvent(event);
    setSelectedSection(QDateTimeEdit::DaySection);
    m_focusedByClick = event->reason() == Qt::MouseFocusReason;
}

bool TNullableDateEdit::eventFilter(QObject* watched, QEvent* event)
{
    // The click has put the caret between the digits, where a typed digit finds no place.
    if (watched == lineEdit() && event->type() == QEvent::MouseButtonRelease && !lineEdit()->hasSelectedText()) {
        setSelectedSection(m_focusedByClick ? QDateTimeEdit::DaySection : currentSection());
        m_focusedByClick = false;
    }
    return QDateEdit::eventFilter(watched, event);
}

QVariant TNullableDateEdit::Value() const
{
    return m_null ? QVariant() : QVariant(QDateTime(date(), QTime(0, 0)));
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
    connect(edit, &QLineEdit::textEdited, this, [this, edit] {
        if (Binding* binding = Find(edit))
            StartEditing(*binding);
    });
    connect(edit, &QLineEdit::editingFinished, this, [this, edit] {
        if (Binding* binding = Find(edit))
            Write(*binding);
    });
}

void TFieldBinder::Bind(TNullableDateEdit* picker, const QString& field)
{
    m_bindings.push_back({picker, field});
    connect(picker, &TNullableDateEdit::DatePicked, this, [this, picker] {
        if (Binding* binding = Find(picker)) {
            StartEditing(*binding);
            Write(*binding);
        }
    });
}

void TFieldBinder::StartEditing(Binding& binding)
{
    if (!CanWrite())
        return;
    if (Data().State() == TDataSetState::dsBrowse) {
        // On an empty dataset this appends the first row, which must not reset the edit.
        m_writing = true;
        Data().Edit();
        m_writing = false;
    }
    binding.Pending = true;
}

void TFieldBinder::Write(Binding& binding)
{
    if (!binding.Pending || !CanWrite() || !binding.Control)
        return;
    binding.Pending = false;
    QVariant value;
    if (auto* picker = qobject_cast<TNullableDateEdit*>(binding.Control))
        value = picker->Value();
    else if (auto* edit = qobject_cast<QLineEdit*>(binding.Control); edit && binding.Conversion.Read) {
        value = binding.Conversion.Read(edit->text());
        // A text the field cannot hold stays on the form as typed until the row changes.
        binding.Pending = value.isNull() && !Trim(edit->text()).isEmpty();
    } else if (edit && !Trim(edit->text()).isEmpty())
        value = edit->text();
    m_writing = true;
    try {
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
    if (auto* picker = qobject_cast<TNullableDateEdit*>(binding.Control)) {
        picker->SetDateOrNull(value.toDateTime().date());
        return;
    }
    auto* edit = qobject_cast<QLineEdit*>(binding.Control);
    QString text;
    if (binding.Conversion.Show)
        text = binding.Conversion.Show(value);
    else if (!value.isNull())
        text = field->Kind() == FieldKind::Float ? FormatFloat(QStringLiteral("0.00"), value.toDouble()) : field->AsString();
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
    if (m_writing || !m_source.Enabled())
        return;
    for (Binding& binding : m_bindings) {
        binding.Pending = false;
        Show(binding);
    }
}
