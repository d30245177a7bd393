// TIFF through libtiff, which returns errors instead of jumping, so no
// setjmp here. The common layouts (bilevel, grey, palette, RGB and RGBA in
// 8 or 16 bits, strips or tiles, any compression, and JPEG's YCbCr) are
// read sample by sample; everything else (other YCbCr, CMYK, Lab, separate
// planes, odd depths) goes through libtiff's RGBA reader. Only the first
// page is read. A picture beyond the kit's limit is read only in strips,
// one at a time, into a sink that shrinks it.
//
// A header costs a few bytes to write and can declare a picture of a
// gigabyte. Before anything is allocated for the pixels, the file must be
// able to hold them (DataCanFillPicture); the rows then take memory only
// as they arrive.
#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <sys/stat.h>
#include <vector>

#include <tiffio.h>

#include "imagekit/LoadStop.h"
#include "imagekit/codecs/pixel_rows.h"
#include "imagekit/internal/codec.h"
#include "imagekit/internal/limits.h"

namespace kit {
namespace {

// Largest single allocation libtiff may make for us: a whole-picture strip
// of the largest picture at 4 bytes per pixel. Lying size tags beyond this
// fail instead of taking memory.
constexpr tmsize_t kMaxLibraryAlloc = tmsize_t(kMaxPixels * 4);

// Real tiles are 16 to 1024 pixels square; a tile tag claiming more than
// this is refused before its buffer is allocated.
constexpr std::uint64_t kMaxTilePixels = std::uint64_t(1) << 24;

struct TiffMessages {
    char error[200] = {};
};

int OnTiffError(TIFF*, void* user, const char* module, const char* fmt, va_list ap)
{
    auto* m = static_cast<TiffMessages*>(user);
    if (m->error[0] == 0) {
        char text[160];
        std::vsnprintf(text, sizeof text, fmt, ap);
        (void)module;
        std::snprintf(m->error, sizeof m->error, "TIFF: %s", text);
    }
    return 1; // handled: nothing reaches libtiff's default stderr handler
}

int OnTiffWarning(TIFF*, void*, const char*, const char*, va_list)
{
    return 1;
}

class TiffOptions {
public:
    explicit TiffOptions(TiffMessages& m) : m_opts(TIFFOpenOptionsAlloc())
    {
        if (!m_opts)
            return;
        TIFFOpenOptionsSetMaxSingleMemAlloc(m_opts, kMaxLibraryAlloc);
        TIFFOpenOptionsSetErrorHandlerExtR(m_opts, OnTiffError, &m);
        TIFFOpenOptionsSetWarningHandlerExtR(m_opts, OnTiffWarning, &m);
    }
    ~TiffOptions() { TIFFOpenOptionsFree(m_opts); }
    TiffOptions(const TiffOptions&) = delete;
    TiffOptions& operator=(const TiffOptions&) = delete;
    TIFFOpenOptions* get() const { return m_opts; }

private:
    TIFFOpenOptions* m_opts;
};

class TiffHandle {
public:
    explicit TiffHandle(TIFF* t) : m_tif(t) {}
    ~TiffHandle()
    {
        if (m_tif)
            TIFFClose(m_tif);
    }
    TiffHandle(const TiffHandle&) = delete;
    TiffHandle& operator=(const TiffHandle&) = delete;
    TIFF* get() const { return m_tif; }
    // Closes now (flushing a file being written).
    void Close()
    {
        if (m_tif)
            TIFFClose(m_tif);
        m_tif = nullptr;
    }

private:
    TIFF* m_tif;
};

// ---------------------------------------------------------------- memory source

struct MemorySource {
    const std::uint8_t* data;
    std::uint64_t size;
    std::uint64_t pos;
};

tmsize_t MemRead(thandle_t h, void* buf, tmsize_t n)
{
    auto* s = static_cast<MemorySource*>(h);
    if (n <= 0 || s->pos >= s->size)
        return 0;
    const std::uint64_t take = std::uint64_t(n) < s->size - s->pos ? std::uint64_t(n) : s->size - s->pos;
    std::memcpy(buf, s->data + s->pos, take);
    s->pos += take;
    return tmsize_t(take);
}

tmsize_t MemWrite(thandle_t, void*, tmsize_t)
{
    return -1;
}

toff_t MemSeek(thandle_t h, toff_t off, int whence)
{
    auto* s = static_cast<MemorySource*>(h);
    std::uint64_t base;
    switch (whence) {
    case SEEK_SET: base = 0; break;
    case SEEK_CUR: base = s->pos; break;
    case SEEK_END: base = s->size; break;
    default: return toff_t(-1);
    }
    // Offsets are unsigned: libtiff passes a backward move as a wrapped value.
    const std::uint64_t target = base + off;
    if (target > std::uint64_t(INT64_MAX))
        return toff_t(-1);
    s->pos = target;
    return target;
}

int NoClose(thandle_t)
{
    return 0;
}

toff_t MemSize(thandle_t h)
{
    return static_cast<MemorySource*>(h)->size;
}

int NoMap(thandle_t, void**, toff_t*)
{
    return 0;
}

void NoUnmap(thandle_t, void*, toff_t) {}

// ---------------------------------------------------------------- reading

struct Layout {
    std::uint32_t width = 0, height = 0;
    std::uint16_t bps = 1, spp = 1, photometric = 0, planar = PLANARCONFIG_CONTIG;
    std::uint16_t sampleFormat = SAMPLEFORMAT_UINT, orientation = ORIENTATION_TOPLEFT;
    std::uint16_t compression = COMPRESSION_NONE;
    bool hasPhotometric = false;
    int alphaKind = 0;      // EXTRASAMPLE_ASSOCALPHA / UNASSALPHA of sample 'alphaSample', or 0
    std::uint16_t colourSamples = 1;
};

bool ReadLayout(TIFF* tif, Layout& l)
{
    if (!TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &l.width) || !TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &l.height))
        return false;
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &l.bps);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &l.spp);
    TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &l.planar);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &l.sampleFormat);
    TIFFGetFieldDefaulted(tif, TIFFTAG_ORIENTATION, &l.orientation);
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &l.compression);
    l.hasPhotometric = TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &l.photometric) != 0;
    if (!l.hasPhotometric)
        l.photometric = l.spp >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK;
    // JPEG-compressed YCbCr comes out of libjpeg as RGB when asked, as
    // libtiff's own RGBA reader asks: such files (nearly every JPEG TIFF)
    // are then read sample by sample, and in strips can stream.
    if (l.compression == COMPRESSION_JPEG && l.photometric == PHOTOMETRIC_YCBCR && l.planar == PLANARCONFIG_CONTIG
        && l.spp == 3 && l.bps == 8 && TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB))
        l.photometric = PHOTOMETRIC_RGB;

    std::uint16_t extraCount = 0;
    std::uint16_t* extra = nullptr;
    TIFFGetFieldDefaulted(tif, TIFFTAG_EXTRASAMPLES, &extraCount, &extra);
    l.colourSamples = l.photometric == PHOTOMETRIC_RGB ? 3 : 1;
    if (l.spp > l.colourSamples) {
        // As libtiff's own reader: four RGB samples with no ExtraSamples tag
        // carry associated alpha.
        if (extraCount > 0 && extra)
            l.alphaKind = extra[0] == EXTRASAMPLE_ASSOCALPHA || extra[0] == EXTRASAMPLE_UNASSALPHA ? extra[0] : 0;
        else if (extraCount == 0 && l.spp == 4 && l.photometric == PHOTOMETRIC_RGB)
            l.alphaKind = EXTRASAMPLE_ASSOCALPHA;
    }
    return true;
}

// The layouts read sample by sample; everything else goes through RGBA.
bool IsDirect(const Layout& l)
{
    if (l.sampleFormat != SAMPLEFORMAT_UINT && l.sampleFormat != SAMPLEFORMAT_VOID)
        return false;
    if (l.planar != PLANARCONFIG_CONTIG && l.spp > 1)
        return false;
    if (l.compression == COMPRESSION_OJPEG)
        return false;
    switch (l.photometric) {
    case PHOTOMETRIC_MINISBLACK:
    case PHOTOMETRIC_MINISWHITE:
        if (l.spp == 1)
            return l.bps == 1 || l.bps == 2 || l.bps == 4 || l.bps == 8 || l.bps == 16;
        return l.spp == 2 && (l.bps == 8 || l.bps == 16);
    case PHOTOMETRIC_PALETTE:
        return l.spp == 1 && (l.bps == 1 || l.bps == 2 || l.bps == 4 || l.bps == 8);
    case PHOTOMETRIC_RGB:
        return l.spp >= 3 && (l.bps == 8 || l.bps == 16);
    default:
        return false;
    }
}

// Whether the direct layouts carry an alpha sample the picture keeps.
bool HasAlphaSample(const Layout& l)
{
    return l.alphaKind && l.spp > l.colourSamples;
}

// ---------------------------------------------------------------- what the file can hold

// The most bytes that one stored byte can decode to under a compression
// scheme, or 0 where no bound holds: libjpeg makes up the rest of a cut
// stream, and LZMA, ZSTD, WebP and the like outdo any figure worth keeping.
std::uint64_t BestExpansion(std::uint16_t compression, std::uint32_t width)
{
    switch (compression) {
    case COMPRESSION_NONE:
        return 1;
    case COMPRESSION_PACKBITS:
        return 64; // two bytes repeat one byte 128 times
    case COMPRESSION_LZW:
        // A code takes at least 9 bits and stands for one string of
        // libtiff's table of 5,119 entries, each one byte longer than the
        // entry it extends.
        return 5120 * 8 / 9;
    case COMPRESSION_DEFLATE:
    case COMPRESSION_ADOBE_DEFLATE:
        return 1032; // zlib's own figure
    case COMPRESSION_CCITTRLE:
    case COMPRESSION_CCITTRLEW:
    case COMPRESSION_CCITTFAX3:
    case COMPRESSION_CCITTFAX4:
        // A row that repeats the one above costs one bit in two-dimensional
        // coding; one-dimensional coding spends 12 bits on 2,560 pixels.
        return std::max<std::uint64_t>((std::uint64_t(width) + 7) / 8 * 8, 256);
    default:
        return 0;
    }
}

// A picture beyond the kit's limit is only ever shrunk as it is read, but
// reading it still takes time for every pixel declared. Under a compression
// with no bound of its own (JPEG, LZMA, ZSTD, ...) it must then not claim
// more than deflate's best ratio: JPEG's floor of two bits per 8 x 8 block
// stays well within that, and a small file cannot keep the reader busy for
// a gigapixel.
constexpr std::uint64_t kMaxExpansionBeyondLimit = 1032;

// Whether the strips or tiles can decode to the picture the header
// declares: the bytes they hold (each cut at the end of the file, and all
// together no more than the file) at the best ratio their compression
// allows. A picture that fails this cannot be read to its end, so no memory
// is spent on it.
bool DataCanFillPicture(TIFF* tif, const Layout& l, std::uint64_t fileSize, bool beyondLimit)
{
    std::uint64_t expansion = BestExpansion(l.compression, l.width);
    if (expansion == 0 && beyondLimit)
        expansion = kMaxExpansionBeyondLimit;
    if (expansion == 0)
        return true;
    const std::uint64_t planes = l.planar == PLANARCONFIG_SEPARATE ? l.spp : 1;
    const std::uint64_t need = TIFFVStripSize64(tif, l.height) * planes;
    const std::uint32_t count = TIFFIsTiled(tif) ? TIFFNumberOfTiles(tif) : TIFFNumberOfStrips(tif);
    std::uint64_t stored = 0;
    for (std::uint32_t i = 0; i < count && stored < fileSize; ++i) {
        int err = 0;
        const std::uint64_t offset = TIFFGetStrileOffsetWithErr(tif, i, &err);
        const std::uint64_t bytes = TIFFGetStrileByteCountWithErr(tif, i, &err);
        if (!err && offset < fileSize)
            stored += std::min(bytes, fileSize - offset);
    }
    // Files are read whole up to 2^30 bytes and expansions stop at 2^18: no overflow.
    return std::min(stored, fileSize) * expansion >= need;
}

// ---------------------------------------------------------------- rows as they arrive

// The picture's rows are kept in the order the file stores them, and each
// is allocated when it arrives: a file whose data ends early never has the
// rest of its picture in memory. Room for the whole picture is reserved
// first (the file has shown it can fill it); that costs address space only
// until rows are written into it.
bool ReserveRows(Picture& out, std::uint32_t width, std::uint32_t height, std::uint16_t bpp, bool alpha)
{
    out.width = width;
    out.height = height;
    out.bpp = bpp;
    try {
        out.bits.reserve(out.Stride() * height);
        if (alpha)
            out.alpha.reserve(std::size_t(width) * height);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

// A zeroed row after those already read, and its alpha row when `alpha`
// asks for one.
std::uint8_t* AppendRow(Picture& out, std::uint8_t** alpha)
{
    const std::size_t stride = out.Stride();
    out.bits.resize(out.bits.size() + stride); // left as it comes: cleared below
    std::uint8_t* row = out.bits.data() + out.bits.size() - stride;
    std::memset(row, 0, stride);
    if (alpha) {
        out.alpha.resize(out.alpha.size() + out.width);
        *alpha = out.alpha.data() + out.alpha.size() - out.width;
    }
    return row;
}

// One decoded scanline into a picture row of `out`'s width and depth, and
// its alpha values when `alpha` is given.
void ConvertScanline(const Layout& l, const std::uint8_t* in, const Picture& out, std::uint8_t* row,
                     std::uint8_t* alpha)
{
    const std::uint32_t w = out.width;
    const bool invert = l.photometric == PHOTOMETRIC_MINISWHITE;
    // 16-bit samples arrive in host order; the high byte is the 8-bit value.
    auto sample = [&](std::size_t i) -> unsigned {
        if (l.bps == 16) {
            std::uint16_t v;
            std::memcpy(&v, in + 2 * i, 2);
            return v >> 8;
        }
        return in[i];
    };

    if (l.spp == 1 && (l.bps == 1 || l.bps == 4 || l.bps == 8) && out.bpp == l.bps && !(invert && l.bps != 1)) {
        std::memcpy(row, in, (std::size_t(w) * l.bps + 7) / 8);
        return;
    }
    if (l.spp == 1 && l.bps == 2) {
        for (std::uint32_t x = 0; x < w; ++x) {
            unsigned v = (in[x / 4] >> (6 - 2 * (x & 3))) & 3;
            if (invert)
                v = 3 - v;
            const unsigned nibble = l.photometric == PHOTOMETRIC_PALETTE ? v : v * 5; // grey: 0, 5, 10, 15 of 15
            row[x / 2] = std::uint8_t(x & 1 ? (row[x / 2] & 0xF0) | nibble : nibble << 4);
        }
        return;
    }
    if (l.spp == 1 && l.bps == 4) { // inverted grey
        for (std::size_t i = 0; i < (std::size_t(w) + 1) / 2; ++i)
            row[i] = std::uint8_t(~in[i]);
        return;
    }
    if (l.spp <= 2 && l.photometric != PHOTOMETRIC_RGB) { // 8 or 16-bit grey, maybe with alpha
        for (std::uint32_t x = 0; x < w; ++x) {
            unsigned v = sample(std::size_t(x) * l.spp);
            if (invert)
                v = 255 - v;
            if (alpha) {
                const unsigned a = sample(std::size_t(x) * l.spp + 1);
                alpha[x] = std::uint8_t(a);
                if (l.alphaKind == EXTRASAMPLE_ASSOCALPHA)
                    v = rows::Unpremultiply(v, a);
            }
            row[x] = std::uint8_t(v);
        }
        return;
    }
    for (std::uint32_t x = 0; x < w; ++x) { // RGB, maybe with alpha
        const std::size_t s = std::size_t(x) * l.spp;
        unsigned r = sample(s), g = sample(s + 1), b = sample(s + 2);
        if (alpha) {
            const unsigned a = sample(s + 3);
            alpha[x] = std::uint8_t(a);
            if (l.alphaKind == EXTRASAMPLE_ASSOCALPHA) {
                r = rows::Unpremultiply(r, a);
                g = rows::Unpremultiply(g, a);
                b = rows::Unpremultiply(b, a);
            }
        }
        row[3 * x] = std::uint8_t(b);
        row[3 * x + 1] = std::uint8_t(g);
        row[3 * x + 2] = std::uint8_t(r);
    }
}

// One decoded scanline, the next in file order, into the picture.
void AppendScanline(const Layout& l, const std::uint8_t* in, Picture& out)
{
    std::uint8_t* alpha = nullptr;
    std::uint8_t* row = AppendRow(out, HasAlphaSample(l) ? &alpha : nullptr);
    ConvertScanline(l, in, out, row, alpha);
}

bool SetupDirect(TIFF* tif, const Layout& l, Picture& out, std::string& error, RowSink* sink, bool& streaming)
{
    std::uint16_t bpp = 8;
    if (l.photometric == PHOTOMETRIC_RGB)
        bpp = 24;
    else if (l.spp == 1 && l.bps == 1)
        bpp = 1;
    else if (l.spp == 1 && (l.bps == 2 || l.bps == 4))
        bpp = 4;
    const bool alpha = HasAlphaSample(l);
    streaming = sink && sink->Begin(l.width, l.height, bpp, alpha);
    if (streaming) {
        out.width = l.width;
        out.height = l.height;
        out.bpp = bpp;
    } else if (!SizeAllowed(l.width, l.height)) {
        error = "TIFF: picture is too large";   // beyond the limit and not shrunk (or not 24 bits)
        return false;
    } else if (!ReserveRows(out, l.width, l.height, bpp, alpha)) {
        error = "TIFF: not enough memory";
        return false;
    }

    if (l.photometric == PHOTOMETRIC_PALETTE) {
        std::uint16_t *r = nullptr, *g = nullptr, *b = nullptr;
        if (!TIFFGetField(tif, TIFFTAG_COLORMAP, &r, &g, &b) || !r || !g || !b) {
            error = "TIFF: palette picture without a colour map";
            return false;
        }
        const std::size_t n = std::size_t(1) << l.bps;
        // Some writers put 8-bit values in the 16-bit map, as libtiff notes.
        bool eightBit = true;
        for (std::size_t i = 0; i < n; ++i)
            if (r[i] >= 256 || g[i] >= 256 || b[i] >= 256)
                eightBit = false;
        const int shift = eightBit ? 0 : 8;
        out.palette.assign(std::size_t(1) << bpp, PaletteEntry{});
        for (std::size_t i = 0; i < n; ++i)
            out.palette[i] = {std::uint8_t(r[i] >> shift), std::uint8_t(g[i] >> shift), std::uint8_t(b[i] >> shift)};
    } else if (bpp == 1) {
        // Bilevel bits are kept as stored; the palette says which is white.
        const bool white0 = l.photometric == PHOTOMETRIC_MINISWHITE;
        out.palette = {white0 ? PaletteEntry{255, 255, 255} : PaletteEntry{0, 0, 0},
                       white0 ? PaletteEntry{0, 0, 0} : PaletteEntry{255, 255, 255}};
    } else if (bpp <= 8) {
        rows::SetGreyRamp(out);
    }
    return true;
}

bool ReadDirectStrips(TIFF* tif, const Layout& l, Picture& out, std::string& error)
{
    std::vector<std::uint8_t> line(std::size_t(TIFFScanlineSize64(tif)));
    const std::size_t need = (std::size_t(l.width) * l.bps * l.spp + 7) / 8;
    if (line.size() < need) {
        error = "TIFF: inconsistent row size";
        return false;
    }
    for (std::uint32_t y = 0; y < l.height; ++y) {
        if (StopAsked() || TIFFReadScanline(tif, line.data(), y, 0) < 0)
            return false;
        AppendScanline(l, line.data(), out);
    }
    return true;
}

// Strips scanline by scanline into a sink; `bottomUp` files store the
// bottom row first.
bool StreamDirectStrips(TIFF* tif, const Layout& l, const Picture& out, RowSink& sink, bool bottomUp,
                        std::string& error)
{
    std::vector<std::uint8_t> line(std::size_t(TIFFScanlineSize64(tif)));
    const std::size_t need = (std::size_t(l.width) * l.bps * l.spp + 7) / 8;
    if (line.size() < need) {
        error = "TIFF: inconsistent row size";
        return false;
    }
    const bool alpha = HasAlphaSample(l);
    for (std::uint32_t y = 0; y < l.height; ++y) {
        if (StopAsked() || TIFFReadScanline(tif, line.data(), y, 0) < 0)
            return false;
        std::uint8_t* row = nullptr;
        std::uint8_t* alphaRow = nullptr;
        sink.Reserve(1, &row, &alphaRow);
        ConvertScanline(l, line.data(), out, row, alpha ? alphaRow : nullptr);
        sink.Deliver(bottomUp ? y : l.height - 1 - y);
    }
    return true;
}

bool ReadDirectTiles(TIFF* tif, const Layout& l, Picture& out, std::string& error)
{
    std::uint32_t tw = 0, th = 0;
    TIFFGetField(tif, TIFFTAG_TILEWIDTH, &tw);
    TIFFGetField(tif, TIFFTAG_TILELENGTH, &th);
    const std::uint64_t bitsPerPixel = std::uint64_t(l.bps) * l.spp;
    const std::uint64_t tileRow = (std::uint64_t(tw) * bitsPerPixel + 7) / 8;
    const std::uint64_t lineBytes = (std::uint64_t(l.width) * bitsPerPixel + 7) / 8;
    // A tile row must start on a byte for the copy below; libtiff wants tile
    // widths in multiples of 16, which guarantees that, but files may lie.
    if (tw == 0 || th == 0 || (std::uint64_t(tw) * bitsPerPixel) % 8 != 0 || std::uint64_t(tw) * th > kMaxTilePixels
        || std::uint64_t(TIFFTileSize64(tif)) < tileRow * th) {
        error = "TIFF: bad tile layout";
        return false;
    }
    const std::uint32_t bandRows = th < l.height ? th : l.height;
    std::vector<std::uint8_t> tile(std::size_t(TIFFTileSize64(tif)));
    std::vector<std::uint8_t> band(std::size_t(lineBytes * bandRows));
    for (std::uint32_t ty = 0; ty < l.height; ty += th) {
        const std::uint32_t rowsHere = l.height - ty < th ? l.height - ty : th;
        for (std::uint32_t tx = 0; tx < l.width; tx += tw) {
            if (TIFFReadTile(tif, tile.data(), tx, ty, 0, 0) < 0)
                return false;
            const std::uint64_t offset = (std::uint64_t(tx) * bitsPerPixel) / 8;
            const std::uint64_t bytes = lineBytes - offset < tileRow ? lineBytes - offset : tileRow;
            for (std::uint32_t r = 0; r < rowsHere; ++r)
                std::memcpy(band.data() + lineBytes * r + offset, tile.data() + tileRow * r, std::size_t(bytes));
        }
        for (std::uint32_t r = 0; r < rowsHere; ++r)
            AppendScanline(l, band.data() + lineBytes * r, out);
    }
    return true;
}

// libtiff's RGBA reader, a band of whole strips or tiles at a time. Its
// orientation handling is turned off; the caller flips like for the
// direct path.
bool ReadThroughRgba(TIFF* tif, const Layout& l, Picture& out, std::string& error)
{
    char message[1024] = {};
    if (!TIFFRGBAImageOK(tif, message)) {
        error = std::string("TIFF: ") + message;
        return false;
    }
    TIFFRGBAImage img{};
    if (!TIFFRGBAImageBegin(&img, tif, 0, message)) {
        error = std::string("TIFF: ") + message;
        return false;
    }
    struct EndImage {
        TIFFRGBAImage* img;
        ~EndImage() { TIFFRGBAImageEnd(img); }
    } end{&img};
    img.req_orientation = ORIENTATION_TOPLEFT;
    img.orientation = ORIENTATION_TOPLEFT;

    const bool alpha = img.alpha != 0;
    if (!ReserveRows(out, l.width, l.height, 24, alpha)) {
        error = "TIFF: not enough memory";
        return false;
    }

    std::uint32_t band = 0;
    if (TIFFIsTiled(tif))
        TIFFGetField(tif, TIFFTAG_TILELENGTH, &band);
    else
        TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &band);
    if (band == 0 || band > l.height)
        band = l.height;
    // Whole strips per band: a partial strip would be decoded again for the
    // next band. Bands grow to about 16 MB for tiny strips.
    const std::uint64_t rowBytes = std::uint64_t(l.width) * 4;
    while (band < l.height && rowBytes * band * 2 <= (16u << 20))
        band *= 2;
    if (band > l.height)
        band = l.height;
    std::vector<std::uint32_t> raster(std::size_t(l.width) * band);
    for (std::uint32_t top = 0; top < l.height; top += band) {
        const std::uint32_t n = l.height - top < band ? l.height - top : band;
        img.row_offset = int(top);
        img.col_offset = 0;
        if (!TIFFRGBAImageGet(&img, raster.data(), l.width, n))
            return false;
        for (std::uint32_t r = 0; r < n; ++r) {
            const std::uint32_t* px = raster.data() + std::size_t(r) * l.width;
            std::uint8_t* a = nullptr;
            std::uint8_t* row = AppendRow(out, alpha ? &a : nullptr);
            for (std::uint32_t x = 0; x < l.width; ++x) {
                const std::uint32_t v = px[x];
                unsigned rr = TIFFGetR(v), gg = TIFFGetG(v), bb = TIFFGetB(v);
                if (a) {
                    // libtiff's raster is premultiplied whatever the file holds.
                    const unsigned av = TIFFGetA(v);
                    a[x] = std::uint8_t(av);
                    rr = rows::Unpremultiply(rr, av);
                    gg = rows::Unpremultiply(gg, av);
                    bb = rows::Unpremultiply(bb, av);
                }
                row[3 * x] = std::uint8_t(bb);
                row[3 * x + 1] = std::uint8_t(gg);
                row[3 * x + 2] = std::uint8_t(rr);
            }
        }
    }
    return true;
}

void FlipVertically(Picture& p)
{
    const std::size_t stride = p.Stride();
    std::vector<std::uint8_t> tmp(stride);
    for (std::uint32_t a = 0, b = p.height - 1; a < b; ++a, --b) {
        std::memcpy(tmp.data(), p.Row(a), stride);
        std::memcpy(p.Row(a), p.Row(b), stride);
        std::memcpy(p.Row(b), tmp.data(), stride);
        if (p.HasAlpha())
            std::swap_ranges(p.alpha.begin() + std::ptrdiff_t(a) * p.width,
                             p.alpha.begin() + std::ptrdiff_t(a + 1) * p.width,
                             p.alpha.begin() + std::ptrdiff_t(b) * p.width);
    }
}

void FlipHorizontally(Picture& p)
{
    std::vector<std::uint8_t> idx(p.width);
    for (std::uint32_t y = 0; y < p.height; ++y) {
        std::uint8_t* row = p.Row(y);
        if (p.bpp == 24) {
            for (std::uint32_t a = 0, b = p.width - 1; a < b; ++a, --b)
                for (int c = 0; c < 3; ++c)
                    std::swap(row[3 * a + c], row[3 * b + c]);
        } else {
            rows::UnpackIndices(row, p.width, p.bpp, idx.data());
            std::reverse(idx.begin(), idx.end());
            rows::PackIndices(idx.data(), p.width, p.bpp, row);
        }
        if (p.HasAlpha()) {
            auto first = p.alpha.begin() + std::ptrdiff_t(y) * p.width;
            std::reverse(first, first + p.width);
        }
    }
}

// ---------------------------------------------------------------- writing

tmsize_t FileRead(thandle_t h, void* buf, tmsize_t n)
{
    return tmsize_t(std::fread(buf, 1, std::size_t(n), static_cast<std::FILE*>(h)));
}

tmsize_t FileWrite(thandle_t h, void* buf, tmsize_t n)
{
    return tmsize_t(std::fwrite(buf, 1, std::size_t(n), static_cast<std::FILE*>(h)));
}

toff_t FileSeek(thandle_t h, toff_t off, int whence)
{
    auto* f = static_cast<std::FILE*>(h);
    if (fseeko(f, off_t(off), whence) != 0)
        return toff_t(-1);
    return toff_t(ftello(f));
}

toff_t FileSize(thandle_t h)
{
    auto* f = static_cast<std::FILE*>(h);
    std::fflush(f);
    struct stat st {};
    if (fstat(fileno(f), &st) != 0)
        return 0;
    return toff_t(st.st_size);
}

bool WriteTiff(TIFF* tif, const Picture& p, std::string& error)
{
    const bool palette = p.bpp <= 8;
    const bool grey = palette && rows::IsGreyRamp(p);
    const bool bilevelInverted = p.bpp == 1 && p.palette.size() == 2 && p.palette[0] == PaletteEntry{255, 255, 255}
        && p.palette[1] == PaletteEntry{0, 0, 0};
    // Alpha on a palette picture goes out as RGBA (TIFF palettes have no
    // alpha); on a grey one as grey plus alpha. A transparent palette index
    // (from GIF or PNG) becomes such alpha too, 0 where the index is used.
    const bool indexAlpha = palette && !p.HasAlpha() && p.transparentIndex >= 0
        && p.transparentIndex < (1 << p.bpp);
    const bool alpha = p.HasAlpha() || indexAlpha;
    const bool expandToRgb = palette && alpha && !grey;
    std::uint16_t spp, bps, photometric;
    if (!palette || expandToRgb) {
        spp = alpha ? 4 : 3;
        bps = 8;
        photometric = PHOTOMETRIC_RGB;
    } else if (grey && alpha) {
        spp = 2;
        bps = 8;
        photometric = PHOTOMETRIC_MINISBLACK;
    } else {
        spp = 1;
        bps = p.bpp;
        photometric = grey ? PHOTOMETRIC_MINISBLACK : bilevelInverted ? PHOTOMETRIC_MINISWHITE : PHOTOMETRIC_PALETTE;
    }
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, p.width);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, p.height);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, bps);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, spp);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, photometric);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
    if (bps == 8)
        TIFFSetField(tif, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
    if (spp == 2 || spp == 4) {
        std::uint16_t kind = EXTRASAMPLE_UNASSALPHA;
        TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, &kind);
    }
    if (photometric == PHOTOMETRIC_PALETTE) {
        const std::size_t n = std::size_t(1) << bps;
        std::vector<std::uint16_t> r(n), g(n), b(n);
        for (std::size_t i = 0; i < n && i < p.palette.size(); ++i) {
            r[i] = std::uint16_t(p.palette[i].r * 257);
            g[i] = std::uint16_t(p.palette[i].g * 257);
            b[i] = std::uint16_t(p.palette[i].b * 257);
        }
        TIFFSetField(tif, TIFFTAG_COLORMAP, r.data(), g.data(), b.data());
    }
    if (p.dpiX > 0 && p.dpiY > 0) {
        TIFFSetField(tif, TIFFTAG_XRESOLUTION, float(p.dpiX));
        TIFFSetField(tif, TIFFTAG_YRESOLUTION, float(p.dpiY));
        TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    }
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tif, 0));

    // The LZW predictor works in place, so every row goes through a copy.
    std::vector<std::uint8_t> line(std::size_t(p.width) * spp + 4);
    std::vector<std::uint8_t> idx(p.width);
    std::vector<std::uint8_t> indexAlphaRow(indexAlpha ? p.width : 0);
    for (std::uint32_t top = 0; top < p.height; ++top) {
        const std::uint32_t y = p.height - 1 - top;
        const std::uint8_t* row = p.Row(y);
        const std::uint8_t* a = p.HasAlpha() ? p.alpha.data() + std::size_t(y) * p.width : nullptr;
        if (indexAlpha) {
            rows::UnpackIndices(row, p.width, p.bpp, idx.data());
            for (std::uint32_t x = 0; x < p.width; ++x)
                indexAlphaRow[x] = idx[x] == p.transparentIndex ? 0 : 255;
            a = indexAlphaRow.data();
        }
        if (spp == 1) {
            std::memcpy(line.data(), row, (std::size_t(p.width) * bps + 7) / 8);
        } else if (photometric == PHOTOMETRIC_MINISBLACK) {
            rows::UnpackIndices(row, p.width, p.bpp, idx.data());
            for (std::uint32_t x = 0; x < p.width; ++x) {
                line[2 * x] = p.palette[idx[x]].r;
                line[2 * x + 1] = a[x];
            }
        } else if (palette) {
            rows::UnpackIndices(row, p.width, p.bpp, idx.data());
            for (std::uint32_t x = 0; x < p.width; ++x) {
                const PaletteEntry c = idx[x] < p.palette.size() ? p.palette[idx[x]] : PaletteEntry{};
                std::uint8_t* o = line.data() + std::size_t(x) * spp;
                o[0] = c.r;
                o[1] = c.g;
                o[2] = c.b;
                o[3] = a[x];
            }
        } else {
            for (std::uint32_t x = 0; x < p.width; ++x) {
                std::uint8_t* o = line.data() + std::size_t(x) * spp;
                o[0] = row[3 * x + 2];
                o[1] = row[3 * x + 1];
                o[2] = row[3 * x];
                if (a)
                    o[3] = a[x];
            }
        }
        if (TIFFWriteScanline(tif, line.data(), top, 0) < 0) {
            error = "TIFF: cannot write the file";
            return false;
        }
    }
    if (!TIFFWriteDirectory(tif)) {
        error = "TIFF: cannot write the file";
        return false;
    }
    return true;
}

bool ReadResolution(TIFF* tif, Picture& out)
{
    float xres = 0, yres = 0;
    std::uint16_t unit = RESUNIT_INCH;
    TIFFGetFieldDefaulted(tif, TIFFTAG_RESOLUTIONUNIT, &unit);
    if (TIFFGetField(tif, TIFFTAG_XRESOLUTION, &xres) && TIFFGetField(tif, TIFFTAG_YRESOLUTION, &yres)
        && (unit == RESUNIT_INCH || unit == RESUNIT_CENTIMETER)) {
        const double perInch = unit == RESUNIT_INCH ? 1.0 : 2.54;
        out.dpiX = rows::DpiFrom(xres, perInch);
        out.dpiY = rows::DpiFrom(yres, perInch);
    }
    return true;
}

} // namespace

bool DecodeTiff(std::span<const std::uint8_t> data, Picture& out, std::string& error)
{
    return DecodeTiffRows(data, out, error, nullptr);
}

bool DecodeTiffRows(std::span<const std::uint8_t> data, Picture& out, std::string& error, RowSink* sink)
{
    out = Picture{};
    TiffMessages messages;
    TiffOptions opts(messages);
    if (!opts.get()) {
        error = "TIFF: not enough memory";
        return false;
    }
    MemorySource src{data.data(), data.size(), 0};
    // "m": no memory mapping, all reads go through MemRead.
    TiffHandle tif(TIFFClientOpenExt("picture", "rm", &src, MemRead, MemWrite, MemSeek, NoClose, MemSize, NoMap,
                                     NoUnmap, opts.get()));
    auto fail = [&](const char* fallback) {
        error = messages.error[0] ? messages.error : fallback;
        return false;
    };
    if (!tif.get())
        return fail("TIFF: not a TIFF file");

    Layout l;
    if (!ReadLayout(tif.get(), l))
        return fail("TIFF: picture size missing");
    // A picture beyond the kit's limit can only be shrunk as its strips
    // are read, one at a time (below); it is never held whole.
    const bool whole = SizeAllowed(l.width, l.height);
    if (!whole && !(sink && StreamedSizeAllowed(l.width, l.height))) {
        error = "TIFF: picture is too large";
        return false;
    }
    if (!TIFFIsCODECConfigured(l.compression)) {
        error = "TIFF: compression not supported";
        return false;
    }
    if (!DataCanFillPicture(tif.get(), l, data.size(), !whole)) {
        error = "TIFF: the file is too short for its picture";
        return false;
    }

    // Strips stored top or bottom row first can stream; mirrored and
    // tiled pictures are read whole.
    const bool tiled = TIFFIsTiled(tif.get()) != 0;
    const bool bottomUp = l.orientation == ORIENTATION_BOTLEFT;
    const bool canStream = IsDirect(l) && !tiled && (l.orientation == ORIENTATION_TOPLEFT || bottomUp);
    if (!whole && !canStream) {
        error = "TIFF: picture is too large";
        return false;
    }

    bool ok;
    if (IsDirect(l)) {
        RowSink* rowSink = canStream ? sink : nullptr;
        bool streaming = false;
        ok = SetupDirect(tif.get(), l, out, error, rowSink, streaming);
        if (ok && streaming) {
            if (!StreamDirectStrips(tif.get(), l, out, *rowSink, bottomUp, error))
                return error.empty() ? fail("TIFF: cannot read the picture") : false;
            return ReadResolution(tif.get(), out);
        }
        if (ok)
            ok = tiled ? ReadDirectTiles(tif.get(), l, out, error) : ReadDirectStrips(tif.get(), l, out, error);
    } else {
        ok = ReadThroughRgba(tif.get(), l, out, error);
    }
    if (!ok)
        return error.empty() ? fail("TIFF: cannot read the picture") : false;

    // The rows came in file order and the picture keeps the bottom row
    // first; orientations that mirror columns are undone too. The rotated
    // ones (5 to 8) are read as stored.
    if (l.orientation != ORIENTATION_BOTLEFT && l.orientation != ORIENTATION_BOTRIGHT)
        FlipVertically(out);
    if (l.orientation == ORIENTATION_TOPRIGHT || l.orientation == ORIENTATION_BOTRIGHT)
        FlipHorizontally(out);

    return ReadResolution(tif.get(), out);
}

bool EncodeTiff(const Picture& picture, std::FILE* file, std::string& error)
{
    if (picture.width == 0 || picture.height == 0 || picture.bits.size() < picture.Stride() * picture.height) {
        error = "TIFF: nothing to save";
        return false;
    }
    TiffMessages messages;
    TiffOptions opts(messages);
    if (!opts.get()) {
        error = "TIFF: not enough memory";
        return false;
    }
    TiffHandle tif(TIFFClientOpenExt("picture", "w", file, FileRead, FileWrite, FileSeek, NoClose, FileSize, NoMap,
                                     NoUnmap, opts.get()));
    if (!tif.get()) {
        error = messages.error[0] ? messages.error : "TIFF: cannot write the file";
        return false;
    }
    if (!WriteTiff(tif.get(), picture, error)) {
        if (messages.error[0])
            error = messages.error;
        return false;
    }
    tif.Close();
    if (messages.error[0]) {
        error = messages.error;
        return false;
    }
    if (std::fflush(file) != 0 || std::ferror(file)) {
        error = "TIFF: cannot write the file";
        return false;
    }
    return true;
}

} // namespace kit
