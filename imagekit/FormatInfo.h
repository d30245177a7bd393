// One description per picture format: everything the program says or decides
// about a format (its extensions, what the kit does with it, the MIME types
// the desktop entry offers, the writers the Copies page lists) comes from
// this table.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "imagekit/ImageFormat.h"

// Depths a writer stores as they are; a picture of another depth is brought
// to one of them before a copy in another format is written.
enum WriterDepth : std::uint8_t {
    kWrites1 = 1,
    kWrites4 = 2,
    kWrites8 = 4,
    kWrites8Grey = 8,   // 8 bits only as 256 grey levels (JPEG)
    kWrites24 = 16,
    kWritesAny = kWrites1 | kWrites4 | kWrites8 | kWrites24,
};

struct FormatInfo {
    ImageFormat code;
    const char* name;              // "JPEG"; starts the kit's messages
    const char* extensions[3];     // lower case; the first is the one copies get; null-padded
    const char* mimeTypes[4];      // for the desktop entry; null-padded
    bool canRead;
    bool canWrite;
    bool canStream;                // the reader hands out rows as it decodes
    bool hasAlpha;                 // the writer stores transparency
    bool isLossy;                  // the writer loses detail, by the quality
    std::uint8_t writerDepths;     // WriterDepth bits
};

// Every format, indexed by code (0 .. CXIMAGE_FORMAT_LAST).
std::span<const FormatInfo> ImageFormats();
// Null for codes above CXIMAGE_FORMAT_LAST.
const FormatInfo* FindFormatInfo(ImageFormat code);
// The format with this extension (lower case, no dot), or null.
const FormatInfo* FindFormatByExtension(std::string_view extension);
// Extensions the folder list shows as pictures although no reader takes
// them (they say so when opened): animated PNG, JPEG 2000, JBIG.
std::span<const char* const> ListedUnreadableExtensions();
