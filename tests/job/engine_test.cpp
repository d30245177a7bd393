// The job's engine on its pool: many pictures in flight with the user still
// hearing of them in the list's order, a memory budget that lets one picture
// through at a time, the estimate that budget works from, and copies that
// are the same bytes whatever the number of workers.
#include <gtest/gtest.h>

#include <QImage>
#include <QRandomGenerator>
#include <chrono>
#include <fstream>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "imagekit/CxImage.h"
#include "job/DecodeCost.h"
#include "job_fixture.h"

namespace {

using namespace jobtest;

// A picture of smooth colour with grain, as photos are, of w x h.
void PhotoLike(const std::string& path, int w, int h, const char* format, unsigned seed)
{
    QImage img(w, h, QImage::Format_RGB32);
    QRandomGenerator grain(seed);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int g = int(grain.bounded(24));
            img.setPixel(x, y, qRgb((x * 200 / w + g) & 255, (y * 180 / h + g) & 255, (x + y + g) & 255));
        }
    ASSERT_TRUE(img.save(QString::fromStdString(path), format));
}

std::map<std::string, std::string> FolderBytes(const fs::path& folder)
{
    std::map<std::string, std::string> files;
    for (const auto& e : fs::directory_iterator(folder)) {
        std::ifstream in(e.path(), std::ios::binary);
        files[e.path().filename().string()] = std::string(std::istreambuf_iterator<char>(in), {});
    }
    return files;
}

using JobEngineTest = ResampleJob;

TEST_F(JobEngineTest, AQuestionWaitsWhileThePicturesAfterItLoadAndTheUserHearsOfThemInOrder)
{
    constexpr int kPictures = 20;
    Controls("CheckBoxUsePrefix=1\nEditPrefix=s_");
    std::vector<std::string> names;
    for (int i = 0; i < kPictures; ++i) {
        names.push_back("p" + std::to_string(i) + (i % 2 ? ".png" : ".jpg"));
        Picture(names.back(), 64, 48, i % 2 ? "PNG" : "JPEG");
    }
    names.insert(names.begin() + 5, "notes.txt");
    Picture("s_p2.jpg", 5, 5, "JPEG");
    m_limits.workers = 8;
    std::size_t loadedAtQuestion = 0;
    m_onMessage = [&](const MessageBoxRequest& r) {
        if ((r.type & 0x0F) != MB_YESNO)
            return int(IDOK);
        // Every picture after this one loads while the user thinks.
        for (int spins = 0; m_engine->PicturesLoaded() < names.size() && spins < 600000; ++spins)
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        loadedAtQuestion = m_engine->PicturesLoaded();
        return int(IDYES);
    };
    RunEngine(names, SizeRule::Percentage(50));
    EXPECT_EQ(loadedAtQuestion, names.size());
    EXPECT_EQ(m_messages, (std::vector<std::string>{OverwriteQuestion("C:\\pics\\s_p2.jpg"),
                                                    "The extension of notes.txt is not a known image type\nC:\\pics\\notes.txt"}));
    EXPECT_EQ(m_steps, kPictures + 1);
    for (int i = 0; i < kPictures; ++i)
        EXPECT_EQ(Size("s_p" + std::to_string(i) + (i % 2 ? ".png" : ".jpg")), "32x24") << i;
}

TEST_F(JobEngineTest, ABudgetBelowOnePictureStillRunsEveryPictureOneAtATime)
{
    Controls("CheckBoxUsePrefix=1\nEditPrefix=s_");
    for (const char* name : {"a.png", "b.jpg", "c.bmp", "d.png"})
        Picture(name, 40, 30, std::string(name).ends_with("jpg") ? "JPEG" : std::string(name).ends_with("bmp") ? "BMP" : "PNG");
    m_limits.workers = 4;
    m_limits.memoryBudget = 1;
    RunEngine({"a.png", "b.jpg", "c.bmp", "d.png"}, SizeRule::Percentage(50));
    EXPECT_TRUE(m_messages.empty());
    EXPECT_EQ(m_steps, 4);
    for (const char* name : {"s_a.png", "s_b.jpg", "s_c.bmp", "s_d.png"})
        EXPECT_EQ(Size(name), "20x15") << name;
}

TEST_F(JobEngineTest, TheDecodeCostComesFromTheHeaderAndCountsWhatALoadHolds)
{
    PhotoLike(Host("base.jpg"), 800, 600, "JPEG", 1);
    PhotoLike(Host("flat.png"), 800, 600, "PNG", 2);
    QImage(800, 600, QImage::Format_RGB32).save(QString::fromStdString(Host("pic.tif")), "TIFF");
    QImage(800, 600, QImage::Format_RGB888).save(QString::fromStdString(Host("pic.bmp")), "BMP");
    ASSERT_TRUE(CxImage("C:\\pics\\base.jpg", CXIMAGE_FORMAT_JPG).Save("C:\\pics\\pic.webp", CXIMAGE_FORMAT_WEBP));
    m_dir.Write("c/pics/noise.png", std::string(1000, 'x'));
    const std::uint64_t row = 800 * 4, half = 400 * 300 * 3;
    const std::uint64_t bmpBytes = fs::file_size(Host("pic.bmp"));
    struct Case {
        const char* name;
        ImageFormat format;
        SizeRule rule;
        std::uint64_t atLeast, atMost;
    } cases[] = {
        // Streamed and made smaller: rows in flight and the result only,
        // and the file where the reader holds it whole.
        {"base.jpg", CXIMAGE_FORMAT_JPG, SizeRule::Percentage(50), half, half + row * 600 / 2},
        {"flat.png", CXIMAGE_FORMAT_PNG, SizeRule::Percentage(50), half, half + row * 600 / 2},
        {"pic.bmp", CXIMAGE_FORMAT_BMP, SizeRule::Percentage(50), half + bmpBytes, half + bmpBytes + row * 600 / 2},
        // Made larger, or a reader that loads whole: the whole picture.
        {"base.jpg", CXIMAGE_FORMAT_JPG, SizeRule::Percentage(200), row * 600, ~std::uint64_t(0)},
        {"pic.webp", CXIMAGE_FORMAT_WEBP, SizeRule::Percentage(50), row * 600, ~std::uint64_t(0)},
        {"pic.tif", CXIMAGE_FORMAT_TIF, SizeRule::Percentage(50), half, ~std::uint64_t(0)},
        // No header to read: by the file's size; no file: nothing.
        {"noise.png", CXIMAGE_FORMAT_PNG, SizeRule::Percentage(50), 1000, 1000 * 100},
        {"gone.png", CXIMAGE_FORMAT_PNG, SizeRule::Percentage(50), 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::uint64_t cost = EstimateDecodeCost(Host(c.name), c.format, c.rule);
        EXPECT_GE(cost, c.atLeast);
        EXPECT_LE(cost, c.atMost);
    }
    // A streamed TIFF on a share of the pool also holds the strips decoded
    // side by side: at most a strip a worker.
    const std::uint64_t alone = EstimateDecodeCost(Host("pic.tif"), CXIMAGE_FORMAT_TIF, SizeRule::Percentage(50));
    const std::uint64_t shared = EstimateDecodeCost(Host("pic.tif"), CXIMAGE_FORMAT_TIF, SizeRule::Percentage(50), 8);
    EXPECT_GT(shared, alone);
    EXPECT_LE(shared - alone, 8 * row * 600);
    const std::uint64_t budget = JobMemoryBudget();
    EXPECT_GT(budget, 0u);
    EXPECT_LE(budget, kJobMemoryCap);
}

TEST_F(JobEngineTest, TheCopiesAreTheSameBytesWithOneTwoOrEightWorkers)
{
    struct Source {
        const char* name;
        int w, h;
        const char* format;
    } sources[] = {
        {"big.jpg", 1600, 1200, "JPEG"}, {"wide.png", 1500, 400, "PNG"}, {"b.bmp", 300, 200, "BMP"},
        {"t.tif", 640, 480, "TIFF"},     {"small.jpg", 90, 60, "JPEG"},
    };
    std::vector<std::string> names;
    unsigned seed = 7;
    for (const Source& s : sources) {
        PhotoLike(Host(s.name), s.w, s.h, s.format, seed++);
        names.push_back(s.name);
    }
    // A picture the kit loads whole; alone in its job it is resampled in
    // bands on every worker there is.
    ASSERT_TRUE(CxImage("C:\\pics\\big.jpg", CXIMAGE_FORMAT_JPG).Save("C:\\pics\\w.webp", CXIMAGE_FORMAT_WEBP));
    names.push_back("w.webp");
    struct Job {
        std::vector<std::string> names;
        SizeRule rule;
    } jobs[] = {
        {names, SizeRule::Percentage(37)},
        {{"w.webp"}, SizeRule::Percentage(37)},
        {{"big.jpg"}, SizeRule::Percentage(150)},
        // Alone and enlarged: a PNG copy deflated in pieces on every worker.
        {{"wide.png"}, SizeRule::Percentage(150)},
    };
    for (std::size_t j = 0; j < std::size(jobs); ++j) {
        std::map<std::string, std::string> first;
        for (int workers : {1, 2, 8}) {
            SCOPED_TRACE("job " + std::to_string(j) + ", workers " + std::to_string(workers));
            const std::string out = "out" + std::to_string(j) + "_" + std::to_string(workers);
            fs::create_directories(m_dir / ("c/" + out));
            Controls("CheckBoxSpecialDir=1\nEditSpecialDir=C:\\" + out);
            m_limits.workers = workers;
            m_messages.clear();
            RunEngine(jobs[j].names, jobs[j].rule);
            EXPECT_TRUE(m_messages.empty());
            const auto copies = FolderBytes(m_dir / ("c/" + out));
            EXPECT_EQ(copies.size(), jobs[j].names.size());
            if (first.empty()) {
                first = copies;
                continue;
            }
            for (const auto& [name, bytes] : first)
                EXPECT_TRUE(copies.count(name) && copies.at(name) == bytes) << name << " differs";
        }
    }
}

} // namespace
