/*
 * Converts between the stored form of a cell and the types callers ask for. A Field holds no value
 * itself: each read goes to the dataset's active row, so the result follows the cursor. Several
 * getters first try the packed bytes through ActiveRawValue and fall back to the QVariant from
 * Stored. Writing runs the other way, through Storable into SetActiveValue, with Booleans stored
 * as 0 or 1.
 */
#include "platform/db/Field.h"

#include "platform/db/DataSet.h"
#include "platform/db/DbError.h"
#include "platform/db/PackedRow.h"
#include "platform/db/SqlValue.h"
#include "platform/rtl/FormatSettings.h"

namespace {
using RawKind = PackedRow::RawValue::Kind;
}

Field::Field(DataSet& dataSet, int index, FieldDef def, QString originColumn, bool readOnly)
    : m_dataSet(dataSet), m_index(index), m_def(std::move(def)),
      m_originColumn(std::move(originColumn)), m_readOnly(readOnly)
{
}

QVariant Field::Stored() const
{
    return m_dataSet.ActiveValue(m_index);
}

// For a packed row the type of the cell answers the question, without building a QVariant.
bool Field::IsNull() const
{
    PackedRow::RawValue raw;
    if (m_dataSet.ActiveRawValue(m_index, raw))
        return raw.Type == RawKind::Null;
    return Stored().isNull();
}

QVariant Field::Value() const
{
    const QVariant stored = Stored();
    if (stored.isNull())
        return {};
    switch (m_def.Kind) {
    case FieldKind::Boolean:
        return AsBoolean();
    case FieldKind::DateTime:
        return AsDateTime();
    default:
        // Passed on in the type the cell holds, which is not checked against the field's kind.
        return stored;
    }
}

QString Field::AsString() const
{
    // A text or NULL as read, the most read values of a walk, without a QVariant.
    PackedRow::RawValue raw;
    if (m_dataSet.ActiveRawValue(m_index, raw)) {
        if (raw.Type == RawKind::Null)
            return {};
        // Boolean and DateTime texts are left out because they still have to be parsed and
        // formatted below.
        if (raw.Type == RawKind::Text && m_def.Kind != FieldKind::Boolean && m_def.Kind != FieldKind::DateTime)
            return QString::fromUtf8(raw.Bytes);
    }
    const QVariant stored = Stored();
    if (stored.isNull())
        return {};
    switch (m_def.Kind) {
    case FieldKind::Boolean:
        return BoolToStr(AsBoolean(), true);
    case FieldKind::DateTime: {
        const QDateTime value = AsDateTime();
        // A text that does not parse as a date is shown as it is stored, so it does not vanish
        // from view.
        return value.isValid() ? DateTimeToStr(value) : stored.toString();
    }
    default:
        break;
    }
    if (stored.metaType().id() == QMetaType::Double)
        return FloatToStr(stored.toDouble());
    return stored.toString();
}

QString Field::DisplayText() const
{
    // The user's language: a grid says "Ja" and "Nein", as the exports do.
    if (m_def.Kind == FieldKind::Boolean && !IsNull())
        return AsBoolean() ? QStringLiteral("Ja") : QStringLiteral("Nein");
    // NULL is tested before the format is applied; with "0.00" it would otherwise read as a zero
    // amount instead of an empty text.
    if (m_displayFormat.isEmpty() || IsNull())
        return AsString();
    return FormatFloat(m_displayFormat, AsFloat());
}

qint64 Field::AsLargeInt() const
{
    PackedRow::RawValue raw;
    // Only an integer cell takes the short way. Texts are parsed by StrToInt64, other types are
    // converted by QVariant.
    if (m_dataSet.ActiveRawValue(m_index, raw) && raw.Type == RawKind::Integer)
        return raw.IntegerValue;
    const QVariant stored = Stored();
    if (stored.metaType().id() == QMetaType::QString)
        return StrToInt64(stored.toString());
    return stored.toLongLong();
}

double Field::AsFloat() const
{
    PackedRow::RawValue raw;
    // An integer cell misses this test and is converted below, so a stored 3 still reads as 3.0.
    if (m_dataSet.ActiveRawValue(m_index, raw) && raw.Type == RawKind::Float)
        return raw.FloatValue;
    const QVariant stored = Stored();
    if (stored.metaType().id() == QMetaType::QString)
        return StrToFloat(stored.toString());
    return stored.toDouble();
}

bool Field::AsBoolean() const
{
    const QVariant stored = Stored();
    if (stored.metaType().id() == QMetaType::QString)
        return StrToBool(stored.toString());
    // Any nonzero integer counts as true, not just the 1 that Storable writes.
    return stored.toLongLong() != 0;
}

QDateTime Field::AsDateTime() const
{
    return SqlTextToDateTime(Stored().toString());
}

void Field::SetValue(const QVariant& value)
{
    if (m_readOnly)
        throw DataSetError(QStringLiteral("Field '%1' cannot be modified").arg(m_def.Name));
    // The value is converted before SetActiveValue checks the state, so the dataset receives the
    // stored form only.
    m_dataSet.SetActiveValue(m_index, Storable(m_def, value));
}

QVariant Field::Storable(const FieldDef& def, const QVariant& value)
{
    if (value.isNull())
        return {};
    const bool isText = value.metaType().id() == QMetaType::QString;
    switch (def.Kind) {
    case FieldKind::String: {
        QString text = value.metaType().id() == QMetaType::Double ? FloatToStr(value.toDouble())
                       : isText                                    ? value.toString()
                                                                   : ToStorableValue(value).toString();
        // The size counts UTF-16 units: with size 5, "Strasse" is stored as "Stras". A size of 0
        // sets no limit.
        if (def.Size > 0 && text.size() > def.Size)
            text.truncate(def.Size);
        return text;
    }
    case FieldKind::Integer:
        return isText ? StrToInt64(Trim(value.toString())) : ToStorableValue(value).toLongLong();
    case FieldKind::Float:
        return isText ? StrToFloat(value.toString()) : value.toDouble();
    case FieldKind::Boolean:
        // Kept as qint64 because SameStored also compares types: a bool would differ from an equal
        // integer read from the table and mark the field as changed.
        return qint64((isText ? StrToBool(value.toString()) : value.toBool()) ? 1 : 0);
    case FieldKind::DateTime:
        if (isText) {
            QDateTime parsed = SqlTextToDateTime(value.toString());
            // The SQL form is tried first, then the form of the format settings. Either way the
            // text is written anew by SqlDateTimeText, so both inputs end in the same form.
            if (!parsed.isValid())
                parsed = StrToDateTime(value.toString()).ToQDateTime();
            return SqlDateTimeText(parsed);
        }
        return ToStorableValue(value);
    default:
        return ToStorableValue(value);
    }
}

// The first match wins, so the order of the tests matters. The type is trimmed and put in upper
// case first: " varchar(27) " becomes "VARCHAR(27)", passes the date and integer tests and is a
// String through "CHAR".
FieldKind Field::KindOfDeclaredType(const QString& declaredType)
{
    const QString type = declaredType.trimmed().toUpper();
    if (type.isEmpty())
        return FieldKind::Unknown;
    if (type.startsWith(u"BOOL") || type == u"BIT")
        return FieldKind::Boolean;
    if (type.startsWith(u"DATE") || type.startsWith(u"TIME"))
        return FieldKind::DateTime;
    // Looked for anywhere in the name, and before the text and float tests: "BIGINT" is an
    // Integer, and so is "FLOATING POINT", for the "INT" in its second word.
    if (type.contains(u"INT") || type == u"BYTE")
        return FieldKind::Integer;
    if (type.contains(u"CHAR") || type.contains(u"TEXT") || type.contains(u"CLOB"))
        return FieldKind::String;
    if (type.contains(u"REAL") || type.contains(u"FLOA") || type.contains(u"DOUB")
        || type.contains(u"NUMERIC") || type.contains(u"DECIMAL") || type.contains(u"CURRENCY"))
        return FieldKind::Float;
    if (type.contains(u"BLOB"))
        return FieldKind::Blob;
    return FieldKind::Unknown;
}
