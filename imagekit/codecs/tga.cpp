// TGA (Targa): colour-mapped, true-colour and grey images, raw or
// run-length encoded, with the origin in any corner.
#include <algorithm>
#include <vector>

#include "imagekit/internal/byte_reader.h"
#include "imagekit/internal/codec.h"
#include "imagekit/internal/file_writer.h"
#include "imagekit/internal/limits.h"

namespace kit {

namespace {

enum : std::uint8_t {
    kColourMapped = 1,
    kTrueColour = 2,
    kGrey = 3,
    kRle = 8,   // added to the three types above
};

constexpr std::uint8_t kRightToLeft = 0x10;
constexpr std::uint8_t kTopToBottom = 0x20;

// A run-length packet covers at most 128 pixels.
constexpr std::uint64_t kMaxRun = 128;

PaletteEntry From16(std::uint16_t v)
{
    auto widen = [](unsigned c) { return std::uint8_t((c << 3) | (c >> 2)); };
    return {widen((v >> 10) & 31), widen((v >> 5) & 31), widen(v & 31)};
}

} // namespace

bool DecodeTga(std::span<const std::uint8_t> data, Picture& out, std::string& error)
{
    return DecodeTgaRows(data, out, error, nullptr);
}

bool DecodeTgaRows(std::span<const std::uint8_t> data, Picture& out, std::string& error, RowSink* sink)
{
    ByteReader r(data);
    const std::uint8_t idLength = r.U8();
    const std::uint8_t mapType = r.U8();
    const std::uint8_t imageType = r.U8();
    const std::uint16_t mapFirst = r.Le16();
    const std::uint16_t mapLength = r.Le16();
    const std::uint8_t mapBits = r.U8();
    r.Le16();   // x origin on screen
    r.Le16();   // y origin on screen
    const std::uint16_t w = r.Le16();
    const std::uint16_t h = r.Le16();
    const std::uint8_t depth = r.U8();
    const std::uint8_t descriptor = r.U8();
    if (!r.Ok()) {
        error = "Not a TGA file";
        return false;
    }

    // 1. Which of the supported kinds this is.
    const std::uint8_t kind = imageType & 7;
    const bool rle = (imageType & kRle) != 0;
    bool ok = mapType <= 1 && (imageType & ~(kRle | 7)) == 0;
    switch (kind) {
    case kColourMapped:
        ok = ok && mapType == 1 && depth == 8 &&
             (mapBits == 15 || mapBits == 16 || mapBits == 24 || mapBits == 32);
        break;
    case kTrueColour:
        ok = ok && (depth == 15 || depth == 16 || depth == 24 || depth == 32);
        break;
    case kGrey:
        ok = ok && (depth == 8 || depth == 16);
        break;
    default:
        ok = false;
    }
    if (!ok) {
        error = "Unsupported TGA image type";
        return false;
    }
    if (!SizeAllowed(w, h)) {
        error = "Invalid TGA size";
        return false;
    }

    // 2. Image id, then the colour map (skipped unless the pixels use it).
    r.Skip(idLength);
    std::vector<PaletteEntry> palette;
    if (mapType == 1) {
        const unsigned entryBytes = (mapBits + 7) / 8;
        for (unsigned i = 0; i < mapLength; ++i) {
            PaletteEntry e;
            if (entryBytes == 2) {
                e = From16(r.Le16());
            } else {
                e.b = r.U8();
                e.g = r.U8();
                e.r = r.U8();
                if (entryBytes == 4)
                    r.U8();
            }
            if (!r.Ok())
                break;
            if (kind == kColourMapped && std::size_t(mapFirst) + i < kMaxPaletteEntries) {
                if (palette.size() < std::size_t(mapFirst) + i + 1)
                    palette.resize(std::size_t(mapFirst) + i + 1);
                palette[mapFirst + i] = e;
            }
        }
    }
    if (!r.Ok()) {
        error = "TGA file is truncated";
        return false;
    }

    // 3. Refuse before allocating what the remaining bytes cannot fill.
    const unsigned bytesPerPixel = (depth + 7) / 8;
    const std::uint64_t pixels = std::uint64_t(w) * h;
    const std::uint64_t atMost = rle ? r.Remaining() / (1 + bytesPerPixel) * kMaxRun + kMaxRun
                                     : r.Remaining() / bytesPerPixel;
    if (pixels > atMost) {
        error = "TGA file is truncated";
        return false;
    }
    const std::uint16_t outBpp = kind == kTrueColour ? 24 : 8;
    // True colour without an alpha byte can go to a sink line by line (with
    // one, whether it is used is known only at the end).
    const bool streaming = sink && kind == kTrueColour && depth != 32 && sink->Begin(w, h, outBpp, false);
    if (streaming) {
        out.width = w;
        out.height = h;
        out.bpp = outBpp;
    } else if (!out.Create(w, h, outBpp)) {
        error = "Not enough memory for the TGA picture";
        return false;
    }
    if (kind == kColourMapped) {
        std::fill(out.palette.begin(), out.palette.end(), PaletteEntry{});
        std::copy(palette.begin(), palette.end(), out.palette.begin());
    }
    const bool withAlpha = depth == 32 || (kind == kGrey && depth == 16);
    std::vector<std::uint8_t> alpha;
    if (withAlpha)
        alpha.resize(pixels);

    // 4. Pixels in file order; the origin bits say where each one goes.
    std::uint8_t* sinkRow = nullptr;
    // One true-colour pixel as blue, green, red.
    auto putBgr = [&](std::uint8_t* d, const std::uint8_t* px) {
        if (bytesPerPixel == 2) {
            PaletteEntry c = From16(std::uint16_t(px[0] | (px[1] << 8)));
            d[0] = c.b;
            d[1] = c.g;
            d[2] = c.r;
        } else {
            d[0] = px[0];
            d[1] = px[1];
            d[2] = px[2];
        }
    };
    auto store = [&](std::uint64_t n, const std::uint8_t* px) {
        std::uint32_t col = std::uint32_t(n % w), line = std::uint32_t(n / w);
        std::uint32_t x = (descriptor & kRightToLeft) ? w - 1 - col : col;
        std::uint32_t y = (descriptor & kTopToBottom) ? h - 1 - line : line;
        if (streaming) {
            if (col == 0) {
                std::uint8_t* noAlpha = nullptr;
                sink->Reserve(1, &sinkRow, &noAlpha);
            }
            putBgr(sinkRow + std::size_t(x) * 3, px);
            if (col == w - 1u)
                sink->Deliver(y);
            return;
        }
        std::size_t ai = std::size_t(y) * w + x;
        if (outBpp == 8) {
            out.Row(y)[x] = px[0];
            if (withAlpha)
                alpha[ai] = px[1];
            return;
        }
        putBgr(out.Row(y) + std::size_t(x) * 3, px);
        if (withAlpha && bytesPerPixel != 2)
            alpha[ai] = px[3];
    };
    std::span<const std::uint8_t> px;
    if (!rle) {
        for (std::uint64_t n = 0; n < pixels; ++n) {
            r.Bytes(bytesPerPixel, px);
            store(n, px.data());
        }
    } else {
        // Packets may run on from one line into the next.
        std::uint64_t n = 0;
        while (n < pixels && r.Ok()) {
            const std::uint8_t header = r.U8();
            const std::uint64_t run = std::min<std::uint64_t>((header & 0x7F) + 1u, pixels - n);
            if (header & 0x80) {
                if (!r.Bytes(bytesPerPixel, px))
                    break;
                for (std::uint64_t k = 0; k < run; ++k)
                    store(n++, px.data());
            } else {
                for (std::uint64_t k = 0; k < run && r.Bytes(bytesPerPixel, px); ++k)
                    store(n++, px.data());
            }
        }
        if (n < pixels) {
            error = "TGA file is truncated";
            return false;
        }
    }
    if (!r.Ok()) {
        error = "TGA file is truncated";
        return false;
    }

    // 5. Alpha that is all 0 is an unused byte, all 255 is opaque.
    if (withAlpha) {
        bool anyNonZero = std::any_of(alpha.begin(), alpha.end(), [](std::uint8_t a) { return a != 0; });
        bool anyTranslucent = std::any_of(alpha.begin(), alpha.end(), [](std::uint8_t a) { return a != 255; });
        if (anyNonZero && anyTranslucent)
            out.alpha.swap(alpha);
    }
    return true;
}

// 8-bit pictures as grey or colour-mapped images, 24-bit ones as true
// colour (32 bits when they carry alpha), raw, bottom row first.
bool EncodeTga(const Picture& p, std::FILE* file, std::string& error)
{
    if (p.bpp != 8 && p.bpp != 24) {
        error = "Bit depth must be 8 or 24";
        return false;
    }
    if (p.width > 0xFFFF || p.height > 0xFFFF) {
        error = "Picture too large for TGA";
        return false;
    }
    const bool grey = p.bpp == 8 && p.palette.size() == 256 && p.IsGreyPalette();
    const bool withAlpha = p.bpp == 24 && p.HasAlpha();
    const std::uint8_t depth = p.bpp == 8 ? 8 : withAlpha ? 32 : 24;

    FileWriter out(file);
    out.U8(0);   // no image id
    out.U8(p.bpp == 8 && !grey ? 1 : 0);
    out.U8(p.bpp == 24 ? kTrueColour : grey ? kGrey : kColourMapped);
    out.Le16(0);
    out.Le16(p.bpp == 8 && !grey ? 256 : 0);
    out.U8(p.bpp == 8 && !grey ? 24 : 0);
    out.Le16(0);
    out.Le16(0);
    out.Le16(p.width);
    out.Le16(p.height);
    out.U8(depth);
    out.U8(withAlpha ? 8 : 0);   // alpha bits; bottom-left origin
    if (p.bpp == 8 && !grey) {
        for (unsigned i = 0; i < 256; ++i) {
            PaletteEntry e = i < p.palette.size() ? p.palette[i] : PaletteEntry{};
            std::uint8_t q[3] = {e.b, e.g, e.r};
            out.Bytes(q, 3);
        }
    }
    if (!withAlpha) {
        const std::size_t rowBytes = std::size_t(p.width) * (p.bpp / 8);
        for (std::uint32_t y = 0; y < p.height; ++y)
            out.Bytes(p.Row(y), rowBytes);
    } else {
        std::vector<std::uint8_t> row(std::size_t(p.width) * 4);
        for (std::uint32_t y = 0; y < p.height; ++y) {
            const std::uint8_t* s = p.Row(y);
            const std::uint8_t* a = p.alpha.data() + std::size_t(y) * p.width;
            for (std::uint32_t x = 0; x < p.width; ++x) {
                row[4 * x] = s[3 * x];
                row[4 * x + 1] = s[3 * x + 1];
                row[4 * x + 2] = s[3 * x + 2];
                row[4 * x + 3] = a[x];
            }
            out.Bytes(row.data(), row.size());
        }
    }
    // The version 2 footer, without extension or developer areas.
    out.Zeros(8);
    out.Bytes("TRUEVISION-XFILE.", 18);
    if (!out.Ok()) {
        error = "Can't write the TGA file";
        return false;
    }
    return true;
}

} // namespace kit
