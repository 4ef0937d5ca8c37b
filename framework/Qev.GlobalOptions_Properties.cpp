/*
 * Moves the published Qt properties of objects to and from an IOptionsReaderWriter, and copies
 * them from one object to another. WriteOptionsObject and ReadOptionsObject pick the layout by
 * run-time type: collections, lists, strings, objects that serialize themselves, and a plain
 * property walk for the rest. The walk calls back into these two for class-valued properties, so
 * nested objects become nested sections. Reading relies on the names and stored forms that writing
 * produces, so both sides must change together. For simple properties the current value is the
 * default, so an entry that is not stored leaves it as it was.
 */
#include "framework/Qev.GlobalOptions.h"

#include "framework/Qev.Debug.h"
#include "framework/Qev.Exceptions.h"
#include "framework/Qev.GlobalOptions_p.h"
#include "framework/Qev.PathUtils.h"
#include "framework/Qev.RTTIUtils.h"
#include "framework/Qev.StrUtils.h"
#include "platform/rtl/CodePage.h"
#include "platform/rtl/FormatSettings.h"

using GlobalOptionsParts::InOpenedSection;
using GlobalOptionsParts::InSectionForReading;
using GlobalOptionsParts::InSectionForWriting;

namespace {

// Items are numbered from 0 behind these prefixes, so the third item of a collection is in section
// CollectionItem2. Writer and reader share them, and a change would hide data already stored.
const QString CollectionItemPrefix = QStringLiteral("CollectionItem");
const QString ListItemPrefix = QStringLiteral("Item");

QString ClassNameOf(const QObject& object)
{
    return QString::fromLatin1(object.metaObject()->className());
}

// TDateTime is a type of its own around a double, so its number is taken from Value. FloatValue
// wraps it again when the property being read is a TDateTime.
double FloatOf(const QVariant& value)
{
    return value.metaType() == QMetaType::fromType<TDateTime>() ? value.value<TDateTime>().Value
                                                                 : value.toDouble();
}

QVariant FloatValue(const QMetaProperty& property, double value)
{
    return property.metaType() == QMetaType::fromType<TDateTime>() ? QVariant::fromValue(TDateTime(value))
                                                                    : QVariant(value);
}

/// An integer property as the design's 32-bit integer (a quint32 keeps its bits).
int IntegerOf(const QVariant& value)
{
    // The cast wraps large values: 4294967295 is stored as -1, and IntegerValue turns -1 back into
    // 4294967295 for a quint32 property.
    return value.metaType().id() == QMetaType::UInt ? int(value.toUInt()) : value.toInt();
}

QVariant IntegerValue(const QMetaProperty& property, int value)
{
    return property.metaType().id() == QMetaType::UInt ? QVariant(quint32(value)) : QVariant(value);
}

// --- writing ------------------------------------------------------------------------------

QString StoredString(const QObject& object, const QString& name, const QString& value)
{
    // The path attribute is tested first, so a string carrying both attributes is made portable
    // and not scrambled. LoadedString tests in the same order and must keep doing so, or it would
    // undo the wrong conversion.
    if (TRTTI::HasAttribute<TQEVPathAttribute>(object, name))
        return MakePathPortable(value);
    if (const auto encrypt = TRTTI::GetAttribute<TQEVEncryptAttribute>(object, name))
        return ScrambleOptionValue(ToCp1252(value), quint16(encrypt->Value()));
    return value;
}

void WriteProperty(QObject& object, const QMetaProperty& property, IOptionsReaderWriter& store)
{
    const QString name = QString::fromLatin1(property.name());
    const QVariant value = property.read(&object);
    switch (TRTTI::Kind(property)) {
    case TTypeKind::tkInteger:
        store.WriteInteger(name, IntegerOf(value));
        break;
    case TTypeKind::tkChar:
        // Stored as the number of its UTF-16 code unit, so 'A' becomes 65.
        store.WriteInteger(name, value.value<QChar>().unicode());
        break;
    case TTypeKind::tkSet:
        // A set travels as a bit mask in an int. A mask with bit 31 set goes out as a negative
        // number, and ReadValue casts it back to quint32.
        store.WriteInteger(name, int(TRTTI::SetToBits(value)));
        break;
    case TTypeKind::tkEnumeration:
        if (TRTTI::PropertyIsBoolen(property))
            store.WriteBool(name, value.toBool());
        else
            store.WriteInteger(name, value.toInt());
        break;
    case TTypeKind::tkFloat:
        store.WriteFloat(name, false, FloatOf(value));
        break;
    case TTypeKind::tkString:
        store.WriteString(name, StoredString(object, name, value.toString()));
        break;
    case TTypeKind::tkInt64:
        // Written as text because WriteInteger takes an int, which cannot hold a value such as
        // 5000000000. ReadValue fetches it with ReadInt64, so a store has to accept text there.
        store.WriteString(name, IntToStr(value.toLongLong()));
        break;
    case TTypeKind::tkClass:
        // The nested object gets a section named after the property. WriteOptionsObject returns at
        // once for a nil object, so no class name is written for it.
        store.OpenSection(name, true);
        InOpenedSection(store, [&] { WriteOptionsObject(TRTTI::ObjectOf(value), store); });
        break;
    case TTypeKind::tkUnknown:
        break;
    }
}

void WriteProperties(QObject& object, IOptionsReaderWriter& store)
{
    // Recorded so that ReadNilClassProperty and AddCollectionItem can create an object of the
    // right class when none exists yet.
    store.WriteClassName(ClassNameOf(object));
    for (const QMetaProperty& property : TRTTI::PublishedProperties(*object.metaObject())) {
        if (!property.isStored())
            continue;
        const QString name = QString::fromLatin1(property.name());
        // A deprecated property is no longer written, and the entry an earlier save left is
        // deleted. ReadProperties makes no such test, so an old value still loads until the next
        // save.
        if (TRTTI::HasAttribute<TQEVDeprecatedAttribute>(object, name))
            store.DeleteValue(name);
        else if (property.isReadable())
            WriteProperty(object, property, store);
    }
}

void WriteCollection(TCollection& collection, IOptionsReaderWriter& store, const QString& sectionName)
{
    InSectionForWriting(store, sectionName, [&] {
        // Items of an earlier, longer save must go first. If five items were stored and three are
        // written now, CollectionItem3 and CollectionItem4 would otherwise be read back, since
        // ReadCollection runs until a number is missing.
        store.EraseSection();
        store.WriteClassName(ClassNameOf(collection));
        for (int i = 0; i < collection.Count(); ++i) {
            store.OpenSection(CollectionItemPrefix + QString::number(i), true);
            InOpenedSection(store, [&] { WriteOptionsObject(collection.Items(i), store); });
        }
    });
}

void WriteList(const TList& list, IOptionsReaderWriter& store, const QString& sectionName)
{
    InSectionForWriting(store, sectionName, [&] {
        store.WriteClassName(ClassNameOf(list));
        store.EraseSection();
        for (int i = 0; i < list.Items().size(); ++i)
            store.WriteString(ListItemPrefix + QString::number(i), IntToStr(list.Items()[i]));
    });
    TDebug::Log(QStringLiteral("A TList has been writen by an IOptionsReaderWriter! This could cause "
                               "problems if the list does not contain simple values."));
}

// Compares the exact class instead of casting, so a class derived from TStringList does not count
// as plain and has its published properties stored too.
bool IsPlainStringList(const TStrings& strings)
{
    return strings.metaObject() == &TStringList::staticMetaObject;
}

void WriteStringsObject(TStrings& strings, IOptionsReaderWriter& store, const QString& sectionName)
{
    InSectionForWriting(store, sectionName, [&] {
        // The entries go first because a store may clear the section for them, as the registry
        // store does by deleting its key. Properties written earlier would be lost.
        store.WriteStrings(strings);
        if (!IsPlainStringList(strings))
            WritePublishedProperties(&strings, store);
    });
}

// --- reading ------------------------------------------------------------------------------

QString LoadedString(const QObject& object, const QString& name, const QString& current,
                     IOptionsReaderWriter& store)
{
    // Undoes StoredString. The current value passes through ExpandPortablePath as well when
    // nothing is stored.
    if (TRTTI::HasAttribute<TQEVPathAttribute>(object, name))
        return ExpandPortablePath(store.ReadString(name, current));
    if (const auto encrypt = TRTTI::GetAttribute<TQEVEncryptAttribute>(object, name)) {
        // The current value is the default in its stored form, so nothing stored keeps it.
        const quint16 seed = quint16(encrypt->Value());
        const QString stored = store.ReadString(name, ScrambleOptionValue(ToCp1252(current), seed));
        return FromCp1252(UnscrambleOptionValue(stored, seed));
    }
    return store.ReadString(name, current);
}

/// A nil class property gets an object of the class its section records; any failure
/// leaves it nil.
void ReadNilClassProperty(QObject& object, const QMetaProperty& property, IOptionsReaderWriter& store)
{
    const QString name = QString::fromLatin1(property.name());
    store.OpenSection(name, false);
    InOpenedSection(store, [&] {
        const QString className = store.ReadClassName();
        // The section records no class, so there is nothing to create.
        if (SameText(className, NoClassName))
            return;
        try {
            // The unique_ptr owns the object until the property has accepted it, so a failed read,
            // an unsuitable type or a refused write destroys it. It is filled before the write, so
            // the property's setter receives a loaded object.
            std::unique_ptr<QObject> created = FindClass(className).Create();
            ReadOptionsObject(created.get(), store);
            const QVariant value = TRTTI::ObjectValue(property, created.get());
            if (!value.isValid() || !property.write(&object, value))
                return;
            // A setter may already have given the object a parent, which is then kept. Otherwise
            // the owner of the property becomes the parent and deletes it later, which is why the
            // unique_ptr can let go.
            if (!created->parent())
                created->setParent(&object);
            created.release();
        } catch (const Exception&) {
            // The property stays nil.
        }
    });
}

void ReadClassProperty(QObject& object, const QMetaProperty& property, const QVariant& value,
                       IOptionsReaderWriter& store)
{
    const QString name = QString::fromLatin1(property.name());
    // Without a section the property stays untouched; in particular, ReadCollection is not reached
    // and cannot clear an existing collection.
    if (!store.SectionExists(name))
        return;
    // An existing object is filled in place, even if the property is read-only, so pointers to it
    // held elsewhere stay valid. A nil property has to be writable to receive a new object.
    if (QObject* current = TRTTI::ObjectOf(value))
        ReadOptionsObject(current, store, name);
    else if (property.isWritable())
        ReadNilClassProperty(object, property, store);
}

/// The value read for a property of a value kind, with the current value as default.
QVariant ReadValue(QObject& object, const QMetaProperty& property, const QVariant& current,
                   IOptionsReaderWriter& store)
{
    const QString name = QString::fromLatin1(property.name());
    switch (TRTTI::Kind(property)) {
    case TTypeKind::tkInteger:
        return IntegerValue(property, store.ReadInteger(name, IntegerOf(current)));
    case TTypeKind::tkChar:
        return QVariant::fromValue(QChar(char16_t(store.ReadInteger(name, current.value<QChar>().unicode()))));
    case TTypeKind::tkEnumeration:
        if (TRTTI::PropertyIsBoolen(property))
            return store.ReadBool(name, current.toBool());
        // A plain int is enough, as QMetaProperty::write converts it to the enumeration type.
        return store.ReadInteger(name, current.toInt());
    case TTypeKind::tkFloat:
        return FloatValue(property, store.ReadFloat(name, false, FloatOf(current)));
    case TTypeKind::tkString:
        return LoadedString(object, name, current.toString(), store);
    case TTypeKind::tkSet:
        return TRTTI::BitsToSet(property, quint32(store.ReadInteger(name, int(TRTTI::SetToBits(current)))));
    case TTypeKind::tkInt64:
        return store.ReadInt64(name, current.toLongLong());
    case TTypeKind::tkClass:
    case TTypeKind::tkUnknown:
        break;
    }
    // ReadProperties handles class properties itself and skips unknown kinds, so its calls do not
    // get here.
    return {};
}

void ReadProperties(QObject& object, IOptionsReaderWriter& store)
{
    // Each simple writable property is written back even when the store has no entry for it, so
    // its setter runs on every load, then with the current value.
    for (const QMetaProperty& property : TRTTI::PublishedProperties(*object.metaObject())) {
        if (!property.isReadable())
            continue;
        const QVariant current = property.read(&object);
        const TTypeKind kind = TRTTI::Kind(property);
        if (kind == TTypeKind::tkClass)
            ReadClassProperty(object, property, current, store);
        else if (kind != TTypeKind::tkUnknown && property.isWritable())
            property.write(&object, ReadValue(object, property, current, store));
    }
}

/// Item i of a collection beyond its count: of the class its section records; nil when
/// that class is unknown, which ends the read.
TCollectionItem* AddCollectionItem(TCollection& collection, IOptionsReaderWriter& store)
{
    const QString className = store.ReadClassName();
    // No class recorded: the collection creates an item of its own default kind.
    if (SameText(className, NoClassName))
        return collection.Add();
    try {
        std::unique_ptr<QObject> created = FindClass(className).Create();
        // A known class that is not a collection item is destroyed by the unique_ptr and ends the
        // read like an unknown one.
        auto* item = qobject_cast<TCollectionItem*>(created.get());
        if (!item)
            return nullptr;
        // Both pointers refer to the same object, so the first owner must let go before the second
        // takes over, or it would be deleted twice.
        created.release();
        return collection.Adopt(std::unique_ptr<TCollectionItem>(item));
    } catch (const EClassNotFound&) {
        return nullptr;
    }
}

void ReadCollection(TCollection& collection, IOptionsReaderWriter& store, const QString& sectionName)
{
    // This happens before the section is looked up, so with the flag set a missing section leaves
    // the collection empty. Without the flag, stored items overwrite existing ones by index: with
    // two items present and three stored, items 0 and 1 are filled in place and the third is
    // added. Existing items beyond the stored ones remain.
    if (store.GetClearCollections())
        collection.Clear();
    InSectionForReading(store, sectionName, [&] {
        for (int i = 0;; ++i) {
            const QString itemSection = CollectionItemPrefix + QString::number(i);
            // The first missing number ends the read, so items behind a gap are not seen.
            if (!store.SectionExists(itemSection))
                return;
            store.OpenSection(itemSection, false);
            // A return inside the inner lambda leaves just that lambda, so the flag carries the
            // decision out to the loop.
            bool stop = false;
            InOpenedSection(store, [&] {
                TCollectionItem* item = i < collection.Count() ? collection.Items(i)
                                                               : AddCollectionItem(collection, store);
                if (item)
                    ReadOptionsObject(item, store);
                stop = !item;
            });
            if (stop)
                return;
        }
    });
}

void ReadList(TList& list, IOptionsReaderWriter& store, const QString& sectionName)
{
    InSectionForReading(store, sectionName, [&] {
        if (!store.SectionExists(ListItemPrefix + u'0'))
            return;
        list.Items().clear();
        for (int i = 0;; ++i) {
            // A missing entry yields the empty default and ends the loop, so the numbering must
            // have no gaps.
            const QString text = store.ReadString(ListItemPrefix + QString::number(i), {});
            if (text.isEmpty())
                break;
            list.Items() << StrToInt64(text);
        }
        TDebug::Log(QStringLiteral("TList has been read to registry! This could cause problems if "
                                   "this is no TQevColorList."));
    });
}

void ReadStringsObject(TStrings& strings, IOptionsReaderWriter& store, const QString& sectionName)
{
    InSectionForReading(store, sectionName, [&] {
        store.ReadStrings(strings);
        if (!IsPlainStringList(strings))
            ReadPublishedProperties(&strings, store);
    });
}

// --- assigning ----------------------------------------------------------------------------

/// A class-valued property's object takes the source's: lists their entries, collections
/// their items, other objects their published properties.
void AssignObject(QObject& target, const QObject& source)
{
    auto* targetStrings = qobject_cast<TStrings*>(&target);
    auto* targetCollection = qobject_cast<TCollection*>(&target);
    // Both sides must be of the same kind for the special copies. For strings the entries alone
    // are taken over, not the published properties of a derived class.
    if (const auto* strings = qobject_cast<const TStrings*>(&source); strings && targetStrings) {
        targetStrings->Strings() = strings->Strings();
    } else if (const auto* items = qobject_cast<const TCollection*>(&source); items && targetCollection) {
        // The target's items are replaced, not merged. Add creates items of the target's own kind,
        // and AssignPublishedProperties throws if such an item shares no property with its source.
        targetCollection->Clear();
        for (int i = 0; i < items->Count(); ++i)
            AssignPublishedProperties(*targetCollection->Add(), *items->Items(i));
    } else {
        AssignPublishedProperties(target, source);
    }
}

void AssignProperty(QObject& target, const QMetaProperty& targetProperty, const QObject& source,
                    const QMetaProperty& sourceProperty)
{
    const QVariant value = sourceProperty.read(&source);
    switch (TRTTI::Kind(targetProperty)) {
    case TTypeKind::tkClass: {
        // The contents are copied into the object the target already has, so the two never share
        // one through this path. If either side is nil, the target's property stays as it is.
        QObject* targetObject = TRTTI::ObjectOf(targetProperty.read(&target));
        const QObject* sourceObject = TRTTI::ObjectOf(value);
        if (targetObject && sourceObject)
            AssignObject(*targetObject, *sourceObject);
        break;
    }
    case TTypeKind::tkSet:
        // Going through the bits lets source and target use different set types; bit positions are
        // matched, not names.
        if (targetProperty.isWritable())
            targetProperty.write(&target, TRTTI::BitsToSet(targetProperty, TRTTI::SetToBits(value)));
        break;
    case TTypeKind::tkUnknown:
        break;
    default:
        if (targetProperty.isWritable())
            targetProperty.write(&target, value);
        break;
    }
}

} // namespace

TQEVSerializableObject::TQEVSerializableObject(QObject* parent) : QObject(parent) {}

// Save and Load go straight to the property walk. WriteOptionsObject and ReadOptionsObject call
// Save and Load on an IQEVSerializable, so using them here for such an object would recurse
// without end.
void TQEVSerializableObject::Save(IOptionsReaderWriter& store, const QString& sectionName)
{
    WritePublishedProperties(this, store, sectionName);
}

void TQEVSerializableObject::Load(IOptionsReaderWriter& store, const QString& sectionName)
{
    ReadPublishedProperties(this, store, sectionName);
}

// Walks the properties whatever the object's type is, without the special layouts of
// WriteOptionsObject. A nil object is ignored and its section is not touched.
void WritePublishedProperties(QObject* object, IOptionsReaderWriter& store, const QString& sectionName)
{
    if (object)
        InSectionForWriting(store, sectionName, [&] { WriteProperties(*object, store); });
}

void ReadPublishedProperties(QObject* object, IOptionsReaderWriter& store, const QString& sectionName)
{
    if (object)
        InSectionForReading(store, sectionName, [&] { ReadProperties(*object, store); });
}

// The order of the tests decides: a collection, list or strings object that also implements
// IQEVSerializable gets the built-in layout and its Save is not called. ReadOptionsObject must
// test in the same order, or it would look for a layout that was not written.
void WriteOptionsObject(QObject* object, IOptionsReaderWriter& store, const QString& sectionName)
{
    if (!object)
        return;
    if (auto* collection = qobject_cast<TCollection*>(object))
        WriteCollection(*collection, store, sectionName);
    else if (auto* list = qobject_cast<TList*>(object))
        WriteList(*list, store, sectionName);
    else if (auto* strings = qobject_cast<TStrings*>(object))
        WriteStringsObject(*strings, store, sectionName);
    else if (auto* serializable = dynamic_cast<IQEVSerializable*>(object))
        serializable->Save(store, sectionName);
    else
        WritePublishedProperties(object, store, sectionName);
}

void ReadOptionsObject(QObject* object, IOptionsReaderWriter& store, const QString& sectionName)
{
    if (!object)
        return;
    if (auto* collection = qobject_cast<TCollection*>(object))
        ReadCollection(*collection, store, sectionName);
    else if (auto* list = qobject_cast<TList*>(object))
        ReadList(*list, store, sectionName);
    else if (auto* strings = qobject_cast<TStrings*>(object))
        ReadStringsObject(*strings, store, sectionName);
    else if (auto* serializable = dynamic_cast<IQEVSerializable*>(object))
        serializable->Load(store, sectionName);
    else
        ReadPublishedProperties(object, store, sectionName);
}

// The target's properties lead and are matched by name, so the classes need not be related. With A
// and B on the target and B and C on the source, B is copied and A keeps its value.
void AssignPublishedProperties(QObject& target, const QObject& source)
{
    bool matched = false;
    for (const QMetaProperty& property : TRTTI::PublishedProperties(*target.metaObject())) {
        const int sourceIndex = source.metaObject()->indexOfProperty(property.name());
        if (sourceIndex < 0)
            continue;
        // Set on a name match alone, before anything is copied, so a match that cannot be read or
        // written still prevents the exception below.
        matched = true;
        if (property.isReadable())
            AssignProperty(target, property, source, source.metaObject()->property(sourceIndex));
    }
    if (!matched)
        throw EInvalidArgumentValue(QStringLiteral("pSource"), ClassNameOf(source),
                                    QStringLiteral("Passed source did not match any properties of this object."));
}

// A TPersistent supplies its own name path; other objects use their class name, so two objects of
// one class get the same section name.
QString GetObjectSectionName(const QObject& object)
{
    if (const auto* persistent = qobject_cast<const TPersistent*>(&object))
        return persistent->GetNamePath();
    return ClassNameOf(object);
}
