// File services of the platform layer: drive letters, Windows-style paths
// mapped onto the host file system, folder search, file removal and safe
// replacement of files. No Qt in here: the image kit and the settings file
// use these too.
#pragma once

#include <compare>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace plat {

// What kind of volume a drive letter stands for, as the desktop shows it.
enum class DriveType { Unknown, Removable, Fixed, Remote, CdRom, RamDisk };

struct Drive {
    char letter = 'C';          // upper-case 'A'..'Z'
    std::string mountPoint;     // host folder, "/" for C:
    DriveType type = DriveType::Fixed;
    std::string remoteName;     // "\\server\share" for network volumes, else empty
};

// The drive table: C: is "/", further letters from D: are the mounted
// removable, optical, RAM and network volumes. Read from the mount table
// each time it is asked for (well under a millisecond), so volumes mounted
// or unmounted meanwhile show; within a DriveTableScope it is read once.
// Tests install their own with SetDriveTable (a drive without a mount
// point is left out).
std::vector<Drive> GetDrives();
void SetDriveTable(std::vector<Drive> drives);
void ResetDriveTable();   // back to the machine's own table
// Tests: read the machine's table from this file in the format of
// /proc/self/mounts instead (empty: the real one).
void SetMountTableFile(std::string path);

// While one of these lives, GetDrives on the same thread answers from one
// reading of the table, so a listing that asks many times sees one state.
// Scopes nest; the outermost one reads.
class DriveTableScope {
public:
    DriveTableScope();
    ~DriveTableScope();
    DriveTableScope(const DriveTableScope&) = delete;
    DriveTableScope& operator=(const DriveTableScope&) = delete;

private:
    friend std::vector<Drive> GetDrives();
    std::vector<Drive> m_drives;
};

// Maps a program path ("C:\Photos\cat.jpg", "\\server\share\x", "\dir",
// "moravel.ini") to a host path. Components that do not exist as written
// are matched case-insensitively in their folder; a missing component is
// kept as written so that new files can be created. ".." never climbs
// above the drive's root. A host entry whose name contains "\" is never
// matched. Returns false for an unknown drive letter or an unmounted share.
bool ToHostPath(std::string_view path, std::string& host);

// Host path to program path: the longest mount point of the drive table
// that contains it gives the letter; "/home/ann" becomes "C:\home\ann".
std::string ToDrivePath(std::string_view hostPath);

// The process's working folder as a program path.
std::string CurrentDirectory();

struct FindEntry {
    std::string name;       // file name only
    bool isDirectory = false;
    std::uint64_t size = 0; // bytes, 0 for folders
};

// Lists the entries of a folder whose names match the last component of
// pattern ("C:\Photos\*.*"; '*' and '?' wildcards, letter case ignored),
// sorted in byte order of their names. "." and ".." are reported as a
// Windows folder search reports them, except that a drive's root has no
// "..". Entries whose names contain "\" are left out (a program path
// cannot name them), and so are links that lead nowhere and everything that
// is neither a folder nor a regular file (pipes, sockets, devices); a link
// to a folder is a folder, a link to a file a file of the target's size.
// Returns false when the folder cannot be listed.
//
// FindDetail::Kind leaves the sizes of regular files out (0): their kind
// comes from the folder's own records, so no file's status is read and a
// listing of 100,000 pictures costs little more than reading the folder.
// Links, and entries of file systems that do not tell the kind, are still
// described from their status. A FolderSizes reads the sizes afterwards.
//
// FindOrder::AsRead leaves the entries in the order the folder gave them,
// for a caller that puts them in an order of its own anyway.
enum class FindDetail { KindAndSize, Kind };
enum class FindOrder { ByName, AsRead };
bool FindFiles(std::string_view pattern, std::vector<FindEntry>& entries,
               FindDetail detail = FindDetail::KindAndSize, FindOrder order = FindOrder::ByName);

// The sizes of files in one folder, read by name from their status (a
// link's, its target's) as FindFiles reports them. The folder is opened
// once, on the thread that makes the object; Size may then be asked on any
// threads, so that workers can fill sizes in after a quick listing.
class FolderSizes {
public:
    explicit FolderSizes(std::string_view folder);   // a program path
    ~FolderSizes();
    FolderSizes(const FolderSizes&) = delete;
    FolderSizes& operator=(const FolderSizes&) = delete;

    bool IsOpen() const { return m_dirFd >= 0; }
    // False when the file has gone or is no longer a regular file.
    bool Size(const std::string& name, std::uint64_t& size) const;

private:
    int m_dirFd = -1;
};
// The one entry a path names, by the same rules, read from its status alone
// (no folder search); false when there is none or it would be left out.
bool DescribeFile(std::string_view path, FindEntry& entry);

// Opens a regular file for reading through the mapping; nullptr and errno
// set on failure. The open never waits: a pipe, socket or device is refused
// with ENODEV, a folder with EISDIR.
std::FILE* OpenFile(std::string_view path);
// Why an open failed, in a sentence for the user.
std::string OpenErrorText(int err);

bool FileExists(std::string_view path);        // a file, not a folder
bool DirectoryExists(std::string_view path);
// Whether two paths lead to one existing file, through links, other letter
// case or another spelling of the path.
bool IsSameFile(std::string_view a, std::string_view b);
// Which file a path leads to (its device and inode), for telling whether
// two paths, however spelt, name one file; false when none exists.
struct FileId {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    auto operator<=>(const FileId&) const = default;
};
bool IdentifyFile(std::string_view path, FileId& id);
// Gives `to` the modification time of `from` (its access time too), to the
// nanosecond; false with errno set when either cannot be reached.
bool CopyModificationTime(std::string_view from, std::string_view to);

// Removes a file, or a link as a link; refuses folders (returns false,
// errno EISDIR), files without write permission and files in a folder
// without write permission (EACCES): no write permission bit at all, or
// none for this process.
bool RemoveFile(std::string_view path);


// Writes a file by way of an unnamed file in the target's folder (O_TMPFILE)
// that is linked into place only on Commit (over an existing target by way
// of a hidden name renamed over it), or, on file systems without unnamed
// files (FAT, NFS, older FUSE), by way of a hidden temporary file beside the
// target that is renamed over it on Commit, keeping the permissions of the
// file it replaces (a new file gets 0666 less the umask). A read-only target
// or folder (no write permission bit, or none for this process) is refused
// with EACCES, and a target that is not a regular file with ENODEV. Until then the
// old file is untouched; a writer that is destroyed without Commit removes
// its temporary file. A path that is a symbolic link stays one: the file
// it leads to is replaced, by way of a temporary file beside that file.
// After the rename the folder is synced too.
class AtomicFile {
public:
    AtomicFile() = default;
    ~AtomicFile();
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    // Creates the temporary file; false with errno set on failure.
    bool Open(std::string_view path);
    std::FILE* Stream() const { return m_stream; }
    int Descriptor() const;
    // Flushes, syncs and renames over the target; false on any failure,
    // in which case the target is unchanged.
    bool Commit();
    void Abort();

private:
    std::FILE* m_stream = nullptr;
    std::string m_target;
    std::string m_temp;      // the hidden temporary file; empty for an unnamed one
    bool m_unnamed = false;
};

// Writes data to path through an AtomicFile. False leaves the old file whole.
bool WriteFileAtomic(std::string_view path, const void* data, std::size_t size);

// Reads a whole file, refusing files larger than maxBytes. False on any
// failure; errno is EFBIG when the file is too large.
bool ReadWholeFile(std::string_view path, std::vector<std::uint8_t>& data,
                   std::uint64_t maxBytes);

} // namespace plat
