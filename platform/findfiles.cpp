// Folder search: the entries of a folder that match a wildcard pattern.
#include <algorithm>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/casefold.h"
#include "platform/files.h"
#include "platform/files_p.h"

namespace plat {
namespace {

bool GlobMatch(std::string_view pat, std::string_view name)
{
    // "*.*" matches every name, as a Windows search does, dotless ones too.
    if (pat == "*.*" || pat == "*")
        return true;
    size_t p = 0, n = 0, starP = std::string_view::npos, starN = 0;
    while (n < name.size()) {
        if (p < pat.size() && (pat[p] == '?' || FoldAscii(pat[p]) == FoldAscii(name[n]))) {
            ++p;
            ++n;
        } else if (p < pat.size() && pat[p] == '*') {
            starP = p++;
            starN = n;
        } else if (starP != std::string_view::npos) {
            p = starP + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    while (p < pat.size() && pat[p] == '*')
        ++p;
    return p == pat.size();
}

// Fills in the kind and size of an entry: from the folder read where it
// says enough, else from the entry's status, a link's target's status for
// a link. False for an entry to leave out (a dangling link, or one that
// has vanished since the folder was read).
bool DescribeEntry(int dirFd, const dirent& e, FindEntry& fe)
{
    struct stat st;
    switch (e.d_type) {
    case DT_DIR:
        fe.isDirectory = true;
        return true;
    case DT_FIFO:
    case DT_SOCK:
    case DT_CHR:
    case DT_BLK:
        return true;   // no contents of their own: size 0
    case DT_REG:
        if (fstatat(dirFd, e.d_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
            return false;
        break;
    default:   // links, and file systems that do not say
        if (fstatat(dirFd, e.d_name, &st, 0) != 0)
            return false;
        break;
    }
    fe.isDirectory = S_ISDIR(st.st_mode);
    fe.size = fe.isDirectory || !S_ISREG(st.st_mode) ? 0 : std::uint64_t(st.st_size);
    return true;
}

} // namespace

bool FindFiles(std::string_view pattern, std::vector<FindEntry>& entries)
{
    entries.clear();
    DriveTableScope drives;
    size_t cut = pattern.find_last_of("\\/");
    std::string_view folder = cut == std::string_view::npos ? std::string_view() : pattern.substr(0, cut + 1);
    std::string_view mask = cut == std::string_view::npos ? pattern : pattern.substr(cut + 1);
    if (mask.empty())
        return false;
    std::string host;
    if (!ToHostPath(folder.empty() ? std::string_view(".") : folder, host))
        return false;
    int dirFd = open(host.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0)
        return false;
    DIR* d = fdopendir(dirFd);
    if (!d) {
        close(dirFd);
        return false;
    }
    const bool atRoot = detail::IsDriveRoot(host, GetDrives());
    while (dirent* e = readdir(d)) {
        std::string_view name = e->d_name;
        if (atRoot && (name == "." || name == ".."))
            continue;
        // A program path would split such a name in two and reach another
        // file, so it is not offered at all.
        if (name.find('\\') != std::string_view::npos)
            continue;
        if (!GlobMatch(mask, name))
            continue;
        FindEntry fe;
        if (!DescribeEntry(dirFd, *e, fe))
            continue;
        fe.name = name;
        entries.push_back(std::move(fe));
    }
    closedir(d);
    std::sort(entries.begin(), entries.end(),
              [](const FindEntry& a, const FindEntry& b) { return a.name < b.name; });
    return true;
}

} // namespace plat
