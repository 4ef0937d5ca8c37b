#include "ui/core/TemplateSettings.h"

#include "payments/VelmoOptions.h"

#include <QDir>
#include <QFileInfo>

#include <utility>

namespace {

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

QString TTemplateSettings::GetTemplateFileByTemplateName(const QString& pName)
{
    for (const auto& [display, file] : kCatalogue)
        if (display.compare(pName, Qt::CaseInsensitive) == 0)
            return file;
    return pName;
}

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

QStringList TTemplateSettings::GetTemplates(const QString& pDirectory)
{
    QStringList templates;
    for (const QFileInfo& entry : QDir(pDirectory).entryInfoList(QDir::Files | QDir::Hidden, QDir::Name))
        if (entry.fileName().endsWith(kTemplateExtension, Qt::CaseInsensitive))
            templates << entry.fileName();
    return templates;
}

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
    for (const QString& file : GetTemplates(shipped))
        if (!QFileInfo::exists(userFolder + file))
            CopyWritable(shipped + file, userFolder + file);
}

QString TTemplateSettings::GetUserTemplateFolder()
{
    return UserTemplateFolder();
}
