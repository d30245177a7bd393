// The resampler behind CxImage::Resample (mode 0).
#pragma once

#include <cstdint>
#include <memory>

#include "imagekit/internal/picture.h"

namespace kit {

// Replaces `picture` by a copy of newWidth x newHeight pixels at the same
// depth, keeping its palette, transparency, resolution and metadata. False,
// with the picture unchanged, for sizes of 0 or below, beyond the kit's
// limits, or that cannot be allocated; true, unchanged, for the current size.
// `threads` is 1 or 2, or 0 to choose by size; every choice gives the same
// pixels.
bool Resample(Picture& picture, long newWidth, long newHeight, int threads = 0);

// Where a shrinker hands its finished rows when it does not keep them: one
// call per row, top row first, width x 3 bytes of B, G, R.
class RowWriter {
public:
    virtual ~RowWriter() = default;
    // False when the row could not be written; no more rows follow then.
    virtual bool WriteRow(const std::uint8_t* bgr) = 0;
};

// Resample's area averaging fed one source row at a time, so a picture can
// be shrunk while it is being decoded without ever being held whole. Gives
// exactly the pixels Resample gives.
class RowShrinker {
public:
    virtual ~RowShrinker() = default;

    // A shrinker for a srcW x srcH picture of depth `bpp`, or null where
    // Resample would not area-average (not 24 bits, not smaller both ways,
    // a size it refuses) or the memory cannot be had. The source may be
    // larger than a picture the kit holds (StreamedSizeAllowed); the new
    // size may not. With a `writer` (and no alpha) the finished rows go to
    // it instead of into a picture, so the shrunk picture is never held
    // whole either.
    static std::unique_ptr<RowShrinker> Create(std::uint32_t srcW, std::uint32_t srcH, std::uint16_t bpp, bool alpha,
                                               long newWidth, long newHeight, RowWriter* writer = nullptr);
    // Whether Create would make a shrinker, memory permitting.
    static bool Shrinks(std::uint32_t srcW, std::uint32_t srcH, std::uint16_t bpp, long newWidth, long newHeight);

    // Source row y (counted from the bottom) as B, G, R bytes, and its alpha
    // values when the shrinker was made with alpha. Rows may come in any
    // order; false for a row out of range or given twice. May throw
    // std::bad_alloc.
    virtual bool AddRow(std::uint32_t y, const std::uint8_t* bgr, const std::uint8_t* alpha) = 0;

    // Once every source row is in: the new size, pixels and alpha into
    // `picture` (nothing else of it changes; with a writer, the size alone).
    // False when rows are missing or the writer failed.
    virtual bool Finish(Picture& picture) = 0;
};

} // namespace kit
