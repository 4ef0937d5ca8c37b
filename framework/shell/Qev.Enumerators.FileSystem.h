#pragma once
// The file-system enumerator: the entries of a folder (or of a mask, or one object) with
// sizes, times, owners and icons, read through the shell's FindFirstFile. Links to folders
// are entered only with heoFollowLinks and never when their target holds the root (the
// mount point of the enumerated path) or lies below it, so no cycle is followed.
// A search that cannot be opened raises EOSError with the system's code.

#include "framework/shell/Qev.Enumerators.Base.h"
#include "framework/shell/QevSelectionList.h"

class TCustomFileSystemEnumerator : public TBaseVisualHierarchicalEnumerator
{
public:
    /// An empty Path raises EInvalidArgumentValue.
    TCustomFileSystemEnumerator(const QString& path, THierarchicalEnumeratorOptions options);
    /// Positioned on that one file or folder; its enumerated path is the object's folder.
    static std::shared_ptr<TCustomFileSystemEnumerator> CreateForObject(const QString& pathToObject,
                                                                        THierarchicalEnumeratorOptions options);
    /// The same path and options, not started.
    std::shared_ptr<TCustomFileSystemEnumerator> Clone() const;
    /// "file:" identifiers; null for any other.
    static IHierarchicalEnumeratorPtr CreateFor(const QString& identifier, THierarchicalEnumeratorOptions options);

    bool Next() override;
    void Reset() override;
    IHierarchicalEnumeratorPtr GetChildHierachicalEnumerator() override;
    QString GetObjectName() override { return m_data.FileName; }
    QString GetFullPath() override;
    QString GetEnumeratedPath() override { return m_enumeratedPath; }
    TAttributes GetAttributes() override { return m_data.Attributes; }
    qint64 GetSize() override;
    qint64 GetPlainSize() override { return m_data.Size; }
    TQevFileTime LastAccessDate() override { return m_data.LastAccessTime; }
    TQevFileTime LastChangeDate() override { return m_data.LastWriteTime; }
    TQevFileTime CreationDate() override { return m_data.CreationTime; }
    QString GetOwner() override;
    void CalculateObjectSize(TObjectSizeData& sizeData, int clusterSize) override;
    int GetImageIndex() override;
    TQevSystemImageList& GetImageList() override;

    /// There is no compression here: always false.
    bool ChangeCompression(bool decompress);
    /// The hard-link count read by GetSize with heoTrackHardLinksAndADS.
    quint64 HardLinks() const { return m_hardLinks; }

private:
    struct ChildOf {};
    TCustomFileSystemEnumerator(ChildOf, const TCustomFileSystemEnumerator& parent);
    QString SearchPattern();
    void OpenSearch();
    QString CurrentPath() const;
    bool MayEnterCurrentLink();
    const QString& Root();

    THierarchicalEnumeratorOptions m_options;
    QString m_enumeratedPath;
    TFindHandle m_handle;
    TFindData m_data;
    bool m_singleObject = false;
    QString m_pattern;
    QString m_objectPath;
    QString m_root;
    QString m_fullPath;
    quint64 m_hardLinks = 0;
};

class TFileSystemEnumerator final : public TCustomFileSystemEnumerator
{
public:
    using TCustomFileSystemEnumerator::TCustomFileSystemEnumerator;
};
