// The order of names in the folder browser and the duplicate rule of the
// picture list: the platform's case-insensitive name comparison.
#pragma once

#include <string_view>

#include "platform/files/casefold.h"

using plat::CompareNoCase;

// For ordered containers keyed by name.
struct NoCaseLess {
    bool operator()(std::string_view a, std::string_view b) const { return CompareNoCase(a, b) < 0; }
};
