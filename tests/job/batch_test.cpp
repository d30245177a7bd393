// A batch as people run one: a damaged picture among good ones is skipped
// when the user says so, with one message at the end naming each picture
// that was not done and why, and those pictures stay in the picture list;
// whatever a job replaces can be restored from the Trash with its old bytes.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "imagekit/CxImage.h"
#include "job/BatchRules.h"
#include "job_fixture.h"

namespace jobtest {
namespace {

class Batch : public ResampleJob {
protected:
    // Section ResampleControls as ResampleJob writes it, then [Copies].
    void ControlsAndCopies(const std::string& controls, const std::string& copies)
    {
        Controls(controls);
        std::ofstream(m_dir / "moravel.ini", std::ios::app | std::ios::binary) << "\r\n[Copies]\r\n" << copies << "\r\n";
    }
    // A JPEG cut short: the reader refuses it.
    void Truncated(const std::string& name)
    {
        Picture(name, 64, 64, "JPG");
        fs::resize_file(Host(name), fs::file_size(Host(name)) / 2);
    }
    // The trash's record for `name`: where it is restored to.
    std::string TrashedFrom(const std::string& name) const
    {
        const std::string info = m_dir.Read("data/Trash/info/" + name + ".trashinfo");
        const std::size_t at = info.find("Path=");
        return at == std::string::npos ? std::string() : info.substr(at + 5, info.find('\n', at) - at - 5);
    }
};

TEST_F(Batch, SkippingGoesOnAndTellsOnceOfEveryPictureNotDone)
{
    ControlsAndCopies("CheckBoxUsePrefix=1\nEditPrefix=s_", "SkipUnreadable=1");
    Picture("a.jpg", 40, 40, "JPG");
    Truncated("b.jpg");
    for (const char* name : {"c.jpg", "d.jpg", "e.jpg", "f.jpg"})
        Picture(name, 40, 40, "JPG");
    m_dir.Write("c/pics/notes.txt", "text");
    Copy("wmf/valid/shapes.wmf", "shapes.wmf");   // read only: its copy cannot be written
    const std::string reader = CxImage("C:\\pics\\b.jpg", CXIMAGE_FORMAT_JPG).GetLastError();
    ASSERT_FALSE(reader.empty());

    Run({"a.jpg", "b.jpg", "c.jpg", "notes.txt", "d.jpg", "shapes.wmf", "e.jpg", "f.jpg"},
        [](CResampleDlg& d) { TypePercent(d, "50"); });

    for (const char* copy : {"s_a.jpg", "s_c.jpg", "s_d.jpg", "s_e.jpg", "s_f.jpg"})
        EXPECT_EQ(Size(copy), "20x20") << copy;
    EXPECT_FALSE(Exists("s_b.jpg"));
    EXPECT_EQ(m_steps, 8);
    // One message, after the last picture, naming each file with its reason.
    ASSERT_EQ(m_messages.size(), 1u);
    EXPECT_EQ(m_messages[0], "3 pictures were not done; they stay in the picture list:\n"
                             "\nC:\\pics\\b.jpg\n    skipped, it cannot be read: " + reader +
                                 "\nC:\\pics\\notes.txt\n    refused: The extension of notes.txt is not a known image type"
                                 "\nC:\\pics\\shapes.wmf\n    not saved: it could not be written as C:\\pics\\s_shapes.wmf");
    EXPECT_EQ(m_namesAfter, (std::vector<std::string>{"b.jpg", "notes.txt", "shapes.wmf"}));
}

// The engine with several pictures in flight: the damaged one's failure
// ends no admission, and what the user hears still comes in the list's order.
TEST_F(Batch, SkippingOnManyWorkersKeepsTheListsOrder)
{
    ControlsAndCopies("CheckBoxUsePrefix=1\nEditPrefix=s_", "SkipUnreadable=1");
    std::vector<std::string> rows;
    for (int i = 0; i < 12; ++i) {
        const std::string name = "p" + std::to_string(i) + ".jpg";
        if (i % 4 == 1)
            Truncated(name);
        else
            Picture(name, 40, 40, "JPG");
        rows.push_back(name);
    }
    m_limits.workers = 4;
    RunEngine(rows, SizeRule::Percentage(50));
    EXPECT_EQ(m_steps, 12);
    EXPECT_EQ(m_notDone, (std::vector<std::size_t>{1, 5, 9}));
    ASSERT_EQ(m_messages.size(), 1u);
    const std::string& list = m_messages[0];
    const std::size_t p1 = list.find("C:\\pics\\p1.jpg"), p5 = list.find("C:\\pics\\p5.jpg"),
                      p9 = list.find("C:\\pics\\p9.jpg");
    EXPECT_TRUE(p1 != std::string::npos && p1 < p5 && p5 < p9 && p9 != std::string::npos) << list;
    for (int i = 0; i < 12; ++i)
        if (i % 4 != 1)
            EXPECT_EQ(Size("s_p" + std::to_string(i) + ".jpg"), "20x20") << i;
}

TEST_F(Batch, WithoutSkippingADamagedPictureStopsTheJobNamingItsFile)
{
    // No [Copies] section at all: the job stops, as it always did.
    Controls("CheckBoxUsePrefix=1\nEditPrefix=s_");
    Picture("a.jpg", 40, 40, "JPG");
    Truncated("b.jpg");
    Picture("c.jpg", 40, 40, "JPG");
    const std::string reader = CxImage("C:\\pics\\b.jpg", CXIMAGE_FORMAT_JPG).GetLastError();
    RunEngine({"a.jpg", "b.jpg", "c.jpg"}, SizeRule::Percentage(50));
    EXPECT_EQ(m_messages, std::vector<std::string>{reader + "\nC:\\pics\\b.jpg"});
    EXPECT_TRUE(Exists("s_a.jpg"));
    EXPECT_FALSE(Exists("s_c.jpg"));
    EXPECT_EQ(m_notDone, (std::vector<std::size_t>{1, 2}));

    // Any value but 1 stops as well.
    m_messages.clear();
    ControlsAndCopies("CheckBoxUsePrefix=1\nEditPrefix=t_", "SkipUnreadable=2");
    RunEngine({"b.jpg", "c.jpg"}, SizeRule::Percentage(50));
    EXPECT_EQ(m_messages, std::vector<std::string>{reader + "\nC:\\pics\\b.jpg"});
    EXPECT_FALSE(Exists("t_c.jpg"));
    EXPECT_EQ(m_notDone, (std::vector<std::size_t>{0, 1}));
}

// An original replaced after Yes, and a copy of an earlier job replaced by
// the next: both are in the Trash with their old bytes and a record that
// puts them back where they were.
TEST_F(Batch, ReplacedFilesCanBeRestoredFromTheTrashWithTheirOldBytes)
{
    Picture("a.png", 40, 30, "PNG");
    const std::string original = m_dir.Read("c/pics/a.png");
    RunEngine({"a.png"}, SizeRule::Percentage(50));   // no prefix, no folder: Yes replaces it
    ASSERT_EQ(m_messages, std::vector<std::string>{OverwriteQuestion("C:\\pics\\a.png")});
    EXPECT_EQ(Size("a.png"), "20x15");
    EXPECT_EQ(Trashed("a.png"), original);
    EXPECT_EQ(TrashedFrom("a.png"), fs::canonical(m_dir / "c/pics").string() + "/a.png");

    Picture("b.png", 40, 30, "PNG");
    Controls("CheckBoxUsePrefix=1\nEditPrefix=s_\nPromptWhenOverwriting=1");
    RunEngine({"b.png"}, SizeRule::Percentage(50));
    const std::string firstCopy = m_dir.Read("c/pics/s_b.png");
    RunEngine({"b.png"}, SizeRule::Percentage(25));
    EXPECT_EQ(Size("s_b.png"), "10x7");
    EXPECT_EQ(Trashed("s_b.png"), firstCopy);

    // A restore, as a file manager does it, brings the original back whole.
    fs::rename(m_dir / "data/Trash/files/a.png", m_dir / "c/pics/a.png");
    EXPECT_EQ(m_dir.Read("c/pics/a.png"), original);
    // A file that did not exist before the job is nothing to keep.
    EXPECT_FALSE(fs::exists(m_dir / "data/Trash/files/s_a.png"));
}

// Where no trash takes the files, the job asks once, as Delete does: No
// leaves every such file as it was, and the pictures stay in the list.
TEST_F(Batch, FilesNoTrashTakesAreReplacedOnlyAfterOneYes)
{
    fs::create_directories(m_dir / "data");
    chmod((m_dir / "data").c_str(), 0555);   // the home trash cannot be made
    Controls("CheckBoxUsePrefix=1\nEditPrefix=s_\nPromptWhenOverwriting=1");
    Picture("a.png", 40, 30, "PNG");
    Picture("b.png", 40, 30, "PNG");
    Picture("s_a.png", 4, 4, "PNG");
    Picture("s_b.png", 4, 4, "PNG");
    const std::string oldA = m_dir.Read("c/pics/s_a.png"), oldB = m_dir.Read("c/pics/s_b.png");

    m_onMessage = [](const MessageBoxRequest& r) { return int((r.type & 0x0F) == MB_YESNO ? IDNO : IDOK); };
    RunEngine({"a.png", "b.png"}, SizeRule::Percentage(50));
    EXPECT_EQ(m_messages, (std::vector<std::string>{NoTrashQuestion("C:\\pics\\s_a.png"),
                                                    NamedMessage(kNotKeptReason, "C:\\pics\\a.png"),
                                                    NamedMessage(kNotKeptReason, "C:\\pics\\b.png")}));
    EXPECT_EQ(m_dir.Read("c/pics/s_a.png"), oldA);
    EXPECT_EQ(m_dir.Read("c/pics/s_b.png"), oldB);
    EXPECT_EQ(m_notDone, (std::vector<std::size_t>{0, 1}));

    m_messages.clear();
    m_onMessage = {};
    RunEngine({"a.png", "b.png"}, SizeRule::Percentage(50));
    EXPECT_EQ(m_messages, std::vector<std::string>{NoTrashQuestion("C:\\pics\\s_a.png")});
    EXPECT_EQ(Size("s_a.png"), "20x15");
    EXPECT_EQ(Size("s_b.png"), "20x15");
    EXPECT_TRUE(m_notDone.empty());
    chmod((m_dir / "data").c_str(), 0755);
}

TEST(JobReport, RowsDoneAreEveryRowButThoseNotDone)
{
    EXPECT_EQ(RowsDone(5, {1, 3}), (std::vector<int>{0, 2, 4}));
    EXPECT_EQ(RowsDone(3, {}), (std::vector<int>{0, 1, 2}));
    EXPECT_TRUE(RowsDone(2, {0, 1}).empty());
    EXPECT_TRUE(RowsDone(0, {}).empty());
}

} // namespace
} // namespace jobtest
