// The order of names in the folder browser and the duplicate rule of the
// picture list: letter case does not count, for ASCII and for the letters
// of UTF-8 text alike; bytes that are not valid UTF-8 compare by value.
#pragma once

#include <string_view>

// Below, equal or above zero as a sorts before, with or after b.
int CompareNoCase(std::string_view a, std::string_view b);

// For ordered containers keyed by name.
struct NoCaseLess {
    bool operator()(std::string_view a, std::string_view b) const { return CompareNoCase(a, b) < 0; }
};
