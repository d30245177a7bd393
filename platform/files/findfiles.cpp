// Folder search: the entries of a folder that match a wildcard pattern.
#include <algorithm>
#include <cstdint>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <system_error>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "platform/files/casefold.h"
#include "platform/files/files.h"
#include "platform/files/files_p.h"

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

// The kind and size of an entry from its status; false for what is neither
// a folder nor a regular file.
bool DescribeStatus(const struct stat& st, FindEntry& fe)
{
    fe.isDirectory = S_ISDIR(st.st_mode);
    if (!fe.isDirectory && !S_ISREG(st.st_mode))
        return false;
    fe.size = fe.isDirectory ? 0 : std::uint64_t(st.st_size);
    return true;
}

// Fills in the kind and size of an entry from its status, a link's
// target's status for a link. False for an entry to leave out: a dangling
// link, one that has vanished since the folder was read, and whatever is
// neither a folder nor a regular file (pipes, sockets and devices, and
// links to them), which hold no picture and could block whoever opens them.
bool DescribeFromStatus(int dirFd, unsigned char type, FindEntry& fe)
{
    struct stat st;
    // A regular file's own status; a link's target's, or the status of an
    // entry whose file system did not say what it is.
    const int flags = type == DT_REG ? AT_SYMLINK_NOFOLLOW : 0;
    return fstatat(dirFd, fe.name.c_str(), &st, flags) == 0 && DescribeStatus(st, fe);
}

// What the folder's own record says of an entry, where that is enough.
enum class Known { Yes, LeaveOut, NeedsStatus };

Known DescribeFromType(unsigned char type, FindDetail detail, FindEntry& fe)
{
    switch (type) {
    case DT_DIR:
        fe.isDirectory = true;
        return Known::Yes;
    case DT_FIFO:
    case DT_SOCK:
    case DT_CHR:
    case DT_BLK:
        return Known::LeaveOut;
    case DT_REG:
        // Without its size a regular file needs nothing more.
        return detail == FindDetail::Kind ? Known::Yes : Known::NeedsStatus;
    default:   // links, and file systems that do not say
        return Known::NeedsStatus;
    }
}

// An entry that waits for its status: where it is, and its folder record's type.
struct Pending {
    size_t index;
    unsigned char type;
};

// From this many status reads on, they are shared by two threads: a status
// read costs a few microseconds, a thread about fifty.
constexpr size_t kSplitFrom = 2048;

// Describes the entries that wait for their status; an entry to leave out
// loses its name.
void DescribeEntries(int dirFd, const std::vector<Pending>& pending, std::vector<FindEntry>& entries)
{
    auto describe = [&](size_t begin, size_t end) {
        for (size_t i = begin; i < end; ++i) {
            FindEntry& fe = entries[pending[i].index];
            if (!DescribeFromStatus(dirFd, pending[i].type, fe))
                fe.name.clear();
        }
    };
    const size_t n = pending.size();
    if (n >= kSplitFrom && std::thread::hardware_concurrency() > 1) {
        // Entries come in the folder's own order, so the halves hold
        // about as many status reads each.
        try {
            std::thread second(describe, n / 2, n);
            describe(0, n / 2);
            second.join();
            return;
        } catch (const std::system_error&) {
            // No second thread to be had: one does it all.
        }
    }
    describe(0, n);
}

// A folder record takes at least this many bytes for a short name on the
// common file systems; a bigger guess would leave a big folder short.
constexpr size_t kFolderBytesPerEntry = 16;
// The most entries reserved from a folder's size alone: a file system that
// reports a huge size for a small folder costs no more than this.
constexpr size_t kMostReserved = size_t(1) << 20;

// What a search keeps of the folder's records, and the rule for each.
struct Listing {
    std::string_view mask;
    bool atRoot = false;
    FindDetail detail = FindDetail::KindAndSize;
    std::vector<FindEntry> entries;
    std::vector<Pending> pending;

    void Take(std::string_view name, unsigned char type)
    {
        if (atRoot && (name == "." || name == ".."))
            return;
        // A program path would split such a name in two and reach another
        // file, so it is not offered at all.
        if (name.find('\\') != std::string_view::npos)
            return;
        if (!GlobMatch(mask, name))
            return;
        FindEntry fe;
        switch (DescribeFromType(type, detail, fe)) {
        case Known::LeaveOut:
            return;
        case Known::NeedsStatus:
            pending.push_back({entries.size(), type});
            break;
        case Known::Yes:
            break;
        }
        fe.name = name;
        entries.push_back(std::move(fe));
    }
};

// A big folder on ext4 is read in parts at once. Such a folder is hashed:
// it hands out its entries in the order of their names' hashes, and a
// position in it is a hash, so a reader set to a position reads on from
// that hash. Readers that each start where the one before stops read the
// folder's blocks side by side, from disk as well as from memory: a big
// cold folder reads in about half the time. A folder that is not hashed
// gives small positions, and the first reader reads all of it.
constexpr long kExt4Magic = 0xEF53;
// Folders from this size on are read in parts (some 15,000 entries).
constexpr off_t kPartsFrom = 512 * 1024;
constexpr unsigned kParts = 4;
// The end of the positions a hashed folder gives: the hash's top 31 bits
// above the minor hash's 32.
constexpr std::uint64_t kHashedEnd = std::uint64_t(0x7FFFFFFF) << 32;

bool ReadPart(int dirFd, std::uint64_t start, std::uint64_t end, Listing& part)
{
    const int fd = openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    bool ok = lseek(fd, off_t(start), SEEK_SET) == off_t(start);
    std::vector<char> buffer(64 * 1024);
    // Each record's offset is where the next one stands.
    std::uint64_t at = start;
    while (ok) {
        const ssize_t got = getdents64(fd, buffer.data(), buffer.size());
        if (got <= 0) {
            ok = got == 0;
            break;
        }
        bool past = false;
        for (ssize_t i = 0; i < got;) {
            const auto* e = reinterpret_cast<const dirent64*>(buffer.data() + i);
            i += e->d_reclen;
            if (at >= end) {
                past = true;
                break;
            }
            part.Take(e->d_name, e->d_type);
            at = std::uint64_t(e->d_off);
        }
        if (past)
            break;
    }
    close(fd);
    return ok;
}

// Reads a big ext4 folder in parts into `listing`; false, with nothing
// taken, when it is not such a folder or a part could not be read.
bool ReadInParts(int dirFd, const struct stat& folderStatus, Listing& listing)
{
    struct statfs fs;
    if (folderStatus.st_size < kPartsFrom || fstatfs(dirFd, &fs) != 0 || long(fs.f_type) != kExt4Magic)
        return false;
    std::vector<Listing> parts(kParts, Listing{listing.mask, listing.atRoot, listing.detail, {}, {}});
    // Hashes spread the entries about evenly over the parts.
    for (Listing& part : parts)
        part.entries.reserve(listing.entries.capacity() / kParts + listing.entries.capacity() / (4 * kParts));
    std::vector<char> read(kParts, 0);
    auto readPart = [&](unsigned k) {
        const std::uint64_t start = k == 0 ? 0 : kHashedEnd / kParts * k;
        const std::uint64_t end = k + 1 == kParts ? UINT64_MAX : kHashedEnd / kParts * (k + 1);
        read[k] = ReadPart(dirFd, start, end, parts[k]);
    };
    std::vector<std::thread> readers;
    try {
        for (unsigned k = 1; k < kParts; ++k)
            readers.emplace_back(readPart, k);
    } catch (const std::system_error&) {
        // Fewer threads to be had: those parts are read here.
    }
    for (unsigned k = unsigned(readers.size()) + 1; k < kParts; ++k)
        readPart(k);
    readPart(0);
    for (std::thread& t : readers)
        t.join();
    if (std::find(read.begin(), read.end(), 0) != read.end())
        return false;
    for (Listing& part : parts) {
        const size_t base = listing.entries.size();
        for (Pending p : part.pending)
            listing.pending.push_back({base + p.index, p.type});
        listing.entries.insert(listing.entries.end(), std::make_move_iterator(part.entries.begin()),
                               std::make_move_iterator(part.entries.end()));
    }
    return true;
}

} // namespace

bool FindFiles(std::string_view pattern, std::vector<FindEntry>& entries, FindDetail detail, FindOrder order)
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
    Listing listing;
    listing.mask = mask;
    listing.atRoot = detail::IsDriveRoot(host, GetDrives());
    listing.detail = detail;
    // Room for about as many entries as the folder's size suggests (most
    // file systems give a folder a size in proportion to its entries):
    // growing the list step by step copies it over and over, which costs
    // more than reading a big folder. Room not used is never touched.
    struct stat folderStatus;
    if (fstat(dirFd, &folderStatus) != 0)
        folderStatus.st_size = 0;
    if (folderStatus.st_size > 0)
        listing.entries.reserve(std::min<size_t>(size_t(folderStatus.st_size) / kFolderBytesPerEntry, kMostReserved));
    if (!ReadInParts(dirFd, folderStatus, listing)) {
        DIR* d = fdopendir(dirFd);
        if (!d) {
            close(dirFd);
            return false;
        }
        while (dirent* e = readdir(d))
            listing.Take(e->d_name, e->d_type);
        // The folder stays open for the status reads; closing the search closes it.
        dirFd = dirfd(d);
        DescribeEntries(dirFd, listing.pending, listing.entries);
        closedir(d);
    } else {
        DescribeEntries(dirFd, listing.pending, listing.entries);
        close(dirFd);
    }
    entries = std::move(listing.entries);
    const std::vector<Pending>& pending = listing.pending;
    if (!pending.empty())
        std::erase_if(entries, [](const FindEntry& e) { return e.name.empty(); });
    if (order == FindOrder::ByName)
        std::sort(entries.begin(), entries.end(),
                  [](const FindEntry& a, const FindEntry& b) { return a.name < b.name; });
    return true;
}

FolderSizes::FolderSizes(std::string_view folder)
{
    std::string host;
    if (ToHostPath(folder.empty() ? std::string_view(".") : folder, host))
        m_dirFd = open(host.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

FolderSizes::~FolderSizes()
{
    if (m_dirFd >= 0)
        close(m_dirFd);
}

bool FolderSizes::Size(const std::string& name, std::uint64_t& size) const
{
    struct stat st;
    if (m_dirFd < 0 || fstatat(m_dirFd, name.c_str(), &st, 0) != 0 || !S_ISREG(st.st_mode))
        return false;
    size = std::uint64_t(st.st_size);
    return true;
}

bool DescribeFile(std::string_view path, FindEntry& entry)
{
    std::string host;
    struct stat st;
    if (!ToHostPath(path, host) || stat(host.c_str(), &st) != 0)
        return false;
    const std::size_t cut = path.rfind('\\');
    entry.name = std::string(cut == std::string_view::npos ? path : path.substr(cut + 1));
    return DescribeStatus(st, entry);
}

} // namespace plat
