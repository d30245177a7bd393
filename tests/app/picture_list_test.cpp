#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>

#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>
#include <QTest>
#include <QTimer>
#include <QTreeView>

#include "app/PreviewPlacement.h"
#include "imagekit/internal/codec.h"
#include "browser_fixture.h"

namespace browsertest {
namespace {

TEST(PreviewPlacement, NeverEnlargedReducedToFitAndCentred)
{
    // A 400 x 200 frame whose top-left corner is at (10, 20).
    const CRect frame(10, 20, 410, 220);
    struct Case {
        const char* what;
        int w, h;
        CRect drawn;
    } cases[] = {
        {"smaller both ways", 100, 50, CRect(160, 95, 260, 145)},
        {"one pixel short each way", 399, 199, CRect(10, 20, 409, 219)},
        {"too tall only", 100, 400, CRect(185, 20, 235, 220)},
        {"too wide only", 800, 100, CRect(10, 95, 410, 145)},
        {"too big both ways", 800, 800, CRect(110, 20, 310, 220)},
        {"as wide, lower", 400, 100, CRect(10, 70, 410, 170)},
        {"as tall, narrower", 100, 200, CRect(160, 20, 260, 220)},
        {"the frame's size", 400, 200, CRect(10, 20, 410, 220)},
        {"truncated, not rounded", 1200, 700, CRect(38, 20, 380, 220)},
        {"no picture area", 0, 50, CRect()},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PlacePreview(frame, c.w, c.h), c.drawn) << c.what;

    // A frame squeezed to nothing draws nothing, never the picture's own size.
    for (CRect squeezed : {CRect(10, 20, 10, 220), CRect(10, 20, 410, 20), CRect(10, 20, 5, 10)})
        for (int size : {1, 100, 1000})
            EXPECT_TRUE(PlacePreview(squeezed, size, size).IsRectEmpty());
}

TEST_F(BrowserWindow, AddCopiesSelectedRowsOnceWhateverTheirCase)
{
    fs::create_directories(m_machine / "c/Photos/Sub");
    fs::create_directories(m_machine / "c/Other");
    m_machine.Write("c/Photos/a.jpg", std::string(2500, 'x'));
    m_machine.Write("c/Photos/b.png", "x");
    m_machine.Write("c/Other/A.JPG", "x");
    m_machine.Write("c/Other/c.gif", "x");
    Run("C:\\Photos", [&](CMoravelDlg& d) {
        CListCtrl& browser = d.BrowserList();
        CListCtrl& pictures = d.PictureList();
        d.PressButton(IDC_BUTTON_ADD);   // nothing selected: nothing happens
        EXPECT_EQ(pictures.GetItemCount(), 0);

        Select(browser, {FindRow(browser, "a.jpg"), FindRow(browser, "Sub")});
        d.PressButton(IDC_BUTTON_ADD);
        d.PressButton(IDC_BUTTON_ADD);   // the same rows again: one message each
        EXPECT_EQ(browser.GetSelectedCount(), 2u);   // Add leaves the selection alone

        DoubleClick(d, FindRow(browser, ".."));
        DoubleClick(d, FindRow(browser, "Other"));
        Select(browser, {FindRow(browser, "A.JPG"), FindRow(browser, "c.gif")});
        d.PressButton(IDC_BUTTON_ADD);

        EXPECT_EQ(Rows(pictures), (std::vector<std::string>{"Sub||C:\\Photos", "a.jpg|     2KB|C:\\Photos",
                                                            "c.gif|     0KB|C:\\Other"}));
    });
    EXPECT_EQ(Texts(), (std::vector<std::string>{"Sub is already added to list.", "a.jpg is already added to list.",
                                                 "A.JPG is already added to list."}));
}

// Paths named at start (a file manager's Open With): the browser opens the
// first one's folder, pictures join the list as Add adds them, and what is
// not a picture is named in one message.
TEST_F(BrowserWindow, PathsNamedAtStartOpenTheirFolderAndAddTheirPictures)
{
    fs::create_directories(m_machine / "c/Other");
    fs::create_directories(m_machine / "c/Photos/sub");
    m_machine.Write("c/Photos/a.jpg", std::string(2500, 'x'));
    m_machine.Write("c/Photos/B.PNG", "12345");
    m_machine.Write("c/Photos/notes.txt", "12345");
    m_machine.Write("c/Other/A.JPG", "12345");
    m_machine.Write("c/Other/c.gif", "12345");
    ASSERT_EQ(mkfifo((m_machine / "c/Other/pipe.png").c_str(), 0600), 0);
    const std::string photos = m_machine / "c/Photos", other = m_machine / "c/Other";
    const struct {
        const char* what;
        std::vector<std::string> named;
        std::string folder;
        std::vector<std::string> rows;
        std::vector<std::string> messages;
    } cases[] = {
        {"pictures of two folders, a duplicate name and things that are no pictures",
         {photos + "/a.jpg", photos + "/notes.txt", other + "/A.JPG", other + "/./c.gif", photos + "/B.PNG",
          photos + "/gone.png", other + "/pipe.png", photos + "/sub"},
         "C:\\Photos",
         {"a.jpg|     2KB|C:\\Photos", "c.gif|     0KB|C:\\Other", "B.PNG|     0KB|C:\\Photos"},
         {"A.JPG is already added to list.",
          "These were not added to the list, as they are not picture files:\n\n" + photos + "/notes.txt\n" +
              photos + "/gone.png\n" + other + "/pipe.png\n" + photos + "/sub"}},
        {"a folder alone", {other + "/"}, "C:\\Other", {}, {}},
        {"a relative name", {fs::relative(other + "/c.gif", m_work.Path()).string()}, "C:\\Other", {"c.gif|     0KB|C:\\Other"}, {}},
        {"the root folder", {m_machine / "c"}, "C:", {}, {}},
        {"a missing file alone", {other + "/none.jpg"}, "C:\\Other", {},
         {"This was not added to the list, as it is not a picture file:\n\n" + other + "/none.jpg"}},
    };
    for (const auto& c : cases) {
        m_messages.clear();
        Run("C:\\Photos\\sub", [&](CMoravelDlg& d) {
            EXPECT_STREQ(d.CurrentDir(), c.folder.c_str()) << c.what;
            EXPECT_EQ(Rows(d.PictureList()), c.rows) << c.what;
        }, c.named);
        std::vector<std::string> texts;
        for (const Message& m : m_messages)
            texts.push_back(m.text);
        EXPECT_EQ(texts, c.messages) << c.what;
    }
}

// Files dropped from a file manager: onto the picture list they are added
// as Add adds them, with one message naming what is no picture; onto the
// browser they open their folder.
TEST_F(BrowserWindow, DroppedFilesAreAddedOrOpened)
{
    fs::create_directories(m_machine / "c/Other");
    m_machine.Write("c/Photos/a.jpg", "12345");
    m_machine.Write("c/Photos/notes.txt", "12345");
    m_machine.Write("c/Other/B.PNG", "12345");
    m_machine.Write("c/Other/a.JPG", "12345");
    const std::string photos = m_machine / "c/Photos", other = m_machine / "c/Other";
    auto drop = [](CListCtrl& list, const std::vector<std::string>& paths) {
        auto* data = new QMimeData;
        QList<QUrl> urls;
        for (const std::string& p : paths)
            urls.push_back(QUrl::fromLocalFile(QString::fromStdString(p)));
        data->setUrls(urls);
        QWidget* viewport = static_cast<QTreeView*>(list.GetSafeHwnd())->viewport();
        const QPointF at(viewport->width() / 2.0, viewport->height() / 2.0);
        QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(viewport, &enter);
        EXPECT_TRUE(enter.isAccepted());
        QDropEvent dropped(at, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(viewport, &dropped);
        EXPECT_TRUE(dropped.isAccepted());
        EXPECT_EQ(dropped.dropAction(), Qt::CopyAction) << "dropped files are never moved";
        QCoreApplication::processEvents();
        delete data;
    };
    Run("C:\\Photos", [&](CMoravelDlg& d) {
        drop(d.PictureList(), {photos + "/a.jpg", photos + "/notes.txt", other + "/B.PNG", other + "/a.JPG"});
        EXPECT_EQ(Rows(d.PictureList()),
                  (std::vector<std::string>{"a.jpg|     0KB|C:\\Photos", "B.PNG|     0KB|C:\\Other"}));
        ASSERT_EQ(m_messages.size(), 2u);
        EXPECT_EQ(m_messages[0].text, "a.JPG is already added to list.");
        EXPECT_EQ(m_messages[1].text,
                  "This was not added to the list, as it is not a picture file:\n\n" + photos + "/notes.txt");
        // A folder is no picture, even alone.
        drop(d.PictureList(), {other});
        ASSERT_EQ(m_messages.size(), 3u);
        EXPECT_EQ(m_messages[2].text, "This was not added to the list, as it is not a picture file:\n\n" + other);
        EXPECT_EQ(d.PictureList().GetItemCount(), 2);

        drop(d.BrowserList(), {other});
        EXPECT_STREQ(d.CurrentDir(), "C:\\Other");
        EXPECT_GE(FindRow(d.BrowserList(), "B.PNG"), 0);
        drop(d.BrowserList(), {photos + "/a.jpg"});
        EXPECT_STREQ(d.CurrentDir(), "C:\\Photos");
        EXPECT_EQ(m_messages.size(), 3u);
    });
}

TEST_F(BrowserWindow, DelRemovesEverySelectedRowAndNothingElse)
{
    for (const char* f : {"1.png", "2.png", "3.png", "4.png", "5.png"})
        m_machine.Write(std::string("c/Photos/") + f, "x");
    Picture("c/Photos/6.png", 8, 8);
    Run("C:\\Photos", [&](CMoravelDlg& d) {
        CListCtrl& browser = d.BrowserList();
        CListCtrl& pictures = d.PictureList();
        Select(browser, {1, 2, 3, 4, 5});
        d.PressButton(IDC_BUTTON_ADD);
        Show(d, FindRow(browser, "6.png"));
        ASSERT_NE(d.Preview(), nullptr);
        Select(pictures, {0, 2, 4});
        d.PressButton(IDC_BUTTON_DEL);
        EXPECT_EQ(Rows(pictures), (std::vector<std::string>{"2.png|     0KB|C:\\Photos", "4.png|     0KB|C:\\Photos"}));
        EXPECT_EQ(pictures.GetSelectedCount(), 0u);
        EXPECT_NE(d.Preview(), nullptr);
        EXPECT_EQ(browser.GetItemCount(), 1 + 6 + 4);
        d.PressButton(IDC_BUTTON_DEL);   // nothing selected
        EXPECT_EQ(pictures.GetItemCount(), 2);
    });
}

TEST_F(BrowserWindow, ClickPreviewsPictureRowsOnly)
{
    fs::create_directories(m_machine / "c/Photos/Folder");
    Picture("c/Photos/wide.png", 640, 480);
    Picture("c/Photos/small.bmp", 30, 20, Qt::blue, "BMP");
    Run("C:\\Photos", [&](CMoravelDlg& d) {
        CListCtrl& list = d.BrowserList();
        Show(d, FindRow(list, "wide.png"));
        ASSERT_NE(d.Preview(), nullptr);
        EXPECT_EQ(d.PreviewSize().width, 640);
        EXPECT_STREQ(d.PreviewPath(), "C:\\Photos\\wide.png");
        d.GetSafeHwnd()->grab();   // one paint sets the status texts
        EXPECT_EQ(d.StatusBar()->GetText(0), "(640x480)");
        EXPECT_EQ(d.StatusBar()->GetText(1), "C:\\Photos\\wide.png");

        // Folder, parent and drive rows, and no row at all, leave it as it was.
        const CxImage* shown = d.Preview();
        for (const char* row : {"Folder", "..", "C:"}) {
            Show(d, FindRow(list, row));
            EXPECT_EQ(d.Preview(), shown) << row;
            EXPECT_STREQ(d.PreviewPath(), "C:\\Photos\\wide.png") << row;
        }
        list.SetSelectionMark(-1);
        Notify(d, NM_CLICK);
        EXPECT_EQ(d.Preview(), shown);

        // Leaving the folder keeps the preview too.
        DoubleClick(d, FindRow(list, "Folder"));
        EXPECT_EQ(d.Preview(), shown);
    });
    EXPECT_TRUE(m_messages.empty());
}

TEST_F(BrowserWindow, UpAndDownMoveTheMarkWithinTheListAndPreview)
{
    Picture("c/Photos/a.png", 11, 11);
    Picture("c/Photos/b.png", 22, 22);
    Run("C:\\Photos", [&](CMoravelDlg& d) {
        CListCtrl& list = d.BrowserList();
        const int last = list.GetItemCount() - 1;   // the last drive
        struct Step {
            int mark;       // before the key
            int key;
            int markAfter;
            unsigned width;   // of the preview afterwards, 0 for none yet
        } steps[] = {
            {-1, VK_UP, -1, 0},   // nothing marked: Up does nothing
            {-1, VK_DOWN, 0, 0},  // Down marks the first row, ".."
            {0, VK_DOWN, 1, 11},
            {1, VK_DOWN, 2, 22},
            {2, VK_UP, 1, 11},
            {0, VK_UP, 0, 11},    // the first row stays marked
            {last, VK_DOWN, last, 11},   // so does the last, a drive: nothing happens
            {last, VK_DELETE + 1, last, 11},   // other keys are ignored
        };
        for (const Step& s : steps) {
            list.SetSelectionMark(s.mark);
            KeyAndShow(d, s.key);
            EXPECT_EQ(list.GetSelectionMark(), s.markAfter) << s.mark << " key " << s.key;
            EXPECT_EQ(d.Preview() ? unsigned(d.PreviewSize().width) : 0u, s.width) << s.mark << " key " << s.key;
        }
        // Through the real list: the key moves the list's own focus as well.
        auto* view = dynamic_cast<QTreeView*>(list.GetSafeHwnd());
        ASSERT_NE(view, nullptr);
        view->setCurrentIndex(view->model()->index(1, 0));
        ASSERT_EQ(list.GetSelectionMark(), 1);
        QTest::keyClick(view, Qt::Key_Down);
        WaitForPreview(d);
        EXPECT_EQ(list.GetSelectionMark(), 2);
        EXPECT_EQ(d.PreviewSize().width, 22);
    });

    // Without drive rows the last row is a picture: Down there loads it again.
    SetDriveTable({{'C', m_machine / "c", DriveType::RamDisk, {}}});
    Run("C:\\Photos", [&](CMoravelDlg& d) {
        CListCtrl& list = d.BrowserList();
        ASSERT_EQ(list.GetItemCount(), 3);
        list.SetSelectionMark(2);
        KeyAndShow(d, VK_DOWN);
        ASSERT_NE(d.Preview(), nullptr);
        EXPECT_EQ(d.PreviewSize().width, 22);
        Picture("c/Photos/b.png", 33, 33);
        KeyAndShow(d, VK_DOWN);
        EXPECT_EQ(list.GetSelectionMark(), 2);
        ASSERT_NE(d.Preview(), nullptr);
        EXPECT_EQ(d.PreviewSize().width, 33);
    });
    EXPECT_TRUE(m_messages.empty());
}

TEST_F(BrowserWindow, PreviewFailuresKeepWhatTheWindowShows)
{
    Picture("c/Photos/good.png", 40, 30);
    m_machine.Write("c/Photos/movie.mng", "x");
    m_machine.Write("c/Photos/broken.png", "this is no PNG");
    m_machine.Write("c/Photos/gone.gif", "x");
    Run("C:\\Photos", [&](CMoravelDlg& d) {
        CListCtrl& list = d.BrowserList();
        Show(d, FindRow(list, "good.png"));
        ASSERT_NE(d.Preview(), nullptr);
        const CxImage* good = d.Preview();
        d.GetSafeHwnd()->grab();   // a paint: the status bar names good.png

        // No format for the extension: the picture and its path both stay.
        Show(d, FindRow(list, "movie.mng"));
        EXPECT_EQ(d.Preview(), good);
        EXPECT_STREQ(d.PreviewPath(), "C:\\Photos\\good.png");
        ASSERT_EQ(m_messages.size(), 1u);
        EXPECT_EQ(m_messages[0].text, "The extension of C:\\Photos\\movie.mng is not a known image type");

        // The kit cannot read it: its message, and no preview.
        Show(d, FindRow(list, "broken.png"));
        EXPECT_EQ(d.Preview(), nullptr);
        ASSERT_EQ(m_messages.size(), 2u);
        EXPECT_FALSE(m_messages[1].text.empty());
        d.GetSafeHwnd()->grab();
        EXPECT_EQ(d.StatusBar()->GetText(1), "C:\\Photos\\good.png");   // the last texts stay

        // Vanished between listing and click.
        fs::remove(m_machine / "c/Photos/gone.gif");
        Show(d, FindRow(list, "gone.gif"));
        EXPECT_EQ(d.Preview(), nullptr);
        ASSERT_EQ(m_messages.size(), 3u);
        EXPECT_EQ(m_messages[2].text, "Could not open file:\nC:\\Photos\\gone.gif\nThe file does not exist.");

        // Replaced by a pipe with no writer after the listing: refused at
        // once, never waited on.
        fs::remove(m_machine / "c/Photos/good.png");
        ASSERT_EQ(mkfifo((m_machine / "c/Photos/good.png").c_str(), 0600), 0);
        Show(d, FindRow(list, "good.png"));
        EXPECT_EQ(d.Preview(), nullptr);
        ASSERT_EQ(m_messages.size(), 4u);
        EXPECT_EQ(m_messages[3].text,
                  "Could not open file:\nC:\\Photos\\good.png\nIt is not a regular file (a pipe, socket or device).");
    });
}

// A phone picture is shown the way up it was taken: each EXIF orientation
// turns or mirrors the stored pixels, and the status bar gives the size as
// shown. The file itself is left as it is.
TEST_F(BrowserWindow, PreviewShowsThePictureAsItWasTaken)
{
    // Stored: red top left, green top right, blue bottom left, yellow bottom right.
    const QColor red(220, 30, 30), green(30, 200, 30), blue(30, 30, 220), yellow(230, 210, 20);
    kit::Picture stored;
    ASSERT_TRUE(stored.Create(64, 32, 24));
    for (std::uint32_t y = 0; y < 32; ++y)
        for (std::uint32_t x = 0; x < 64; ++x) {
            const bool top = y >= 16, left = x < 32;   // rows count from the bottom
            const QColor c = top ? (left ? red : green) : (left ? blue : yellow);
            std::uint8_t* px = stored.Row(y) + 3 * x;
            px[0] = std::uint8_t(c.blue());
            px[1] = std::uint8_t(c.green());
            px[2] = std::uint8_t(c.red());
        }
    // The preview frame is put at kFrame, 401 x 201 pixels. The picture is
    // smaller both ways, so it keeps its size and is centred, the odd pixel
    // left over on the right and below: 64 x 32 at 320 + 337 / 2 and
    // 200 + 169 / 2, turned a quarter 32 x 64 at 320 + 369 / 2 and 200 + 137 / 2.
    const CRect kFrame(320, 200, 721, 401);
    const CRect wide(488, 284, 552, 316), upright(504, 268, 536, 332);
    const struct {
        int orientation;
        QColor topLeft, topRight, bottomLeft;
        CRect drawn;
    } cases[] = {
        {1, red, green, blue, wide},       {2, green, red, yellow, wide},
        {3, yellow, blue, green, wide},    {4, blue, yellow, red, wide},
        {5, red, blue, green, upright},    {6, blue, red, yellow, upright},
        {7, yellow, green, blue, upright}, {8, green, yellow, red, upright},
    };
    for (const auto& c : cases) {
        // "Exif\0\0", then little-endian TIFF data with one entry: the orientation.
        stored.exif = {'E', 'x', 'i', 'f', 0, 0, 'I', 'I', 42, 0, 8, 0, 0, 0, 1, 0, 0x12, 0x01, 3, 0, 1, 0, 0, 0,
                       std::uint8_t(c.orientation), 0, 0, 0, 0, 0, 0, 0};
        const std::string name = "phone" + std::to_string(c.orientation) + ".jpg";
        std::FILE* f = std::fopen((m_machine / ("c/Photos/" + name)).c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::string error;
        ASSERT_TRUE(kit::EncodeJpeg(stored, f, error)) << error;
        std::fclose(f);
    }
    Run("C:\\Photos", [&](CMoravelDlg& d) {
        d.MoveWindow(10, 10, 900, 600);
        QCoreApplication::processEvents();
        d.GetDlgItem(IDC_PREVIEW)->MoveWindow(kFrame);
        auto near = [](QColor a, QColor b) {
            return std::abs(a.red() - b.red()) < 40 && std::abs(a.green() - b.green()) < 40
                   && std::abs(a.blue() - b.blue()) < 40;
        };
        for (const auto& c : cases) {
            const std::string name = "phone" + std::to_string(c.orientation) + ".jpg";
            Show(d, FindRow(d.BrowserList(), name));
            ASSERT_NE(d.Preview(), nullptr) << name;
            EXPECT_EQ(d.PreviewSize().width, 64) << "the picture itself stays as stored";
            QImage shot = d.ClientWidget()->grab().toImage();
            const CRect& drawn = c.drawn;
            EXPECT_EQ(d.StatusBar()->GetText(0),
                      "(" + std::to_string(drawn.Width()) + "x" + std::to_string(drawn.Height()) + ")")
                << name;
            // The corner pixels, and the ones just outside the top-left corner.
            const int x0 = drawn.left, x1 = drawn.right - 1, y0 = drawn.top, y1 = drawn.bottom - 1;
            EXPECT_TRUE(near(shot.pixelColor(x0, y0), c.topLeft)) << name << " top left";
            EXPECT_TRUE(near(shot.pixelColor(x1, y0), c.topRight)) << name << " top right";
            EXPECT_TRUE(near(shot.pixelColor(x0, y1), c.bottomLeft)) << name << " bottom left";
            EXPECT_FALSE(near(shot.pixelColor(x0 - 1, y0), c.topLeft)) << name << " left of the picture";
            EXPECT_FALSE(near(shot.pixelColor(x0, y0 - 1), c.topLeft)) << name << " above the picture";
        }
    });
    EXPECT_TRUE(m_messages.empty());
}

// The picture is drawn over the frame, centred and reduced; a paint after
// the frame changes size draws it at the new size.
TEST_F(BrowserWindow, PreviewIsDrawnInsideTheFrame)
{
    Picture("c/Photos/green.png", 2000, 100, QColor(0, 200, 0));
    // A 2000 x 100 picture is too wide only: it takes the frame's width and
    // is reduced by the same scale down, centred, both truncated. In 500 x 320
    // the scale is 1/4: 25 pixels high, 300 + (320 - 25) / 2 from the top. In
    // 750 x 320 it is 3/8: 37.5 pixels high, 300 + (320 - 37.5) / 2 from the top.
    // Both frames lie where the layout puts the preview in a 1300 x 700 window.
    const struct {
        CRect frame, drawn;
    } cases[] = {
        {CRect(500, 300, 1000, 620), CRect(500, 447, 1000, 472)},
        {CRect(500, 300, 1250, 620), CRect(500, 441, 1250, 478)},
    };
    Run("C:\\Photos", [&](CMoravelDlg& d) {
        d.MoveWindow(10, 10, 1300, 700);
        QCoreApplication::processEvents();
        Show(d, FindRow(d.BrowserList(), "green.png"));
        for (const auto& c : cases) {
            d.GetDlgItem(IDC_PREVIEW)->MoveWindow(c.frame);
            QImage shot = d.ClientWidget()->grab().toImage();
            const int width = c.frame.Width();
            const int midY = (c.drawn.top + c.drawn.bottom) / 2;
            // The area average may lose a step of the last bit.
            const auto green = [&](int x, int y) {
                const QColor p(shot.pixel(x, y));
                return p.red() == 0 && p.blue() == 0 && std::abs(p.green() - 200) <= 1;
            };
            EXPECT_TRUE(green(c.drawn.left + 3, midY)) << width;
            EXPECT_TRUE(green(c.drawn.right - 3, midY)) << width;
            // The first and last rows drawn, and the rows just outside them.
            EXPECT_TRUE(green(c.drawn.left + 3, c.drawn.top)) << width;
            EXPECT_TRUE(green(c.drawn.left + 3, c.drawn.bottom - 1)) << width;
            EXPECT_FALSE(green(c.drawn.left + 3, c.drawn.top - 1)) << width;
            EXPECT_FALSE(green(c.drawn.left + 3, c.drawn.bottom)) << width;
        }
    });
}

// Clicks while pictures load: only the latest is shown. A picture refused
// by its reader says so when its load ends, and only while it is still
// the one wanted.
TEST_F(BrowserWindow, OnlyTheLatestClickIsShownAndOnlyItsFailureIsTold)
{
    Picture("c/Photos/a.png", 40, 30, Qt::red);
    Picture("c/Photos/b.png", 50, 30, Qt::blue);
    m_machine.Write("c/Photos/broken.png", "this is no PNG");
    Run("C:\\Photos", [&](CMoravelDlg& d) {
        CListCtrl& list = d.BrowserList();
        // Handed over only while the window serves its events, so none of
        // these loads can end between the clicks.
        Click(d, FindRow(list, "a.png"));
        Click(d, FindRow(list, "broken.png"));
        EXPECT_TRUE(d.PreviewLoading());
        Click(d, FindRow(list, "b.png"));
        EXPECT_STREQ(d.PreviewPath(), "C:\\Photos\\b.png");
        WaitForPreview(d);
        ASSERT_NE(d.Preview(), nullptr);
        EXPECT_EQ(d.PreviewSize().width, 50);
        ASSERT_TRUE(WaitUntil([&] { return !d.PreviewLoadsRunning(); }));
        EXPECT_TRUE(m_messages.empty()) << m_messages[0].text;
        d.GetSafeHwnd()->grab();
        EXPECT_EQ(d.StatusBar()->GetText(0), "(50x30)");
        EXPECT_EQ(d.StatusBar()->GetText(1), "C:\\Photos\\b.png");

        // Wanted to the end: its message, once its load has ended.
        Click(d, FindRow(list, "broken.png"));
        EXPECT_TRUE(m_messages.empty());
        WaitForPreview(d);
        ASSERT_EQ(m_messages.size(), 1u);
        EXPECT_EQ(d.Preview(), nullptr);

        // A folder row, Add and Del drop a load in flight as well: the
        // picture shown and its path stay.
        Show(d, FindRow(list, "a.png"));
        const CxImage* shown = d.Preview();
        ASSERT_NE(shown, nullptr);
        for (int step = 0; step < 3; ++step) {
            Click(d, FindRow(list, "b.png"));
            if (step == 0)
                Click(d, FindRow(list, ".."));
            else
                d.PressButton(step == 1 ? IDC_BUTTON_ADD : IDC_BUTTON_DEL);
            EXPECT_FALSE(d.PreviewLoading()) << step;
            EXPECT_STREQ(d.PreviewPath(), "C:\\Photos\\a.png") << step;
            ASSERT_TRUE(WaitUntil([&] { return !d.PreviewLoadsRunning(); })) << step;
            EXPECT_EQ(d.Preview(), shown) << step;
        }
        EXPECT_EQ(m_messages.size(), 1u);
    });
}

// A tiny file whose decoding takes seconds (a metafile painting its whole
// canvas again and again) loads in the background: the click returns at
// once, and the next click is shown while the bomb's load is dropped.
TEST_F(BrowserWindow, APictureThatTakesSecondsNeverHoldsTheWindow)
{
    fs::copy_file(fs::path(MORAVEL_TEST_DATA) / "hostile/wmf-2076B-100-full-canvas-PatBlt-14s-cpu.wmf",
                  m_machine / "c/Photos/bomb.wmf");
    Picture("c/Photos/small.png", 20, 10, Qt::blue);
    Run("C:\\Photos", [&](CMoravelDlg& d) {
        CListCtrl& list = d.BrowserList();
        Click(d, FindRow(list, "bomb.wmf"));
        EXPECT_TRUE(d.PreviewLoading());
        // The window serves its events while the bomb loads.
        bool served = false;
        QTimer::singleShot(0, [&] { served = true; });
        ASSERT_TRUE(WaitUntil([&] { return served; }));
        Key(d, VK_DOWN);   // onto small.png
        EXPECT_STREQ(d.PreviewPath(), "C:\\Photos\\small.png");
        WaitForPreview(d);
        ASSERT_NE(d.Preview(), nullptr);
        EXPECT_EQ(d.PreviewSize().width, 20);
        ASSERT_TRUE(WaitUntil([&] { return !d.PreviewLoadsRunning(); }));
        EXPECT_EQ(d.PreviewSize().width, 20);
        EXPECT_TRUE(m_messages.empty());
    });
}

// The transparent colour of a palette picture is not drawn: the window
// shows through it.
TEST_F(BrowserWindow, TheTransparentColourIsNotDrawn)
{
    QImage image(40, 20, QImage::Format_Indexed8);
    image.setColorTable({qRgba(0, 0, 255, 255), qRgba(0, 255, 0, 0)});
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 40; ++x)
            image.setPixel(x, y, x < 20 ? 0 : 1);   // left blue, right transparent green
    ASSERT_TRUE(image.save(QString::fromStdString(m_machine / "c/Photos/clear.png"), "PNG"));
    Run("C:\\Photos", [&](CMoravelDlg& d) {
        d.MoveWindow(10, 10, 900, 600);
        QCoreApplication::processEvents();
        const CRect frame(320, 200, 721, 401);
        d.GetDlgItem(IDC_PREVIEW)->MoveWindow(frame);
        Show(d, FindRow(d.BrowserList(), "clear.png"));
        ASSERT_NE(d.Preview(), nullptr);
        const QImage shot = d.ClientWidget()->grab().toImage();
        // 40 x 20 centred in 401 x 201: at 320 + 180, 200 + 90.
        const int left = 500, top = 290;
        EXPECT_EQ(QColor(shot.pixel(left + 5, top + 10)), QColor(0, 0, 255));
        const QColor behind = shot.pixelColor(frame.left + 5, frame.top + 5);
        EXPECT_EQ(shot.pixelColor(left + 30, top + 10), behind);
        EXPECT_NE(QColor(shot.pixel(left + 30, top + 10)), QColor(0, 255, 0));
    });
}

// A key through the list prepares the next row's picture while this one
// is looked at: the next key shows it at once, unless its file has changed.
TEST_F(BrowserWindow, TheNextRowIsPreparedAheadAndShownAtOnceWhileItsFileIsUnchanged)
{
    Picture("c/Photos/a.png", 11, 11);
    Picture("c/Photos/b.png", 22, 22);
    Picture("c/Photos/c.png", 33, 33);
    Run("C:\\Photos", [&](CMoravelDlg& d) {
        CListCtrl& list = d.BrowserList();
        list.SetSelectionMark(FindRow(list, "a.png"));
        KeyAndShow(d, VK_UP);   // the first row, "..": no preview, nothing prepared above it
        KeyAndShow(d, VK_DOWN);
        EXPECT_EQ(d.PreviewSize().width, 11);
        ASSERT_TRUE(WaitUntil([&] { return !d.PreviewLoadsRunning(); }));   // b.png is ready
        Key(d, VK_DOWN);
        EXPECT_FALSE(d.PreviewLoading()) << "shown from the prepared copy";
        ASSERT_NE(d.Preview(), nullptr);
        EXPECT_EQ(d.PreviewSize().width, 22);
        EXPECT_STREQ(d.PreviewPath(), "C:\\Photos\\b.png");

        // c.png was prepared too, then written anew: loaded again.
        ASSERT_TRUE(WaitUntil([&] { return !d.PreviewLoadsRunning(); }));
        Picture("c/Photos/c.png", 44, 40);
        KeyAndShow(d, VK_DOWN);
        EXPECT_EQ(d.PreviewSize().width, 44);
        // Up prepares upwards: after b.png, a.png.
        KeyAndShow(d, VK_UP);
        EXPECT_EQ(d.PreviewSize().width, 22);
        ASSERT_TRUE(WaitUntil([&] { return !d.PreviewLoadsRunning(); }));
        Key(d, VK_UP);
        EXPECT_FALSE(d.PreviewLoading());
        EXPECT_EQ(d.PreviewSize().width, 11);
    });
    EXPECT_TRUE(m_messages.empty());
}

} // namespace
} // namespace browsertest
