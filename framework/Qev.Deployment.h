#pragma once
// Values an administrator sets for a deployment (the maker's web site, support page and
// support e-mail of the about box, the update server and the download page's host): the registry store's value under
// "Software\Qev Software\<application title>\Deployment", from HKEY_CURRENT_USER, else
// from HKEY_LOCAL_MACHINE, else the build's default (empty unless CMake was told one).

#include <QString>

class TDeployment
{
public:
    TDeployment() = delete;

    /// "WebSite", "SupportPage" (a format: article number %d, file version %s),
    /// "SupportEmail", "UpdateServer" or "DownloadServer" (base addresses such as
    /// "https://updates.example.org"); "" for any other name without a registry value.
    static QString Value(const QString& name);
};
