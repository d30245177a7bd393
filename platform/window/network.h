// The network provider: what the machine has mounted from the network
// (SMB/CIFS "//server/share", NFS "server:/export"), offered as containers
// (servers) and shares in the records a network neighbourhood browser
// expects. The machine's provider reads the network volumes of the drive
// table; tests install their own.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace plat {

// Scopes of an enumeration.
enum : unsigned { RESOURCE_GLOBALNET = 2, RESOURCE_CONTEXT = 5 };
// Resource types.
enum : unsigned { RESOURCETYPE_ANY = 0, RESOURCETYPE_DISK = 1 };
// How a browser shows a resource.
enum : unsigned {
    RESOURCEDISPLAYTYPE_GENERIC = 0,
    RESOURCEDISPLAYTYPE_DOMAIN = 1,
    RESOURCEDISPLAYTYPE_SERVER = 2,
    RESOURCEDISPLAYTYPE_SHARE = 3,
    RESOURCEDISPLAYTYPE_SHAREADMIN = 8,
};
enum : unsigned { RESOURCEUSAGE_CONNECTABLE = 1, RESOURCEUSAGE_CONTAINER = 2 };

// Results of the enumeration calls.
enum : unsigned {
    NET_OK = 0,
    NET_MORE_DATA = 234,        // not even one record fits the caller's buffer
    NET_NO_MORE_ITEMS = 259,    // nothing (more) to list
    NET_BAD_CONTAINER = 487,    // the record given is not a container the provider knows
    NET_NO_NETWORK = 1222,      // no provider, or the provider failed
};

// One network resource. A string that the provider does not give is
// absent, which is not the same as empty.
struct NetResource {
    unsigned scope = RESOURCE_GLOBALNET;
    unsigned type = RESOURCETYPE_ANY;
    unsigned displayType = RESOURCEDISPLAYTYPE_GENERIC;
    unsigned usage = 0;
    std::optional<std::string> localName;
    std::optional<std::string> remoteName;
    std::optional<std::string> comment;
    std::optional<std::string> provider;

    // The room the record takes in an enumeration buffer: the fixed part
    // plus each string with its terminating NUL.
    std::size_t BufferBytes() const;
};

// Answers what lies in a container. container null asks for the local
// network context (the servers nearby).
class NetworkProvider {
public:
    virtual ~NetworkProvider() = default;
    // NET_OK with the records (possibly none), or an error code.
    virtual unsigned List(const NetResource* container, std::vector<NetResource>& records) = 0;
};

// Installs a provider for the whole process; null goes back to the
// machine's own.
void SetNetworkProvider(std::shared_ptr<NetworkProvider> provider);
std::shared_ptr<NetworkProvider> GetNetworkProvider();

// One enumeration: opened on a container, read in buffers of a given size,
// closed when the object goes.
class NetEnumeration {
public:
    NetEnumeration() = default;
    NetEnumeration(const NetEnumeration&) = delete;
    NetEnumeration& operator=(const NetEnumeration&) = delete;

    // scope RESOURCE_CONTEXT takes no container; RESOURCE_GLOBALNET takes
    // one (null: the top of the network). NET_OK or an error code.
    unsigned Open(unsigned scope, unsigned type, unsigned usage, const NetResource* container);
    // Hands out up to maxCount of the records not yet handed out, as many
    // as fit into bufferBytes together. NET_OK with at least one record,
    // NET_NO_MORE_ITEMS when none is left, NET_MORE_DATA when the next one
    // alone is larger than the buffer.
    unsigned Next(std::size_t maxCount, std::size_t bufferBytes, std::vector<NetResource>& records);
    void Close();

private:
    bool m_open = false;
    std::vector<NetResource> m_records;
    std::size_t m_next = 0;
};

} // namespace plat
