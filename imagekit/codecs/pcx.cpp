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

} // namespace

bool DecodePcx(std::span<const std::uint8_t> data, Picture& out, std::string& error)
{
    ByteReader r(data);
    const std::uint8_t manufacturer = r.U8();
    r.U8();   // version
    const std::uint8_t encoding = r.U8();
    const std::uint8_t bitsPerPixel = r.U8();
    const std::uint16_t xMin = r.Le16(), yMin = r.Le16(), xMax = r.Le16(), yMax = r.Le16();
    const std::uint16_t hDpi = r.Le16(), vDpi = r.Le16();
    std::span<const std::uint8_t> headerPalette;
    r.Bytes(48, headerPalette);
    r.U8();   // reserved
    const std::uint8_t planes = r.U8();
    const std::uint16_t bytesPerLine = r.Le16();
    if (!r.Ok() || manufacturer != 10 || encoding > 1) {
        error = "Not a PCX file";
        return false;
    }

    // 1. Plane layouts that real files use.
    std::uint16_t outBpp = 0;
    if (bitsPerPixel == 1 && planes == 1)
        outBpp = 1;
    else if ((bitsPerPixel == 1 && planes >= 2 && planes <= 4) || (bitsPerPixel == 2 && planes == 1) ||
             (bitsPerPixel == 4 && planes == 1))
        outBpp = 4;
    else if (bitsPerPixel == 8 && planes == 1)
        outBpp = 8;
    else if (bitsPerPixel == 8 && (planes == 3 || planes == 4))
        outBpp = 24;
    if (!outBpp) {
        error = "Unsupported PCX bit depth";
        return false;
    }
    if (xMax < xMin || yMax < yMin) {
        error = "Invalid PCX size";
        return false;
    }
    const std::uint32_t w = std::uint32_t(xMax - xMin) + 1, h = std::uint32_t(yMax - yMin) + 1;
    if (!SizeAllowed(w, h)) {
        error = "Invalid PCX size";
        return false;
    }
    // A line holds the width's bytes, padded to an even count by most
    // writers and a little more by a few. A longer one would make the
    // buffer below follow the header's claim rather than the picture.
    const std::uint64_t lineNeed = (std::uint64_t(w) * bitsPerPixel + 7) / 8;
    if (bytesPerLine < lineNeed || bytesPerLine > lineNeed + kMaxLinePadding) {
        error = "Invalid PCX line length";
        return false;
    }

    // 2. Decompress all lines into one buffer, refusing first what the
    //    file cannot hold even at the longest runs.
    const std::uint64_t lineBytes = std::uint64_t(bytesPerLine) * planes;
    const std::uint64_t total = lineBytes * h;
    r.Seek(kHeaderSize);
    const std::uint64_t available = r.Remaining();
    if (total > (encoding ? available * kMaxRun : available)) {
        error = "PCX file is truncated";
        return false;
    }
    std::vector<std::uint8_t> raw;
    raw.reserve(std::size_t(total));
    if (!encoding) {
        std::span<const std::uint8_t> bytes;
        r.Bytes(total, bytes);
        raw.assign(bytes.begin(), bytes.end());
    } else {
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
    }

    if (!out.Create(w, h, outBpp)) {
        error = "Not enough memory for the PCX picture";
        return false;
    }
    if (hDpi > 0 && vDpi > 0) {
        out.dpiX = hDpi;
        out.dpiY = vDpi;
    }

    // 3. Palette: 16 colours in the header, 256 after the pixels, none
    //    for true colour. Two-colour files often leave the header palette
    //    empty and mean black and white.
    if (outBpp == 1 || outBpp == 4) {
        unsigned n = outBpp == 1 ? 2 : 16;
        for (unsigned i = 0; i < n; ++i)
            out.palette[i] = {headerPalette[3 * i], headerPalette[3 * i + 1], headerPalette[3 * i + 2]};
        if (outBpp == 1 && out.palette[0] == out.palette[1])
            out.palette[1] = {255, 255, 255};
    } else if (outBpp == 8) {
        if (data.size() >= kHeaderSize + kTrailingPalette && data[data.size() - kTrailingPalette] == kPaletteMarker) {
            const std::uint8_t* pal = data.data() + data.size() - 768;
            for (unsigned i = 0; i < 256; ++i)
                out.palette[i] = {pal[3 * i], pal[3 * i + 1], pal[3 * i + 2]};
        }
        // Without the palette the picture is grey, as Create made it.
    }

    // 4. Lines, top line first in the file.
    std::vector<std::uint8_t> alpha;
    if (outBpp == 24 && planes == 4)
        alpha.resize(std::size_t(w) * h);
    for (std::uint32_t line = 0; line < h; ++line) {
        const std::uint32_t y = h - 1 - line;
        const std::uint8_t* src = raw.data() + std::size_t(lineBytes) * line;
        std::uint8_t* dst = out.Row(y);
        if (outBpp == 1 || outBpp == 8) {
            std::copy(src, src + (std::size_t(w) * outBpp + 7) / 8, dst);
            if (outBpp == 1 && (w & 7))
                dst[w >> 3] &= std::uint8_t(0xFF00 >> (w & 7));   // no stray bits past the edge
        } else if (outBpp == 4) {
            for (std::uint32_t x = 0; x < w; ++x) {
                std::uint8_t index = 0;
                if (bitsPerPixel == 1) {
                    for (unsigned p = 0; p < planes; ++p)
                        index |= std::uint8_t(((src[p * bytesPerLine + (x >> 3)] >> (7 - (x & 7))) & 1) << p);
                } else if (bitsPerPixel == 2) {
                    index = (src[x >> 2] >> (6 - 2 * (x & 3))) & 3;
                } else {
                    index = (src[x >> 1] >> ((x & 1) ? 0 : 4)) & 15;
                }
                out.SetIndex(x, y, index);
            }
        } else {
            for (std::uint32_t x = 0; x < w; ++x) {
                dst[3 * x + 2] = src[x];
                dst[3 * x + 1] = src[bytesPerLine + x];
                dst[3 * x] = src[2 * bytesPerLine + x];
                if (planes == 4)
                    alpha[std::size_t(y) * w + x] = src[3 * bytesPerLine + x];
            }
        }
    }
    if (!alpha.empty() && std::any_of(alpha.begin(), alpha.end(), [](std::uint8_t a) { return a != 255; }) &&
        std::any_of(alpha.begin(), alpha.end(), [](std::uint8_t a) { return a != 0; }))
        out.alpha.swap(alpha);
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
