/*
 * Answers the common attribute questions for enumerators and picks the enumerator for a path or an
 * identifier. The tests read their bits through the virtual GetAttributes, so a derived class gets
 * working answers by supplying that method. The factory keeps a process-wide list of creator
 * functions behind a mutex; CreateFor asks them in the order of registration and the first
 * non-null answer wins.
 */
#include "framework/shell/Qev.Enumerators.Base.h"

#include "framework/shell/Brivel.h"
#include "framework/shell/Qev.Enumerators.FileSystem.h"
#include "framework/shell/Qev.Enumerators.Network.h"
#include "platform/rtl/FileName.h"

#include <mutex>
#include <vector>

namespace {

// With this bit set, IsLink answers false even for an entry that has the reparse-point bit.
constexpr TAttributes AttributeLinkMarker = 0x80000000u;

bool Has(TAttributes attributes, quint32 bit)
{
    return (attributes & bit) != 0;
}

struct EnumeratorClasses
{
    std::mutex mutex;
    // The file-system creator is seeded first, so one registered later is not asked about an
    // identifier that this one answers.
    std::vector<THierarchicalEnumeratorFactory::TCreateFor> classes{&TCustomFileSystemEnumerator::CreateFor};
};

EnumeratorClasses& Classes()
{
    // Built on first use, so a registration made during static initialisation finds the list ready
    // whatever the order.
    static EnumeratorClasses classes;
    return classes;
}

} // namespace

QString TBaseHierarchicalEnumerator::GetEnumeratedPath()
{
    return ExtractFilePath(GetFullPath());
}

bool TBaseHierarchicalEnumerator::IsFolder()
{
    return Has(GetAttributes(), FindAttributeDirectory);
}

bool TBaseHierarchicalEnumerator::IsLink()
{
    const TAttributes attributes = GetAttributes();
    return Has(attributes, FindAttributeReparsePoint) && !Has(attributes, AttributeLinkMarker);
}

bool TBaseHierarchicalEnumerator::IsHidden()
{
    return Has(GetAttributes(), FindAttributeHidden);
}

bool TBaseHierarchicalEnumerator::IsReadOnly()
{
    return Has(GetAttributes(), FindAttributeReadOnly);
}

bool TBaseHierarchicalEnumerator::IsCompressed()
{
    constexpr quint32 compressed = 0x800;
    // Has is true when one bit of the mask is set, so a sparse file counts as compressed too.
    return Has(GetAttributes(), compressed | FindAttributeSparse);
}

void TBaseHierarchicalEnumerator::CalculateObjectSize(TObjectSizeData& sizeData, int /*clusterSize*/)
{
    sizeData = TObjectSizeData();
}

IHierarchicalEnumeratorPtr THierarchicalEnumeratorFactory::CreateForPath(const QString& path,
                                                                        THierarchicalEnumeratorOptions options)
{
    if (IsServerOnlyPath(path))
        return std::make_shared<TShareEnumerator>(path, options);
    return std::make_shared<TFileSystemEnumerator>(path, options);
}

IHierarchicalEnumeratorPtr THierarchicalEnumeratorFactory::CreateFor(const QString& identifier,
                                                                    THierarchicalEnumeratorOptions options)
{
    // The list is copied so that the creators run without the lock; one that calls
    // RegisterEnumerator or CreateFor would otherwise block on the mutex its own thread holds.
    std::vector<TCreateFor> classes;
    {
        std::lock_guard lock(Classes().mutex);
        classes = Classes().classes;
    }
    for (const TCreateFor& createFor : classes) {
        if (IHierarchicalEnumeratorPtr enumerator = createFor(identifier, options))
            return enumerator;
    }
    return nullptr;
}

QString THierarchicalEnumeratorFactory::ExtractPath(const QString& prefix, const QString& url)
{
    QString path = url.mid(prefix.size());
    if (path.startsWith(QLatin1String("//")))
        path.remove(0, 2);
    return path;
}

void THierarchicalEnumeratorFactory::RegisterEnumerator(TCreateFor createFor)
{
    std::lock_guard lock(Classes().mutex);
    Classes().classes.push_back(std::move(createFor));
}
