#pragma once
// The icons of files and folders: indexes into the desktop theme's icon names.

#include "framework/shell/QevItemIdList.h"

#include <QString>

class QIcon;

enum class TQevImageListSize { si_small, si_large, si_extralarge, si_jumbo };

/// The process-wide list of file and folder icons: an index stands for an icon name of
/// the desktop's theme, numbered in the order first asked for. Every class function
/// answers -1 instead of raising.
class TQevSystemImageList
{
public:
    explicit TQevSystemImageList(TQevImageListSize size = TQevImageListSize::si_small) : fSize(size) {}

    TQevImageListSize Size() const { return fSize; }
    void SetSize(TQevImageListSize value) { fSize = value; }
    /// Edge length in pixels: 16, 32, 48 or 256.
    static int PixelSize(TQevImageListSize size);
    /// The theme name of an index ("" for an unknown one).
    static QString IconName(int index);
    /// The picture of an index at this list's size (Qt's own file and folder pictures
    /// where the desktop has no icon theme).
    QIcon Icon(int index) const;

    static int GetIndexFromItemIdList(const IItemIdListPtr& absoluteItemIdList, TQevImageListSize size,
                                      bool opened);
    static int GetIndexFromFileName(const QString& fileName, TQevImageListSize size, bool opened);
    static int GetIndexFromPathByExt(const QString& path, TQevImageListSize size, bool opened);
    static int GetIndexFromExtension(const QString& extension, TQevImageListSize size, bool opened);
    /// "folder" or, opened, "folder-open"; each found once and kept.
    static int GetFolderIconNumber(bool opened);

private:
    TQevImageListSize fSize;
};
