/*
 * Tests kit::Resample, which resizes a Picture in place. The tests cover the area average with
 * truncated thousandth weights when both sides shrink, bilinear sampling otherwise, the nearest
 * palette entry for indexed depths, and nearest-neighbour alpha. They also cover refused sizes,
 * kept metadata, and the same pixels at one or two threads. Grey24 builds 24-bit inputs from lists
 * whose first row is the bottom row, and ExpectBlue reads the blue bytes back in that same order,
 * so each expected list lines up with its input list. AreaReference recomputes the area rule by
 * brute force as an independent check, and ExactDivider is compared with plain division.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <random>

#include "imagekit/internal/divide.h"
#include "imagekit/internal/limits.h"
#include "imagekit/internal/resample.h"
#include "kit_test_support.h"

namespace {

// Rows are listed bottom row first, as the picture stores them.
kit::Picture Grey24(std::uint32_t w, std::uint32_t h, std::initializer_list<std::uint8_t> values)
{
    // Blue holds the listed value so tests can read it back. Green holds its complement, so a
    // second channel gets different sums. Red stays constant, which shows a flat channel comes
    // through unchanged.
    kit::Picture p;
    EXPECT_TRUE(p.Create(w, h, 24));
    // The iterator moves once per pixel, so the list must hold exactly w * h values.
    auto it = values.begin();
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x, ++it) {
            // At 24 bits a pixel takes three bytes, so pixel x starts at byte 3 * x of its row.
            std::uint8_t* px = p.Row(y) + 3 * x;
            px[0] = *it;                         // blue: the value
            px[1] = std::uint8_t(255 - *it);     // green: its complement
            px[2] = 7;                           // red: constant
        }
    return p;
}

// Walks rows from y = 0 up and pixels left to right, as Grey24 fills them, and checks only byte 0
// (blue) of each pixel.
void ExpectBlue(const kit::Picture& p, std::initializer_list<int> expected)
{
    auto it = expected.begin();
    for (std::uint32_t y = 0; y < p.height; ++y)
        for (std::uint32_t x = 0; x < p.width; ++x, ++it)
            EXPECT_EQ(p.Row(y)[3 * x], *it) << "blue at " << x << "," << y;
}

// Both sides halve, so each output pixel is the plain mean of one 2 x 2 block, with the fraction
// dropped rather than rounded.
TEST(ResampleArea, FourByFourToTwoByTwoTruncatesTheAverage)
{
    kit::Picture p = Grey24(4, 4, {10, 20, 200, 201,
                                   30, 41, 202, 203,
                                   0, 0, 255, 255,
                                   1, 2, 255, 254});
    // The first two list rows are source rows 0 and 1, so output (0, 0) averages 10, 20, 30 and
    // 41.
    ASSERT_TRUE(kit::Resample(p, 2, 2));
    ASSERT_EQ(p.width, 2u);
    ASSERT_EQ(p.height, 2u);
    // (10+20+30+41)/4 = 25.25, 806/4 = 201.5, 3/4, 1019/4 = 254.75
    ExpectBlue(p, {25, 201, 0, 254});
    // Complement: (245+235+225+214)/4 = 229.75, 1/4 + ... = 214/4 = 53.5
    EXPECT_EQ(p.Row(0)[1], 229);
    // Byte 4 is the green of pixel 1 in row 0: the complements of 200, 201, 202 and 203 are 55 +
    // 54 + 53 + 52.
    EXPECT_EQ(p.Row(0)[4], 53);
    // Byte 2 of row 1 is the red of the first output pixel in the top row; four 7s average to 7.
    EXPECT_EQ(p.Row(1)[2], 7);
}

TEST(ResampleArea, SplitPixelsWeighInThousandths)
{
    // 3 x 3 to 2 x 2: sx = sy = 1.5, divisor 2250; the middle row and
    // column are split 500/500 and the centre pixel 250 four ways.
    kit::Picture p = Grey24(3, 3, {100, 200, 30,
                                   50, 80, 90,
                                   10, 20, 250});
    // Output pixel 0 covers source [0, 1.5), so it takes source pixel 0 whole and half of pixel 1
    // in each direction. The weight of each pixel is 1000 times its overlap area.
    ASSERT_TRUE(kit::Resample(p, 2, 2));
    // (100*1000 + 200*500 + 50*500 + 80*250) / 2250 = 108.9
    // (200*500 + 30*1000 + 80*250 + 90*500) / 2250 = 86.7
    // (50*500 + 80*250 + 10*1000 + 20*500) / 2250 = 28.9
    // (80*250 + 90*500 + 20*500 + 250*1000) / 2250 = 144.4
    ExpectBlue(p, {108, 86, 28, 144});
}

// With a scale of 3000 the divisor is 1000 * 3000 * 3000 = 9e9, and the sum of one channel is
// about 200 * 9e9 = 1.8e12. Both are far beyond 32 bits, so getting 200 back shows the
// accumulation holds such sums.
TEST(ResampleArea, ExtremeShrinkDoesNotOverflow)
{
    kit::Picture p;
    ASSERT_TRUE(p.Create(3000, 3000, 24));
    std::fill(p.bits.begin(), p.bits.end(), 200);
    ASSERT_TRUE(kit::Resample(p, 1, 1));
    // Bytes 0 and 2 are blue and red, so more than one channel is checked.
    EXPECT_EQ(p.Row(0)[0], 200);
    EXPECT_EQ(p.Row(0)[2], 200);
}

TEST(ResampleBilinear, TwoByTwoToThreeByThree)
{
    // sx = sy = 2/3 in single precision (0.6666667); the last output
    // column and row sample at 1.33 and clamp their second neighbour.
    kit::Picture p = Grey24(2, 2, {0, 100,
                                   50, 200});
    // Growing both ways takes the bilinear path. Results are truncated, so 66.7 becomes 66 and
    // 166.7 becomes 166.
    ASSERT_TRUE(kit::Resample(p, 3, 3));
    ExpectBlue(p, {0, 66, 100,      // 100 * 2/3 = 66.7
                   33, 122, 166,    // 33.3; 66.7 + (150 - 66.7) * 2/3 = 122.2; 166.7
                   50, 150, 200});
}

TEST(ResampleBilinear, ShrinkingOneWayAndGrowingTheOtherIsBilinear)
{
    kit::Picture p = Grey24(4, 1, {0, 100, 200, 255});
    // The width halves but the height grows, so this is not the area path. Area averaging would
    // give (0 + 100) / 2 = 50 and (200 + 255) / 2 = 227 here, not the exact samples 0 and 200.
    ASSERT_TRUE(kit::Resample(p, 2, 2));
    // Columns sample at 0 and 2 exactly; both rows come from the one source row.
    ExpectBlue(p, {0, 200, 0, 200});
}

TEST(ResamplePalette, BlendTakesTheNearestEntryAndTheLowestOnATie)
{
    kit::Picture p;
    ASSERT_TRUE(p.Create(2, 1, 8));
    // Only red differs between entries, so the distance to each entry is just the gap in red.
    p.palette[0] = {0, 0, 0};
    p.palette[1] = {200, 0, 0};
    p.palette[2] = {136, 0, 0};   // 3 away from the blend 133 ...
    p.palette[3] = {130, 0, 0};   // ... and so is this one: 2 wins
    p.palette[4] = {200, 0, 0};   // a copy of 1: 1 wins
    // Pixel 0 uses entry 0 (black) and pixel 1 uses entry 4 (red 200), so the output pixel at 2/3
    // blends red 0 and 200 to 133.
    p.SetIndex(0, 0, 0);
    p.SetIndex(1, 0, 4);
    // The palette is copied before resampling so the test can show the call leaves it as it was.
    const std::vector<kit::PaletteEntry> palette = p.palette;
    ASSERT_TRUE(kit::Resample(p, 3, 1));
    EXPECT_EQ(p.bpp, 8);
    EXPECT_EQ(p.palette, palette);
    EXPECT_EQ(p.GetIndex(0, 0), 0);
    EXPECT_EQ(p.GetIndex(1, 0), 2);   // 200 * 2/3 = 133.3 -> 133
    // Output pixel 2 samples at 1.33 and clamps to source pixel 1, whose colour equals both entry
    // 1 and entry 4; the lower index, 1, is chosen.
    EXPECT_EQ(p.GetIndex(2, 0), 1);
}

TEST(ResamplePalette, PackedDepthsStayPacked)
{
    // Packed 1- and 4-bit depths must come out at the same depth, with the palette and transparent
    // index unchanged.
    for (std::uint16_t bpp : {1, 4}) {
        kit::Picture p = kittest::MakePicture(9, 5, bpp);
        p.transparentIndex = 1;
        const auto palette = p.palette;
        ASSERT_TRUE(kit::Resample(p, 4, 11));
        EXPECT_EQ(p.bpp, bpp);
        EXPECT_EQ(p.palette, palette);
        EXPECT_EQ(p.transparentIndex, 1);
        // StrideFor gives the padded row size for width 4 at this depth, so bits must hold exactly
        // 11 such rows.
        EXPECT_EQ(p.bits.size(), kit::Picture::StrideFor(4, bpp) * 11);
    }
}

TEST(ResampleAlpha, NearestNeighbourFromTheFlooredPosition)
{
    kit::Picture p = Grey24(2, 2, {0, 0, 0, 0});
    // Alpha is one byte per pixel in rows of width bytes, bottom row first, like the colour rows.
    p.alpha = {10, 20,
               30, 40};
    ASSERT_TRUE(kit::Resample(p, 3, 3));
    // With a scale of 2/3, output x = 1 sits at 0.67 and floors to 0, and x = 2 sits at 1.33 and
    // floors to 1, giving 10, 10, 20 along each row; rows follow the same rule.
    EXPECT_EQ(p.alpha, (std::vector<std::uint8_t>{10, 10, 20,
                                                  10, 10, 20,
                                                  30, 30, 40}));
    kit::Picture q = kittest::MakePicture(4, 4, 24);
    q.alpha.resize(16);
    for (int i = 0; i < 16; ++i)
        q.alpha[std::size_t(i)] = std::uint8_t(i);
    ASSERT_TRUE(kit::Resample(q, 2, 2));   // area average for colour, still nearest for alpha
    // A scale of 2 maps output (i, j) to alpha at (2i, 2j), which is bytes 0, 2, 8 and 10 of a
    // 4-wide plane.
    EXPECT_EQ(q.alpha, (std::vector<std::uint8_t>{0, 2, 8, 10}));
}

TEST(ResampleSizes, RefusedSizesChangeNothingAndTheSameSizeIsANoOp)
{
    kit::Picture original = kittest::MakePicture(6, 4, 24);
    // Sizes are longs so that zero and negative values reach Resample's own checks.
    const long refused[][2] = {
        {0, 4}, {6, 0}, {-5, 4}, {6, -1},
        {long(kit::kMaxDimension) + 1, 4},
        {1 << 15, 1 << 14},   // sides allowed, too many pixels
    };
    for (const auto& size : refused) {
        // A fresh copy for each size, so any partial change by a refused call would show in bits
        // or width.
        kit::Picture p = original;
        EXPECT_FALSE(kit::Resample(p, size[0], size[1])) << size[0] << "x" << size[1];
        EXPECT_EQ(p.bits, original.bits);
        EXPECT_EQ(p.width, 6u);
    }
    kit::Picture p = original;
    // Asking for the current size succeeds and leaves the bits untouched.
    EXPECT_TRUE(kit::Resample(p, 6, 4));
    EXPECT_EQ(p.bits, original.bits);
}

TEST(ResampleKeeps, PaletteTransparencyResolutionAndMetadata)
{
    kit::Picture p = kittest::MakePicture(20, 10, 24);
    p.hasTransparentColor = true;
    p.transparentColor = {1, 2, 3};
    p.dpiX = 300;
    p.dpiY = 150;
    p.jpegQuality = 90;
    p.exif = {'E', 'x'};
    p.icc = {1, 2, 3};
    // Shrinking both ways from 20 x 10 to 7 x 3 runs the area path. It must keep the depth,
    // transparent colour, resolution, quality and the exif and icc blocks, and must not add an
    // alpha plane.
    ASSERT_TRUE(kit::Resample(p, 7, 3));
    EXPECT_EQ(p.bpp, 24);
    EXPECT_TRUE(p.hasTransparentColor);
    EXPECT_EQ(p.transparentColor, (kit::PaletteEntry{1, 2, 3}));
    EXPECT_EQ(p.dpiX, 300);
    EXPECT_EQ(p.dpiY, 150);
    EXPECT_EQ(p.jpegQuality, 90);
    EXPECT_EQ(p.exif.size(), 2u);
    EXPECT_EQ(p.icc.size(), 3u);
    EXPECT_FALSE(p.HasAlpha());
}

TEST(ResampleThreads, TwoThreadsGiveTheSamePixelsAsOne)
{
    struct Case {
        std::uint16_t bpp;
        long w, h;
    } cases[] = {
        {24, 333, 199},   // area, uneven scales (1000 / 333 = 3.003)
        {24, 500, 300},   // area, exactly half
        {24, 1500, 50},   // bilinear: grows one way
        {24, 1601, 1201}, // bilinear: grows
        {8, 400, 250},
        {4, 1200, 900},
        {1, 999, 601},
    };
    for (const Case& c : cases) {
        // The same source is resampled with one thread and with two, so any difference comes from
        // how the work is split.
        kit::Picture a = kittest::MakePicture(1000, 600, c.bpp, 5);
        // Adding an alpha plane covers the nearest-neighbour alpha path as well as the colour
        // path.
        kittest::AddAlpha(a, false);
        kit::Picture b = a;
        ASSERT_TRUE(kit::Resample(a, c.w, c.h, 1));
        ASSERT_TRUE(kit::Resample(b, c.w, c.h, 2));
        EXPECT_EQ(a.bits, b.bits) << c.bpp << " bits to " << c.w << "x" << c.h;
        EXPECT_EQ(a.alpha, b.alpha);
    }
}

TEST(ResampleArea, UniformPictureStaysUniformAtAnyScale)
{
    // Truncated weights never add up to more than the divisor, so a flat
    // colour comes out unchanged or one below, never brighter or wrapped.
    for (long size : {1L, 7L, 333L, 599L}) {
        kit::Picture p;
        ASSERT_TRUE(p.Create(1000, 600, 24));
        std::fill(p.bits.begin(), p.bits.end(), 255);
        // The height is 60 percent of the width, at least 1, which keeps the 1000 x 600 source's
        // shape: 7 gives 7 * 6 / 10 = 4.
        ASSERT_TRUE(kit::Resample(p, size, std::max(1L, size * 6 / 10)));
        for (std::uint32_t y = 0; y < p.height; ++y)
            for (std::uint32_t x = 0; x < p.width * 3; ++x)
                ASSERT_GE(p.Row(y)[x], 254) << size << " at " << x << "," << y;
    }
}

} // namespace

namespace {

// The area rule written out pixel by pixel, as slowly and plainly as it is
// stated: every source pixel against every output pixel it overlaps.
kit::Picture AreaReference(const kit::Picture& src, std::uint32_t w, std::uint32_t h)
{
    // Uses the same float scales and the same truncated-thousandth divisor as the area rule, so
    // for 3 to 2 the divisor is 1000 * 1.5 * 1.5 = 2250.
    kit::Picture out;
    EXPECT_TRUE(out.Create(w, h, 24));
    const float sx = float(src.width) / float(w), sy = float(src.height) / float(h);
    const std::uint64_t divisor = std::uint64_t(1000.0f * sx * sy);
    for (std::uint32_t j = 0; j < h; ++j)
        for (std::uint32_t i = 0; i < w; ++i) {
            const float x0 = float(i) * sx, x1 = float(i + 1) * sx;
            const float y0 = float(j) * sy, y1 = float(j + 1) * sy;
            std::uint64_t sum[3] = {0, 0, 0};
            for (std::uint32_t y = 0; y < src.height; ++y) {
                // oy is the overlap of source row [y, y + 1) with the output span [y0, y1); zero
                // or less means the row does not touch this output pixel.
                const float oy = std::min(float(y + 1), y1) - std::max(float(y), y0);
                if (oy <= 0)
                    continue;
                for (std::uint32_t x = 0; x < src.width; ++x) {
                    const float ox = std::min(float(x + 1), x1) - std::max(float(x), x0);
                    if (ox <= 0)
                        continue;
                    // Each weight is truncated to whole thousandths before it is widened, so a
                    // quarter overlap gives 250.
                    const std::uint64_t weight = std::uint64_t(std::int32_t(1000.0f * ox * oy));
                    for (int c = 0; c < 3; ++c)
                        sum[c] += weight * src.Row(y)[3 * x + c];
                }
            }
            for (int c = 0; c < 3; ++c)
                out.Row(j)[3 * i + c] = std::uint8_t(std::min<std::uint64_t>(255, sum[c] / divisor));
        }
    return out;
}

TEST(ResampleArea, MatchesTheRuleAppliedPixelByPixel)
{
    // Every case shrinks both sides, so the fast result comes from the area path. Each row is
    // source width, source height, output width and output height.
    const std::uint32_t sizes[][4] = {
        {60, 40, 30, 20}, {60, 40, 19, 13}, {61, 47, 20, 15}, {97, 31, 32, 10}, {50, 50, 49, 1}, {33, 70, 2, 69},
        // Whole factors: halving one way or both, thirds and quarters.
        {60, 40, 30, 19}, {60, 40, 59, 20}, {60, 40, 20, 10}, {64, 48, 16, 12}, {61, 40, 30, 20},
    };
    for (const auto& s : sizes) {
        // The output width is passed on as MakePicture's fourth argument.
        kit::Picture src = kittest::MakePicture(s[0], s[1], 24, s[2]);
        kit::Picture fast = src;
        ASSERT_TRUE(kit::Resample(fast, s[2], s[3]));
        EXPECT_EQ(fast.bits, AreaReference(src, s[2], s[3]).bits) << s[0] << "x" << s[1] << " to " << s[2] << "x" << s[3];
    }
}

} // namespace

// The area average divides every output sum by one divisor through a
// multiply; it must agree with the division for every 32-bit sum.
TEST(ExactDivider, AgreesWithDivisionAcrossTheRange)
{
    // A fixed seed makes the random numerators the same on every run.
    std::mt19937 random(7);
    const std::uint32_t kMax = 0xFFFFFFFFu;
    for (std::uint32_t d : {1u, 2u, 3u, 7u, 250u, 1000u, 4000u, 4001u, 9000u, 65537u, 999999937u, 0x80000000u, kMax - 1, kMax}) {
        const kit::ExactDivider divide(d);
        // The fixed numerators sit where the quotient steps: around d, and at the largest multiple
        // of d that fits in 32 bits. For d = kMax, d + 1 wraps to 0.
        std::vector<std::uint32_t> numerators = {0, 1, d - 1, d, d + 1, kMax / d * d, kMax / d * d - 1, kMax - 1, kMax};
        for (int i = 0; i < 20000; ++i)
            numerators.push_back(std::uint32_t(random()));
        for (std::uint32_t n : numerators)
            ASSERT_EQ(divide(n), n / d) << n << " / " << d;
    }
}
