// PNG through libpng. libpng reports errors by a callback that must not
// return, so every call into it happens inside one setjmp frame
// (ReadInside, WriteInside) whose locals have no destructors; the C++
// state lives in the callers and the library state in PngHandle.
#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include <isa-l/igzip_lib.h>
#include <png.h>
#include <zlib.h>

#include "imagekit/CodecThreads.h"
#include "imagekit/LoadStop.h"
#include "imagekit/ThreadPool.h"
#include "imagekit/codecs/pixel_rows.h"
#include "imagekit/codecs/png_idat.h"
#include "imagekit/internal/codec.h"
#include "imagekit/internal/limits.h"

namespace kit {
namespace {

// Deflate cannot expand data more than 1032 times (a 258-byte match in two
// bits), so a file smaller than the raw pixels / 1032 is cut short; this
// refuses it before the picture is allocated.
constexpr std::uint64_t kDeflateMaxRatio = 1032;

// zlib level for writing; see WriteInside.
constexpr int kCompressionLevel = 4;

// A picture where fewer than this share of sampled pixels repeat their left
// neighbour is taken for a photo; see LooksLikePhoto.
constexpr unsigned kPhotoRepeatPercent = 25;

// A picture with at least this many bytes of filtered rows is deflated in
// pieces of about kDeflatePieceBytes, side by side on the pool; see
// PieceDeflater.
constexpr std::size_t kPiecesFromBytes = std::size_t(1) << 20;
constexpr std::size_t kDeflatePieceBytes = std::size_t(256) << 10;
// Photos' pieces go through ISA-L at this level: on filtered photo rows it
// writes smaller files than zlib's run-length strategy in less time.
// Drawings, screenshots and palette pictures keep zlib's match search,
// which finds their repeats far better.
constexpr int kIsalLevel = 2;
constexpr std::size_t kIsalLevelBytes = ISAL_DEF_LVL2_DEFAULT;

// Ancillary chunks libpng may keep in memory; real files carry a handful.
constexpr png_uint_32 kMaxCachedChunks = 128;

struct PngError {
    std::jmp_buf jump;
    char message[160];
};

[[noreturn]] void OnError(png_structp png, png_const_charp text)
{
    auto* err = static_cast<PngError*>(png_get_error_ptr(png));
    std::snprintf(err->message, sizeof err->message, "PNG: %s", text);
    std::longjmp(err->jump, 1);
}

void OnWarning(png_structp, png_const_charp) {}

// The bytes libpng reads: a file read whole, or an open file read in the
// pieces libpng asks for (never past the length it had when opened, so
// that both say the same of a file cut short).
struct PngSource {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t pos;
    std::FILE* file = nullptr;
    std::uint8_t last[8] = {};   // the last 8 bytes read: a chunk's header after png_read_info

    // `n` bytes into `out`; false when the file ends first.
    bool Read(std::uint8_t* out, std::size_t n)
    {
        if (n > size - pos)
            return false;
        if (file) {
            if (std::fread(out, 1, n, file) != n)
                return false;
        } else {
            std::memcpy(out, data + pos, n);
        }
        pos += n;
        return true;
    }
};

void ReadSpan(png_structp png, png_bytep out, png_size_t n)
{
    auto* src = static_cast<PngSource*>(png_get_io_ptr(png));
    if (!src->Read(out, n))
        png_error(png, "file is truncated");
    const std::size_t keep = std::min<std::size_t>(n, sizeof src->last);
    std::memmove(src->last, src->last + keep, sizeof src->last - keep);
    std::memcpy(src->last + sizeof src->last - keep, out + n - keep, keep);
}

// Owns the libpng structures of one read or write.
class PngHandle {
public:
    PngHandle(bool reading, PngError* err) : m_reading(reading)
    {
        m_png = reading ? png_create_read_struct(PNG_LIBPNG_VER_STRING, err, OnError, OnWarning)
                        : png_create_write_struct(PNG_LIBPNG_VER_STRING, err, OnError, OnWarning);
        if (m_png)
            m_info = png_create_info_struct(m_png);
    }
    ~PngHandle()
    {
        if (m_reading)
            png_destroy_read_struct(&m_png, &m_info, nullptr);
        else
            png_destroy_write_struct(&m_png, &m_info);
    }
    PngHandle(const PngHandle&) = delete;
    PngHandle& operator=(const PngHandle&) = delete;

    bool Ok() const { return m_png && m_info; }
    png_structp png() const { return m_png; }
    png_infop info() const { return m_info; }

private:
    bool m_reading;
    png_structp m_png = nullptr;
    png_infop m_info = nullptr;
};

// ---------------------------------------------------------------- reading

// How the rows libpng delivers become picture rows.
enum class RowShape {
    Direct,        // libpng's row is the picture row
    IndexToNibble, // 2-bit palette expanded to bytes, packed to 4 bits
    GreyAlpha,     // grey + alpha bytes: grey index and alpha plane
    Bgra,          // B, G, R, A: 24-bit pixel and alpha plane
};

struct ReadScratch {
    std::vector<png_bytep> rows;
    std::vector<std::uint8_t> buffer;
    // Set when the rows of a plain picture are left to ReadPngImageData,
    // after the setjmp frame.
    bool imageDataLeft = false;
    PngImageData imageData;
};

// Moves one delivered row into a picture row and its alpha values.
void StorePixels(RowShape shape, const std::uint8_t* in, std::uint32_t w, std::uint8_t* row, std::uint8_t* alpha)
{
    switch (shape) {
    case RowShape::Direct:
        break;
    case RowShape::IndexToNibble:
        rows::PackIndices(in, w, 4, row);
        break;
    case RowShape::GreyAlpha:
        for (std::uint32_t x = 0; x < w; ++x) {
            row[x] = in[2 * x];
            alpha[x] = in[2 * x + 1];
        }
        break;
    case RowShape::Bgra:
        for (std::uint32_t x = 0; x < w; ++x) {
            row[3 * x] = in[4 * x];
            row[3 * x + 1] = in[4 * x + 1];
            row[3 * x + 2] = in[4 * x + 2];
            alpha[x] = in[4 * x + 3];
        }
        break;
    }
}

// Moves one delivered row into picture row `y` (from the bottom).
void StoreRow(RowShape shape, const std::uint8_t* in, Picture& out, std::uint32_t y)
{
    std::uint8_t* alpha = out.alpha.empty() ? nullptr : out.alpha.data() + std::size_t(y) * out.width;
    StorePixels(shape, in, out.width, out.Row(y), alpha);
}

// A 16-bit sample as libpng's png_set_scale_16 turns it into 8 bits.
std::uint8_t Scale16(unsigned v)
{
    return std::uint8_t((v * 255u + 32767u) / 65535u);
}

// A palette tRNS with one fully transparent entry and every other entry
// opaque is a transparent index; anything else needs an alpha plane.
void ApplyPaletteTransparency(const png_byte* trans, int numTrans, Picture& out)
{
    int clear = -1, clearCount = 0;
    bool partial = false;
    for (int i = 0; i < numTrans; ++i) {
        if (trans[i] == 0) {
            clear = i;
            ++clearCount;
        } else if (trans[i] != 255) {
            partial = true;
        }
    }
    if (!partial && clearCount == 0)
        return;
    if (!partial && clearCount == 1) {
        out.transparentIndex = clear;
        return;
    }
    std::uint8_t table[256];
    std::memset(table, 255, sizeof table);
    std::memcpy(table, trans, std::size_t(numTrans));
    out.alpha.resize(std::size_t(out.width) * out.height);
    std::vector<std::uint8_t> idx(out.width);
    for (std::uint32_t y = 0; y < out.height; ++y) {
        rows::UnpackIndices(out.Row(y), out.width, out.bpp, idx.data());
        std::uint8_t* a = out.alpha.data() + std::size_t(y) * out.width;
        for (std::uint32_t x = 0; x < out.width; ++x)
            a[x] = table[idx[x]];
    }
}

// Everything between png_read_info and the last row, inside the setjmp frame.
// The passes of a read. Each runs inside ReadInside's setjmp frame, so a
// library error may leave any of them: none holds anything with a
// destructor. A pass that refuses the file says why in err.message.

// Where libpng reads from, what it may allocate, and the chunks it skips.
void SetUpReader(png_structp png, PngSource& src)
{
    png_set_read_fn(png, &src, ReadSpan);
    png_set_user_limits(png, kMaxDimension, kMaxDimension);
    png_set_chunk_malloc_max(png, png_alloc_size_t(kMaxMetadataBytes));
    png_set_chunk_cache_max(png, kMaxCachedChunks);
    png_set_benign_errors(png, 1);
    // Chunks we never use are skipped unread: no inflating of text, and no
    // colour-space chunks, whose disagreement with iCCP would make libpng
    // drop the profile we keep.
    static const png_byte kIgnored[] =
        "tEXt\0zTXt\0iTXt\0sPLT\0hIST\0tIME\0eXIf\0sCAL\0pCAL\0oFFs\0sTER\0cHRM\0gAMA\0sRGB\0bKGD\0";
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, kIgnored, int(sizeof kIgnored / 5));
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, 0);
#ifdef FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION
    // Mutated files would almost never get past the checksums.
    png_set_crc_action(png, PNG_CRC_QUIET_USE, PNG_CRC_QUIET_USE);
    png_set_option(png, PNG_IGNORE_ADLER32, PNG_OPTION_ON);
#endif
}

// What the header says, and its single transparent colour or palette alphas.
struct PngLayout {
    png_uint_32 width = 0, height = 0;
    int depth = 0, colorType = 0;
    png_bytep trans = nullptr;
    int numTrans = 0;
    png_color_16p transColor = nullptr;
    bool hasTrns = false;
    std::uint16_t bpp = 8;             // the picture's
    RowShape shape = RowShape::Direct;
    int passes = 1;                    // 7 when interlaced
};

// The size against the kit's limits and against what the file can inflate to.
bool CheckHeader(png_structp png, png_infop info, const PngSource& src, PngLayout& l, PngError& err)
{
    int interlace = 0;
    png_get_IHDR(png, info, &l.width, &l.height, &l.depth, &l.colorType, &interlace, nullptr, nullptr);
    if (!SizeAllowed(l.width, l.height)) {
        std::snprintf(err.message, sizeof err.message, "PNG picture is too large");
        return false;
    }
    const int channels = png_get_channels(png, info);
    const std::uint64_t rawBytes = (std::uint64_t(l.width) * channels * l.depth + 7) / 8 * l.height;
    if (std::uint64_t(src.size) * kDeflateMaxRatio < rawBytes) {
        std::snprintf(err.message, sizeof err.message, "PNG: file is truncated");
        return false;
    }
    l.hasTrns = png_get_tRNS(png, info, &l.trans, &l.numTrans, &l.transColor) != 0;
    return true;
}

// The picture's depth for each colour type, and the transformations that
// make libpng's rows fit it.
bool ChooseLayout(png_structp png, png_infop info, PngLayout& l, PngError& err)
{
    if (l.depth == 16)
        png_set_scale_16(png);
    switch (l.colorType) {
    case PNG_COLOR_TYPE_PALETTE:
        l.bpp = l.depth == 1 ? 1 : l.depth == 8 ? 8 : 4;
        if (l.depth == 2) {
            png_set_packing(png);
            l.shape = RowShape::IndexToNibble;
        }
        break;
    case PNG_COLOR_TYPE_GRAY:
        // 1 and 4-bit grey keep their depth with an evenly spaced palette;
        // 2-bit grey, rare, becomes 8 bits.
        if (l.depth == 1 || l.depth == 4)
            l.bpp = std::uint16_t(l.depth);
        else if (l.depth == 2)
            png_set_expand_gray_1_2_4_to_8(png);
        break;
    case PNG_COLOR_TYPE_GRAY_ALPHA:
        l.shape = RowShape::GreyAlpha;
        break;
    case PNG_COLOR_TYPE_RGB:
        l.bpp = 24;
        png_set_bgr(png);
        break;
    case PNG_COLOR_TYPE_RGB_ALPHA:
        l.bpp = 24;
        png_set_bgr(png);
        l.shape = RowShape::Bgra;
        break;
    default:
        std::snprintf(err.message, sizeof err.message, "PNG: unknown colour type");
        return false;
    }
    l.passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    return true;
}

// Room for the rows: the picture's own, or none when the sink takes them
// (interlaced rows come in seven passes; only the others can stream).
bool StartPicture(const PngLayout& l, Picture& out, RowSink* sink, bool& streaming, PngError& err)
{
    const bool alphaPlane = l.shape == RowShape::GreyAlpha || l.shape == RowShape::Bgra;
    streaming = l.passes == 1 && sink && sink->Begin(l.width, l.height, l.bpp, alphaPlane);
    if (streaming) {
        out.width = l.width;
        out.height = l.height;
        out.bpp = l.bpp;
        return true;
    }
    if (!out.Create(l.width, l.height, l.bpp)) {
        std::snprintf(err.message, sizeof err.message, "PNG: not enough memory");
        return false;
    }
    if (alphaPlane)
        out.alpha.resize(std::size_t(l.width) * l.height);
    return true;
}

// Palette, grey levels and single transparent colours.
void SetColours(png_structp png, png_infop info, const PngLayout& l, Picture& out)
{
    if (l.colorType == PNG_COLOR_TYPE_PALETTE) {
        png_colorp plte = nullptr;
        int count = 0;
        out.palette.assign(std::size_t(1) << l.bpp, PaletteEntry{});
        if (png_get_PLTE(png, info, &plte, &count)) {
            for (int i = 0; i < count && i < int(out.palette.size()); ++i)
                out.palette[i] = {plte[i].red, plte[i].green, plte[i].blue};
        }
    } else if (l.bpp <= 8) {
        rows::SetGreyRamp(out);
        if (l.hasTrns && l.transColor && l.colorType == PNG_COLOR_TYPE_GRAY) {
            const unsigned g = l.transColor->gray;
            out.transparentIndex = l.depth == 16 ? Scale16(g)
                                   : l.depth == 2 ? int((g & 3) * 85)
                                                  : int(g & ((1u << l.depth) - 1));
        }
    } else if (l.hasTrns && l.transColor && l.colorType == PNG_COLOR_TYPE_RGB) {
        out.hasTransparentColor = true;
        const png_color_16p t = l.transColor;
        out.transparentColor = l.depth == 16 ? PaletteEntry{Scale16(t->red), Scale16(t->green), Scale16(t->blue)}
                                             : PaletteEntry{std::uint8_t(t->red), std::uint8_t(t->green), std::uint8_t(t->blue)};
    }
}

// The pixels: straight into the picture when the layouts agree, else
// through a buffer (the whole picture when interlaced, since later passes
// fill in earlier rows).
bool ReadPixels(png_structp png, png_infop info, const PngLayout& l, Picture& out, ReadScratch& scratch,
                RowSink* sink, bool streaming, PngError& err)
{
    const png_uint_32 w = l.width, hgt = l.height;
    const RowShape shape = l.shape;
    const std::size_t rowBytes = png_get_rowbytes(png, info);
    if (shape == RowShape::Direct && rowBytes > out.Stride()) {
        std::snprintf(err.message, sizeof err.message, "PNG: unexpected row size");
        return false;
    }
    if (streaming) {
        if (shape != RowShape::Direct)
            scratch.buffer.resize(rowBytes);
        std::uint8_t* row = nullptr;
        std::uint8_t* alpha = nullptr;
        for (png_uint_32 y = 0; y < hgt; ++y) {
            if (StopAsked())
                png_error(png, kStoppedText);
            sink->Reserve(1, &row, &alpha);
            if (shape == RowShape::Direct) {
                png_read_row(png, row, nullptr);
            } else {
                png_read_row(png, scratch.buffer.data(), nullptr);
                StorePixels(shape, scratch.buffer.data(), w, row, alpha);
            }
            sink->Deliver(hgt - 1 - y);
        }
    } else if (shape == RowShape::Direct) {
        scratch.rows.resize(hgt);
        for (png_uint_32 y = 0; y < hgt; ++y)
            scratch.rows[y] = out.Row(hgt - 1 - y);
        png_read_image(png, scratch.rows.data());
    } else if (l.passes > 1) {
        scratch.buffer.resize(rowBytes * hgt);
        scratch.rows.resize(hgt);
        for (png_uint_32 y = 0; y < hgt; ++y)
            scratch.rows[y] = scratch.buffer.data() + rowBytes * y;
        png_read_image(png, scratch.rows.data());
        for (png_uint_32 y = 0; y < hgt; ++y)
            StoreRow(shape, scratch.rows[y], out, hgt - 1 - y);
    } else {
        scratch.buffer.resize(rowBytes);
        for (png_uint_32 y = 0; y < hgt; ++y) {
            if (StopAsked())
                png_error(png, kStoppedText);
            png_read_row(png, scratch.buffer.data(), nullptr);
            StoreRow(shape, scratch.buffer.data(), out, hgt - 1 - y);
        }
    }
    if (l.colorType == PNG_COLOR_TYPE_PALETTE && l.hasTrns && l.trans && l.numTrans > 0)
        ApplyPaletteTransparency(l.trans, l.numTrans > 256 ? 256 : l.numTrans, out);
    return true;
}

// The resolution and the colour profile.
void KeepFileMetadata(png_structp png, png_infop info, Picture& out)
{
    png_uint_32 resX = 0, resY = 0;
    int unit = 0;
    if (png_get_pHYs(png, info, &resX, &resY, &unit) && unit == PNG_RESOLUTION_METER) {
        out.dpiX = rows::DpiFrom(resX, 0.0254);
        out.dpiY = rows::DpiFrom(resY, 0.0254);
    }
    png_charp name = nullptr;
    int compression = 0;
    png_bytep profile = nullptr;
    png_uint_32 profileLen = 0;
    if (png_get_iCCP(png, info, &name, &compression, &profile, &profileLen) && profile
        && profileLen <= kMaxMetadataBytes)
        out.icc.assign(profile, profile + profileLen);
}

// A streamed picture of 8-bit RGB or RGBA rows, not interlaced, whose
// first IDAT chunk's header libpng has just read, is read on without
// libpng (see ReadPngImageData): libpng inflates with zlib, and that is
// most of the time a large picture takes.
bool TakesImageData(const PngLayout& l, const PngSource& src, PngImageData& image)
{
    if (l.depth != 8 || l.passes != 1 || (l.colorType != PNG_COLOR_TYPE_RGB && l.colorType != PNG_COLOR_TYPE_RGB_ALPHA)
        || std::memcmp(src.last + 4, "IDAT", 4) != 0)
        return false;
    image.width = l.width;
    image.height = l.height;
    image.alpha = l.colorType == PNG_COLOR_TYPE_RGB_ALPHA;
    image.firstChunkLength = std::uint32_t(src.last[0]) << 24 | std::uint32_t(src.last[1]) << 16
                             | std::uint32_t(src.last[2]) << 8 | src.last[3];
    return image.firstChunkLength <= 0x7fffffffu;
}

bool ReadInside(PngHandle& h, PngError& err, PngSource& src, Picture& out, ReadScratch& scratch, RowSink* sink)
{
    png_structp png = h.png();
    png_infop info = h.info();
    PngLayout layout;
    bool streaming = false;
    if (setjmp(err.jump))
        return false;

    // The header, of a size we take, and the layout of its rows.
    SetUpReader(png, src);
    png_read_info(png, info);
    if (!CheckHeader(png, info, src, layout, err) || !ChooseLayout(png, info, layout, err))
        return false;

    // The metadata we keep, from the chunks before the image data (Create
    // leaves it be), and a transparent colour: a copy written as the rows
    // arrive takes them from the picture before its first row.
    KeepFileMetadata(png, info, out);
    if (layout.hasTrns && layout.transColor && layout.colorType == PNG_COLOR_TYPE_RGB)
        out.hasTransparentColor = true;
    // The picture (or the sink), its colours, its pixels, its metadata.
    if (!StartPicture(layout, out, sink, streaming, err))
        return false;
    SetColours(png, info, layout, out);
    if (streaming && TakesImageData(layout, src, scratch.imageData)) {
        scratch.imageDataLeft = true;
        return true;
    }
    return ReadPixels(png, info, layout, out, scratch, sink, streaming, err);
}

// ---------------------------------------------------------------- writing

// How picture rows become the rows handed to libpng.
enum class WriteShape {
    Direct,       // the picture row as it is
    GreyAlpha,    // palette grey value + alpha
    PaletteBgra,  // palette colour + alpha
    Bgra,         // 24-bit pixel + alpha
};

struct WritePlan {
    int colorType = 0;
    int depth = 8;
    WriteShape shape = WriteShape::Direct;
    png_color palette[256] = {};
    int paletteCount = 0;
    png_byte trans[256] = {};
    int transCount = 0;
    png_color_16 transColor = {};
    bool hasTransColor = false;
};

// Palette alpha that is the same for every pixel of an index can be a tRNS
// table; otherwise the picture goes out as RGBA.
bool AlphaPerIndex(const Picture& p, png_byte* table, int& count)
{
    std::uint8_t seen[256] = {};
    std::memset(table, 255, 256);
    std::vector<std::uint8_t> idx(p.width);
    for (std::uint32_t y = 0; y < p.height; ++y) {
        rows::UnpackIndices(p.Row(y), p.width, p.bpp, idx.data());
        const std::uint8_t* a = p.alpha.data() + std::size_t(y) * p.width;
        for (std::uint32_t x = 0; x < p.width; ++x) {
            const std::uint8_t i = idx[x];
            if (!seen[i]) {
                seen[i] = 1;
                table[i] = a[x];
            } else if (table[i] != a[x]) {
                return false;
            }
        }
    }
    count = 0;
    for (int i = 0; i < 256; ++i)
        if (table[i] != 255)
            count = i + 1;
    return true;
}

WritePlan PlanWrite(const Picture& p)
{
    WritePlan plan;
    if (p.bpp == 24) {
        plan.colorType = p.HasAlpha() ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB;
        plan.shape = p.HasAlpha() ? WriteShape::Bgra : WriteShape::Direct;
        if (!p.HasAlpha() && p.hasTransparentColor) {
            plan.hasTransColor = true;
            plan.transColor.red = p.transparentColor.r;
            plan.transColor.green = p.transparentColor.g;
            plan.transColor.blue = p.transparentColor.b;
        }
        return plan;
    }
    const bool grey = rows::IsGreyRamp(p);
    if (grey && !p.HasAlpha()) {
        plan.colorType = PNG_COLOR_TYPE_GRAY;
        plan.depth = p.bpp;
        if (p.transparentIndex >= 0 && p.transparentIndex < (1 << p.bpp)) {
            plan.hasTransColor = true;
            plan.transColor.gray = png_uint_16(p.transparentIndex);
        }
        return plan;
    }
    if (grey) {
        plan.colorType = PNG_COLOR_TYPE_GRAY_ALPHA;
        plan.shape = WriteShape::GreyAlpha;
        return plan;
    }
    plan.colorType = PNG_COLOR_TYPE_PALETTE;
    plan.depth = p.bpp;
    plan.paletteCount = int(p.palette.size() < (1u << p.bpp) ? p.palette.size() : (1u << p.bpp));
    if (plan.paletteCount == 0)
        plan.paletteCount = 1;
    for (int i = 0; i < plan.paletteCount && i < int(p.palette.size()); ++i)
        plan.palette[i] = {p.palette[i].r, p.palette[i].g, p.palette[i].b};
    if (p.HasAlpha()) {
        if (!AlphaPerIndex(p, plan.trans, plan.transCount)) {
            plan.colorType = PNG_COLOR_TYPE_RGB_ALPHA;
            plan.depth = 8;
            plan.shape = WriteShape::PaletteBgra;
        }
    } else if (p.transparentIndex >= 0 && p.transparentIndex < plan.paletteCount) {
        std::memset(plan.trans, 255, sizeof plan.trans);
        plan.trans[p.transparentIndex] = 0;
        plan.transCount = p.transparentIndex + 1;
    }
    return plan;
}

void FillRow(const WritePlan& plan, const Picture& p, std::uint32_t y, std::uint8_t* out, std::uint8_t* idx)
{
    const std::uint8_t* row = p.Row(y);
    const std::uint8_t* a = p.alpha.data() + std::size_t(y) * p.width;
    switch (plan.shape) {
    case WriteShape::Direct:
        break;
    case WriteShape::GreyAlpha:
        rows::UnpackIndices(row, p.width, p.bpp, idx);
        for (std::uint32_t x = 0; x < p.width; ++x) {
            out[2 * x] = p.palette[idx[x]].r;
            out[2 * x + 1] = a[x];
        }
        break;
    case WriteShape::PaletteBgra:
        rows::UnpackIndices(row, p.width, p.bpp, idx);
        for (std::uint32_t x = 0; x < p.width; ++x) {
            const PaletteEntry c = idx[x] < p.palette.size() ? p.palette[idx[x]] : PaletteEntry{};
            out[4 * x] = c.b;
            out[4 * x + 1] = c.g;
            out[4 * x + 2] = c.r;
            out[4 * x + 3] = a[x];
        }
        break;
    case WriteShape::Bgra:
        for (std::uint32_t x = 0; x < p.width; ++x) {
            out[4 * x] = row[3 * x];
            out[4 * x + 1] = row[3 * x + 1];
            out[4 * x + 2] = row[3 * x + 2];
            out[4 * x + 3] = a[x];
        }
        break;
    }
}

// The bytes of picture row y (bottom-up storage) as the file holds them:
// colours in R, G, B order, grey with alpha interleaved, packed indices as
// they are.
void FileRow(const WritePlan& plan, const Picture& p, std::uint32_t y, std::uint8_t* out, std::uint8_t* idx,
             std::size_t rowBytes)
{
    if (plan.shape == WriteShape::Direct) {
        const std::uint8_t* row = p.Row(y);
        if (p.bpp == 24) {
            for (std::uint32_t x = 0; x < p.width; ++x) {
                out[3 * x] = row[3 * x + 2];
                out[3 * x + 1] = row[3 * x + 1];
                out[3 * x + 2] = row[3 * x];
            }
        } else {
            std::memcpy(out, row, rowBytes);
        }
        return;
    }
    FillRow(plan, p, y, out, idx);
    if (plan.shape != WriteShape::GreyAlpha)
        for (std::uint32_t x = 0; x < p.width; ++x)
            std::swap(out[4 * x], out[4 * x + 2]);
}

// A filtered byte's cost is its distance from zero taken as signed,
// min(v, 256 - v), which for bytes is min(v, -v): a form the compiler
// turns into vector minimums and sums.
inline unsigned ByteCost(std::uint8_t v)
{
    const std::uint8_t neg = std::uint8_t(-v);
    return v < neg ? v : neg;
}

unsigned FilterCost(const std::uint8_t* f, std::size_t n)
{
    unsigned sum = 0;
    for (std::size_t i = 0; i < n; ++i)
        sum += ByteCost(f[i]);
    return sum;
}

// One filter type over a row into `to`, returning the cost of its output.
// The first pixel (no left neighbour) is done apart, so the loops over the
// rest have no branch.
template <int Type>
unsigned ApplyFilter(const std::uint8_t* row, const std::uint8_t* prev, std::size_t n, std::size_t bpp,
                     std::uint8_t* to)
{
    const std::size_t head = std::min(bpp, n);
    for (std::size_t i = 0; i < head; ++i) {
        // No left neighbour: a = c = 0.
        const int b = prev[i];
        const int pred = Type == 1 ? 0 : Type == 2 ? b : Type == 3 ? b / 2 : b;   // Paeth picks b when a = c = 0
        to[i] = std::uint8_t(row[i] - pred);
    }
    if constexpr (Type == 1) {
        for (std::size_t i = head; i < n; ++i)
            to[i] = std::uint8_t(row[i] - row[i - bpp]);
    } else if constexpr (Type == 2) {
        for (std::size_t i = head; i < n; ++i)
            to[i] = std::uint8_t(row[i] - prev[i]);
    } else if constexpr (Type == 3) {
        for (std::size_t i = head; i < n; ++i)
            to[i] = std::uint8_t(row[i] - std::uint8_t((unsigned(row[i - bpp]) + prev[i]) >> 1));
    } else {
        for (std::size_t i = head; i < n; ++i) {
            const int a = row[i - bpp], b = prev[i], c = prev[i - bpp];
            const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
            const int pred = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
            to[i] = std::uint8_t(row[i] - pred);
        }
    }
    return FilterCost(to, n);
}

// Writes filter byte + filtered row to out: the filter whose output has the
// smallest sum of bytes taken as signed (the first such in type order), as
// libpng chooses for colour and 8-bit grey rows; palette and packed rows are
// left unfiltered.
void FilterRow(const std::uint8_t* row, const std::uint8_t* prev, std::size_t n, std::size_t bpp, bool adaptive,
               std::uint8_t* out, std::uint8_t* scratch)
{
    out[0] = 0;
    std::memcpy(out + 1, row, n);
    if (!adaptive)
        return;
    unsigned best = FilterCost(out + 1, n);
    const auto consider = [&](std::uint8_t type, unsigned cost) {
        if (cost < best) {
            best = cost;
            out[0] = type;
            std::memcpy(out + 1, scratch, n);
        }
    };
    consider(1, ApplyFilter<1>(row, prev, n, bpp, scratch));
    consider(2, ApplyFilter<2>(row, prev, n, bpp, scratch));
    consider(3, ApplyFilter<3>(row, prev, n, bpp, scratch));
    consider(4, ApplyFilter<4>(row, prev, n, bpp, scratch));
}

// One piece of a large picture's image data: whole rows (the file's bytes,
// top first), filtered against the row above the piece (zeros above the
// first) and deflated on their own, raw deflate ending on a byte boundary
// (the last piece final), with the Adler-32 of the filtered bytes.
struct Piece {
    std::vector<std::uint8_t> data;
    uLong adler = 1;
    std::size_t length = 0;   // filtered bytes
};

// One call per piece: a piece before the last ends on a byte boundary (an
// empty stored block), the last one is final.
void DeflateIsal(std::vector<std::uint8_t>& filtered, bool last, std::vector<std::uint8_t>& out)
{
    isal_zstream z;
    isal_deflate_init(&z);
    std::vector<std::uint8_t> levelBuffer(kIsalLevelBytes);
    z.level = kIsalLevel;
    z.level_buf = levelBuffer.data();
    z.level_buf_size = std::uint32_t(levelBuffer.size());
    z.gzip_flag = IGZIP_DEFLATE;
    z.end_of_stream = last ? 1 : 0;
    z.flush = last ? NO_FLUSH : FULL_FLUSH;
    // Stored blocks are the most the data can grow to.
    out.assign(filtered.size() + filtered.size() / 16 + 1024, 0);
    z.next_in = filtered.data();
    z.avail_in = std::uint32_t(filtered.size());
    z.next_out = out.data();
    z.avail_out = std::uint32_t(out.size());
    if (isal_deflate_stateless(&z) != COMP_OK)
        throw std::bad_alloc();
    out.resize(z.total_out);
}

void DeflateZlib(std::vector<std::uint8_t>& filtered, bool last, int strategy, std::vector<std::uint8_t>& out)
{
    struct Stream {
        z_stream z{};
        bool open = false;
        ~Stream()
        {
            if (open)
                deflateEnd(&z);
        }
    } stream;
    z_stream& z = stream.z;
    if (deflateInit2(&z, kCompressionLevel, Z_DEFLATED, -15, 8, strategy) != Z_OK)
        throw std::bad_alloc();
    stream.open = true;
    out.assign(deflateBound(&z, uLong(filtered.size())) + 64, 0);
    z.next_in = filtered.data();
    z.avail_in = uInt(filtered.size());
    const int flush = last ? Z_FINISH : Z_SYNC_FLUSH;
    int rc = Z_OK;
    std::size_t used = 0;
    for (;;) {
        z.next_out = out.data() + used;
        z.avail_out = uInt(out.size() - used);
        rc = deflate(&z, flush);
        used = out.size() - z.avail_out;
        if (rc == Z_STREAM_END || (flush == Z_SYNC_FLUSH && rc == Z_OK && z.avail_out > 0))
            break;
        if (rc != Z_OK && rc != Z_BUF_ERROR)
            throw std::bad_alloc();
        out.resize(out.size() * 2);
    }
    out.resize(used);
}

// `row(y, to)` gives the file's bytes of piece row y (0 = the row above
// the piece, never asked for the first piece) into `to`.
template <class RowOf>
void MakePiece(RowOf row, bool first, std::uint32_t count, std::size_t n, std::size_t pixelBytes, bool adaptive,
               int strategy, bool last, Piece& out)
{
    std::vector<std::uint8_t> rows(3 * n);
    std::uint8_t* prev = rows.data();
    std::uint8_t* cur = prev + n;
    std::uint8_t* scratch = cur + n;
    std::vector<std::uint8_t> filtered(std::size_t(count) * (n + 1));
    if (!first)
        row(0, prev);
    for (std::uint32_t y = 0; y < count; ++y) {
        row(y + 1, cur);
        FilterRow(cur, prev, n, pixelBytes, adaptive, filtered.data() + std::size_t(y) * (n + 1), scratch);
        std::swap(prev, cur);
    }
    out.adler = adler32(adler32(0, nullptr, 0), filtered.data(), uInt(filtered.size()));
    out.length = filtered.size();
    if (strategy == Z_RLE)
        DeflateIsal(filtered, last, out.data);
    else
        DeflateZlib(filtered, last, strategy, out.data);
}

// The channels, bytes a row and bytes a pixel of the file's rows.
struct RowGeometry {
    std::size_t rowBytes = 0, pixelBytes = 1;
    bool adaptive = false;
    std::uint32_t rowsPerPiece = 1;
};

RowGeometry GeometryOf(const WritePlan& plan, std::uint32_t width)
{
    const int channels = plan.colorType == PNG_COLOR_TYPE_RGB_ALPHA ? 4
                         : plan.colorType == PNG_COLOR_TYPE_RGB     ? 3
                         : plan.colorType == PNG_COLOR_TYPE_GRAY_ALPHA ? 2 : 1;
    RowGeometry g;
    g.rowBytes = (std::size_t(width) * std::size_t(channels * plan.depth) + 7) / 8;
    g.pixelBytes = std::max<std::size_t>(1, std::size_t(channels * plan.depth) / 8);
    g.adaptive = plan.colorType != PNG_COLOR_TYPE_PALETTE && plan.depth >= 8;
    g.rowsPerPiece = std::uint32_t(std::max<std::size_t>(1, kDeflatePieceBytes / (g.rowBytes + 1)));
    return g;
}

bool PiecesWanted(const RowGeometry& g, std::uint32_t height) { return (g.rowBytes + 1) * height >= kPiecesFromBytes; }

// Joins pieces into the zlib stream: the header before the first, the
// Adler-32s combined, the trailer after the last.
class PieceJoiner {
public:
    void Add(Piece& piece, bool first, bool last)
    {
        if (first)
            piece.data.insert(piece.data.begin(), {0x78, 0x5e});
        m_adler = adler32_combine(m_adler, piece.adler, z_off_t(piece.length));
        if (last)
            for (int shift = 24; shift >= 0; shift -= 8)
                piece.data.push_back(std::uint8_t(m_adler >> shift));
    }

private:
    uLong m_adler = 1;
};

// The image data of a large picture as one zlib stream made of pieces of
// whole rows, each filtered and deflated on its own and joined behind a
// zlib header. The pieces depend on the picture alone; the picture's share
// of the pool only decides how many are compressed at once, so the file is
// the same bytes on any machine.
class PieceDeflater {
public:
    PieceDeflater(const WritePlan& plan, const Picture& p, int strategy)
        : m_plan(plan), m_picture(p), m_strategy(strategy), m_g(GeometryOf(plan, p.width))
    {
        m_pieces = (p.height + m_g.rowsPerPiece - 1) / m_g.rowsPerPiece;
    }

    static bool Wanted(const WritePlan& plan, const Picture& p) { return PiecesWanted(GeometryOf(plan, p.width), p.height); }

    // Deflates the next pieces, as many as the share of the pool; false
    // when every piece has been handed out. Throws std::bad_alloc.
    bool Next()
    {
        if (m_done >= m_pieces)
            return false;
        // Off the pool the pieces are made one by one on this thread.
        const int share = ThreadPool::Current() ? std::max(1, CodecThreads()) : 1;
        const std::uint32_t count = std::min<std::uint32_t>(m_pieces - m_done, std::uint32_t(share));
        m_out.resize(count);
        const std::uint32_t first = m_done;
        ParallelFor(int(count), [&](int i) { Deflate(first + std::uint32_t(i), m_out[std::size_t(i)]); });
        for (std::uint32_t i = 0; i < count; ++i)
            m_joiner.Add(m_out[i], first + i == 0, first + i + 1 == m_pieces);
        m_done += count;
        return true;
    }

    const std::vector<Piece>& Pieces() const { return m_out; }

private:
    void Deflate(std::uint32_t piece, Piece& out)
    {
        const std::uint32_t top = piece * m_g.rowsPerPiece;
        const std::uint32_t end = std::min(m_picture.height, top + m_g.rowsPerPiece);
        // Every shape fills exactly the file's row of n bytes.
        std::vector<std::uint8_t> idx(m_picture.width);
        const auto row = [&](std::uint32_t y, std::uint8_t* to) {
            FileRow(m_plan, m_picture, m_picture.height - 1 - (top + y - 1), to, idx.data(), m_g.rowBytes);
        };
        MakePiece(row, top == 0, end - top, m_g.rowBytes, m_g.pixelBytes, m_g.adaptive, m_strategy,
                  piece + 1 == m_pieces, out);
    }

    const WritePlan& m_plan;
    const Picture& m_picture;
    int m_strategy;
    RowGeometry m_g;
    std::uint32_t m_pieces = 0;
    std::uint32_t m_done = 0;
    PieceJoiner m_joiner;
    std::vector<Piece> m_out;
};

// Photos (24-bit, few exact repeats between neighbours) compress as well
// with zlib's run-length strategy after libpng's filters as with its full
// match search, in a third of the time: filtered photo rows are noise
// around zero, where long matches are rare. Drawings, screenshots and
// palette pictures repeat whole stretches and need the match search.
// `row(y)` is row y of `height` 24-bit rows of `width` pixels.
template <class RowAt>
bool LooksLikePhotoRows(RowAt row, std::uint32_t width, std::uint32_t height)
{
    if (width < 2)
        return false;
    std::uint64_t pairs = 0, repeats = 0;
    const std::uint32_t step = height > 64 ? height / 64 : 1;
    for (std::uint32_t y = 0; y < height; y += step) {
        const std::uint8_t* r = row(y);
        for (std::uint32_t x = 1; x < width; ++x) {
            ++pairs;
            repeats += std::memcmp(r + 3 * x, r + 3 * (x - 1), 3) == 0;
        }
    }
    return repeats * 100 < pairs * kPhotoRepeatPercent;
}

bool LooksLikePhoto(const Picture& p)
{
    return p.bpp == 24 && LooksLikePhotoRows([&](std::uint32_t y) { return p.Row(y); }, p.width, p.height);
}

// A picture written in pieces is told from its first piece's rows (the
// top ones) alone, so that one written row by row as its rows arrive is
// told the same.
bool FirstPieceLooksLikePhoto(const Picture& p, std::uint32_t rowsPerPiece)
{
    const std::uint32_t rows = std::min(p.height, rowsPerPiece);
    return p.bpp == 24
           && LooksLikePhotoRows([&](std::uint32_t y) { return p.Row(p.height - 1 - y); }, p.width, rows);
}

// The header chunks of a picture: IHDR, PLTE, tRNS, pHYs, iCCP.
void WriteHeader(png_structp png, png_infop info, const WritePlan& plan, const Picture& p, std::FILE* file, bool photo)
{
    png_init_io(png, file);
    // A profile libpng finds unfit for the colour type is dropped, not fatal.
    png_set_benign_errors(png, 1);
    // Level 4 with libpng's adaptive filters: on photos it writes files as
    // small as level 6 in about half the time (the resampling job saves
    // resized photos, where the heavier levels gain nothing).
    png_set_compression_level(png, kCompressionLevel);
    if (photo)
        png_set_compression_strategy(png, Z_RLE);
    png_set_IHDR(png, info, p.width, p.height, plan.depth, plan.colorType, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (plan.colorType == PNG_COLOR_TYPE_PALETTE) {
        png_set_PLTE(png, info, plan.palette, plan.paletteCount);
        if (plan.transCount > 0)
            png_set_tRNS(png, info, plan.trans, plan.transCount, nullptr);
    } else if (plan.hasTransColor) {
        png_color_16 c = plan.transColor;
        png_set_tRNS(png, info, nullptr, 0, &c);
    }
    if (p.dpiX > 0 && p.dpiY > 0)
        png_set_pHYs(png, info, png_uint_32(p.dpiX / 0.0254 + 0.5), png_uint_32(p.dpiY / 0.0254 + 0.5),
                     PNG_RESOLUTION_METER);
    if (!p.icc.empty() && p.icc.size() <= kMaxMetadataBytes)
        png_set_iCCP(png, info, "ICC profile", PNG_COMPRESSION_TYPE_BASE, p.icc.data(), png_uint_32(p.icc.size()));
    png_write_info(png, info);
}

const png_byte kIdat[5] = {'I', 'D', 'A', 'T', 0};
const png_byte kIend[5] = {'I', 'E', 'N', 'D', 0};

bool WriteInside(PngHandle& h, PngError& err, const WritePlan& plan, const Picture& p, std::FILE* file,
                 std::uint8_t* rowBuffer, std::uint8_t* indexBuffer, PieceDeflater* pieces, bool photo)
{
    png_structp png = h.png();
    png_infop info = h.info();
    if (setjmp(err.jump))
        return false;
    WriteHeader(png, info, plan, p, file, photo);
    if (pieces) {
        // The image data made here, one IDAT chunk a piece.
        while (pieces->Next())
            for (const auto& piece : pieces->Pieces())
                png_write_chunk(png, kIdat, piece.data.data(), piece.data.size());
        png_write_chunk(png, kIend, nullptr, 0);
        return true;
    }
    if (p.bpp == 24 || plan.shape == WriteShape::PaletteBgra || plan.shape == WriteShape::Bgra)
        png_set_bgr(png);

    for (std::uint32_t y = 0; y < p.height; ++y) {
        const std::uint32_t from = p.height - 1 - y;
        if (plan.shape == WriteShape::Direct) {
            png_write_row(png, p.Row(from));
        } else {
            FillRow(plan, p, from, rowBuffer, indexBuffer);
            png_write_row(png, rowBuffer);
        }
    }
    png_write_end(png, nullptr);
    return true;
}

// The picture read from `src`, in memory or from its file.
bool DecodeFrom(PngSource src, Picture& out, std::string& error, RowSink* sink)
{
    out = Picture{};
    PngError err{};
    PngHandle h(true, &err);
    if (!h.Ok()) {
        error = "PNG: not enough memory";
        return false;
    }
    ReadScratch scratch;
    if (!ReadInside(h, err, src, out, scratch, sink)) {
        error = err.message[0] ? err.message : "PNG: cannot read the file";
        return false;
    }
    if (scratch.imageDataLeft)
        return ReadPngImageData(scratch.imageData, [&src](std::uint8_t* to, std::size_t n) { return src.Read(to, n); },
                                *sink, error);
    return true;
}

} // namespace

bool DecodePng(std::span<const std::uint8_t> data, Picture& out, std::string& error)
{
    return DecodePngRows(data, out, error, nullptr);
}

bool DecodePngRows(std::span<const std::uint8_t> data, Picture& out, std::string& error, RowSink* sink)
{
    return DecodeFrom(PngSource{data.data(), data.size(), 0}, out, error, sink);
}

bool DecodePngFileRows(std::FILE* file, std::uint64_t length, Picture& out, std::string& error, RowSink* sink)
{
    return DecodeFrom(PngSource{nullptr, std::size_t(length), 0, file}, out, error, sink);
}

bool EncodePng(const Picture& picture, std::FILE* file, std::string& error)
{
    if (picture.width == 0 || picture.height == 0 || picture.bits.size() < picture.Stride() * picture.height) {
        error = "PNG: nothing to save";
        return false;
    }
    const WritePlan plan = PlanWrite(picture);
    std::vector<std::uint8_t> rowBuffer(std::size_t(picture.width) * 4);
    std::vector<std::uint8_t> indexBuffer(picture.width);
    PngError err{};
    PngHandle h(false, &err);
    if (!h.Ok()) {
        error = "PNG: not enough memory";
        return false;
    }
    // libpng's own choice of strategy where the filters are adaptive.
    const bool inPieces = PieceDeflater::Wanted(plan, picture);
    const bool photo = inPieces ? FirstPieceLooksLikePhoto(picture, GeometryOf(plan, picture.width).rowsPerPiece)
                                : LooksLikePhoto(picture);
    const int strategy = photo ? Z_RLE
                         : plan.colorType != PNG_COLOR_TYPE_PALETTE && plan.depth >= 8 ? Z_FILTERED
                                                                                       : Z_DEFAULT_STRATEGY;
    std::unique_ptr<PieceDeflater> pieces;
    if (inPieces)
        pieces = std::make_unique<PieceDeflater>(plan, picture, strategy);
    bool written = false;
    try {
        written = WriteInside(h, err, plan, picture, file, rowBuffer.data(), indexBuffer.data(), pieces.get(), photo);
    } catch (const std::bad_alloc&) {
        error = "PNG: not enough memory";
        return false;
    }
    if (!written) {
        error = err.message[0] ? err.message : "PNG: cannot write the file";
        return false;
    }
    if (std::fflush(file) != 0 || std::ferror(file)) {
        error = "PNG: cannot write the file";
        return false;
    }
    return true;
}

namespace {

// A large 24-bit picture written as its rows arrive, top first: the same
// file EncodePng writes for it. Rows are gathered a piece of the pool's
// share at a time, then filtered and deflated side by side and written in
// order; the header goes out with the first pieces, once the first piece
// has told a photo from a drawing.
class PngRowWriter final : public RowEncoder {
public:
    PngRowWriter() : m_h(false, &m_err) {}

    bool Start(const Picture& header, std::FILE* file)
    {
        if (!m_h.Ok() || header.width == 0 || header.height == 0 || header.bpp != 24 || header.hasTransparentColor)
            return Failed("PNG: not enough memory");
        m_header = header;
        m_header.bits.clear();
        m_header.alpha.clear();
        m_file = file;
        m_plan = PlanWrite(m_header);
        m_g = GeometryOf(m_plan, header.width);
        if (!PiecesWanted(m_g, header.height))
            return Failed("PNG: nothing to save");
        m_pieces = (header.height + m_g.rowsPerPiece - 1) / m_g.rowsPerPiece;
        const int share = ThreadPool::Current() ? std::max(1, CodecThreads()) : 1;
        m_batchRows = std::min(header.height, std::uint32_t(share) * m_g.rowsPerPiece);
        try {
            m_rows.assign(std::size_t(m_batchRows + 1) * m_g.rowBytes, 0);
        } catch (const std::bad_alloc&) {
            return Failed("PNG: not enough memory");
        }
        return true;
    }

    bool WriteRow(const std::uint8_t* bgr) override
    {
        if (m_failed || m_rowsIn >= m_header.height)
            return false;
        std::uint8_t* to = m_rows.data() + std::size_t(1 + m_gathered) * m_g.rowBytes;
        for (std::uint32_t x = 0; x < m_header.width; ++x) {
            to[3 * x] = bgr[3 * x + 2];
            to[3 * x + 1] = bgr[3 * x + 1];
            to[3 * x + 2] = bgr[3 * x];
        }
        ++m_gathered;
        ++m_rowsIn;
        if (m_gathered == m_batchRows || m_rowsIn == m_header.height)
            return Flush();
        return true;
    }

    bool End(std::string& error) override
    {
        if (!m_failed && m_rowsIn != m_header.height)
            Failed("PNG: the picture's rows did not all arrive");
        if (!m_failed) {
            if (setjmp(m_err.jump))
                Failed(m_err.message[0] ? m_err.message : "PNG: cannot write the file");
            else
                png_write_chunk(m_h.png(), kIend, nullptr, 0);
        }
        if (!m_failed && (std::fflush(m_file) != 0 || std::ferror(m_file)))
            Failed("PNG: cannot write the file");
        if (m_failed) {
            error = m_error;
            return false;
        }
        return true;
    }

private:
    std::uint8_t* Slot(std::uint32_t i) { return m_rows.data() + std::size_t(i) * m_g.rowBytes; }

    bool Flush()
    {
        const std::uint32_t rows = m_gathered;
        const std::uint32_t count = (rows + m_g.rowsPerPiece - 1) / m_g.rowsPerPiece;
        const bool first = m_piecesDone == 0;
        if (first)
            m_strategy = LooksLikePhotoRows([&](std::uint32_t y) { return Slot(1 + y); }, m_header.width,
                                            std::min(rows, m_g.rowsPerPiece))
                             ? Z_RLE
                             : Z_FILTERED;
        std::vector<Piece> pieces;
        try {
            pieces.resize(count);
            ParallelFor(int(count), [&](int i) {
                const std::uint32_t top = std::uint32_t(i) * m_g.rowsPerPiece;
                const std::uint32_t n = std::min(m_g.rowsPerPiece, rows - top);
                const auto row = [&](std::uint32_t y, std::uint8_t* to) { std::memcpy(to, Slot(top + y), m_g.rowBytes); };
                const std::uint32_t piece = m_piecesDone + std::uint32_t(i);
                MakePiece(row, piece == 0, n, m_g.rowBytes, m_g.pixelBytes, m_g.adaptive, m_strategy,
                          piece + 1 == m_pieces, pieces[std::size_t(i)]);
            });
        } catch (const std::bad_alloc&) {
            return Failed("PNG: not enough memory");
        }
        for (std::uint32_t i = 0; i < count; ++i)
            m_joiner.Add(pieces[i], m_piecesDone + i == 0, m_piecesDone + i + 1 == m_pieces);
        if (setjmp(m_err.jump))
            return Failed(m_err.message[0] ? m_err.message : "PNG: cannot write the file");
        if (first)
            WriteHeader(m_h.png(), m_h.info(), m_plan, m_header, m_file, m_strategy == Z_RLE);
        for (const Piece& piece : pieces)
            png_write_chunk(m_h.png(), kIdat, piece.data.data(), piece.data.size());
        m_piecesDone += count;
        // The last row gathered is the one above the next batch.
        std::memcpy(Slot(0), Slot(rows), m_g.rowBytes);
        m_gathered = 0;
        return true;
    }

    bool Failed(const char* why)
    {
        if (!m_failed) {
            m_failed = true;
            m_error = why;
        }
        return false;
    }

    PngError m_err{};
    PngHandle m_h;
    Picture m_header;
    WritePlan m_plan;
    RowGeometry m_g;
    std::FILE* m_file = nullptr;
    std::uint32_t m_pieces = 0, m_piecesDone = 0, m_batchRows = 0, m_gathered = 0, m_rowsIn = 0;
    std::vector<std::uint8_t> m_rows;   // the row above the batch, then the batch's rows
    int m_strategy = Z_FILTERED;   // Z_RLE for a photo, told by the first piece
    PieceJoiner m_joiner;
    bool m_failed = false;
    std::string m_error;
};

} // namespace

bool PngWritesInPieces(std::uint32_t width, std::uint32_t height)
{
    Picture header;
    header.width = width;
    header.bpp = 24;
    return PiecesWanted(GeometryOf(PlanWrite(header), width), height);
}

std::unique_ptr<RowEncoder> StartPngRows(const Picture& header, std::FILE* file, std::string& error)
{
    auto writer = std::make_unique<PngRowWriter>();
    if (!writer->Start(header, file)) {
        writer->End(error);
        return nullptr;
    }
    return writer;
}

} // namespace kit
