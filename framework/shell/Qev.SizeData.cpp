/*
 * Works out the default visibility, width and alignment of a column type and stores them per
 * medium. Constructing a TColumn sets its alignment and passes the view type to a
 * TColumnInfoCollection, which adds one item for each medium and fills it from
 * DefaultColumnVisible and DefaultColumnWidth. Info later finds an item by the numeric value of
 * its medium, so the order of adding must match the order of TMediaType. The lookups end in a
 * fallback, so a view type without an entry still gets usable values.
 */
#include "framework/shell/Qev.SizeData.h"

#include "platform/rtl/FormatSettings.h"

#include <algorithm>
#include <initializer_list>

namespace {

using VT = TViewType;

bool OneOf(VT viewType, std::initializer_list<VT> types)
{
    return std::find(types.begin(), types.end(), viewType) != types.end();
}

// A type in none of the lists falls through to 170, for example vt_Extension.
int PrinterWidth(VT v)
{
    if (OneOf(v, {VT::vt_Name, VT::vt_Permissions, VT::vt_Annotation}))
        return 500;
    if (OneOf(v, {VT::vt_FullPath, VT::vt_PathWithoutName, VT::vt_Error}))
        return 600;
    if (OneOf(v, {VT::vt_Size, VT::vt_Alloc, VT::vt_CDSize, VT::vt_CompressionRate, VT::vt_AverageFileSize, VT::vt_ADS}))
        return 180;
    if (v == VT::vt_Percent)
        return 160;
    if (v == VT::vt_Wasted)
        return 150;
    if (OneOf(v, {VT::vt_Files, VT::vt_Folders, VT::vt_DirLevel, VT::vt_Hardlinks}))
        return 110;
    if (OneOf(v, {VT::vt_Owner, VT::vt_OfficeAuthor}))
        return 260;
    if (OneOf(v, {VT::vt_UserFullName, VT::vt_UserComment}))
        return 200;
    if (v == VT::vt_InheritPermissions)
        return 400;
    if (v == VT::vt_OwnPermissions)
        return 250;
    return 170;
}

// Serves the five media other than the printer, with 100 as the fallback: vt_Size gives 100 here
// but 180 in PrinterWidth.
int OtherWidth(VT v)
{
    if (v == VT::vt_Name)
        return 150;
    if (OneOf(v, {VT::vt_FullPath, VT::vt_Error, VT::vt_Annotation}))
        return 300;
    if (OneOf(v, {VT::vt_Wasted, VT::vt_LastChange, VT::vt_LastAccess, VT::vt_CreationDate, VT::vt_Attributes,
                  VT::vt_FileType, VT::vt_AverageFileSize, VT::vt_CurrentDate, VT::vt_OfficeLastSaveDate}))
        return 80;
    if (OneOf(v, {VT::vt_Files, VT::vt_Folders, VT::vt_DirLevel}))
        return 60;
    if (OneOf(v, {VT::vt_PathWithoutName, VT::vt_Permissions, VT::vt_InheritPermissions}))
        return 260;
    if (OneOf(v, {VT::vt_UserFullName, VT::vt_UserComment, VT::vt_OwnPermissions}))
        return 160;
    return 100;
}

} // namespace

bool DefaultColumnVisible(TViewType v, TMediaType media)
{
    if (OneOf(v, {VT::vt_Size, VT::vt_Alloc, VT::vt_Percent, VT::vt_Files, VT::vt_LastChange, VT::vt_CreationDate,
                  VT::vt_Owner, VT::vt_Attributes}))
        return true;
    // Name and full path exclude each other: screen and printer show the name, the other four
    // media the full path, so one of the two is visible on each medium.
    const bool screenOrPrinter = media == TMediaType::cmScreen || media == TMediaType::cmPrinter;
    if (v == VT::vt_Name)
        return screenOrPrinter;
    if (v == VT::vt_FullPath)
        return !screenOrPrinter;
    return v == VT::vt_Annotation && media == TMediaType::cmScreen;
}

int DefaultColumnWidth(TViewType viewType, TMediaType media)
{
    return media == TMediaType::cmPrinter ? PrinterWidth(viewType) : OtherWidth(viewType);
}

// Right alignment is the fallback, so a new text column must be added to the first list to stand
// on the left.
TColumnAlignment DefaultColumnAlignment(TViewType v)
{
    if (OneOf(v, {VT::vt_Name, VT::vt_FullPath, VT::vt_Owner, VT::vt_Attributes, VT::vt_FileType, VT::vt_Extension,
                  VT::vt_PathWithoutName, VT::vt_Permissions, VT::vt_Version, VT::vt_Error, VT::vt_Annotation,
                  VT::vt_TitleOfScan, VT::vt_MD5, VT::vt_OfficeAuthor, VT::vt_SHA256, VT::vt_InheritPermissions,
                  VT::vt_OwnPermissions, VT::vt_LinkTarget}))
        return TColumnAlignment::taLeftJustify;
    if (OneOf(v, {VT::vt_Percent, VT::vt_CompressionRate, VT::vt_SizeChangePercent}))
        return TColumnAlignment::taCenter;
    return TColumnAlignment::taRightJustify;
}

QString SizeDataListSeparator()
{
    return QString(FormatSettings().ListSeparator);
}

// The factory makes every item a TColumnInfo, which the static casts here and in Info rely on. For
// vt_Name, item 3 (cmPrinter) becomes visible with width 500, while item 1 (cmExcel) is hidden
// with width 150.
TColumnInfoCollection::TColumnInfoCollection(TViewType viewType, QObject* parent)
    : TCollection([] { return std::make_unique<TColumnInfo>(); }, parent)
{
    for (int media = 0; media < MediaTypeCount; ++media) {
        auto& info = static_cast<TColumnInfo&>(*Add());
        info.ViewType = viewType;
        info.Visible = DefaultColumnVisible(viewType, TMediaType(media));
        info.Width = DefaultColumnWidth(viewType, TMediaType(media));
    }
}

// Although const, this hands out the stored item itself, so changes made through the reference
// stay in the collection.
TColumnInfo& TColumnInfoCollection::Info(TMediaType media) const
{
    return static_cast<TColumnInfo&>(*Items(int(media)));
}

TColumn::TColumn(TViewType viewType)
    : Alignment(DefaultColumnAlignment(viewType)), m_viewType(viewType), m_infos(viewType)
{
}
