// The picture format of a file, told by its name's extension alone.
#pragma once

#include <optional>
#include <string>

#include "imagekit/ImageFormat.h"

// Raised when a name has no extension or an unknown one, after the user
// has been told.
struct CStdEx {
    char m_szText[512];
};

// The characters after the last "." of text; empty when there is none.
std::string GetExtension(const std::string& text);

// The format code for a file name or path; none when the extension is empty
// or matches no format, and then `failure` (when given) says so.
std::optional<ImageFormat> FindImageFormat(const std::string& text, std::string* failure = nullptr);

// As FindImageFormat, but shows the failure in a message box and raises
// CStdEx.
ImageFormat GetImageFormat(const std::string& text);
