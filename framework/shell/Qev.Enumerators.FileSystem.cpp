/*
 * Enumerates one folder level, a mask or a single object through the shell's FindFirstFile and
 * FindNextFile. The first Next turns the given path into a search pattern, settles
 * m_enumeratedPath and opens the handle; later calls step it, and the getters answer from the
 * m_data record it filled last. A valid handle marks a current entry, so Reset only closes it and
 * the following Next searches again with the kept pattern. Children inherit the options and the
 * root against which link targets are checked.
 */
#include "framework/shell/Qev.Enumerators.FileSystem.h"

#include "framework/Qev.Exceptions.h"
#include "framework/Qev.FileUtils.h"
#include "framework/Qev.PathUtils.h"
#include "framework/Qev.Security.h"
#include "framework/shell/Brivel.h"
#include "framework/shell/Qev.SystemImageList.h"
#include "platform/rtl/ErrorCodes.h"
#include "platform/rtl/FileName.h"

namespace {

using Option = THierarchicalEnumeratorOption;

constexpr TAttributes StreamsFoundMarker = 0x8000;
constexpr qint64 CDSectorSize = 2048;

bool HasWildcard(const QString& path)
{
    const QString name = ExtractFileName(path);
    return name.contains(u'*') || name.contains(u'?');
}

bool LiesBelowOrIs(const QString& parent, const QString& path)
{
    return SamePath(parent, path) || IsSubPath(parent, path);
}

} // namespace

TCustomFileSystemEnumerator::TCustomFileSystemEnumerator(const QString& path, THierarchicalEnumeratorOptions options)
    : m_options(options), m_enumeratedPath(path)
{
    if (path.isEmpty())
        throw EInvalidArgumentValue(QStringLiteral("pPath"), path, QStringLiteral("no qualified path identifier"));
}

// The trailing delimiter sends SearchPattern straight to its first branch, so a folder whose own
// name holds "*" or "?" is not taken for a mask.
TCustomFileSystemEnumerator::TCustomFileSystemEnumerator(ChildOf, const TCustomFileSystemEnumerator& parent)
    : m_options(parent.m_options),
      m_enumeratedPath(IncludeTrailingPathDelimiter(parent.CurrentPath())),
      m_root(parent.m_root)
{
}

std::shared_ptr<TCustomFileSystemEnumerator>
TCustomFileSystemEnumerator::CreateForObject(const QString& pathToObject, THierarchicalEnumeratorOptions options)
{
    // The trailing "/" must go, because ExtractFilePath would otherwise give the object itself
    // instead of the folder that holds it. The flag is set before Next, so that SearchPattern
    // looks for the object and not for its content.
    auto enumerator = std::make_shared<TFileSystemEnumerator>(ExcludeTrailingPathDelimiter(pathToObject), options);
    enumerator->m_singleObject = true;
    enumerator->Next();
    return enumerator;
}

std::shared_ptr<TCustomFileSystemEnumerator> TCustomFileSystemEnumerator::Clone() const
{
    // Once started, m_enumeratedPath is cut down to the folder and only m_pattern still holds the
    // mask; before that the given path is complete.
    return std::make_shared<TFileSystemEnumerator>(m_pattern.isEmpty() ? m_enumeratedPath : m_pattern, m_options);
}

IHierarchicalEnumeratorPtr TCustomFileSystemEnumerator::CreateFor(const QString& identifier,
                                                                  THierarchicalEnumeratorOptions options)
{
    const QString prefix = QStringLiteral("file:");
    if (!identifier.startsWith(prefix, Qt::CaseInsensitive))
        return nullptr;
    return THierarchicalEnumeratorFactory::CreateForPath(THierarchicalEnumeratorFactory::ExtractPath(prefix, identifier),
                                                         options);
}

QString TCustomFileSystemEnumerator::SearchPattern()
{
    if (!m_singleObject) {
        if (m_enumeratedPath.endsWith(u'/'))
            return m_enumeratedPath + u'*';
        if (HasWildcard(m_enumeratedPath)) {
            const QString pattern = m_enumeratedPath;
            m_enumeratedPath = ExtractFilePath(pattern);
            return pattern;
        }
        if (TQevSelectionList::IsFolder(m_enumeratedPath)) {
            m_enumeratedPath += u'/';
            return m_enumeratedPath + u'*';
        }
        m_singleObject = true;
    }
    m_objectPath = m_enumeratedPath;
    m_enumeratedPath = ExtractFilePath(m_objectPath);
    return m_objectPath;
}

void TCustomFileSystemEnumerator::OpenSearch()
{
    if (m_pattern.isEmpty())
        m_pattern = SearchPattern();
    m_handle = TQevSelectionList::FindFirstFile(m_pattern, m_data);
    // The code is fetched at once, before another system call can replace it. Access denied earns
    // one retry, and only if the option is set and the privilege could be enabled.
    int error = GetLastError();
    if (!m_handle.IsValid() && error == ERROR_ACCESS_DENIED && m_options.Contains(Option::heoUseBackupPrivilege)
        && TSecurity::EnableBackupPrivilege()) {
        m_handle = TQevSelectionList::FindFirstFile(m_pattern, m_data);
        error = GetLastError();
    }
    // A mask that matches nothing is an empty listing, not a failure.
    const bool emptyMask = HasWildcard(m_pattern) && !m_pattern.endsWith(u"/*") && error == ERROR_FILE_NOT_FOUND;
    if (!m_handle.IsValid() && !emptyMask)
        RaiseLastOSError(error);
}

bool TCustomFileSystemEnumerator::Next()
{
    // The cached path and the link count belong to the entry being left.
    m_fullPath.clear();
    m_hardLinks = 0;
    bool found = false;
    if (!m_handle.IsValid()) {
        OpenSearch();
        found = m_handle.IsValid();
    } else {
        found = TQevSelectionList::FindNextFile(m_handle, m_data);
    }
    // Entering "." or ".." would lead a recursive walk back into the same folder or out of it.
    while (found && IsDotOrDotDot(m_data.FileName))
        found = TQevSelectionList::FindNextFile(m_handle, m_data);
    if (!found) {
        Reset();
        return false;
    }
    m_data.Attributes &= ~StreamsFoundMarker;
    return true;
}

void TCustomFileSystemEnumerator::Reset()
{
    m_handle.Close();
}

QString TCustomFileSystemEnumerator::CurrentPath() const
{
    return m_singleObject ? m_objectPath : m_enumeratedPath + m_data.FileName;
}

QString TCustomFileSystemEnumerator::GetFullPath()
{
    if (m_fullPath.isEmpty())
        m_fullPath = CurrentPath();
    return m_fullPath;
}

const QString& TCustomFileSystemEnumerator::Root()
{
    if (m_root.isEmpty()) {
        // Where no mount is found, the enumerated path itself serves as the root.
        const auto mount = TDrive::MountOf(m_enumeratedPath);
        m_root = mount ? mount->MountPoint : m_enumeratedPath;
    }
    return m_root;
}

bool TCustomFileSystemEnumerator::MayEnterCurrentLink()
{
    if (!m_options.Contains(Option::heoFollowLinks))
        return false;
    const QString target = TFile::GetJunctionPointDestination(GetFullPath(), false);
    if (target.isEmpty())
        return true;
    // With the root "/data", targets "/data/x" and "/" are both refused, while "/mnt/other" may be
    // entered.
    return !LiesBelowOrIs(Root(), target) && !LiesBelowOrIs(target, Root());
}

IHierarchicalEnumeratorPtr TCustomFileSystemEnumerator::GetChildHierachicalEnumerator()
{
    if (!m_handle.IsValid() || !IsFolder() || (IsLink() && !MayEnterCurrentLink()))
        return nullptr;
    // The root is worked out before the child copies m_root, so a whole walk is checked against
    // the top level's root and not against each subfolder. The constructor is private, which rules
    // out make_shared.
    Root();
    return std::shared_ptr<TCustomFileSystemEnumerator>(new TCustomFileSystemEnumerator(ChildOf{}, *this));
}

qint64 TCustomFileSystemEnumerator::GetSize()
{
    const qint64 size = m_options.Contains(Option::heoSizeOnStorage) ? m_data.AllocatedBytes : m_data.Size;
    if (m_options.Contains(Option::heoTrackHardLinksAndADS)) {
        qint64 streams = 0;
        bool streamsFound = false;
        // Only the link count is kept from this call. HardLinks therefore stays 0 after each Next
        // until GetSize has run with the option set.
        m_hardLinks = quint64(TFile::GetHardLinksAndAlternateDataStreams(GetFullPath(), streams, streamsFound));
    }
    return size;
}

QString TCustomFileSystemEnumerator::GetOwner()
{
    return TFile::GetOwner(GetFullPath());
}

void TCustomFileSystemEnumerator::CalculateObjectSize(TObjectSizeData& sizeData, int /*clusterSize*/)
{
    // Without a valid handle m_data may still hold the previous entry, whose figures would pass
    // for current ones.
    if (!m_handle.IsValid())
        throw EInvalidOp(QStringLiteral("TFileSystemEnumerator does not have a current object. Did you call Next()?"));
    sizeData.HasSize = true;
    sizeData.PlainSize = m_data.Size;
    sizeData.AllocatedSize = m_data.AllocatedBytes;
    sizeData.CompressedSize = m_data.AllocatedBytes;
    sizeData.StreamSize = 0;
    sizeData.HardLinks = m_data.HardLinks;
    // Adding 2047 before the integer division rounds up: 2049 bytes give 2 sectors or 4096 bytes,
    // 2048 stay 2048 and 0 stays 0.
    sizeData.CDSize = (m_data.Size + CDSectorSize - 1) / CDSectorSize * CDSectorSize;
}

int TCustomFileSystemEnumerator::GetImageIndex()
{
    if (IsFolder())
        return TQevSystemImageList::GetIndexFromFileName(GetFullPath(), TQevImageListSize::si_small, false);
    return TQevSystemImageList::GetIndexFromPathByExt(GetObjectName(), TQevImageListSize::si_small, false);
}

TQevSystemImageList& TCustomFileSystemEnumerator::GetImageList()
{
    static TQevSystemImageList list;
    return list;
}

bool TCustomFileSystemEnumerator::ChangeCompression(bool decompress)
{
    // Compress gets a copy, so a failed call leaves the entry's attributes as they were.
    quint32 attributes = m_data.Attributes;
    const bool changed = TFile::Compress(GetFullPath(), decompress, attributes) == ERROR_SUCCESS;
    if (changed)
        m_data.Attributes = attributes;
    return changed;
}
