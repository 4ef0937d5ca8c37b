#pragma once
// The shares of a server that are mounted on this computer: cifs, smb3 and smbfs sources
// "//server/share", nfs and nfs4 sources "server:/export" (server names ignoring case).
// Linux lists no shares of a remote server without Samba's tools, so a share that is not
// mounted is not known. An entry's full path is its mount point.

#include "framework/shell/Qev.Enumerators.Base.h"

#include <vector>

class TShareEnumerator final : public TBaseVisualHierarchicalEnumerator
{
public:
    /// The server as "server", two backslashes and "server", or "//server"; an empty name
    /// raises EArgumentNilException.
    TShareEnumerator(const QString& serverName, THierarchicalEnumeratorOptions options);

    bool Next() override;
    void Reset() override { m_index = -1; }
    IHierarchicalEnumeratorPtr GetChildHierachicalEnumerator() override;
    QString GetObjectName() override;
    QString GetFullPath() override;
    /// Hidden for names ending in "$".
    TAttributes GetAttributes() override;
    bool IsFolder() override { return m_index >= 0; }
    int GetImageIndex() override;
    TQevSystemImageList& GetImageList() override;

private:
    struct Share
    {
        QString Name;
        QString MountPoint;
    };
    void ReadShares();

    QString m_server;
    THierarchicalEnumeratorOptions m_options;
    std::vector<Share> m_shares;
    bool m_read = false;
    int m_index = -1;
};
