// PCX: a 128-byte header, run-length encoded lines of bit planes, and for
// 256-colour pictures a palette after the pixels.
#include <algorithm>
#include <vector>

#include "imagekit/internal/byte_reader.h"
#include "imagekit/internal/codec.h"
#include "imagekit/internal/file_writer.h"
#include "imagekit/internal/limits.h"

namespace kit {

namespace {

constexpr std::size_t kHeaderSize = 128;
constexpr std::uint8_t kPaletteMarker = 0x0C;
constexpr std::size_t kTrailingPalette = 1 + 768;
// One run byte repeats the next byte up to 63 times.
constexpr std::uint64_t kMaxRun = 63;
// Bytes a line may hold beyond what its width needs.
constexpr std::uint64_t kMaxLinePadding = 16;

// The ZSoft maker's mark in a header's first byte.
constexpr std::uint8_t kManufacturer = 10;

// What the header says, in its order.
struct PcxHeader {
    std::uint8_t encoding = 0;       // 0 none, 1 run-length
    std::uint8_t bitsPerPixel = 0;   // per plane
    std::uint16_t xMin = 0, yMin = 0, xMax = 0, yMax = 0;
    std::uint16_t hDpi = 0, vDpi = 0;
    std::span<const std::uint8_t> palette;   // 16 colours
    std::uint8_t planes = 0;
    std::uint16_t bytesPerLine = 0;   // per plane
};

bool ReadHeader(ByteReader& r, PcxHeader& h)
{
    const std::uint8_t manufacturer = r.U8();
    r.U8();   // version
    h.encoding = r.U8();
    h.bitsPerPixel = r.U8();
    h.xMin = r.Le16(), h.yMin = r.Le16(), h.xMax = r.Le16(), h.yMax = r.Le16();
    h.hDpi = r.Le16(), h.vDpi = r.Le16();
    r.Bytes(48, h.palette);
    r.U8();   // reserved
    h.planes = r.U8();
    h.bytesPerLine = r.Le16();
    return r.Ok() && manufacturer == kManufacturer && h.encoding <= 1;
}

// The picture's depth for the plane layouts that real files use; 0 for others.
std::uint16_t OutputDepth(const PcxHeader& h)
{
    if (h.bitsPerPixel == 1 && h.planes == 1)
        return 1;
    if ((h.bitsPerPixel == 1 && h.planes >= 2 && h.planes <= 4) || (h.bitsPerPixel == 2 && h.planes == 1) ||
        (h.bitsPerPixel == 4 && h.planes == 1))
        return 4;
    if (h.bitsPerPixel == 8 && h.planes == 1)
        return 8;
    if (h.bitsPerPixel == 8 && (h.planes == 3 || h.planes == 4))
        return 24;
    return 0;
}

// All lines into one buffer, refusing first what the file cannot hold even
// at the longest runs.
bool Decompress(ByteReader& r, const PcxHeader& h, std::uint64_t total, std::vector<std::uint8_t>& raw,
                std::string& error)
{
    r.Seek(kHeaderSize);
    const std::uint64_t available = r.Remaining();
    if (total > (h.encoding ? available * kMaxRun : available)) {
        error = "PCX file is truncated";
        return false;
    }
    raw.reserve(std::size_t(total));
    if (!h.encoding) {
        std::span<const std::uint8_t> bytes;
        r.Bytes(total, bytes);
        raw.assign(bytes.begin(), bytes.end());
        return true;
    }
    // Runs may cross line ends in files from careless writers.
    while (raw.size() < total && r.Remaining()) {
        std::uint8_t b = r.U8();
        std::uint64_t n = 1;
        if ((b & 0xC0) == 0xC0) {
            n = b & 0x3F;
            b = r.U8();
        }
        n = std::min<std::uint64_t>(n, total - raw.size());
        raw.insert(raw.end(), std::size_t(n), b);
    }
    if (!r.Ok() || raw.size() < total) {
        error = "PCX file is truncated";
        return false;
    }
    return true;
}

// 16 colours in the header, 256 after the pixels, none for true colour.
// Two-colour files often leave the header palette empty and mean black and
// white; 256-colour ones without their palette stay grey, as Create made them.
void ReadPalette(std::span<const std::uint8_t> data, const PcxHeader& h, Picture& out)
{
    if (out.bpp == 1 || out.bpp == 4) {
        const unsigned n = out.bpp == 1 ? 2 : 16;
        for (unsigned i = 0; i < n; ++i)
            out.palette[i] = {h.palette[3 * i], h.palette[3 * i + 1], h.palette[3 * i + 2]};
        if (out.bpp == 1 && out.palette[0] == out.palette[1])
            out.palette[1] = {255, 255, 255};
    } else if (out.bpp == 8) {
        if (data.size() >= kHeaderSize + kTrailingPalette && data[data.size() - kTrailingPalette] == kPaletteMarker) {
            const std::uint8_t* pal = data.data() + data.size() - 768;
            for (unsigned i = 0; i < 256; ++i)
                out.palette[i] = {pal[3 * i], pal[3 * i + 1], pal[3 * i + 2]};
        }
    }
}

// The decompressed lines into the picture's rows, top line first in the
// file; a fourth plane of 8 bits is alpha, kept only when it says anything.
void StoreLines(const std::vector<std::uint8_t>& raw, const PcxHeader& h, Picture& out)
{
    const std::uint32_t w = out.width, height = out.height;
    const std::size_t lineBytes = std::size_t(h.bytesPerLine) * h.planes;
    std::vector<std::uint8_t> alpha;
    if (out.bpp == 24 && h.planes == 4)
        alpha.resize(std::size_t(w) * height);
    for (std::uint32_t line = 0; line < height; ++line) {
        const std::uint32_t y = height - 1 - line;
        const std::uint8_t* src = raw.data() + lineBytes * line;
        std::uint8_t* dst = out.Row(y);
        if (out.bpp == 1 || out.bpp == 8) {
            std::copy(src, src + (std::size_t(w) * out.bpp + 7) / 8, dst);
            if (out.bpp == 1 && (w & 7))
                dst[w >> 3] &= std::uint8_t(0xFF00 >> (w & 7));   // no stray bits past the edge
        } else if (out.bpp == 4) {
            for (std::uint32_t x = 0; x < w; ++x) {
                std::uint8_t index = 0;
                if (h.bitsPerPixel == 1) {
                    for (unsigned p = 0; p < h.planes; ++p)
                        index |= std::uint8_t(((src[p * h.bytesPerLine + (x >> 3)] >> (7 - (x & 7))) & 1) << p);
                } else if (h.bitsPerPixel == 2) {
                    index = (src[x >> 2] >> (6 - 2 * (x & 3))) & 3;
                } else {
                    index = (src[x >> 1] >> ((x & 1) ? 0 : 4)) & 15;
                }
                out.SetIndex(x, y, index);
            }
        } else {
            for (std::uint32_t x = 0; x < w; ++x) {
                dst[3 * x + 2] = src[x];
                dst[3 * x + 1] = src[h.bytesPerLine + x];
                dst[3 * x] = src[2 * h.bytesPerLine + x];
                if (h.planes == 4)
                    alpha[std::size_t(y) * w + x] = src[3 * h.bytesPerLine + x];
            }
        }
    }
    if (!alpha.empty() && std::any_of(alpha.begin(), alpha.end(), [](std::uint8_t a) { return a != 255; }) &&
        std::any_of(alpha.begin(), alpha.end(), [](std::uint8_t a) { return a != 0; }))
        out.alpha.swap(alpha);
}

} // namespace

bool DecodePcx(std::span<const std::uint8_t> data, Picture& out, std::string& error)
{
    // The header, and a plane layout we know.
    ByteReader r(data);
    PcxHeader h;
    if (!ReadHeader(r, h)) {
        error = "Not a PCX file";
        return false;
    }
    const std::uint16_t outBpp = OutputDepth(h);
    if (!outBpp) {
        error = "Unsupported PCX bit depth";
        return false;
    }

    // The size, and lines that fit it: a line holds the width's bytes,
    // padded to an even count by most writers and a little more by a few. A
    // longer one would make the buffer below follow the header's claim
    // rather than the picture.
    if (h.xMax < h.xMin || h.yMax < h.yMin) {
        error = "Invalid PCX size";
        return false;
    }
    const std::uint32_t w = std::uint32_t(h.xMax - h.xMin) + 1, height = std::uint32_t(h.yMax - h.yMin) + 1;
    if (!SizeAllowed(w, height)) {
        error = "Invalid PCX size";
        return false;
    }
    const std::uint64_t lineNeed = (std::uint64_t(w) * h.bitsPerPixel + 7) / 8;
    if (h.bytesPerLine < lineNeed || h.bytesPerLine > lineNeed + kMaxLinePadding) {
        error = "Invalid PCX line length";
        return false;
    }

    // The pixels, decompressed whole.
    std::vector<std::uint8_t> raw;
    if (!Decompress(r, h, std::uint64_t(h.bytesPerLine) * h.planes * height, raw, error))
        return false;

    // The picture: resolution, palette, rows.
    if (!out.Create(w, height, outBpp)) {
        error = "Not enough memory for the PCX picture";
        return false;
    }
    if (h.hDpi > 0 && h.vDpi > 0) {
        out.dpiX = h.hDpi;
        out.dpiY = h.vDpi;
    }
    ReadPalette(data, h, out);
    StoreLines(raw, h, out);
    return true;
}

namespace {

// Encodes one plane line; runs stop at its end, as readers expect.
void PutLine(FileWriter& w, const std::uint8_t* line, std::size_t n)
{
    std::vector<std::uint8_t> buf;
    buf.reserve(n * 2);
    for (std::size_t i = 0; i < n;) {
        std::uint8_t b = line[i];
        std::size_t run = 1;
        while (i + run < n && run < kMaxRun && line[i + run] == b)
            ++run;
        if (run > 1 || (b & 0xC0) == 0xC0)
            buf.push_back(std::uint8_t(0xC0 | run));
        buf.push_back(b);
        i += run;
    }
    w.Bytes(buf.data(), buf.size());
}

} // namespace

// 1 bit: one plane. 4 bits: four bit planes with the header palette.
// 8 bits: one plane and the palette after the pixels. 24 bits: three planes.
bool EncodePcx(const Picture& p, std::FILE* file, std::string& error)
{
    if (p.bpp != 1 && p.bpp != 4 && p.bpp != 8 && p.bpp != 24) {
        error = "Bit depth not supported by PCX";
        return false;
    }
    const std::uint8_t bitsPerPixel = p.bpp == 24 ? 8 : p.bpp == 4 ? 1 : std::uint8_t(p.bpp);
    const std::uint8_t planes = p.bpp == 24 ? 3 : p.bpp == 4 ? 4 : 1;
    std::uint64_t bytesPerLine = (std::uint64_t(p.width) * bitsPerPixel + 7) / 8;
    bytesPerLine += bytesPerLine & 1;   // lines are an even number of bytes
    if (p.width > 0x10000 || p.height > 0x10000 || bytesPerLine > 0xFFFF) {
        error = "Picture too large for PCX";
        return false;
    }

    FileWriter w(file);
    w.U8(10);   // ZSoft
    w.U8(5);    // version 3.0 and later, with palettes
    w.U8(1);    // run-length encoded
    w.U8(bitsPerPixel);
    w.Le16(0);
    w.Le16(0);
    w.Le16(p.width - 1);
    w.Le16(p.height - 1);
    w.Le16(std::uint32_t(std::clamp(p.dpiX > 0 ? p.dpiX : 72, 1, 0xFFFF)));
    w.Le16(std::uint32_t(std::clamp(p.dpiY > 0 ? p.dpiY : 72, 1, 0xFFFF)));
    for (unsigned i = 0; i < 16; ++i) {
        PaletteEntry e = p.bpp <= 4 && i < p.palette.size() ? p.palette[i] : PaletteEntry{};
        std::uint8_t q[3] = {e.r, e.g, e.b};
        w.Bytes(q, 3);
    }
    w.U8(0);
    w.U8(planes);
    w.Le16(std::uint32_t(bytesPerLine));
    w.Le16(p.bpp == 8 && p.IsGreyPalette() ? 2 : 1);   // palette kind: grey or colour
    w.Le16(0);
    w.Le16(0);
    w.Zeros(54);

    std::vector<std::uint8_t> line(std::size_t(bytesPerLine) * planes);
    for (std::uint32_t row = 0; row < p.height; ++row) {
        const std::uint32_t y = p.height - 1 - row;
        const std::uint8_t* src = p.Row(y);
        std::fill(line.begin(), line.end(), 0);
        if (p.bpp == 1 || p.bpp == 8) {
            std::copy(src, src + (std::size_t(p.width) * p.bpp + 7) / 8, line.begin());
            if (p.bpp == 1 && (p.width & 7))
                line[p.width >> 3] &= std::uint8_t(0xFF00 >> (p.width & 7));
        } else if (p.bpp == 4) {
            for (std::uint32_t x = 0; x < p.width; ++x) {
                std::uint8_t index = p.GetIndex(x, y);
                for (unsigned pl = 0; pl < 4; ++pl)
                    if ((index >> pl) & 1)
                        line[pl * bytesPerLine + (x >> 3)] |= std::uint8_t(0x80 >> (x & 7));
            }
        } else {
            for (std::uint32_t x = 0; x < p.width; ++x) {
                line[x] = src[3 * x + 2];
                line[bytesPerLine + x] = src[3 * x + 1];
                line[2 * bytesPerLine + x] = src[3 * x];
            }
        }
        for (unsigned pl = 0; pl < planes; ++pl)
            PutLine(w, line.data() + pl * bytesPerLine, std::size_t(bytesPerLine));
    }
    if (p.bpp == 8) {
        w.U8(kPaletteMarker);
        for (unsigned i = 0; i < 256; ++i) {
            PaletteEntry e = i < p.palette.size() ? p.palette[i] : PaletteEntry{};
            std::uint8_t q[3] = {e.r, e.g, e.b};
            w.Bytes(q, 3);
        }
    }
    if (!w.Ok()) {
        error = "Can't write the PCX file";
        return false;
    }
    return true;
}

} // namespace kit
