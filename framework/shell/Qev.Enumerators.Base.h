#pragma once
// Walking trees of file-system-like objects one level at a time: the enumerator interface,
// its base classes and the factory that picks the enumerator for a path ("//server" lists
// the server's mounted shares, any other path the file system).

#include "framework/Qev.DateUtils.h"
#include "platform/rtl/EnumSet.h"
#include "platform/rtl/Exception.h"

#include <QString>

#include <functional>
#include <memory>

class TQevSystemImageList;

enum class THierarchicalEnumeratorOption {
    heoFollowLinks,
    heoTrackHardLinksAndADS,
    heoSizeOnStorage,
    heoNoCaching,
    heoIgnoreItemAttributes,
    heoUseBackupPrivilege,
    heoLegacy
};
using THierarchicalEnumeratorOptions = EnumSet<THierarchicalEnumeratorOption>;

/// Windows file-attribute bits of an entry.
using TAttributes = quint32;

VELMO_DECLARE_EXCEPTION(EInvalidOp, Exception)

/// The figures CalculateObjectSize reports for the current entry.
struct TObjectSizeData
{
    bool HasSize = false;
    qint64 PlainSize = 0;
    qint64 AllocatedSize = 0;
    /// There is no compression here: the allocated size.
    qint64 CompressedSize = 0;
    /// There are no alternate streams here: 0.
    qint64 StreamSize = 0;
    quint64 HardLinks = 0;
    /// The size as a CD holds it: rounded up to sectors of 2048 bytes.
    qint64 CDSize = 0;
};

class IHierarchicalEnumerator;
using IHierarchicalEnumeratorPtr = std::shared_ptr<IHierarchicalEnumerator>;

class IHierarchicalEnumerator
{
public:
    virtual ~IHierarchicalEnumerator() = default;

    /// Steps to the next entry; false (and reset) when none is left.
    virtual bool Next() = 0;
    virtual void Reset() = 0;
    /// An enumerator over the current entry's content; null when it may not be entered.
    virtual IHierarchicalEnumeratorPtr GetChildHierachicalEnumerator() = 0;
    virtual QString GetObjectName() = 0;
    virtual QString GetFullPath() = 0;
    virtual QString GetEnumeratedPath() = 0;
    virtual TAttributes GetAttributes() = 0;
    virtual bool IsFolder() = 0;
    virtual qint64 GetSize() = 0;
    virtual qint64 GetPlainSize() = 0;
    virtual QString GetDisplayName() = 0;
    virtual bool IsLink() = 0;
    virtual bool IsHidden() = 0;
    virtual bool IsReadOnly() = 0;
    virtual TQevFileTime LastAccessDate() = 0;
    virtual TQevFileTime LastChangeDate() = 0;
    virtual TQevFileTime CreationDate() = 0;
    virtual bool IsCompressed() = 0;
    virtual QString GetOwner() = 0;
    virtual void CalculateObjectSize(TObjectSizeData& sizeData, int clusterSize) = 0;
};

/// The base behaviour: names and attributes give the tests; no size, no times.
class TBaseHierarchicalEnumerator : public IHierarchicalEnumerator
{
public:
    /// The folder part of GetFullPath, with its "/".
    QString GetEnumeratedPath() override;
    bool IsFolder() override;
    qint64 GetSize() override { return GetPlainSize(); }
    qint64 GetPlainSize() override { return -1; }
    QString GetDisplayName() override { return GetObjectName(); }
    /// The reparse-point bit set and bit 31 clear.
    bool IsLink() override;
    bool IsHidden() override;
    bool IsReadOnly() override;
    TQevFileTime LastAccessDate() override { return {}; }
    TQevFileTime LastChangeDate() override { return {}; }
    TQevFileTime CreationDate() override { return {}; }
    bool IsCompressed() override;
    QString GetOwner() override { return {}; }
    void CalculateObjectSize(TObjectSizeData& sizeData, int clusterSize) override;
};

/// An enumerator that also gives each entry's icon.
class TBaseVisualHierarchicalEnumerator : public TBaseHierarchicalEnumerator
{
public:
    virtual int GetImageIndex() { return -1; }
    virtual TQevSystemImageList& GetImageList() = 0;
};

/// Picks the enumerator class for an identifier or a path.
class THierarchicalEnumeratorFactory
{
public:
    THierarchicalEnumeratorFactory() = delete;

    /// Answers an identifier it knows, else null.
    using TCreateFor = std::function<IHierarchicalEnumeratorPtr(const QString& identifier,
                                                                THierarchicalEnumeratorOptions options)>;

    /// A share enumerator for a bare server ("//server"), a file-system one otherwise.
    static IHierarchicalEnumeratorPtr CreateForPath(const QString& path, THierarchicalEnumeratorOptions options);
    /// The first registered class that knows the identifier ("file:///home" the file system).
    static IHierarchicalEnumeratorPtr CreateFor(const QString& identifier, THierarchicalEnumeratorOptions options);
    /// The text after Prefix with a leading "//" removed.
    static QString ExtractPath(const QString& prefix, const QString& url);
    static void RegisterEnumerator(TCreateFor createFor);
};
