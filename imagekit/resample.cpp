// Resampling in mode 0: area averaging when a 24-bit picture shrinks in
// both directions, bilinear sampling otherwise, nearest neighbour for the
// alpha plane. Scales are single-precision floats and the weights integer
// thousandths, so the arithmetic below is fixed step by step: results
// must not depend on the compiler, the thread count or the picture size.
#include "imagekit/internal/resample.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include "imagekit/internal/limits.h"

namespace kit {

namespace {

// Below this many output pixels a second thread costs more than it saves.
constexpr std::uint64_t kThreadThreshold = 1 << 16;

// Runs body(first, last) over [0, count), split in two halves when asked.
template <class Body>
void ForRows(std::uint32_t count, int threads, Body body)
{
    if (threads >= 2 && count >= 2) {
        std::uint32_t half = count / 2;
        try {
            std::thread worker([&] { body(half, count); });
            body(0, half);
            worker.join();
            return;
        } catch (const std::system_error&) {
            // No thread to be had: do it all here.
        }
    }
    body(0, count);
}

// ---- Area averaging -------------------------------------------------------

// How the source pixels of one axis overlap the output pixels: output i
// covers [i*s, (i+1)*s) and takes source pixels first[i] .. first[i+1]-1
// of `entries`, each with its overlap (a fraction of one pixel).
struct AxisCover {
    std::vector<std::uint32_t> first;   // n + 1 offsets into the entries
    std::vector<std::uint32_t> source;  // source index per entry
    std::vector<float> overlap;         // overlap length per entry, 0 < o <= 1
};

AxisCover CoverAxis(std::uint32_t srcSize, std::uint32_t outSize, float scale)
{
    AxisCover c;
    c.first.reserve(outSize + 1);
    c.source.reserve(std::size_t(srcSize) + outSize);
    c.overlap.reserve(std::size_t(srcSize) + outSize);
    for (std::uint32_t i = 0; i < outSize; ++i) {
        c.first.push_back(std::uint32_t(c.source.size()));
        const float lo = float(i) * scale;
        const float hi = float(i + 1) * scale;
        std::uint32_t from = std::uint32_t(lo);
        for (std::uint32_t s = from; s < srcSize && float(s) < hi; ++s) {
            float o = std::min(float(s + 1), hi) - std::max(float(s), lo);
            if (o > 0.0f) {
                c.source.push_back(s);
                c.overlap.push_back(o);
            }
        }
    }
    c.first.push_back(std::uint32_t(c.source.size()));
    return c;
}

// Which entries of the column cover take a whole source column and which
// a part of one. A whole column's weight for a source row is the row's own
// weight (1000 x its overlap, truncated), the same for every such column,
// so those columns are summed first down the rows in one plain pass; only
// split columns need a weight per entry and row.
struct ColumnPlan {
    std::vector<std::uint8_t> whole;         // per entry: 1 when its overlap is 1
    std::vector<std::uint32_t> splitEntries; // entries with overlap below 1
};

ColumnPlan PlanColumns(const AxisCover& cols)
{
    ColumnPlan plan;
    plan.whole.resize(cols.overlap.size());
    for (std::size_t k = 0; k < cols.overlap.size(); ++k) {
        plan.whole[k] = cols.overlap[k] == 1.0f;
        if (!plan.whole[k])
            plan.splitEntries.push_back(std::uint32_t(k));
    }
    return plan;
}

template <class Acc>
void AreaRows(const Picture& src, Picture& dst, const AxisCover& cols, const AxisCover& rows, const ColumnPlan& plan,
              const std::vector<float>& colThousandths, const std::vector<std::int32_t>& fullRowWeights, Acc divisor,
              std::uint32_t firstRow, std::uint32_t lastRow)
{
    const std::uint32_t outW = dst.width;
    const std::size_t lineValues = std::size_t(src.width) * 3;
    const std::size_t splitCount = plan.splitEntries.size();
    std::vector<Acc> down(lineValues);        // per source value: weighted sum down the rows
    std::vector<Acc> split(splitCount * 3);   // per split entry and channel
    for (std::uint32_t j = firstRow; j < lastRow; ++j) {
        std::fill(down.begin(), down.end(), Acc(0));
        std::fill(split.begin(), split.end(), Acc(0));
        // 1. Add every source row that overlaps output row j, each source
        //    pixel weighted by its overlap area in truncated thousandths:
        //    (1000 * ox) * oy, which for a whole column is 1000 * oy.
        for (std::uint32_t r = rows.first[j]; r < rows.first[j + 1]; ++r) {
            const float oy = rows.overlap[r];
            const Acc rowWeight = Acc(std::int32_t(1000.0f * oy));
            const std::uint8_t* line = src.Row(rows.source[r]);
            Acc* d = down.data();
            for (std::size_t n = 0; n < lineValues; ++n)
                d[n] += rowWeight * line[n];
            for (std::size_t s = 0; s < splitCount; ++s) {
                const std::uint32_t k = plan.splitEntries[s];
                const Acc w = Acc(oy == 1.0f ? fullRowWeights[k] : std::int32_t(colThousandths[k] * oy));
                const std::uint8_t* p = line + std::size_t(cols.source[k]) * 3;
                split[3 * s] += w * p[0];
                split[3 * s + 1] += w * p[1];
                split[3 * s + 2] += w * p[2];
            }
        }
        // 2. Gather each output pixel's columns and divide by the integer
        //    part of its area in thousandths.
        std::uint8_t* out = dst.Row(j);
        std::size_t s = 0;
        for (std::uint32_t i = 0; i < outW; ++i) {
            Acc sum[3] = {0, 0, 0};
            for (std::uint32_t k = cols.first[i]; k < cols.first[i + 1]; ++k) {
                const Acc* v = plan.whole[k] ? down.data() + std::size_t(cols.source[k]) * 3 : split.data() + 3 * s++;
                sum[0] += v[0];
                sum[1] += v[1];
                sum[2] += v[2];
            }
            for (int c = 0; c < 3; ++c) {
                const Acc v = sum[c] / divisor;
                out[3 * i + c] = std::uint8_t(v > 255 ? 255 : v);
            }
        }
    }
}

void AreaAverage(const Picture& src, Picture& dst, float sx, float sy, int threads)
{
    const AxisCover cols = CoverAxis(src.width, dst.width, sx);
    const AxisCover rows = CoverAxis(src.height, dst.height, sy);
    const ColumnPlan plan = PlanColumns(cols);

    // Weights of split columns in a source row that lies wholly inside an
    // output row; rows split between two outputs get theirs per row.
    std::vector<float> colThousandths(cols.overlap.size());
    std::vector<std::int32_t> fullRowWeights(cols.overlap.size());
    for (std::size_t k = 0; k < cols.overlap.size(); ++k) {
        colThousandths[k] = 1000.0f * cols.overlap[k];
        fullRowWeights[k] = std::int32_t(colThousandths[k] * 1.0f);
    }
    // Up to 1000 * 2^36: wider than 32 bits for extreme shrinks.
    std::uint64_t divisor = std::uint64_t(1000.0f * sx * sy);
    if (divisor == 0)
        divisor = 1;

    // 32-bit sums are faster; use them when no sum can overflow.
    std::uint64_t maxCols = 0, maxRows = 0;
    for (std::uint32_t i = 0; i < dst.width; ++i)
        maxCols = std::max<std::uint64_t>(maxCols, cols.first[i + 1] - cols.first[i]);
    for (std::uint32_t j = 0; j < dst.height; ++j)
        maxRows = std::max<std::uint64_t>(maxRows, rows.first[j + 1] - rows.first[j]);
    const bool narrow = maxCols * maxRows * 1000 * 255 < (std::uint64_t(1) << 32) && divisor < (std::uint64_t(1) << 32);

    ForRows(dst.height, threads, [&](std::uint32_t first, std::uint32_t last) {
        if (narrow)
            AreaRows<std::uint32_t>(src, dst, cols, rows, plan, colThousandths, fullRowWeights, std::uint32_t(divisor),
                                    first, last);
        else
            AreaRows<std::uint64_t>(src, dst, cols, rows, plan, colThousandths, fullRowWeights, divisor, first, last);
    });
}

// ---- Bilinear -------------------------------------------------------------

// Where output index i samples one axis: the pair of source indexes and
// the fraction between them.
struct Sample {
    std::uint32_t lo, hi;
    float frac;
};

std::vector<Sample> SampleAxis(std::uint32_t srcSize, std::uint32_t outSize, float scale)
{
    std::vector<Sample> s(outSize);
    for (std::uint32_t i = 0; i < outSize; ++i) {
        const float f = float(i) * scale;
        std::uint32_t lo = std::min(std::uint32_t(f), srcSize - 1);
        s[i] = {lo, std::min(lo + 1, srcSize - 1), f - float(lo)};
    }
    return s;
}

// Along the row first, then between the two rows; the channel is truncated.
inline std::uint8_t Blend(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d, float fx, float fy)
{
    const float top = float(a) + float(int(b) - int(a)) * fx;
    const float bottom = float(c) + float(int(d) - int(c)) * fx;
    const float v = top + (bottom - top) * fy;
    return v <= 0.0f ? 0 : v >= 255.0f ? 255 : std::uint8_t(v);
}

void Bilinear24(const Picture& src, Picture& dst, const std::vector<Sample>& xs, const std::vector<Sample>& ys,
                std::uint32_t firstRow, std::uint32_t lastRow)
{
    for (std::uint32_t j = firstRow; j < lastRow; ++j) {
        const Sample& sy = ys[j];
        const std::uint8_t* r0 = src.Row(sy.lo);
        const std::uint8_t* r1 = src.Row(sy.hi);
        std::uint8_t* out = dst.Row(j);
        for (std::uint32_t i = 0; i < dst.width; ++i, out += 3) {
            const Sample& sx = xs[i];
            const std::uint8_t* a = r0 + std::size_t(sx.lo) * 3;
            const std::uint8_t* b = r0 + std::size_t(sx.hi) * 3;
            const std::uint8_t* c = r1 + std::size_t(sx.lo) * 3;
            const std::uint8_t* d = r1 + std::size_t(sx.hi) * 3;
            for (int ch = 0; ch < 3; ++ch)
                out[ch] = Blend(a[ch], b[ch], c[ch], d[ch], sx.frac, sy.frac);
        }
    }
}

// Nearest palette entry by squared RGB distance, the lowest index on ties,
// with a small cache: neighbouring pixels mostly blend to the same colours.
class NearestEntry {
public:
    explicit NearestEntry(const std::vector<PaletteEntry>& palette) : m_palette(palette)
    {
        std::fill(std::begin(m_keys), std::end(m_keys), ~0u);
    }
    std::uint8_t operator()(PaletteEntry c)
    {
        const std::uint32_t key = (std::uint32_t(c.r) << 16) | (std::uint32_t(c.g) << 8) | c.b;
        const std::uint32_t slot = (key * 2654435761u) >> (32 - kCacheBits);
        if (m_keys[slot] == key)
            return m_values[slot];
        std::uint32_t best = ~0u;
        std::uint8_t bestIndex = 0;
        for (std::size_t i = 0; i < m_palette.size(); ++i) {
            const int dr = int(c.r) - m_palette[i].r;
            const int dg = int(c.g) - m_palette[i].g;
            const int db = int(c.b) - m_palette[i].b;
            const std::uint32_t d = std::uint32_t(dr * dr + dg * dg + db * db);
            if (d < best) {
                best = d;
                bestIndex = std::uint8_t(i);
                if (d == 0)
                    break;
            }
        }
        m_keys[slot] = key;
        m_values[slot] = bestIndex;
        return bestIndex;
    }

private:
    static constexpr unsigned kCacheBits = 12;
    const std::vector<PaletteEntry>& m_palette;
    std::uint32_t m_keys[1u << kCacheBits];
    std::uint8_t m_values[1u << kCacheBits] = {};
};

void BilinearPalette(const Picture& src, Picture& dst, const std::vector<Sample>& xs, const std::vector<Sample>& ys,
                     std::uint32_t firstRow, std::uint32_t lastRow)
{
    auto nearest = std::make_unique<NearestEntry>(src.palette);
    for (std::uint32_t j = firstRow; j < lastRow; ++j) {
        const Sample& sy = ys[j];
        for (std::uint32_t i = 0; i < dst.width; ++i) {
            const Sample& sx = xs[i];
            const PaletteEntry a = src.GetColor(sx.lo, sy.lo);
            const PaletteEntry b = src.GetColor(sx.hi, sy.lo);
            const PaletteEntry c = src.GetColor(sx.lo, sy.hi);
            const PaletteEntry d = src.GetColor(sx.hi, sy.hi);
            PaletteEntry mix;
            mix.r = Blend(a.r, b.r, c.r, d.r, sx.frac, sy.frac);
            mix.g = Blend(a.g, b.g, c.g, d.g, sx.frac, sy.frac);
            mix.b = Blend(a.b, b.b, c.b, d.b, sx.frac, sy.frac);
            dst.SetIndex(i, j, (*nearest)(mix));
        }
    }
}

void NearestAlpha(const Picture& src, Picture& dst, const std::vector<Sample>& xs, const std::vector<Sample>& ys)
{
    for (std::uint32_t j = 0; j < dst.height; ++j) {
        const std::uint8_t* in = src.alpha.data() + std::size_t(ys[j].lo) * src.width;
        std::uint8_t* out = dst.alpha.data() + std::size_t(j) * dst.width;
        for (std::uint32_t i = 0; i < dst.width; ++i)
            out[i] = in[xs[i].lo];
    }
}

} // namespace

bool Resample(Picture& picture, long newWidth, long newHeight, int threads)
{
    if (newWidth <= 0 || newHeight <= 0 || picture.width == 0 || picture.height == 0)
        return false;
    if (!SizeAllowed(std::uint64_t(newWidth), std::uint64_t(newHeight)))
        return false;
    const std::uint32_t w = std::uint32_t(newWidth), h = std::uint32_t(newHeight);
    if (w == picture.width && h == picture.height)
        return true;
    if (threads <= 0)
        threads = std::uint64_t(w) * h >= kThreadThreshold ? 2 : 1;

    try {
        // 1. The new picture, allocated whole before anything changes.
        Picture out;
        if (!out.Create(w, h, picture.bpp))
            return false;
        if (picture.HasAlpha())
            out.alpha.resize(std::size_t(w) * h);

        // 2. Colours.
        const float sx = float(picture.width) / float(w);
        const float sy = float(picture.height) / float(h);
        const std::vector<Sample> xs = SampleAxis(picture.width, w, sx);
        const std::vector<Sample> ys = SampleAxis(picture.height, h, sy);
        if (picture.bpp == 24 && w < picture.width && h < picture.height) {
            AreaAverage(picture, out, sx, sy, threads);
        } else if (picture.bpp == 24) {
            ForRows(h, threads, [&](std::uint32_t a, std::uint32_t b) { Bilinear24(picture, out, xs, ys, a, b); });
        } else {
            // Rows of packed depths share no bytes, so halves never collide.
            ForRows(h, threads, [&](std::uint32_t a, std::uint32_t b) { BilinearPalette(picture, out, xs, ys, a, b); });
        }

        // 3. Alpha, from the nearest source pixel.
        if (picture.HasAlpha())
            NearestAlpha(picture, out, xs, ys);

        // 4. Swap in the pixels; palette, transparency, resolution and
        //    metadata stay as they were.
        picture.width = w;
        picture.height = h;
        picture.bits.swap(out.bits);
        picture.alpha.swap(out.alpha);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

} // namespace kit
