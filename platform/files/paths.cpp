// Program paths ("C:\Photos\cat.jpg", "\\server\share\x", "\dir", "x.ini")
// mapped onto host paths and back.
#include <cctype>
#include <cerrno>
#include <dirent.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/files/casefold.h"
#include "platform/files/files.h"
#include "platform/files/files_p.h"

namespace plat {
namespace detail {

// Empty components are dropped, so "\\a//b\" gives {"a", "b"}, and an empty or all-separator
// string gives no parts; a drive prefix such as "C:" is not recognised here and must be cut off by
// the caller.
std::vector<std::string> SplitComponents(std::string_view rest)
{
    std::vector<std::string> parts;
    size_t i = 0;
    while (i < rest.size()) {
        while (i < rest.size() && IsSeparator(rest[i]))
            ++i;
        size_t start = i;
        while (i < rest.size() && !IsSeparator(rest[i]))
            ++i;
        if (i > start)
            parts.emplace_back(rest.substr(start, i - start));
    }
    return parts;
}

// An empty base returns the name alone, so a relative path stays relative; "/" and "x" give "/x",
// while "/a" and "x" give "/a/x".
std::string JoinHost(const std::string& base, const std::string& name)
{
    if (base.empty())
        return name;
    if (base.back() == '/')
        return base + name;
    return base + "/" + name;
}

} // namespace detail

namespace {

using detail::JoinHost;
using detail::SplitComponents;

// Finds the entry of folder `dir` that matches `name`, exactly if it exists,
// else ignoring letter case (first in byte order); else the name as given.
// A name is one component, so it never contains a separator, and a host
// entry whose name holds a "\" is never taken for it.
std::string MatchComponent(const std::string& dir, const std::string& name)
{
    std::string exact = JoinHost(dir, name);
    struct stat st;
    // lstat, so any entry spelt exactly as given, a dangling link included, is taken without
    // reading the folder; the folder is scanned only on a miss.
    if (lstat(exact.c_str(), &st) == 0)
        return name;
    DIR* d = opendir(dir.empty() ? "." : dir.c_str());
    if (!d)
        return name;
    std::optional<std::string> best;
    while (dirent* e = readdir(d)) {
        std::string_view n(e->d_name);
        if (n.find('\\') != std::string_view::npos)
            continue;
        // Among several case-insensitive matches, the smallest in byte order wins: for "CAT.JPG"
        // with "Cat.jpg" and "cat.JPG" present, "Cat.jpg" is taken, since 'C' sorts before 'c'.
        if (EqualNoCase(n, name) && (!best || n < *best))
            best = std::string(n);
    }
    closedir(d);
    return best ? *best : name;
}

std::string HostCurrentDirectory()
{
    std::vector<char> buf(4096);
    // The buffer doubles from 4096 bytes on ERANGE, the last try being at 2 MiB; any other
    // failure, or a longer path, gives "/".
    while (!getcwd(buf.data(), buf.size())) {
        if (errno != ERANGE || buf.size() > (1u << 20))
            return "/";
        buf.resize(buf.size() * 2);
    }
    return buf.data();
}

// Resolves components onto a root, clamping ".." at the root.
std::string ResolveUnder(const std::string& root, const std::vector<std::string>& parts)
{
    std::vector<std::string> resolved;
    for (const std::string& p : parts) {
        if (p == ".")
            continue;
        // Popping only a component already resolved keeps ".." at the root: under "/mnt/usb",
        // "..\a" gives "/mnt/usb/a".
        if (p == "..") {
            if (!resolved.empty())
                resolved.pop_back();
            continue;
        }
        std::string dir = root;
        for (const auto& r : resolved)
            dir = JoinHost(dir, r);
        // Each component is matched in the folder built from the components resolved before it, so
        // letter case is corrected step by step.
        resolved.push_back(MatchComponent(dir, p));
    }
    std::string out = root;
    for (const auto& r : resolved)
        out = JoinHost(out, r);
    return out;
}

std::optional<Drive> DriveForLetter(char letter)
{
    // The letter is upper-cased, so "d:" and "D:" name one drive; a drive without a mount point
    // counts as unknown.
    letter = UpperAscii(letter);
    for (const Drive& d : GetDrives())
        if (d.letter == letter && !d.mountPoint.empty())
            return d;
    return std::nullopt;
}

} // namespace

bool ToHostPath(std::string_view path, std::string& host)
{
    // The scope makes every GetDrives call in this mapping, CurrentDirectory's included, answer
    // from one reading of the table.
    DriveTableScope drives;
    // "\\server\share\rest": a mounted network share. NFS exports can name
    // several components ("\\server\srv\data"); the longest match wins.
    if (path.size() >= 2 && detail::IsSeparator(path[0]) && detail::IsSeparator(path[1])) {
        std::vector<std::string> parts = SplitComponents(path);
        if (parts.size() < 2)
            return false;
        std::optional<Drive> best;
        size_t bestLen = 0;
        for (const Drive& d : GetDrives()) {
            if (d.type != DriveType::Remote || d.mountPoint.empty())
                continue;
            std::vector<std::string> share = SplitComponents(d.remoteName);
            // A share needs at least a server and a name, no more parts than the path, and more
            // than the best so far; of equally long ones the first in the table is kept.
            if (share.size() < 2 || share.size() > parts.size() || share.size() <= bestLen)
                continue;
            bool match = true;
            for (size_t i = 0; i < share.size() && match; ++i)
                match = EqualNoCase(share[i], parts[i]);
            if (match) {
                best = d;
                bestLen = share.size();
            }
        }
        if (!best) {
            errno = ENOENT;
            return false;
        }
        // For remoteName "\\srv\data" mounted at "/mnt/d", "\\SRV\data\a\b" has bestLen 2 and maps
        // to "/mnt/d/a/b".
        host = ResolveUnder(best->mountPoint, std::vector<std::string>(parts.begin() + long(bestLen), parts.end()));
        return true;
    }
    // "X:..." with a drive letter.
    if (path.size() >= 2 && path[1] == ':' && std::isalpha((unsigned char)path[0])) {
        auto drive = DriveForLetter(path[0]);
        if (!drive) {
            errno = ENOENT;
            return false;
        }
        // "C:foo" is read like "C:\foo": components always start from the drive's root.
        host = ResolveUnder(drive->mountPoint, SplitComponents(path.substr(2)));
        return true;
    }
    // "\dir": on the drive of the current folder.
    if (!path.empty() && detail::IsSeparator(path[0])) {
        std::string cwd = CurrentDirectory();
        auto drive = DriveForLetter(cwd[0]);
        if (!drive) {
            errno = ENOENT;
            return false;
        }
        host = ResolveUnder(drive->mountPoint, SplitComponents(path));
        return true;
    }
    // Relative to the working folder.
    std::string base = HostCurrentDirectory();
    std::vector<std::string> parts = SplitComponents(path);
    std::string out = base;
    for (const auto& p : parts)
        out = JoinHost(out, p == "." || p == ".." ? p : MatchComponent(out, p));
    host = out;
    return true;
}

std::string ToDrivePath(std::string_view hostPath)
{
    std::string hp(hostPath);
    std::optional<Drive> best;
    for (const Drive& d : GetDrives()) {
        const std::string& mp = d.mountPoint;
        // C: on "/" is skipped so that it serves only as the fallback for a path no other mount
        // point contains.
        if (mp.empty() || (d.letter == 'C' && mp == "/"))
            continue;
        // The character after the mount point must be '/', so "/media/usbx" does not fall inside
        // "/media/usb".
        bool inside = hp == mp || (hp.rfind(mp, 0) == 0 && (mp.back() == '/' || hp[mp.size()] == '/'));
        if (inside && (!best || mp.size() > best->mountPoint.size()))
            best = d;
    }
    std::string rest;
    char letter = 'C';
    if (best) {
        letter = best->letter;
        rest = hp.substr(best->mountPoint.size());
    } else {
        rest = hp;
    }
    std::string out(1, letter);
    out += ":";
    for (const std::string& p : SplitComponents(rest))
        out += "\\" + p;
    // A drive's root becomes "D:\" rather than "D:".
    if (out.size() == 2)
        out += "\\";
    return out;
}

std::string CurrentDirectory() { return ToDrivePath(HostCurrentDirectory()); }

} // namespace plat
