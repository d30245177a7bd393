// The picture format of a file, told by its name's extension alone.
#pragma once

#include <string>

#include "imagekit/ImageFormat.h"

// Raised when a name has no extension or an unknown one, after the user
// has been told.
struct CStdEx {
    char m_szText[512];
};

// The characters after the last "." of text; empty when there is none.
std::string GetExtension(const std::string& text);

// The format code for a file name or path. Shows a message box and raises
// CStdEx when the extension is empty or matches no format.
ImageFormat GetImageFormat(const std::string& text);
