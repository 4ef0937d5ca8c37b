/*
 * Looks up a deployment value by name in the registry, the user's entry before the machine's, and
 * falls back to a default compiled in through the VELMO_DEPLOY macros.
 */
#include "framework/Qev.Deployment.h"

#include "platform/registry/Registry.h"
#include "platform/rtl/Application.h"

#include "VelmoVersion.h"

namespace {

QString BuildDefault(const QString& name)
{
    if (name == QLatin1String("WebSite"))
        return QStringLiteral(VELMO_DEPLOY_WEBSITE);
    if (name == QLatin1String("SupportPage"))
        return QStringLiteral(VELMO_DEPLOY_SUPPORT_PAGE);
    if (name == QLatin1String("SupportEmail"))
        return QStringLiteral(VELMO_DEPLOY_SUPPORT_EMAIL);
    if (name == QLatin1String("UpdateServer"))
        return QStringLiteral(VELMO_DEPLOY_UPDATE_SERVER);
    if (name == QLatin1String("DownloadServer"))
        return QStringLiteral(VELMO_DEPLOY_DOWNLOAD_SERVER);
    return {};
}

} // namespace

QString TDeployment::Value(const QString& name)
{
    const QString key = QStringLiteral("Software\\Qev Software\\") + Application().Title() + QStringLiteral("\\Deployment");
    for (const HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
        // A new object for each root, opened for reading only, so a lookup creates no key.
        TRegistry registry(KEY_READ);
        registry.SetRootKey(root);
        // Existence decides, not content: an empty entry of the user also ends the search and
        // hides the machine's value and the build's default.
        if (registry.OpenKeyReadOnly(key) && registry.ValueExists(name))
            return registry.ReadString(name);
    }
    return BuildDefault(name);
}
