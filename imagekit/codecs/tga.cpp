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

// What the header says, in its order.
struct TgaHeader {
    std::uint8_t idLength = 0;
    std::uint8_t mapType = 0;       // 1: a colour map follows the id
    std::uint8_t imageType = 0;     // a kind, plus kRle
    std::uint16_t mapFirst = 0, mapLength = 0;
    std::uint8_t mapBits = 0;
    std::uint16_t width = 0, height = 0;
    std::uint8_t depth = 0;         // bits per pixel
    std::uint8_t descriptor = 0;    // origin bits, alpha bits

    std::uint8_t Kind() const { return imageType & 7; }
    bool Rle() const { return (imageType & kRle) != 0; }
    unsigned BytesPerPixel() const { return (depth + 7u) / 8u; }
};

bool ReadHeader(ByteReader& r, TgaHeader& h)
{
    h.idLength = r.U8();
    h.mapType = r.U8();
    h.imageType = r.U8();
    h.mapFirst = r.Le16();
    h.mapLength = r.Le16();
    h.mapBits = r.U8();
    r.Le16();   // x origin on screen
    r.Le16();   // y origin on screen
    h.width = r.Le16();
    h.height = r.Le16();
    h.depth = r.U8();
    h.descriptor = r.U8();
    return r.Ok();
}

// Whether this is one of the kinds and depths we read.
bool Supported(const TgaHeader& h)
{
    if (h.mapType > 1 || (h.imageType & ~(kRle | 7)) != 0)
        return false;
    switch (h.Kind()) {
    case kColourMapped:
        return h.mapType == 1 && h.depth == 8 &&
               (h.mapBits == 15 || h.mapBits == 16 || h.mapBits == 24 || h.mapBits == 32);
    case kTrueColour:
        return h.depth == 15 || h.depth == 16 || h.depth == 24 || h.depth == 32;
    case kGrey:
        return h.depth == 8 || h.depth == 16;
    default:
        return false;
    }
}

// The image id is skipped, then the colour map is read (and kept only when
// the pixels use it, within a palette's entries). False when the file ends.
bool ReadColourMap(ByteReader& r, const TgaHeader& h, std::vector<PaletteEntry>& palette)
{
    r.Skip(h.idLength);
    if (h.mapType == 1) {
        const unsigned entryBytes = (h.mapBits + 7) / 8;
        for (unsigned i = 0; i < h.mapLength; ++i) {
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
            if (h.Kind() == kColourMapped && std::size_t(h.mapFirst) + i < kMaxPaletteEntries) {
                if (palette.size() < std::size_t(h.mapFirst) + i + 1)
                    palette.resize(std::size_t(h.mapFirst) + i + 1);
                palette[h.mapFirst + i] = e;
            }
        }
    }
    return r.Ok();
}

// Puts the pixels, in file order, where the origin bits say: into the
// picture's rows and alpha, or, streaming, a row at a time into the sink.
class PixelStore {
public:
    PixelStore(const TgaHeader& h, Picture& out, RowSink* sink, bool withAlpha)
        : m_h(h), m_out(out), m_sink(sink), m_withAlpha(withAlpha), m_bytesPerPixel(h.BytesPerPixel())
    {
        if (withAlpha)
            m_alpha.resize(std::size_t(h.width) * h.height);
    }

    void Put(std::uint64_t n, const std::uint8_t* px)
    {
        const std::uint32_t w = m_h.width;
        const std::uint32_t col = std::uint32_t(n % w), line = std::uint32_t(n / w);
        const std::uint32_t x = (m_h.descriptor & kRightToLeft) ? w - 1 - col : col;
        const std::uint32_t y = (m_h.descriptor & kTopToBottom) ? m_h.height - 1u - line : line;
        if (m_sink) {
            if (col == 0) {
                std::uint8_t* noAlpha = nullptr;
                m_sink->Reserve(1, &m_sinkRow, &noAlpha);
            }
            PutBgr(m_sinkRow + std::size_t(x) * 3, px);
            if (col == w - 1u)
                m_sink->Deliver(y);
            return;
        }
        const std::size_t ai = std::size_t(y) * w + x;
        if (m_out.bpp == 8) {
            m_out.Row(y)[x] = px[0];
            if (m_withAlpha)
                m_alpha[ai] = px[1];
            return;
        }
        PutBgr(m_out.Row(y) + std::size_t(x) * 3, px);
        if (m_withAlpha && m_bytesPerPixel != 2)
            m_alpha[ai] = px[3];
    }

    // Alpha that is all 0 is an unused byte, all 255 is opaque: kept only
    // when it says something.
    void KeepAlpha()
    {
        if (!m_withAlpha)
            return;
        const bool anyNonZero = std::any_of(m_alpha.begin(), m_alpha.end(), [](std::uint8_t a) { return a != 0; });
        const bool anyTranslucent = std::any_of(m_alpha.begin(), m_alpha.end(), [](std::uint8_t a) { return a != 255; });
        if (anyNonZero && anyTranslucent)
            m_out.alpha.swap(m_alpha);
    }

private:
    // One true-colour pixel as blue, green, red.
    void PutBgr(std::uint8_t* d, const std::uint8_t* px) const
    {
        if (m_bytesPerPixel == 2) {
            const PaletteEntry c = From16(std::uint16_t(px[0] | (px[1] << 8)));
            d[0] = c.b;
            d[1] = c.g;
            d[2] = c.r;
        } else {
            d[0] = px[0];
            d[1] = px[1];
            d[2] = px[2];
        }
    }

    const TgaHeader& m_h;
    Picture& m_out;
    RowSink* m_sink;   // null unless streaming
    bool m_withAlpha;
    unsigned m_bytesPerPixel;
    std::vector<std::uint8_t> m_alpha;
    std::uint8_t* m_sinkRow = nullptr;
};

// Every pixel, raw or in run-length packets (which may run on from one line
// into the next). False when the file ends first.
bool ReadPixels(ByteReader& r, const TgaHeader& h, PixelStore& store)
{
    const unsigned bytesPerPixel = h.BytesPerPixel();
    const std::uint64_t pixels = std::uint64_t(h.width) * h.height;
    std::span<const std::uint8_t> px;
    if (!h.Rle()) {
        for (std::uint64_t n = 0; n < pixels; ++n) {
            r.Bytes(bytesPerPixel, px);
            store.Put(n, px.data());
        }
        return r.Ok();
    }
    std::uint64_t n = 0;
    while (n < pixels && r.Ok()) {
        const std::uint8_t header = r.U8();
        const std::uint64_t run = std::min<std::uint64_t>((header & 0x7F) + 1u, pixels - n);
        if (header & 0x80) {
            if (!r.Bytes(bytesPerPixel, px))
                break;
            for (std::uint64_t k = 0; k < run; ++k)
                store.Put(n++, px.data());
        } else {
            for (std::uint64_t k = 0; k < run && r.Bytes(bytesPerPixel, px); ++k)
                store.Put(n++, px.data());
        }
    }
    return n == pixels && r.Ok();
}

} // namespace

bool DecodeTga(std::span<const std::uint8_t> data, Picture& out, std::string& error)
{
    return DecodeTgaRows(data, out, error, nullptr);
}

bool DecodeTgaRows(std::span<const std::uint8_t> data, Picture& out, std::string& error, RowSink* sink)
{
    // The header, of a kind and size we read.
    ByteReader r(data);
    TgaHeader h;
    if (!ReadHeader(r, h)) {
        error = "Not a TGA file";
        return false;
    }
    if (!Supported(h)) {
        error = "Unsupported TGA image type";
        return false;
    }
    if (!SizeAllowed(h.width, h.height)) {
        error = "Invalid TGA size";
        return false;
    }

    // The image id and the colour map.
    std::vector<PaletteEntry> palette;
    if (!ReadColourMap(r, h, palette)) {
        error = "TGA file is truncated";
        return false;
    }

    // Refused before allocating: what the remaining bytes cannot fill.
    const unsigned bytesPerPixel = h.BytesPerPixel();
    const std::uint64_t pixels = std::uint64_t(h.width) * h.height;
    const std::uint64_t atMost = h.Rle() ? r.Remaining() / (1 + bytesPerPixel) * kMaxRun + kMaxRun
                                         : r.Remaining() / bytesPerPixel;
    if (pixels > atMost) {
        error = "TGA file is truncated";
        return false;
    }

    // The picture, or a sink that takes it row by row: true colour without
    // an alpha byte can go line by line (with one, whether it is used is
    // known only at the end).
    const std::uint16_t outBpp = h.Kind() == kTrueColour ? 24 : 8;
    const bool streaming = sink && h.Kind() == kTrueColour && h.depth != 32 && sink->Begin(h.width, h.height, outBpp, false);
    if (streaming) {
        out.width = h.width;
        out.height = h.height;
        out.bpp = outBpp;
    } else if (!out.Create(h.width, h.height, outBpp)) {
        error = "Not enough memory for the TGA picture";
        return false;
    }
    if (h.Kind() == kColourMapped) {
        std::fill(out.palette.begin(), out.palette.end(), PaletteEntry{});
        std::copy(palette.begin(), palette.end(), out.palette.begin());
    }

    // The pixels, then the alpha they carried.
    const bool withAlpha = h.depth == 32 || (h.Kind() == kGrey && h.depth == 16);
    PixelStore store(h, out, streaming ? sink : nullptr, withAlpha);
    if (!ReadPixels(r, h, store)) {
        error = "TGA file is truncated";
        return false;
    }
    store.KeepAlpha();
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
