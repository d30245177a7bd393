/*
 * Lists network resources for a browser. A process-wide provider, by default one built from the
 * remote volumes of the drive table, answers what lies in a container. NetEnumeration keeps the
 * filtered answer and hands it out in chunks that fit the caller's buffer. The default provider
 * answers the top with one container per distinct server and a server container with its mounted
 * shares. The provider sits behind a mutex and is created on first request. Open must come before
 * Next, and Open and Close both reset the cursor.
 */
#include "platform/window/network.h"

#include <mutex>

#include "platform/files/casefold.h"
#include "platform/files/files.h"

namespace plat {

namespace {

// "\\server\share..." -> "server"; empty for anything else.
std::string ServerOf(const std::string& unc)
{
    // Example: `\\srv\docs` finds the next backslash at 5, giving substr(2, 3) = "srv". `\\srv`
    // has none and yields the rest, "srv". `\\\x` yields an empty name and so is dropped.
    if (unc.size() < 3 || unc[0] != '\\' || unc[1] != '\\')
        return {};
    size_t end = unc.find('\\', 2);
    return unc.substr(2, end == std::string::npos ? std::string::npos : end - 2);
}

const char kProviderName[] = "Mounted network shares";

// The network volumes of the drive table, grouped by server: the servers
// are the containers of the local context, their mounted shares the shares.
class MountedSharesProvider : public NetworkProvider {
public:
    unsigned List(const NetResource* container, std::vector<NetResource>& records) override
    {
        records.clear();
        std::vector<Drive> remote;
        // Only remote drives whose name has a server part are kept; all others are ignored at both
        // levels.
        for (const Drive& d : GetDrives())
            if (d.type == DriveType::Remote && !ServerOf(d.remoteName).empty())
                remote.push_back(d);
        if (!container) {
            for (const Drive& d : remote) {
                std::string server = ServerOf(d.remoteName);
                bool known = false;
                // Scans the containers built so far, ignoring case, so `\\SRV\a` and `\\srv\b`
                // give one container spelled as the first drive met.
                for (const NetResource& r : records)
                    known = known || EqualNoCase(*r.remoteName, "\\\\" + server);
                if (known)
                    continue;
                NetResource r;
                r.scope = RESOURCE_GLOBALNET;
                r.type = RESOURCETYPE_ANY;
                r.displayType = RESOURCEDISPLAYTYPE_SERVER;
                r.usage = RESOURCEUSAGE_CONTAINER;
                r.remoteName = "\\\\" + server;
                r.provider = kProviderName;
                records.push_back(std::move(r));
            }
            return NET_OK;
        }
        // Only a server record carrying a remote name is a container here.
        if (container->displayType != RESOURCEDISPLAYTYPE_SERVER || !container->remoteName)
            return NET_BAD_CONTAINER;
        std::string server = ServerOf(*container->remoteName);
        if (server.empty())
            return NET_BAD_CONTAINER;
        for (const Drive& d : remote) {
            // Requires a share name after `\\server\`. Example: server "srv" gives limit 6, so
            // `\\srv\` (6 chars) is skipped and `\\srv\d` (7) is listed.
            if (!EqualNoCase(ServerOf(d.remoteName), server) || d.remoteName.size() <= server.size() + 3)
                continue;
            NetResource r;
            r.scope = RESOURCE_GLOBALNET;
            r.type = RESOURCETYPE_DISK;
            r.displayType = RESOURCEDISPLAYTYPE_SHARE;
            r.usage = RESOURCEUSAGE_CONNECTABLE;
            r.localName = std::string(1, d.letter) + ":";
            r.remoteName = d.remoteName;
            r.provider = kProviderName;
            records.push_back(std::move(r));
        }
        return NET_OK;
    }
};

// Guards g_provider. Callers get their own shared_ptr, which keeps a provider alive through List
// even if another thread replaces it.
std::mutex g_providerMutex;
std::shared_ptr<NetworkProvider> g_provider;

} // namespace

std::size_t NetResource::BufferBytes() const
{
    // The fixed part as the record is laid out in an enumeration buffer:
    // four numbers and four string pointers.
    std::size_t bytes = 4 * sizeof(unsigned) + 4 * sizeof(char*);
    // An absent string adds nothing, while a present empty one still costs its NUL. Example:
    // remoteName `\\srv\d` (7 chars) adds 8 bytes.
    for (const auto* s : {&localName, &remoteName, &comment, &provider})
        if (*s)
            bytes += (*s)->size() + 1;
    return bytes;
}

void SetNetworkProvider(std::shared_ptr<NetworkProvider> provider)
{
    std::lock_guard lock(g_providerMutex);
    g_provider = std::move(provider);
}

std::shared_ptr<NetworkProvider> GetNetworkProvider()
{
    std::lock_guard lock(g_providerMutex);
    // Created lazily. After SetNetworkProvider(nullptr), the next call builds a fresh default
    // provider.
    if (!g_provider)
        g_provider = std::make_shared<MountedSharesProvider>();
    return g_provider;
}

unsigned NetEnumeration::Open(unsigned scope, unsigned type, unsigned usage, const NetResource* container)
{
    // Closing first means a failed Open leaves the enumeration closed and empty.
    Close();
    if (scope != RESOURCE_CONTEXT && scope != RESOURCE_GLOBALNET)
        return NET_BAD_CONTAINER;
    // A context enumeration ignores any container it is given.
    if (scope == RESOURCE_CONTEXT)
        container = nullptr;
    else if (container && !(container->usage & RESOURCEUSAGE_CONTAINER) &&
             container->displayType == RESOURCEDISPLAYTYPE_SHARE)
        return NET_BAD_CONTAINER;
    std::shared_ptr<NetworkProvider> provider = GetNetworkProvider();
    std::vector<NetResource> all;
    // Every provider failure, including its own NET_BAD_CONTAINER, reaches the caller as
    // NET_NO_NETWORK.
    if (!provider || provider->List(container, all) != NET_OK)
        return NET_NO_NETWORK;
    for (NetResource& r : all) {
        // RESOURCETYPE_ANY on either side matches, so server containers (type ANY) pass a
        // disk-only filter.
        if (type != RESOURCETYPE_ANY && r.type != RESOURCETYPE_ANY && r.type != type)
            continue;
        // usage 0 means no filter; otherwise one shared bit is enough.
        if (usage != 0 && !(r.usage & usage))
            continue;
        m_records.push_back(std::move(r));
    }
    m_open = true;
    return NET_OK;
}

unsigned NetEnumeration::Next(std::size_t maxCount, std::size_t bufferBytes, std::vector<NetResource>& records)
{
    records.clear();
    if (!m_open)
        return NET_NO_NETWORK;
    if (m_next >= m_records.size())
        return NET_NO_MORE_ITEMS;
    std::size_t used = 0;
    // Stops at maxCount or at the first record that does not fit, never skipping it. Example: a
    // 100-byte buffer with records of 60 and 50 bytes returns the first; the next call starts with
    // the 50-byte one.
    while (m_next < m_records.size() && records.size() < maxCount) {
        std::size_t need = m_records[m_next].BufferBytes();
        if (used + need > bufferBytes)
            break;
        used += need;
        records.push_back(m_records[m_next++]);
    }
    // Empty here means the next record alone is too large, or maxCount is 0. The cursor has not
    // moved, so a retry with a larger buffer gets it.
    return records.empty() ? NET_MORE_DATA : NET_OK;
}

void NetEnumeration::Close()
{
    m_open = false;
    m_records.clear();
    m_next = 0;
}

} // namespace plat
