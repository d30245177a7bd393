#include "imagekit/internal/copy_prep.h"

#include <cstring>
#include <new>

namespace kit {

namespace {

constexpr std::uint8_t kExifId[] = {'E', 'x', 'i', 'f', 0, 0};
constexpr std::uint16_t kTagGpsIfd = 0x8825;
constexpr std::size_t kIfdEntryBytes = 12;
constexpr std::uint8_t kWhite = 255;

// Bytes per value of each TIFF field type (1 BYTE .. 12 DOUBLE); 0 unknown.
std::size_t TypeBytes(std::uint16_t type)
{
    constexpr std::uint8_t kBytes[] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8};
    return type < sizeof kBytes ? kBytes[type] : 0;
}

// The TIFF data of an EXIF block with its byte order; every read is
// checked against the block's end.
struct Tiff {
    std::uint8_t* data;
    std::size_t size;
    bool little;

    bool Has(std::size_t at, std::size_t n) const { return at <= size && n <= size - at; }
    std::uint16_t U16(std::size_t at) const
    {
        return std::uint16_t(little ? data[at] | (data[at + 1] << 8) : (data[at] << 8) | data[at + 1]);
    }
    std::uint32_t U32(std::size_t at) const
    {
        return little ? std::uint32_t(U16(at)) | (std::uint32_t(U16(at + 2)) << 16)
                      : (std::uint32_t(U16(at)) << 16) | U16(at + 2);
    }
    void Zero(std::size_t at, std::size_t n) { std::memset(data + at, 0, n); }
};

// Zeroes the GPS IFD at `ifd` and every value it points to; false when the
// IFD runs past the block.
bool ZeroGpsIfd(Tiff& t, std::size_t ifd)
{
    if (!t.Has(ifd, 2))
        return false;
    const std::size_t count = t.U16(ifd);
    const std::size_t bytes = 2 + count * kIfdEntryBytes + 4;
    if (!t.Has(ifd, bytes))
        return false;
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t entry = ifd + 2 + i * kIfdEntryBytes;
        const std::uint64_t valueBytes = std::uint64_t(TypeBytes(t.U16(entry + 2))) * t.U32(entry + 4);
        if (valueBytes > 4) {
            const std::size_t at = t.U32(entry + 8);
            if (!t.Has(at, std::size_t(valueBytes)))
                return false;
            t.Zero(at, std::size_t(valueBytes));
        }
    }
    t.Zero(ifd, bytes);
    return true;
}

// A palette picture as 24 bits, its alpha plane kept; a transparent index
// becomes alpha 0 where the writer stores alpha, white where it does not.
bool ToTrueColour(Picture& p, bool writerHasAlpha)
{
    Picture out;
    if (!out.Create(p.width, p.height, 24))
        return false;
    const bool indexAlpha = p.transparentIndex >= 0 && writerHasAlpha;
    if (indexAlpha && p.alpha.empty())
        out.alpha.assign(std::size_t(p.width) * p.height, 255);
    else
        out.alpha = std::move(p.alpha);
    for (std::uint32_t y = 0; y < p.height; ++y) {
        std::uint8_t* row = out.Row(y);
        for (std::uint32_t x = 0; x < p.width; ++x) {
            PaletteEntry c = p.GetColor(x, y);
            if (p.transparentIndex >= 0 && p.GetIndex(x, y) == p.transparentIndex) {
                if (indexAlpha)
                    out.alpha[std::size_t(y) * p.width + x] = 0;
                else
                    c = {kWhite, kWhite, kWhite};
            }
            row[3 * x] = c.b;
            row[3 * x + 1] = c.g;
            row[3 * x + 2] = c.r;
        }
    }
    p.bits = std::move(out.bits);
    p.alpha = std::move(out.alpha);
    p.palette.clear();
    p.transparentIndex = -1;
    p.bpp = 24;
    return true;
}

// Each 24-bit pixel over white by its alpha; the alpha plane goes.
void ComposeOntoWhite(Picture& p)
{
    for (std::uint32_t y = 0; y < p.height; ++y) {
        std::uint8_t* row = p.Row(y);
        const std::uint8_t* a = p.alpha.data() + std::size_t(y) * p.width;
        for (std::uint32_t x = 0; x < p.width; ++x)
            for (int c = 0; c < 3; ++c) {
                const unsigned v = row[3 * x + c] * unsigned(a[x]) + kWhite * unsigned(255 - a[x]);
                row[3 * x + c] = std::uint8_t((v + 127) / 255);
            }
    }
    p.alpha.clear();
}

// The transparent colour of a 24-bit picture painted white.
void WhitenTransparentColour(Picture& p)
{
    const PaletteEntry key = p.transparentColor;
    for (std::uint32_t y = 0; y < p.height; ++y) {
        std::uint8_t* row = p.Row(y);
        for (std::uint32_t x = 0; x < p.width; ++x)
            if (row[3 * x] == key.b && row[3 * x + 1] == key.g && row[3 * x + 2] == key.r)
                row[3 * x] = row[3 * x + 1] = row[3 * x + 2] = kWhite;
    }
    p.hasTransparentColor = false;
}

// Alpha 0 where the 24-bit picture has its transparent colour, else 255.
void AlphaFromTransparentColour(Picture& p)
{
    const PaletteEntry key = p.transparentColor;
    p.alpha.assign(std::size_t(p.width) * p.height, 255);
    for (std::uint32_t y = 0; y < p.height; ++y) {
        const std::uint8_t* row = p.Row(y);
        for (std::uint32_t x = 0; x < p.width; ++x)
            if (row[3 * x] == key.b && row[3 * x + 1] == key.g && row[3 * x + 2] == key.r)
                p.alpha[std::size_t(y) * p.width + x] = 0;
    }
    p.hasTransparentColor = false;
}

// Black and white by brightness (ITU-R 601 weights), white above the middle;
// palette entry 0 black, 1 white.
bool ToBlackAndWhite(Picture& p)
{
    Picture out;
    if (!out.Create(p.width, p.height, 1))
        return false;
    out.palette = {{0, 0, 0}, {kWhite, kWhite, kWhite}};
    for (std::uint32_t y = 0; y < p.height; ++y)
        for (std::uint32_t x = 0; x < p.width; ++x) {
            const PaletteEntry c = p.GetColor(x, y);
            const unsigned luma = 299u * c.r + 587u * c.g + 114u * c.b;
            out.SetIndex(x, y, luma >= 128u * 1000u ? 1 : 0);
        }
    p.bits = std::move(out.bits);
    p.palette = std::move(out.palette);
    p.bpp = 1;
    p.transparentIndex = -1;
    return true;
}

bool WriterTakes(const Picture& p, const FormatInfo& target)
{
    switch (p.bpp) {
    case 1:
        return target.writerDepths & kWrites1;
    case 4:
        return target.writerDepths & kWrites4;
    case 8:
        return (target.writerDepths & kWrites8) || ((target.writerDepths & kWrites8Grey) && p.IsGreyPalette());
    default:
        return target.writerDepths & kWrites24;
    }
}

} // namespace

void RemoveExifLocation(std::vector<std::uint8_t>& exif)
{
    if (exif.size() < sizeof kExifId + 8 || std::memcmp(exif.data(), kExifId, sizeof kExifId) != 0)
        return;
    Tiff t{exif.data() + sizeof kExifId, exif.size() - sizeof kExifId, exif[sizeof kExifId] == 'I'};
    if (t.data[0] != t.data[1] || (t.data[0] != 'I' && t.data[0] != 'M'))
        return;
    const std::size_t ifd = t.U32(4);
    if (!t.Has(ifd, 2))
        return;
    const std::size_t count = t.U16(ifd);
    // The entries and the next IFD's offset that follows them.
    if (!t.Has(ifd, 2 + count * kIfdEntryBytes + 4))
        return;
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t entry = ifd + 2 + i * kIfdEntryBytes;
        if (t.U16(entry) != kTagGpsIfd)
            continue;
        // A location we cannot zero must not be kept behind a removed pointer.
        if (!ZeroGpsIfd(t, t.U32(entry + 8))) {
            exif.clear();
            return;
        }
        // The later entries and the next IFD's offset move up one entry.
        const std::size_t end = ifd + 2 + count * kIfdEntryBytes + 4;
        std::memmove(t.data + entry, t.data + entry + kIfdEntryBytes, end - entry - kIfdEntryBytes);
        t.Zero(end - kIfdEntryBytes, kIfdEntryBytes);
        const std::size_t left = count - 1;
        t.data[ifd] = std::uint8_t(t.little ? left & 0xFF : left >> 8);
        t.data[ifd + 1] = std::uint8_t(t.little ? left >> 8 : left & 0xFF);
        return;
    }
}

bool FitForWriter(Picture& p, const FormatInfo& target)
{
    try {
        // Palette pictures with transparency (few writers keep a transparent
        // index or alpha beside a palette), or of a depth the writer does
        // not take, go to 24 bits first.
        const bool paletteAlpha = p.bpp <= 8 && (p.HasAlpha() || p.transparentIndex >= 0);
        if (p.bpp <= 8 && (paletteAlpha || (!WriterTakes(p, target) && (target.writerDepths & kWrites24))))
            if (!ToTrueColour(p, target.hasAlpha))
                return false;
        // A transparent colour (a palette's transparent index, resampled)
        // becomes alpha: not every writer with alpha knows such a colour.
        if (target.hasAlpha && p.bpp == 24 && p.hasTransparentColor && !p.HasAlpha())
            AlphaFromTransparentColour(p);
        if (!target.hasAlpha) {
            if (p.bpp == 24 && p.HasAlpha())
                ComposeOntoWhite(p);
            if (p.bpp == 24 && p.hasTransparentColor)
                WhitenTransparentColour(p);
            p.alpha.clear();
            p.hasTransparentColor = false;
        }
        if (!WriterTakes(p, target) && (target.writerDepths & kWrites1))
            return ToBlackAndWhite(p);
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

} // namespace kit
