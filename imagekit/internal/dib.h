// The device-independent bitmap as BMP files, icon entries and metafile
// records hold it: an info header, an optional palette or colour masks,
// then the pixel rows. One decoder serves all three.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "imagekit/internal/byte_reader.h"
#include "imagekit/internal/picture.h"
#include "imagekit/internal/row_sink.h"

namespace kit {

// Compression codes of the info header.
enum : std::uint32_t {
    kDibRgb = 0,             // plain rows
    kDibRle8 = 1,            // 8-bit run-length encoding
    kDibRle4 = 2,            // 4-bit run-length encoding
    kDibBitfields = 3,       // 16 or 32-bit pixels with red, green and blue masks
    kDibAlphaBitfields = 6,  // the same with an alpha mask too
};

// Header sizes the writers use.
inline constexpr std::uint32_t kDibInfoHeaderSize = 40;   // the plain Windows header
inline constexpr std::uint32_t kDibV5HeaderSize = 124;    // masks, colour space and profile

// How a narrow channel of a 16 or 32-bit pixel widens to 8 bits.
enum class DibWidening {
    kRepeatBits,   // 5 bits abcde become abcdeabc, as BMP readers do, so files agree
    kScale,        // value * 255 / largest, rounded down: the metafile player's rendering
};

// What becomes of the alpha channel a 32-bit pixel may carry.
enum class DibAlpha {
    kWhenItVaries,   // an alpha plane only when the channel is neither all 0 nor all 255
    kIgnored,        // opaque, whatever the fourth byte holds
    kKept,           // an alpha plane as stored (premultiplied bitmaps of metafiles)
};

// Two readings of run-length streams where BMP files and metafiles differ.
struct DibRleStyle {
    // Pixels the stream skips get alpha 0 in an alpha plane (else they keep
    // index 0 and the picture stays opaque).
    bool gapsTransparent = false;
    // A literal stretch cut off by the end of the data is still painted to
    // its stated length, its missing pixels at index 0 (else decoding stops
    // before it).
    bool padCutLiteral = false;
};

struct DibHeader {
    std::uint32_t size = 0;
    std::int64_t width = 0, height = 0;   // height < 0: rows stored top first
    std::uint16_t bpp = 0;
    std::uint32_t compression = kDibRgb;
    std::int32_t xPelsPerMeter = 0, yPelsPerMeter = 0;
    std::uint32_t colorsUsed = 0;
    std::uint32_t masks[4] = {};   // red, green, blue, alpha
    bool hasMasks = false;         // the header itself held the masks
};

struct DibSource {
    std::span<const std::uint8_t> data;   // the whole file or icon entry, or a metafile's header and table
    std::size_t headerOffset = 0;         // where the info header starts
    std::size_t pixelOffset = 0;          // where the rows start; 0: right after the palette
    // Rows held apart from the header, as metafile records keep them.
    std::optional<std::span<const std::uint8_t>> bits;
    bool icon = false;                    // height counts the AND mask too, which follows the rows
    RowSink* sink = nullptr;              // where plain 24-bit rows go when it takes them

    // The colour table holds 16-bit indices into a palette that a metafile
    // bitmap does not carry: index 0 becomes indexZero, any other indexOther.
    bool paletteIndices = false;
    PaletteEntry indexZero{0, 0, 0};
    PaletteEntry indexOther{255, 255, 255};
    DibWidening widening = DibWidening::kRepeatBits;
    DibAlpha alpha = DibAlpha::kWhenItVaries;
    DibRleStyle rle;
};

// Reads the info header at the reader's position and leaves the reader
// right after it. False, with a message, when it is truncated or of no
// known size.
bool ReadDibHeader(ByteReader& r, DibHeader& h, std::string& error);

// Bytes of the header, the colour masks stored after it and the colour
// table: where the rows of a packed bitmap begin.
std::uint64_t DibInfoSize(const DibHeader& h, bool paletteIndices);

// Decodes 1, 4, 8, 16, 24 and 32-bit DIBs, RLE4, RLE8 and colour masks.
// 16 and 32-bit pixels become 24-bit; a 32-bit alpha channel becomes the
// alpha plane as `source.alpha` says. For an icon the AND mask makes the
// alpha plane when the colours carry none.
bool DecodeDib(const DibSource& source, Picture& out, std::string& error);

} // namespace kit
