#pragma once
// The catalogue of the report templates the program ships: their German display names,
// the templates of a folder, and the user's copies that printing and editing work on.

#include <QString>
#include <QStringList>

class TTemplateSettings
{
public:
    /// The file for a display name of the catalogue (ignoring case); any other name unchanged.
    static QString GetTemplateFileByTemplateName(const QString& pName);
    /// The display name for a file (only its name part counts): "" when it does not end in
    /// ".fr3", its file name when it is not in the catalogue.
    static QString GetTemplatenameForFilename(const QString& pFileName);
    /// The names of the ".fr3" files directly in the folder, sorted.
    static QStringList GetTemplates(const QString& pDirectory);
    /// The display names of the folder's templates, in GetTemplates' order.
    static void FillTemplatePickNameList(QStringList& pList, const QString& pTemplateDirectory);
    /// Creates the user's templates folder and copies every shipped template that has no
    /// copy there yet; an existing copy is never overwritten, copy errors are ignored.
    static void CheckIfTemplatesExist();
    /// The user's templates folder, ending in "/".
    static QString GetUserTemplateFolder();
};

// The template buttons of the settings dialog. Each gives "" on success, else the system's
// text of what failed.

/// A template of the catalogue: its display name differs from its file name.
bool IsCatalogueTemplate(const QString& pName);
/// The shipped copy over the user's copy.
QString ResetTemplate(const QString& pName);
/// The file name Target gets (".fr3" added when missing).
QString TemplateFileNameWithExtension(const QString& pTarget);
/// The user's copy to Target.
QString ExportTemplate(const QString& pName, const QString& pTarget);
/// Where an imported file goes: the user's templates folder, ".fr3" ensured.
QString TemplateImportTarget(const QString& pSource);
/// The file into the user's templates folder, over an existing template of that name.
QString ImportTemplate(const QString& pSource);
