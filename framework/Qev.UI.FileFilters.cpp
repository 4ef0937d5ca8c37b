/*
 * Maps kinds of files to extensions, patterns and dialog filters through one constant table, and
 * finds the kind of a name. KindOf is the checked way into that table, and two further lists fix
 * the order in which names are tested and filter entries appear. PromptForFileName joins the
 * parts: it builds the filter, asks TDialog and completes the chosen name.
 */
#include "framework/Qev.UI.FileFilters.h"

#include "framework/Qev.Exceptions.h"
#include "framework/Qev.LanguageModule.h"
#include "framework/Qev.StrUtils.h"
#include "platform/rtl/FileName.h"

#include <array>

namespace {

// GetFilePatterns, and through it the name test, reads patterns; the dialog filters read
// filterPatterns. The two differ for ffMsg, whose dialog entry also lists *.eml, and for ffMdb,
// whose entry leaves out *.accdb.
struct Kind
{
    const char* defaultExt;
    const char* patterns;
    const char* caption;
    const char* filterPatterns;
};

// Indexed by the enum's value, so a new TFileFilters member needs its row at the same position:
// ffText is 2 and finds the txt row. Null patterns make GetFilePatterns raise.
constexpr std::array<Kind, 27> kKinds = {{
    {"*", nullptr, "Supported Files", nullptr},
    {"*", "*.*", "All Files", "*.*"},
    {"txt", "*.txt", "Text Files", "*.txt"},
    {"html", "*.html;*.htm", "HTML Files", "*.html;*.htm"},
    {"sql", "*.sql", "SQL Script", "*.sql"},
    {"css", "*.css", "CSS Stylesheets", "*.css"},
    {"eml", "*.eml", "Mail Files", "*.eml"},
    {"msg", "*.msg", "Mail Files", "*.msg;*.eml"},
    {"csv", "*.csv", "CSV Files", "*.csv"},
    {"xml", "*.xml", "XML Files", "*.xml"},
    {"rtf", "*.rtf", "Files in Rich Text Format (RTF)", "*.rtf"},
    {"bmp", "*.bmp", "Bitmap Files", "*.bmp"},
    {"jpg", "*.jpg;*.jpeg", "JPEG Files", "*.jpg;*.jpeg"},
    {"gif", "*.gif", "GIF Files", "*.gif"},
    {"png", "*.png", "PNG Files", "*.png"},
    {"zip", "*.zip", "ZIP Files", "*.zip"},
    {"pdf", "*.pdf", "PDF Files", "*.pdf"},
    {"exe", "*.exe;*.bat;*.cmd;*.vbs", "Executable Files", "*.exe;*.bat;*.cmd;*.vbs"},
    {"xls", "*.xls;*.xlsx;*.xlsm", "Microsoft Excel Files", "*.xls;*.xlsx;*.xlsm"},
    {"doc", "*.doc;*.docx;*.dot;*.dotx", "Microsoft Word Documents", "*.doc;*.docx;*.dot;*.dotx"},
    {"ppt", "*.ppt;*.pptx;*.pot;*.potx", "Microsoft Powerpoint Documents", "*.ppt;*.pptx;*.pot;*.potx"},
    {"pub", "*.pub;*.pubx", "Microsoft Publisher Documents", "*.pub;*.pubx"},
    {"mdb", "*.mdb;*.accdb", "Microsoft Access Files", "*.mdb;*.accdb"},
    {"mdb", "*.mdb;*.accdb", "Microsoft Access Files", "*.mdb"},
    {"fdb", "*.fdb", "Firebird Database Files", "*.fdb"},
    {"xlsx", "*.xlsx", "Excel Workbook", "*.xlsx"},
    {"", "", nullptr, nullptr},
}};

using enum TFileFilters;

// The order of the name test; ffMdb's patterns come before ffPdf and report ffAccess; an
// .xlsx file is ffExcel, like every workbook read.
constexpr std::array kMatchOrder = {ffText, ffHtml, ffRtf, ffCsv, ffXml, ffEml, ffMsg, ffZip,
                                    ffBmp, ffJpeg, ffGif, ffPng, ffMdb, ffPdf, ffExcel, ffSQL,
                                    ffCSS, ffExec, ffWord, ffPowerPoint, ffPublisher, ffAccess,
                                    ffFireBird};

// The order of the filter entries.
constexpr std::array kFilterOrder = {ffText, ffHtml, ffRtf, ffExcel, ffXlsx, ffCsv, ffXml, ffEml, ffMsg,
                                     ffZip, ffBmp, ffJpeg, ffGif, ffPng, ffMdb, ffPdf, ffSQL,
                                     ffCSS, ffExec, ffWord, ffPowerPoint, ffPublisher, ffAccess,
                                     ffFireBird};

const Kind& KindOf(TFileFilters filter)
{
    // The cast to an unsigned type turns a negative value into a huge index, so one comparison
    // covers both ends of the range.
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
    // The first match wins: base.accdb stops at ffMdb, whose patterns include *.accdb, and is
    // returned as ffAccess.
    for (const TFileFilters kind : kMatchOrder)
        if (MatchesPattern(name, GetFilePatterns(kind)))
            return kind == ffMdb ? ffAccess : kind;
    return ffUndefined;
}

QString TFileFilter::GetFilterString(TSetOfFileFilters pFilters, bool pShowExtensionInCaption)
{
    const QString separator = QStringLiteral("|");
    QString result;
    QString supportedPatterns;
    // ffSupported and ffAllFiles are not in this list; their entries are added after the loop,
    // when supportedPatterns is complete.
    for (const TFileFilters kind : kFilterOrder) {
        if (!pFilters.Contains(kind))
            continue;
        const Kind& entry = KindOf(kind);
        const QString caption = LoadResString(entry.caption);
        const QString patterns = QString::fromLatin1(entry.filterPatterns);
        const QString shown = pShowExtensionInCaption ? caption + QStringLiteral(" (") + patterns + u')' : caption;
        // With untranslated captions, ffText and ffCsv give "Text Files|*.txt|CSV Files|*.csv",
        // and supportedPatterns becomes "*.txt;*.csv".
        result = AppendWithSeparator(result, shown + separator + patterns, separator);
        supportedPatterns = AppendWithSeparator(supportedPatterns, patterns, QStringLiteral(";"));
    }
    // ffAllFiles wins over ffSupported: its entry goes to the end and no "Supported Files" entry
    // is made. Without it, ffSupported puts its entry in front.
    const bool supported = pFilters.Contains(ffSupported);
    if (pFilters.Contains(ffAllFiles) || (supported && supportedPatterns.isEmpty()))
        result = AppendWithSeparator(result, LoadResString(KindOf(ffAllFiles).caption) + QStringLiteral("|*.*"),
                                     separator);
    else if (supported)
        result = AppendWithSeparator(LoadResString(KindOf(ffSupported).caption) + separator + supportedPatterns,
                                     result, separator);
    return result;
}

QString TFileFilter::PromptForFileName(TSetOfFileFilters pExtensions, TFileFilters pDefaultExt,
                                       const QString& pCaption, TOpenOptions pAdditionalOptions,
                                       bool pSaveFileDialog)
{
    TDialogRequest request;
    request.Kind = pSaveFileDialog ? TDialogKind::SaveDialog : TDialogKind::OpenDialog;
    request.Title = pCaption;
    // The default kind is taken out of the set, so that it appears once, at the front.
    request.Filter = AppendWithSeparator(GetFilterString({pDefaultExt}),
                                         GetFilterString(pExtensions - TSetOfFileFilters{pDefaultExt}),
                                         QStringLiteral("|"));
    request.DefaultExt = GetDefaultExt(pDefaultExt);
    // MultiSelect follows the merged options, so a flag in DefaultOpenOptions counts as much as
    // one from the caller.
    request.Options = DefaultOpenOptions + pAdditionalOptions;
    request.MultiSelect = request.Options.Contains(TOpenOption::ofAllowMultiSelect);
    const TDialogAnswer answer = TDialog::Ask(request);
    if (answer.ModalResult != mrOk || answer.Files.isEmpty() || answer.Files.first().isEmpty())
        return {};
    const QString fileName = answer.Files.first();
    // "report" with ffText becomes "report.txt", while "report.csv" stays as it is. Without the
    // test for "*", ffAllFiles would turn "report" into "report.*".
    const bool addsNothing = request.DefaultExt.isEmpty() || request.DefaultExt == QLatin1String("*");
    if (addsNothing || !ExtractFileExt(fileName).isEmpty())
        return fileName;
    return fileName + u'.' + request.DefaultExt;
}
