// Helpers shared by the file services' sources; not part of the layer's
// interface.
#pragma once

#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/files/files.h"

namespace plat::detail {

inline bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// The components of a program path: "\" and "/" both separate, repeated
// separators count as one.
std::vector<std::string> SplitComponents(std::string_view rest);

// base + "/" + name, without doubling a trailing "/" of base.
std::string JoinHost(const std::string& base, const std::string& name);

// Whether the host folder `host` is the root of one of the drives. Looks at
// that folder only, never at the file systems of the drives: a dead
// network mount must not block the caller.
bool IsDriveRoot(const std::string& host, const std::vector<Drive>& drives);

// Whether a file or folder may be changed, as the desktop shows it: one
// without any write permission bit is read-only, even for root, whom
// access() lets write anything; one the process may not write is too.
inline bool MayChange(const std::string& host, mode_t mode)
{
    return (mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0 && access(host.c_str(), W_OK) == 0;
}

// RemoveFile's rule, which the trash applies too, on a host path: 0 when
// the file may be deleted, else the errno of the refusal.
int RemovalRefusal(const std::string& host);

} // namespace plat::detail
