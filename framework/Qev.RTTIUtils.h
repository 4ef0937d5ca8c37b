#pragma once
// Type information of published properties (Q_PROPERTY) as the options store walks them,
// and the property attributes that adjust single properties. An attribute is a class
// info entry named after the property:
//   Q_CLASSINFO("DBPath", "QEVPath")          stored in portable form
//   Q_CLASSINFO("Password", "QEVEncrypt:4711") stored scrambled; the low 16 bits seed it
//   Q_CLASSINFO("OldOption", "QEVDeprecated")  no longer stored; saving deletes it
// A property may carry several attributes, one Q_CLASSINFO each.

#include <QMetaProperty>
#include <QObject>
#include <QString>
#include <QStringView>
#include <QVariant>

#include <optional>

/// The property's path is stored in portable form.
class TQEVPathAttribute
{
public:
    static std::optional<TQEVPathAttribute> FromClassInfo(QStringView text);
};

/// An attribute holding one value.
template <typename T>
class TQEVValueAttribute
{
public:
    explicit TQEVValueAttribute(T value) : m_value(value) {}
    T Value() const { return m_value; }

private:
    T m_value;
};

/// The string property is stored scrambled; the low 16 bits of the number seed it.
class TQEVEncryptAttribute : public TQEVValueAttribute<quint32>
{
public:
    using TQEVValueAttribute::TQEVValueAttribute;
    static std::optional<TQEVEncryptAttribute> FromClassInfo(QStringView text);
};

/// The property is no longer stored.
class TQEVDeprecatedAttribute
{
public:
    static std::optional<TQEVDeprecatedAttribute> FromClassInfo(QStringView text);
};

/// How a property is stored, by its type.
enum class TTypeKind {
    tkUnknown,     // not stored
    tkInteger,     // int, quint32
    tkChar,        // QChar, as its code
    tkEnumeration, // bool and Q_ENUM types, as the ordinal
    tkFloat,       // double, TDateTime
    tkString,      // QString
    tkSet,         // EnumSet<E> and Q_FLAG types, as their bits
    tkClass,       // pointer to a QObject class, as a nested section
    tkInt64,       // qint64, as decimal text
};

/// Class functions over the type information of published properties.
class TRTTI
{
public:
    TRTTI() = delete;

    /// The published properties of a class: its own first, then each base class's, up to
    /// (not including) QObject, whose objectName is never stored.
    static QList<QMetaProperty> PublishedProperties(const QMetaObject& metaClass);
    static TTypeKind Kind(const QMetaProperty& property);
    /// True only for bool; other enumerations with False/True are stored as ordinals.
    static bool PropertyIsBoolen(const QMetaProperty& property);

    /// The ordinal bits of a set value (tkSet).
    static quint64 SetToBits(const QVariant& value);
    /// A set value of the property's type holding bits.
    static QVariant BitsToSet(const QMetaProperty& property, quint64 bits);
    /// The object held by a class-valued property (tkClass), nil when none.
    static QObject* ObjectOf(const QVariant& value);
    /// The value a class-valued property takes to hold object; invalid when the object is
    /// not of the property's class.
    static QVariant ObjectValue(const QMetaProperty& property, QObject* object);

    template <typename Attribute>
    static std::optional<Attribute> GetAttribute(const QObject& object, const QString& propertyName)
    {
        const QMetaObject* metaClass = object.metaObject();
        if (metaClass->indexOfProperty(propertyName.toLatin1().constData()) < 0)
            return std::nullopt;
        for (const QString& text : ClassInfos(*metaClass, propertyName))
            if (auto attribute = Attribute::FromClassInfo(text))
                return attribute;
        return std::nullopt;
    }

    template <typename Attribute>
    static bool HasAttribute(const QObject& object, const QString& propertyName)
    {
        return GetAttribute<Attribute>(object, propertyName).has_value();
    }

    /// The attribute's number as a 16-bit value, 0 when the property does not carry it.
    template <typename Attribute>
    static quint16 GetAttributeValue(const QObject& object, const QString& propertyName)
    {
        const auto attribute = GetAttribute<Attribute>(object, propertyName);
        return attribute ? quint16(attribute->Value() & 0xFFFF) : 0;
    }

private:
    static QStringList ClassInfos(const QMetaObject& metaClass, const QString& name);
};
