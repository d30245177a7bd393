// The resampling job: sizes, names and folders of the copies, the messages,
// and what is never written over, through the job's engine and a fake host;
// and the progress window's wiring to the main window and to the engine.
#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "imagekit/CxImage.h"
#include "job_fixture.h"
#include "job/JobRules.h"
#include "unopenable.h"

namespace {

using namespace jobtest;

TEST_F(ResampleJob, EveryRowIsSavedAtItsNewSizeUnderThePrefixInTheSpecialFolder)
{
    fs::create_directories(m_dir / "c/out");
    Controls("CheckBoxSpecialDir=1\nEditSpecialDir=C:\\out\nCheckBoxUsePrefix=1\nEditPrefix=small_\n"
             "PromptWhenOverwriting=0");
    Picture("wide.png", 160, 120, "PNG");
    Picture("photo.jpg", 29, 10, "JPEG");
    Picture("narrow.bmp", 9, 20, "BMP");
    Run({"wide.png", "photo.jpg", "narrow.bmp"}, [](CResampleDlg& d) { TypePercent(d, "10"); });
    EXPECT_TRUE(m_messages.empty());
    EXPECT_EQ(m_steps, 3);
    EXPECT_TRUE(m_finished);
    EXPECT_FALSE(m_cancelEnabled);
    EXPECT_EQ(PixelSize(m_dir / "c/out/small_wide.png"), "16x12");
    EXPECT_EQ(PixelSize(m_dir / "c/out/small_photo.jpg"), "2x1");
    // 10 % of 9 is cut to 0: the picture keeps its size, and is saved.
    EXPECT_EQ(PixelSize(m_dir / "c/out/small_narrow.bmp"), "9x20");
    // Sources untouched, the list emptied, the size kept in the file.
    EXPECT_EQ(Size("wide.png"), "160x120");
    EXPECT_EQ(m_rowsAfter, 0);
    EXPECT_NE(m_dir.Read("moravel.ini").find("[Resample]\r\n"), std::string::npos);
}

TEST_F(ResampleJob, FixedWidthAndFixedHeightKeepTheProportions)
{
    Controls("CheckBoxUsePrefix=1\nEditPrefix=w_");
    Picture("a.png", 1000, 333, "PNG");
    Picture("b.png", 160, 120, "PNG");
    RunEngine({"a.png", "b.png"}, SizeRule::Width(100));
    EXPECT_EQ(Size("w_a.png"), "100x33");
    EXPECT_EQ(Size("w_b.png"), "100x75");

    Controls("CheckBoxUsePrefix=1\nEditPrefix=h_");
    RunEngine({"b.png"}, SizeRule::Height(30));
    EXPECT_EQ(Size("h_b.png"), "40x30");
    EXPECT_TRUE(m_messages.empty());
}

TEST_F(ResampleJob, SizesTheKitCannotTakeKeepThePicture)
{
    Controls("CheckBoxUsePrefix=1\nEditPrefix=k_");
    Picture("a.png", 40, 30, "PNG");
    // Beyond the kit's limits, and 1 % of 40 x 30, which is cut to 0 x 0.
    for (double percent : {1e300, 1.0}) {
        SCOPED_TRACE(percent);
        fs::remove(Host("k_a.png"));
        RunEngine({"a.png"}, SizeRule::Percentage(percent));
        EXPECT_EQ(Size("k_a.png"), "40x30");
        EXPECT_EQ(m_steps, 1);
    }
    EXPECT_TRUE(m_messages.empty());
}

TEST_F(ResampleJob, ACopyAtThePicturesOwnSizeIsNeverWrittenOverThePicture)
{
    // No prefix and no folder: the output is the source. A copy that came
    // out at the source's size would only re-encode it there, asked or not.
    Picture("tiny.jpg", 40, 30, "JPEG");
    Picture("big.png", 200, 100, "PNG");
    Picture("wide.png", 400, 10, "PNG");
    fs::create_symlink("tiny.jpg", Host("link.jpg"));
    const std::string tiny = m_dir.Read("c/pics/tiny.jpg"), big = m_dir.Read("c/pics/big.png");
    for (const char* prompt : {"PromptWhenOverwriting=0", "PromptWhenOverwriting=1"}) {
        SCOPED_TRACE(prompt);
        Controls(prompt);
        m_messages.clear();
        // 1 % of 40 x 30 is 0 x 0, and of 400 x 10 is 4 x 0.
        RunEngine({"tiny.jpg", "link.jpg", "wide.png"}, SizeRule::Percentage(1));
        EXPECT_EQ(m_messages, (std::vector<std::string>{SameSizeOverSourceMessage("C:\\pics\\tiny.jpg"),
                                                        SameSizeOverSourceMessage("C:\\pics\\link.jpg"),
                                                        SameSizeOverSourceMessage("C:\\pics\\wide.png")}));
        EXPECT_EQ(m_steps, 3);
        EXPECT_EQ(m_dir.Read("c/pics/tiny.jpg"), tiny);
        EXPECT_TRUE(fs::is_symlink(Host("link.jpg")));
        EXPECT_EQ(Size("wide.png"), "400x10");
    }
    // A size that does change the picture still replaces it, as asked for.
    Controls("PromptWhenOverwriting=1");
    m_messages.clear();
    RunEngine({"big.png"}, SizeRule::Percentage(50));
    EXPECT_TRUE(m_messages.empty());
    EXPECT_EQ(Size("big.png"), "100x50");
}

TEST_F(ResampleJob, ARowThatDoesNotLoadEndsTheJobAfterOneStep)
{
    Controls("CheckBoxUsePrefix=1\nEditPrefix=s_");
    Picture("a.png", 20, 20, "PNG");
    m_dir.Write("c/pics/broken.png", "this is no picture");
    Picture("c.png", 20, 20, "PNG");
    const std::string kitMessage = CxImage("C:\\pics\\broken.png", CXIMAGE_FORMAT_PNG).GetLastError();
    ASSERT_FALSE(kitMessage.empty());
    RunEngine({"a.png", "broken.png", "c.png"}, SizeRule::Percentage(50));
    // The reader's text, then the file.
    EXPECT_EQ(m_messages, std::vector<std::string>{kitMessage + "\nC:\\pics\\broken.png"});
    EXPECT_EQ(m_steps, 1);
    EXPECT_TRUE(Exists("s_a.png"));
    EXPECT_FALSE(Exists("s_broken.png"));
    EXPECT_FALSE(Exists("s_c.png"));
    // The picture that stopped the job and the one never reached stay listed.
    EXPECT_EQ(m_notDone, (std::vector<std::size_t>{1, 2}));
}

TEST_F(ResampleJob, AFileThatCannotBeOpenedEndsTheJobNamingItAndWhy)
{
    // A pipe with no writer would hold a blocking open for ever; a file
    // gone since it was added, a socket and a folder cannot be read at all.
    Controls("CheckBoxUsePrefix=1\nEditPrefix=s_");
    ASSERT_EQ(mkfifo(Host("pipe.png").c_str(), 0600), 0);
    ASSERT_TRUE(testsupport::MakeUnopenable(Host("socket.png")));
    fs::create_directory(Host("folder.png"));
    struct Case {
        const char* name;
        const char* reason;
    } cases[] = {
        {"pipe.png", "It is not a regular file (a pipe, socket or device)."},
        {"socket.png", "It is not a regular file (a pipe, socket or device)."},
        {"gone.png", "The file does not exist."},
        {"folder.png", "It is a folder."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_messages.clear();
        Picture("after.png", 20, 20, "PNG");
        RunEngine({c.name, "after.png"}, SizeRule::Percentage(50));
        EXPECT_EQ(m_messages, std::vector<std::string>{std::string("Could not open file:\nC:\\pics\\") + c.name +
                                                        "\n" + c.reason});
        EXPECT_EQ(m_steps, 0);
        EXPECT_TRUE(m_finished);
        EXPECT_FALSE(Exists("s_after.png"));
    }
}

TEST_F(ResampleJob, ReadOnlyFilesAndFoldersAreNeverReplaced)
{
    // The rule of deletion: no write permission bit means read-only, even
    // for root, whom the kernel lets write anything.
    Picture("locked.png", 40, 30, "PNG");
    Picture("free.png", 40, 30, "PNG");
    Picture("s_old.png", 8, 8, "PNG");
    Picture("old.png", 40, 30, "PNG");
    fs::create_directories(m_dir / "c/shut");
    chmod(Host("locked.png").c_str(), 0444);
    chmod(Host("s_old.png").c_str(), 0444);
    chmod((m_dir / "c/shut").c_str(), 0555);
    const std::string locked = m_dir.Read("c/pics/locked.png"), oldOut = m_dir.Read("c/pics/s_old.png");

    // The source itself, without a question, and an existing output after Yes.
    Controls("PromptWhenOverwriting=1");
    RunEngine({"locked.png", "free.png"}, SizeRule::Percentage(50));
    EXPECT_EQ(m_messages, std::vector<std::string>{SaveError("C:\\pics\\locked.png")});
    EXPECT_EQ(m_dir.Read("c/pics/locked.png"), locked);
    EXPECT_EQ(Size("free.png"), "20x15");

    m_messages.clear();
    Controls("CheckBoxUsePrefix=1\nEditPrefix=s_");
    RunEngine({"old.png"}, SizeRule::Percentage(50));
    EXPECT_EQ(m_messages, (std::vector<std::string>{OverwriteQuestion("C:\\pics\\s_old.png"), SaveError("C:\\pics\\s_old.png")}));
    EXPECT_EQ(m_dir.Read("c/pics/s_old.png"), oldOut);

    // A folder without write permission: the message, nothing created.
    m_messages.clear();
    Controls("CheckBoxSpecialDir=1\nEditSpecialDir=C:\\shut");
    RunEngine({"old.png", "free.png"}, SizeRule::Percentage(50));
    EXPECT_EQ(m_messages, (std::vector<std::string>{SaveError("C:\\shut\\old.png"), SaveError("C:\\shut\\free.png")}));
    EXPECT_EQ(m_steps, 2);
    EXPECT_TRUE(fs::is_empty(m_dir / "c/shut"));
    // No temporary file is left beside the pictures either.
    for (const auto& e : fs::directory_iterator(m_dir / "c/pics"))
        EXPECT_NE(e.path().filename().string()[0], '.') << e.path();
}

TEST_F(ResampleJob, ANameTheFormatTableRefusesIsSkippedAndTheBarAdvances)
{
    Controls("CheckBoxUsePrefix=1\nEditPrefix=s_");
    m_dir.Write("c/pics/notes.txt", "text");
    Picture("a.png", 20, 20, "PNG");
    RunEngine({"notes.txt", "readme", "a.png"}, SizeRule::Percentage(50));
    EXPECT_EQ(m_messages, (std::vector<std::string>{"The extension of notes.txt is not a known image type\nC:\\pics\\notes.txt",
                                                    "readme do not have an extension\nC:\\pics\\readme"}));
    EXPECT_EQ(m_steps, 3);
    EXPECT_EQ(Size("s_a.png"), "10x10");
}

TEST_F(ResampleJob, OverwriteQuestionByTheSetting)
{
    struct Case {
        const char* name;
        const char* prompt;
        int answer;
        bool asked;
        const char* sizeAfter;
    } cases[] = {
        {"asked, yes", "0", IDYES, true, "20x15"},
        {"asked, no", "0", IDNO, true, "40x30"},
        {"not asked", "1", IDYES, false, "20x15"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_messages.clear();
        // No prefix and no special folder: the output is the source itself.
        Controls(std::string("PromptWhenOverwriting=") + c.prompt);
        fs::remove(Host("a.png"));
        Picture("a.png", 40, 30, "PNG");
        m_onMessage = [&](const MessageBoxRequest& r) {
            EXPECT_EQ(r.type, unsigned(MB_YESNO | MB_ICONQUESTION));
            return c.answer;
        };
        RunEngine({"a.png"}, SizeRule::Percentage(50));
        if (c.asked)
            EXPECT_EQ(m_messages, std::vector<std::string>{
                                      "The file C:\\pics\\a.png already exist.\nDo you want to overwrite?"});
        else
            EXPECT_TRUE(m_messages.empty());
        EXPECT_EQ(Size("a.png"), c.sizeAfter);
        // The replacement went through a temporary file that is gone again.
        EXPECT_EQ(std::distance(fs::directory_iterator(m_dir / "c/pics"), fs::directory_iterator()), 1);
        EXPECT_EQ(m_steps, 1);
    }
}

TEST_F(ResampleJob, AnExistingOutputThatCannotBeReadStillBringsTheQuestion)
{
    Controls("CheckBoxUsePrefix=1\nEditPrefix=s_");
    Picture("a.png", 40, 30, "PNG");
    ASSERT_TRUE(testsupport::MakeUnopenable(Host("s_a.png")));
    m_onMessage = [](const MessageBoxRequest&) { return IDNO; };
    RunEngine({"a.png"}, SizeRule::Percentage(50));
    EXPECT_EQ(m_messages,
              std::vector<std::string>{"The file C:\\pics\\s_a.png already exist.\nDo you want to overwrite?"});
    EXPECT_TRUE(fs::is_socket(Host("s_a.png")));
    EXPECT_EQ(m_steps, 1);
}

TEST_F(ResampleJob, AMissingOutputFolderFailsEachSaveAndIsNotCreated)
{
    Controls("CheckBoxSpecialDir=1\nEditSpecialDir=C:\\nothere");
    Picture("a.png", 20, 20, "PNG");
    Picture("b.png", 20, 20, "PNG");
    RunEngine({"a.png", "b.png"}, SizeRule::Percentage(50));
    EXPECT_EQ(m_messages, (std::vector<std::string>{SaveError("C:\\nothere\\a.png"), SaveError("C:\\nothere\\b.png")}));
    EXPECT_EQ(m_steps, 2);
    EXPECT_FALSE(fs::exists(m_dir / "c/nothere"));
}

TEST_F(ResampleJob, WritersThatRefuseGiveTheSaveMessageAndLeaveTheOldFileWhole)
{
    // Metafiles are read only; an icon wider than 255 pixels cannot be written.
    Copy("wmf/valid/shapes.wmf", "shapes.wmf");
    Copy("ico/valid/alpha32.ico", "icon.ico");
    const std::string iconBytes = m_dir.Read("c/pics/icon.ico");
    Controls("PromptWhenOverwriting=1");
    RunEngine({"shapes.wmf", "icon.ico"}, SizeRule::Width(300));
    EXPECT_EQ(m_messages, (std::vector<std::string>{SaveError("C:\\pics\\shapes.wmf"), SaveError("C:\\pics\\icon.ico")}));
    EXPECT_EQ(m_steps, 2);
    EXPECT_EQ(m_dir.Read("c/pics/icon.ico"), iconBytes);
    // Kept in the trash for a replace that did not happen: taken out again.
    EXPECT_FALSE(fs::exists(m_dir / "data/Trash/files/icon.ico"));
    EXPECT_FALSE(fs::exists(m_dir / "data/Trash/info/icon.ico.trashinfo"));
    EXPECT_EQ(std::distance(fs::directory_iterator(m_dir / "c/pics"), fs::directory_iterator()), 2);
}

TEST_F(ResampleJob, LongPathsAreBuiltWholeAndANameTooLongFailsTheSave)
{
    // Three folders of 200 characters: the paths run past 600 bytes.
    const std::string a(200, 'a'), b(200, 'b'), c(200, 'c');
    fs::create_directories(m_dir / ("c/pics/" + a + "/" + b + "/" + c));
    const std::string rel = a + "/" + b + "/" + c + "/";
    Picture(rel + "deep.png", 20, 20, "PNG");
    Controls("CheckBoxUsePrefix=1\nEditPrefix=s_");
    RunEngine({"deep.png"}, SizeRule::Percentage(50), "C:\\pics\\" + a + "\\" + b + "\\" + c);
    EXPECT_TRUE(m_messages.empty());
    EXPECT_EQ(Size(rel + "s_deep.png"), "10x10");

    // A prefix that makes the name longer than the file system allows.
    Controls("CheckBoxUsePrefix=1\nEditPrefix=" + std::string(300, 'p'));
    Picture("a.png", 20, 20, "PNG");
    RunEngine({"a.png"}, SizeRule::Percentage(50));
    EXPECT_EQ(m_messages, std::vector<std::string>{SaveError("C:\\pics\\" + std::string(300, 'p') + "a.png")});
    EXPECT_EQ(m_steps, 1);
}

TEST_F(ResampleJob, ACancelledSizeDialogTouchesNothingAndStillEmptiesTheList)
{
    const std::string ini = m_dir.Read("moravel.ini");
    Picture("a.png", 20, 20, "PNG");
    Run({"a.png"}, [](CResampleDlg& d) { d.PressButton(IDCANCEL); });
    EXPECT_EQ(m_sizeDialogs, 1);
    EXPECT_EQ(m_steps, 0);
    EXPECT_TRUE(m_finished);
    EXPECT_EQ(m_rowsAfter, 0);
    EXPECT_EQ(Size("a.png"), "20x20");
    EXPECT_EQ(std::distance(fs::directory_iterator(m_dir / "c/pics"), fs::directory_iterator()), 1);
    EXPECT_EQ(m_dir.Read("moravel.ini"), ini);
    EXPECT_TRUE(m_messages.empty());
}

TEST_F(ResampleJob, AnEmptyListOnlySaysSo)
{
    Run({}, [](CResampleDlg& d) { d.PressButton(IDOK); });
    EXPECT_EQ(m_messages, std::vector<std::string>{"There are no pictures in the list"});
    EXPECT_EQ(m_sizeDialogs, 0);
    EXPECT_EQ(m_steps, -1);
}

TEST_F(ResampleJob, AStopRequestEndsBeforeTheNextPictureAndTheWindowClosesOnlyAfterwards)
{
    const std::function<void(CProgressDlg&)> ways[] = {
        [](CProgressDlg& p) { QTest::keyClick(p.GetSafeHwnd(), Qt::Key_Escape); },
        [](CProgressDlg& p) { p.GetSafeHwnd()->close(); },
    };
    for (const auto& stop : ways) {
        for (const char* f : {"a.png", "b.png", "s_a.png", "s_b.png"})
            fs::remove(Host(f));
        Picture("a.png", 20, 20, "PNG");
        Picture("b.png", 20, 20, "PNG");
        Picture("s_a.png", 5, 5, "PNG");
        m_messages.clear();
        Controls("CheckBoxUsePrefix=1\nEditPrefix=s_");
        // The question for the first picture: the user closes the window
        // meanwhile; it stays until the worker is done with it.
        bool stillOpen = false;
        m_onMessage = [&](const MessageBoxRequest&) {
            stop(*m_progress);
            stillOpen = m_progress->IsWindowVisible() && !m_progress->KeepGoing();
            return IDYES;
        };
        m_steps = -1;
        Run({"a.png", "b.png"}, [](CResampleDlg& d) { TypePercent(d, "50"); });
        EXPECT_TRUE(stillOpen);
        EXPECT_EQ(m_messages.size(), 1u);
        EXPECT_EQ(Size("s_a.png"), "10x10");
        EXPECT_FALSE(Exists("s_b.png"));
        // The window went by itself: OK was never seen enabled.
        EXPECT_EQ(m_steps, -1);
        EXPECT_EQ(m_rowsAfter, 0);
    }
}

TEST_F(ResampleJob, TheUserHearsOfEachPictureInTheListsOrderWhileTheNextOneLoads)
{
    // The next picture loads while one is saved: its messages still come
    // only after that save, and the question for a picture before its save.
    Controls("CheckBoxUsePrefix=1\nEditPrefix=s_");
    Picture("a.png", 40, 40, "PNG");
    Picture("s_a.png", 5, 5, "PNG");
    m_dir.Write("c/pics/broken.png", "this is no picture");
    Picture("c.png", 20, 20, "PNG");
    const std::string kitMessage = CxImage("C:\\pics\\broken.png", CXIMAGE_FORMAT_PNG).GetLastError();
    std::vector<std::string> copyAtEachMessage;
    m_onMessage = [&](const MessageBoxRequest& r) {
        copyAtEachMessage.push_back(Size("s_a.png"));
        return int((r.type & 0x0F) == MB_YESNO ? IDYES : IDOK);
    };
    RunEngine({"a.png", "notes.txt", "broken.png", "c.png"}, SizeRule::Percentage(50));
    EXPECT_EQ(m_messages, (std::vector<std::string>{
                              "The file C:\\pics\\s_a.png already exist.\nDo you want to overwrite?",
                              "The extension of notes.txt is not a known image type\nC:\\pics\\notes.txt",
                              kitMessage + "\nC:\\pics\\broken.png"}));
    EXPECT_EQ(copyAtEachMessage, (std::vector<std::string>{"5x5", "20x20", "20x20"}));
    EXPECT_EQ(m_steps, 2);
    EXPECT_FALSE(Exists("s_c.png"));
}

// Pictures after the current one load ahead, JPEG copies written as they
// load; when the job ends early (a picture that does not load, or the user
// stopping it) those copies are thrown away: no copy and no temporary file.
TEST_F(ResampleJob, CopiesLoadedAheadLeaveNothingWhenTheJobEndsEarly)
{
    const auto folderNames = [&] {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(Host("")))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    };
    Controls("CheckBoxUsePrefix=1\nEditPrefix=s_");
    for (const char* name : {"a.jpg", "c.jpg", "d.jpg", "e.jpg"})
        Picture(name, 64, 48, "JPG");
    m_dir.Write("c/pics/broken.jpg", "this is no picture");
    RunEngine({"a.jpg", "broken.jpg", "c.jpg", "d.jpg", "e.jpg"}, SizeRule::Percentage(50));
    EXPECT_EQ(m_messages.size(), 1u);
    EXPECT_EQ(folderNames(),
              (std::vector<std::string>{"a.jpg", "broken.jpg", "c.jpg", "d.jpg", "e.jpg", "s_a.jpg"}));

    // Stopped at the question for the first picture, with the next ones
    // loaded or loading.
    fs::remove(Host("broken.jpg"));
    m_messages.clear();
    m_onMessage = [&](const MessageBoxRequest&) {
        m_engine->Stop();
        return IDYES;
    };
    RunEngine({"a.jpg", "c.jpg", "d.jpg", "e.jpg"}, SizeRule::Percentage(50));
    EXPECT_EQ(m_messages.size(), 1u);
    EXPECT_EQ(m_steps, 1);
    EXPECT_TRUE(m_finished);
    EXPECT_EQ(Size("s_a.jpg"), "32x24");
    EXPECT_EQ(folderNames(), (std::vector<std::string>{"a.jpg", "c.jpg", "d.jpg", "e.jpg", "s_a.jpg"}));
}

TEST_F(ResampleJob, AnythingThrownInTheJobStillEndsIt)
{
    Controls("CheckBoxUsePrefix=1\nEditPrefix=s_");
    Picture("a.png", 40, 40, "PNG");
    Picture("s_a.png", 5, 5, "PNG");
    Picture("b.png", 40, 40, "PNG");
    // The answer to the overwrite question fails on its way to the job.
    m_onMessage = [](const MessageBoxRequest&) -> int { throw std::runtime_error("no answer"); };
    RunEngine({"a.png", "b.png"}, SizeRule::Percentage(50));
    EXPECT_TRUE(m_finished);
    EXPECT_EQ(m_steps, 0);
    EXPECT_EQ(Size("s_a.png"), "5x5");
    EXPECT_FALSE(Exists("s_b.png"));
}

TEST_F(ResampleJob, EnterDoesNotCloseTheWindowWhileTheJobRuns)
{
    Controls("CheckBoxUsePrefix=1\nEditPrefix=s_");
    Picture("a.png", 20, 20, "PNG");
    Picture("s_a.png", 5, 5, "PNG");
    bool stillOpen = false;
    m_onMessage = [&](const MessageBoxRequest&) {
        m_progress->SendCommand(IDOK);
        QTest::keyClick(m_progress->GetSafeHwnd(), Qt::Key_Return);
        stillOpen = m_progress->IsWindowVisible() && m_progress->KeepGoing();
        return IDYES;
    };
    Run({"a.png"}, [](CResampleDlg& d) { TypePercent(d, "50"); });
    EXPECT_TRUE(stillOpen);
    EXPECT_EQ(m_steps, 1);
}

TEST_F(ResampleJob, TheSizeChosenDuringAJobIsInTheFileAfterTheMainWindowCloses)
{
    Picture("a.png", 20, 20, "PNG");
    Controls("CheckBoxUsePrefix=1\nEditPrefix=s_");
    Run({"a.png"}, [](CResampleDlg& d) { TypePercent(d, "25"); }, "C:\\pics", true);
    std::string ini = m_dir.Read("moravel.ini");
    EXPECT_NE(ini.find("[Resample]\r\nHeightPixel=0\r\nWidthPixel=0\r\nPercentOfOriginal=25.000000\r\n"
                       "ResampleSizeType=1\r\n"),
              std::string::npos)
        << ini;
    EXPECT_NE(ini.find("[MainWindow]"), std::string::npos);
}

} // namespace
