// The drive table: which host folders the drive letters stand for, read
// from the mount table each time it is asked for.
#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>

#include "platform/files/casefold.h"
#include "platform/files/files.h"
#include "platform/files/files_p.h"

namespace plat {
namespace {

// A table installed by tests, and the mount table file read otherwise.
std::mutex g_driveMutex;
std::optional<std::vector<Drive>> g_testDrives;
std::string g_mountTable = "/proc/self/mounts";

thread_local DriveTableScope* t_scope = nullptr;

// Mount table fields escape blanks and a few other bytes as octal "\040".
std::string UnescapeMountField(const std::string& s)
{
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\\' && i + 3 < s.size() &&
            std::isdigit((unsigned char)s[i + 1]) && std::isdigit((unsigned char)s[i + 2]) &&
            std::isdigit((unsigned char)s[i + 3])) {
            out += char((s[i + 1] - '0') * 64 + (s[i + 2] - '0') * 8 + (s[i + 3] - '0'));
            i += 3;
        } else {
            out += s[i];
        }
    }
    return out;
}

bool IsNetworkFs(const std::string& fs)
{
    return fs == "cifs" || fs == "smb3" || fs == "smbfs" || fs == "nfs" || fs == "nfs4";
}

bool UnderUserVolumes(const std::string& mp)
{
    for (const char* prefix : {"/media/", "/run/media/", "/mnt/"})
        if (mp.rfind(prefix, 0) == 0)
            return true;
    return false;
}

// Reads the kernel's block device attributes, never the volume itself.
bool BlockDeviceRemovable(const std::string& device)
{
    // /dev/sdb1 -> /sys/class/block/sdb1/../removable covers partitions,
    // /sys/class/block/sdb/removable the whole disk.
    if (device.rfind("/dev/", 0) != 0)
        return false;
    std::string name = device.substr(5);
    for (std::string probe : {"/sys/class/block/" + name + "/removable",
                              "/sys/class/block/" + name + "/../removable"}) {
        std::ifstream f(probe);
        int v = 0;
        if (f >> v)
            return v == 1;
    }
    return false;
}

// "//server/share" (SMB) and "server:/export" (NFS) as "\\server\share".
std::string RemoteNameOf(const std::string& device, const std::string& fs)
{
    std::string unc;
    if (fs == "nfs" || fs == "nfs4") {
        auto colon = device.find(':');
        if (colon == std::string::npos)
            return {};
        unc = "\\\\" + device.substr(0, colon);
        std::string exp = device.substr(colon + 1);
        for (char& c : exp)
            if (c == '/')
                c = '\\';
        while (!exp.empty() && exp.back() == '\\')
            exp.pop_back();
        unc += exp.empty() ? std::string("\\") : exp;
    } else {
        unc = device;
        for (char& c : unc)
            if (c == '/')
                c = '\\';
        while (unc.size() > 2 && unc.back() == '\\')
            unc.pop_back();
    }
    return unc;
}

std::vector<Drive> ReadMachineDrives(const std::string& mountTable)
{
    std::vector<Drive> drives;
    drives.push_back(Drive{'C', "/", DriveType::Fixed, {}});
    std::ifstream mounts(mountTable);
    std::string line;
    std::vector<Drive> extra;
    while (std::getline(mounts, line)) {
        std::istringstream in(line);
        std::string dev, mp, fs;
        if (!(in >> dev >> mp >> fs))
            continue;
        dev = UnescapeMountField(dev);
        mp = UnescapeMountField(mp);
        if (mp.empty() || mp[0] != '/')
            continue;
        Drive d;
        d.mountPoint = mp;
        if (IsNetworkFs(fs)) {
            d.type = DriveType::Remote;
            d.remoteName = RemoteNameOf(dev, fs);
        } else if (!UnderUserVolumes(mp)) {
            continue;
        } else if (fs == "iso9660" || fs == "udf" || dev.rfind("/dev/sr", 0) == 0) {
            d.type = DriveType::CdRom;
        } else if (fs == "tmpfs" || fs == "ramfs") {
            d.type = DriveType::RamDisk;
        } else if (BlockDeviceRemovable(dev)) {
            d.type = DriveType::Removable;
        } else {
            d.type = DriveType::Fixed;
        }
        if (std::none_of(extra.begin(), extra.end(),
                         [&](const Drive& e) { return e.mountPoint == mp; }))
            extra.push_back(d);
    }
    std::sort(extra.begin(), extra.end(),
              [](const Drive& a, const Drive& b) { return a.mountPoint < b.mountPoint; });
    char letter = 'D';
    for (Drive& d : extra) {
        if (letter > 'Z')
            break;
        d.letter = letter++;
        drives.push_back(d);
    }
    return drives;
}

std::vector<Drive> ReadDrives()
{
    std::string mountTable;
    {
        std::lock_guard lock(g_driveMutex);
        if (g_testDrives)
            return *g_testDrives;
        mountTable = g_mountTable;
    }
    return ReadMachineDrives(mountTable);
}

// A path written without "." components, doubled or trailing slashes, as
// text only.
std::string LexicallyClean(const std::string& path)
{
    std::string out = path.empty() || path[0] != '/' ? "" : "/";
    for (const std::string& p : detail::SplitComponents(path)) {
        if (p == ".")
            continue;
        out = detail::JoinHost(out, p);
    }
    return out;
}

} // namespace

DriveTableScope::DriveTableScope()
{
    if (t_scope)
        return;   // an outer scope has read the table already
    m_drives = ReadDrives();
    t_scope = this;
}

DriveTableScope::~DriveTableScope()
{
    if (t_scope == this)
        t_scope = nullptr;
}

std::vector<Drive> GetDrives()
{
    if (t_scope)
        return t_scope->m_drives;
    return ReadDrives();
}

void SetDriveTable(std::vector<Drive> drives)
{
    std::vector<Drive> table;
    for (Drive& d : drives) {
        // A drive needs a folder to stand for.
        if (d.mountPoint.empty())
            continue;
        d.letter = UpperAscii(d.letter);
        table.push_back(std::move(d));
    }
    std::lock_guard lock(g_driveMutex);
    g_testDrives = std::move(table);
}

void ResetDriveTable()
{
    std::lock_guard lock(g_driveMutex);
    g_testDrives.reset();
    g_mountTable = "/proc/self/mounts";
}

void SetMountTableFile(std::string path)
{
    std::lock_guard lock(g_driveMutex);
    g_testDrives.reset();
    g_mountTable = path.empty() ? "/proc/self/mounts" : std::move(path);
}

namespace detail {

bool IsDriveRoot(const std::string& host, const std::vector<Drive>& drives)
{
    // The folder is compared as mapped and as resolved (resolving it looks
    // at its own path only, which is about to be listed anyway); the mount
    // points are compared as written, as the mount table gives them.
    std::string mapped = LexicallyClean(host), resolved;
    if (char* real = realpath(host.c_str(), nullptr)) {
        resolved = real;
        std::free(real);
    }
    for (const Drive& d : drives) {
        if (d.mountPoint.empty())
            continue;
        std::string mp = LexicallyClean(d.mountPoint);
        if (mp == mapped || mp == resolved)
            return true;
    }
    return false;
}

} // namespace detail
} // namespace plat
