// The TIFF codec: files of other producers (strips, tiles, planes, 1 to 16
// bits, palette, alpha, CMYK, JPEG-in-TIFF, orientation, several pages),
// lossless round trips of every depth we write, and broken files; the same
// pixels, rows, messages and stops whether strips and tiles are decoded one
// after another or side by side on the pool.
#include <gtest/gtest.h>

#include <atomic>
#include <future>

#include <tiffio.h>

#include "codec_fixture_pixels.h"
#include "imagekit/LoadStop.h"
#include "imagekit/ThreadPool.h"
#include "kit_test_support.h"

namespace {

using namespace kittest;
using fixture::At;

// A fixture file, the depth it must decode to, whether it has an alpha plane, and the largest
// channel difference allowed against ImageMagick.
struct TiffFixture {
    const char* name;
    std::uint16_t bpp;
    bool alphaPlane;
    int tolerance; // against ImageMagick's reading (lossy or converted files)
};

class TiffFixtures : public ::testing::TestWithParam<TiffFixture> {};

TEST_P(TiffFixtures, ReadsLikeImageMagick)
{
    const TiffFixture& f = GetParam();
    const kit::Picture p = DecodeFixture(kit::DecodeTiff, "tiff", std::string("valid/") + f.name);
    ASSERT_EQ(p.bpp, f.bpp);
    EXPECT_EQ(p.HasAlpha(), f.alphaPlane);
    if (!HaveImageMagick())
        return;
    const Rgba ref = ImageMagickRead(DataPath(std::string("tiff/valid/") + f.name));
    // With tolerance 0 the whole picture must match exactly; otherwise each pixel is compared
    // below.
    if (f.tolerance == 0) {
        EXPECT_TRUE(MatchesRgba(p, ref));
        return;
    }
    ASSERT_EQ(ref.width, p.width);
    ASSERT_EQ(ref.height, p.height);
    for (std::uint32_t y = 0; y < p.height; ++y)
        for (std::uint32_t x = 0; x < p.width; ++x) {
            // ImageMagick's pixels are 4 bytes each (RGBA), row after row, indexed here by the
            // decoded picture's own y.
            const std::uint8_t* q = ref.pixels.data() + (std::size_t(y) * p.width + x) * 4;
            ASSERT_LE(fixture::MaxDiff(At(p, x, y), {q[0], q[1], q[2]}), f.tolerance) << x << "," << y;
        }
}

// 16-bit files decode to 8 or 24 bits, palette.tif to 4 bits, and only the CMYK and JPEG files
// need a tolerance.
INSTANTIATE_TEST_SUITE_P(Files, TiffFixtures,
    ::testing::Values(TiffFixture{"rgb8-lzw-72dpi.tif", 24, false, 0}, TiffFixture{"rgb16.tif", 24, false, 0},
                      TiffFixture{"rgba8-deflate.tif", 24, true, 0}, TiffFixture{"grey8.tif", 8, false, 0},
                      TiffFixture{"grey16.tif", 8, false, 0}, TiffFixture{"bilevel-g4.tif", 1, false, 0},
                      TiffFixture{"palette.tif", 4, false, 0}, TiffFixture{"rgb8-tiled.tif", 24, false, 0},
                      TiffFixture{"rgb8-planar.tif", 24, false, 0}, TiffFixture{"cmyk.tif", 24, false, 2},
                      TiffFixture{"ycbcr-jpeg.tif", 24, false, 3}),
    FixtureParamName());

TEST(TiffRead, PixelsMatchTheSourceFormulas)
{
    const kit::Picture rgb = DecodeFixture(kit::DecodeTiff, "tiff", "valid/rgb8-lzw-72dpi.tif");
    const kit::Picture tiled = DecodeFixture(kit::DecodeTiff, "tiff", "valid/rgb8-tiled.tif");
    const kit::Picture planar = DecodeFixture(kit::DecodeTiff, "tiff", "valid/rgb8-planar.tif");
    const kit::Picture rgba = DecodeFixture(kit::DecodeTiff, "tiff", "valid/rgba8-deflate.tif");
    const kit::Picture bw = DecodeFixture(kit::DecodeTiff, "tiff", "valid/bilevel-g4.tif");
    const kit::Picture pal = DecodeFixture(kit::DecodeTiff, "tiff", "valid/palette.tif");
    // Every fixture holds the same generated picture, so strips, tiles, planes and deflate must
    // all give the same colours. Bilevel pixels are checked by red alone, 0 for black and 255 for
    // white.
    for (unsigned y = 0; y < fixture::kHeight; ++y)
        for (unsigned x = 0; x < fixture::kWidth; ++x) {
            ASSERT_EQ(At(rgb, x, y), fixture::Rgb(x, y)) << x << "," << y;
            ASSERT_EQ(At(tiled, x, y), fixture::Rgb(x, y)) << x << "," << y;
            ASSERT_EQ(At(planar, x, y), fixture::Rgb(x, y)) << x << "," << y;
            ASSERT_EQ(At(rgba, x, y), fixture::Rgb(x, y)) << x << "," << y;
            ASSERT_EQ(fixture::AlphaAt(rgba, x, y), fixture::Alpha(x, y)) << x << "," << y;
            ASSERT_EQ(At(bw, x, y).r, fixture::Black(x, y) ? 0 : 255) << x << "," << y;
            ASSERT_EQ(At(pal, x, y), fixture::Pal4(x, y)) << x << "," << y;
        }
    EXPECT_EQ(rgb.dpiX, 72);
    EXPECT_EQ(rgb.dpiY, 72);
}

TEST(TiffRead, BottomLeftOrientationPutsTheFirstStoredRowAtTheBottom)
{
    const kit::Picture p = DecodeFixture(kit::DecodeTiff, "tiff", "valid/rgb8-bottom-left.tif");
    for (unsigned y = 0; y < fixture::kHeight; ++y)
        for (unsigned x = 0; x < fixture::kWidth; ++x)
            ASSERT_EQ(At(p, x, fixture::kHeight - 1 - y), fixture::Rgb(x, y)) << x << "," << y;
}

TEST(TiffRead, TakesTheFirstPage)
{
    const kit::Picture p = DecodeFixture(kit::DecodeTiff, "tiff", "valid/two-pages.tif");
    // Only the first page is read, and it is 8-bit, so index (5, 3) follows the grey formula.
    ASSERT_EQ(p.bpp, 8);
    EXPECT_EQ(fixture::IndexAt(p, 5, 3), fixture::Grey(5, 3));
}

TEST(TiffRead, BrokenFilesFailWithAMessage)
{
    // Each pair gives a malformed file and the text that its failure message is checked against.
    ExpectMalformedFail(kit::DecodeTiff, "tiff", {
        {"truncated.tif", "TIFF"},
        {"huge-dimensions.tif", "too large"},
        {"bad-ifd-offset.tif", "TIFF"},
    });
}

// ---------------------------------------------------------------- writing

struct TiffCase {
    // writtenBpp is the depth the file decodes to; an 8-bit palette with alpha comes back as 24
    // bits.
    const char* label;
    std::uint16_t bpp;
    int palette; // 0 random colours, 1 grey ramp, 2 black then white, 3 white then black
    bool alpha;
    std::uint16_t writtenBpp;
};

kit::Picture MakeCase(const TiffCase& c)
{
    kit::Picture p = MakePicture(21, 9, c.bpp, 11);
    if (c.palette == 1) {
        // For 4 bits, n = 16 and entry i has grey i * 255 / 15, so entry 1 is 17 and entry 15 is
        // 255.
        const unsigned n = 1u << c.bpp;
        for (unsigned i = 0; i < n; ++i) {
            const auto v = std::uint8_t(i * 255 / (n - 1));
            p.palette[i] = {v, v, v};
        }
    } else if (c.palette >= 2) {
        const kit::PaletteEntry black{0, 0, 0}, white{255, 255, 255};
        // Black-then-white and white-then-black are two-entry palettes, used by the 1-bit cases.
        p.palette = c.palette == 2 ? std::vector<kit::PaletteEntry>{black, white} : std::vector<kit::PaletteEntry>{white, black};
    }
    if (c.alpha)
        AddAlpha(p, false);
    p.dpiX = 300;
    p.dpiY = 150;
    return p;
}

// Used only in the Qt block below. Alpha must match exactly everywhere, but colour is checked,
// within 1, only where alpha is at least 128.
[[maybe_unused]] ::testing::AssertionResult MatchesMostlyOpaque(const kit::Picture& p, const Rgba& ref)
{
    if (ref.width != p.width || ref.height != p.height)
        return ::testing::AssertionFailure() << "size differs or unreadable";
    for (std::uint32_t y = 0; y < p.height; ++y)
        for (std::uint32_t x = 0; x < p.width; ++x) {
            const std::uint8_t* q = ref.pixels.data() + (std::size_t(y) * p.width + x) * 4;
            const int a = fixture::AlphaAt(p, x, y);
            if (a != q[3])
                return ::testing::AssertionFailure() << "alpha at " << x << "," << y;
            if (a >= 128 && fixture::MaxDiff(At(p, x, y), {q[0], q[1], q[2]}) > 1)
                return ::testing::AssertionFailure() << "colour at " << x << "," << y;
        }
    return ::testing::AssertionSuccess();
}

class TiffRoundTrip : public ::testing::TestWithParam<TiffCase> {};

TEST_P(TiffRoundTrip, IsLosslessAndOpensElsewhere)
{
    const TiffCase& c = GetParam();
    const kit::Picture p = MakeCase(c);
    TempDir dir;
    const std::string path = dir.File("out.tif");
    std::string error;
    ASSERT_TRUE(EncodeToFile(kit::EncodeTiff, p, path, error)) << error;
    kit::Picture back;
    ASSERT_TRUE(DecodeFile(kit::DecodeTiff, path, back, error)) << error;
    EXPECT_EQ(back.bpp, c.writtenBpp);
    EXPECT_TRUE(SameColours(p, back));
    // The palette must come back unchanged only when the depth is kept and is 8 bits or less.
    if (c.writtenBpp == c.bpp && c.bpp <= 8) {
        EXPECT_EQ(back.palette, p.palette);
    }
    // The resolution set by MakeCase, 300 by 150, must survive the round trip.
    EXPECT_EQ(back.dpiX, 300);
    EXPECT_EQ(back.dpiY, 150);
    if (HaveImageMagick()) {
        EXPECT_TRUE(MatchesRgba(p, ImageMagickRead(path)));
    }
#ifdef MORAVEL_HAVE_QT_GUI
    // Qt premultiplies alpha on the way, which blurs the colours of
    // nearly clear pixels; those are left out. Its TIFF reader drops the
    // alpha of grey files altogether (ImageMagick above covers those).
    const bool greyAlpha = c.alpha && c.palette == 1;
    // Grey pictures with alpha are left out for Qt, as the comment above says.
    if (!greyAlpha)
        EXPECT_TRUE(c.alpha ? MatchesMostlyOpaque(p, QtRead(path, "tiff")) : MatchesRgba(p, QtRead(path, "tiff")));
#endif
}

INSTANTIATE_TEST_SUITE_P(Depths, TiffRoundTrip,
    ::testing::Values(TiffCase{"bilevelBlackFirst", 1, 2, false, 1}, TiffCase{"bilevelWhiteFirst", 1, 3, false, 1},
                      TiffCase{"palette1", 1, 0, false, 1}, TiffCase{"palette4", 4, 0, false, 4},
                      TiffCase{"grey4", 4, 1, false, 4}, TiffCase{"palette8", 8, 0, false, 8},
                      TiffCase{"grey8", 8, 1, false, 8}, TiffCase{"rgb24", 24, 0, false, 24},
                      TiffCase{"rgb24Alpha", 24, 0, true, 24}, TiffCase{"grey8Alpha", 8, 1, true, 8},
                      TiffCase{"palette8Alpha", 8, 0, true, 24}),
    [](const auto& info) { return std::string(info.param.label); });

// A transparent palette index (a GIF's, or a PNG's single clear entry)
// comes back as alpha: clear exactly where that index was.
TEST(TiffWrite, ATransparentPaletteIndexBecomesAlpha)
{
    for (std::uint16_t bpp : {std::uint16_t(4), std::uint16_t(8)}) {
        kit::Picture p = MakePicture(13, 9, bpp, 8);
        // Index 2 is the transparent one, so every pixel using it must come back fully clear.
        p.transparentIndex = 2;
        TempDir dir;
        std::string error;
        ASSERT_TRUE(EncodeToFile(kit::EncodeTiff, p, dir.File("t.tif"), error)) << error;
        kit::Picture back;
        ASSERT_TRUE(DecodeFile(kit::DecodeTiff, dir.File("t.tif"), back, error)) << error;
        ASSERT_TRUE(back.HasAlpha()) << bpp;
        for (std::uint32_t y = 0; y < p.height; ++y)
            for (std::uint32_t x = 0; x < p.width; ++x) {
                const bool clear = p.GetIndex(x, y) == 2;
                // Alpha is read at y * width + x, with 0 where the index was 2 and 255 everywhere
                // else.
                EXPECT_EQ(back.alpha[std::size_t(y) * p.width + x], clear ? 0 : 255) << x << "," << y;
                if (!clear) {
                    // Colour is compared only where the pixel stays visible.
                    EXPECT_TRUE(back.GetColor(x, y) == p.GetColor(x, y)) << x << "," << y;
                }
            }
    }
}

// ---------------------------------------------------------------- pieces side by side

// A TIFF layout written here with libtiff: what differs from an 8-bit RGB
// picture of 70 x 50 in uncompressed strips of 3 rows, stored top row first.
struct TiffLayout {
    // Each default describes the base picture, and a layout sets only the fields in which it
    // differs.
    const char* label;
    std::uint16_t bps = 8, spp = 3, photometric = PHOTOMETRIC_RGB;
    std::uint16_t compression = COMPRESSION_NONE, predictor = PREDICTOR_NONE;
    std::uint32_t width = 70, height = 50;
    std::uint32_t rowsPerStrip = 3;
    std::uint32_t tileWidth = 0, tileHeight = 0;   // tiled when set
    std::uint16_t planar = PLANARCONFIG_CONTIG, orientation = ORIENTATION_TOPLEFT;
    // When non-zero, the last sample of each pixel is written as an extra sample of this kind.
    std::uint16_t extra = 0;                       // the ExtraSamples kind of the last sample, or 0
};

// Sample s of pixel (x, y), of `bps` bits. JPEG's get smooth values, as
// a photo's: the others vary from pixel to pixel.
unsigned SampleAt(const TiffLayout& c, std::uint32_t x, std::uint32_t y, unsigned s)
{
    // JPEG layouts get slow ramps so compression has little to lose; the others mix x, y, the
    // sample and x * y so neighbours differ.
    if (c.compression == COMPRESSION_JPEG)
        return (x * 3 + y * 2 + s * 40) & 255;
    const unsigned v = x * 7 + y * 13 + s * 61 + (x * y) % 23;
    // For 16 bits, v * 257 spreads the value over both bytes and x varies the low byte; other
    // depths keep the low bps bits, so at 4 bits v & 15.
    return c.bps == 16 ? (v * 257 + x) & 0xFFFF : v & ((1u << c.bps) - 1);
}

// Samples [firstSample, firstSample + samples) of every pixel of a row
// `width` wide (0 beyond the picture's), packed as a TIFF row packs them:
// bits from the top of each byte, 16 bits in host order.
void PackRow(const TiffLayout& c, std::uint32_t width, std::uint32_t y, unsigned firstSample, unsigned samples,
             std::vector<std::uint8_t>& row)
{
    // Rows are rounded up to whole bytes: 71 pixels of one 2-bit sample take 142 bits, which is 18
    // bytes.
    row.assign((std::size_t(width) * samples * c.bps + 7) / 8, 0);
    std::size_t bit = 0;
    for (std::uint32_t x = 0; x < width; ++x)
        for (unsigned s = firstSample; s < firstSample + samples; ++s, bit += c.bps) {
            // Pixels past the picture's width are written as 0, which fills the right edge of a
            // tile.
            const unsigned v = x < c.width ? SampleAt(c, x, y, s) : 0;
            if (c.bps == 16) {
                const std::uint16_t w = std::uint16_t(v);
                std::memcpy(&row[bit / 8], &w, 2);
            } else if (c.bps == 8) {
                row[bit / 8] = std::uint8_t(v);
            } else {
                // Sub-byte samples go from the top of each byte down: at 2 bits with bit % 8 == 2,
                // v is shifted left by 8 - 2 - 2 = 4.
                row[bit / 8] |= std::uint8_t(v << (8 - c.bps - bit % 8));
            }
        }
}

std::vector<std::uint8_t> WriteLayout(const TiffLayout& c, const std::string& path)
{
    // Every tag is set before the first row or tile is written, as libtiff requires.
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    EXPECT_TRUE(tif);
    if (!tif)
        return {};
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, c.width);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, c.height);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, c.bps);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, c.spp);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, c.photometric);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, c.planar);
    TIFFSetField(tif, TIFFTAG_ORIENTATION, c.orientation);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, c.compression);
    if (c.predictor != PREDICTOR_NONE)
        TIFFSetField(tif, TIFFTAG_PREDICTOR, c.predictor);
    if (c.extra) {
        const std::uint16_t kind = c.extra;
        TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, &kind);
    }
    if (c.photometric == PHOTOMETRIC_SEPARATED)
        TIFFSetField(tif, TIFFTAG_INKSET, INKSET_CMYK);
    if (c.photometric == PHOTOMETRIC_PALETTE) {
        const std::size_t n = std::size_t(1) << c.bps;
        std::vector<std::uint16_t> r(n), g(n), b(n);
        for (std::size_t i = 0; i < n; ++i) {
            // Colour map entries are 16 bits per channel, one per possible sample value.
            r[i] = std::uint16_t(i * 4099);
            g[i] = std::uint16_t(65535 - i * 257);
            b[i] = std::uint16_t(i * 9001);
        }
        TIFFSetField(tif, TIFFTAG_COLORMAP, r.data(), g.data(), b.data());
    }
    if (c.compression == COMPRESSION_JPEG) {
        TIFFSetField(tif, TIFFTAG_JPEGQUALITY, 90);
        if (c.photometric == PHOTOMETRIC_YCBCR)
            TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
    }
    const bool separate = c.planar == PLANARCONFIG_SEPARATE;
    // With separate planes each plane holds one sample; otherwise one plane holds all spp samples.
    const unsigned planes = separate ? c.spp : 1, samples = separate ? 1 : c.spp;
    std::vector<std::uint8_t> row;
    if (c.tileWidth) {
        TIFFSetField(tif, TIFFTAG_TILEWIDTH, c.tileWidth);
        TIFFSetField(tif, TIFFTAG_TILELENGTH, c.tileHeight);
        std::vector<std::uint8_t> tile;
        for (unsigned plane = 0; plane < planes; ++plane)
            for (std::uint32_t ty = 0; ty < c.height; ty += c.tileHeight)
                for (std::uint32_t tx = 0; tx < c.width; tx += c.tileWidth) {
                    tile.clear();
                    for (std::uint32_t r = 0; r < c.tileHeight; ++r) {
                        // A row of the tile: the picture's row from tx on.
                        std::vector<std::uint8_t> full;
                        // Tile rows below the picture repeat its last row, since ty + r is capped
                        // at height - 1.
                        PackRow(c, c.width, std::min(ty + r, c.height - 1), plane * samples, samples, full);
                        const std::size_t rowBytes = std::size_t(c.tileWidth) * samples * c.bps / 8;
                        const std::size_t from = std::size_t(tx) * samples * c.bps / 8;
                        row.assign(rowBytes, 0);
                        // The last tile column copies only what is left of the row. With width 70,
                        // tile width 16 and 3 samples, tx = 64 starts at byte 192 of 210, so 18
                        // bytes are copied and the rest of the tile row stays zero.
                        std::memcpy(row.data(), full.data() + from, std::min(rowBytes, full.size() - from));
                        tile.insert(tile.end(), row.begin(), row.end());
                    }
                    EXPECT_GE(TIFFWriteTile(tif, tile.data(), tx, ty, 0, std::uint16_t(plane)), 0) << c.label;
                }
    } else {
        // Strips of rowsPerStrip rows; for separate planes, all rows of one plane are written
        // before the next plane.
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, c.rowsPerStrip);
        for (unsigned plane = 0; plane < planes; ++plane)
            for (std::uint32_t y = 0; y < c.height; ++y) {
                PackRow(c, c.width, y, plane * samples, samples, row);
                EXPECT_GE(TIFFWriteScanline(tif, row.data(), y, std::uint16_t(plane)), 0) << c.label;
            }
    }
    TIFFClose(tif);
    // The file is closed first so that its bytes are complete when read back.
    return ReadBytes(path);
}

// Takes every row a reader streams, and can ask the load to stop once a
// number of rows has come.
class RecordingSink final : public kit::RowSink {
public:
    // When stop is given, the sink sets it once stopAfter rows have been delivered; with no stop
    // it only records.
    explicit RecordingSink(std::atomic<bool>* stop = nullptr, std::size_t stopAfter = 0)
        : m_stop(stop), m_stopAfter(stopAfter)
    {
    }
    bool Begin(std::uint32_t width, std::uint32_t, std::uint16_t bpp, bool alpha) override
    {
        // One row buffer of the picture's padded stride, plus an alpha row of width bytes only
        // when the picture has alpha.
        m_stride = kit::Picture::StrideFor(width, bpp);
        m_row.assign(m_stride, 0);
        m_alpha.assign(alpha ? width : 0, 0);
        return true;
    }
    void Reserve(unsigned count, std::uint8_t** rows, std::uint8_t** alphaRows) override
    {
        // This sink hands out a single row per call and fails the test if the reader asks for
        // more.
        ASSERT_EQ(count, 1u);
        rows[0] = m_row.data();
        // A null alpha row tells the reader there is no alpha plane to fill.
        alphaRows[0] = m_alpha.empty() ? nullptr : m_alpha.data();
    }
    void Deliver(std::uint32_t y) override
    {
        delivered.push_back(y);
        // The row's bytes and then its alpha bytes are appended, so two readings compare equal
        // only if both match row for row in the same order.
        rows.insert(rows.end(), m_row.begin(), m_row.end());
        rows.insert(rows.end(), m_alpha.begin(), m_alpha.end());
        if (m_stop && delivered.size() == m_stopAfter)
            m_stop->store(true);
    }

    std::vector<std::uint32_t> delivered;
    std::vector<std::uint8_t> rows;

private:
    std::atomic<bool>* m_stop;
    std::size_t m_stopAfter;
    std::size_t m_stride = 0;
    std::vector<std::uint8_t> m_row, m_alpha;
};

// What one read gave: the picture, or the rows streamed to a sink.
struct Reading {
    // Only one of picture and the delivered rows is filled by a read, depending on whether a sink
    // was given.
    bool ok = false;
    std::string error;
    kit::Picture picture;
    std::vector<std::uint32_t> delivered;
    std::vector<std::uint8_t> rows;
};

// Reads `bytes` on a pool whose workers each have `share` for a picture,
// into a sink when `streamed` (which asks the load to stop after
// `stopAfter` rows when given).
Reading ReadOnPool(const std::vector<std::uint8_t>& bytes, int share, bool streamed, std::size_t stopAfter = 0,
                   bool stopFirst = false)
{
    // share is both the worker count and the codec share each worker carries.
    kit::ThreadPool pool(share, share);
    std::promise<Reading> done;
    // The read runs as a pool task, so work it shares out runs on this pool.
    pool.Submit([&] {
        Reading r;
        // stopFirst sets the flag before the read starts; LoadStopScope hands the flag to the
        // load.
        std::atomic<bool> stop{stopFirst};
        kit::LoadStopScope scope(&stop);
        // The sink only gets the stop flag when stopAfter is non-zero.
        RecordingSink sink(stopAfter ? &stop : nullptr, stopAfter);
        // With no sink the read builds a whole picture, and delivered and rows stay empty.
        r.ok = kit::DecodeTiffRows(bytes, r.picture, r.error, streamed ? &sink : nullptr);
        r.delivered = std::move(sink.delivered);
        r.rows = std::move(sink.rows);
        done.set_value(std::move(r));
    });
    return done.get_future().get();
}

::testing::AssertionResult SameReading(const Reading& a, const Reading& b)
{
    // Status and message must match first; a failed read is then compared only by the rows it
    // streamed.
    if (a.ok != b.ok || a.error != b.error)
        return ::testing::AssertionFailure() << "ok " << a.ok << " '" << a.error << "' vs ok " << b.ok << " '"
                                             << b.error << "'";
    if (a.delivered != b.delivered || a.rows != b.rows)
        return ::testing::AssertionFailure() << "streamed rows differ: " << a.delivered.size() << " vs "
                                             << b.delivered.size();
    if (!a.ok)
        return ::testing::AssertionSuccess();
    const kit::Picture &p = a.picture, &q = b.picture;
    if (p.width != q.width || p.height != q.height || p.bpp != q.bpp || p.dpiX != q.dpiX || p.dpiY != q.dpiY)
        return ::testing::AssertionFailure() << "picture shapes differ";
    // Pixels, alpha and palette must be byte for byte the same.
    if (p.bits != q.bits || p.alpha != q.alpha || p.palette != q.palette)
        return ::testing::AssertionFailure() << "pixels differ";
    return ::testing::AssertionSuccess();
}

// Writes a layout and reads it whole and streamed at shares 1 and 8; each
// reading at 8 must be the reading at 1, which must succeed.
void ExpectSameAtAnyShare(const TiffLayout& c, const std::vector<std::uint8_t>& bytes)
{
    SCOPED_TRACE(c.label);
    for (bool streamed : {false, true}) {
        SCOPED_TRACE(streamed ? "streamed" : "whole");
        const Reading one = ReadOnPool(bytes, 1, streamed);
        // The one-thread reading must succeed, and a whole read must have the layout's height.
        ASSERT_TRUE(one.ok) << one.error;
        if (!streamed) {
            ASSERT_EQ(one.picture.height, c.height);
        }
        EXPECT_TRUE(SameReading(ReadOnPool(bytes, 8, streamed), one));
    }
}

// Strips, tiles and planes of every depth and kind the reader takes, under
// every compression at hand and both predictors, in several orientations.
const TiffLayout kLayouts[] = {
    {.label = "rgb8-lzw-predictor", .compression = COMPRESSION_LZW, .predictor = PREDICTOR_HORIZONTAL},
    {.label = "rgba8-unassociated-deflate", .spp = 4, .compression = COMPRESSION_ADOBE_DEFLATE, .rowsPerStrip = 2,
     .extra = EXTRASAMPLE_UNASSALPHA},
    {.label = "rgba16-associated", .bps = 16, .spp = 4, .rowsPerStrip = 5, .extra = EXTRASAMPLE_ASSOCALPHA},
    {.label = "rgb16-packbits", .bps = 16, .compression = COMPRESSION_PACKBITS, .rowsPerStrip = 4},
    {.label = "grey16-deflate-predictor", .bps = 16, .spp = 1, .photometric = PHOTOMETRIC_MINISBLACK,
     .compression = COMPRESSION_ADOBE_DEFLATE, .predictor = PREDICTOR_HORIZONTAL, .rowsPerStrip = 4},
    {.label = "grey8-alpha-packbits", .spp = 2, .photometric = PHOTOMETRIC_MINISBLACK,
     .compression = COMPRESSION_PACKBITS, .extra = EXTRASAMPLE_UNASSALPHA},
    {.label = "grey4-white-lzw", .bps = 4, .spp = 1, .photometric = PHOTOMETRIC_MINISWHITE,
     .compression = COMPRESSION_LZW, .rowsPerStrip = 6},
    {.label = "grey2", .bps = 2, .spp = 1, .photometric = PHOTOMETRIC_MINISBLACK, .width = 71},
    {.label = "palette8-lzw", .spp = 1, .photometric = PHOTOMETRIC_PALETTE, .compression = COMPRESSION_LZW,
     .rowsPerStrip = 7},
    {.label = "palette4-one-row-strips", .bps = 4, .spp = 1, .photometric = PHOTOMETRIC_PALETTE, .width = 69,
     .rowsPerStrip = 1},
    {.label = "bilevel-g4", .bps = 1, .spp = 1, .photometric = PHOTOMETRIC_MINISWHITE,
     .compression = COMPRESSION_CCITTFAX4, .rowsPerStrip = 5},
    {.label = "bilevel-g3", .bps = 1, .spp = 1, .photometric = PHOTOMETRIC_MINISBLACK,
     .compression = COMPRESSION_CCITTFAX3, .rowsPerStrip = 4},
    {.label = "jpeg-ycbcr", .photometric = PHOTOMETRIC_YCBCR, .compression = COMPRESSION_JPEG, .width = 64,
     .height = 80, .rowsPerStrip = 16},
    {.label = "jpeg-grey", .spp = 1, .photometric = PHOTOMETRIC_MINISBLACK, .compression = COMPRESSION_JPEG,
     .height = 60, .rowsPerStrip = 8},
    {.label = "rgb8-zstd", .compression = COMPRESSION_ZSTD, .predictor = PREDICTOR_HORIZONTAL},
    {.label = "rgb8-lzma", .compression = COMPRESSION_LZMA},
    {.label = "rgba8-webp", .spp = 4, .compression = COMPRESSION_WEBP, .rowsPerStrip = 4,
     .extra = EXTRASAMPLE_UNASSALPHA},
    {.label = "grey8-lerc", .spp = 1, .photometric = PHOTOMETRIC_MINISBLACK, .compression = COMPRESSION_LERC},
    {.label = "grey8-white-deflate", .spp = 1, .photometric = PHOTOMETRIC_MINISWHITE,
     .compression = COMPRESSION_ADOBE_DEFLATE},
    {.label = "jpeg-ycbcr-tiled", .photometric = PHOTOMETRIC_YCBCR, .compression = COMPRESSION_JPEG, .width = 80,
     .height = 72, .tileWidth = 16, .tileHeight = 16},
    {.label = "rgb8-tiled-deflate", .compression = COMPRESSION_ADOBE_DEFLATE, .tileWidth = 16, .tileHeight = 16},
    {.label = "grey8-alpha-tiled-lzw-predictor", .spp = 2, .photometric = PHOTOMETRIC_MINISBLACK,
     .compression = COMPRESSION_LZW, .predictor = PREDICTOR_HORIZONTAL, .tileWidth = 32, .tileHeight = 16,
     .extra = EXTRASAMPLE_ASSOCALPHA},
    {.label = "rgb16-tiled", .bps = 16, .tileWidth = 16, .tileHeight = 32},
    {.label = "cmyk8-tiled", .spp = 4, .photometric = PHOTOMETRIC_SEPARATED, .compression = COMPRESSION_LZW,
     .tileWidth = 16, .tileHeight = 16},
    {.label = "rgb8-bottom-left", .compression = COMPRESSION_LZW, .orientation = ORIENTATION_BOTLEFT},
    {.label = "grey8-top-right", .spp = 1, .photometric = PHOTOMETRIC_MINISBLACK,
     .orientation = ORIENTATION_TOPRIGHT},
    {.label = "rgb8-left-top", .orientation = ORIENTATION_LEFTTOP},
    {.label = "palette8-bottom-right", .spp = 1, .photometric = PHOTOMETRIC_PALETTE,
     .orientation = ORIENTATION_BOTRIGHT},
    // libtiff's RGBA reader takes bands of about 16 MB: these are big enough
    // for two of them.
    {.label = "cmyk8-big", .spp = 4, .photometric = PHOTOMETRIC_SEPARATED, .compression = COMPRESSION_LZW,
     .width = 2048, .height = 2100, .rowsPerStrip = 64},
    {.label = "rgba8-planes-big", .spp = 4, .compression = COMPRESSION_PACKBITS, .width = 2048, .height = 2100,
     .rowsPerStrip = 64, .planar = PLANARCONFIG_SEPARATE, .extra = EXTRASAMPLE_UNASSALPHA},
    {.label = "rgb16-planes-tiled-big", .bps = 16, .compression = COMPRESSION_ADOBE_DEFLATE, .width = 2048,
     .height = 2100, .tileWidth = 256, .tileHeight = 256, .planar = PLANARCONFIG_SEPARATE},
};

// Layouts whose compression libtiff was built without are skipped.
TEST(TiffSideBySide, EveryLayoutReadsTheSameAtAnyShare)
{
    TempDir dir;
    for (const TiffLayout& c : kLayouts) {
        if (!TIFFIsCODECConfigured(c.compression))
            continue;
        ExpectSameAtAnyShare(c, WriteLayout(c, dir.File(std::string(c.label) + ".tif")));
    }
}

// Bytes of a strip or tile, from `from` (a fraction of it) on, made garbage.
void Corrupt(std::vector<std::uint8_t>& bytes, const std::string& path, std::uint32_t piece, double from)
{
    // piece is a strip or tile index; its offset and byte count come from the file's own
    // directory.
    TIFF* tif = TIFFOpen(path.c_str(), "r");
    ASSERT_TRUE(tif);
    const std::uint64_t offset = TIFFGetStrileOffset(tif, piece), size = TIFFGetStrileByteCount(tif, piece);
    TIFFClose(tif);
    ASSERT_LE(offset + size, bytes.size());
    // From the fraction from onward, the piece's bytes are overwritten with a fixed pattern, so
    // the front of the piece still decodes.
    for (std::uint64_t i = std::uint64_t(double(size) * from); i < size; ++i)
        bytes[offset + i] = std::uint8_t(i * 151 + 7);
}

// A strip or tile that cannot be decoded, in the middle of the picture,
// ends the read with the message and the rows of reading one piece after
// another: those before it and those of it that did decode. libtiff's RGBA
// reader goes on past it, and the picture is then the same too.
TEST(TiffSideBySide, ABrokenPieceInTheMiddleFailsAsWhenReadInOrder)
{
    struct Broken {
        TiffLayout layout;
        std::uint32_t piece;
        // When false, the read must succeed despite the broken piece.
        bool fails = true;
    };
    const Broken cases[] = {
        {{.label = "deflate-strips", .compression = COMPRESSION_ADOBE_DEFLATE, .height = 60, .rowsPerStrip = 4}, 7},
        {{.label = "lzw-strips", .spp = 1, .photometric = PHOTOMETRIC_MINISBLACK, .compression = COMPRESSION_LZW,
          .height = 60, .rowsPerStrip = 4},
         9},
        {{.label = "deflate-tiles", .compression = COMPRESSION_ADOBE_DEFLATE, .height = 64, .tileWidth = 16,
          .tileHeight = 16},
         9},
        {{.label = "cmyk-deflate-big", .spp = 4, .photometric = PHOTOMETRIC_SEPARATED,
          .compression = COMPRESSION_ADOBE_DEFLATE, .width = 2048, .height = 2100, .rowsPerStrip = 64},
         33, false},
    };
    TempDir dir;
    for (const Broken& b : cases) {
        SCOPED_TRACE(b.layout.label);
        const std::string path = dir.File(std::string(b.layout.label) + ".tif");
        std::vector<std::uint8_t> bytes = WriteLayout(b.layout, path);
        Corrupt(bytes, path, b.piece, 0.5);
        for (bool streamed : {false, true}) {
            SCOPED_TRACE(streamed ? "streamed" : "whole");
            const Reading one = ReadOnPool(bytes, 1, streamed);
            EXPECT_EQ(one.ok, !b.fails);
            if (b.fails) {
                // The message must start with "TIFF: " and be more specific than the generic
                // failure.
                EXPECT_EQ(one.error.rfind("TIFF: ", 0), 0u) << one.error;
                EXPECT_NE(one.error, "TIFF: cannot read the picture"); // libtiff's own word on the piece
            }
            if (streamed && !b.layout.tileWidth && b.fails) {
                // Every row of the strips before the broken one came.
                EXPECT_GE(one.delivered.size(), std::size_t(b.piece) * b.layout.rowsPerStrip);
                EXPECT_LT(one.delivered.size(), std::size_t(b.layout.height));
            }
            // Eight threads must stop at the same row with the same message.
            EXPECT_TRUE(SameReading(ReadOnPool(bytes, 8, streamed), one));
        }
    }
}

// A stop asked for while the rows stream ends the read at once, as on one
// thread; one asked for before the read ends every layout's first piece.
TEST(TiffSideBySide, AStopEndsTheReadAtTheNextRow)
{
    TempDir dir;
    // 90 rows in 4-row strips.
    const TiffLayout streamed = {.label = "rgb8-deflate", .compression = COMPRESSION_ADOBE_DEFLATE,
                                 .height = 90, .rowsPerStrip = 4};
    const std::vector<std::uint8_t> bytes = WriteLayout(streamed, dir.File("s.tif"));
    for (int share : {1, 8}) {
        // A stop after 21 rows falls inside the sixth strip (rows 20 to 23), yet exactly 21 rows
        // must arrive at both shares.
        const Reading r = ReadOnPool(bytes, share, true, 21);
        EXPECT_FALSE(r.ok) << share;
        EXPECT_EQ(r.delivered.size(), 21u) << share;
    }
    for (const TiffLayout& c : kLayouts) {
        if (!TIFFIsCODECConfigured(c.compression))
            continue;
        const std::vector<std::uint8_t> layout = WriteLayout(c, dir.File(std::string(c.label) + ".tif"));
        for (int share : {1, 8}) {
            // With the flag set before the read, no layout may deliver a single row, and the read
            // fails.
            const Reading r = ReadOnPool(layout, share, true, 0, true);
            EXPECT_FALSE(r.ok) << c.label << " " << share;
            EXPECT_TRUE(r.delivered.empty()) << c.label << " " << share;
        }
    }
}

} // namespace
