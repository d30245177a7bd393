// The application profile: integers under (section, key), kept by the
// platform. Moravel's own settings live in moravel.ini instead; this serves
// windows that remember their rectangle under a section name.
#pragma once

#include <string>

namespace plat {

bool WriteProfileInt(const std::string& section, const std::string& key, int value);
int GetProfileInt(const std::string& section, const std::string& key, int defaultValue);

} // namespace plat
