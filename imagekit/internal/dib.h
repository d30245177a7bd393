// The device-independent bitmap as BMP files and icon entries hold it: an
// info header, an optional palette or colour masks, then the pixel rows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "imagekit/internal/picture.h"
#include "imagekit/internal/row_sink.h"

namespace kit {

struct DibSource {
    std::span<const std::uint8_t> data;   // the whole file or icon entry
    std::size_t headerOffset = 0;         // where the info header starts
    std::size_t pixelOffset = 0;          // where the rows start; 0: right after the palette
    bool icon = false;                    // height counts the AND mask too, which follows the rows
    RowSink* sink = nullptr;              // where plain 24-bit rows go when it takes them
};

// Decodes 1, 4, 8, 16, 24 and 32-bit DIBs, RLE4, RLE8 and colour masks.
// 16 and 32-bit pixels become 24-bit; a 32-bit alpha channel that carries
// transparency becomes the alpha plane. For an icon the AND mask makes the
// alpha plane when the colours carry none.
bool DecodeDib(const DibSource& source, Picture& out, std::string& error);

} // namespace kit
