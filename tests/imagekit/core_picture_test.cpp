/*
 * Checks the picture core: the limits SizeAllowed puts on each side and on the pixel count, the
 * stride, buffer and default grey palette that Create makes, that a refused Create leaves the
 * picture as it was, how palette indexes pack at 1, 4 and 8 bits, and that the codec table has a
 * codec for each format code. Each test builds its own Picture, so no state passes between them.
 */
#include <gtest/gtest.h>

#include "imagekit/internal/codec.h"
#include "imagekit/internal/limits.h"
#include "imagekit/internal/picture.h"

namespace {

TEST(SizeAllowed, LimitsOnSidesAndPixelCount)
{
    // Each case is a pair of sides and whether SizeAllowed must accept it. A zero side, a side one
    // over kMaxDimension, and a pixel count one row over kMaxPixels are all refused.
    struct Case {
        std::uint64_t w, h;
        bool allowed;
    } cases[] = {
        {1, 1, true},
        {0, 5, false},
        {5, 0, false},
        {kit::kMaxDimension, 1, true},
        {kit::kMaxDimension + 1, 1, false},
        {1, kit::kMaxDimension + 1, false},
        {1u << 14, 1u << 14, true},          // exactly kMaxPixels
        {(1u << 14) + 1, 1u << 14, false},
        {std::uint64_t(1) << 40, std::uint64_t(1) << 40, false},   // product would overflow 64 bits
    };
    // The sides are streamed into the failure message, so a failing case names itself.
    for (const Case& c : cases)
        EXPECT_EQ(kit::SizeAllowed(c.w, c.h), c.allowed) << c.w << "x" << c.h;
}

TEST(Picture, CreateGivesZeroedRowsAndAGreyRamp)
{
    kit::Picture p;
    ASSERT_TRUE(p.Create(5, 3, 4));
    // Rows are padded to a multiple of 4 bytes. At 4 bits, 5 pixels need 3 bytes, so the stride is
    // 4 and the buffer is 4 x 3 = 12. At 1 bit, 33 pixels need 5 bytes, so the stride is 8.
    EXPECT_EQ(p.Stride(), 4u);
    EXPECT_EQ(p.bits.size(), 12u);
    ASSERT_EQ(p.palette.size(), 16u);
    EXPECT_EQ(p.palette[0], (kit::PaletteEntry{0, 0, 0}));
    // The 16 default entries step evenly from 0 to 255 in steps of 255 / 15 = 17.
    EXPECT_EQ(p.palette[1], (kit::PaletteEntry{17, 17, 17}));
    EXPECT_EQ(p.palette[15], (kit::PaletteEntry{255, 255, 255}));

    kit::Picture q;
    ASSERT_TRUE(q.Create(3, 2, 8));
    // The default 8-bit ramp counts as grey. Changing one channel of one entry is enough to break
    // it.
    EXPECT_TRUE(q.IsGreyPalette());
    q.palette[7].g = 8;
    EXPECT_FALSE(q.IsGreyPalette());
    ASSERT_TRUE(q.Create(33, 1, 1));
    EXPECT_EQ(q.Stride(), 8u);
    EXPECT_FALSE(q.IsGreyPalette());   // 0 and 255 are not grey levels 0 and 1
}

TEST(Picture, CreateRefusesAndKeepsThePicture)
{
    kit::Picture p;
    ASSERT_TRUE(p.Create(4, 4, 24));
    p.Row(0)[0] = 9;
    // These are refused in turn: a zero side, a depth of 16, and a side over the limit. None of
    // them may change the size or the pixel set before the calls.
    EXPECT_FALSE(p.Create(0, 4, 24));
    EXPECT_FALSE(p.Create(4, 4, 16));
    EXPECT_FALSE(p.Create(kit::kMaxDimension + 1, 1, 8));
    EXPECT_EQ(p.width, 4u);
    EXPECT_EQ(p.Row(0)[0], 9);
}

TEST(Picture, IndexesPackLeftmostPixelHighest)
{
    for (std::uint16_t bpp : {1, 4, 8}) {
        kit::Picture p;
        ASSERT_TRUE(p.Create(11, 2, bpp));
        // The mask keeps each value inside the depth. For example, at 4 bits x = 3 gives (21 + 3)
        // & 15 = 8.
        const unsigned mask = (1u << bpp) - 1;
        for (std::uint32_t x = 0; x < 11; ++x)
            p.SetIndex(x, 1, std::uint8_t((x * 7 + 3) & mask));
        for (std::uint32_t x = 0; x < 11; ++x)
            EXPECT_EQ(p.GetIndex(x, 1), (x * 7 + 3) & mask) << "bpp " << bpp << " x " << x;
        // Row 0 must stay zero, which shows that writes to row 1 never spill into another row.
        for (std::size_t i = 0; i < p.Stride(); ++i)
            EXPECT_EQ(p.Row(0)[i], 0) << "row 0 untouched";
    }
    kit::Picture p;
    ASSERT_TRUE(p.Create(8, 1, 1));
    p.SetIndex(0, 0, 1);
    p.SetIndex(7, 0, 1);
    // The leftmost pixel takes the highest bit. Pixels 0 and 7 set in one byte give binary 1000
    // 0001.
    EXPECT_EQ(p.Row(0)[0], 0x81);
    ASSERT_TRUE(p.Create(2, 1, 4));
    p.SetIndex(0, 0, 0xA);
    p.SetIndex(1, 0, 0x5);
    EXPECT_EQ(p.Row(0)[0], 0xA5);
}

TEST(CodecTable, EveryCodeHasItsCodecAndNothingAbove)
{
    // Every code from 0 to CXIMAGE_FORMAT_LAST must find a codec whose own format field is that
    // code and which has both a decoder and an encoder.
    for (ImageFormat f = 0; f <= CXIMAGE_FORMAT_LAST; ++f) {
        const kit::Codec* c = kit::FindCodec(f);
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c->format, f);
        EXPECT_TRUE(c->decode && c->encode);
    }
    EXPECT_EQ(kit::FindCodec(CXIMAGE_FORMAT_LAST + 1), nullptr);
    EXPECT_EQ(kit::FindCodec(0xFFFFFFFFu), nullptr);
    EXPECT_EQ(kit::FindCodec(CXIMAGE_FORMAT_TGA)->decode, &kit::DecodeTga);
}

} // namespace
