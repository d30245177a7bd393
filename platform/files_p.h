// Helpers shared by the file services' sources; not part of the layer's
// interface.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/files.h"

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

} // namespace plat::detail
