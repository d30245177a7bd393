// The PNG codec: files of other producers in every colour type and depth,
// round trips of every depth we write, checked by independent decoders,
// and broken files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <future>

#include <zlib.h>

#include "imagekit/CxImage.h"
#include "imagekit/ThreadPool.h"

#include "codec_fixture_pixels.h"
#include "kit_test_support.h"

namespace {

using namespace kittest;
using fixture::At;

// One file under png/valid, with the depth the decoder must give it and whether the result must
// carry a per-pixel alpha plane.
struct PngFixture {
    const char* name;
    std::uint16_t bpp;
    bool alphaPlane;
};

class PngFixtures : public ::testing::TestWithParam<PngFixture> {};

// Each file reads at the expected depth and agrees pixel for pixel with
// ImageMagick's reading of the same file.
TEST_P(PngFixtures, ReadsLikeImageMagick)
{
    // Each instantiated value runs this body once, and FixtureParamName names the run after the
    // file.
    const PngFixture& f = GetParam();
    kit::Picture p = DecodeFixture(kit::DecodePng, "png", std::string("valid/") + f.name);
    EXPECT_EQ(p.bpp, f.bpp);
    EXPECT_EQ(p.HasAlpha(), f.alphaPlane);
    // ImageMagick is optional, so on a machine without it only the depth and alpha checks run and
    // the comparison is skipped rather than failed.
    if (HaveImageMagick()) {
        EXPECT_TRUE(MatchesRgba(p, ImageMagickRead(DataPath(std::string("png/valid/") + f.name))));
    }
}

// Twelve files cover RGB, RGBA and grey at every depth, palettes, interlacing and a file with
// density and a profile; the 16-bit files are expected at 24 bpp, and the 2-bit palette is
// expected at 4 bpp with an alpha plane.
INSTANTIATE_TEST_SUITE_P(Files, PngFixtures,
    ::testing::Values(PngFixture{"rgb8.png", 24, false}, PngFixture{"rgba8.png", 24, true},
                      PngFixture{"rgb16.png", 24, false}, PngFixture{"rgba16.png", 24, true},
                      PngFixture{"grey8.png", 8, false}, PngFixture{"grey4.png", 4, false},
                      PngFixture{"grey1.png", 1, false}, PngFixture{"grey-alpha.png", 8, true},
                      PngFixture{"palette-interlaced.png", 8, false}, PngFixture{"rgba8-interlaced.png", 24, true},
                      PngFixture{"palette2-partial-alpha.png", 4, true}, PngFixture{"rgb8-300dpi-icc.png", 24, false}),
    FixtureParamName());

// Checks the decoded pixels against the formulas that generated the fixtures, instead of against
// another decoder.
TEST(PngRead, PixelsMatchTheSourceFormulas)
{
    const kit::Picture rgb = DecodeFixture(kit::DecodePng, "png", "valid/rgb8.png");
    const kit::Picture rgb16 = DecodeFixture(kit::DecodePng, "png", "valid/rgb16.png");
    const kit::Picture rgba = DecodeFixture(kit::DecodePng, "png", "valid/rgba8.png");
    const kit::Picture grey = DecodeFixture(kit::DecodePng, "png", "valid/grey8.png");
    const kit::Picture bw = DecodeFixture(kit::DecodePng, "png", "valid/grey1.png");
    for (unsigned y = 0; y < fixture::kHeight; ++y)
        for (unsigned x = 0; x < fixture::kWidth; ++x) {
            ASSERT_EQ(At(rgb, x, y), fixture::Rgb(x, y)) << x << "," << y;
            // The 16-bit file must equal the same 8-bit formulas, so reducing it to 8 bits per
            // channel has to give back the exact 8-bit values.
            ASSERT_EQ(At(rgb16, x, y), fixture::Rgb(x, y)) << x << "," << y;
            ASSERT_EQ(At(rgba, x, y), fixture::Rgb(x, y)) << x << "," << y;
            ASSERT_EQ(fixture::AlphaAt(rgba, x, y), fixture::Alpha(x, y)) << x << "," << y;
            // The grey file is checked by palette index, so each index must equal its grey level.
            ASSERT_EQ(fixture::IndexAt(grey, x, y), fixture::Grey(x, y)) << x << "," << y;
            // Only red is checked for the 1-bit file: black pixels must read 0 and the others 255.
            ASSERT_EQ(At(bw, x, y).r, fixture::Black(x, y) ? 0 : 255) << x << "," << y;
        }
    EXPECT_TRUE(grey.IsGreyPalette());
}

// A palette whose transparency makes exactly one entry clear must come back as a transparent
// index, not as an alpha plane.
TEST(PngRead, SingleClearPaletteEntryBecomesTheTransparentIndex)
{
    const kit::Picture p = DecodeFixture(kit::DecodePng, "png", "valid/palette-one-transparent.png");
    ASSERT_FALSE(p.HasAlpha());
    ASSERT_GE(p.transparentIndex, 0);
    // The blue blocks are the clear ones; every other block keeps its colour.
    for (unsigned y = 0; y < fixture::kHeight; ++y)
        for (unsigned x = 0; x < fixture::kWidth; ++x) {
            const bool blue = fixture::Pal4(x, y) == kit::PaletteEntry{0, 0, 255};
            // A pixel sits on the transparent index exactly when its block is blue; the colour of
            // the clear pixels is not checked.
            EXPECT_EQ(fixture::IndexAt(p, x, y) == p.transparentIndex, blue) << x << "," << y;
            if (!blue) {
                EXPECT_EQ(At(p, x, y), fixture::Pal4(x, y));
            }
        }
}

TEST(PngRead, PartialPaletteAlphaBecomesAnAlphaPlane)
{
    // 2-bit palette, tRNS 255, 128, 0: index (x + y) % 4 (see pngcraft.py).
    const kit::Picture p = DecodeFixture(kit::DecodePng, "png", "valid/palette2-partial-alpha.png");
    // The tRNS chunk lists only three entries, so index 3 falls outside it and counts as opaque,
    // 255.
    const int alpha[4] = {255, 128, 0, 255};
    for (unsigned y = 0; y < 3; ++y)
        for (unsigned x = 0; x < 6; ++x) {
            EXPECT_EQ(fixture::IndexAt(p, x, y), int((x + y) % 4));
            EXPECT_EQ(fixture::AlphaAt(p, x, y), alpha[(x + y) % 4]);
        }
    // Once alpha lives in a plane, no transparent index may also be set.
    EXPECT_EQ(p.transparentIndex, -1);
}

TEST(PngRead, KeepsDensityAndProfile)
{
    const kit::Picture p = DecodeFixture(kit::DecodePng, "png", "valid/rgb8-300dpi-icc.png");
    EXPECT_EQ(p.dpiX, 300);
    EXPECT_EQ(p.dpiY, 300);
    // The profile must come back as the same bytes as the ICC file it was made from.
    EXPECT_EQ(p.icc, ReadBytes(DataPath("png/valid/rgb.icc")));
}

struct BrokenPng {
    const char* name;
    const char* message; // part of the error text
};

class PngBroken : public ::testing::TestWithParam<BrokenPng> {};

// Only the failure and a piece of the message are checked; the state of the picture after failing
// is not.
TEST_P(PngBroken, FailsWithAMessage)
{
    std::string error;
    kit::Picture p;
    EXPECT_FALSE(DecodeFile(kit::DecodePng, DataPath(std::string("png/malformed/") + GetParam().name), p, error));
    EXPECT_NE(error.find(GetParam().message), std::string::npos) << error;
}

// "PNG" is a loose match for the truncated and non-PNG files, while the dimension and CRC cases
// must name their own cause.
INSTANTIATE_TEST_SUITE_P(Files, PngBroken,
    ::testing::Values(BrokenPng{"truncated.png", "PNG"}, BrokenPng{"huge-dimensions.png", "too large"},
                      BrokenPng{"bad-header-crc.png", "CRC"}, BrokenPng{"not-png.png", "PNG"}));

TEST(PngRead, EmptyAndTinyInputsFail)
{
    std::string error;
    kit::Picture p;
    EXPECT_FALSE(kit::DecodePng({}, p, error));
    EXPECT_FALSE(error.empty());
    // A bare 8-byte signature with no chunks after it must fail just like empty input does.
    const std::uint8_t sig[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    error.clear();
    EXPECT_FALSE(kit::DecodePng(sig, p, error));
    EXPECT_FALSE(error.empty());
}

// A plain picture streamed to a sink has its image data read on without
// libpng (inflated ahead on a thread of its own, or in turn on a worker
// of the pool that has no thread to spare): every row filter, with and
// without alpha, in the chunks of our writer and of ImageMagick, gives
// libpng's picture exactly.
TEST(PngStreamedRead, GivesLibpngsPictureForEveryFilter)
{
    TempDir dir;
    std::vector<std::string> files;
    for (const bool alpha : {false, true}) {
        // The odd size, 203 x 77, gives rows whose byte length is not a round number.
        kit::Picture p = MakePicture(203, 77, 24, alpha ? 5 : 3);
        if (alpha)
            AddAlpha(p, false);
        std::string error;
        const std::string ours = dir.File(alpha ? "ours-rgba.png" : "ours-rgb.png");
        ASSERT_TRUE(EncodeToFile(kit::EncodePng, p, ours, error)) << error;
        files.push_back(ours);
        if (!HaveImageMagick())
            continue;
        // Filters 0 to 4 are the five PNG row filters; each file forces one of them on every row,
        // while PNG24 and PNG32 fix the output at 8-bit RGB and RGBA.
        for (int filter = 0; filter <= 4; ++filter) {
            const std::string f = dir.File("f" + std::to_string(filter) + (alpha ? "-rgba.png" : "-rgb.png"));
            ASSERT_EQ(std::system(("convert-im6.q16 '" + ours + "' -define png:compression-filter=" + std::to_string(filter)
                                   + " " + (alpha ? "PNG32:'" : "PNG24:'") + f + "'")
                                      .c_str()),
                      0);
            files.push_back(f);
        }
    }
    for (const std::string& f : files) {
        SCOPED_TRACE(f);
        const std::vector<std::uint8_t> bytes = ReadBytes(f);
        kit::Picture plain;
        std::string error;
        ASSERT_TRUE(kit::DecodePng(bytes, plain, error)) << error;
        // The streamed read hands rows to the sink and leaves the header picture without bits; the
        // sink must have received every row.
        const auto streamed = [&](KeepRows& sink) {
            kit::Picture header;
            std::string e;
            EXPECT_TRUE(kit::DecodePngRows(bytes, header, e, &sink)) << e;
            EXPECT_EQ(sink.delivered, plain.height);
            EXPECT_TRUE(header.bits.empty());
        };
        KeepRows ahead;
        // This call runs on the test's own thread, where the image data is inflated ahead.
        streamed(ahead);
        EXPECT_TRUE(ahead.picture.bits == plain.bits);
        EXPECT_TRUE(ahead.picture.alpha == plain.alpha);
        KeepRows inTurn;
        {
            // Called from inside a job of this pool, the read finds no thread to spare and
            // inflates in turn.
            kit::ThreadPool pool(1, 1);
            std::promise<void> done;
            pool.Submit([&] {
                streamed(inTurn);
                done.set_value();
            });
            // Waiting here keeps the pool, the sink and the lambda's references alive until the
            // job has finished.
            done.get_future().wait();
        }
        EXPECT_TRUE(inTurn.picture.bits == plain.bits);
        EXPECT_TRUE(inTurn.picture.alpha == plain.alpha);
    }
}

// Image data that is cut short or whose chunk fails its CRC fails the
// streamed read as it fails libpng's.
TEST(PngStreamedRead, DamagedImageDataFails)
{
    TempDir dir;
    std::string error;
    ASSERT_TRUE(EncodeToFile(kit::EncodePng, MakePicture(150, 90, 24), dir.File("a.png"), error)) << error;
    const std::vector<std::uint8_t> good = ReadBytes(dir.File("a.png"));
    const char idat[] = "IDAT";
    const auto at = std::search(good.begin(), good.end(), idat, idat + 4);
    ASSERT_NE(at, good.end());
    // data is the offset of the first IDAT chunk's data: 4 bytes past the start of the chunk type.
    const std::size_t data = std::size_t(at - good.begin()) + 4;
    std::vector<std::uint8_t> flipped = good;
    // One flipped byte 40 bytes into the data, with the CRC left as it was, so the chunk fails its
    // CRC check.
    flipped[data + 40] ^= 0x55;
    // A zlib header that asks for a preset dictionary, the chunk's CRC made good.
    std::vector<std::uint8_t> dictionary = good;
    // The chunk length is the big-endian word in the 4 bytes just before the type.
    const std::size_t length = std::size_t(good[data - 8]) << 24 | std::size_t(good[data - 7]) << 16
                               | std::size_t(good[data - 6]) << 8 | good[data - 5];
    ASSERT_LE(data + length + 4, good.size());
    // The second zlib byte keeps its level bits (0xc0), gains the preset-dictionary bit (0x20) and
    // has its 5 check bits cleared.
    unsigned flags = (dictionary[data + 1] & 0xc0u) | 0x20u;
    // The check bits make CMF*256+FLG a multiple of 31: for CMF 0x78 and FLG 0xa0 the sum is
    // 30880, remainder 4, so 27 is added, FLG becomes 0xbb and the sum becomes 30907 = 31*997.
    flags += 31 - (dictionary[data] * 256u + flags) % 31;
    dictionary[data + 1] = std::uint8_t(flags);
    // The CRC covers the chunk type and data and is stored big-endian right after the data, so
    // only the zlib stream itself is at fault.
    const uLong crc = crc32(0, dictionary.data() + data - 4, uInt(length + 4));
    for (int i = 0; i < 4; ++i)
        dictionary[data + length + std::size_t(i)] = std::uint8_t(crc >> (24 - 8 * i));
    const struct {
        const char* name;
        std::vector<std::uint8_t> bytes;
        const char* message;
    } cases[] = {
        {"bad CRC", flipped, "CRC"},
        {"preset dictionary", dictionary, "PNG"},
        {"cut in the data", std::vector<std::uint8_t>(good.begin(), good.begin() + std::ptrdiff_t(data + 100)), "PNG"},
        {"cut before the end", std::vector<std::uint8_t>(good.begin(), good.end() - 20), "PNG"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        kit::Picture plain, header;
        std::string plainError, streamError;
        // The plain decoder must fail as well, but only the streamed read's message is checked.
        EXPECT_FALSE(kit::DecodePng(c.bytes, plain, plainError));
        KeepRows sink;
        EXPECT_FALSE(kit::DecodePngRows(c.bytes, header, streamError, &sink));
        EXPECT_NE(streamError.find(c.message), std::string::npos) << streamError;
    }
}

// ---------------------------------------------------------------- writing

enum class Extra { None, TransparentIndex, AlphaPerIndex, AlphaMixed, TransparentColour };

// One writing case: the depth made, whether the palette is turned into a grey ramp, what
// transparency is added, and the depth expected back.
struct PngCase {
    const char* label;
    std::uint16_t bpp;
    bool greyRamp;
    Extra extra;
    std::uint16_t writtenBpp; // depth read back
};

kit::Picture MakeCase(const PngCase& c)
{
    // Every case starts from a 9 x 5 picture, small enough that each palette index appears.
    kit::Picture p = MakePicture(9, 5, c.bpp, 7);
    if (c.greyRamp) {
        const unsigned n = 1u << c.bpp;
        for (unsigned i = 0; i < n; ++i) {
            // The ramp spaces the greys evenly: at 4 bpp n is 16 and entry i is 17*i, from 0 to
            // 255.
            const auto v = std::uint8_t(i * 255 / (n - 1));
            p.palette[i] = {v, v, v};
        }
    }
    switch (c.extra) {
    case Extra::None:
        break;
    case Extra::TransparentIndex:
        p.transparentIndex = 1;
        break;
    case Extra::AlphaPerIndex: // the same alpha for every pixel of an index
        p.alpha.resize(std::size_t(p.width) * p.height);
        for (std::uint32_t y = 0; y < p.height; ++y)
            for (std::uint32_t x = 0; x < p.width; ++x)
                p.alpha[std::size_t(y) * p.width + x] = std::uint8_t(p.GetIndex(x, y) * 37);
        break;
    case Extra::AlphaMixed:
        AddAlpha(p, false);
        break;
    case Extra::TransparentColour:
        p.hasTransparentColor = true;
        // The key is the colour found at (2, 2), so at least that pixel matches it.
        p.transparentColor = p.GetColor(2, 2);
        break;
    }
    return p;
}

class PngRoundTrip : public ::testing::TestWithParam<PngCase> {};

TEST_P(PngRoundTrip, SurvivesAndOpensElsewhere)
{
    const PngCase& c = GetParam();
    const kit::Picture p = MakeCase(c);
    TempDir dir;
    const std::string path = dir.File("out.png");
    std::string error;
    ASSERT_TRUE(EncodeToFile(kit::EncodePng, p, path, error)) << error;

    kit::Picture back;
    ASSERT_TRUE(DecodeFile(kit::DecodePng, path, back, error)) << error;
    EXPECT_EQ(back.bpp, c.writtenBpp);
    EXPECT_TRUE(SameColours(p, back));
    // Palette sizes are compared only when the file came back indexed.
    if (c.writtenBpp <= 8) {
        EXPECT_EQ(back.palette.size(), p.palette.size());
    }
    EXPECT_EQ(back.transparentIndex, p.transparentIndex);
    EXPECT_EQ(back.hasTransparentColor, p.hasTransparentColor);
    if (p.hasTransparentColor) {
        EXPECT_EQ(back.transparentColor, p.transparentColor);
    }

    // Independent readers see the same pixels (clear pixels of a
    // transparent index or colour come out with alpha 0 there).
    const bool keyed = c.extra == Extra::TransparentIndex || c.extra == Extra::TransparentColour;
    if (HaveImageMagick()) {
        EXPECT_TRUE(MatchesRgba(p, ImageMagickRead(path), !keyed));
    }
#ifdef MORAVEL_HAVE_QT_GUI
    EXPECT_TRUE(MatchesRgba(p, QtRead(path, "png"), !keyed));
#endif
}

// A 4-bit palette with mixed per-pixel alpha is expected back at 24 bpp, while a grey picture with
// alpha stays at 8.
INSTANTIATE_TEST_SUITE_P(Depths, PngRoundTrip,
    ::testing::Values(PngCase{"palette1", 1, false, Extra::None, 1}, PngCase{"palette4", 4, false, Extra::None, 4},
                      PngCase{"palette8", 8, false, Extra::None, 8}, PngCase{"grey1", 1, true, Extra::None, 1},
                      PngCase{"grey4", 4, true, Extra::None, 4}, PngCase{"grey8", 8, true, Extra::None, 8},
                      PngCase{"rgb24", 24, false, Extra::None, 24},
                      PngCase{"palette4TransparentIndex", 4, false, Extra::TransparentIndex, 4},
                      PngCase{"grey8TransparentIndex", 8, true, Extra::TransparentIndex, 8},
                      PngCase{"palette8AlphaPerIndex", 8, false, Extra::AlphaPerIndex, 8},
                      PngCase{"palette4AlphaMixed", 4, false, Extra::AlphaMixed, 24},
                      PngCase{"grey8Alpha", 8, true, Extra::AlphaMixed, 8},
                      PngCase{"rgb24Alpha", 24, false, Extra::AlphaMixed, 24},
                      PngCase{"rgb24TransparentColour", 24, false, Extra::TransparentColour, 24}),
    [](const auto& info) { return std::string(info.param.label); });

// A large picture's image data is deflated in pieces side by side on the
// pool: the file is the same bytes whatever the picture's share of the pool,
// one valid zlib stream over several IDAT chunks, and every reader sees the
// pixels that were written.
std::vector<std::uint8_t> EncodeOnPool(const kit::Picture& p, int share, const std::string& path)
{
    // The encoder runs as a job on the pool, so the share it sees comes from this pool.
    kit::ThreadPool pool(share, share);
    std::promise<bool> done;
    std::string error;
    pool.Submit([&] { done.set_value(EncodeToFile(kit::EncodePng, p, path, error)); });
    // get() blocks until the job has run, so error is read only once it is final.
    EXPECT_TRUE(done.get_future().get()) << error;
    return ReadBytes(path);
}

TEST(PngWrite, LargePictureDeflatedInPiecesIsTheSameFileOnAnyShareAndReadsEverywhere)
{
    const PngCase cases[] = {{"rgb24", 24, false, Extra::None, 24},        {"rgb24Drawing", 24, false, Extra::None, 24},
                             {"rgb24Alpha", 24, false, Extra::AlphaMixed, 24}, {"grey8Alpha", 8, true, Extra::AlphaMixed, 8},
                             {"grey8", 8, true, Extra::None, 8},           {"palette8", 8, false, Extra::None, 8}};
    for (const PngCase& c : cases) {
        SCOPED_TRACE(c.label);
        // 1024 x 1027: over a megabyte of rows even at one byte a pixel,
        // and a last piece shorter than the others.
        kit::Picture p = MakePicture(1024, 1027, c.bpp, 7);
        // At 8 bpp the ramp fills all 256 entries with the grey equal to the index.
        if (c.greyRamp)
            for (unsigned i = 0; i < 256; ++i)
                p.palette[i] = {std::uint8_t(i), std::uint8_t(i), std::uint8_t(i)};
        if (c.extra == Extra::AlphaMixed)
            AddAlpha(p, false);
        if (std::string(c.label) == "rgb24Drawing") // long repeats: not taken for a photo
            for (std::uint32_t y = 0; y < p.height; ++y)
                for (std::uint32_t x = 0; x < p.width * 3; ++x)
                    p.Row(y)[x] = std::uint8_t((x / 48 + y / 64) * 40 + x % 3);

        TempDir dir;
        const std::string path = dir.File("out.png");
        const std::vector<std::uint8_t> one = EncodeOnPool(p, 1, path);
        // Each encode overwrites the same path; the returned bytes must equal the share-1 file
        // exactly.
        EXPECT_EQ(EncodeOnPool(p, 2, path), one);
        EXPECT_EQ(EncodeOnPool(p, 8, path), one);

        // The IDAT chunks joined inflate, Adler-32 checked, to one filter
        // byte and one row of bytes for every row.
        std::vector<std::uint8_t> stream;
        int idats = 0;
        // Walks the chunks from past the 8-byte signature; each chunk takes its data length plus
        // 12 bytes for length, type and CRC.
        for (std::size_t at = 8; at + 12 <= one.size();) {
            const std::size_t len = std::size_t(one[at]) << 24 | std::size_t(one[at + 1]) << 16 |
                                    std::size_t(one[at + 2]) << 8 | one[at + 3];
            if (std::memcmp(&one[at + 4], "IDAT", 4) == 0) {
                stream.insert(stream.end(), one.begin() + long(at + 8), one.begin() + long(at + 8 + len));
                ++idats;
            }
            at += 12 + len;
        }
        // More than two IDAT chunks shows the data really was split into pieces.
        EXPECT_GT(idats, 2);
        // An 8-bit picture is grey or palette indices, one channel, plus one more channel for
        // alpha.
        const std::size_t channels = c.bpp == 24 ? (p.HasAlpha() ? 4 : 3) : (p.HasAlpha() ? 2 : 1);
        // Each row is one filter byte plus its pixels: for rgb24Alpha that is 1027 * (1024*4 + 1)
        // = 4,207,619 bytes.
        const std::size_t expected = std::size_t(p.height) * (p.width * channels + 1);
        // The spare byte lets an output exactly one byte too long show up in rawLen instead of
        // only as an error.
        std::vector<std::uint8_t> raw(expected + 1);
        uLongf rawLen = uLongf(raw.size());
        // Z_OK requires one complete zlib stream with a matching Adler-32.
        ASSERT_EQ(uncompress(raw.data(), &rawLen, stream.data(), uLong(stream.size())), Z_OK);
        EXPECT_EQ(rawLen, expected);

        kit::Picture back;
        std::string error;
        ASSERT_TRUE(DecodeFile(kit::DecodePng, path, back, error)) << error;
        EXPECT_TRUE(SameColours(p, back));
        if (HaveImageMagick()) {
            EXPECT_TRUE(MatchesRgba(p, ImageMagickRead(path)));
        }
    }
}

TEST(PngWrite, KeepsDensityAndProfile)
{
    kit::Picture p = DecodeFixture(kit::DecodePng, "png", "valid/rgb8-300dpi-icc.png");
    // A different X and Y density checks that the two are stored separately.
    p.dpiX = 150;
    p.dpiY = 72;
    TempDir dir;
    std::string error;
    ASSERT_TRUE(EncodeToFile(kit::EncodePng, p, dir.File("a.png"), error)) << error;
    kit::Picture back;
    ASSERT_TRUE(DecodeFile(kit::DecodePng, dir.File("a.png"), back, error)) << error;
    EXPECT_EQ(back.dpiX, 150);
    EXPECT_EQ(back.dpiY, 72);
    EXPECT_EQ(back.icc, p.icc);
    // Checks that the profile came back and was not simply empty on both sides.
    EXPECT_FALSE(back.icc.empty());
}

TEST(PngWrite, AProfileUnfitForTheColourTypeIsDroppedNotFatal)
{
    // An RGB profile on a grey picture: libpng refuses the chunk; the
    // pixels must still be written.
    kit::Picture p = MakeCase(PngCase{"grey8", 8, true, Extra::None, 8});
    p.icc = ReadBytes(DataPath("png/valid/rgb.icc"));
    TempDir dir;
    std::string error;
    ASSERT_TRUE(EncodeToFile(kit::EncodePng, p, dir.File("g.png"), error)) << error;
    kit::Picture back;
    ASSERT_TRUE(DecodeFile(kit::DecodePng, dir.File("g.png"), back, error)) << error;
    EXPECT_TRUE(SameColours(p, back));
}

TEST(PngThroughCxImage, AResizedPictureKeepsItsAlphaProfileAndDensity)
{
    TempDir dir;
    const std::string path = dir.File("pic.png");
    std::filesystem::copy_file(DataPath("png/valid/rgb8-300dpi-icc.png"), path);
    CxImage img(path.c_str(), CXIMAGE_FORMAT_PNG);
    ASSERT_TRUE(img.IsValid()) << img.GetLastError();
    // The resample to 6 x 3 and the save over the same path must keep the profile and the density.
    ASSERT_TRUE(img.Resample(6, 3, 0));
    ASSERT_TRUE(img.Save(path.c_str(), CXIMAGE_FORMAT_PNG)) << img.GetLastError();
    kit::Picture back;
    std::string error;
    ASSERT_TRUE(DecodeFile(kit::DecodePng, path, back, error)) << error;
    EXPECT_EQ(back.width, 6u);
    EXPECT_EQ(back.icc, ReadBytes(DataPath("png/valid/rgb.icc")));
    EXPECT_EQ(back.dpiX, 300);

    CxImage rgba(DataPath("png/valid/rgba8.png").c_str(), CXIMAGE_FORMAT_PNG);
    ASSERT_TRUE(rgba.IsValid()) << rgba.GetLastError();
    ASSERT_TRUE(rgba.Save(dir.File("a.png").c_str(), CXIMAGE_FORMAT_PNG)) << rgba.GetLastError();
    ASSERT_TRUE(DecodeFile(kit::DecodePng, dir.File("a.png"), back, error)) << error;
    // Saving through CxImage without resampling must keep the alpha plane and the colours of the
    // picture it holds.
    EXPECT_TRUE(SameColours(*rgba.Picture(), back));
    EXPECT_TRUE(back.HasAlpha());
}

} // namespace
