/*
 * Classifies published properties by how they are stored, converts set and object values to and
 * from QVariant, and recognises attributes in class info texts. For an attribute, GetAttribute
 * collects the property's texts through ClassInfos and offers them in turn to the attribute's
 * FromClassInfo until one accepts. Kind tells the caller which conversions apply: SetToBits and
 * BitsToSet for tkSet, ObjectOf and ObjectValue for tkClass.
 */
#include "framework/Qev.RTTIUtils.h"

#include "platform/rtl/DateTime.h"
#include "platform/rtl/EnumSet.h"

#include <cstring>
#include <type_traits>

namespace {

const QLatin1StringView PathAttributeText("QEVPath");
const QLatin1StringView EncryptAttributePrefix("QEVEncrypt:");
const QLatin1StringView DeprecatedAttributeText("QEVDeprecated");

// Every EnumSet<E> is one quint64 of bits, whatever E: sets are read and written through
// that without knowing E.
enum class AnyMember { First };
// SetToBits and BitsToSet copy raw bytes, which is valid only while both asserts hold.
static_assert(std::is_trivially_copyable_v<EnumSet<AnyMember>>);
static_assert(sizeof(EnumSet<AnyMember>) == sizeof(quint64));

// The name tells a set from other eight-byte types such as double; the size protects the
// eight-byte copy.
bool IsEnumSet(QMetaType type)
{
    return type.sizeOf() == int(sizeof(quint64)) && QByteArrayView(type.name()).startsWith("EnumSet<");
}

} // namespace

std::optional<TQEVPathAttribute> TQEVPathAttribute::FromClassInfo(QStringView text)
{
    return text == PathAttributeText ? std::optional(TQEVPathAttribute()) : std::nullopt;
}

std::optional<TQEVEncryptAttribute> TQEVEncryptAttribute::FromClassInfo(QStringView text)
{
    if (!text.startsWith(EncryptAttributePrefix))
        return std::nullopt;
    bool ok = false;
    // Base 0 takes the base from the prefix: "4711" is decimal, "0x10" is 16 and "010" is octal 8.
    // Text that is no number, or exceeds 32 bits, gives no attribute.
    const quint32 value = text.mid(EncryptAttributePrefix.size()).toUInt(&ok, 0);
    return ok ? std::optional(TQEVEncryptAttribute(value)) : std::nullopt;
}

std::optional<TQEVDeprecatedAttribute> TQEVDeprecatedAttribute::FromClassInfo(QStringView text)
{
    return text == DeprecatedAttributeText ? std::optional(TQEVDeprecatedAttribute()) : std::nullopt;
}

QList<QMetaProperty> TRTTI::PublishedProperties(const QMetaObject& metaClass)
{
    QList<QMetaProperty> properties;
    for (const QMetaObject* level = &metaClass; level && level != &QObject::staticMetaObject;
         level = level->superClass()) {
        // Starting at propertyOffset() leaves out inherited properties, which the outer loop adds
        // at their own level.
        for (int i = level->propertyOffset(); i < level->propertyCount(); ++i)
            properties << level->property(i);
    }
    return properties;
}

TTypeKind TRTTI::Kind(const QMetaProperty& property)
{
    const QMetaType type = property.metaType();
    // Flags come first because isEnumType() is true for them as well.
    if (property.isFlagType() || IsEnumSet(type))
        return TTypeKind::tkSet;
    if (property.isEnumType() || type.id() == QMetaType::Bool)
        return TTypeKind::tkEnumeration;
    if (type.flags().testFlag(QMetaType::PointerToQObject))
        return TTypeKind::tkClass;
    // Compared as a type, since only built-in types have constant ids for the switch.
    if (type == QMetaType::fromType<TDateTime>())
        return TTypeKind::tkFloat;
    switch (type.id()) {
    case QMetaType::Int:
    case QMetaType::UInt:
        return TTypeKind::tkInteger;
    case QMetaType::QChar:
        return TTypeKind::tkChar;
    case QMetaType::Double:
        return TTypeKind::tkFloat;
    case QMetaType::QString:
        return TTypeKind::tkString;
    case QMetaType::LongLong:
        return TTypeKind::tkInt64;
    default:
        return TTypeKind::tkUnknown;
    }
}

bool TRTTI::PropertyIsBoolen(const QMetaProperty& property)
{
    return property.metaType().id() == QMetaType::Bool;
}

quint64 TRTTI::SetToBits(const QVariant& value)
{
    if (!IsEnumSet(value.metaType()))
        return value.toULongLong(); // a Q_FLAG value
    quint64 bits = 0;
    std::memcpy(&bits, value.constData(), sizeof bits);
    return bits;
}

QVariant TRTTI::BitsToSet(const QMetaProperty& property, quint64 bits)
{
    // A flag property is given as a plain int, so only the low 32 bits are kept.
    if (!IsEnumSet(property.metaType()))
        return QVariant::fromValue(int(bits));
    return QVariant(property.metaType(), &bits);
}

QObject* TRTTI::ObjectOf(const QVariant& value)
{
    return qvariant_cast<QObject*>(value);
}

QVariant TRTTI::ObjectValue(const QMetaProperty& property, QObject* object)
{
    const QMetaObject* propertyClass = property.metaType().metaObject();
    // A null object passes and becomes a typed null pointer, which is a valid value, unlike the
    // empty QVariant for an object of the wrong class.
    if (object && propertyClass && !object->metaObject()->inherits(propertyClass))
        return {};
    // moc puts QObject first in every class it knows, so the pointer needs no adjustment.
    return QVariant(property.metaType(), &object);
}

QStringList TRTTI::ClassInfos(const QMetaObject& metaClass, const QString& name)
{
    QStringList texts;
    // Indexes run through the base classes first, so when a base and a derived class both carry an
    // attribute for a property, GetAttribute finds the base's entry.
    for (int i = 0; i < metaClass.classInfoCount(); ++i) {
        const QMetaClassInfo info = metaClass.classInfo(i);
        if (name == QLatin1StringView(info.name()))
            texts << QString::fromUtf8(info.value());
    }
    return texts;
}
