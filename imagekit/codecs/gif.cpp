// GIF through giflib, which reports errors by return codes (no setjmp).
// Reading takes the first frame, placed in the logical screen; writing
// makes a single-frame GIF at the picture's palette depth, quantising
// 24-bit pictures by median cut.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <unordered_map>
#include <vector>

#include <gif_lib.h>

#include "imagekit/codecs/pixel_rows.h"
#include "imagekit/internal/codec.h"
#include "imagekit/internal/limits.h"

namespace kit {
namespace {

// Every LZW code takes at least 3 bits and stands for at most 4096
// pixels, which bounds the pixels a file's remaining bytes can hold; a
// frame beyond that is cut short and refused before its memory is taken.
constexpr std::uint64_t kMaxPixelsPerByte = 4096 * 8 / 3 + 1;

// In-memory input for giflib: ReadSpan advances `pos` through `data`, and DecodeGif later uses
// `size - pos` as the bytes still unread.
struct GifSource {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t pos;
};

// giflib's read callback: copies up to `n` bytes from the current position and advances it. It
// returns the count copied, which is short or 0 at the end of the span, so reads never run past
// `size`. Example: size 100, pos 95, n 10 gives take 5 and pos 100.
int ReadSpan(GifFileType* gif, GifByteType* out, int n)
{
    auto* src = static_cast<GifSource*>(gif->UserData);
    const std::size_t take = n > 0 ? std::min(std::size_t(n), src->size - src->pos) : 0;
    if (take == 0)
        return 0;
    std::memcpy(out, src->data + src->pos, take);
    src->pos += take;
    return int(take);
}

// giflib's write callback: hands the bytes to the FILE kept in UserData and returns the count
// fwrite took, which can be less than `n` when writing fails.
int WriteFile(GifFileType* gif, const GifByteType* in, int n)
{
    return int(std::fwrite(in, 1, std::size_t(n), static_cast<std::FILE*>(gif->UserData)));
}

// Owns a giflib reader or writer; closing a writer also writes the trailer.
class GifHandle {
public:
    // `writing` picks the giflib close call. `gif` may be null when opening failed, and then Close
    // does nothing.
    GifHandle(GifFileType* gif, bool writing) : m_gif(gif), m_writing(writing) {}
    // Closes on every early return. Errors from that close are dropped, so EncodeGif calls Close
    // itself to check them.
    ~GifHandle() { Close(); }
    GifHandle(const GifHandle&) = delete;
    GifHandle& operator=(const GifHandle&) = delete;
    GifFileType* get() const { return m_gif; }
    // Returns 0 on success, otherwise giflib's error code, or 1 when the close failed without
    // setting one. The handle is nulled first, so a second call (the destructor after an explicit
    // Close) does nothing.
    int Close()
    {
        int err = 0, rc = GIF_OK;
        if (m_gif)
            rc = m_writing ? EGifCloseFile(m_gif, &err) : DGifCloseFile(m_gif, &err);
        m_gif = nullptr;
        return rc == GIF_OK ? 0 : (err ? err : 1);
    }

private:
    GifFileType* m_gif;
    bool m_writing;
};

// Builds "GIF: " plus giflib's text for `code`, or `fallback` when the code is 0 or giflib has no
// text for it.
std::string GifMessage(int code, const char* fallback)
{
    const char* text = code ? GifErrorString(code) : nullptr;
    return std::string("GIF: ") + (text ? text : fallback);
}

// ---------------------------------------------------------------- reading

// Narrows an 8-bit canvas to 1 or 4 bits when its palette and every index
// used fit (`highest` is the largest index in the picture); keeps 8 bits
// otherwise.
bool NarrowDepth(Picture& pic, unsigned colourCount, unsigned highest)
{
    // The palette's length counts as well as the indices used. Example: a 16-colour map whose
    // pixels only reach index 3 raises `highest` to 15, so 4 bits are kept.
    if (colourCount > 0 && colourCount - 1 > highest)
        highest = colourCount - 1;
    // A highest index of 0 or 1 gives 1 bit, 2 to 15 gives 4 bits, and anything above gives 8
    // bits, which keeps the picture as it is.
    const std::uint16_t bpp = highest < 2 ? 1 : highest < 16 ? 4 : 8;
    if (bpp == 8)
        return true;
    Picture narrow;
    // On failure `pic` is left untouched and the caller reports the lack of memory.
    if (!narrow.Create(pic.width, pic.height, bpp))
        return false;
    for (std::uint32_t y = 0; y < pic.height; ++y)
        rows::PackIndices(pic.Row(y), pic.width, bpp, narrow.Row(y));
    // Copies the first 2 or 16 entries, so `pic.palette` must already hold at least 1 << bpp of
    // them.
    narrow.palette.assign(pic.palette.begin(), pic.palette.begin() + (1 << bpp));
    // DecodeGif folds the transparent index into `highest`, so the index still lies inside the
    // narrowed palette.
    narrow.transparentIndex = pic.transparentIndex;
    pic = std::move(narrow);
    return true;
}

// ---------------------------------------------------------------- writing

// A colour with its transparency folded in: 0xRRGGBB, or kClear.
constexpr std::uint32_t kClear = 0xFF000000u;

// Reads the B, G, R bytes of pixel `x` in a 24-bit row. It returns kClear when alpha is below 128
// or when the colour equals the picture's transparent colour, and 0xRRGGBB otherwise. kClear's top
// byte is set, so no colour key can equal it.
std::uint32_t PixelKey(const Picture& p, const std::uint8_t* row, const std::uint8_t* alpha, std::uint32_t x)
{
    if (alpha && alpha[x] < 128)
        return kClear;
    const std::uint32_t rgb = std::uint32_t(row[3 * x + 2]) << 16 | std::uint32_t(row[3 * x + 1]) << 8 | row[3 * x];
    if (p.hasTransparentColor
        && rgb == (std::uint32_t(p.transparentColor.r) << 16 | std::uint32_t(p.transparentColor.g) << 8 | p.transparentColor.b))
        return kClear;
    return rgb;
}

// Output of the three indexers, which EncodeGif writes out. Unlike Picture rows, which are held
// bottom first, `pixels` run top row first as GIF stores them.
struct Indexed {
    std::vector<std::uint8_t> pixels;   // one index per pixel, top row first
    std::vector<PaletteEntry> palette;
    // The palette index that stands for clear pixels, or -1 when no pixel is clear.
    int transparent = -1;
};

// Pictures with at most 256 colours (transparency counted as one) keep
// them exactly.
bool IndexExactly(const Picture& p, Indexed& out)
{
    // Maps keys to indices in the order they are first seen. Each new key also pushes one palette
    // entry, so an index is always its palette position.
    std::unordered_map<std::uint32_t, std::uint8_t> seen;
    out.pixels.resize(std::size_t(p.width) * p.height);
    for (std::uint32_t top = 0; top < p.height; ++top) {
        // Picture row height-1 is the top of the picture, so the rows are read in reverse.
        const std::uint32_t y = p.height - 1 - top;
        const std::uint8_t* row = p.Row(y);
        // The alpha plane holds one byte per pixel, in the same row order as `bits`.
        const std::uint8_t* alpha = p.HasAlpha() ? p.alpha.data() + std::size_t(y) * p.width : nullptr;
        std::uint8_t* dst = out.pixels.data() + std::size_t(top) * p.width;
        for (std::uint32_t x = 0; x < p.width; ++x) {
            const std::uint32_t key = PixelKey(p, row, alpha, x);
            auto it = seen.find(key);
            if (it == seen.end()) {
                // A 257th distinct key fails the function. The caller then throws away the partial
                // result and uses median cut.
                if (seen.size() == 256)
                    return false;
                const auto index = std::uint8_t(seen.size());
                it = seen.emplace(key, index).first;
                if (key == kClear) {
                    // Clear pixels get an index of their own, with a black placeholder entry.
                    out.transparent = index;
                    out.palette.push_back({});
                } else {
                    out.palette.push_back({std::uint8_t(key >> 16), std::uint8_t(key >> 8), std::uint8_t(key)});
                }
            }
            dst[x] = it->second;
        }
    }
    return true;
}

// Median cut on a 5-5-5 histogram: the box holding the most pixels is cut
// at its median along its longest side until there are enough boxes; each
// box gives the mean colour of its pixels. No dithering.
void IndexByMedianCut(const Picture& p, Indexed& out)
{
    // 5 bits per channel, so 32 levels each and 32768 cells.
    constexpr int kCells = 1 << 15;
    struct Cell {
        std::uint32_t count = 0;
        // Channel sums at full 8-bit precision, so each box's mean colour is not limited to 5
        // bits.
        std::uint64_t r = 0, g = 0, b = 0;
    };
    std::vector<Cell> hist(kCells);
    bool anyClear = false;
    // Keeps the top 5 bits of each channel as r<<10 | g<<5 | b. Example: 0xFF8040 gives r 31, g
    // 16, b 8, which is cell 31744 + 512 + 8 = 32264.
    auto cellOf = [](std::uint32_t rgb) { return int((rgb >> 9 & 0x7C00) | (rgb >> 6 & 0x3E0) | (rgb >> 3 & 0x1F)); };
    for (std::uint32_t y = 0; y < p.height; ++y) {
        const std::uint8_t* row = p.Row(y);
        const std::uint8_t* alpha = p.HasAlpha() ? p.alpha.data() + std::size_t(y) * p.width : nullptr;
        for (std::uint32_t x = 0; x < p.width; ++x) {
            const std::uint32_t key = PixelKey(p, row, alpha, x);
            // Clear pixels stay out of the histogram; they get the reserved index after the boxes.
            if (key == kClear) {
                anyClear = true;
                continue;
            }
            Cell& c = hist[cellOf(key)];
            ++c.count;
            c.r += key >> 16;
            c.g += key >> 8 & 0xFF;
            c.b += key & 0xFF;
        }
    }

    struct Box {
        int lo[3], hi[3];
        std::uint64_t count;
    };
    auto cellAt = [](int r, int g, int b) { return (r << 10) | (g << 5) | b; };
    // Tightens a box to the bounds of its non-empty cells and recounts its pixels. A box with no
    // pixels keeps its old bounds and a count of 0.
    auto shrink = [&](Box& box) {
        int lo[3] = {31, 31, 31}, hi[3] = {0, 0, 0};
        box.count = 0;
        for (int r = box.lo[0]; r <= box.hi[0]; ++r)
            for (int g = box.lo[1]; g <= box.hi[1]; ++g)
                for (int b = box.lo[2]; b <= box.hi[2]; ++b) {
                    const std::uint32_t n = hist[cellAt(r, g, b)].count;
                    if (!n)
                        continue;
                    box.count += n;
                    const int v[3] = {r, g, b};
                    for (int k = 0; k < 3; ++k) {
                        lo[k] = std::min(lo[k], v[k]);
                        hi[k] = std::max(hi[k], v[k]);
                    }
                }
        if (box.count)
            for (int k = 0; k < 3; ++k) {
                box.lo[k] = lo[k];
                box.hi[k] = hi[k];
            }
    };
    // One slot is held back for clear pixels, so the palette never exceeds 256 entries.
    const std::size_t wanted = anyClear ? 255 : 256;
    // Starts from the whole cube, shrunk to the colours actually present.
    std::vector<Box> boxes{{{0, 0, 0}, {31, 31, 31}, 0}};
    shrink(boxes[0]);
    while (boxes.size() < wanted) {
        int pick = -1;
        for (std::size_t i = 0; i < boxes.size(); ++i) {
            const Box& b = boxes[i];
            // A box covering a single cell cannot be cut. When every box is like that, the loop
            // ends early with fewer colours, e.g. 10 boxes for 10 colours in different cells.
            const bool splittable = b.lo[0] < b.hi[0] || b.lo[1] < b.hi[1] || b.lo[2] < b.hi[2];
            if (splittable && (pick < 0 || b.count > boxes[pick].count))
                pick = int(i);
        }
        if (pick < 0)
            break;
        Box& box = boxes[pick];
        int axis = 0;
        // The longest side is chosen; ties go to the earlier axis (red, then green, then blue).
        for (int k = 1; k < 3; ++k)
            if (box.hi[k] - box.lo[k] > box.hi[axis] - box.lo[axis])
                axis = k;
        // Pixel counts per slice along the axis, cut where half are below.
        std::vector<std::uint64_t> slice(32, 0);
        for (int r = box.lo[0]; r <= box.hi[0]; ++r)
            for (int g = box.lo[1]; g <= box.hi[1]; ++g)
                for (int b = box.lo[2]; b <= box.hi[2]; ++b) {
                    const int v[3] = {r, g, b};
                    slice[v[axis]] += hist[cellAt(r, g, b)].count;
                }
        std::uint64_t below = 0;
        int cut = box.lo[axis];
        // Stops at the first slice where at least half of the box's pixels lie at or below it. The
        // cut never reaches `hi`, so both halves are non-empty ranges. Example: slices 1,1,6,0
        // over 0..3 with count 8 cut at 2, giving 0..2 and 3..3.
        for (int v = box.lo[axis]; v < box.hi[axis]; ++v) {
            below += slice[v];
            cut = v;
            if (below * 2 >= box.count)
                break;
        }
        // The upper half is copied before `box` is narrowed.
        Box upper = box;
        upper.lo[axis] = cut + 1;
        box.hi[axis] = cut;
        shrink(box);
        shrink(upper);
        // Pushed only after both shrinks, because push_back can reallocate and leave `box`
        // dangling.
        boxes.push_back(upper);
    }

    // For each non-empty cell, the box that holds it. The boxes do not overlap, so each cell is
    // set once.
    std::vector<std::int16_t> cellIndex(kCells, -1);
    for (std::size_t i = 0; i < boxes.size(); ++i) {
        const Box& box = boxes[i];
        std::uint64_t n = 0, r = 0, g = 0, b = 0;
        for (int rr = box.lo[0]; rr <= box.hi[0]; ++rr)
            for (int gg = box.lo[1]; gg <= box.hi[1]; ++gg)
                for (int bb = box.lo[2]; bb <= box.hi[2]; ++bb) {
                    const Cell& c = hist[cellAt(rr, gg, bb)];
                    n += c.count;
                    r += c.r;
                    g += c.g;
                    b += c.b;
                    if (c.count)
                        cellIndex[cellAt(rr, gg, bb)] = std::int16_t(i);
                }
        // The mean colour of the box's pixels; a box with no pixels gets a black entry.
        out.palette.push_back(n ? PaletteEntry{std::uint8_t(r / n), std::uint8_t(g / n), std::uint8_t(b / n)}
                                : PaletteEntry{});
    }
    if (anyClear) {
        // The clear index comes after at most 255 boxes, so it fits in a byte.
        out.transparent = int(out.palette.size());
        out.palette.push_back({});
    }

    out.pixels.resize(std::size_t(p.width) * p.height);
    for (std::uint32_t top = 0; top < p.height; ++top) {
        const std::uint32_t y = p.height - 1 - top;
        const std::uint8_t* row = p.Row(y);
        const std::uint8_t* alpha = p.HasAlpha() ? p.alpha.data() + std::size_t(y) * p.width : nullptr;
        std::uint8_t* dst = out.pixels.data() + std::size_t(top) * p.width;
        for (std::uint32_t x = 0; x < p.width; ++x) {
            const std::uint32_t key = PixelKey(p, row, alpha, x);
            // Every opaque key's cell was counted in the first pass, so its cellIndex is set.
            dst[x] = key == kClear ? std::uint8_t(out.transparent) : std::uint8_t(cellIndex[cellOf(key)]);
        }
    }
}

// Palette pictures keep their indices. Alpha needs an index of its own for
// the clear pixels: the picture's transparent index, or one that no opaque
// pixel uses; without a free one the picture is quantised like 24 bits.
bool IndexPalette(const Picture& p, Indexed& out)
{
    // The palette is padded with default entries to the full 2, 16 or 256 the depth can address.
    out.palette = p.palette;
    out.palette.resize(std::size_t(1) << p.bpp);
    out.pixels.resize(std::size_t(p.width) * p.height);
    for (std::uint32_t top = 0; top < p.height; ++top)
        rows::UnpackIndices(p.Row(p.height - 1 - top), p.width, p.bpp, out.pixels.data() + std::size_t(top) * p.width);
    const int paletteSize = int(out.palette.size());
    // A transparent index outside the palette is ignored.
    out.transparent = p.transparentIndex >= 0 && p.transparentIndex < paletteSize ? p.transparentIndex : -1;
    if (!p.HasAlpha())
        return true;

    if (out.transparent < 0) {
        // Marks the indices used by opaque pixels. Clear pixels are about to be overwritten, so
        // their indices count as free.
        bool used[256] = {};
        for (std::uint32_t top = 0; top < p.height; ++top) {
            const std::uint8_t* a = p.alpha.data() + std::size_t(p.height - 1 - top) * p.width;
            const std::uint8_t* idx = out.pixels.data() + std::size_t(top) * p.width;
            for (std::uint32_t x = 0; x < p.width; ++x)
                if (a[x] >= 128)
                    used[idx[x]] = true;
        }
        // Takes the lowest free index. Example: a 4-bit picture whose opaque pixels use all 16
        // indices gets index 16, which grows the palette to 256 and makes EncodeGif write 8 bits.
        for (int i = 0; i < 256 && out.transparent < 0; ++i)
            if (!used[i])
                out.transparent = i;
        // All 256 indices are in use, which only an 8-bit picture can reach; the caller then
        // quantises a 24-bit copy.
        if (out.transparent < 0)
            return false;
        if (out.transparent >= paletteSize)
            out.palette.resize(256);
    }
    // Every pixel with alpha below 128 is given the transparent index.
    for (std::uint32_t top = 0; top < p.height; ++top) {
        const std::uint8_t* a = p.alpha.data() + std::size_t(p.height - 1 - top) * p.width;
        std::uint8_t* idx = out.pixels.data() + std::size_t(top) * p.width;
        for (std::uint32_t x = 0; x < p.width; ++x)
            if (a[x] < 128)
                idx[x] = std::uint8_t(out.transparent);
    }
    return true;
}

// A 24-bit copy of a palette picture, for quantising.
bool ExpandToRgb(const Picture& p, Picture& rgb)
{
    // The alpha plane is copied along; an index past the palette's end becomes the default entry.
    if (!rgb.Create(p.width, p.height, 24))
        return false;
    rgb.alpha = p.alpha;
    std::vector<std::uint8_t> idx(p.width);
    for (std::uint32_t y = 0; y < p.height; ++y) {
        rows::UnpackIndices(p.Row(y), p.width, p.bpp, idx.data());
        std::uint8_t* row = rgb.Row(y);
        for (std::uint32_t x = 0; x < p.width; ++x) {
            const PaletteEntry c = idx[x] < p.palette.size() ? p.palette[idx[x]] : PaletteEntry{};
            row[3 * x] = c.b;
            row[3 * x + 1] = c.g;
            row[3 * x + 2] = c.r;
        }
    }
    return true;
}

} // namespace

bool DecodeGif(std::span<const std::uint8_t> data, Picture& out, std::string& error)
{
    // Resets `out` first, so a failure leaves an empty picture behind.
    out = Picture{};
    GifSource src{data.data(), data.size(), 0};
    int code = 0;
    // `code` receives giflib's error if the open fails.
    GifHandle gif(DGifOpen(&src, ReadSpan, &code), false);
    if (!gif.get()) {
        error = GifMessage(code, "not a GIF file");
        return false;
    }
    GifFileType* g = gif.get();

    // Records up to the first image; its control block gives transparency.
    int transparent = -1;
    // Reads records until the first image. Extensions before it are read through, and only a
    // graphics control block is used.
    for (;;) {
        GifRecordType type = UNDEFINED_RECORD_TYPE;
        if (DGifGetRecordType(g, &type) == GIF_ERROR) {
            error = GifMessage(g->Error, "file is truncated");
            return false;
        }
        if (type == IMAGE_DESC_RECORD_TYPE)
            break;
        if (type == TERMINATE_RECORD_TYPE) {
            error = "GIF: no picture in the file";
            return false;
        }
        if (type == EXTENSION_RECORD_TYPE) {
            int extCode = 0;
            GifByteType* ext = nullptr;
            if (DGifGetExtension(g, &extCode, &ext) == GIF_ERROR) {
                error = GifMessage(g->Error, "file is truncated");
                return false;
            }
            bool first = true;
            while (ext) {
                // Only the first sub-block of a graphics control extension is decoded. ext[0] is
                // its length byte and the data follows it.
                if (first && extCode == GRAPHICS_EXT_FUNC_CODE) {
                    GraphicsControlBlock gcb{};
                    if (DGifExtensionToGCB(ext[0], ext + 1, &gcb) == GIF_OK)
                        transparent = gcb.TransparentColor;
                }
                first = false;
                // The remaining sub-blocks are read to move past the extension; a null `ext` marks
                // its end.
                if (DGifGetExtensionNext(g, &ext) == GIF_ERROR) {
                    error = GifMessage(g->Error, "file is truncated");
                    return false;
                }
            }
        }
    }
    if (DGifGetImageDesc(g) == GIF_ERROR) {
        error = GifMessage(g->Error, "bad image descriptor");
        return false;
    }
    const GifImageDesc& frame = g->Image;
    if (frame.Width <= 0 || frame.Height <= 0 || frame.Left < 0 || frame.Top < 0) {
        error = "GIF: bad frame size";
        return false;
    }
    // The picture is the logical screen with the frame in its place. A
    // frame that does not fit the screen (a broken file) is the picture on
    // its own: growing the screen to reach it could make a few bytes of
    // offset cost hundreds of megabytes.
    const bool fits = std::uint64_t(frame.Left) + frame.Width <= std::uint64_t(g->SWidth)
        && std::uint64_t(frame.Top) + frame.Height <= std::uint64_t(g->SHeight);
    // Example: on a 100x100 screen, a 20-wide frame at left 90 does not fit. The picture is then
    // the frame alone, placed at 0,0.
    const std::uint64_t width = fits ? std::uint64_t(g->SWidth) : std::uint64_t(frame.Width);
    const std::uint64_t height = fits ? std::uint64_t(g->SHeight) : std::uint64_t(frame.Height);
    const std::uint64_t left = fits ? std::uint64_t(frame.Left) : 0, top = fits ? std::uint64_t(frame.Top) : 0;
    if (!SizeAllowed(width, height)) {
        error = "GIF: picture is too large";
        return false;
    }
    // Example: with 10 bytes left, at most 10 × 10923 = 109230 pixels can follow, so a 1000x1000
    // frame is refused here.
    if (std::uint64_t(frame.Width) * std::uint64_t(frame.Height) > kMaxPixelsPerByte * (src.size - src.pos)) {
        error = "GIF: file is truncated";
        return false;
    }

    // A frame smaller than the screen is decoded first and placed after, so
    // a broken frame fails before the whole screen is allocated.
    const bool filled = left != 0 || top != 0 || std::uint64_t(frame.Width) != width
        || std::uint64_t(frame.Height) != height;
    // Scratch rows are used only when the frame does not cover the whole picture.
    std::vector<GifPixelType> pixels;
    if (filled) {
        pixels.resize(std::size_t(frame.Width) * std::size_t(frame.Height));
    } else if (!out.Create(std::uint32_t(width), std::uint32_t(height), 8)) {
        error = "GIF: not enough memory";
        return false;
    }
    // Row `r` of the frame, counted from the top. It lives either in the scratch buffer or
    // directly in `out`, where it is row height-1-r because rows are held bottom first.
    auto frameRow = [&](int r) {
        return filled ? pixels.data() + std::size_t(r) * std::size_t(frame.Width)
                      : out.Row(std::uint32_t(height - 1 - std::uint64_t(r)));
    };
    bool ok = true;
    if (frame.Interlace) {
        // GIF interlacing: four passes, starting at rows 0, 4, 2 and 1 and stepping 8, 8, 4 and 2.
        static const int start[4] = {0, 4, 2, 1}, step[4] = {8, 8, 4, 2};
        for (int pass = 0; pass < 4 && ok; ++pass)
            for (int r = start[pass]; r < frame.Height && ok; r += step[pass])
                ok = DGifGetLine(g, frameRow(r), frame.Width) == GIF_OK;
    } else {
        for (int r = 0; r < frame.Height && ok; ++r)
            ok = DGifGetLine(g, frameRow(r), frame.Width) == GIF_OK;
    }
    if (!ok) {
        error = GifMessage(g->Error, "file is truncated");
        return false;
    }

    // The transparent index from the control block, or -1 when it is missing or out of range.
    const int transparentIndex = transparent >= 0 && transparent < 256 ? transparent : -1;
    // Outside the frame: clear when the frame has a transparent index (what
    // browsers show), else the screen's background colour.
    const std::uint8_t fill = std::uint8_t(transparentIndex >= 0 ? transparentIndex : g->SBackGroundColor & 0xFF);
    if (filled) {
        if (!out.Create(std::uint32_t(width), std::uint32_t(height), 8)) {
            error = "GIF: not enough memory";
            return false;
        }
        // Fills the whole screen, then copies each frame row to its place at `left` and `top`.
        std::fill(out.bits.begin(), out.bits.end(), fill);
        for (int r = 0; r < frame.Height; ++r)
            std::memcpy(out.Row(std::uint32_t(height - 1 - (top + std::uint64_t(r)))) + left, frameRow(r),
                        std::size_t(frame.Width));
    }
    out.transparentIndex = transparentIndex;
    // The frame's local colour map wins over the global one.
    const ColorMapObject* map = frame.ColorMap ? frame.ColorMap : g->SColorMap;
    // At most 256 colours are taken, and none when the map has no entries.
    const unsigned colours = map && map->Colors ? unsigned(std::clamp(map->ColorCount, 0, 256)) : 0;
    if (colours) {
        // 256 entries, so any index a pixel holds has one; entries past the map are black.
        out.palette.assign(256, PaletteEntry{});
        for (unsigned i = 0; i < colours; ++i)
            out.palette[i] = {map->Colors[i].Red, map->Colors[i].Green, map->Colors[i].Blue};
    } else {
        // With no colour map, the indices are shown as greys.
        rows::SetGreyRamp(out);
    }
    // The fill used outside the frame and the transparent index both count as used, so each keeps
    // a place in the narrowed palette.
    unsigned highest = filled ? fill : 0;
    if (transparentIndex > int(highest))
        highest = unsigned(transparentIndex);
    // The scan stops once `highest` reaches 16, since 8 bits are certain from then on.
    for (int r = 0; r < frame.Height && highest < 16; ++r) {
        const GifPixelType* row = frameRow(r);
        for (int x = 0; x < frame.Width; ++x)
            highest = std::max<unsigned>(highest, row[x]);
    }
    if (!NarrowDepth(out, colours, highest)) {
        error = "GIF: not enough memory";
        return false;
    }
    return true;
}

bool EncodeGif(const Picture& picture, std::FILE* file, std::string& error)
{
    const Picture& p = picture;
    // Refuses an empty picture, or one whose bits do not cover every row.
    if (p.width == 0 || p.height == 0 || p.bits.size() < p.Stride() * p.height) {
        error = "GIF: nothing to save";
        return false;
    }
    // GIF stores the width and height in 16 bits.
    if (p.width > 65535 || p.height > 65535) {
        error = "GIF: picture is too large for GIF";
        return false;
    }
    Indexed indexed;
    // Palette pictures try to keep their indices, and 24-bit pictures try to keep their exact
    // colours. Each falls back to median cut on a fresh Indexed.
    if (p.bpp <= 8) {
        if (!IndexPalette(p, indexed)) {
            Picture rgb;
            if (!ExpandToRgb(p, rgb)) {
                error = "GIF: not enough memory";
                return false;
            }
            indexed = Indexed{};
            IndexByMedianCut(rgb, indexed);
        }
    } else if (!IndexExactly(p, indexed)) {
        indexed = Indexed{};
        IndexByMedianCut(p, indexed);
    }

    // Palette pictures keep their depth; others take the smallest that fits.
    int depth = p.bpp <= 8 ? p.bpp : 1;
    // Grows the depth until the palette fits. Example: a 24-bit picture with 5 colours steps 2 → 4
    // → 8 and stops at depth 3.
    while ((std::size_t(1) << depth) < indexed.palette.size())
        ++depth;
    const int count = 1 << depth;
    // Colour table entries beyond the palette are black.
    std::vector<GifColorType> colours(std::size_t(count), GifColorType{0, 0, 0});
    for (std::size_t i = 0; i < indexed.palette.size() && i < colours.size(); ++i)
        colours[i] = {indexed.palette[i].r, indexed.palette[i].g, indexed.palette[i].b};
    ColorMapObject* map = GifMakeMapObject(count, colours.data());
    if (!map) {
        error = "GIF: not enough memory";
        return false;
    }
    // Frees the map on every return. It is declared before `gif`, so it is destroyed after the
    // handle closes.
    struct FreeMap {
        ColorMapObject* m;
        ~FreeMap() { GifFreeMapObject(m); }
    } freeMap{map};

    int code = 0;
    GifHandle gif(EGifOpen(file, WriteFile, &code), true);
    if (!gif.get()) {
        error = GifMessage(code, "cannot write the file");
        return false;
    }
    GifFileType* g = gif.get();
    // The graphics control extension needs the GIF89a version.
    if (indexed.transparent >= 0)
        EGifSetGifVersion(g, true);
    // The screen is the picture's size with the map as its global colour table; the background
    // index is 0.
    bool ok = EGifPutScreenDesc(g, int(p.width), int(p.height), depth, 0, map) == GIF_OK;
    if (ok && indexed.transparent >= 0) {
        GraphicsControlBlock gcb{};
        gcb.DisposalMode = DISPOSAL_UNSPECIFIED;
        gcb.TransparentColor = indexed.transparent;
        GifByteType ext[4];
        // A graphics control extension's body is 4 bytes.
        const std::size_t len = EGifGCBToExtension(&gcb, ext);
        ok = EGifPutExtension(g, GRAPHICS_EXT_FUNC_CODE, int(len), ext) == GIF_OK;
    }
    // The image fills the screen, is not interlaced and has no local map, so the global table
    // applies.
    ok = ok && EGifPutImageDesc(g, 0, 0, int(p.width), int(p.height), false, nullptr) == GIF_OK;
    // giflib masks the line in place, so it gets a copy.
    std::vector<GifPixelType> line(p.width);
    // Indexed rows are already top first, so they are written in order.
    for (std::uint32_t top = 0; ok && top < p.height; ++top) {
        std::memcpy(line.data(), indexed.pixels.data() + std::size_t(top) * p.width, p.width);
        ok = EGifPutLine(g, line.data(), int(p.width)) == GIF_OK;
    }
    if (!ok) {
        error = GifMessage(g->Error, "cannot write the file");
        return false;
    }
    // Closing writes the trailer; its error is checked here, since the destructor's would be lost.
    if (const int closeError = gif.Close()) {
        error = GifMessage(closeError, "cannot write the file");
        return false;
    }
    // Flushes so that a write error held in the stream's buffer shows up before success is
    // reported.
    if (std::fflush(file) != 0 || std::ferror(file)) {
        error = "GIF: cannot write the file";
        return false;
    }
    return true;
}

} // namespace kit
