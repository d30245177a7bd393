// The format code handed to the image kit: it picks the reader or writer by
// this code alone, never by looking at a file's contents.
#pragma once

#include <cstdint>

typedef std::uint32_t ImageFormat;

enum : ImageFormat {
    CXIMAGE_FORMAT_BMP = 0,
    CXIMAGE_FORMAT_GIF = 1,
    CXIMAGE_FORMAT_JPG = 2,
    CXIMAGE_FORMAT_PNG = 3,
    CXIMAGE_FORMAT_ICO = 4,
    CXIMAGE_FORMAT_TIF = 5,
    CXIMAGE_FORMAT_TGA = 6,
    CXIMAGE_FORMAT_PCX = 7,
    CXIMAGE_FORMAT_WBMP = 8,
    CXIMAGE_FORMAT_WMF = 9,
    // The formats of phones and the web, after the original ones.
    CXIMAGE_FORMAT_WEBP = 10,
    CXIMAGE_FORMAT_AVIF = 11,
    CXIMAGE_FORMAT_HEIF = 12,
    CXIMAGE_FORMAT_JXL = 13,
    CXIMAGE_FORMAT_LAST = 13,
};
