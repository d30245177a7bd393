/*
 * Finds a JPEG's first EXIF block, its frame size and the EXIF thumbnail by walking marker
 * segments from the start of the data. ReadJpegHead reads segments one after another until a frame
 * header, start of scan, end of image or the end of the bytes. It hands the EXIF body, minus its
 * six-byte id, to ExifThumbnail. ExifThumbnail follows IFD0's link to IFD1 and reads the
 * thumbnail's offset and length through Tiff, whose every read is bounds-checked.
 */
#include "imagekit/codecs/embedded_thumbnail.h"

#include <algorithm>

#include "imagekit/internal/byte_reader.h"

namespace kit {
namespace {

// JPEG markers, after their 0xFF.
constexpr std::uint8_t kSoi = 0xD8;
constexpr std::uint8_t kEoi = 0xD9;
constexpr std::uint8_t kSos = 0xDA;
constexpr std::uint8_t kApp1 = 0xE1;
constexpr std::uint8_t kTem = 0x01;
constexpr std::uint8_t kRst0 = 0xD0, kRst7 = 0xD7;
constexpr std::uint8_t kSof0 = 0xC0, kSof15 = 0xCF;
// In the SOF range but no frame header: Huffman tables, JPG extension, arithmetic conditioning.
constexpr std::uint8_t kDht = 0xC4, kJpg = 0xC8, kDac = 0xCC;

constexpr std::uint8_t kExifId[6] = {'E', 'x', 'i', 'f', 0, 0};

// TIFF tags of the thumbnail's IFD.
constexpr std::uint16_t kTagThumbnailOffset = 0x0201;   // JPEGInterchangeFormat
constexpr std::uint16_t kTagThumbnailLength = 0x0202;   // JPEGInterchangeFormatLength
constexpr std::uint16_t kTypeShort = 3, kTypeLong = 4;
constexpr std::size_t kIfdEntryBytes = 12;

// Reads TIFF numbers in the block's own byte order.
struct Tiff {
    std::span<const std::uint8_t> data;
    bool little = true;
    bool Read16(std::uint64_t at, std::uint16_t& v) const
    {
        if (at + 2 > data.size())
            return false;
        // "MM" data puts the high byte first: bytes 0x12 0x34 read as 0x3412 when little-endian
        // and 0x1234 when big-endian.
        v = little ? std::uint16_t(data[at] | data[at + 1] << 8) : std::uint16_t(data[at] << 8 | data[at + 1]);
        return true;
    }
    bool Read32(std::uint64_t at, std::uint32_t& v) const
    {
        std::uint16_t a, b;
        if (!Read16(at, a) || !Read16(at + 2, b))
            return false;
        // The two 16-bit halves are joined in the same byte order, and a read that would pass the
        // end fails instead.
        v = little ? std::uint32_t(a) | std::uint32_t(b) << 16 : std::uint32_t(a) << 16 | b;
        return true;
    }
};

std::span<const std::uint8_t> ExifThumbnail(std::span<const std::uint8_t> tiffData)
{
    // "II" or "MM" marks the byte order; 8 bytes cover that mark, the magic number (not checked)
    // and IFD0's offset.
    if (tiffData.size() < 8 || tiffData[0] != tiffData[1] || (tiffData[0] != 'I' && tiffData[0] != 'M'))
        return {};
    const Tiff tiff{tiffData, tiffData[0] == 'I'};
    std::uint32_t ifd0 = 0, ifd1 = 0;
    std::uint16_t count0 = 0;
    // IFD1's offset follows IFD0's entries: a 2-byte count, then 12 bytes per entry. IFD0 at 8
    // with 5 entries puts the link at 8 + 2 + 60 = 70. A link of 0 means there is no thumbnail
    // IFD.
    if (!tiff.Read32(4, ifd0) || !tiff.Read16(ifd0, count0)
        || !tiff.Read32(std::uint64_t(ifd0) + 2 + kIfdEntryBytes * count0, ifd1) || ifd1 == 0)
        return {};
    std::uint16_t count1 = 0;
    if (!tiff.Read16(ifd1, count1))
        return {};
    std::uint32_t offset = 0, length = 0;
    for (std::uint16_t i = 0; i < count1; ++i) {
        const std::uint64_t entry = std::uint64_t(ifd1) + 2 + kIfdEntryBytes * i;
        std::uint16_t tag = 0, type = 0;
        std::uint32_t value = 0;
        if (!tiff.Read16(entry, tag) || !tiff.Read16(entry + 2, type))
            return {};
        // Only SHORT and LONG entries carry a usable value, taken from the field at +8; other
        // types are skipped.
        if (type == kTypeLong) {
            if (!tiff.Read32(entry + 8, value))
                return {};
        } else if (type == kTypeShort) {
            std::uint16_t shortValue = 0;
            if (!tiff.Read16(entry + 8, shortValue))
                return {};
            value = shortValue;
        } else {
            continue;
        }
        if (tag == kTagThumbnailOffset)
            offset = value;
        else if (tag == kTagThumbnailLength)
            length = value;
    }
    // Both tags must be present and nonzero, and the thumbnail must lie wholly inside the TIFF
    // data, counted from its header.
    if (offset == 0 || length == 0 || std::uint64_t(offset) + length > tiffData.size())
        return {};
    return tiffData.subspan(offset, length);
}

} // namespace

JpegHead ReadJpegHead(std::span<const std::uint8_t> head)
{
    JpegHead result;
    ByteReader r(head);
    if (r.U8() != 0xFF || r.U8() != kSoi)
        return result;
    // Four bytes are needed for a marker pair and a length.
    while (r.Ok() && r.Remaining() >= 4) {
        if (r.U8() != 0xFF)
            return result;
        std::uint8_t marker = r.U8();
        // Any run of 0xFF fill bytes may come before the marker code.
        while (marker == 0xFF && r.Ok())   // fill bytes
            marker = r.U8();
        if (!r.Ok() || marker == kEoi || marker == kSos)
            return result;
        if (marker == kTem || (marker >= kRst0 && marker <= kRst7))
            continue;   // markers without a length
        // The big-endian length counts its own two bytes; a value under 2, or a body past the end,
        // stops the walk.
        const std::uint16_t length = std::uint16_t(r.U8() << 8 | r.U8());
        std::span<const std::uint8_t> body;
        if (length < 2 || !r.Bytes(length - 2u, body))
            return result;
        // Only the first EXIF APP1 block is kept, and its body must be longer than the six-byte
        // id.
        if (marker == kApp1 && result.exif.empty() && body.size() > sizeof kExifId
            && std::equal(kExifId, kExifId + sizeof kExifId, body.begin())) {
            result.exif = body;
            result.thumbnail = ExifThumbnail(body.subspan(sizeof kExifId));
        } else if (marker >= kSof0 && marker <= kSof15 && marker != kDht && marker != kJpg && marker != kDac) {
            // Precision, then height and width.
            if (body.size() >= 5) {
                result.height = std::uint32_t(body[1] << 8 | body[2]);
                result.width = std::uint32_t(body[3] << 8 | body[4]);
            }
            // The walk ends at the first frame header, even one too short to give a size.
            return result;
        }
    }
    return result;
}

} // namespace kit
