#pragma once
// Stand-ins for the runtime's persistent classes that the options walk by their published
// properties: TPersistent, TComponent (Name, not stored, and Tag), collections, string
// lists and pointer lists, and the registry of classes that can be created by name.

#include "platform/rtl/Exception.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

VELMO_DECLARE_EXCEPTION(EClassNotFound, Exception)
VELMO_DECLARE_EXCEPTION(EPropertyError, Exception)

/// An object whose published properties can be stored.
class TPersistent : public QObject
{
    Q_OBJECT

public:
    explicit TPersistent(QObject* parent = nullptr);

    /// The object's name for storage: its class name behind the parent's name path.
    virtual QString GetNamePath() const;
};

/// The design's component: a Name that is never stored, and a stored Tag.
class TComponent : public TPersistent
{
    Q_OBJECT
    Q_PROPERTY(QString Name READ Name WRITE SetName STORED false)
    Q_PROPERTY(int Tag READ Tag WRITE SetTag)

public:
    explicit TComponent(QObject* owner = nullptr);

    QString Name() const { return objectName(); }
    void SetName(const QString& name) { setObjectName(name); }
    int Tag() const { return m_tag; }
    void SetTag(int tag) { m_tag = tag; }

    QString GetNamePath() const override { return Name(); }

private:
    int m_tag = 0;
};

class TCollection;

/// One item of a TCollection; owned by its collection.
class TCollectionItem : public TPersistent
{
    Q_OBJECT

public:
    TCollectionItem();

    TCollection* Collection() const { return m_collection; }
    int Index() const;

private:
    friend class TCollection;
    TCollection* m_collection = nullptr;
};

/// An owning list of items of one item class.
class TCollection : public TPersistent
{
    Q_OBJECT

public:
    using ItemFactory = std::function<std::unique_ptr<TCollectionItem>()>;

    /// Add() creates its items through itemFactory.
    explicit TCollection(ItemFactory itemFactory, QObject* parent = nullptr);
    ~TCollection() override;

    /// A collection whose items are of class Item.
    template <typename Item>
    static std::unique_ptr<TCollection> Of()
    {
        return std::make_unique<TCollection>([] { return std::make_unique<Item>(); });
    }

    int Count() const { return int(m_items.size()); }
    /// Raises EListError for an index out of range.
    TCollectionItem* Items(int index) const;
    /// Appends a new item of the collection's item class.
    TCollectionItem* Add();
    /// Appends an item made elsewhere, such as one of a registered class.
    TCollectionItem* Adopt(std::unique_ptr<TCollectionItem> item);
    void Clear();

private:
    ItemFactory m_itemFactory;
    std::vector<std::unique_ptr<TCollectionItem>> m_items;
};

/// A list of strings; subclasses may add published properties of their own.
class TStrings : public TPersistent
{
    Q_OBJECT

public:
    explicit TStrings(QObject* parent = nullptr);

    QStringList& Strings() { return m_strings; }
    const QStringList& Strings() const { return m_strings; }
    int Count() const { return int(m_strings.size()); }
    void Add(const QString& text) { m_strings.append(text); }
    void Clear() { m_strings.clear(); }

private:
    QStringList m_strings;
};

/// The plain string list.
class TStringList : public TStrings
{
    Q_OBJECT

public:
    explicit TStringList(QObject* parent = nullptr);
};

/// A list of plain numbers standing in for the design's pointer list.
class TList : public QObject
{
    Q_OBJECT

public:
    explicit TList(QObject* parent = nullptr);

    QList<qint64>& Items() { return m_items; }
    const QList<qint64>& Items() const { return m_items; }

private:
    QList<qint64> m_items;
};

/// The runtime's delimited form of a string list: entries joined with delimiter; an entry
/// holding the delimiter, the quote, a blank or a control character is quoted, quotes
/// doubled; a list of one empty entry gives two quotes.
QString DelimitedText(const QStringList& strings, QChar delimiter, QChar quote);
/// The inverse: blanks outside quotes separate entries as well, as in the runtime.
QStringList SplitDelimitedText(const QString& text, QChar delimiter, QChar quote);

/// Creates an object of a registered class; the caller owns it.
using TClassFactory = std::function<std::unique_ptr<QObject>()>;

struct TRegisteredClass
{
    const QMetaObject* MetaObject = nullptr;
    TClassFactory Create;
};

/// Makes a class known by its class name (thread-safe; a second registration replaces the
/// first).
void RegisterClass(const QMetaObject& metaObject, TClassFactory factory);

template <typename T>
void RegisterClass()
{
    RegisterClass(T::staticMetaObject, [] { return std::make_unique<T>(); });
}

/// The registered class of that name, ignoring case; raises EClassNotFound
/// ("Class %s not found") when there is none.
TRegisteredClass FindClass(const QString& className);
