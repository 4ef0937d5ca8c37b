/*
 * Turns shell items, paths and extensions into numbers for icon names, and such a number back into
 * a picture. An item list leads to a virtual icon, the folder icon or GetIndexFromFileName, which
 * looks at existing files and passes other names on to the lookup by extension. Names found on
 * these ways are numbered by IndexOfIcon in one process-wide list. That list is guarded by a mutex
 * and only grows, so a number keeps its meaning until the process ends.
 */
#include "framework/shell/Qev.SystemImageList.h"

#include "framework/shell/Brivel.h"
#include "framework/shell/Brivel_p.h"
#include "framework/shell/QevSelectionList.h"
#include "platform/rtl/FileName.h"

#include <QApplication>
#include <QIcon>
#include <QMimeDatabase>
#include <QStyle>

#include <mutex>

using BrivelParts::IsUnderComputer;

namespace {

// Both users of the names, IndexOfIcon and IconName, must hold the mutex while they touch the
// list.
struct IconNames
{
    std::mutex mutex;
    QStringList names;
};

IconNames& TheIconNames()
{
    static IconNames names;
    return names;
}

// Search and append share one lock, otherwise two threads could add the same name twice. If
// "folder" comes first it gets 0, "text-x-generic" then gets 1, and "folder" again returns 0.
int IndexOfIcon(const QString& name)
{
    IconNames& icons = TheIconNames();
    std::lock_guard lock(icons.mutex);
    qsizetype index = icons.names.indexOf(name);
    if (index < 0) {
        icons.names << name;
        index = icons.names.size() - 1;
    }
    return int(index);
}

// Tries the type's own icon name, then its generic one, and ends at "text-x-generic", so the name
// looked up is never empty.
int IndexOfMimeType(const QMimeType& type)
{
    if (!type.isValid())
        return IndexOfIcon(QStringLiteral("text-x-generic"));
    if (!type.iconName().isEmpty())
        return IndexOfIcon(type.iconName());
    return IndexOfIcon(type.genericIconName().isEmpty() ? QStringLiteral("text-x-generic") : type.genericIconName());
}

// Expects items that are not under the computer. An empty list means the desktop, and whatever is
// neither computer nor network gets the trash icon.
QString VirtualIconName(const QStringList& items)
{
    if (items.isEmpty())
        return QStringLiteral("user-desktop");
    if (items.first() == ComputerItem)
        return QStringLiteral("computer");
    if (items.first() == NetworkItem)
        return QStringLiteral("network-workgroup");
    return QStringLiteral("user-trash");
}

} // namespace

int TQevSystemImageList::PixelSize(TQevImageListSize size)
{
    switch (size) {
    case TQevImageListSize::si_small:
        return 16;
    case TQevImageListSize::si_large:
        return 32;
    case TQevImageListSize::si_extralarge:
        return 48;
    case TQevImageListSize::si_jumbo:
        return 256;
    }
    return 16;
}

QString TQevSystemImageList::IconName(int index)
{
    IconNames& icons = TheIconNames();
    std::lock_guard lock(icons.mutex);
    // An index out of range, such as the -1 for an invalid item list, yields an empty name here,
    // and Icon then returns a null icon.
    return icons.names.value(index);
}

QIcon TQevSystemImageList::Icon(int index) const
{
    const QString name = IconName(index);
    if (name.isEmpty())
        return {};
    QIcon fallback;
    // Widget styles exist only with a QApplication; under a plain core application the fallback
    // stays empty.
    if (auto* application = qobject_cast<QApplication*>(QCoreApplication::instance())) {
        const QStyle::StandardPixmap standard = name == u"folder"        ? QStyle::SP_DirIcon
                                                : name == u"folder-open" ? QStyle::SP_DirOpenIcon
                                                                         : QStyle::SP_FileIcon;
        fallback = application->style()->standardIcon(standard);
    }
    const QIcon icon = QIcon::fromTheme(name, fallback);
    const int edge = PixelSize(fSize);
    return QIcon(icon.pixmap(edge, edge));
}

int TQevSystemImageList::GetIndexFromItemIdList(const IItemIdListPtr& absoluteItemIdList, TQevImageListSize size,
                                                bool opened)
{
    if (!absoluteItemIdList || absoluteItemIdList->IsInvalid())
        return -1;
    const QStringList items = *absoluteItemIdList->Items();
    if (!IsUnderComputer(items))
        return IndexOfIcon(VirtualIconName(items));
    const QString path = absoluteItemIdList->Path();
    return TQevSelectionList::IsFolder(path) ? GetFolderIconNumber(opened) : GetIndexFromFileName(path, size, opened);
}

// The opened flag counts only for a name that is neither an existing folder nor file and ends in a
// slash.
int TQevSystemImageList::GetIndexFromFileName(const QString& fileName, TQevImageListSize size, bool opened)
{
    if (IsDriveOrShareRoot(fileName) || TQevSelectionList::IsFolder(fileName))
        return GetFolderIconNumber(false);
    if (TQevSelectionList::IsFile(fileName))
        return IndexOfMimeType(QMimeDatabase().mimeTypeForFile(fileName));
    return GetIndexFromPathByExt(fileName, size, opened);
}

int TQevSystemImageList::GetIndexFromPathByExt(const QString& path, TQevImageListSize size, bool opened)
{
    // A trailing slash marks a folder even when nothing exists at the path.
    if (path.endsWith(u'/') || IsDriveOrShareRoot(path))
        return GetFolderIconNumber(opened);
    return GetIndexFromExtension(ExtractFileExt(path), size, opened);
}

// "txt" and ".txt" both become "test.txt". MatchExtension judges by the name alone, so no such
// file has to exist.
int TQevSystemImageList::GetIndexFromExtension(const QString& extension, TQevImageListSize /*size*/, bool /*opened*/)
{
    const QString suffix = extension.isEmpty() || extension.startsWith(u'.') ? extension : u'.' + extension;
    return IndexOfMimeType(QMimeDatabase().mimeTypeForFile(QStringLiteral("test") + suffix,
                                                            QMimeDatabase::MatchExtension));
}

int TQevSystemImageList::GetFolderIconNumber(bool opened)
{
    return IndexOfIcon(opened ? QStringLiteral("folder-open") : QStringLiteral("folder"));
}
