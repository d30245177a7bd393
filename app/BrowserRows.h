// How the browser tells pictures from other files and shows their sizes;
// also used for pictures named when the program starts.
#pragma once

#include <cstdint>
#include <string>

// True when the name's extension is one the browser lists as a picture.
bool IsPictureName(const std::string& name);

// A file size as the Size column shows it.
std::string SizeText(std::uint64_t bytes);
