/*
 * Turns version texts into comparable numbers and answers questions about a file's version data.
 * GetFileInfo gets the record from CreateFileVersionInfo, which fills it from compiled-in
 * constants when the path names the running program and leaves it empty otherwise; FileInfoText
 * then picks the wanted field. GetFileVersion and GetFileVersionFloat build on the file version
 * text, the first through the TVersion parser, the second through FileVersionToFloat. Product
 * versions alone pass through a cache shared by the whole process, which does its own locking.
 */
#include "framework/Qev.Version.h"

#include "framework/Qev.StrUtils.h"
#include "platform/rtl/Application.h"
#include "platform/rtl/FormatSettings.h"

#include "VelmoVersion.h"

#include <QFileInfo>

#include <utility>
#include <vector>

namespace {

bool IsProgramFile(const QString& path)
{
    if (path.isEmpty())
        return true;
    // Canonical paths resolve links and relative parts, so another spelling of the program's path
    // still matches. They are empty for a file that does not exist, hence the test: two empty
    // paths would otherwise count as equal.
    const QString program = QFileInfo(ParamStr(0)).canonicalFilePath();
    return !program.isEmpty() && QFileInfo(path).canonicalFilePath() == program;
}

TFileVersionInfo ProgramVersionInfo()
{
    TFileVersionInfo info;
    info.CompanyName = QStringLiteral(VELMO_COMPANY_NAME);
    info.FileDescription = QStringLiteral(VELMO_FILE_DESCRIPTION);
    info.FileVersion = QStringLiteral(VELMO_FILE_VERSION);
    info.InternalName = QStringLiteral(VELMO_INTERNAL_NAME);
    info.LegalCopyright = QStringLiteral(VELMO_LEGAL_COPYRIGHT);
    info.OriginalFilename = QStringLiteral(VELMO_ORIGINAL_FILE_NAME);
    info.ProductName = QStringLiteral(VELMO_PRODUCT_NAME);
    info.ProductVersion = QStringLiteral(VELMO_PRODUCT_VERSION);
    info.FileType = QStringLiteral("Application");
    return info;
}

QString AllFieldsText(const TFileVersionInfo& info)
{
    const std::vector<std::pair<const char*, QString>> fields = {
        {"CompanyName", info.CompanyName},
        {"FileDescription", info.FileDescription},
        {"FileVersion", info.FileVersion},
        {"InternalName", info.InternalName},
        {"LegalCopyright", info.LegalCopyright},
        {"LegalTrademarks", info.LegalTrademarks},
        {"OriginalFilename", info.OriginalFilename},
        {"ProductName", info.ProductName},
        {"ProductVersion", info.ProductVersion},
        {"Comments", info.Comments},
        {"SpecialBuild", info.SpecialBuildText},
        {"PrivateBuild", info.PrivateBuildText},
        {"FileType", info.FileType},
        {"DebugBuildFlag", BoolToStr(info.DebugBuild, true)},
        {"PreReleaseFlag", BoolToStr(info.PreRelease, true)},
        {"SpecialBuildFlag", BoolToStr(info.SpecialBuild, true)},
        {"PrivateBuildFlag", BoolToStr(info.PrivateBuild, true)},
        {"PatchedFlag", BoolToStr(info.Patched, true)},
        {"InfoInferredFlag", BoolToStr(info.InfoInferred, true)},
    };
    QStringList lines;
    for (const auto& [name, value] : fields)
        lines << QLatin1String(name) + QStringLiteral("= ") + value;
    return lines.join(QStringLiteral("\r\n"));
}

QString FileInfoText(TFileInfoKey keyInfo, const TFileVersionInfo& info)
{
    switch (keyInfo) {
    case TFileInfoKey::fiAll: return AllFieldsText(info);
    case TFileInfoKey::fiVersionAll: return info.ProductVersion + QStringLiteral("   (") + info.FileVersion + u')';
    case TFileInfoKey::fiFileVersion: return info.FileVersion;
    case TFileInfoKey::fiProductVersion: return info.ProductVersion;
    case TFileInfoKey::fiInternalName: return info.InternalName;
    case TFileInfoKey::fiProductName: return info.ProductName;
    }
    return {};
}

TThreadSafeCache<QString, QString>& ProductVersionCache()
{
    static TThreadSafeCache<QString, QString> cache;
    return cache;
}

int PartNumber(const QString& part)
{
    return StrToIntDef(part, 0);
}

int CompareNumbers(int a, int b)
{
    // Compared rather than subtracted, since a difference of two extreme integers could overflow.
    return a > b ? 1 : a < b ? -1 : 0;
}

} // namespace

TVersion::TVersion(const QString& versionStr)
{
    QString rest = Trim(versionStr);
    QStringList parts;
    // Takes one dotted part per round until a blank ends the numbers. The suffix is cut from rest,
    // not from part, so its dots survive: "1.2 rc.3" gives 1, 2 and the suffix "rc.3".
    while (!rest.isEmpty()) {
        const qsizetype dot = rest.indexOf(u'.');
        const QString part = dot < 0 ? rest : rest.left(dot);
        const qsizetype blank = part.indexOf(u' ');
        if (blank >= 0) {
            parts << part.left(blank);
            Suffix = rest.mid(blank + 1);
            break;
        }
        parts << part;
        rest = dot < 0 ? QString() : rest.mid(dot + 1);
    }
    int* const fields[] = {&Major, &Minor, &Release, &Build};
    // A fifth number is dropped and fields without a part keep 0.
    for (qsizetype i = 0; i < parts.size() && i < 4; ++i)
        *fields[i] = PartNumber(parts[i]);
}

int TVersion::CompareTo(const TVersion* version) const
{
    if (!version)
        return 1;
    for (const auto& [mine, theirs] : {std::pair{Major, version->Major}, std::pair{Minor, version->Minor},
                                       std::pair{Release, version->Release}, std::pair{Build, version->Build}}) {
        // The first unequal pair decides, by number and not by text: 1.10 is above 1.9.
        if (const int result = CompareNumbers(mine, theirs))
            return result;
    }
    return CompareText(Suffix, version->Suffix);
}

double TVersion::AsFloat() const
{
    return Major + Minor / 10.0 + Release / 100.0;
}

QString TVersion::ToString() const
{
    QString text = QStringLiteral("%1.%2").arg(Major).arg(Minor);
    if (Build != 0)
        text += QStringLiteral(".%1.%2").arg(Release).arg(Build);
    else if (Release != 0)
        text += QStringLiteral(".%1").arg(Release);
    if (!Suffix.isEmpty())
        text += u' ' + Suffix;
    return text;
}

QString TVersion::GetFileInfo(TFileInfoKey keyInfo, const QString& path, bool /*keepLastAccessTime*/)
{
    const bool productVersion = keyInfo == TFileInfoKey::fiProductVersion;
    QString text;
    // The cache key is the path as given, so an empty path and the program's full path are
    // separate entries. Two threads may both miss and store; the text is the same.
    if (productVersion && ProductVersionCache().TryGetValue(path, text))
        return text;
    text = FileInfoText(keyInfo, CreateFileVersionInfo(path));
    if (productVersion)
        ProductVersionCache().AddOrSetValue(path, text);
    return text;
}

std::unique_ptr<TVersion> TVersion::GetFileVersion(const QString& path, bool keepLastAccessTime)
{
    // For a file without version data the text is empty, which parses to 0.0 and no suffix, not to
    // a null pointer.
    return std::make_unique<TVersion>(GetFileInfo(TFileInfoKey::fiFileVersion, path, keepLastAccessTime));
}

double TVersion::GetFileVersionFloat(const QString& fileName, bool keepLastAccessTime)
{
    return FileVersionToFloat(GetFileInfo(TFileInfoKey::fiFileVersion, fileName, keepLastAccessTime));
}

double FileVersionToFloat(const QString& fileVersion)
{
    const QStringList parts = fileVersion.split(u'.');
    // A lone part is used as it is, and parts past the third are ignored. Letters are caught by
    // the pattern next: "2.5.3 beta" becomes "2.53 beta" and yields -1.
    const QString number = parts.size() < 2 ? parts.first() : parts.first() + u'.' + parts.mid(1, 2).join(QString());
    if (!MatchesRegEx(QStringLiteral("^[0-9]+(\\.[0-9]+)?$"), number))
        return -1;
    return StrToFloatWithSeparator(number, u'.', -1);
}

TFileVersionInfo TVersion::CreateFileVersionInfo(const QString& appNamePath)
{
    return IsProgramFile(appNamePath) ? ProgramVersionInfo() : TFileVersionInfo{};
}
