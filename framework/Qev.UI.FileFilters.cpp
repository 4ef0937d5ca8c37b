#include "framework/Qev.UI.FileFilters.h"

#include "framework/Qev.Exceptions.h"
#include "framework/Qev.StrUtils.h"
#include "platform/rtl/FileName.h"

#include <array>

namespace {

struct Kind
{
    const char* defaultExt;
    const char* patterns;
};

constexpr std::array<Kind, 26> kKinds = {{
    {"*", nullptr},
    {"*", "*.*"},
    {"txt", "*.txt"},
    {"html", "*.html;*.htm"},
    {"sql", "*.sql"},
    {"css", "*.css"},
    {"eml", "*.eml"},
    {"msg", "*.msg"},
    {"csv", "*.csv"},
    {"xml", "*.xml"},
    {"rtf", "*.rtf"},
    {"bmp", "*.bmp"},
    {"jpg", "*.jpg;*.jpeg"},
    {"gif", "*.gif"},
    {"png", "*.png"},
    {"zip", "*.zip"},
    {"pdf", "*.pdf"},
    {"exe", "*.exe;*.bat;*.cmd;*.vbs"},
    {"xls", "*.xls;*.xlsx;*.xlsm"},
    {"doc", "*.doc;*.docx;*.dot;*.dotx"},
    {"ppt", "*.ppt;*.pptx;*.pot;*.potx"},
    {"pub", "*.pub;*.pubx"},
    {"mdb", "*.mdb;*.accdb"},
    {"mdb", "*.mdb;*.accdb"},
    {"fdb", "*.fdb"},
    {"", ""},
}};

using enum TFileFilters;

// The order of the name test; ffMdb's patterns come before ffPdf and report ffAccess.
constexpr std::array kMatchOrder = {ffText, ffHtml, ffRtf, ffCsv, ffXml, ffEml, ffMsg, ffZip,
                                    ffBmp, ffJpeg, ffGif, ffPng, ffMdb, ffPdf, ffExcel, ffSQL,
                                    ffCSS, ffExec, ffWord, ffPowerPoint, ffPublisher, ffAccess,
                                    ffFireBird};

const Kind& KindOf(TFileFilters filter)
{
    const auto index = static_cast<std::size_t>(filter);
    if (index >= kKinds.size())
        throw EUnknownEnumException(QStringLiteral("TFileFilters"), int(index));
    return kKinds[index];
}

} // namespace

QString TFileFilter::GetDefaultExt(TFileFilters pFilter)
{
    return QString::fromLatin1(KindOf(pFilter).defaultExt);
}

QString TFileFilter::GetFilePatterns(TFileFilters pFilter)
{
    const Kind& kind = KindOf(pFilter);
    if (!kind.patterns)
        throw EUnknownEnumException(QStringLiteral("TFileFilters"), int(pFilter));
    return QString::fromLatin1(kind.patterns);
}

TFileFilters TFileFilter::GetFileType(const QString& pFilePath)
{
    const QString name = ExtractFileName(pFilePath);
    for (const TFileFilters kind : kMatchOrder)
        if (MatchesPattern(name, GetFilePatterns(kind)))
            return kind == ffMdb ? ffAccess : kind;
    return ffUndefined;
}
