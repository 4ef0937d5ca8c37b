#pragma once
// The kinds of files the program's dialogs and importers deal with, their patterns and
// default extensions, and the kind of a given path by its name.

#include "framework/Qev.UI.Dialogs.h"
#include "platform/rtl/EnumSet.h"

#include <QString>

enum class TFileFilters {
    ffSupported, ffAllFiles, ffText, ffHtml, ffSQL, ffCSS, ffEml, ffMsg, ffCsv, ffXml, ffRtf,
    ffBmp, ffJpeg, ffGif, ffPng, ffZip, ffPdf, ffExec, ffExcel, ffWord, ffPowerPoint,
    ffPublisher, ffAccess, ffMdb, ffFireBird,
    /// The workbooks the program writes: .xlsx only (ffExcel is every workbook it reads).
    ffXlsx, ffUndefined
};
using TSetOfFileFilters = EnumSet<TFileFilters>;

class TFileFilter
{
public:
    TFileFilter() = delete;

    /// Without "*."; "*" for ffSupported and ffAllFiles. Raises EUnknownEnumException for
    /// values beyond the table.
    static QString GetDefaultExt(TFileFilters pFilter);
    /// The ";"-separated patterns; "" for ffUndefined. Raises EUnknownEnumException for
    /// ffSupported and values beyond the table.
    static QString GetFilePatterns(TFileFilters pFilter);
    /// The first kind whose patterns match the file name, case ignored; an Access file is
    /// always ffAccess; ffUndefined when none matches.
    static TFileFilters GetFileType(const QString& pFilePath);
    /// The filter of a file dialog ("caption|patterns|..."), the captions in the language
    /// module's words; with ffSupported a first entry of all the set's patterns, or "All
    /// Files" when the set holds no other kind.
    static QString GetFilterString(TSetOfFileFilters pFilters, bool pShowExtensionInCaption = false);
    /// Asks through the dialog service for a file to save (or open); the default kind is
    /// the first filter. A name without extension gets the default kind's, unless that is
    /// "*" or empty. "" when cancelled or without a GUI.
    static QString PromptForFileName(TSetOfFileFilters pExtensions, TFileFilters pDefaultExt,
                                     const QString& pCaption, TOpenOptions pAdditionalOptions,
                                     bool pSaveFileDialog);
};
