/*
 * Implements name paths, owning collections, the delimited form of string lists and a registry of
 * classes by name. A collection owns its items through unique_ptr, and each item points back to it
 * to find its own index. DelimitedText quotes whatever SplitDelimitedText would otherwise take for
 * a separator, so the two must change together. The registry is shared by the process and guarded
 * by its own mutex.
 */
#include "platform/rtl/Classes.h"

#include <QHash>

#include <algorithm>
#include <mutex>

TPersistent::TPersistent(QObject* parent) : QObject(parent) {}

QString TPersistent::GetNamePath() const
{
    const QString className = QString::fromLatin1(metaObject()->className());
    const auto* owner = qobject_cast<const TPersistent*>(parent());
    // The call is virtual, so a component answers with its Name: under one named "Grid", a TFont
    // gives "Grid.TFont". An unnamed parent adds nothing, not even the dot.
    const QString ownerPath = owner ? owner->GetNamePath() : QString();
    return ownerPath.isEmpty() ? className : ownerPath + u'.' + className;
}

TComponent::TComponent(QObject* owner) : TPersistent(owner) {}

// An item starts without a QObject parent; its lifetime rests on the collection's unique_ptr, and
// Adopt sets only the back pointer.
TCollectionItem::TCollectionItem() : TPersistent(nullptr) {}

// Searches by address, so the cost grows with the collection. An item not yet adopted gives -1.
int TCollectionItem::Index() const
{
    if (!m_collection)
        return -1;
    for (int i = 0; i < m_collection->Count(); ++i)
        if (m_collection->Items(i) == this)
            return i;
    return -1;
}

TCollection::TCollection(ItemFactory itemFactory, QObject* parent)
    : TPersistent(parent), m_itemFactory(std::move(itemFactory))
{
}

TCollection::~TCollection() = default;

TCollectionItem* TCollection::Items(int index) const
{
    // Must precede the cast to size_t, which would turn -1 into a huge index.
    if (index < 0 || index >= Count())
        throw EListError(QStringLiteral("List index out of bounds (%1)").arg(index));
    return m_items[size_t(index)].get();
}

TCollectionItem* TCollection::Add()
{
    return Adopt(m_itemFactory());
}

TCollectionItem* TCollection::Adopt(std::unique_ptr<TCollectionItem> item)
{
    // Set before the move, which leaves item null; the caller must pass a non-null item.
    item->m_collection = this;
    m_items.push_back(std::move(item));
    // The pointer stays valid while the list grows, since only the unique_ptrs move, and dangles
    // after Clear or the collection's end.
    return m_items.back().get();
}

void TCollection::Clear()
{
    m_items.clear();
}

TStrings::TStrings(QObject* parent) : TPersistent(parent) {}

TStringList::TStringList(QObject* parent) : TStrings(parent) {}

TList::TList(QObject* parent) : QObject(parent) {}

namespace {

bool NeedsQuotes(const QString& entry, QChar delimiter, QChar quote)
{
    return std::any_of(entry.begin(), entry.end(), [&](QChar c) {
        return c.unicode() <= u' ' || c == delimiter || c == quote;
    });
}

QString Quoted(const QString& entry, QChar quote)
{
    QString doubled = entry;
    doubled.replace(quote, QString(2, quote));
    return quote + doubled + quote;
}

bool IsSeparatingBlank(QChar c)
{
    return c.unicode() >= 1 && c.unicode() <= u' ';
}

/// Reads a quoted entry starting at text[pos] == quote; pos ends after the closing quote.
QString ReadQuoted(const QString& text, qsizetype& pos, QChar quote)
{
    QString entry;
    ++pos;
    while (pos < text.size()) {
        if (text[pos] == quote) {
            // Two quotes in a row stand for one: "a""b" reads as a"b.
            if (pos + 1 < text.size() && text[pos + 1] == quote) {
                entry += quote;
                pos += 2;
                continue;
            }
            ++pos;
            return entry;
        }
        entry += text[pos++];
    }
    // The text ended before a closing quote; what was read so far counts as the entry.
    return entry;
}

} // namespace

QString DelimitedText(const QStringList& strings, QChar delimiter, QChar quote)
{
    // Joined plainly, a single empty entry would give empty text, which splits back into no
    // entries at all.
    if (strings.size() == 1 && strings.front().isEmpty())
        return QString(2, quote);
    QStringList parts;
    parts.reserve(strings.size());
    // In longer lists an empty entry needs no quotes: a, empty, b gives "a,,b", which splits back
    // into three.
    for (const QString& entry : strings)
        parts << (NeedsQuotes(entry, delimiter, quote) ? Quoted(entry, quote) : entry);
    return parts.join(delimiter);
}

QStringList SplitDelimitedText(const QString& text, QChar delimiter, QChar quote)
{
    QStringList result;
    qsizetype pos = 0;
    const auto skipBlanks = [&] {
        while (pos < text.size() && IsSeparatingBlank(text[pos]))
            ++pos;
    };
    skipBlanks();
    while (pos < text.size()) {
        if (text[pos] == quote) {
            result << ReadQuoted(text, pos, quote);
        } else {
            const qsizetype start = pos;
            while (pos < text.size() && text[pos].unicode() > u' ' && text[pos] != delimiter)
                ++pos;
            result << text.mid(start, pos - start);
        }
        // Blanks end an entry as a delimiter does, so "a b,c" gives a, b and c, and "a , b" gives
        // only two.
        skipBlanks();
        if (pos < text.size() && text[pos] == delimiter) {
            // The loop ends with the text, so the empty entry after a last delimiter is added
            // here: "a," gives a and an empty one.
            if (pos + 1 == text.size())
                result << QString();
            ++pos;
            skipBlanks();
        }
    }
    return result;
}

namespace {

struct ClassRegistry
{
    std::mutex mutex;
    QHash<QString, TRegisteredClass> classes; // key: class name in lower case
};

ClassRegistry& Registry()
{
    // Built on first use, so static initializers elsewhere can already register classes.
    static ClassRegistry registry;
    return registry;
}

} // namespace

void RegisterClass(const QMetaObject& metaObject, TClassFactory factory)
{
    std::lock_guard lock(Registry().mutex);
    // Only the address of the meta-object is kept, so it must outlive the registry's use.
    Registry().classes.insert(QString::fromLatin1(metaObject.className()).toLower(),
                              TRegisteredClass{&metaObject, std::move(factory)});
}

TRegisteredClass FindClass(const QString& className)
{
    std::lock_guard lock(Registry().mutex);
    const auto found = Registry().classes.constFind(className.toLower());
    if (found == Registry().classes.cend())
        throw EClassNotFound(QStringLiteral("Class %1 not found").arg(className));
    // The copy is made while the lock is still held, so a later registration cannot change what
    // the caller got.
    return *found;
}
