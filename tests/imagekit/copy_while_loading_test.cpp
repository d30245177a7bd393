// CxImage::LoadResizedWithCopy: a JPEG shrunk both ways is written while it
// loads, into a temporary file that replaces nothing until it is kept, and
// the file is the one LoadResized and Save would have written.
#include <gtest/gtest.h>

#include <filesystem>
#include <fcntl.h>
#include <unistd.h>
#include <fstream>
#include <string>
#include <vector>

#include <future>

#include "imagekit/CxImage.h"
#include "imagekit/ThreadPool.h"
#include "imagekit/internal/codec.h"
#include "kit_test_support.h"

namespace {

using kittest::DataPath;
using kittest::ReadBytes;
using kittest::TempDir;
namespace fs = std::filesystem;

void WriteBytes(const std::string& path, const std::vector<std::uint8_t>& bytes)
{
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Whether files in `folder` can be written unnamed (O_TMPFILE) until kept.
bool HasUnnamedFiles(const std::string& folder)
{
    const int fd = open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    close(fd);
    return true;
}

std::size_t Entries(const std::string& folder)
{
    return std::size_t(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

TEST(CopyWhileLoading, TheCopyIsTheFileSaveWritesAndAppearsOnlyWhenKept)
{
    TempDir dir;
    // Baseline, progressive, with EXIF, with an ICC profile, in centimetres, grey.
    for (const char* name : {"rgb-baseline.jpg", "rgb-progressive.jpg", "rgb-exif.jpg", "rgb-icc.jpg",
                             "rgb-50dpcm.jpg", "grey.jpg", "cmyk-adobe.jpg"}) {
        SCOPED_TRACE(name);
        const std::string source = DataPath(std::string("jpeg/valid/") + name);
        for (const SizeRule& rule : {SizeRule::Percentage(50), SizeRule::Exactly(7, 3), SizeRule::Percentage(200)}) {
            const std::string saved = dir.File("saved.jpg"), copied = dir.File("copied.jpg");
            CxImage plain;
            ASSERT_TRUE(plain.LoadResized(source.c_str(), CXIMAGE_FORMAT_JPG, rule));
            ASSERT_TRUE(plain.Save(saved.c_str(), CXIMAGE_FORMAT_JPG));

            CxImage image;
            NewSize declared;
            ASSERT_TRUE(image.LoadResizedWithCopy(source.c_str(), CXIMAGE_FORMAT_JPG, rule, copied.c_str(),
                                                  CXIMAGE_FORMAT_JPG, &declared));
            EXPECT_EQ(image.GetWidth(), plain.GetWidth());
            EXPECT_EQ(image.GetHeight(), plain.GetHeight());
            // Enlarging never streams, nor does a grey picture (8 bits).
            const bool streams = rule.percent != 200 && std::string(name) != "grey.jpg";
            EXPECT_EQ(image.HasCopy(), streams);
            if (image.HasCopy()) {
                // Only the saved file is there, and the temporary copy
                // where the file system cannot keep it unnamed.
                EXPECT_FALSE(fs::exists(copied));
                EXPECT_EQ(Entries(dir.Path()), HasUnnamedFiles(dir.Path()) ? 1u : 2u);
                EXPECT_TRUE(image.KeepCopy());
                EXPECT_FALSE(image.HasCopy());
            } else {
                EXPECT_TRUE(image.Save(copied.c_str(), CXIMAGE_FORMAT_JPG));
            }
            EXPECT_EQ(ReadBytes(copied), ReadBytes(saved));
            EXPECT_EQ(Entries(dir.Path()), 2u);
            fs::remove(saved);
            fs::remove(copied);
        }
    }
}

// A PNG copy large enough to be written in pieces is written as its rows
// arrive, from a PNG or a JPEG: the file Save writes, its resolution and
// profile included, on one core or several. A photo and a drawing take
// different compressors. A transparent colour, which the rows cannot
// carry, keeps the copy to Save.
TEST(CopyWhileLoading, ALargePngCopyIsWrittenAsItsRowsArriveAndIsTheFileSaveWrites)
{
    TempDir dir;
    kit::Picture photo = kittest::MakePicture(1700, 1000, 24, 3);
    photo.dpiX = photo.dpiY = 300;
    photo.icc.assign(600, 0x5a);
    kit::Picture drawing = kittest::MakePicture(1700, 1000, 24, 4);
    for (std::uint32_t y = 0; y < drawing.height; ++y)
        for (std::uint32_t x = 0; x < drawing.width * 3; ++x)
            drawing.Row(y)[x] = std::uint8_t((x / 90 + y / 70) * 50 + x % 3);
    kit::Picture keyed = drawing;
    keyed.hasTransparentColor = true;
    keyed.transparentColor = {50, 51, 52};
    std::string error;
    ASSERT_TRUE(kittest::EncodeToFile(kit::EncodePng, photo, dir.File("photo.png"), error)) << error;
    ASSERT_TRUE(kittest::EncodeToFile(kit::EncodePng, drawing, dir.File("drawing.png"), error)) << error;
    ASSERT_TRUE(kittest::EncodeToFile(kit::EncodePng, keyed, dir.File("keyed.png"), error)) << error;
    ASSERT_TRUE(kittest::EncodeToFile(kit::EncodeJpeg, photo, dir.File("photo.jpg"), error)) << error;
    ASSERT_TRUE(kit::PngWritesInPieces(850, 500));

    const struct {
        const char* source;
        ImageFormat format;
        bool streams;
    } cases[] = {{"photo.png", CXIMAGE_FORMAT_PNG, true},
                 {"drawing.png", CXIMAGE_FORMAT_PNG, true},
                 {"photo.jpg", CXIMAGE_FORMAT_JPG, true},
                 {"keyed.png", CXIMAGE_FORMAT_PNG, false}};
    for (const auto& c : cases) {
        for (int share : {1, 4}) {
            SCOPED_TRACE(std::string(c.source) + ", share " + std::to_string(share));
            const std::string source = dir.File(c.source), saved = dir.File("saved.png"), copied = dir.File("copied.png");
            // On a pool, as the job loads its pictures.
            kit::ThreadPool pool(share, share);
            std::promise<void> done;
            pool.Submit([&] {
                CxImage plain;
                EXPECT_TRUE(plain.LoadResized(source.c_str(), c.format, SizeRule::Percentage(50)));
                EXPECT_TRUE(plain.Save(saved.c_str(), CXIMAGE_FORMAT_PNG));
                CxImage image;
                EXPECT_TRUE(image.LoadResizedWithCopy(source.c_str(), c.format, SizeRule::Percentage(50),
                                                      copied.c_str(), CXIMAGE_FORMAT_PNG));
                EXPECT_EQ(image.HasCopy(), c.streams);
                if (image.HasCopy())
                    EXPECT_TRUE(image.KeepCopy());
                else
                    EXPECT_TRUE(image.Save(copied.c_str(), CXIMAGE_FORMAT_PNG));
                done.set_value();
            });
            done.get_future().get();
            EXPECT_EQ(ReadBytes(copied), ReadBytes(saved));
            fs::remove(saved);
            fs::remove(copied);
        }
    }
    // Nor is a JPEG copy of it written as the rows arrive: its transparent
    // colour is known before the first row.
    CxImage keyedImage;
    ASSERT_TRUE(keyedImage.LoadResizedWithCopy(dir.File("keyed.png").c_str(), CXIMAGE_FORMAT_PNG,
                                               SizeRule::Percentage(50), dir.File("keyed.jpg").c_str(),
                                               CXIMAGE_FORMAT_JPG));
    EXPECT_FALSE(keyedImage.HasCopy());
}

TEST(CopyWhileLoading, ADroppedOrForgottenCopyLeavesTheOldFileAndNoTrace)
{
    TempDir dir;
    const std::string source = DataPath("jpeg/valid/rgb-baseline.jpg");
    const std::string target = dir.File("old.jpg");
    const std::vector<std::uint8_t> old{'o', 'l', 'd'};
    WriteBytes(target, old);
    {
        CxImage image;
        ASSERT_TRUE(image.LoadResizedWithCopy(source.c_str(), CXIMAGE_FORMAT_JPG, SizeRule::Percentage(50),
                                              target.c_str(), CXIMAGE_FORMAT_JPG));
        ASSERT_TRUE(image.HasCopy());
        image.DropCopy();
        EXPECT_FALSE(image.HasCopy());
        EXPECT_FALSE(image.KeepCopy());
        // The picture holds no pixels to save again.
        EXPECT_FALSE(image.Save(dir.File("again.jpg").c_str(), CXIMAGE_FORMAT_JPG));
        ASSERT_TRUE(image.LoadResizedWithCopy(source.c_str(), CXIMAGE_FORMAT_JPG, SizeRule::Percentage(50),
                                              target.c_str(), CXIMAGE_FORMAT_JPG));
        ASSERT_TRUE(image.HasCopy());
    }
    EXPECT_EQ(ReadBytes(target), old);
    EXPECT_EQ(Entries(dir.Path()), 1u);
}

TEST(CopyWhileLoading, WhereNoCopyCanBeStartedThePictureLoadsAsUsual)
{
    TempDir dir;
    const std::string jpeg = DataPath("jpeg/valid/rgb-baseline.jpg");
    const struct {
        const char* what;
        std::string source;
        ImageFormat format;
        std::string copy;
        ImageFormat copyFormat;
    } cases[] = {
        {"missing folder", jpeg, CXIMAGE_FORMAT_JPG, dir.File("absent/x.jpg"), CXIMAGE_FORMAT_JPG},
        {"a folder in the way", jpeg, CXIMAGE_FORMAT_JPG, dir.Path(), CXIMAGE_FORMAT_JPG},
        {"copied as another format", jpeg, CXIMAGE_FORMAT_JPG, dir.File("x.png"), CXIMAGE_FORMAT_PNG},
        {"not a JPEG", DataPath("png/valid/rgb8.png"), CXIMAGE_FORMAT_PNG, dir.File("x.png"), CXIMAGE_FORMAT_PNG},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CxImage plain;
        ASSERT_TRUE(plain.LoadResized(c.source.c_str(), c.format, SizeRule::Percentage(50)));
        CxImage image;
        ASSERT_TRUE(image.LoadResizedWithCopy(c.source.c_str(), c.format, SizeRule::Percentage(50), c.copy.c_str(),
                                              c.copyFormat));
        EXPECT_FALSE(image.HasCopy());
        EXPECT_EQ(image.GetWidth(), plain.GetWidth());
        EXPECT_EQ(Entries(dir.Path()), 0u);
    }
    // A file that does not load leaves no copy behind either.
    const std::string cut = dir.File("cut.jpg");
    std::vector<std::uint8_t> bytes = ReadBytes(jpeg);
    bytes.resize(bytes.size() / 3);
    WriteBytes(cut, bytes);
    CxImage image;
    CxImage plain(cut.c_str(), CXIMAGE_FORMAT_JPG);
    EXPECT_EQ(image.LoadResizedWithCopy(cut.c_str(), CXIMAGE_FORMAT_JPG, SizeRule::Percentage(50),
                                        dir.File("out.jpg").c_str(), CXIMAGE_FORMAT_JPG),
              plain.IsValid());
    if (!image.IsValid())
        EXPECT_EQ(Entries(dir.Path()), 1u);
}

} // namespace

namespace {

TEST(CopyWhileLoading, APreparedCopyIsWhatSaveWritesAndReplacesOnlyWhenKept)
{
    TempDir dir;
    const std::string old = dir.File("old.png"), saved = dir.File("saved.png");
    WriteBytes(old, {'o', 'l', 'd'});
    for (const char* name : {"png/valid/rgb8.png", "jpeg/valid/rgb-progressive.jpg"}) {
        SCOPED_TRACE(name);
        const ImageFormat format = std::string(name).ends_with(".png") ? CXIMAGE_FORMAT_PNG : CXIMAGE_FORMAT_JPG;
        CxImage plain;
        ASSERT_TRUE(plain.LoadResized(DataPath(name).c_str(), format, SizeRule::Percentage(50)));
        ASSERT_TRUE(plain.Save(saved.c_str(), format));

        CxImage image;
        ASSERT_TRUE(image.LoadResized(DataPath(name).c_str(), format, SizeRule::Percentage(50)));
        ASSERT_TRUE(image.PrepareCopy(old.c_str(), format));
        EXPECT_TRUE(image.HasCopy());
        EXPECT_EQ(image.GetWidth(), plain.GetWidth());
        // Once only, and no pixels are left to save again.
        EXPECT_FALSE(image.PrepareCopy(old.c_str(), format));
        EXPECT_FALSE(image.Save(dir.File("again.png").c_str(), format));
        EXPECT_EQ(ReadBytes(old), (std::vector<std::uint8_t>{'o', 'l', 'd'}));
        ASSERT_TRUE(image.KeepCopy());
        EXPECT_EQ(ReadBytes(old), ReadBytes(saved));
        WriteBytes(old, {'o', 'l', 'd'});

        // Dropped: the old file stays and nothing is left.
        ASSERT_TRUE(image.LoadResized(DataPath(name).c_str(), format, SizeRule::Percentage(50)));
        ASSERT_TRUE(image.PrepareCopy(old.c_str(), format));
        image.DropCopy();
        EXPECT_EQ(ReadBytes(old), (std::vector<std::uint8_t>{'o', 'l', 'd'}));
        EXPECT_EQ(Entries(dir.Path()), 2u);
    }
    // Where the copy cannot be written now, the picture keeps its pixels
    // for Save to try in its turn.
    CxImage image;
    ASSERT_TRUE(image.LoadResized(DataPath("png/valid/rgb8.png").c_str(), CXIMAGE_FORMAT_PNG, SizeRule::Percentage(50)));
    EXPECT_FALSE(image.PrepareCopy(dir.File("absent/x.png").c_str(), CXIMAGE_FORMAT_PNG));
    EXPECT_FALSE(image.HasCopy());
    EXPECT_TRUE(image.Save(dir.File("now.png").c_str(), CXIMAGE_FORMAT_PNG));
}

} // namespace
