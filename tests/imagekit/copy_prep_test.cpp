// What a copy needs before it is written: the GPS data cut out of an EXIF
// block (everything else byte for byte), a palette picture's transparency
// and depth brought to what another format's writer stores, and the
// never-larger size rule.
#include "imagekit/internal/copy_prep.h"

#include <gtest/gtest.h>

#include "imagekit/FormatInfo.h"
#include "imagekit/SizeRule.h"
#include "imagekit/internal/codec.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// "Exif\0\0", a little-endian TIFF header, IFD0 at 8 with `entries`
// (12 bytes each), no next IFD, then `tail`.
Bytes ExifBlock(std::initializer_list<Bytes> entries, const Bytes& tail)
{
    Bytes b = {'E', 'x', 'i', 'f', 0, 0, 'I', 'I', 42, 0, 8, 0, 0, 0};
    b.push_back(std::uint8_t(entries.size()));
    b.push_back(0);
    for (const Bytes& e : entries)
        b.insert(b.end(), e.begin(), e.end());
    b.insert(b.end(), {0, 0, 0, 0});
    b.insert(b.end(), tail.begin(), tail.end());
    return b;
}

// Make = "Cam" (ASCII, 4 bytes in the entry itself).
const Bytes kMake = {0x0F, 0x01, 2, 0, 4, 0, 0, 0, 'C', 'a', 'm', 0};
// Orientation = 1.
const Bytes kOrientation = {0x12, 0x01, 3, 0, 1, 0, 0, 0, 1, 0, 0, 0};
// GPSInfo pointing at TIFF offset 50: after the header (8), a count (2),
// three entries (36) and the next-IFD offset (4).
const Bytes kGpsPointer = {0x25, 0x88, 4, 0, 1, 0, 0, 0, 50, 0, 0, 0};
// The GPS IFD: one entry, GPSLatitude, 3 RATIONALs at offset 68 (50 + 2 + 12 + 4).
const Bytes kGpsIfd = {1, 0,
                       2, 0, 5, 0, 3, 0, 0, 0, 68, 0, 0, 0,   // tag 2, RATIONAL, count 3, at 68
                       0, 0, 0, 0,                            // no next IFD
                       48, 0, 0, 0, 1, 0, 0, 0, 51, 0, 0, 0, 1, 0, 0, 0, 30, 0, 0, 0, 1, 0, 0, 0};

TEST(ExifLocation, GpsDataIsZeroedAndItsPointerRemoved)
{
    Bytes exif = ExifBlock({kMake, kGpsPointer, kOrientation}, kGpsIfd);
    kit::RemoveExifLocation(exif);
    // Same length; IFD0 has two entries, Make then Orientation, and no next IFD.
    Bytes want = ExifBlock({kMake, kOrientation}, {});
    want.resize(want.size() + 12, 0);                 // the freed entry
    want.resize(want.size() + kGpsIfd.size(), 0);     // the GPS IFD and its values
    EXPECT_EQ(exif, want);
}

TEST(ExifLocation, BlocksWithoutOrWithBrokenGpsData)
{
    // Nothing to remove: unchanged.
    const Bytes plain = ExifBlock({kMake, kOrientation}, {});
    Bytes exif = plain;
    kit::RemoveExifLocation(exif);
    EXPECT_EQ(exif, plain);
    // A GPS pointer past the end: the location cannot be found to be
    // zeroed, so nothing of the block is kept.
    Bytes past = kGpsPointer;
    past[8] = 0xF0;
    exif = ExifBlock({kMake, past}, {});
    kit::RemoveExifLocation(exif);
    EXPECT_TRUE(exif.empty());
    // A GPS value running past the end likewise.
    Bytes shortIfd(kGpsIfd.begin(), kGpsIfd.begin() + 30);
    exif = ExifBlock({kMake, kGpsPointer, kOrientation}, shortIfd);
    kit::RemoveExifLocation(exif);
    EXPECT_TRUE(exif.empty());
    // Too short to hold an IFD, or no EXIF id: left alone.
    for (Bytes odd : {Bytes{'E', 'x', 'i', 'f', 0, 0, 'I', 'I'}, Bytes{'X', 'M', 'P', 0, 0, 0, 'I', 'I', 42, 0, 8, 0, 0, 0}}) {
        const Bytes before = odd;
        kit::RemoveExifLocation(odd);
        EXPECT_EQ(odd, before);
    }
}

// A 4 x 2 palette picture: index 0 red, 1 transparent, 2 black, 3 white.
kit::Picture PalettePicture()
{
    kit::Picture p;
    EXPECT_TRUE(p.Create(4, 2, 8));
    p.palette[0] = {255, 0, 0};
    p.palette[1] = {0, 0, 255};
    p.palette[2] = {0, 0, 0};
    p.palette[3] = {255, 255, 255};
    p.transparentIndex = 1;
    for (std::uint32_t y = 0; y < 2; ++y)
        for (std::uint32_t x = 0; x < 4; ++x)
            p.SetIndex(x, y, std::uint8_t(x));
    return p;
}

TEST(FitForWriter, PaletteTransparencyByWriter)
{
    struct Case {
        ImageFormat format;
        std::uint16_t bpp;
        bool alpha;                     // an alpha plane, 0 at the transparent pixel
        kit::PaletteEntry transparent;  // the transparent pixel's colour (24 bits)
    } cases[] = {
        {CXIMAGE_FORMAT_JPG, 24, false, {255, 255, 255}},   // onto white
        {CXIMAGE_FORMAT_PCX, 24, false, {255, 255, 255}},
        {CXIMAGE_FORMAT_WEBP, 24, true, {0, 0, 255}},
        {CXIMAGE_FORMAT_TGA, 24, true, {0, 0, 255}},
        {CXIMAGE_FORMAT_WBMP, 1, false, {255, 255, 255}},   // white, then 1 bit
    };
    for (const Case& c : cases) {
        const FormatInfo& info = *FindFormatInfo(c.format);
        SCOPED_TRACE(info.name);
        kit::Picture p = PalettePicture();
        ASSERT_TRUE(kit::FitForWriter(p, info));
        EXPECT_EQ(p.bpp, c.bpp);
        EXPECT_EQ(p.HasAlpha(), c.alpha);
        EXPECT_EQ(p.transparentIndex, -1);
        if (c.alpha) {
            EXPECT_EQ(p.alpha, (std::vector<std::uint8_t>{255, 0, 255, 255, 255, 0, 255, 255}));
        }
        if (c.bpp == 24) {
            EXPECT_EQ(p.GetColor(1, 0), c.transparent);
            EXPECT_EQ(p.GetColor(0, 1), (kit::PaletteEntry{255, 0, 0}));
        } else {
            // Red is dark; transparent (white) and white are white, black black.
            EXPECT_EQ(p.GetColor(0, 0), (kit::PaletteEntry{0, 0, 0}));
            EXPECT_EQ(p.GetColor(1, 0), (kit::PaletteEntry{255, 255, 255}));
            EXPECT_EQ(p.GetColor(2, 0), (kit::PaletteEntry{0, 0, 0}));
            EXPECT_EQ(p.GetColor(3, 1), (kit::PaletteEntry{255, 255, 255}));
        }
    }
}

TEST(FitForWriter, AlphaIsComposedOntoWhiteAndGreyStaysForJpeg)
{
    kit::Picture p;
    ASSERT_TRUE(p.Create(2, 1, 24));
    p.Row(0)[0] = 0, p.Row(0)[1] = 0, p.Row(0)[2] = 0;          // black ...
    p.Row(0)[3] = 0, p.Row(0)[4] = 0, p.Row(0)[5] = 200;        // red ...
    p.alpha = {128, 255};                                       // ... half and fully opaque
    ASSERT_TRUE(kit::FitForWriter(p, *FindFormatInfo(CXIMAGE_FORMAT_JPG)));
    EXPECT_FALSE(p.HasAlpha());
    EXPECT_EQ(p.GetColor(0, 0), (kit::PaletteEntry{127, 127, 127}));
    EXPECT_EQ(p.GetColor(1, 0), (kit::PaletteEntry{200, 0, 0}));
    // A grey ramp is what the JPEG writer stores as grey: left at 8 bits.
    kit::Picture grey;
    ASSERT_TRUE(grey.Create(2, 1, 8));
    ASSERT_TRUE(kit::FitForWriter(grey, *FindFormatInfo(CXIMAGE_FORMAT_JPG)));
    EXPECT_EQ(grey.bpp, 8);
    // A 4-bit picture goes to 24 for TGA, which writes 8 and 24 only.
    kit::Picture nibble;
    ASSERT_TRUE(nibble.Create(3, 1, 4));
    ASSERT_TRUE(kit::FitForWriter(nibble, *FindFormatInfo(CXIMAGE_FORMAT_TGA)));
    EXPECT_EQ(nibble.bpp, 24);
}

TEST(NeverLarger, ASizeThatWouldEnlargeIsThePicturesOwn)
{
    SizeRule rule = SizeRule::Percentage(150);
    EXPECT_EQ(ComputeNewSize(rule, 40, 30), (NewSize{60, 45}));
    rule.neverEnlarge = true;
    EXPECT_EQ(ComputeNewSize(rule, 40, 30), (NewSize{40, 30}));
    EXPECT_EQ(ComputeNewSize(SizeRule{SizeKind::FixedWidth, 0, 20, 0, true}, 40, 30), (NewSize{20, 15}));
    EXPECT_EQ(ComputeNewSize(SizeRule{SizeKind::Exact, 0, 20, 60, true}, 40, 30), (NewSize{40, 30}));
    // A size the kit refuses anyway stays as it was.
    EXPECT_EQ(ComputeNewSize(SizeRule{SizeKind::Percent, 0, 0, 0, true}, 40, 30), (NewSize{0, 0}));
}

TEST(FormatTable, RowsAreConsistentWithTheCodecs)
{
    for (const FormatInfo& f : ImageFormats()) {
        SCOPED_TRACE(f.name);
        ASSERT_NE(f.extensions[0], nullptr);
        ASSERT_NE(f.mimeTypes[0], nullptr);
        const kit::Codec* codec = kit::FindCodec(f.code);
        ASSERT_NE(codec, nullptr);
        EXPECT_EQ(f.canStream, codec->decodeRows != nullptr);
        EXPECT_EQ(f.canWrite, f.writerDepths != 0);
        for (const char* e : f.extensions) {
            if (e) {
                EXPECT_EQ(FindFormatByExtension(e), &f);
            }
        }
    }
    EXPECT_EQ(FindFormatByExtension("JPG"), nullptr);   // lower case only
    EXPECT_EQ(FindFormatByExtension("mng"), nullptr);
}

} // namespace
