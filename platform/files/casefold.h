// Letter case folding for names, the one rule used wherever the program
// compares names as a case-insensitive file system would. No Qt in here.
#pragma once

#include <string>
#include <string_view>

namespace plat {

// ASCII letters to lower case; every other byte as it is.
constexpr char FoldAscii(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }
// ASCII letters to upper case (drive letters).
constexpr char UpperAscii(char c) { return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c; }
std::string FoldAscii(std::string_view s);

// Compares two names with letter case ignored: ASCII letters and the
// letters of valid UTF-8 sequences are folded to lower case, and the
// folded names are compared byte by byte (so bytes that are not UTF-8
// compare by their value). Negative, zero or positive as for strcmp.
int CompareNoCase(std::string_view a, std::string_view b);
inline bool EqualNoCase(std::string_view a, std::string_view b) { return CompareNoCase(a, b) == 0; }

} // namespace plat
