/*
 * Translates between the display names of print templates and their ".fr3" files, and copies those
 * files between the shipped folder, the user's folder and places the user picks.
 * CheckIfTemplatesExist fills the user's folder; resetting, exporting and importing then go
 * through ReplaceFile, which returns an empty string on success or the reason for the failure.
 * Folder and file name are joined directly, so the folder strings must end with a separator.
 */
#include "ui/core/TemplateSettings.h"

#include "payments/VelmoOptions.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <utility>

namespace {

// Must stay above the catalogue, which uses it while being built: objects at this level are
// initialised in the order they are written.
const QString kBonSuffix = QStringLiteral(" - Bondrucker");
const QString kTemplateExtension = QStringLiteral(".fr3");

/// Display name and file of each template the catalogue names.
const std::pair<QString, QString> kCatalogue[] = {
    {QStringLiteral("Einzugsermächtigung"), QStringLiteral("Einzugsermaechtigung.fr3")},
    {QStringLiteral("Einzugsermächtigung") + kBonSuffix, QStringLiteral("EinzugsermaechtigungBon.fr3")},
    {QStringLiteral("Abbuchungsauftrag"), QStringLiteral("Abbuchungsauftrag.fr3")},
    {QStringLiteral("Abbuchungsauftrag") + kBonSuffix, QStringLiteral("AbbuchungsauftragBon.fr3")},
    {QStringLiteral("Buchungsliste"), QStringLiteral("Liste.fr3")},
    {QStringLiteral("Standard-Bank-Formular"), QStringLiteral("Endlos.fr3")},
    {QStringLiteral("Zweckform-Formular"), QStringLiteral("ZweckformWiso.fr3")},
    {QStringLiteral("Quicken-Formular"), QStringLiteral("Quicken.fr3")},
    {QStringLiteral("Lexware-Formular"), QStringLiteral("Lexware.fr3")},
    {QStringLiteral("SEPA Basis-Lastschriftmandat"), QStringLiteral("SepaMandatBasis.fr3")},
    {QStringLiteral("SEPA Firmen-Lastschriftmandat"), QStringLiteral("SepaMandatFirmen.fr3")},
    {QStringLiteral("Begleitzettel"), QStringLiteral("Begleitzettel.fr3")},
    {QStringLiteral("Konten-Übersicht"), QStringLiteral("Kontouebersicht.fr3")},
};

} // namespace

// A name outside the catalogue comes back unchanged, which lets the user's own templates go by
// their file names: "buchungsliste" gives "Liste.fr3", "Brief.fr3" stays "Brief.fr3".
QString TTemplateSettings::GetTemplateFileByTemplateName(const QString& pName)
{
    for (const auto& [display, file] : kCatalogue)
        if (display.compare(pName, Qt::CaseInsensitive) == 0)
            return file;
    return pName;
}

// The way back: any folder is cut off, "liste.FR3" gives "Buchungsliste", and an uncatalogued
// template keeps its file name, so either result can be turned into a file again. Other extensions
// give an empty string.
QString TTemplateSettings::GetTemplatenameForFilename(const QString& pFileName)
{
    const QString name = QFileInfo(pFileName).fileName();
    if (!name.endsWith(kTemplateExtension, Qt::CaseInsensitive))
        return {};
    for (const auto& [display, file] : kCatalogue)
        if (file.compare(name, Qt::CaseInsensitive) == 0)
            return display;
    return name;
}

// Gives bare file names without the folder; a missing folder gives an empty list.
QStringList TTemplateSettings::GetTemplates(const QString& pDirectory)
{
    QStringList templates;
    for (const QFileInfo& entry : QDir(pDirectory).entryInfoList(QDir::Files | QDir::Hidden, QDir::Name))
        if (entry.fileName().endsWith(kTemplateExtension, Qt::CaseInsensitive))
            templates << entry.fileName();
    return templates;
}

// The order is that of the files, not of the names shown: "Standard-Bank-Formular" (Endlos.fr3)
// comes before "Buchungsliste" (Liste.fr3).
void TTemplateSettings::FillTemplatePickNameList(QStringList& pList, const QString& pTemplateDirectory)
{
    pList.clear();
    for (const QString& file : GetTemplates(pTemplateDirectory))
        pList << GetTemplatenameForFilename(file);
}

void TTemplateSettings::CheckIfTemplatesExist()
{
    const QString userFolder = GetUserTemplateFolder();
    if (!QDir().mkpath(userFolder))
        return;
    const QString shipped = ShippedTemplateFolder();
    // Files already there are left alone, so the user's changes survive; ResetTemplate is what
    // brings a shipped version back.
    for (const QString& file : GetTemplates(shipped))
        if (!QFileInfo::exists(userFolder + file))
            CopyWritable(shipped + file, userFolder + file);
}

QString TTemplateSettings::GetUserTemplateFolder()
{
    return UserTemplateFolder();
}

namespace {

/// Copies Source over Target as a whole; "" or why it failed.
QString ReplaceFile(const QString& pSource, const QString& pTarget)
{
    // Opened before the target, so a missing source leaves the target untouched.
    QFile source(pSource);
    if (!source.open(QIODevice::ReadOnly))
        return source.errorString();
    QSaveFile target(pTarget);
    if (!target.open(QIODevice::WriteOnly))
        return target.errorString();
    // The target is replaced only by the commit; until then its old content stands.
    if (target.write(source.readAll()) < 0 || !target.commit())
        return target.errorString();
    return {};
}

} // namespace

bool IsCatalogueTemplate(const QString& pName)
{
    // Relies on unknown names coming back unchanged. It expects a display name: "Begleitzettel" is
    // in the catalogue, while the file name "Liste.fr3" is not taken as such.
    return !pName.isEmpty() && TTemplateSettings::GetTemplateFileByTemplateName(pName) != pName;
}

// Discards the user's changes to the template. For a name without a shipped file the source cannot
// be opened, so the user's own file stays and the reason is returned.
QString ResetTemplate(const QString& pName)
{
    const QString file = TTemplateSettings::GetTemplateFileByTemplateName(pName);
    return ReplaceFile(ShippedTemplateFolder() + file, TTemplateSettings::GetUserTemplateFolder() + file);
}

// Appends rather than replaces: "Brief.txt" becomes "Brief.txt.fr3", while "Brief.FR3" stays.
QString TemplateFileNameWithExtension(const QString& pTarget)
{
    return pTarget.endsWith(kTemplateExtension, Qt::CaseInsensitive) ? pTarget : pTarget + kTemplateExtension;
}

// Replaces an existing file without asking. A caller that wants to ask must test the name with its
// extension added, as that is the file written.
QString ExportTemplate(const QString& pName, const QString& pTarget)
{
    return ReplaceFile(TTemplateSettings::GetUserTemplateFolder() + TTemplateSettings::GetTemplateFileByTemplateName(pName),
                       TemplateFileNameWithExtension(pTarget));
}

// Tells a caller beforehand which file ImportTemplate will write, so it can check for one of the
// same name.
QString TemplateImportTarget(const QString& pSource)
{
    return TTemplateSettings::GetUserTemplateFolder() + TemplateFileNameWithExtension(QFileInfo(pSource).fileName());
}

QString ImportTemplate(const QString& pSource)
{
    // A failure here is not looked at; it shows in the error text when the target cannot be
    // opened.
    QDir().mkpath(TTemplateSettings::GetUserTemplateFolder());
    return ReplaceFile(pSource, TemplateImportTarget(pSource));
}
