// Pictures beyond the kit's whole-picture limit (kMaxPixels): LoadResized
// shrinks a JPEG or a TIFF in strips as it is decoded, to exactly the
// pixels area averaging gives; a plain load refuses it and says why; and a
// small file that declares such a picture is refused before its rows cost
// anything, or gives up as soon as its data does.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <jpeglib.h>
#include <tiffio.h>

#include "imagekit/CxImage.h"
#include "imagekit/internal/limits.h"
#include "kit_test_support.h"

namespace {

using kittest::TempDir;

// 280 megapixels, just over the limit, shrunk to 10 %: every output pixel
// is the mean of a whole 10 x 10 square of the source.
constexpr std::uint32_t kWidth = 20000, kHeight = 14000;
constexpr std::uint32_t kShrink = 10;
static_assert(std::uint64_t(kWidth) * kHeight > kit::kMaxPixels);

// The source: flat 8 x 8 blocks, each channel a different function of the
// block's column and row, so that a row out of place or a channel swapped
// changes the result. Flat blocks come through JPEG at quality 100 in RGB
// exactly: only their DC value is coded, with a quantiser of 1.
std::uint8_t Value(std::uint32_t x, std::uint32_t y, int channel)   // channel 0 R, 1 G, 2 B; y from the top
{
    const std::uint32_t bx = x / 8, by = y / 8;
    switch (channel) {
    case 0: return std::uint8_t(bx * 37 + by * 11);
    case 1: return std::uint8_t(bx * 5 + by * 29 + 60);
    default: return std::uint8_t((bx ^ by) * 13);
    }
}

// One source row, R, G, B.
void SourceRow(std::uint32_t y, std::vector<std::uint8_t>& row)
{
    row.resize(std::size_t(kWidth) * 3);
    for (std::uint32_t x = 0; x < kWidth; ++x)
        for (int c = 0; c < 3; ++c)
            row[std::size_t(x) * 3 + c] = Value(x, y, c);
}

// The mean of the square under output pixel (i, j), rounded down: what
// Resample's area averaging gives when the scale is a whole number.
std::uint8_t Expected(std::uint32_t i, std::uint32_t j, int channel)
{
    unsigned sum = 0;
    for (std::uint32_t y = j * kShrink; y < (j + 1) * kShrink; ++y)
        for (std::uint32_t x = i * kShrink; x < (i + 1) * kShrink; x += 8 - x % 8) {
            const std::uint32_t run = std::min<std::uint32_t>(8 - x % 8, (i + 1) * kShrink - x);
            sum += run * Value(x, y, channel);
        }
    return std::uint8_t(sum / (kShrink * kShrink));
}

void WriteJpeg(const std::string& path)
{
    std::FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_TRUE(file);
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr err{};
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    jpeg_stdio_dest(&cinfo, file);
    cinfo.image_width = kWidth;
    cinfo.image_height = kHeight;
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_colorspace(&cinfo, JCS_RGB);   // no colour transform, no subsampling
    jpeg_set_quality(&cinfo, 100, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    std::vector<std::uint8_t> row;
    while (cinfo.next_scanline < kHeight) {
        // The rows of one block row are alike.
        SourceRow(cinfo.next_scanline, row);
        JSAMPROW rows[8];
        for (JSAMPROW& r : rows)
            r = row.data();
        jpeg_write_scanlines(&cinfo, rows, 8);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    ASSERT_EQ(std::fclose(file), 0);
}

// Deflate with the horizontal predictor, 16 rows a strip.
void WriteTiff(const std::string& path)
{
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    ASSERT_TRUE(tif);
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, kWidth);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, kHeight);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
    TIFFSetField(tif, TIFFTAG_ZIPQUALITY, 1);
    TIFFSetField(tif, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 16);
    std::vector<std::uint8_t> row, line;
    for (std::uint32_t y = 0; y < kHeight; ++y) {
        if (y % 8 == 0)
            SourceRow(y, row);
        line = row;   // the predictor works in place
        ASSERT_GE(TIFFWriteScanline(tif, line.data(), y, 0), 0);
    }
    TIFFClose(tif);
}

class OverLimit : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_dir = new TempDir;
        WriteJpeg(s_dir->File("big.jpg"));
        WriteTiff(s_dir->File("big.tif"));
        s_expected = new std::vector<kit::PaletteEntry>;
        for (std::uint32_t j = 0; j < kHeight / kShrink; ++j)
            for (std::uint32_t i = 0; i < kWidth / kShrink; ++i)
                s_expected->push_back({Expected(i, j, 0), Expected(i, j, 1), Expected(i, j, 2)});
    }
    static void TearDownTestSuite()
    {
        delete s_dir;
        s_dir = nullptr;
        delete s_expected;
        s_expected = nullptr;
    }
    static std::string File(const char* name) { return s_dir->File(name); }

    static TempDir* s_dir;
    static std::vector<kit::PaletteEntry>* s_expected;   // the shrunk picture, top row first
};

TempDir* OverLimit::s_dir = nullptr;
std::vector<kit::PaletteEntry>* OverLimit::s_expected = nullptr;

const struct {
    const char* file;
    ImageFormat format;
    const char* tooLarge;
} kBigFiles[] = {
    {"big.jpg", CXIMAGE_FORMAT_JPG, "JPEG: picture is too large"},
    {"big.tif", CXIMAGE_FORMAT_TIF, "TIFF: picture is too large"},
};

TEST_F(OverLimit, ShrinksAsItIsReadToTheAreaMeans)
{
    for (const auto& f : kBigFiles) {
        SCOPED_TRACE(f.file);
        CxImage image;
        NewSize declared;
        ASSERT_TRUE(image.LoadResized(File(f.file).c_str(), f.format, SizeRule::Percentage(kShrink), &declared))
            << image.GetLastError();
        EXPECT_EQ(declared, (NewSize{int(kWidth), int(kHeight)}));
        ASSERT_EQ(image.GetWidth(), kWidth / kShrink);
        ASSERT_EQ(image.GetHeight(), kHeight / kShrink);
        ASSERT_EQ(image.GetBpp(), 24);
        const kit::Picture& p = *image.Picture();
        for (std::uint32_t j = 0; j < p.height; ++j)
            for (std::uint32_t i = 0; i < p.width; ++i) {
                ASSERT_EQ(p.GetColor(i, p.height - 1 - j), (*s_expected)[std::size_t(j) * p.width + i])
                    << "output pixel " << i << "," << j << " from the top";
            }
    }
}

// The preview's plain load cannot hold the picture; neither can a load
// that would not shrink it. Both say so.
TEST_F(OverLimit, IsRefusedWhereItWouldBeHeldWhole)
{
    for (const auto& f : kBigFiles) {
        SCOPED_TRACE(f.file);
        CxImage plain(File(f.file).c_str(), f.format);
        EXPECT_FALSE(plain.IsValid());
        EXPECT_STREQ(plain.GetLastError(), f.tooLarge);

        CxImage same;
        EXPECT_FALSE(same.LoadResized(File(f.file).c_str(), f.format, SizeRule::Percentage(100)));
        EXPECT_STREQ(same.GetLastError(), f.tooLarge);
    }
}

// ---- Small files that declare a gigapixel

// Takes every row it is given and counts them.
class CountingSink final : public kit::RowSink {
public:
    bool Begin(std::uint32_t width, std::uint32_t, std::uint16_t bpp, bool alpha) override
    {
        began = true;
        m_rows.resize(kit::Picture::StrideFor(width, bpp) * kMaxReservedRows);
        m_alpha.resize(alpha ? std::size_t(width) * kMaxReservedRows : 0);
        m_stride = kit::Picture::StrideFor(width, bpp);
        m_alphaWidth = alpha ? width : 0;
        return true;
    }
    void Reserve(unsigned count, std::uint8_t** rows, std::uint8_t** alphaRows) override
    {
        for (unsigned i = 0; i < count; ++i) {
            rows[i] = m_rows.data() + m_stride * i;
            alphaRows[i] = m_alphaWidth ? m_alpha.data() + std::size_t(m_alphaWidth) * i : nullptr;
        }
    }
    void Deliver(std::uint32_t) override { ++delivered; }

    bool began = false;
    std::uint64_t delivered = 0;

private:
    std::size_t m_stride = 0;
    std::uint32_t m_alphaWidth = 0;
    std::vector<std::uint8_t> m_rows, m_alpha;
};

// A 64 x 64 JPEG (4:2:0 YCbCr) made by libjpeg, progressive or not.
std::vector<std::uint8_t> SmallJpeg(bool progressive)
{
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr err{};
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = 64;
    cinfo.image_height = 64;
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    if (progressive)
        jpeg_simple_progression(&cinfo);
    jpeg_start_compress(&cinfo, TRUE);
    std::vector<std::uint8_t> row(64 * 3);
    while (cinfo.next_scanline < 64) {
        for (std::size_t i = 0; i < row.size(); ++i)
            row[i] = std::uint8_t(i * 7 + cinfo.next_scanline * 3);
        JSAMPROW r = row.data();
        jpeg_write_scanlines(&cinfo, &r, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    std::vector<std::uint8_t> bytes(buffer, buffer + size);
    std::free(buffer);
    return bytes;
}

// The same file declaring 40000 x 25000 in its frame header, with
// `padding` bytes of comment segments ahead of it.
std::vector<std::uint8_t> GigapixelJpeg(bool progressive, std::size_t padding)
{
    std::vector<std::uint8_t> small = SmallJpeg(progressive);
    std::vector<std::uint8_t> out(small.begin(), small.begin() + 2);   // SOI
    while (padding > 0) {
        const std::size_t n = std::min<std::size_t>(padding, 65533);
        out.insert(out.end(), {0xFF, 0xFE, std::uint8_t((n + 2) >> 8), std::uint8_t(n + 2)});   // COM, its length
        out.insert(out.end(), n, 'x');
        padding -= n;
    }
    out.insert(out.end(), small.begin() + 2, small.end());
    for (std::size_t i = 0; i + 9 < out.size(); ++i)
        if (out[i] == 0xFF && (out[i + 1] == 0xC0 || out[i + 1] == 0xC2)) {   // SOF0 / SOF2
            // length (2), precision (1), height (2), width (2)
            out[i + 5] = 25000 >> 8;
            out[i + 6] = 25000 & 0xFF;
            out[i + 7] = 40000 >> 8;
            out[i + 8] = 40000 & 0xFF;
            break;
        }
    return out;
}

// Beyond the limit a sequential Huffman scan codes every 8 x 8 block in two
// bits at least: 5.9 MB for a 40000 x 25000 4:2:0 picture. A file below
// that is refused before anything is set up for its rows.
TEST(OverLimitHostile, AJpegTooSmallForItsBlocksIsRefusedBeforeItsRows)
{
    CountingSink sink;
    kit::Picture p;
    std::string error;
    EXPECT_FALSE(kit::DecodeJpegRows(GigapixelJpeg(false, 0), p, error, &sink));
    EXPECT_EQ(error, "JPEG: file is truncated");
    EXPECT_FALSE(sink.began);
}

// A file large enough, whose data ends after a few rows at its own end
// marker: libjpeg would make the rest up as grey, a gigapixel of it. Beyond
// the limit the read stops where the data does.
TEST(OverLimitHostile, AJpegWhoseDataEndsEarlyStopsThere)
{
    CountingSink sink;
    kit::Picture p;
    std::string error;
    EXPECT_FALSE(kit::DecodeJpegRows(GigapixelJpeg(false, 6u << 20), p, error, &sink));
    EXPECT_EQ(error, "JPEG: file is truncated");
    EXPECT_TRUE(sink.began);
    EXPECT_LE(sink.delivered, 64u);
}

// Several scans would keep every coefficient of the picture in memory.
TEST(OverLimitHostile, AProgressiveJpegIsTooLarge)
{
    CountingSink sink;
    kit::Picture p;
    std::string error;
    EXPECT_FALSE(kit::DecodeJpegRows(GigapixelJpeg(true, 0), p, error, &sink));
    EXPECT_EQ(error, "JPEG: picture is too large");
    EXPECT_FALSE(sink.began);
}

// 40000 x 25000 RGB in one JPEG-compressed strip of 1000 bytes. JPEG has no
// ratio of its own the reader can check; beyond the limit no compression
// may claim more than deflate's 1032 to 1 (2.9 MB here).
std::vector<std::uint8_t> GigapixelJpegTiff()
{
    std::vector<std::uint8_t> b;
    auto put16 = [&](unsigned v) { b.insert(b.end(), {std::uint8_t(v), std::uint8_t(v >> 8)}); };
    auto put32 = [&](std::uint32_t v) { put16(v & 0xFFFF); put16(v >> 16); };
    auto entry = [&](unsigned tag, unsigned type, std::uint32_t count, std::uint32_t value) {
        put16(tag);
        put16(type);   // 3 SHORT, 4 LONG
        put32(count);
        if (type == 3 && count == 1) {
            put16(value);
            put16(0);
        } else {
            put32(value);   // the value, or where the values are
        }
    };
    const std::uint32_t entries = 9;
    const std::uint32_t bitsAt = 8 + 2 + entries * 12 + 4;
    const std::uint32_t dataAt = bitsAt + 6;
    b.insert(b.end(), {'I', 'I'});   // little-endian
    put16(42);                       // TIFF
    put32(8);                        // first directory right after the header
    put16(entries);
    entry(256, 4, 1, 40000);         // ImageWidth
    entry(257, 4, 1, 25000);         // ImageLength
    entry(258, 3, 3, bitsAt);        // BitsPerSample: 8, 8, 8 after the directory
    entry(259, 3, 1, 7);             // Compression: JPEG
    entry(262, 3, 1, 2);             // PhotometricInterpretation: RGB
    entry(273, 4, 1, dataAt);        // StripOffsets
    entry(277, 3, 1, 3);             // SamplesPerPixel
    entry(278, 4, 1, 25000);         // RowsPerStrip: one strip
    entry(279, 4, 1, 1000);          // StripByteCounts
    put32(0);                        // no further directory
    put16(8);                        // BitsPerSample values
    put16(8);
    put16(8);
    b.insert(b.end(), 1000, 0);      // the strip
    return b;
}

TEST(OverLimitHostile, ATiffTooSmallForItsPictureIsRefusedBeforeItsRows)
{
    CountingSink sink;
    kit::Picture p;
    std::string error;
    EXPECT_FALSE(kit::DecodeTiffRows(GigapixelJpegTiff(), p, error, &sink));
    EXPECT_EQ(error, "TIFF: the file is too short for its picture");
    EXPECT_FALSE(sink.began);

    // Without a sink it gets the same answer: a file too short for its
    // picture is that before it is too large to hold.
    EXPECT_FALSE(kit::DecodeTiff(GigapixelJpegTiff(), p, error));
    EXPECT_EQ(error, "TIFF: the file is too short for its picture");
}

// ---- JPEG-compressed YCbCr TIFF, read sample by sample so that it streams

// libjpeg converts to RGB for both readers: the pixels are libtiff's own
// RGBA reader's, to the bit.
TEST(JpegTiff, ReadsAsLibtiffsRgbaReaderDoes)
{
    const std::string path = kittest::DataPath("tiff/valid/ycbcr-jpeg.tif");
    kit::Picture p;
    std::string error;
    ASSERT_TRUE(kittest::DecodeFile(kit::DecodeTiff, path, p, error)) << error;

    TIFF* tif = TIFFOpen(path.c_str(), "r");
    ASSERT_TRUE(tif);
    std::uint16_t photometric = 0, compression = 0;
    TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric);
    TIFFGetField(tif, TIFFTAG_COMPRESSION, &compression);
    EXPECT_EQ(photometric, PHOTOMETRIC_YCBCR);
    EXPECT_EQ(compression, COMPRESSION_JPEG);
    std::uint32_t w = 0, h = 0;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
    std::vector<std::uint32_t> raster(std::size_t(w) * h);
    const bool read = TIFFReadRGBAImageOriented(tif, w, h, raster.data(), ORIENTATION_BOTLEFT, 0);
    TIFFClose(tif);
    ASSERT_TRUE(read);
    ASSERT_EQ(p.width, w);
    ASSERT_EQ(p.height, h);
    ASSERT_EQ(p.bpp, 24);
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) {
            const std::uint32_t v = raster[std::size_t(y) * w + x];
            ASSERT_EQ(p.GetColor(x, y), (kit::PaletteEntry{std::uint8_t(TIFFGetR(v)), std::uint8_t(TIFFGetG(v)),
                                                           std::uint8_t(TIFFGetB(v))}))
                << x << "," << y;
        }
}

} // namespace
