// A decoder that can hand out its picture row by row does so through a
// RowSink when one is given, so the rows can be used (shrunk) while the
// rest of the file is still being decoded.
#pragma once

#include <cstdint>

#include "imagekit/SizeRule.h"

namespace kit {

class RowSink {
public:
    // The most rows a decoder reserves at once (libjpeg's batch).
    static constexpr unsigned kMaxReservedRows = 16;

    virtual ~RowSink() = default;

    // Asked, at most once and before Begin, by readers that can decode at a
    // reduced size themselves (libjpeg's scaled decoding, libwebp's
    // scaling), with the picture's own size: {0, 0} when the picture is to
    // be decoded at its own size; else the size it is wanted at, and the
    // reader decodes at that size or at the nearest it can above it. Begin
    // is then told the size the reader decodes at.
    virtual NewSize ReducedSize(std::uint32_t /*width*/, std::uint32_t /*height*/) { return {}; }

    // Called at most once, after the header has been read and checked and
    // before any pixel is decoded. True: the rows go through Reserve and
    // Deliver, and the decoder fills everything of its picture but the
    // pixels (width, height and bpp as if allocated, bits and alpha left
    // empty). False: the decoder decodes the whole picture as usual.
    virtual bool Begin(std::uint32_t width, std::uint32_t height, std::uint16_t bpp, bool alpha) = 0;

    // Room for the next `count` rows (at most kMaxReservedRows) in the order
    // they will be delivered: rows[i] holds a picture row's stride, and
    // alphaRows[i] the width (null unless Begin was told of alpha). Rows
    // reserved and not delivered are handed out again by the next Reserve.
    // May wait for room.
    virtual void Reserve(unsigned count, std::uint8_t** rows, std::uint8_t** alphaRows) = 0;

    // The oldest reserved row is written: it is picture row y, counted from
    // the bottom. Every row of the picture is delivered once.
    virtual void Deliver(std::uint32_t y) = 0;
};

} // namespace kit
