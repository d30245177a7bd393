// WBMP (wireless bitmap), type 0: black and white, no compression, rows
// top down, sizes as variable-length integers.
#include <algorithm>
#include <vector>

#include "imagekit/internal/byte_reader.h"
#include "imagekit/internal/codec.h"
#include "imagekit/internal/file_writer.h"
#include "imagekit/internal/limits.h"

namespace kit {

namespace {

// Seven bits per byte, high bit set on all but the last. Five bytes hold
// any 32-bit value; longer numbers are not sizes of real pictures.
bool ReadVarInt(ByteReader& r, std::uint64_t& value)
{
    value = 0;
    for (int i = 0; i < 5; ++i) {
        std::uint8_t b = r.U8();
        if (!r.Ok())
            return false;
        value = (value << 7) | (b & 0x7F);
        if (!(b & 0x80))
            return true;
    }
    return false;
}

void WriteVarInt(FileWriter& w, std::uint32_t value)
{
    std::uint8_t buf[5];
    int n = 0;
    do {
        buf[n++] = std::uint8_t(value & 0x7F);
        value >>= 7;
    } while (value);
    while (n > 1)
        w.U8(buf[--n] | 0x80);
    w.U8(buf[0]);
}

unsigned Brightness(const PaletteEntry& c) { return 299u * c.r + 587u * c.g + 114u * c.b; }

} // namespace

bool DecodeWbmp(std::span<const std::uint8_t> data, Picture& out, std::string& error)
{
    ByteReader r(data);
    std::uint64_t type = 0, width = 0, height = 0;
    if (!ReadVarInt(r, type) || type != 0) {
        error = "Unsupported WBMP type";
        return false;
    }
    // The fixed header byte: extension headers (high bit) are not used by type 0.
    std::uint8_t fixed = r.U8();
    if (!r.Ok() || (fixed & 0x80)) {
        error = "Unsupported WBMP header";
        return false;
    }
    if (!ReadVarInt(r, width) || !ReadVarInt(r, height)) {
        error = "WBMP header is truncated";
        return false;
    }
    if (!SizeAllowed(width, height)) {
        error = "Invalid WBMP size";
        return false;
    }
    const std::uint64_t rowBytes = (width + 7) / 8;
    if (rowBytes * height > r.Remaining()) {
        error = "WBMP file is truncated";
        return false;
    }
    if (!out.Create(std::uint32_t(width), std::uint32_t(height), 1)) {
        error = "Not enough memory for the WBMP picture";
        return false;
    }
    // Set bits are white, which is index 1 of the black-and-white palette.
    out.palette[0] = {0, 0, 0};
    out.palette[1] = {255, 255, 255};
    for (std::uint32_t line = 0; line < out.height; ++line) {
        std::span<const std::uint8_t> bytes;
        r.Bytes(rowBytes, bytes);
        std::uint8_t* dst = out.Row(out.height - 1 - line);
        std::copy(bytes.begin(), bytes.end(), dst);
        if (width & 7)
            dst[rowBytes - 1] &= std::uint8_t(0xFF00 >> (width & 7));
    }
    return true;
}

bool EncodeWbmp(const Picture& p, std::FILE* file, std::string& error)
{
    if (p.bpp != 1) {
        error = "Can't save this image as WBMP";
        return false;
    }
    // WBMP has no palette: the brighter entry becomes white.
    const bool invert = p.palette.size() >= 2 && Brightness(p.palette[0]) > Brightness(p.palette[1]);
    FileWriter w(file);
    WriteVarInt(w, 0);   // type 0
    w.U8(0);             // fixed header
    WriteVarInt(w, p.width);
    WriteVarInt(w, p.height);
    const std::size_t rowBytes = (std::size_t(p.width) + 7) / 8;
    std::vector<std::uint8_t> row(rowBytes);
    for (std::uint32_t line = 0; line < p.height; ++line) {
        const std::uint8_t* src = p.Row(p.height - 1 - line);
        for (std::size_t i = 0; i < rowBytes; ++i)
            row[i] = invert ? std::uint8_t(~src[i]) : src[i];
        if (p.width & 7)
            row[rowBytes - 1] &= std::uint8_t(0xFF00 >> (p.width & 7));
        w.Bytes(row.data(), rowBytes);
    }
    if (!w.Ok()) {
        error = "Can't write the WBMP file";
        return false;
    }
    return true;
}

} // namespace kit
