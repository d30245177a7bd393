// Resampling in mode 0: area averaging when a 24-bit picture shrinks in
// both directions, bilinear sampling otherwise, nearest neighbour for the
// alpha plane. Scales are single-precision floats and the weights integer
// thousandths, so the arithmetic below is fixed step by step: results
// must not depend on the compiler, the thread count or the picture size.
#include "imagekit/internal/resample.h"
#include "imagekit/internal/divide.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <map>
#include <exception>
#include <memory>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include "imagekit/CodecThreads.h"
#include "imagekit/ThreadPool.h"
#include "imagekit/internal/limits.h"

namespace kit {

namespace {

// Below this many output pixels a second thread costs more than it saves.
constexpr std::uint64_t kThreadThreshold = 1 << 16;

// Runs body(first, last) over [0, count), split in two halves when asked.
// Whatever either half throws (std::bad_alloc from its scratch buffers)
// comes out of here only after the second thread has been joined, so the
// caller can give up with its picture untouched.
template <class Body>
void ForRows(std::uint32_t count, int threads, Body body)
{
    // On a worker of the job's pool the picture's share of that pool says
    // how many bands, shared out on the pool itself: one when every worker
    // has a picture of its own, all of them for a job's only picture.
    if (ThreadPool::Current()) {
        const std::uint32_t bands = std::min<std::uint32_t>(count, std::uint32_t(std::max(1, CodecThreads())));
        if (bands < 2 || threads == 1) {
            body(0, count);
            return;
        }
        // Bands of whole rows, each written by one call: the same rows
        // whatever the number of bands.
        ParallelFor(int(bands), [&](int band) {
            body(std::uint32_t(std::uint64_t(count) * std::uint32_t(band) / bands),
                 std::uint32_t(std::uint64_t(count) * std::uint32_t(band + 1) / bands));
        });
        return;
    }
    if (threads < 2 || count < 2) {
        body(0, count);
        return;
    }
    const std::uint32_t half = count / 2;
    std::exception_ptr workerFailure;
    std::thread worker;
    try {
        worker = std::thread([&] {
            try {
                body(half, count);
            } catch (...) {
                workerFailure = std::current_exception();
            }
        });
    } catch (const std::system_error&) {
        // No thread to be had: do it all here.
        body(0, count);
        return;
    }
    std::exception_ptr ownFailure;
    try {
        body(0, half);
    } catch (...) {
        ownFailure = std::current_exception();
    }
    worker.join();
    if (ownFailure)
        std::rethrow_exception(ownFailure);
    if (workerFailure)
        std::rethrow_exception(workerFailure);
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

// Everything area averaging needs besides the pixels, worked out once per
// picture: the covers of both axes, the column plan and the weights.
struct AreaSetup {
    AxisCover cols, rows;
    ColumnPlan plan;
    // Weights of split columns in a source row that lies wholly inside an
    // output row; rows split between two outputs get theirs per row.
    std::vector<float> colThousandths;
    std::vector<std::int32_t> fullRowWeights;
    std::uint64_t divisor = 1;   // up to 1000 * 2^36: wider than 32 bits for extreme shrinks
    bool narrow = false;         // no sum can overflow 32 bits
    // When every output pixel i takes whole columns i*run .. i*run+run-1 and
    // no column is split (shrinks by a whole factor), its sums are `run`
    // neighbours of the column sums; 0 otherwise.
    std::uint32_t uniformRun = 0;
    // Halving both ways (two whole columns by two whole rows a pixel, the
    // divisor 4 x 1000): a pixel is the floored mean of its four, so the
    // sums need no weights and the mean is a shift (32-bit sums only).
    bool halves = false;
};

AreaSetup MakeAreaSetup(std::uint32_t srcW, std::uint32_t srcH, std::uint32_t outW, std::uint32_t outH, float sx,
                        float sy)
{
    AreaSetup a;
    a.cols = CoverAxis(srcW, outW, sx);
    a.rows = CoverAxis(srcH, outH, sy);
    a.plan = PlanColumns(a.cols);
    a.colThousandths.resize(a.cols.overlap.size());
    a.fullRowWeights.resize(a.cols.overlap.size());
    for (std::size_t k = 0; k < a.cols.overlap.size(); ++k) {
        a.colThousandths[k] = 1000.0f * a.cols.overlap[k];
        a.fullRowWeights[k] = std::int32_t(a.colThousandths[k] * 1.0f);
    }
    a.divisor = std::uint64_t(1000.0f * sx * sy);
    if (a.divisor == 0)
        a.divisor = 1;
    std::uint64_t maxCols = 0, maxRows = 0;
    for (std::uint32_t i = 0; i < outW; ++i)
        maxCols = std::max<std::uint64_t>(maxCols, a.cols.first[i + 1] - a.cols.first[i]);
    for (std::uint32_t j = 0; j < outH; ++j)
        maxRows = std::max<std::uint64_t>(maxRows, a.rows.first[j + 1] - a.rows.first[j]);
    a.narrow = maxCols * maxRows * 1000 * 255 < (std::uint64_t(1) << 32) && a.divisor < (std::uint64_t(1) << 32);
    if (a.plan.splitEntries.empty() && outW > 0) {
        const std::uint32_t run = a.cols.first[1] - a.cols.first[0];
        bool uniform = run > 0;
        for (std::uint32_t i = 0; uniform && i < outW; ++i) {
            uniform = a.cols.first[i + 1] - a.cols.first[i] == run;
            for (std::uint32_t k = a.cols.first[i]; uniform && k < a.cols.first[i + 1]; ++k)
                uniform = a.cols.source[k] == i * run + (k - a.cols.first[i]);
        }
        a.uniformRun = uniform ? run : 0;
    }
    if (a.narrow && a.uniformRun == 2 && a.divisor == 4000 && a.rows.source.size() == std::size_t(outH) * 2) {
        bool halves = true;
        for (std::uint32_t j = 0; halves && j < outH; ++j)
            halves = a.rows.first[j] == 2 * j && a.rows.source[2 * j] == 2 * j && a.rows.source[2 * j + 1] == 2 * j + 1 &&
                     a.rows.overlap[2 * j] == 1.0f && a.rows.overlap[2 * j + 1] == 1.0f;
        a.halves = halves;
    }
    return a;
}

// down[n] += weight * line[n] over a row: the bulk of area averaging, built
// for AVX2 as well where the processor has it (integer sums, so both builds
// give the same numbers).
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
__attribute__((target_clones("avx2", "default")))
#endif
void WeighRow32(std::uint32_t* down, const std::uint8_t* line, std::size_t n, std::uint32_t weight, bool first)
{
    if (first) {
        for (std::size_t i = 0; i < n; ++i)
            down[i] = weight * line[i];
    } else {
        for (std::size_t i = 0; i < n; ++i)
            down[i] += weight * line[i];
    }
}

// Adds source row `line`, entry r of the row cover, to one output row's
// sums: each source pixel weighted by its overlap area in truncated
// thousandths, (1000 * ox) * oy, which for a whole column is 1000 * oy.
// Sums are integers, so the order in which rows are added does not matter.
// The first row of an output row sets the sums instead of adding to them,
// so they need no clearing beforehand.
template <class Acc>
void AddSourceRow(const AreaSetup& a, std::uint32_t r, const std::uint8_t* line, std::size_t lineValues, Acc* down,
                  Acc* split, bool first)
{
    if constexpr (sizeof(Acc) == 4) {
        if (a.halves) {
            WeighRow32(down, line, lineValues, 1, first);
            return;
        }
    }
    const float oy = a.rows.overlap[r];
    const Acc rowWeight = Acc(std::int32_t(1000.0f * oy));
    if constexpr (sizeof(Acc) == 4) {
        WeighRow32(down, line, lineValues, rowWeight, first);
    } else {
        for (std::size_t n = 0; n < lineValues; ++n)
            down[n] = (first ? Acc(0) : down[n]) + rowWeight * line[n];
    }
    const std::size_t splitCount = a.plan.splitEntries.size();
    for (std::size_t s = 0; s < splitCount; ++s) {
        const std::uint32_t k = a.plan.splitEntries[s];
        const Acc w = Acc(oy == 1.0f ? a.fullRowWeights[k] : std::int32_t(a.colThousandths[k] * oy));
        const std::uint8_t* p = line + std::size_t(a.cols.source[k]) * 3;
        if (first) {
            split[3 * s] = w * p[0];
            split[3 * s + 1] = w * p[1];
            split[3 * s + 2] = w * p[2];
        } else {
            split[3 * s] += w * p[0];
            split[3 * s + 1] += w * p[1];
            split[3 * s + 2] += w * p[2];
        }
    }
}

// The floored mean of each pixel's two columns of two-row sums (four bytes,
// at most 1020, so the mean is a byte).
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
__attribute__((target_clones("avx2", "default")))
#endif
void HalveRow32(const std::uint32_t* down, std::uint32_t outW, std::uint8_t* out)
{
    for (std::uint32_t i = 0; i < outW; ++i) {
        const std::uint32_t* v = down + std::size_t(i) * 6;
        out[3 * i] = std::uint8_t((v[0] + v[3]) >> 2);
        out[3 * i + 1] = std::uint8_t((v[1] + v[4]) >> 2);
        out[3 * i + 2] = std::uint8_t((v[2] + v[5]) >> 2);
    }
}

// Divides a run of 32-bit sums and clamps them to bytes; built for AVX2 as
// well, like WeighRow32.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
__attribute__((target_clones("avx2", "default")))
#endif
void DivideRow32(const std::uint32_t* sums, std::size_t n, ExactDivider divide, std::uint8_t* out)
{
    for (std::size_t k = 0; k < n; ++k) {
        const std::uint32_t v = divide(sums[k]);
        out[k] = std::uint8_t(v > 255 ? 255 : v);
    }
}

// Gathers each output pixel's columns and divides by the integer part of
// its area in thousandths. 32-bit sums are gathered a block of pixels at a
// time and divided together; 64-bit ones (extreme shrinks) one by one.
template <class Acc>
void FinishOutputRow(const AreaSetup& a, const Acc* down, const Acc* split, std::uint32_t outW, std::uint8_t* out)
{
    if constexpr (sizeof(Acc) == 4) {
        if (a.halves) {
            HalveRow32(down, outW, out);
            return;
        }
    }
    constexpr std::uint32_t kBlock = 256;
    Acc sums[3 * kBlock];
    const ExactDivider divide(sizeof(Acc) == 4 ? std::uint32_t(a.divisor) : 1u);
    const auto emit = [&](std::uint32_t first, std::uint32_t count) {
        if constexpr (sizeof(Acc) == 4) {
            DivideRow32(sums, std::size_t(count) * 3, divide, out + 3 * std::size_t(first));
        } else {
            for (std::uint32_t k = 0; k < 3 * count; ++k) {
                const Acc v = sums[k] / Acc(a.divisor);
                out[3 * std::size_t(first) + k] = std::uint8_t(v > 255 ? 255 : v);
            }
        }
    };
    const std::uint32_t run = a.uniformRun;
    std::size_t s = 0;
    for (std::uint32_t first = 0; first < outW; first += kBlock) {
        const std::uint32_t count = std::min(kBlock, outW - first);
        Acc* sum = sums;
        if (run == 2) {
            // Halving, the commonest shrink: two neighbouring columns a pixel.
            const Acc* v = down + std::size_t(first) * 6;
            for (std::uint32_t i = 0; i < count; ++i, v += 6, sum += 3) {
                sum[0] = v[0] + v[3];
                sum[1] = v[1] + v[4];
                sum[2] = v[2] + v[5];
            }
        } else if (run > 0) {
            const Acc* v = down + std::size_t(first) * run * 3;
            for (std::uint32_t i = 0; i < count; ++i, sum += 3) {
                sum[0] = sum[1] = sum[2] = 0;
                for (std::uint32_t t = 0; t < run; ++t, v += 3) {
                    sum[0] += v[0];
                    sum[1] += v[1];
                    sum[2] += v[2];
                }
            }
        } else {
            for (std::uint32_t i = first; i < first + count; ++i, sum += 3) {
                sum[0] = sum[1] = sum[2] = 0;
                for (std::uint32_t k = a.cols.first[i]; k < a.cols.first[i + 1]; ++k) {
                    const Acc* v = a.plan.whole[k] ? down + std::size_t(a.cols.source[k]) * 3 : split + 3 * s++;
                    sum[0] += v[0];
                    sum[1] += v[1];
                    sum[2] += v[2];
                }
            }
        }
        emit(first, count);
    }
}

template <class Acc>
void AreaRows(const Picture& src, Picture& dst, const AreaSetup& a, std::uint32_t firstRow, std::uint32_t lastRow)
{
    const std::size_t lineValues = std::size_t(src.width) * 3;
    std::vector<Acc> down(lineValues);                            // per source value: weighted sum down the rows
    std::vector<Acc> split(a.plan.splitEntries.size() * 3);      // per split entry and channel
    for (std::uint32_t j = firstRow; j < lastRow; ++j) {
        if (a.rows.first[j] == a.rows.first[j + 1]) {
            std::fill(down.begin(), down.end(), Acc(0));
            std::fill(split.begin(), split.end(), Acc(0));
        }
        for (std::uint32_t r = a.rows.first[j]; r < a.rows.first[j + 1]; ++r)
            AddSourceRow(a, r, src.Row(a.rows.source[r]), lineValues, down.data(), split.data(), r == a.rows.first[j]);
        FinishOutputRow(a, down.data(), split.data(), dst.width, dst.Row(j));
    }
}

void AreaAverage(const Picture& src, Picture& dst, float sx, float sy, int threads)
{
    const AreaSetup a = MakeAreaSetup(src.width, src.height, dst.width, dst.height, sx, sy);
    ForRows(dst.height, threads, [&](std::uint32_t first, std::uint32_t last) {
        if (a.narrow)
            AreaRows<std::uint32_t>(src, dst, a, first, last);
        else
            AreaRows<std::uint64_t>(src, dst, a, first, last);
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

// ---- Area averaging fed row by row ------------------------------------------

namespace {

// Each arriving source row is added at once to the output rows it overlaps
// (one or two), and an output row is finished as soon as its last source
// row is in. Only the rows under way hold sums, so the source picture is
// never needed whole.
template <class Acc>
class AreaShrinker final : public RowShrinker {
public:
    AreaShrinker(AreaSetup setup, Picture out, std::uint32_t srcW, std::uint32_t srcH, std::vector<Sample> alphaXs,
                 std::vector<Sample> alphaYs, RowWriter* writer)
        : m_a(std::move(setup)), m_out(std::move(out)), m_srcW(srcW), m_srcH(srcH), m_alphaXs(std::move(alphaXs)),
          m_writer(writer), m_nextOut(m_out.height)
    {
        // Which cover entries, and so which output rows, each source row feeds.
        const std::uint32_t outH = m_out.height;
        m_entriesFirst.assign(std::size_t(srcH) + 1, 0);
        for (std::uint32_t s : m_a.rows.source)
            ++m_entriesFirst[s + 1];
        for (std::uint32_t s = 0; s < srcH; ++s)
            m_entriesFirst[s + 1] += m_entriesFirst[s];
        m_entries.resize(m_a.rows.source.size());
        m_entryOut.resize(m_a.rows.source.size());
        std::vector<std::uint32_t> fill(m_entriesFirst.begin(), m_entriesFirst.end() - 1);
        m_left.assign(outH, 0);
        for (std::uint32_t j = 0; j < outH; ++j) {
            for (std::uint32_t r = m_a.rows.first[j]; r < m_a.rows.first[j + 1]; ++r) {
                const std::uint32_t at = fill[m_a.rows.source[r]]++;
                m_entries[at] = r;
                m_entryOut[at] = j;
            }
            m_left[j] = m_a.rows.first[j + 1] - m_a.rows.first[j];
            if (m_left[j] == 0) {
                ++m_finished;   // covers nothing: stays black, as Resample leaves it
                if (m_writer)
                    m_held.emplace(j, std::vector<std::uint8_t>(std::size_t(m_out.width) * 3, 0));
            }
        }
        // Alpha rows, nearest neighbour: output row j copies source row ys[j].lo.
        if (!m_alphaXs.empty()) {
            m_alphaFirst.assign(std::size_t(srcH) + 1, 0);
            for (const Sample& y : alphaYs)
                ++m_alphaFirst[y.lo + 1];
            for (std::uint32_t s = 0; s < srcH; ++s)
                m_alphaFirst[s + 1] += m_alphaFirst[s];
            m_alphaOut.resize(alphaYs.size());
            std::vector<std::uint32_t> at(m_alphaFirst.begin(), m_alphaFirst.end() - 1);
            for (std::uint32_t j = 0; j < alphaYs.size(); ++j)
                m_alphaOut[at[alphaYs[j].lo]++] = j;
        }
        m_seen.assign(srcH, 0);
        // Two rows under way at a time, as rows come in order; more only
        // grow on demand.
        for (auto& slot : m_slots)
            Prepare(slot);
    }

    bool AddRow(std::uint32_t y, const std::uint8_t* bgr, const std::uint8_t* alpha) override
    {
        if (y >= m_srcH || m_seen[y] || (!m_alphaXs.empty() && !alpha))
            return false;
        m_seen[y] = 1;
        ++m_rowsIn;
        const std::size_t lineValues = std::size_t(m_srcW) * 3;
        for (std::uint32_t e = m_entriesFirst[y]; e < m_entriesFirst[y + 1]; ++e) {
            const std::uint32_t j = m_entryOut[e];
            Slot& slot = SlotFor(j);
            AddSourceRow(m_a, m_entries[e], bgr, lineValues, slot.down.data(), slot.split.data(), slot.fresh);
            slot.fresh = false;
            if (--m_left[j] == 0) {
                if (m_writer)
                    HandOut(j, slot);
                else
                    FinishOutputRow(m_a, slot.down.data(), slot.split.data(), m_out.width, m_out.Row(j));
                slot.row = kFree;
                ++m_finished;
            }
        }
        if (!m_alphaXs.empty()) {
            for (std::uint32_t k = m_alphaFirst[y]; k < m_alphaFirst[y + 1]; ++k) {
                std::uint8_t* out = m_out.alpha.data() + std::size_t(m_alphaOut[k]) * m_out.width;
                for (std::uint32_t i = 0; i < m_out.width; ++i)
                    out[i] = alpha[m_alphaXs[i].lo];
            }
        }
        return true;
    }

    bool Finish(Picture& picture) override
    {
        if (m_rowsIn != m_srcH || m_finished != m_out.height)
            return false;
        if (m_writer) {
            // A row the writer could not take is the writer's to report.
            WriteHeldRows();
            if (m_nextOut != 0)
                return false;
        }
        picture.width = m_out.width;
        picture.height = m_out.height;
        picture.bits.swap(m_out.bits);
        picture.alpha.swap(m_out.alpha);
        return true;
    }

private:
    static constexpr std::uint32_t kFree = ~0u;

    // Output rows go to the writer top row first (the highest index, as
    // rows count from the bottom); a row finished before its turn waits.
    // Rows arrive in the writer's order when the decoder reads from the top.
    template <class Slot>
    void HandOut(std::uint32_t j, Slot& slot)
    {
        if (j + 1 == m_nextOut) {
            m_rowOut.resize(std::size_t(m_out.width) * 3);
            FinishOutputRow(m_a, slot.down.data(), slot.split.data(), m_out.width, m_rowOut.data());
            WriteNext(m_rowOut.data());
        } else {
            std::vector<std::uint8_t> row(std::size_t(m_out.width) * 3);
            FinishOutputRow(m_a, slot.down.data(), slot.split.data(), m_out.width, row.data());
            m_held.emplace(j, std::move(row));
        }
        WriteHeldRows();
    }
    void WriteNext(const std::uint8_t* row)
    {
        if (!m_writeFailed && !m_writer->WriteRow(row))
            m_writeFailed = true;
        --m_nextOut;
    }
    void WriteHeldRows()
    {
        while (m_nextOut > 0 && !m_held.empty() && m_held.rbegin()->first == m_nextOut - 1) {
            auto top = std::prev(m_held.end());
            WriteNext(top->second.data());
            m_held.erase(top);
        }
    }
    struct Slot {
        std::uint32_t row = kFree;
        bool fresh = true;   // the next row added sets the sums
        std::vector<Acc> down, split;
    };

    void Prepare(Slot& slot)
    {
        slot.down.assign(std::size_t(m_srcW) * 3, Acc(0));
        slot.split.assign(m_a.plan.splitEntries.size() * 3, Acc(0));
    }

    Slot& SlotFor(std::uint32_t j)
    {
        Slot* free = nullptr;
        for (auto& slot : m_slots) {
            if (slot.row == j)
                return slot;
            if (slot.row == kFree && !free)
                free = &slot;
        }
        for (auto& slot : m_extra) {
            if (slot.row == j)
                return slot;
            if (slot.row == kFree && !free)
                free = &slot;
        }
        if (!free) {
            m_extra.emplace_back();
            free = &m_extra.back();
            Prepare(*free);
        }
        free->row = j;
        free->fresh = true;
        return *free;
    }

    AreaSetup m_a;
    Picture m_out;
    std::uint32_t m_srcW, m_srcH;
    std::vector<Sample> m_alphaXs;
    std::vector<std::uint32_t> m_entriesFirst, m_entries, m_entryOut, m_left;
    std::vector<std::uint32_t> m_alphaFirst, m_alphaOut;
    std::vector<std::uint8_t> m_seen;
    std::uint32_t m_rowsIn = 0, m_finished = 0;
    Slot m_slots[2];
    std::deque<Slot> m_extra;
    RowWriter* m_writer;                                        // null: rows into m_out
    std::uint32_t m_nextOut;                                    // rows still to hand out
    std::map<std::uint32_t, std::vector<std::uint8_t>> m_held;  // finished before their turn
    std::vector<std::uint8_t> m_rowOut;                         // a row handed out in its turn
    bool m_writeFailed = false;
};

} // namespace

bool RowShrinker::Shrinks(std::uint32_t srcW, std::uint32_t srcH, std::uint16_t bpp, long newWidth, long newHeight)
{
    // Only the case Resample area-averages; the rest is not a shrink. The
    // source is never held, so it may be larger than a picture the kit holds.
    if (bpp != 24 || newWidth <= 0 || newHeight <= 0 || !StreamedSizeAllowed(srcW, srcH))
        return false;
    if (!SizeAllowed(std::uint64_t(newWidth), std::uint64_t(newHeight)))
        return false;
    return std::uint32_t(newWidth) < srcW && std::uint32_t(newHeight) < srcH;
}

std::unique_ptr<RowShrinker> RowShrinker::Create(std::uint32_t srcW, std::uint32_t srcH, std::uint16_t bpp,
                                                 bool alpha, long newWidth, long newHeight, RowWriter* writer)
{
    if (!Shrinks(srcW, srcH, bpp, newWidth, newHeight) || (writer && alpha))
        return nullptr;
    const std::uint32_t w = std::uint32_t(newWidth), h = std::uint32_t(newHeight);
    try {
        Picture out;
        if (writer) {
            out.width = w;
            out.height = h;
            out.bpp = 24;
        } else if (!out.Create(w, h, 24)) {
            return nullptr;
        }
        if (alpha)
            out.alpha.resize(std::size_t(w) * h);
        const float sx = float(srcW) / float(w);
        const float sy = float(srcH) / float(h);
        AreaSetup setup = MakeAreaSetup(srcW, srcH, w, h, sx, sy);
        std::vector<Sample> xs, ys;
        if (alpha) {
            xs = SampleAxis(srcW, w, sx);
            ys = SampleAxis(srcH, h, sy);
        }
        if (setup.narrow)
            return std::make_unique<AreaShrinker<std::uint32_t>>(std::move(setup), std::move(out), srcW, srcH,
                                                                 std::move(xs), std::move(ys), writer);
        return std::make_unique<AreaShrinker<std::uint64_t>>(std::move(setup), std::move(out), srcW, srcH,
                                                             std::move(xs), std::move(ys), writer);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

} // namespace kit
