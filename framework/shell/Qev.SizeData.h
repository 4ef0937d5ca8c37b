#pragma once
// The columns of a size view (names, sizes, times, owners, ... of enumerated entries) with
// their default visibility, width and alignment on each medium.

#include "platform/rtl/Classes.h"

#include <QString>

enum class TViewType {
    vt_Name, vt_FullPath, vt_Size, vt_Alloc, vt_Percent, vt_Wasted, vt_CDSize, vt_Files, vt_Folders,
    vt_LastChange, vt_LastAccess, vt_CreationDate, vt_Owner, vt_Attributes, vt_FileType, vt_Extension,
    vt_PathWithoutName, vt_CompressionRate, vt_Permissions, vt_DirLevel, vt_AverageFileSize, vt_Version,
    vt_Error, vt_Annotation, vt_TitleOfScan, vt_CurrentDate, vt_Hardlinks, vt_ADS, vt_MD5, vt_UserFullName,
    vt_UserComment, vt_OfficeAuthor, vt_OfficeLastSaveDate, vt_SizeChange, vt_SizeChangePercent,
    vt_SizeChangeLastWeek, vt_SizeChangeLastMonth, vt_PathLength, vt_SHA256, vt_InheritPermissions,
    vt_OwnPermissions, vt_LinkTarget, vt_FilesChange, vt_FRN
};
inline constexpr int ViewTypeCount = 44;

enum class TMediaType { cmScreen, cmExcel, cmText, cmPrinter, cmHTML, cmCSV };
inline constexpr int MediaTypeCount = 6;

enum class TColumnAlignment { taLeftJustify, taRightJustify, taCenter };

bool DefaultColumnVisible(TViewType viewType, TMediaType media);
int DefaultColumnWidth(TViewType viewType, TMediaType media);
TColumnAlignment DefaultColumnAlignment(TViewType viewType);
/// The locale's list separator, which lists of columns are written with.
QString SizeDataListSeparator();

/// A column's settings on one medium.
class TColumnInfo : public TCollectionItem
{
    Q_OBJECT

public:
    bool Visible = false;
    int Width = 0;
    TViewType ViewType = TViewType::vt_Name;
};

/// One TColumnInfo per medium, in medium order, with the defaults of a view type.
class TColumnInfoCollection : public TCollection
{
    Q_OBJECT

public:
    explicit TColumnInfoCollection(TViewType viewType, QObject* parent = nullptr);
    TColumnInfo& Info(TMediaType media) const;
};

/// A column of the size view: its type, alignment and settings on each medium.
class TColumn : public TCollectionItem
{
    Q_OBJECT

public:
    explicit TColumn(TViewType viewType = TViewType::vt_Name);

    TViewType ViewType() const { return m_viewType; }
    TColumnAlignment Alignment = TColumnAlignment::taLeftJustify;
    TColumnInfoCollection& Infos() { return m_infos; }

private:
    TViewType m_viewType;
    TColumnInfoCollection m_infos;
};
