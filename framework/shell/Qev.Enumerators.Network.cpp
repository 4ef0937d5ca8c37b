/*
 * Lists the shares of one server by picking from the mount table the entries whose source names
 * it. The first Next reads them into m_shares, and m_index then walks that list, with -1 for no
 * current entry. Reset only rewinds the index, so later passes show the same list even if mounts
 * have changed. Entering a share hands its mount point to a file-system enumerator.
 */
#include "framework/shell/Qev.Enumerators.Network.h"

#include "framework/Qev.Exceptions.h"
#include "framework/Qev.FileUtils.h"
#include "framework/shell/Brivel.h"
#include "framework/shell/Qev.Enumerators.FileSystem.h"
#include "framework/shell/Qev.SystemImageList.h"

namespace {

const QStringList SmbFileSystems = {QStringLiteral("cifs"), QStringLiteral("smb3"), QStringLiteral("smbfs")};
const QStringList NfsFileSystems = {QStringLiteral("nfs"), QStringLiteral("nfs4")};

QString BareServer(QString name)
{
    // Leading slashes of both kinds go, so that the name can be compared with the bare server name
    // ServerAndShare returns.
    while (name.startsWith(u'\\') || name.startsWith(u'/'))
        name.remove(0, 1);
    return name;
}

/// The server and share of a network mount's source; nothing for other mounts.
std::optional<std::pair<QString, QString>> ServerAndShare(const TMountEntry& mount)
{
    if (SmbFileSystems.contains(mount.FileSystem) && mount.Source.startsWith(QLatin1String("//"))) {
        const QString rest = mount.Source.mid(2);
        const qsizetype slash = rest.indexOf(u'/');
        // "//nas/media/films" gives "nas" and "media/films". A source with no server name, or with
        // no slash after it, is passed over.
        if (slash > 0)
            return std::make_pair(rest.left(slash), rest.mid(slash + 1));
    }
    if (NfsFileSystems.contains(mount.FileSystem)) {
        const qsizetype colon = mount.Source.indexOf(u':');
        // "nas:/export" gives "nas" and "/export", so an nfs share's name keeps its slash.
        if (colon > 0)
            return std::make_pair(mount.Source.left(colon), mount.Source.mid(colon + 1));
    }
    return std::nullopt;
}

} // namespace

TShareEnumerator::TShareEnumerator(const QString& serverName, THierarchicalEnumeratorOptions options)
    : m_server(BareServer(serverName)), m_options(options)
{
    if (serverName.isEmpty())
        throw EArgumentNilException(QStringLiteral("aServerName"),
                                    QStringLiteral("TShareEnumerator.Create: Parameter \"aServerName\" must not be empty"));
}

void TShareEnumerator::ReadShares()
{
    m_shares.clear();
    for (const TMountEntry& mount : TDrive::Mounts()) {
        const auto share = ServerAndShare(mount);
        // IPC$ is the Windows share for inter-process communication and holds no files to list.
        if (share && share->first.compare(m_server, Qt::CaseInsensitive) == 0
            && !share->second.endsWith(QLatin1String("IPC$"), Qt::CaseInsensitive))
            m_shares.push_back({share->second, mount.MountPoint});
    }
    m_read = true;
}

bool TShareEnumerator::Next()
{
    if (!m_read)
        ReadShares();
    if (m_index + 1 < int(m_shares.size())) {
        ++m_index;
        return true;
    }
    // Running off the end rewinds, so one more call begins again at the first share.
    Reset();
    return false;
}

IHierarchicalEnumeratorPtr TShareEnumerator::GetChildHierachicalEnumerator()
{
    return m_index >= 0 ? std::make_shared<TFileSystemEnumerator>(GetFullPath(), m_options) : nullptr;
}

QString TShareEnumerator::GetObjectName()
{
    return m_index >= 0 ? m_shares[size_t(m_index)].Name : QString();
}

QString TShareEnumerator::GetFullPath()
{
    return m_index >= 0 ? m_shares[size_t(m_index)].MountPoint : QString();
}

TAttributes TShareEnumerator::GetAttributes()
{
    // The directory bit is not reported here, which is why IsFolder is overridden to answer from
    // m_index. Without a current entry the name is empty and the result 0.
    return GetObjectName().endsWith(u'$') ? FindAttributeHidden : 0;
}

int TShareEnumerator::GetImageIndex()
{
    return TQevSystemImageList::GetFolderIconNumber(false);
}

TQevSystemImageList& TShareEnumerator::GetImageList()
{
    static TQevSystemImageList list;
    return list;
}
