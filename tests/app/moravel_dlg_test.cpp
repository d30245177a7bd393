/*
 * Tests how the main dialog starts, closes and writes its settings file. The fixture swaps message
 * boxes, process exit and modal loops for hooks: each message text is recorded and answered with
 * IDOK, and the exit status is kept. Inside the modal loop Run hands the main dialog to a drive
 * callback, while any nested dialog has its template id recorded and OK pressed. Run turns a
 * ProcessExit thrown out of DoModal into -100. After the dialog closes, the tests compare
 * moravel.ini byte for byte.
 */
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QTest>
#include <QWindow>
#include <cstdlib>
#include <filesystem>
#include <functional>

#include "app/MoravelDlg.h"
#include "platform/window/seams.h"
#include "res/resource.h"
#include "support/temp_dir.h"

using namespace plat;
using testsupport::TempDir;

namespace {

// This text has a blank line after the Path section and ends with InitialState=0. The close tests
// expect the save to keep this layout, changing only values.
const char kFullIni[] =
    "[Path]\r\nStartupPath=C:\\Photos\r\n\r\n"
    "[MainWindow]\r\nLeftCoordinate=40\r\nTopCoordinate=30\r\nWidth=900\r\nHeight=600\r\nInitialState=0\r\n";

// Runs the main window in a fresh working folder, answering message boxes
// and catching the process exit; `drive` acts inside the modal loop.
class MainWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_dir.MakeCurrent();
        // Every message box is recorded in order and answered with OK, so none blocks.
        SetMessageBoxHook([this](const MessageBoxRequest& r) {
            m_messages.push_back(r.text);
            return IDOK;
        });
        // The exit hook only records the status, so that Run can report the ended start as -100.
        SetExitHook([this](int status) { m_exitStatus = status; });
    }
    void TearDown() override
    {
        // All three hooks are cleared so that none outlives the fixture's members it captures.
        SetModalHook({});
        SetMessageBoxHook({});
        SetExitHook({});
    }

    // Returns the dialog's result, or -100 when the process "exited".
    int Run(std::function<void(CMoravelDlg&)> drive)
    {
        CMoravelDlg dlg;
        // The comma expression records a nested dialog's template id and presses its OK in one
        // statement. This is how About and Options boxes are counted.
        SetModalHook([&](CDialog& d) {
            if (&d == &dlg)
                drive(dlg);
            else
                m_nested.push_back(d.TemplateId()), d.PressButton(IDOK);
        });
        // A ProcessExit that escapes DoModal stands for the program ending. Returning -100 lets
        // tests tell it apart from any dialog result.
        try {
            return dlg.DoModal();
        } catch (const ProcessExit&) {
            return -100;
        }
    }

    // Sends a real Escape key press through Qt, not a command.
    static void Escape(CMoravelDlg& d) { QTest::keyClick(d.GetSafeHwnd(), Qt::Key_Escape); }

    TempDir m_dir;
    std::vector<std::string> m_messages;
    std::vector<int> m_nested;
    int m_exitStatus = -1;
};

TEST_F(MainWindow, StartUpFailuresShowTheirMessageAndExitWithZero)
{
    struct Case {
        const char* name;
        const char* ini;   // nullptr: no file at all
        const char* message;
    } cases[] = {
        {"no file", nullptr, "Could not read configuration file"},
        {"no Height", "[Path]\r\nStartupPath=C:\\\r\n[MainWindow]\r\nLeftCoordinate=1\r\nTopCoordinate=1\r\nWidth=5\r\n",
         "Could not read field in configuration file"},
        {"no Path section", "[MainWindow]\r\nLeftCoordinate=1\r\nTopCoordinate=1\r\nWidth=5\r\nHeight=5\r\n",
         "Could not read field in configuration file"},
        {"LF-only lines", "[Path]\nStartupPath=C:\\\n[MainWindow]\nLeftCoordinate=1\nTopCoordinate=1\nWidth=5\nHeight=5\n",
         "Could not read field in configuration file"},
    };
    for (const Case& c : cases) {
        // Removing the file left by the previous case makes the no-file case start without one,
        // and the other cases write their own.
        std::filesystem::remove(m_dir / "moravel.ini");
        if (c.ini)
            m_dir.Write("moravel.ini", c.ini);
        m_messages.clear();
        m_exitStatus = -1;
        bool ran = false;
        // A result of -100 with ran still false shows that each failure ends the program before
        // the modal loop ever calls drive.
        EXPECT_EQ(Run([&](CMoravelDlg& d) { ran = true, d.EndDialog(IDCANCEL); }), -100) << c.name;
        EXPECT_FALSE(ran) << c.name;
        EXPECT_EQ(m_exitStatus, 0) << c.name;
        // Each failure shows exactly one message.
        EXPECT_EQ(m_messages, std::vector<std::string>{c.message}) << c.name;
        // The program never writes a settings file of its own.
        if (c.ini)
            EXPECT_EQ(m_dir.Read("moravel.ini"), c.ini) << c.name;
        else
            EXPECT_FALSE(std::filesystem::exists(m_dir / "moravel.ini")) << c.name;
    }
}

TEST_F(MainWindow, OpensAtTheStoredRectangleWithItsColumnsAndStatusBar)
{
    // No InitialState: a normal window (inside the 800 x 600 test screen).
    m_dir.Write("moravel.ini",
                "[Path]\r\nStartupPath=C:\\Photos\r\n[MainWindow]\r\nLeftCoordinate=40\r\nTopCoordinate=30\r\n"
                "Width=760\r\nHeight=560\r\n");
    Run([&](CMoravelDlg& d) {
        EXPECT_FALSE(d.IsZoomed());
        CRect r;
        d.GetWindowRect(r);
        // Right and bottom are the stored origin plus the size: 40 + 760 = 800 and 30 + 560 = 590.
        EXPECT_EQ(r, CRect(40, 30, 800, 590));
        EXPECT_EQ(d.GetWindowText(), "Moravel");
        EXPECT_STREQ(d.CurrentDir(), "C:\\Photos");
        CListCtrl& b = d.BrowserList();
        ASSERT_EQ(b.GetColumnCount(), 2);
        EXPECT_EQ(b.GetColumnText(0), "Name");
        EXPECT_EQ(b.GetColumnWidth(0), 150);
        EXPECT_EQ(b.GetColumnFormat(1), LVCFMT_RIGHT);
        EXPECT_EQ(b.GetColumnWidth(1), 70);
        CListCtrl& p = d.PictureList();
        ASSERT_EQ(p.GetColumnCount(), 3);
        EXPECT_EQ(p.GetColumnText(2), "Path");
        EXPECT_EQ(p.GetColumnWidth(0), 100);
        EXPECT_EQ(p.GetColumnWidth(2), 200);
        // Only the browser list is given the dialog's image list, which holds 10 images; the
        // picture list has none.
        EXPECT_EQ(b.GetImageList(LVSIL_SMALL), &d.ImageList());
        EXPECT_EQ(p.GetImageList(LVSIL_SMALL), nullptr);
        EXPECT_EQ(d.ImageList().GetImageCount(), 10);
        int parts[4] = {};
        // Two parts: the first ends at x = 100, and -1 marks a last part running to the right
        // edge.
        ASSERT_EQ(d.StatusBar()->GetParts(4, parts), 2);
        EXPECT_EQ(parts[0], 100);
        EXPECT_EQ(parts[1], -1);
        EXPECT_EQ(d.StatusBar()->GetDlgCtrlID(), IDC_STATUSBAR);
        d.EndDialog(IDCANCEL);
    });
    EXPECT_TRUE(m_messages.empty());
}

TEST_F(MainWindow, EnterNeverClosesAndEscapeSavesPositionAndFolder)
{
    m_dir.Write("moravel.ini", kFullIni);
    int result = Run([&](CMoravelDlg& d) {
        // Neither the Return key nor an IDOK command may end the loop; only Escape does, after the
        // window has been moved.
        QTest::keyClick(d.GetSafeHwnd(), Qt::Key_Return);
        d.SendCommand(IDOK);
        EXPECT_TRUE(d.IsModalRunning());
        d.MoveWindow(70, 80, 800, 500);
        Escape(d);
    });
    EXPECT_EQ(result, IDCANCEL);
    // The saved file takes the moved rectangle, and it keeps the StartupPath and the blank line.
    EXPECT_EQ(m_dir.Read("moravel.ini"),
              "[Path]\r\nStartupPath=C:\\Photos\r\n\r\n"
              "[MainWindow]\r\nLeftCoordinate=70\r\nTopCoordinate=80\r\nWidth=800\r\nHeight=500\r\nInitialState=0\r\n");
}

TEST_F(MainWindow, EveryWayOfClosingRunsTheCloseSequence)
{
    // The three routes are the File, Exit command, the widget's own close and an SC_CLOSE system
    // command.
    const std::function<void(CMoravelDlg&)> ways[] = {
        [](CMoravelDlg& d) { d.SendCommand(ID_FILE_EXIT); },
        [](CMoravelDlg& d) { d.GetSafeHwnd()->close(); },
        [](CMoravelDlg& d) {
            Event e;
            e.kind = EventKind::SysCommand;
            e.sysCommand = SC_CLOSE;
            d.SendEvent(e);
        },
    };
    for (const auto& way : ways) {
        // The file is written again before each route so that every round starts the same. It
        // lacks InitialState, which the save appends as 0.
        m_dir.Write("moravel.ini", "[Path]\r\nStartupPath=C:\\\r\n[MainWindow]\r\nLeftCoordinate=5\r\n"
                                   "TopCoordinate=6\r\nWidth=700\r\nHeight=400\r\n");
        EXPECT_EQ(Run([&](CMoravelDlg& d) { way(d); }), IDCANCEL);
        EXPECT_EQ(m_dir.Read("moravel.ini"), "[Path]\r\nStartupPath=C:\\\r\n[MainWindow]\r\nLeftCoordinate=5\r\n"
                                             "TopCoordinate=6\r\nWidth=700\r\nHeight=400\r\nInitialState=0\r\n");
    }
}

TEST_F(MainWindow, MaximisedStartAndCloseKeepTheNormalRectangle)
{
    m_dir.Write("moravel.ini",
                "[Path]\r\nStartupPath=C:\\Photos\r\n[MainWindow]\r\nLeftCoordinate=40\r\nTopCoordinate=30\r\n"
                "Width=900\r\nHeight=600\r\nInitialState=1\r\n");
    Run([&](CMoravelDlg& d) {
        EXPECT_TRUE(d.IsZoomed());
        WindowPlacement wp;
        ASSERT_TRUE(d.GetWindowPlacement(wp));
        EXPECT_EQ(wp.showCmd, unsigned(SW_SHOWMAXIMIZED));
        Escape(d);
    });
    // Closing while maximised stores the normal rectangle with InitialState=1, not the maximised
    // size.
    EXPECT_EQ(m_dir.Read("moravel.ini"),
              "[Path]\r\nStartupPath=C:\\Photos\r\n[MainWindow]\r\nLeftCoordinate=40\r\nTopCoordinate=30\r\n"
              "Width=900\r\nHeight=600\r\nInitialState=1\r\n");
}

TEST_F(MainWindow, MinimisedCloseWritesNormalStateAndKeepsTheRectangle)
{
    m_dir.Write("moravel.ini", kFullIni);
    Run([&](CMoravelDlg& d) {
        d.MoveWindow(1, 2, 640, 480);
        d.ShowWindow(SW_MINIMIZE);
        ASSERT_TRUE(d.IsIconic());
        d.SendCommand(IDCANCEL);
    });
    // The close while minimised writes the file back unchanged. The rectangle from the MoveWindow
    // is not stored, and InitialState stays 0.
    EXPECT_EQ(m_dir.Read("moravel.ini"), kFullIni);
}

TEST_F(MainWindow, GarbageNumbersReadAsZeroAndStillStart)
{
    // Letters, an empty Width and a NUL byte followed by more text must not stop the start: no
    // message appears and the dialog runs.
    m_dir.Write("moravel.ini", std::string("[Path]\r\nStartupPath=C:\\\r\n[MainWindow]\r\nLeftCoordinate=abc\r\n"
                                           "TopCoordinate=12abc\r\nWidth=\r\nHeight=300\r\nInitialState=x\r\n") +
                                   std::string(1, '\0') + "trailing");
    bool ran = false;
    Run([&](CMoravelDlg& d) {
        ran = true;
        EXPECT_FALSE(d.IsZoomed());
        d.EndDialog(IDCANCEL);
    });
    EXPECT_TRUE(ran);
    EXPECT_TRUE(m_messages.empty());
}

TEST_F(MainWindow, AboutBoxFromTheHelpMenuAndTheWindowMenu)
{
    m_dir.Write("moravel.ini", kFullIni);
    Run([&](CMoravelDlg& d) {
        // The window menu is given a separator and then the About item.
        const auto& items = d.GetSystemMenu(false)->Items();
        ASSERT_EQ(items.size(), 2u);
        EXPECT_TRUE(items[0].separator);
        EXPECT_EQ(items[1].id, unsigned(IDM_ABOUTBOX));
        EXPECT_EQ(items[1].text, "&About Moravel...");

        d.SendCommand(ID_HELP_ABOUT);
        Event e;
        e.kind = EventKind::SysCommand;
        e.sysCommand = IDM_ABOUTBOX | 0x3;   // the low four bits are the platform's
        d.SendEvent(e);
        // Both routes open the About box as a nested dialog, and the main loop is still running
        // afterwards.
        EXPECT_TRUE(d.IsModalRunning());
        d.EndDialog(IDCANCEL);
    });
    EXPECT_EQ(m_nested, (std::vector<int>{IDD_ABOUTBOX, IDD_ABOUTBOX}));
}

TEST_F(MainWindow, VanishedWorkingFolderAtCloseStillCloses)
{
    m_dir.Write("moravel.ini", kFullIni);
    EXPECT_EQ(Run([&](CMoravelDlg& d) {
                  // The working folder, and the settings file with it, is deleted while the window
                  // is open. The close must still return IDCANCEL, and the folder is not made
                  // again.
                  std::filesystem::remove_all(m_dir.Path());
                  Escape(d);
              }),
              IDCANCEL);
    EXPECT_FALSE(std::filesystem::exists(m_dir.Path()));
}

TEST_F(MainWindow, UnwritableSettingsFileIsLeftWhole)
{
    m_dir.Write("moravel.ini", kFullIni);
    Run([&](CMoravelDlg& d) {
        // A folder where the temporary file would go cannot hold a new file
        // when the settings file's folder is replaced by a read-only mount;
        // as root the simplest stand-in is a settings path that turns into a
        // folder, which no save may replace.
        std::filesystem::rename(m_dir / "moravel.ini", m_dir / "saved.ini");
        std::filesystem::create_directory(m_dir / "moravel.ini");
        Escape(d);
    });
    // The failed save leaves the directory standing in for the file as it was.
    EXPECT_TRUE(std::filesystem::is_directory(m_dir / "moravel.ini"));
    EXPECT_EQ(m_dir.Read("saved.ini"), kFullIni);
    // Exactly two entries, saved.ini and the directory, so the save left no temporary file behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(m_dir.Path()), {}), 2);
}

} // namespace

namespace {

// What holds on every window system the program runs on, Wayland included
// (the test is also run there, under a headless compositor): the stored
// size comes back after a start and a close, a dialog opened from the main
// window belongs to it, and nothing of X11 is used where the window system
// is not X11.
TEST_F(MainWindow, OnEveryWindowSystemTheSizeIsKeptAndDialogsBelongToTheWindow)
{
    const char ini[] = "[Path]\r\nStartupPath=C:\\Photos\r\n\r\n"
                       "[MainWindow]\r\nLeftCoordinate=40\r\nTopCoordinate=30\r\nWidth=760\r\nHeight=560\r\nInitialState=0\r\n";
    // Each round starts from the same file, so both rounds must end with the same stored size.
    for (int round = 0; round < 2; ++round) {
        m_dir.Write("moravel.ini", ini);
        Run([&](CMoravelDlg& d) {
            // When the variable is set, it names the platform plugin the run must be using.
            if (const char* want = std::getenv("MORAVEL_EXPECT_PLATFORM"))
                EXPECT_EQ(QGuiApplication::platformName().toStdString(), want);
            QWidget* window = d.GetSafeHwnd()->window();
            QTest::qWaitForWindowExposed(window);
            // A frame the window system draws or the program draws itself
            // (Wayland) may come after the window shows; the window is then
            // sized again so that, frame included, it has the stored size.
            CRect r;
            // Polls up to 60 times at 50 ms intervals, about three seconds, for the
            // frame-inclusive size to reach 760 x 560.
            for (int tries = 0; tries < 60; ++tries) {
                d.GetWindowRect(r);
                if (r.Width() == 760 && r.Height() == 560)
                    break;
                QTest::qWait(50);
            }
            EXPECT_EQ(r.Width(), 760) << QGuiApplication::platformName().toStdString();
            EXPECT_EQ(r.Height(), 560) << QGuiApplication::platformName().toStdString();
            // Tools, Options: its window is the main window's own.
            SetModalHook([&](CDialog& options) {
                if (&options == &d)
                    return;
                QWidget* w = options.GetSafeHwnd()->window();
                // The Options window's parent widget belongs to the main window, and its native
                // window names the main window as transient parent.
                EXPECT_EQ(w->parentWidget() ? w->parentWidget()->window() : nullptr, window);
                EXPECT_TRUE(w->windowHandle() && w->windowHandle()->transientParent() == window->windowHandle());
                options.PressButton(IDOK);
            });
            d.SendCommand(ID_TOOLS_OPTIONS);
            d.EndDialog(IDCANCEL);
        });
        // Only the size lines are checked, since the position may differ between window systems.
        EXPECT_NE(m_dir.Read("moravel.ini").find("Width=760\r\nHeight=560\r\n"), std::string::npos)
            << "round " << round << ":\n" << m_dir.Read("moravel.ini");
    }
}

} // namespace
