// BMP: the file header, then a DIB (imagekit/internal/dib.h).
#include <vector>

#include "imagekit/internal/byte_reader.h"
#include "imagekit/internal/codec.h"
#include "imagekit/internal/dib.h"
#include "imagekit/internal/file_writer.h"

namespace kit {

namespace {

// 'BM', the file size, a reserved word and the offset of the rows.
constexpr std::uint32_t kFileHeaderSize = 14;

} // namespace

bool DecodeBmp(std::span<const std::uint8_t> data, Picture& out, std::string& error)
{
    return DecodeBmpRows(data, out, error, nullptr);
}

bool DecodeBmpRows(std::span<const std::uint8_t> data, Picture& out, std::string& error, RowSink* sink)
{
    ByteReader r(data);
    std::uint8_t b = r.U8(), m = r.U8();
    r.Le32();   // file size, often wrong
    r.Le32();   // reserved
    std::uint32_t offBits = r.Le32();
    if (!r.Ok() || b != 'B' || m != 'M') {
        error = "Not a BMP file";
        return false;
    }
    DibSource source;
    source.data = data;
    source.headerOffset = kFileHeaderSize;
    source.pixelOffset = offBits;
    source.sink = sink;
    return DecodeDib(source, out, error);
}

// Palette depths and 24 bits are written as they are held. A picture with
// an alpha plane is written as 32 bits with an alpha mask (a V5 header),
// which keeps its transparency for readers that know it and shows the
// plain colours elsewhere.
bool EncodeBmp(const Picture& p, std::FILE* file, std::string& error)
{
    if (p.bpp != 1 && p.bpp != 4 && p.bpp != 8 && p.bpp != 24) {
        error = "Bit depth not supported by BMP";
        return false;
    }
    const bool withAlpha = p.HasAlpha();
    const std::uint16_t bpp = withAlpha ? 32 : p.bpp;
    const std::uint32_t headerSize = withAlpha ? kDibV5HeaderSize : kDibInfoHeaderSize;
    const std::uint32_t paletteBytes = bpp <= 8 ? 4u << bpp : 0;
    const std::uint64_t stride = ((std::uint64_t(p.width) * bpp + 31) / 32) * 4;
    const std::uint64_t imageBytes = stride * p.height;
    const std::uint64_t offBits = kFileHeaderSize + headerSize + paletteBytes;
    if (offBits + imageBytes > 0xFFFFFFFFull) {
        error = "Picture too large for BMP";
        return false;
    }
    auto ppm = [](std::int32_t dpi) { return dpi > 0 ? std::uint32_t(dpi / 0.0254 + 0.5) : 0u; };

    FileWriter w(file);
    w.U8('B');
    w.U8('M');
    w.Le32(std::uint32_t(offBits + imageBytes));
    w.Le32(0);
    w.Le32(std::uint32_t(offBits));
    w.Le32(headerSize);
    w.Le32(p.width);
    w.Le32(p.height);   // positive: bottom row first, as held
    w.Le16(1);
    w.Le16(bpp);
    w.Le32(withAlpha ? kDibBitfields : kDibRgb);
    w.Le32(std::uint32_t(imageBytes));
    w.Le32(ppm(p.dpiX));
    w.Le32(ppm(p.dpiY));
    w.Le32(bpp <= 8 ? 1u << bpp : 0);
    w.Le32(0);
    if (withAlpha) {
        w.Le32(0x00FF0000);   // red, green, blue and alpha masks
        w.Le32(0x0000FF00);
        w.Le32(0x000000FF);
        w.Le32(0xFF000000);
        w.Le32(0x73524742);   // 'sRGB' colour space
        w.Zeros(36 + 12);     // endpoints and gamma, unused with sRGB
        w.Le32(4);            // rendering intent: pictures
        w.Zeros(12);          // profile data, size, reserved
    }
    for (std::size_t i = 0; bpp <= 8 && i < (std::size_t(1) << bpp); ++i) {
        PaletteEntry e = i < p.palette.size() ? p.palette[i] : PaletteEntry{};
        std::uint8_t q[4] = {e.b, e.g, e.r, 0};
        w.Bytes(q, 4);
    }
    if (!withAlpha) {
        w.Bytes(p.bits.data(), p.bits.size());
    } else {
        std::vector<std::uint8_t> row(static_cast<std::size_t>(stride));
        for (std::uint32_t y = 0; y < p.height; ++y) {
            const std::uint8_t* a = p.alpha.data() + std::size_t(y) * p.width;
            for (std::uint32_t x = 0; x < p.width; ++x) {
                PaletteEntry c = p.GetColor(x, y);
                std::uint8_t* q = row.data() + std::size_t(x) * 4;
                q[0] = c.b;
                q[1] = c.g;
                q[2] = c.r;
                q[3] = a[x];
            }
            w.Bytes(row.data(), row.size());
        }
    }
    if (!w.Ok()) {
        error = "Can't write the BMP file";
        return false;
    }
    return true;
}

} // namespace kit
