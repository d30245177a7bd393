// The desktop's trash, in the freedesktop.org layout that every file
// manager reads, so that they list the files deleted here and can restore
// them. No Qt in here: part of the file services.
#pragma once

#include <string>
#include <string_view>

namespace plat {

enum class TrashResult {
    Trashed,    // the file is in a trash now
    NoTrash,    // the file may be deleted, but no trash on its volume takes it; it is untouched
    Refused,    // the file may not be deleted at all, as RemoveFile refuses it; errno is set
};

// Moves the file at a program path into the trash of its volume: the home
// trash ($XDG_DATA_HOME/Trash, by default ~/.local/share/Trash) for files on
// the home folder's file system, else $topdir/.Trash/$uid (where an
// administrator has made $topdir/.Trash a sticky folder) or
// $topdir/.Trash-$uid, $topdir being the mount point of the file's volume.
// The file is renamed into the trash, never copied: a trash that cannot be
// made, is read-only by RemoveFile's rule, or lives on another volume is no
// trash for it. A link goes as a link. What RemoveFile refuses (a folder, a
// file or folder without write permission, a file that is gone) is refused
// here before the trash is looked at.
TrashResult MoveToTrash(std::string_view path);

// Puts what the file at a program path holds now into the trash of its
// volume, by the same rules, and leaves the file where it is: for a file
// about to be replaced by a new one under its name, so that the old bytes
// can be restored. The trash gets a second name (a hard link) for the file,
// which keeps the old bytes once the name is renamed over, or a copy where
// the file system has no hard links. A file that is later written in place
// rather than replaced would change in the trash too; the program's own
// writes always replace. Results as for MoveToTrash.
// `kept`, when given, receives where the trash holds it, for UnkeepInTrash.
struct KeptInTrash {
    std::string file;   // host path of the entry in files/
    std::string info;   // host path of its record in info/
};
TrashResult KeepInTrash(std::string_view path, KeptInTrash* kept = nullptr);
// Takes an entry kept for a replace that did not happen out of the trash
// again: the file still holds those bytes, and a restore would only bring
// them back over themselves.
void UnkeepInTrash(const KeptInTrash& kept);

// Where the home trash is: $XDG_DATA_HOME/Trash, or ~/.local/share/Trash
// when that is unset, empty or relative. Empty when no home is known.
std::string HomeTrashFolder();

// A path as the Path key of a .trashinfo file holds it: every byte that is
// not an unreserved URI character or "/" becomes %XX.
std::string EscapeTrashPath(std::string_view path);

} // namespace plat
