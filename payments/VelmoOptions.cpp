/*
 * Keeps the program options together with the password for zipped payment files, and works out
 * printer settings and template paths. The password is held in memory and in the secret store,
 * while a flag records that one exists, so a run can tell "no password" from "password not
 * obtained". A password taken over from a file raises a second flag, which makes the next load end
 * with a save. Template lookups prefer the user's folder and fill it from the shipped one on first
 * use.
 */
#include "payments/VelmoOptions.h"

#include "framework/Qev.PathUtils.h"
#include "framework/Qev.WindowsEventLog.h"
#include "platform/rtl/CrashPoint.h"
#include "platform/secrets/SecretStore.h"
#include "platform/rtl/Application.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/FileName.h"

#include <QFile>
#include <QFileInfo>

#include <utility>

namespace {
const QString kTemplatesFolder = QStringLiteral("templates/");
const QString kZipPasswordKey = QStringLiteral("zip-password");
const QString kZipPasswordLabel = QStringLiteral("Zip-Passwort der Zahlungsdateien");
}

// Writes the content into a fresh file because QFile::copy would carry over the source's
// permissions, leaving a read-only template uneditable.
bool CopyWritable(const QString& source, const QString& target)
{
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
        return false;
    const QByteArray content = in.readAll();
    QFile out(target);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    if (out.write(content) == content.size() && out.flush())
        return true;
    // A partial file must not stay behind: GetTemplate would take it for the user's copy on the
    // next call.
    out.remove();
    return false;
}

void TGlobalOptions::BeforeDestruction()
{
    TQevGlobalOptions::BeforeDestruction();
    Save();
}

void TGlobalOptions::Load()
{
    TQevGlobalOptions::Load();
    // The exchange clears the flag as it reads it, so one takeover causes one save. A failing save
    // is only logged and the loaded options stay in use.
    if (!std::exchange(m_zipPasswordTakenFromFile, false))
        return;
    try {
        Save();
    } catch (const Exception& error) {
        TWindowsEventLog::LogError(error.Message());
    }
}

void TGlobalOptions::TakeZipPasswordFromFile(const QString& password)
{
    if (password.isEmpty())
        return;
    KeepZipPassword(password);
    m_zipPasswordTakenFromFile = true;
}

// An empty string means that no password is set; nullopt means that one is set but could not be
// obtained, so callers must not treat the two alike.
std::optional<QString> TGlobalOptions::ZipPasswordForRun()
{
    if (!ZipPassword.isEmpty())
        return ZipPassword;
    if (!ZipPasswordSet) {
        // A store filled before the flag was kept still counts.
        ZipPassword = KnownZipPassword();
        ZipPasswordSet = !ZipPassword.isEmpty();
        return ZipPassword;
    }
    CrashPoint("zip-password");
    ZipPassword = SecretStore::Ask(kZipPasswordKey, kZipPasswordLabel).value_or(QString());
    if (ZipPassword.isEmpty())
        return std::nullopt;
    return ZipPassword;
}

QString TGlobalOptions::KnownZipPassword() const
{
    return ZipPassword.isEmpty() ? SecretStore::Find(kZipPasswordKey).value_or(QString()) : ZipPassword;
}

// An empty password removes the store entry, keeping field, flag and store in step.
void TGlobalOptions::KeepZipPassword(const QString& password)
{
    ZipPassword = password;
    ZipPasswordSet = !password.isEmpty();
    if (password.isEmpty())
        SecretStore::Forget(kZipPasswordKey);
    else
        SecretStore::Keep(kZipPasswordKey, kZipPasswordLabel, password);
}

QString TGlobalOptions::GetDTAFilename() const
{
    if (!AppendAutoincToDTAFilename)
        return DTAFilename;
    return InsertBeforeFileExt(DTAFilename, QString::number(AutoincCnt));
}

QString TGlobalOptions::PrinterName() const
{
    return CurrentPrinter().SelectedName();
}

void TGlobalOptions::SetPrinterName(const QString& name)
{
    if (!name.isEmpty())
        CurrentPrinter().Select(name);
}

TPrinterOrientation TGlobalOptions::PrinterOrientation() const
{
    return CurrentPrinter().Orientation();
}

void TGlobalOptions::SetPrinterOrientation(TPrinterOrientation orientation)
{
    CurrentPrinter().SetOrientation(orientation);
}

// An existing user copy wins, so later changes to the shipped template do not reach it. If copying
// fails, the shipped path is returned unchecked.
QString TGlobalOptions::GetTemplate(const QString& pTemplate)
{
    const QString userFolder = UserTemplateFolder();
    const QString userCopy = userFolder + pTemplate;
    if (QFileInfo(userCopy).isFile())
        return userCopy;
    const QString shipped = ShippedTemplateFolder() + pTemplate;
    if (QDir().mkpath(userFolder) && CopyWritable(shipped, userCopy))
        return userCopy;
    return shipped;
}

QString ProgramResourcesFolder()
{
    const QString configured = qEnvironmentVariable("VELMO_RESOURCES_DIR");
    if (!configured.isEmpty())
        return IncludeTrailingPathDelimiter(configured);
    return ExtractFilePath(ParamStr(0)) + QStringLiteral("resources/");
}

QString ShippedTemplateFolder()
{
    return ProgramResourcesFolder() + kTemplatesFolder;
}

QString UserTemplateFolder()
{
    return GetUserDataFolder(TQevShellFolder::SF_APPDATA, QStringLiteral("APPLICATION.TITLE"), true)
           + kTemplatesFolder;
}

TGlobalOptions& GlobalOptions()
{
    // The cast yields null both without an instance and for one of another class.
    auto* options = qobject_cast<TGlobalOptions*>(TQevGlobalOptions::Instance());
    if (!options)
        throw EInvalidOperation(QStringLiteral("No program options created"));
    return *options;
}
