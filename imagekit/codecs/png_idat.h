// The image data of a plain PNG (8 bits a sample, RGB or RGBA, not
// interlaced) read without libpng once libpng has read the header: ISA-L
// inflates the IDAT chunks, about twice as fast as zlib, on a thread of its
// own where the share has one, while the calling thread undoes the row
// filters and hands the rows to a sink.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "imagekit/internal/row_sink.h"

namespace kit {

// Reads exactly `n` bytes of the file at the reader's position; false when
// the file ends first.
using PngRead = std::function<bool(std::uint8_t* out, std::size_t n)>;

struct PngImageData {
    std::uint32_t width = 0, height = 0;
    bool alpha = false;                  // RGBA rather than RGB
    std::uint32_t firstChunkLength = 0;  // of the IDAT chunk whose header was just read
};

// Reads the image data into `sink` (begun with the picture's size, 24 bits,
// `alpha`), every row in order from the top, as B, G, R and an alpha plane.
// False with a message starting "PNG" when the data is damaged, cut short
// or the load is stopped.
bool ReadPngImageData(const PngImageData& image, const PngRead& read, RowSink& sink, std::string& error);

} // namespace kit
