// The resampling job through the main window's Tools, Resample, with real
// files in a temporary folder that stands for drive C:. Sizes of the files
// written are read back with ImageMagick.
#include <gtest/gtest.h>

#include <QImage>
#include <QTest>
#include <QTimer>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/MoravelDlg.h"
#include "imagekit/CxImage.h"
#include "platform/files.h"
#include "platform/seams.h"
#include "res/resource.h"
#include "resample/ProgressDlg.h"
#include "resample/ResampleDlg.h"
#include "support/temp_dir.h"
#include "unopenable.h"

using namespace plat;
using testsupport::TempDir;
namespace fs = std::filesystem;

namespace {

// Main-window profile text with CRLF line ends; Controls appends a ResampleControls section to it
// for each run.
const std::string kMainIni =
    "[Path]\r\nStartupPath=C:\\pics\r\n\r\n"
    "[MainWindow]\r\nLeftCoordinate=40\r\nTopCoordinate=30\r\nWidth=900\r\nHeight=600\r\nInitialState=0\r\n";
// The text every failed save is expected to report; tests compare messages with it whole.
const char kSaveError[] = "An error occured when trying to save the file";

// Width x height of a picture file as ImageMagick reads it (first frame).
std::string PixelSize(const std::string& hostPath)
{
    // identify prints one size line per frame; its error output is discarded.
    std::string cmd = "identify-im6.q16 -format '%wx%h\\n' '" + hostPath + "' 2>/dev/null";
    std::string out;
    if (FILE* p = popen(cmd.c_str(), "r")) {
        char buf[256];
        while (fgets(buf, sizeof buf, p))
            out += buf;
        pclose(p);
    }
    // Only the first line is kept. If the command cannot run or prints nothing, out is empty and
    // so is the result, which no size matches.
    return out.substr(0, out.find('\n'));
}

// Picks the percentage choice, types the value and confirms. The text goes in as given, so tests
// can pass values such as "nan".
void TypePercent(CResampleDlg& d, const char* percent)
{
    d.PressButton(IDC_RADIO_RATIO);
    d.GetDlgItem(IDC_EDIT_PERCENT)->SetWindowText(percent);
    d.PressButton(IDOK);
}

void TypeWidth(CResampleDlg& d, const char* width)
{
    d.PressButton(IDC_RADIO_WIDTH);
    d.GetDlgItem(IDC_EDIT_WIDTH)->SetWindowText(width);
    d.PressButton(IDOK);
}

class ResampleJob : public ::testing::Test {
protected:
    // The temporary folder becomes the working directory, where Controls writes moravel.ini, and
    // drive C: is mapped to its c subfolder as a fixed drive.
    void SetUp() override
    {
        m_dir.MakeCurrent();
        fs::create_directories(m_dir / "c/pics");
        SetDriveTable({{'C', m_dir / "c", DriveType::Fixed, {}}});
        // Every message box text is recorded, and a test's m_onMessage answers if set. Otherwise
        // the low four bits of the type are compared with MB_YESNO, giving IDYES for a yes/no
        // question and IDOK for any other.
        SetMessageBoxHook([this](const MessageBoxRequest& r) {
            m_messages.push_back(r.text);
            if (m_onMessage)
                return m_onMessage(r);
            return int((r.type & 0x0F) == MB_YESNO ? IDYES : IDOK);
        });
        // Starts each test with an empty ResampleControls section.
        Controls("");
    }
    void TearDown() override
    {
        // The hooks and the drive table are global, and the hooks capture this fixture, so they
        // are cleared before it is destroyed.
        SetModalHook({});
        SetMessageBoxHook({});
        ResetDriveTable();
    }

    // Section ResampleControls from "Key=Value" lines.
    void Controls(const std::string& lines)
    {
        // Each line gets a CRLF: A=1, newline, B=2 becomes A=1 CRLF B=2 CRLF. When no newline
        // follows, find gives npos, substr takes the rest and start jumps to the end. An empty
        // input gives an empty body.
        std::string body;
        size_t start = 0;
        while (start < lines.size()) {
            size_t end = lines.find('\n', start);
            body += lines.substr(start, end - start) + "\r\n";
            start = end == std::string::npos ? lines.size() : end + 1;
        }
        m_dir.Write("moravel.ini", kMainIni + "\r\n[ResampleControls]\r\n" + body);
    }

    // A picture of w x h in C:\pics, written by Qt.
    void Picture(const std::string& name, int w, int h, const char* format)
    {
        // A red gradient across and a green one down; x * 255 / w stays below 255 because x < w.
        QImage img(w, h, QImage::Format_RGB32);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                img.setPixel(x, y, qRgb(x * 255 / w, y * 255 / h, 128));
        ASSERT_TRUE(img.save(QString::fromStdString(Host(name)), format));
    }
    void Copy(const std::string& data, const std::string& name)
    {
        fs::copy_file(std::string(MORAVEL_TEST_DATA) + "/" + data, Host(name));
    }

    // Host paths are built under the folder that stands for C:\pics; Size and Exists take names
    // relative to it.
    std::string Host(const std::string& relToPics) const { return m_dir / ("c/pics/" + relToPics); }
    std::string Size(const std::string& relToPics) const { return PixelSize(Host(relToPics)); }
    bool Exists(const std::string& relToPics) const { return fs::exists(Host(relToPics)); }

    // Fills the picture list with rows of C:\pics (or `folder`), runs Tools,
    // Resample with `size` answering the size dialog, and presses OK of the
    // progress window once the worker has enabled it.
    void Run(const std::vector<std::string>& names, const std::function<void(CResampleDlg&)>& size,
             const std::string& folder = "C:\\pics", bool closeWithEscape = false)
    {
        // The hook serves all three dialogs of a run: the main window, and the size dialog and
        // progress window that come up as nested modal loops while ID_TOOLS_RESAMPLE is handled.
        CMoravelDlg main;
        SetModalHook([&](CDialog& d) {
            if (&d == &main) {
                for (size_t i = 0; i < names.size(); ++i) {
                    main.PictureList().InsertItem(int(i), names[i]);
                    // Column 1 holds a size text and column 2 the folder the job reads the file
                    // from.
                    main.PictureList().SetItemText(int(i), 1, "1 KB");
                    main.PictureList().SetItemText(int(i), 2, folder);
                }
                main.SendCommand(ID_TOOLS_RESAMPLE);
                // Read after the command returns, so it counts the rows left once the job is over.
                m_rowsAfter = main.PictureList().GetItemCount();
                // Escape is the keyboard way of closing; the last test uses it to show that the
                // chosen size still reaches the file.
                if (closeWithEscape)
                    QTest::keyClick(main.GetSafeHwnd(), Qt::Key_Escape);
                else
                    main.EndDialog(IDCANCEL);
            } else if (auto* r = dynamic_cast<CResampleDlg*>(&d)) {
                m_sizeDialogs++;
                size(*r);
            } else if (auto* p = dynamic_cast<CProgressDlg*>(&d)) {
                m_progress = p;
                // Parented to the progress window, so it is deleted with it; it polls every 2 ms
                // until OK becomes enabled.
                auto* timer = new QTimer(p->GetSafeHwnd());
                QObject::connect(timer, &QTimer::timeout, [this, p, timer] {
                    // A window that closed by itself may still see one
                    // tick before its modal loop ends; it was not OK.
                    if (!p->IsWindowVisible()) {
                        timer->stop();
                        return;
                    }
                    // OK stays disabled while the worker runs. The first tick with it enabled
                    // records the bar, the finished flag and Cancel's state, then presses OK.
                    if (!p->GetDlgItem(IDOK)->IsWindowEnabled())
                        return;
                    timer->stop();
                    m_steps = p->Progress().GetPos();
                    m_finished = p->Finished();
                    m_cancelEnabled = p->GetDlgItem(IDCANCEL)->IsWindowEnabled();
                    p->PressButton(IDOK);
                });
                timer->start(2);
            }
        });
        main.DoModal();
        SetModalHook({});
        // Cleared so that no later hook reaches a progress window that no longer exists.
        m_progress = nullptr;
    }

    TempDir m_dir;
    std::vector<std::string> m_messages;
    std::function<int(const MessageBoxRequest&)> m_onMessage;
    CProgressDlg* m_progress = nullptr;
    int m_steps = -1;          // the bar when OK was enabled; -1 if never seen
    bool m_finished = false;
    // Starts true, so only a window actually seen with Cancel disabled makes it false.
    bool m_cancelEnabled = true;
    // Stays -1 if the main window's hook never ran.
    int m_rowsAfter = -1;
    int m_sizeDialogs = 0;
};

TEST_F(ResampleJob, EveryRowIsSavedAtItsNewSizeUnderThePrefixInTheSpecialFolder)
{
    fs::create_directories(m_dir / "c/out");
    Controls("CheckBoxSpecialDir=1\nEditSpecialDir=C:\\out\nCheckBoxUsePrefix=1\nEditPrefix=small_\n"
             "PromptWhenOverwriting=0");
    Picture("wide.png", 160, 120, "PNG");
    Picture("photo.jpg", 29, 10, "JPEG");
    Picture("narrow.bmp", 9, 20, "BMP");
    // Each of the three rows is one step: 160x120 at 10 % is 16x12, and 29x10 gives 2.9 by 1, cut
    // to 2x1.
    Run({"wide.png", "photo.jpg", "narrow.bmp"}, [](CResampleDlg& d) { TypePercent(d, "10"); });
    EXPECT_TRUE(m_messages.empty());
    EXPECT_EQ(m_steps, 3);
    EXPECT_TRUE(m_finished);
    // Once the job is done, OK is enabled and Cancel is not.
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
    // For width 100, 1000x333 gets a height of 333 * 100 / 1000 = 33.3, cut to 33, and 160x120
    // gets 75.
    Run({"a.png", "b.png"}, [](CResampleDlg& d) { TypeWidth(d, "100"); });
    EXPECT_EQ(Size("w_a.png"), "100x33");
    EXPECT_EQ(Size("w_b.png"), "100x75");

    Controls("CheckBoxUsePrefix=1\nEditPrefix=h_");
    Run({"b.png"}, [](CResampleDlg& d) {
        d.PressButton(IDC_RADIO_HEIGHT);
        d.GetDlgItem(IDC_EDIT_HEIGHT)->SetWindowText("30");
        d.PressButton(IDOK);
    });
    // Height 30 from 160x120 gives a width of 160 * 30 / 120 = 40.
    EXPECT_EQ(Size("h_b.png"), "40x30");
    EXPECT_TRUE(m_messages.empty());
}

TEST_F(ResampleJob, SizesTheKitCannotTakeKeepThePicture)
{
    Controls("CheckBoxUsePrefix=1\nEditPrefix=k_");
    Picture("a.png", 40, 30, "PNG");
    // A negative, a not-a-number, an out-of-range and a very large percentage each still write
    // k_a.png at 40x30 and count one step, with no message.
    for (const char* percent : {"-50", "nan", "1e400", "1e300"}) {
        SCOPED_TRACE(percent);
        // Removed first so each round's k_a.png comes from that round.
        fs::remove(Host("k_a.png"));
        Run({"a.png"}, [&](CResampleDlg& d) { TypePercent(d, percent); });
        EXPECT_EQ(Size("k_a.png"), "40x30");
        EXPECT_EQ(m_steps, 1);
    }
    EXPECT_TRUE(m_messages.empty());
}

TEST_F(ResampleJob, ARowThatDoesNotLoadEndsTheJobAfterOneStep)
{
    Controls("CheckBoxUsePrefix=1\nEditPrefix=s_");
    Picture("a.png", 20, 20, "PNG");
    m_dir.Write("c/pics/broken.png", "this is no picture");
    Picture("c.png", 20, 20, "PNG");
    // The expected text is whatever the image kit itself reports for this file, got by loading it
    // directly with the same path.
    const std::string kitMessage = CxImage("C:\\pics\\broken.png", CXIMAGE_FORMAT_PNG).GetLastError();
    ASSERT_FALSE(kitMessage.empty());
    // a.png is saved, broken.png stops the job with the kit's message, and c.png is never reached;
    // the bar shows one step and the list is emptied all the same.
    Run({"a.png", "broken.png", "c.png"}, [](CResampleDlg& d) { TypePercent(d, "50"); });
    EXPECT_EQ(m_messages, std::vector<std::string>{kitMessage});
    EXPECT_EQ(m_steps, 1);
    EXPECT_TRUE(Exists("s_a.png"));
    EXPECT_FALSE(Exists("s_broken.png"));
    EXPECT_FALSE(Exists("s_c.png"));
    EXPECT_EQ(m_rowsAfter, 0);
}

TEST_F(ResampleJob, ANameTheFormatTableRefusesIsSkippedAndTheBarAdvances)
{
    Controls("CheckBoxUsePrefix=1\nEditPrefix=s_");
    m_dir.Write("c/pics/notes.txt", "text");
    Picture("a.png", 20, 20, "PNG");
    // A name with an unknown extension and a name without one each give a message and still count
    // as a step, so the bar reaches three, and a.png after them is still saved.
    Run({"notes.txt", "readme", "a.png"}, [](CResampleDlg& d) { TypePercent(d, "50"); });
    EXPECT_EQ(m_messages, (std::vector<std::string>{"The extension of notes.txt is not a known image type",
                                                    "readme do not have an extension"}));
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
    // By these cases, a PromptWhenOverwriting of 0 brings the question and 1 does not. No keeps
    // the 40x30 source, while Yes, or no question at all, replaces it at 20x15.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_messages.clear();
        // No prefix and no special folder: the output is the source itself.
        Controls(std::string("PromptWhenOverwriting=") + c.prompt);
        // An earlier round may have shrunk a.png, so it is written again at 40x30.
        fs::remove(Host("a.png"));
        Picture("a.png", 40, 30, "PNG");
        m_onMessage = [&](const MessageBoxRequest& r) {
            // The question is a yes/no box with the question icon.
            EXPECT_EQ(r.type, unsigned(MB_YESNO | MB_ICONQUESTION));
            return c.answer;
        };
        Run({"a.png"}, [](CResampleDlg& d) { TypePercent(d, "50"); });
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
    // The existing output cannot be opened, and the is_socket check below shows it is a socket.
    // The question must still come, and after No the socket stays in place.
    ASSERT_TRUE(testsupport::MakeUnopenable(Host("s_a.png")));
    m_onMessage = [](const MessageBoxRequest&) { return IDNO; };
    Run({"a.png"}, [](CResampleDlg& d) { TypePercent(d, "50"); });
    EXPECT_EQ(m_messages,
              std::vector<std::string>{"The file C:\\pics\\s_a.png already exist.\nDo you want to overwrite?"});
    EXPECT_TRUE(fs::is_socket(Host("s_a.png")));
    EXPECT_EQ(m_steps, 1);
}

TEST_F(ResampleJob, AMissingOutputFolderFailsEachSaveAndIsNotCreated)
{
    // C:\nothere does not exist, so each of the two saves fails with its own message and counts a
    // step, and the folder is not made.
    Controls("CheckBoxSpecialDir=1\nEditSpecialDir=C:\\nothere");
    Picture("a.png", 20, 20, "PNG");
    Picture("b.png", 20, 20, "PNG");
    Run({"a.png", "b.png"}, [](CResampleDlg& d) { TypePercent(d, "50"); });
    EXPECT_EQ(m_messages, (std::vector<std::string>{kSaveError, kSaveError}));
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
    // With the question off, both sources would be replaced in place at width 300, but neither
    // format can be written that way.
    Run({"shapes.wmf", "icon.ico"}, [](CResampleDlg& d) { TypeWidth(d, "300"); });
    EXPECT_EQ(m_messages, (std::vector<std::string>{kSaveError, kSaveError}));
    EXPECT_EQ(m_steps, 2);
    // The icon's bytes are unchanged and the folder holds just the two files, so no temporary file
    // stayed behind.
    EXPECT_EQ(m_dir.Read("c/pics/icon.ico"), iconBytes);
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
    // The folder column holds the long Windows-style path, which must map onto the nested host
    // folders.
    Run({"deep.png"}, [](CResampleDlg& d) { TypePercent(d, "50"); }, "C:\\pics\\" + a + "\\" + b + "\\" + c);
    EXPECT_TRUE(m_messages.empty());
    EXPECT_EQ(Size(rel + "s_deep.png"), "10x10");

    // A prefix that makes the name longer than the file system allows.
    Controls("CheckBoxUsePrefix=1\nEditPrefix=" + std::string(300, 'p'));
    Picture("a.png", 20, 20, "PNG");
    Run({"a.png"}, [](CResampleDlg& d) { TypePercent(d, "50"); });
    EXPECT_EQ(m_messages, std::vector<std::string>{kSaveError});
    EXPECT_EQ(m_steps, 1);
}

TEST_F(ResampleJob, ACancelledSizeDialogTouchesNothingAndStillEmptiesTheList)
{
    const std::string ini = m_dir.Read("moravel.ini");
    Picture("a.png", 20, 20, "PNG");
    // Cancel in the size dialog still brings up the progress window, which is seen finished with
    // the bar at 0. The list is emptied, and neither the picture nor the profile changes.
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
    // With no rows there is only the message. No size dialog comes up, so the lambda never runs,
    // and no progress window either, so m_steps stays -1.
    Run({}, [](CResampleDlg& d) { d.PressButton(IDOK); });
    EXPECT_EQ(m_messages, std::vector<std::string>{"There are no pictures in the list"});
    EXPECT_EQ(m_sizeDialogs, 0);
    EXPECT_EQ(m_steps, -1);
}

TEST_F(ResampleJob, AStopRequestEndsBeforeTheNextPictureAndTheWindowClosesOnlyAfterwards)
{
    // Escape and the close button are the two ways of asking the progress window to stop.
    const std::function<void(CProgressDlg&)> ways[] = {
        [](CProgressDlg& p) { QTest::keyClick(p.GetSafeHwnd(), Qt::Key_Escape); },
        [](CProgressDlg& p) { p.GetSafeHwnd()->close(); },
    };
    for (const auto& stop : ways) {
        // Files from the previous round are removed so both rounds start alike.
        for (const char* f : {"a.png", "b.png", "s_a.png", "s_b.png"})
            fs::remove(Host(f));
        Picture("a.png", 20, 20, "PNG");
        Picture("b.png", 20, 20, "PNG");
        // An existing s_a.png brings the overwrite question for the first picture, and the stop
        // request is made while it is open.
        Picture("s_a.png", 5, 5, "PNG");
        m_messages.clear();
        Controls("CheckBoxUsePrefix=1\nEditPrefix=s_");
        // The question for the first picture: the user closes the window
        // meanwhile; it stays until the worker is done with it.
        bool stillOpen = false;
        m_onMessage = [&](const MessageBoxRequest&) {
            stop(*m_progress);
            // Right after the request, the window is still showing and KeepGoing is already false.
            stillOpen = m_progress->IsWindowVisible() && !m_progress->KeepGoing();
            return IDYES;
        };
        // Reset so the second round cannot pass on the first round's value.
        m_steps = -1;
        Run({"a.png", "b.png"}, [](CResampleDlg& d) { TypePercent(d, "50"); });
        EXPECT_TRUE(stillOpen);
        EXPECT_EQ(m_messages.size(), 1u);
        // Answering Yes still saves the first picture; the stop takes effect before b.png.
        EXPECT_EQ(Size("s_a.png"), "10x10");
        EXPECT_FALSE(Exists("s_b.png"));
        // The window went by itself: OK was never seen enabled.
        EXPECT_EQ(m_steps, -1);
        EXPECT_EQ(m_rowsAfter, 0);
    }
}

TEST_F(ResampleJob, EnterDoesNotCloseTheWindowWhileTheJobRuns)
{
    Controls("CheckBoxUsePrefix=1\nEditPrefix=s_");
    Picture("a.png", 20, 20, "PNG");
    Picture("s_a.png", 5, 5, "PNG");
    bool stillOpen = false;
    m_onMessage = [&](const MessageBoxRequest&) {
        // Both a command and the Return key are sent while the question is open; the window must
        // stay visible with the job still going.
        m_progress->SendCommand(IDOK);
        QTest::keyClick(m_progress->GetSafeHwnd(), Qt::Key_Return);
        stillOpen = m_progress->IsWindowVisible() && m_progress->KeepGoing();
        return IDYES;
    };
    Run({"a.png"}, [](CResampleDlg& d) { TypePercent(d, "50"); });
    EXPECT_TRUE(stillOpen);
    // The job then finishes normally, and OK is pressed with the bar at one step.
    EXPECT_EQ(m_steps, 1);
}

TEST_F(ResampleJob, TheSizeChosenDuringAJobIsInTheFileAfterTheMainWindowCloses)
{
    Picture("a.png", 20, 20, "PNG");
    Controls("CheckBoxUsePrefix=1\nEditPrefix=s_");
    // The main window is closed with Escape rather than EndDialog.
    Run({"a.png"}, [](CResampleDlg& d) { TypePercent(d, "25"); }, "C:\\pics", true);
    std::string ini = m_dir.Read("moravel.ini");
    // The percent choice is written as ResampleSizeType=1, with 25 in six-decimal form and zero
    // pixel sizes, and the main window's section is kept.
    EXPECT_NE(ini.find("[Resample]\r\nHeightPixel=0\r\nWidthPixel=0\r\nPercentOfOriginal=25.000000\r\n"
                       "ResampleSizeType=1\r\n"),
              std::string::npos)
        << ini;
    EXPECT_NE(ini.find("[MainWindow]"), std::string::npos);
}

} // namespace
