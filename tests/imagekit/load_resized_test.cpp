// CxImage::LoadResized against a plain load followed by Resample: the same
// picture bit for bit, the same refusals and the same failure messages.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "imagekit/CxImage.h"
#include "imagekit/internal/codec.h"
#include "imagekit/internal/limits.h"
#include "imagekit/internal/shrinking_sink.h"
#include "kit_test_support.h"

namespace {

using kittest::DataPath;
using kittest::TempDir;

// Every field of the two pictures, pixels first.
::testing::AssertionResult SamePicture(const CxImage& a, const CxImage& b)
{
    // Checks run from validity and message down to pixels and metadata, so the first difference
    // found names the most basic mismatch. Two failed loads count as the same picture only when
    // their messages agree as well.
    if (a.IsValid() != b.IsValid())
        return ::testing::AssertionFailure() << "valid " << a.IsValid() << " vs " << b.IsValid();
    // The last error is compared whether or not the loads succeeded, so a fused load that leaves a
    // different message behind fails even when its pixels agree.
    if (std::string(a.GetLastError()) != b.GetLastError())
        return ::testing::AssertionFailure() << "error '" << a.GetLastError() << "' vs '" << b.GetLastError() << "'";
    // Both loads failed with one message: there is no picture to compare.
    if (!a.IsValid())
        return ::testing::AssertionSuccess();
    // Reached only when both images are valid, so both pictures are dereferenced.
    const kit::Picture& p = *a.Picture();
    const kit::Picture& q = *b.Picture();
    if (p.width != q.width || p.height != q.height || p.bpp != q.bpp)
        return ::testing::AssertionFailure() << p.width << "x" << p.height << "x" << p.bpp << " vs " << q.width << "x"
                                             << q.height << "x" << q.bpp;
    // The pixel buffers are compared as a whole before the alpha plane, so a colour fault is
    // reported as such even when alpha also differs.
    if (p.bits != q.bits)
        return ::testing::AssertionFailure() << "pixels differ";
    if (p.alpha != q.alpha)
        return ::testing::AssertionFailure() << "alpha differs";
    // The transparent colour is tested with a negated ==, as SameColours does for palette entries.
    if (p.palette != q.palette || p.transparentIndex != q.transparentIndex
        || p.hasTransparentColor != q.hasTransparentColor || !(p.transparentColor == q.transparentColor))
        return ::testing::AssertionFailure() << "palette or transparency differs";
    // Resolution, JPEG quality, EXIF and ICC data must come through the fused load unchanged, not
    // only the pixels.
    if (p.dpiX != q.dpiX || p.dpiY != q.dpiY || p.jpegQuality != q.jpegQuality || p.exif != q.exif || p.icc != q.icc)
        return ::testing::AssertionFailure() << "resolution, quality or metadata differs";
    return ::testing::AssertionSuccess();
}

// One row of the size table: the name goes into failure messages, and the rule is built from the
// plain load's size so that each fixture gets targets in proportion to itself.
struct SizeCase {
    const char* name;
    // The rule, from the size a plain load gives.
    SizeRule (*rule)(std::uint32_t w, std::uint32_t h);
};

// Narrows a computed side to the int that SizeRule takes; "too big" passes kMaxDimension + 1
// through it.
int Side(std::uint64_t v) { return int(v); }

// Covers shrinking, enlarging, an unchanged size and sizes Resample may refuse (zero, negative,
// too big). For a 100x60 picture, "fixed width" gives Width(34), "box, width meets" gives
// FitWithin(51, 60) and "non-uniform" gives Exactly(99, 21).
const SizeCase kSizes[] = {
    {"half", [](std::uint32_t, std::uint32_t) { return SizeRule::Percentage(50); }},
    {"a third", [](std::uint32_t, std::uint32_t) { return SizeRule::Percentage(33.333); }},
    {"fixed width", [](std::uint32_t w, std::uint32_t) { return SizeRule::Width(Side(w / 3 + 1)); }},
    {"fixed height", [](std::uint32_t, std::uint32_t h) { return SizeRule::Height(Side(h / 2 + 1)); }},
    {"box, width meets", [](std::uint32_t w, std::uint32_t h) { return SizeRule::FitWithin(Side(w / 2 + 1), Side(h)); }},
    {"box, height meets", [](std::uint32_t w, std::uint32_t h) { return SizeRule::FitWithin(Side(w), Side(h / 3 + 1)); }},
    {"box of one pixel", [](std::uint32_t, std::uint32_t) { return SizeRule::FitWithin(1, 1); }},
    {"one by one", [](std::uint32_t, std::uint32_t) { return SizeRule::Exactly(1, 1); }},
    {"non-uniform", [](std::uint32_t w, std::uint32_t h) { return SizeRule::Exactly(Side(w - 1), Side(h / 3 + 1)); }},
    {"wider, lower", [](std::uint32_t w, std::uint32_t h) { return SizeRule::Exactly(Side(w + 3), Side(h / 2 + 1)); }},
    {"enlarged", [](std::uint32_t w, std::uint32_t h) { return SizeRule::Exactly(Side(2 * w), Side(h + 7)); }},
    {"same", [](std::uint32_t w, std::uint32_t h) { return SizeRule::Exactly(Side(w), Side(h)); }},
    {"zero", [](std::uint32_t w, std::uint32_t) { return SizeRule::Exactly(Side(w / 2), 0); }},
    {"negative", [](std::uint32_t, std::uint32_t h) { return SizeRule::Exactly(-5, Side(h / 2)); }},
    {"too big", [](std::uint32_t, std::uint32_t) { return SizeRule::Exactly(Side(kit::kMaxDimension + 1), 10); }},
    {"too many pixels", [](std::uint32_t, std::uint32_t) {
         // Each side sits exactly at kMaxDimension, one below "too big", so this row tests the
         // total pixel count and not a single side.
         return SizeRule::Exactly(Side(kit::kMaxDimension), Side(kit::kMaxDimension));
     }},
};

// Loads `path` both ways at every size of the table and compares.
void ExpectSameAsLoadThenResample(const std::string& path, ImageFormat format)
{
    // Each size loads a fresh plain image, because Resample changes it in place and the next row
    // needs the unresampled picture.
    for (const SizeCase& s : kSizes) {
        CxImage plain(path.c_str(), format);
        ASSERT_TRUE(plain.IsValid()) << path << ": " << plain.GetLastError();
        // The rule and the target are both worked out from the plain load's size, so the fused
        // load must reach the same target from the file's own header.
        const SizeRule rule = s.rule(plain.GetWidth(), plain.GetHeight());
        const NewSize size = ComputeNewSize(rule, plain.GetWidth(), plain.GetHeight());
        plain.Resample(size.width, size.height, 0);

        CxImage fused;
        NewSize declared;
        // ok is expected for every row, the refusal rows included: a refused size still counts as
        // a successful load, and SamePicture then checks that the picture and message match what
        // Resample left on the plain image.
        const bool ok = fused.LoadResized(path.c_str(), format, rule, &declared);
        EXPECT_TRUE(ok) << path << ", " << s.name << ": " << fused.GetLastError();
        // A third, untouched load gives the file's own size, which the size reported through
        // declared must equal.
        CxImage loaded(path.c_str(), format);
        EXPECT_EQ(declared, (NewSize{int(loaded.GetWidth()), int(loaded.GetHeight())})) << path;
        EXPECT_TRUE(SamePicture(fused, plain)) << path << ", " << s.name;
    }
}

// One fixture file, and whether its reader is expected to hand rows to the sink one at a time;
// StreamsWhereTheReaderCan checks that expectation.
struct FixtureCase {
    std::string name;   // under tests/data
    ImageFormat format;
    bool streams;       // the reader hands out rows for a half-size load
};

class LoadResizedFixture : public ::testing::TestWithParam<FixtureCase> {};

TEST_P(LoadResizedFixture, SameAsLoadThenResampleAtEverySize)
{
    ExpectSameAsLoadThenResample(DataPath(GetParam().name), GetParam().format);
}

// Whether the reader hands out rows for a half-size load of `path`; the
// decode and the shrink must succeed either way.
::testing::AssertionResult Streams(const std::string& path, ImageFormat format)
{
    // Drives the codec directly with a 50% ShrinkingSink, leaving CxImage out. A codec without
    // decodeRows decodes whole and never feeds the sink, so Streaming() stays false.
    const std::vector<std::uint8_t> bytes = kittest::ReadBytes(path);
    const kit::Codec* codec = kit::FindCodec(format);
    kit::ShrinkingSink sink(SizeRule::Percentage(50));
    kit::Picture p;
    std::string error;
    const bool decoded = codec->decodeRows ? codec->decodeRows(bytes, p, error, &sink) : codec->decode(bytes, p, error);
    if (!decoded)
        return ::testing::AssertionFailure() << path << ": " << error;
    // A decode that succeeded without streaming gets its own message; the test compares message
    // texts, so both outcomes are told apart there.
    if (!sink.Streaming())
        return ::testing::AssertionFailure() << path << " was decoded whole";
    // Starts out true so that Finish must clear it itself for the shrink to count as done.
    bool outOfMemory = true;
    if (!sink.Finish(p, outOfMemory) || outOfMemory)
        return ::testing::AssertionFailure() << path << ": the shrink failed";
    // This exact success text is matched by StreamsWhereTheReaderCan.
    return ::testing::AssertionSuccess() << path << " streamed";
}

// The readers named as streaming really do hand out rows (else the table
// above would only prove the fallback).
TEST_P(LoadResizedFixture, StreamsWhereTheReaderCan)
{
    const std::string path = DataPath(GetParam().name);
    const ::testing::AssertionResult streamed = Streams(path, GetParam().format);
    // Passes only when the message is exactly the expected streamed or decoded-whole text. A
    // decode or shrink failure gives a different message, so it fails whichever way the fixture is
    // marked.
    EXPECT_EQ(std::string(streamed.message()), path + (GetParam().streams ? " streamed" : " was decoded whole"));
}

// Greyscale JPEG, interlaced PNG, palette, bitfield and alpha formats, tiled and planar TIFF, GIF,
// PCX and ICO are marked as decoded whole; for those the size table checks the fallback path.
const FixtureCase kFixtures[] = {
    {"jpeg/valid/rgb-baseline.jpg", CXIMAGE_FORMAT_JPG, true},
    {"jpeg/valid/rgb-progressive.jpg", CXIMAGE_FORMAT_JPG, true},
    {"jpeg/valid/rgb-exif.jpg", CXIMAGE_FORMAT_JPG, true},
    {"jpeg/valid/rgb-icc.jpg", CXIMAGE_FORMAT_JPG, true},
    {"jpeg/valid/rgb-50dpcm.jpg", CXIMAGE_FORMAT_JPG, true},
    {"jpeg/valid/cmyk-adobe.jpg", CXIMAGE_FORMAT_JPG, true},
    {"jpeg/valid/grey.jpg", CXIMAGE_FORMAT_JPG, false},
    {"png/valid/rgb8.png", CXIMAGE_FORMAT_PNG, true},
    {"png/valid/rgb16.png", CXIMAGE_FORMAT_PNG, true},
    {"png/valid/rgba8.png", CXIMAGE_FORMAT_PNG, true},
    {"png/valid/rgba16.png", CXIMAGE_FORMAT_PNG, true},
    {"png/valid/rgb8-300dpi-icc.png", CXIMAGE_FORMAT_PNG, true},
    {"png/valid/rgba8-interlaced.png", CXIMAGE_FORMAT_PNG, false},
    {"png/valid/palette-one-transparent.png", CXIMAGE_FORMAT_PNG, false},
    {"png/valid/grey-alpha.png", CXIMAGE_FORMAT_PNG, false},
    {"png/valid/grey4.png", CXIMAGE_FORMAT_PNG, false},
    {"bmp/valid/rgb24.bmp", CXIMAGE_FORMAT_BMP, true},
    {"bmp/valid/topdown24.bmp", CXIMAGE_FORMAT_BMP, true},
    {"bmp/valid/os2_rgb24.bmp", CXIMAGE_FORMAT_BMP, true},
    {"bmp/valid/rgb565_bitfields.bmp", CXIMAGE_FORMAT_BMP, false},
    {"bmp/valid/argb32_v5.bmp", CXIMAGE_FORMAT_BMP, false},
    {"bmp/valid/pal8.bmp", CXIMAGE_FORMAT_BMP, false},
    {"tga/valid/rgb24.tga", CXIMAGE_FORMAT_TGA, true},
    {"tga/valid/rgb24_rle.tga", CXIMAGE_FORMAT_TGA, true},
    {"tga/valid/rgb24_topleft.tga", CXIMAGE_FORMAT_TGA, true},
    {"tga/valid/rgb16.tga", CXIMAGE_FORMAT_TGA, true},
    {"tga/valid/rgba32.tga", CXIMAGE_FORMAT_TGA, false},
    {"tga/valid/cmap8.tga", CXIMAGE_FORMAT_TGA, false},
    {"tiff/valid/rgb8-lzw-72dpi.tif", CXIMAGE_FORMAT_TIF, true},
    {"tiff/valid/rgb16.tif", CXIMAGE_FORMAT_TIF, true},
    {"tiff/valid/rgb8-bottom-left.tif", CXIMAGE_FORMAT_TIF, true},
    {"tiff/valid/rgba8-deflate.tif", CXIMAGE_FORMAT_TIF, true},
    {"tiff/valid/rgb8-tiled.tif", CXIMAGE_FORMAT_TIF, false},
    {"tiff/valid/rgb8-planar.tif", CXIMAGE_FORMAT_TIF, false},
    {"tiff/valid/ycbcr-jpeg.tif", CXIMAGE_FORMAT_TIF, true},
    {"tiff/valid/palette.tif", CXIMAGE_FORMAT_TIF, false},
    {"gif/valid/rgb91.gif", CXIMAGE_FORMAT_GIF, false},
    {"gif/valid/transparent.gif", CXIMAGE_FORMAT_GIF, false},
    {"pcx/valid/rgb24.pcx", CXIMAGE_FORMAT_PCX, false},
    {"ico/valid/alpha32.ico", CXIMAGE_FORMAT_ICO, false},
};

// Test suffixes come from the file names with anything other than letters and digits turned into
// underscores, e.g. "jpeg/valid/rgb-baseline.jpg" becomes "jpeg_valid_rgb_baseline_jpg".
INSTANTIATE_TEST_SUITE_P(Fixtures, LoadResizedFixture, ::testing::ValuesIn(kFixtures),
                         kittest::FixtureParamName());

// Shrinking when the system gives no second thread: the sink shrinks each
// row as it is delivered, to the very picture a plain load and Resample give.
class NoSecondThread : public ::testing::Test {
protected:
    // The thread starter is a static of ShrinkingSink shared by every test, so it is saved here
    // and restored in TearDown. Without the restore, later tests would run with threads refused.
    void SetUp() override
    {
        m_saved = kit::ShrinkingSink::s_startThread;
        kit::ShrinkingSink::s_startThread = &Refuse;
        // Reset per test so that each fixture's increase can be measured.
        s_refused = 0;
    }
    void TearDown() override { kit::ShrinkingSink::s_startThread = m_saved; }

    // Has the ThreadStarter signature and throws the error std::thread throws when the system
    // cannot start one. It counts every attempt first, so the test can prove the sink reached this
    // path.
    static std::thread Refuse(std::function<void()>)
    {
        ++s_refused;
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    }
    static inline int s_refused = 0;

private:
    kit::ShrinkingSink::ThreadStarter m_saved = nullptr;
};

// Only the fixtures marked as streaming are run, since the others never ask for a thread.
TEST_F(NoSecondThread, StreamingReadersGiveTheSamePictures)
{
    for (const FixtureCase& f : kFixtures) {
        if (!f.streams)
            continue;
        const std::string path = DataPath(f.name);
        const int refusedBefore = s_refused;
        EXPECT_TRUE(Streams(path, f.format));
        // The count must grow for each file. If it did not, the sink never asked for its thread,
        // and the pictures below would not prove the single-thread path.
        EXPECT_GT(s_refused, refusedBefore) << path << ": the sink never asked for its thread";
        ExpectSameAsLoadThenResample(path, f.format);
    }
}

// Pictures big enough that rows go round the ring many times and columns
// and rows split between output pixels, written by the kit's own writers.
class LoadResizedLarge : public ::testing::Test {
protected:
    // Starts from random 24-bit pixels with seed 7, then overwrites each channel. For example, at
    // x = 306 of w = 613 red is 306*255/613 = 127 plus the low four bits of the random byte. Green
    // follows y in the same way, and blue is (x+y)&255 XORed with three random bits.
    static kit::Picture Photo(std::uint32_t w, std::uint32_t h)
    {
        // Smooth gradients with noise: compresses like a photo, and the
        // noise makes a wrong weight show up.
        kit::Picture p = kittest::MakePicture(w, h, 24, 7);
        for (std::uint32_t y = 0; y < h; ++y)
            for (std::uint32_t x = 0; x < w; ++x) {
                std::uint8_t* px = p.Row(y) + 3 * x;
                px[0] = std::uint8_t((x * 255 / w + (px[0] & 15)) & 255);
                px[1] = std::uint8_t((y * 255 / h + (px[1] & 15)) & 255);
                px[2] = std::uint8_t(((x + y) & 255) ^ (px[2] & 7));
            }
        return p;
    }

    // One fresh folder per test, removed with the fixture.
    TempDir m_dir;
};

TEST_F(LoadResizedLarge, EveryStreamingReaderAtEverySize)
{
    // Odd sides mean halves and thirds never divide evenly, so output pixels straddle input rows
    // and columns.
    const kit::Picture photo = Photo(613, 419);
    kit::Picture withAlpha = photo;
    // Random alpha over the whole 0..255 range, not only 0 and 255, so partial transparency goes
    // through every writer that keeps it.
    kittest::AddAlpha(withAlpha, false);
    // Lossless WebP is large enough to reach the decoder in several steps.
    kit::Picture lossless = withAlpha;
    // The lossless copy keeps the alpha plane; only the WebP and JXL writers are given it.
    lossless.lossless = true;
    const struct {
        const char* file;
        ImageFormat format;
        kit::EncodeFn encode;
        const kit::Picture* picture;
    } cases[] = {
        {"photo.jpg", CXIMAGE_FORMAT_JPG, kit::EncodeJpeg, &photo},
        {"photo.png", CXIMAGE_FORMAT_PNG, kit::EncodePng, &photo},
        {"alpha.png", CXIMAGE_FORMAT_PNG, kit::EncodePng, &withAlpha},
        {"photo.bmp", CXIMAGE_FORMAT_BMP, kit::EncodeBmp, &photo},
        {"photo.tga", CXIMAGE_FORMAT_TGA, kit::EncodeTga, &photo},
        {"photo.tif", CXIMAGE_FORMAT_TIF, kit::EncodeTiff, &photo},
        {"alpha.tif", CXIMAGE_FORMAT_TIF, kit::EncodeTiff, &withAlpha},
        {"photo.webp", CXIMAGE_FORMAT_WEBP, kit::EncodeWebp, &photo},
        {"alpha.webp", CXIMAGE_FORMAT_WEBP, kit::EncodeWebp, &withAlpha},
        {"lossless.webp", CXIMAGE_FORMAT_WEBP, kit::EncodeWebp, &lossless},
        {"photo.jxl", CXIMAGE_FORMAT_JXL, kit::EncodeJxl, &photo},
        {"lossless.jxl", CXIMAGE_FORMAT_JXL, kit::EncodeJxl, &lossless},
    };
    // Each file is written, shown to stream, then checked at every size. ASSERT stops the test at
    // the first writer that fails.
    for (const auto& c : cases) {
        std::string error;
        ASSERT_TRUE(kittest::EncodeToFile(c.encode, *c.picture, m_dir.File(c.file), error)) << c.file << ": " << error;
        EXPECT_TRUE(Streams(m_dir.File(c.file), c.format));
        ExpectSameAsLoadThenResample(m_dir.File(c.file), c.format);
    }
}

// A file cut short anywhere fails exactly as the plain load fails, and a
// streamed load that was under way leaves nothing behind.
TEST_F(LoadResizedLarge, TruncatedFilesFailWithThePlainLoadsMessage)
{
    // A smaller photo keeps the six cuts of seven formats quick.
    const kit::Picture photo = Photo(301, 207);
    const struct {
        const char* file;
        ImageFormat format;
        kit::EncodeFn encode;
    } cases[] = {
        {"cut.jpg", CXIMAGE_FORMAT_JPG, kit::EncodeJpeg}, {"cut.png", CXIMAGE_FORMAT_PNG, kit::EncodePng},
        {"cut.bmp", CXIMAGE_FORMAT_BMP, kit::EncodeBmp},  {"cut.tga", CXIMAGE_FORMAT_TGA, kit::EncodeTga},
        {"cut.tif", CXIMAGE_FORMAT_TIF, kit::EncodeTiff}, {"cut.webp", CXIMAGE_FORMAT_WEBP, kit::EncodeWebp},
        {"cut.jxl", CXIMAGE_FORMAT_JXL, kit::EncodeJxl},
    };
    for (const auto& c : cases) {
        std::string error;
        ASSERT_TRUE(kittest::EncodeToFile(c.encode, photo, m_dir.File(c.file), error)) << error;
        const std::vector<std::uint8_t> whole = kittest::ReadBytes(m_dir.File(c.file));
        // Cut points as fractions of the whole file; at 0.01 a 20000-byte file keeps 200 bytes,
        // and 0.0 leaves an empty file.
        for (double at : {0.0, 0.01, 0.1, 0.5, 0.9, 0.99}) {
            const std::size_t keep = std::size_t(double(whole.size()) * at);
            const std::string cut = m_dir.File(std::string("short-") + c.file);
            // The temporary ofstream is destroyed at the end of this statement, so the short file
            // is flushed and closed before either load reads it.
            std::ofstream(cut, std::ios::binary).write(reinterpret_cast<const char*>(whole.data()), std::streamsize(keep));
            CxImage plain(cut.c_str(), c.format);
            CxImage fused;
            const bool ok = fused.LoadResized(cut.c_str(), c.format, SizeRule::Percentage(50));
            // Success must agree both ways: the fused load may neither fail where the plain one
            // loads nor load where it fails.
            EXPECT_EQ(ok, plain.IsValid()) << c.file << " cut at " << keep;
            // When the plain load fails, the fused image must be invalid with the same message,
            // even if streaming had already begun.
            if (!plain.IsValid()) {
                EXPECT_FALSE(fused.IsValid()) << c.file << " cut at " << keep;
                EXPECT_STREQ(fused.GetLastError(), plain.GetLastError()) << c.file << " cut at " << keep;
            } else {
                // Readers that fill a cut-off end (JPEG) load; then the pixels agree.
                plain.Resample(std::int32_t(plain.GetWidth() / 2), std::int32_t(plain.GetHeight() / 2), 0);
                // The plain image is halved by integer division (301x207 gives 150x103), which the
                // fused 50% load must match exactly.
                EXPECT_TRUE(SamePicture(fused, plain)) << c.file << " cut at " << keep;
            }
        }
    }
}

// A JPEG streamed to its copy is read from the file a piece at a time:
// markers and compressed data that straddle the pieces, a marker skipped
// over several of them and an end cut inside a marker read as from memory.
TEST_F(LoadResizedLarge, JpegReadInPiecesAsFromMemory)
{
    std::string error;
    // 1203x811 makes the compressed data large enough for the size check below.
    ASSERT_TRUE(kittest::EncodeToFile(kit::EncodeJpeg, Photo(1203, 811), m_dir.File("plain.jpg"), error)) << error;
    const std::vector<std::uint8_t> plain = kittest::ReadBytes(m_dir.File("plain.jpg"));
    // More than 128 KiB, so the data crosses several piece boundaries of the streamed read.
    ASSERT_GT(plain.size(), 2u * 64 * 1024) << "the data must span several pieces";
    // After the start marker: three full-length application markers the
    // reader skips (APP13) and one it keeps (APP2, not a profile).
    std::vector<std::uint8_t> padded(plain.begin(), plain.begin() + 2);
    // Each segment is FF, the marker, a length field of 0xFFFF that counts its own two bytes, then
    // 0xFFFD payload bytes: 65537 bytes in all, so four segments add 262148 bytes after the start
    // marker.
    for (std::uint8_t marker : {0xED, 0xED, 0xE2, 0xED}) {
        padded.insert(padded.end(), {0xFF, marker, 0xFF, 0xFF});
        for (int i = 0; i < 0xFFFD; ++i)
            padded.push_back(std::uint8_t(i * 7));
    }
    padded.insert(padded.end(), plain.begin() + 2, plain.end());
    const std::string paddedPath = m_dir.File("padded.jpg");
    std::ofstream(paddedPath, std::ios::binary).write(reinterpret_cast<const char*>(padded.data()),
                                                       std::streamsize(padded.size()));
    // The plain file and the padded one must both match load-then-resample, so padding that
    // crosses pieces must not change the picture.
    ExpectSameAsLoadThenResample(m_dir.File("plain.jpg"), CXIMAGE_FORMAT_JPG);
    ExpectSameAsLoadThenResample(paddedPath, CXIMAGE_FORMAT_JPG);
    // Cut inside the skipped marker, inside the kept one, and in the data.
    for (std::size_t keep : {std::size_t(70000), std::size_t(3 * 65539 + 100), padded.size() - 5000}) {
        const std::string cut = m_dir.File("cut.jpg");
        std::ofstream(cut, std::ios::binary).write(reinterpret_cast<const char*>(padded.data()), std::streamsize(keep));
        CxImage whole(cut.c_str(), CXIMAGE_FORMAT_JPG);
        CxImage fused;
        // The fused load must succeed exactly when the whole-file load does; SamePicture then also
        // compares the messages or pixels.
        EXPECT_EQ(fused.LoadResized(cut.c_str(), CXIMAGE_FORMAT_JPG, SizeRule::Percentage(50)), whole.IsValid()) << keep;
        if (whole.IsValid())
            whole.Resample(std::int32_t(whole.GetWidth() / 2), std::int32_t(whole.GetHeight() / 2), 0);
        EXPECT_TRUE(SamePicture(fused, whole)) << "cut at " << keep;
    }
}

// Covers a missing file, text in place of a PNG, a format given as a bare number and a folder
// path; each must fail as the plain constructor fails.
TEST(LoadResized, FailuresBeforeDecodingMatchThePlainLoad)
{
    TempDir dir;
    std::ofstream(dir.File("junk.png"), std::ios::binary) << "not a picture at all";
    const struct {
        std::string path;
        ImageFormat format;
    } cases[] = {
        {dir.File("absent.jpg"), CXIMAGE_FORMAT_JPG},
        {dir.File("junk.png"), CXIMAGE_FORMAT_PNG},
        {DataPath("bmp/valid/rgb24.bmp"), 42},
        {dir.Path(), CXIMAGE_FORMAT_BMP},
    };
    for (const auto& c : cases) {
        CxImage plain(c.path.c_str(), c.format);
        CxImage fused;
        // Preset so the check below shows that a failed load leaves the reported size untouched.
        NewSize declared{-1, -1};
        EXPECT_FALSE(fused.LoadResized(c.path.c_str(), c.format, SizeRule::Exactly(1, 1), &declared));
        EXPECT_EQ(declared, (NewSize{-1, -1})) << c.path;
        EXPECT_TRUE(SamePicture(fused, plain)) << c.path;
    }
}

// A successful load replaces the PNG held before. A later failed load leaves the image invalid
// rather than keeping the 2x2 picture.
TEST(LoadResized, ReplacesAPictureHeldBefore)
{
    const std::string good = DataPath("jpeg/valid/rgb-baseline.jpg");
    CxImage img(DataPath("png/valid/rgb8.png").c_str(), CXIMAGE_FORMAT_PNG);
    ASSERT_TRUE(img.IsValid());
    ASSERT_TRUE(img.LoadResized(good.c_str(), CXIMAGE_FORMAT_JPG, SizeRule::Exactly(2, 2)));
    EXPECT_EQ(img.GetWidth(), 2u);
    EXPECT_FALSE(img.LoadResized("/nonexistent/x.jpg", CXIMAGE_FORMAT_JPG, SizeRule::Exactly(2, 2)));
    EXPECT_FALSE(img.IsValid());
}

} // namespace
