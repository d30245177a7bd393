// TIFF through libtiff, which returns errors instead of jumping, so no
// setjmp here. The common layouts (bilevel, grey, palette, RGB and RGBA in
// 8 or 16 bits, strips or tiles, any compression, and JPEG's YCbCr) are
// read sample by sample; everything else (other YCbCr, CMYK, Lab, separate
// planes, odd depths) goes through libtiff's RGBA reader. Only the first
// page is read. A picture beyond the kit's limit is read only in strips,
// into a sink that shrinks it. On a share of the job's pool several strips
// (or bands of tiles, or the RGBA reader's bands) are decoded at once, each
// on a libtiff handle of its own, and handed on in file order.
//
// A header costs a few bytes to write and can declare a picture of a
// gigabyte. Before anything is allocated for the pixels, the file must be
// able to hold them (DataCanFillPicture); the rows then take memory only
// as they arrive.
#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <sys/stat.h>
#include <vector>

#include <tiffio.h>

#include "imagekit/CodecThreads.h"
#include "imagekit/LoadStop.h"
#include "imagekit/ThreadPool.h"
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
    void Reset(TIFF* t)
    {
        Close();
        m_tif = t;
    }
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

TIFF* OpenOverMemory(MemorySource& src, const TiffOptions& opts)
{
    // "m": no memory mapping, all reads go through MemRead.
    return TIFFClientOpenExt("picture", "rm", &src, MemRead, MemWrite, MemSeek, NoClose, MemSize, NoMap, NoUnmap,
                             opts.get());
}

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
    if (l.bps == 8 && !alpha) { // 8-bit RGB, nearly every photo: no test per sample
        const std::size_t spp = l.spp;
        for (std::uint32_t x = 0; x < w; ++x) {
            const std::uint8_t* px = in + std::size_t(x) * spp;
            row[3 * x] = px[2];
            row[3 * x + 1] = px[1];
            row[3 * x + 2] = px[0];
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

// ---------------------------------------------------------------- where rows go

// Where decoded rows go, one after another in file order: the picture's
// next row, a sink's next row, or a piece's own buffer (below).
class RowTarget {
public:
    virtual ~RowTarget() = default;
    // Room for the next row, and its alpha row when the picture has alpha
    // (else null).
    virtual void Next(std::uint8_t** row, std::uint8_t** alpha) = 0;
    // The row Next gave is written: it is file row y.
    virtual void Done(std::uint32_t y) = 0;
};

// The rows of a picture read whole, each allocated as it arrives.
class PictureRows final : public RowTarget {
public:
    PictureRows(Picture& out, bool alpha) : m_out(out), m_alpha(alpha) {}
    void Next(std::uint8_t** row, std::uint8_t** alpha) override
    {
        *alpha = nullptr;
        *row = AppendRow(m_out, m_alpha ? alpha : nullptr);
    }
    void Done(std::uint32_t) override {}

private:
    Picture& m_out;
    const bool m_alpha;
};

// The rows of a picture streamed into a sink; `bottomUp` files store the
// bottom row first.
class SinkRows final : public RowTarget {
public:
    SinkRows(RowSink& sink, std::uint32_t height, bool bottomUp, bool alpha)
        : m_sink(sink), m_height(height), m_bottomUp(bottomUp), m_alpha(alpha)
    {
    }
    void Next(std::uint8_t** row, std::uint8_t** alpha) override
    {
        std::uint8_t* alphaRow = nullptr;
        m_sink.Reserve(1, row, &alphaRow);
        *alpha = m_alpha ? alphaRow : nullptr;
    }
    void Done(std::uint32_t y) override { m_sink.Deliver(m_bottomUp ? y : m_height - 1 - y); }

private:
    RowSink& m_sink;
    const std::uint32_t m_height;
    const bool m_bottomUp, m_alpha;
};

// The picture's width and depth, all that converting a row needs. Pieces
// converted on other threads read this copy, never the picture that grows
// on the reading thread.
Picture RowShape(const Picture& out)
{
    Picture shape;
    shape.width = out.width;
    shape.height = out.height;
    shape.bpp = out.bpp;
    return shape;
}

// ---------------------------------------------------------------- pieces side by side

// A picture is decoded in pieces (strips, bands of tiles, bands of strips
// for the RGBA reader); with a share of the pool several are decoded at
// once. Those in flight hold no more than this between them: a picture of
// huge strips is read one piece at a time, as off the pool. Eight strips of
// 128 rows of a 40,000-pixel photo fit, and more of them barely help while
// one thread shrinks the rows.
constexpr std::uint64_t kPieceBytesInFlight = std::uint64_t(128) << 20;

// How many pieces of `pieceBytes` each to decode at once: the picture's
// share of the pool, within kPieceBytesInFlight; 1 off the pool. Every
// reader beside the load's own handle also holds the file's table of strip
// or tile offsets and sizes, which a file of tiny strips makes large.
int PieceWindow(TIFF* tif, std::uint64_t pieces, std::uint64_t pieceBytes)
{
    if (!ThreadPool::Current() || pieces < 2 || pieces > std::uint64_t(INT32_MAX))
        return 1;
    const std::uint64_t stored = TIFFIsTiled(tif) ? TIFFNumberOfTiles(tif) : TIFFNumberOfStrips(tif);
    const std::uint64_t perReader = pieceBytes + stored * 2 * sizeof(std::uint64_t);
    const std::uint64_t fit = kPieceBytesInFlight / std::max<std::uint64_t>(perReader, 1);
    return int(std::min<std::uint64_t>({std::uint64_t(std::max(1, CodecThreads())), fit, pieces}));
}

bool SameLayout(const Layout& a, const Layout& b)
{
    return a.width == b.width && a.height == b.height && a.bps == b.bps && a.spp == b.spp
        && a.photometric == b.photometric && a.planar == b.planar && a.sampleFormat == b.sampleFormat
        && a.orientation == b.orientation && a.compression == b.compression && a.alphaKind == b.alphaKind
        && a.colourSamples == b.colourSamples;
}

// A reader of its own for pieces decoded beside the others: a libtiff
// handle holds its codec's state and its read position, so no two threads
// may share one. It is opened over the same bytes as the load's own handle,
// and holds one piece's rows, converted to the picture's depth, with the
// messages libtiff gave while reading it.
struct PieceReader {
    explicit PieceReader(std::span<const std::uint8_t> data) : src{data.data(), data.size(), 0} {}
    ~PieceReader()
    {
        if (rgbaBegun)
            TIFFRGBAImageEnd(&rgba);
    }
    PieceReader(const PieceReader&) = delete;
    PieceReader& operator=(const PieceReader&) = delete;

    // The handle, opened on first use; false when it cannot be opened or
    // reads another layout than the load's own.
    bool Open(const Layout& main)
    {
        if (tif.get())
            return true;
        if (!opts.get())
            return false;
        tif.Reset(OpenOverMemory(src, opts));
        Layout l;
        if (tif.get() && ReadLayout(tif.get(), l) && SameLayout(l, main))
            return true;
        tif.Reset(nullptr);
        return false;
    }

    MemorySource src;
    TiffMessages messages;
    TiffOptions opts{messages};
    TiffHandle tif{nullptr};
    TIFFRGBAImage rgba{};
    bool rgbaBegun = false;
    std::vector<std::uint8_t> line, tile, band;   // what libtiff decodes into
    std::vector<std::uint32_t> raster;
    std::vector<std::uint8_t> rows, alpha;        // the piece, converted
    std::uint32_t rowsRead = 0;
    bool whole = false;                           // every row of the piece came
};

// Room in a reader for a piece of `count` converted rows, filled in order.
class PieceRows final : public RowTarget {
public:
    PieceRows(PieceReader& r, std::uint32_t count, std::size_t stride, std::uint32_t width, bool alpha)
        : m_r(r), m_stride(stride), m_width(width)
    {
        // Every row is written whole but for the stride's padding, which
        // stays as it was cleared when the buffer first grew.
        r.rows.resize(stride * count);
        r.alpha.resize(alpha ? std::size_t(width) * count : 0);
        r.rowsRead = 0;
    }
    void Next(std::uint8_t** row, std::uint8_t** alpha) override
    {
        *row = m_r.rows.data() + m_stride * m_r.rowsRead;
        *alpha = m_r.alpha.empty() ? nullptr : m_r.alpha.data() + std::size_t(m_width) * m_r.rowsRead;
    }
    void Done(std::uint32_t) override { ++m_r.rowsRead; }

private:
    PieceReader& m_r;
    const std::size_t m_stride;
    const std::uint32_t m_width;
};

// A piece's rows, from file row `first` on, to where the picture's go;
// false when the load is stopped, which is looked at before every row as
// when reading on one thread.
bool PutPieceRows(const PieceReader& r, std::uint32_t first, std::size_t stride, std::uint32_t width,
                  RowTarget& target)
{
    for (std::uint32_t k = 0; k < r.rowsRead; ++k) {
        if (StopAsked())
            return false;
        std::uint8_t* row = nullptr;
        std::uint8_t* alpha = nullptr;
        target.Next(&row, &alpha);
        std::memcpy(row, r.rows.data() + stride * k, stride);
        if (alpha)
            std::memcpy(alpha, r.alpha.data() + std::size_t(width) * k, width);
        target.Done(first + k);
    }
    return true;
}

// Decodes `count` pieces on the picture's share of the pool, at most
// `window` at once, each on a reader of its own: read(reader, i) fills the
// reader with piece i and says whether all of it came; put(reader, i) hands
// its rows on, in file order, on this thread, and says whether the load
// goes on. libtiff's messages join the load's in file order too, and the
// first piece that did not come whole ends the read once the rows it did
// give are handed on: the picture, the rows a sink sees and the message are
// those of reading the pieces one after another. Every piece looks at the
// load's stop.
template <class Read, class Put>
bool ReadSideBySide(std::span<const std::uint8_t> data, const Layout& l, TiffMessages& messages,
                    std::uint32_t count, int window, Read read, Put put)
{
    std::vector<std::unique_ptr<PieceReader>> readers(static_cast<std::size_t>(window));
    const std::atomic<bool>* stop = CurrentLoadStop();
    // Piece i and piece i + window never overlap: they share a reader.
    const auto readerFor = [&](int i) -> std::unique_ptr<PieceReader>& { return readers[std::size_t(i % window)]; };
    return ParallelInOrder(
        int(count), window,
        [&](int i) {
            LoadStopScope scope(stop);
            std::unique_ptr<PieceReader>& slot = readerFor(i);
            if (!slot)
                slot = std::make_unique<PieceReader>(data);
            PieceReader& r = *slot;
            r.rowsRead = 0;
            r.whole = false;
            if (!r.Open(l))
                return;
            r.messages.error[0] = 0; // what opening said, the load's own handle said first
            r.whole = read(r, std::uint32_t(i));
        },
        [&](int i) {
            const PieceReader& r = *readerFor(i);
            if (r.messages.error[0] && !messages.error[0])
                std::memcpy(messages.error, r.messages.error, sizeof messages.error);
            return put(r, std::uint32_t(i)) && r.whole;
        });
}

// ---------------------------------------------------------------- sample by sample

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

// Scanlines [first, end) of a stripped picture through libtiff's scanline
// reader into `target`; false at the first it cannot give, or when the load
// is stopped. `line` holds one scanline.
bool ReadScanlines(TIFF* tif, const Layout& l, const Picture& shape, std::uint32_t first, std::uint32_t end,
                   std::uint8_t* line, RowTarget& target)
{
    for (std::uint32_t y = first; y < end; ++y) {
        if (StopAsked() || TIFFReadScanline(tif, line, y, 0) < 0)
            return false;
        std::uint8_t* row = nullptr;
        std::uint8_t* alpha = nullptr;
        target.Next(&row, &alpha);
        ConvertScanline(l, line, shape, row, alpha);
        target.Done(y);
    }
    return true;
}

// A stripped picture into `target`. With a share of the pool several strips
// are decoded at once, scanline by scanline as on one thread, each on a
// reader of its own.
bool ReadDirectStrips(std::span<const std::uint8_t> data, TIFF* tif, const Layout& l, const Picture& out,
                      TiffMessages& messages, RowTarget& target, std::string& error)
{
    const std::uint64_t need = (std::uint64_t(l.width) * l.bps * l.spp + 7) / 8;
    const std::uint64_t lineBytes = std::uint64_t(TIFFScanlineSize64(tif));
    if (lineBytes < need) {
        error = "TIFF: inconsistent row size";
        return false;
    }
    const Picture shape = RowShape(out);
    std::uint32_t perStrip = 0;
    TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &perStrip);
    if (perStrip == 0 || perStrip > l.height)
        perStrip = l.height;
    const std::uint64_t strips = (std::uint64_t(l.height) + perStrip - 1) / perStrip;
    const bool alpha = HasAlphaSample(l);
    const std::size_t stride = shape.Stride();
    const std::uint64_t stripBytes = std::uint64_t(perStrip) * (stride + (alpha ? l.width : 0)) + lineBytes;
    const int window = PieceWindow(tif, strips, stripBytes);
    if (window <= 1) {
        std::vector<std::uint8_t> line(static_cast<std::size_t>(lineBytes));
        return ReadScanlines(tif, l, shape, 0, l.height, line.data(), target);
    }
    return ReadSideBySide(
        data, l, messages, std::uint32_t(strips), window,
        [&](PieceReader& r, std::uint32_t strip) {
            const std::uint32_t first = strip * perStrip, count = std::min(perStrip, l.height - first);
            if (std::uint64_t(TIFFScanlineSize64(r.tif.get())) != lineBytes)
                return false;
            r.line.resize(std::size_t(lineBytes));
            PieceRows rows(r, count, stride, l.width, alpha);
            return ReadScanlines(r.tif.get(), l, shape, first, first + count, r.line.data(), rows);
        },
        [&](const PieceReader& r, std::uint32_t strip) {
            return PutPieceRows(r, strip * perStrip, stride, l.width, target);
        });
}

// A tiled picture's layout, checked before anything is read.
struct TileGeometry {
    std::uint32_t width = 0, height = 0;
    std::uint64_t bitsPerPixel = 0, tileRow = 0, lineBytes = 0, tileBytes = 0;
};

bool ReadTileGeometry(TIFF* tif, const Layout& l, TileGeometry& g)
{
    TIFFGetField(tif, TIFFTAG_TILEWIDTH, &g.width);
    TIFFGetField(tif, TIFFTAG_TILELENGTH, &g.height);
    g.bitsPerPixel = std::uint64_t(l.bps) * l.spp;
    g.tileRow = (std::uint64_t(g.width) * g.bitsPerPixel + 7) / 8;
    g.lineBytes = (std::uint64_t(l.width) * g.bitsPerPixel + 7) / 8;
    // A tile row must start on a byte for the copy in ReadTileBand; libtiff
    // wants tile widths in multiples of 16, which guarantees that, but files
    // may lie.
    if (g.width == 0 || g.height == 0 || (std::uint64_t(g.width) * g.bitsPerPixel) % 8 != 0
        || std::uint64_t(g.width) * g.height > kMaxTilePixels)
        return false;
    g.tileBytes = std::uint64_t(TIFFTileSize64(tif));
    return g.tileBytes >= g.tileRow * g.height;
}

// The tiles of the band from row `top`, `rows` high, side by side into
// `band` as scanlines of the picture's width; `tile` holds one tile.
bool ReadTileBand(TIFF* tif, const Layout& l, const TileGeometry& g, std::uint32_t top, std::uint32_t rows,
                  std::uint8_t* tile, std::uint8_t* band)
{
    for (std::uint32_t tx = 0; tx < l.width; tx += g.width) {
        if (TIFFReadTile(tif, tile, tx, top, 0, 0) < 0)
            return false;
        const std::uint64_t offset = (std::uint64_t(tx) * g.bitsPerPixel) / 8;
        const std::uint64_t bytes = g.lineBytes - offset < g.tileRow ? g.lineBytes - offset : g.tileRow;
        for (std::uint32_t r = 0; r < rows; ++r)
            std::memcpy(band + g.lineBytes * r + offset, tile + g.tileRow * r, std::size_t(bytes));
    }
    return true;
}

// A tiled picture read whole, a band of tiles at a time; with a share of
// the pool several bands at once, each on a reader of its own.
bool ReadDirectTiles(std::span<const std::uint8_t> data, TIFF* tif, const Layout& l, Picture& out,
                     TiffMessages& messages, std::string& error)
{
    TileGeometry g;
    if (!ReadTileGeometry(tif, l, g)) {
        error = "TIFF: bad tile layout";
        return false;
    }
    const Picture shape = RowShape(out);
    const bool alpha = HasAlphaSample(l);
    const std::size_t stride = shape.Stride();
    PictureRows target(out, alpha);
    const std::uint32_t bandRows = g.height < l.height ? g.height : l.height;
    const std::uint64_t bands = (std::uint64_t(l.height) + g.height - 1) / g.height;
    const auto convertBand = [&](const std::uint8_t* band, std::uint32_t top, std::uint32_t rows, RowTarget& to) {
        for (std::uint32_t r = 0; r < rows; ++r) {
            std::uint8_t* row = nullptr;
            std::uint8_t* a = nullptr;
            to.Next(&row, &a);
            ConvertScanline(l, band + g.lineBytes * r, shape, row, a);
            to.Done(top + r);
        }
    };
    const int window =
        PieceWindow(tif, bands, bandRows * (g.lineBytes + stride + (alpha ? l.width : 0)) + g.tileBytes);
    if (window <= 1) {
        std::vector<std::uint8_t> tile(std::size_t(g.tileBytes));
        std::vector<std::uint8_t> band(std::size_t(g.lineBytes * bandRows));
        for (std::uint32_t top = 0; top < l.height; top += g.height) {
            const std::uint32_t rows = l.height - top < g.height ? l.height - top : g.height;
            if (StopAsked() || !ReadTileBand(tif, l, g, top, rows, tile.data(), band.data()))
                return false;
            convertBand(band.data(), top, rows, target);
        }
        return true;
    }
    return ReadSideBySide(
        data, l, messages, std::uint32_t(bands), window,
        [&](PieceReader& r, std::uint32_t b) {
            const std::uint32_t top = b * g.height, rows = std::min(g.height, l.height - top);
            if (std::uint64_t(TIFFTileSize64(r.tif.get())) != g.tileBytes)
                return false;
            r.tile.resize(std::size_t(g.tileBytes));
            r.band.resize(std::size_t(g.lineBytes * rows));
            PieceRows converted(r, rows, stride, l.width, alpha);
            if (StopAsked() || !ReadTileBand(r.tif.get(), l, g, top, rows, r.tile.data(), r.band.data()))
                return false;
            convertBand(r.band.data(), top, rows, converted);
            return true;
        },
        [&](const PieceReader& r, std::uint32_t b) { return PutPieceRows(r, b * g.height, stride, l.width, target); });
}

// ---------------------------------------------------------------- through RGBA

bool BeginRgba(TIFF* tif, TIFFRGBAImage& img, std::string& error)
{
    char message[1024] = {};
    if (!TIFFRGBAImageOK(tif, message) || !TIFFRGBAImageBegin(&img, tif, 0, message)) {
        error = std::string("TIFF: ") + message;
        return false;
    }
    // Orientation is undone by the caller, as for the direct path.
    img.req_orientation = ORIENTATION_TOPLEFT;
    img.orientation = ORIENTATION_TOPLEFT;
    return true;
}

// One row of libtiff's raster into a picture row of 24 bits, and its alpha
// row when given.
void ConvertRgbaRow(const std::uint32_t* px, std::uint32_t width, std::uint8_t* row, std::uint8_t* a)
{
    for (std::uint32_t x = 0; x < width; ++x) {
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

// libtiff's RGBA reader, a band of whole strips or tiles at a time; with a
// share of the pool several bands at once, each on a reader of its own.
bool ReadThroughRgba(std::span<const std::uint8_t> data, TIFF* tif, const Layout& l, Picture& out,
                     TiffMessages& messages, std::string& error)
{
    TIFFRGBAImage img{};
    if (!BeginRgba(tif, img, error))
        return false;
    struct EndImage {
        TIFFRGBAImage* img;
        ~EndImage() { TIFFRGBAImageEnd(img); }
    } end{&img};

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

    PictureRows target(out, alpha);
    const auto convertBand = [&](const std::uint32_t* raster, std::uint32_t top, std::uint32_t rows, RowTarget& to) {
        for (std::uint32_t r = 0; r < rows; ++r) {
            std::uint8_t* row = nullptr;
            std::uint8_t* a = nullptr;
            to.Next(&row, &a);
            ConvertRgbaRow(raster + std::size_t(r) * l.width, l.width, row, a);
            to.Done(top + r);
        }
    };
    const std::size_t stride = out.Stride();
    const std::uint64_t bands = (std::uint64_t(l.height) + band - 1) / band;
    const int window = PieceWindow(tif, bands, std::uint64_t(band) * (rowBytes + stride + (alpha ? l.width : 0)));
    if (window <= 1) {
        std::vector<std::uint32_t> raster(std::size_t(l.width) * band);
        for (std::uint32_t top = 0; top < l.height; top += band) {
            const std::uint32_t n = l.height - top < band ? l.height - top : band;
            img.row_offset = int(top);
            img.col_offset = 0;
            if (StopAsked() || !TIFFRGBAImageGet(&img, raster.data(), l.width, n))
                return false;
            convertBand(raster.data(), top, n, target);
        }
        return true;
    }
    return ReadSideBySide(
        data, l, messages, std::uint32_t(bands), window,
        [&](PieceReader& r, std::uint32_t b) {
            if (!r.rgbaBegun) {
                std::string ignored; // the load's own handle began the same way
                if (!BeginRgba(r.tif.get(), r.rgba, ignored))
                    return false;
                r.rgbaBegun = true;
                r.messages.error[0] = 0;
            }
            const std::uint32_t top = b * band, n = std::min(band, l.height - top);
            r.raster.resize(std::size_t(l.width) * band);
            PieceRows converted(r, n, stride, l.width, alpha);
            r.rgba.row_offset = int(top);
            r.rgba.col_offset = 0;
            if (StopAsked() || !TIFFRGBAImageGet(&r.rgba, r.raster.data(), l.width, n))
                return false;
            convertBand(r.raster.data(), top, n, converted);
            return true;
        },
        [&](const PieceReader& r, std::uint32_t b) { return PutPieceRows(r, b * band, stride, l.width, target); });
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
    TiffHandle tif(OpenOverMemory(src, opts));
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
    // Every file gets one answer whether a sink is given or not: what
    // neither read could take is refused first, then a file too short for
    // its picture, and only then a picture only a sink can take.
    const bool whole = SizeAllowed(l.width, l.height);
    if (!whole && !StreamedSizeAllowed(l.width, l.height)) {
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
    if (!whole && (!sink || !canStream)) {
        error = "TIFF: picture is too large";
        return false;
    }

    bool ok;
    if (IsDirect(l)) {
        RowSink* rowSink = canStream ? sink : nullptr;
        bool streaming = false;
        ok = SetupDirect(tif.get(), l, out, error, rowSink, streaming);
        if (ok && streaming) {
            SinkRows target(*rowSink, l.height, bottomUp, HasAlphaSample(l));
            if (!ReadDirectStrips(data, tif.get(), l, out, messages, target, error))
                return error.empty() ? fail("TIFF: cannot read the picture") : false;
            return ReadResolution(tif.get(), out);
        }
        if (ok && tiled) {
            ok = ReadDirectTiles(data, tif.get(), l, out, messages, error);
        } else if (ok) {
            PictureRows target(out, HasAlphaSample(l));
            ok = ReadDirectStrips(data, tif.get(), l, out, messages, target, error);
        }
    } else {
        ok = ReadThroughRgba(data, tif.get(), l, out, messages, error);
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
