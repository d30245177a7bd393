#include <algorithm>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/NameOrder.h"
#include "browser_fixture.h"

namespace browsertest {
namespace {

TEST(NameOrder, LetterCaseDoesNotCountOtherBytesByValue)
{
    struct Case {
        const char* a;
        const char* b;
        int sign;
    } cases[] = {
        {"A", "b", -1},
        {"b", "A", 1},
        {"Photo.JPG", "photo.jpg", 0},
        {"photo.jpeg", "Photo.JPG", -1},          // 'e' before 'g' once folded
        {"_x", "ax", -1},                          // folded to lower case: '_' stays below the letters
        {"a", "ab", -1},
        {"", "", 0},
        {"\xC3\x84pfel", "\xC3\xA4pfel", 0},       // Ä and ä
        {"\xCE\xA3\xCE\xB9", "\xCF\x83\xCE\x99", 0},   // Σι and σΙ
        {"\xD0\x96", "\xD0\xB6", 0},               // Cyrillic Ж and ж
        {"\xC3\xA9", "f", 1},                      // é after every ASCII letter
        {"\xE9", "\xC9", 1},                       // Latin-1 bytes: not UTF-8, compared by value
        {"\xC3\xA9", "\xE9", -1},                  // é (C3 A9) against the lone byte E9
        {"\xC3", "\xC3\xA9", -1},                  // a cut sequence is a lone byte
        {"\xED\xA0\x80", "\xED\xA0\x80", 0},       // an encoded surrogate is three lone bytes
    };
    for (const Case& c : cases) {
        int r = CompareNoCase(c.a, c.b);
        EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.a << " / " << c.b;
        int back = CompareNoCase(c.b, c.a);
        EXPECT_EQ((back > 0) - (back < 0), -c.sign) << c.b << " / " << c.a;
    }
}

TEST_F(BrowserWindow, RowsStandParentFoldersPicturesDrives)
{
    for (const char* d : {"c/Photos/b", "c/Photos/A", "c/Photos/c", "c/Photos/holiday.png"})
        fs::create_directories(m_machine / d);
    for (const char* f : {"Photo.JPG", "photo.jpeg", "readme.txt", "noext", "archive.jpg.zip", "a.png", "A.PNG",
                          ".hidden.gif", "scan.MNG", "x.j2k", "y.Jp2", "z.jbg", "w.wbmp", "v.emf", "trailing.",
                          "phone.HEIC", "web.webp", "s.avif", "t.heif", "u.jxl"})
        m_machine.Write(std::string("c/Photos/") + f, "12345");
    // Pictures by name only: a pipe, and a link to it, hold no picture and
    // would hold up whoever opens them.
    ASSERT_EQ(mkfifo((m_machine / "c/Photos/pipe.png").c_str(), 0600), 0);
    fs::create_symlink("pipe.png", m_machine / "c/Photos/to-pipe.jpg");
    Run("C:\\Photos", [&](CMoravelDlg& d) {
        EXPECT_EQ(Rows(d.BrowserList()), (std::vector<std::string>{
                                             "..||1", "A||1", "b||1", "c||1", "holiday.png||1",
                                             ".hidden.gif|     0KB|0",
                                             // equal names keep the search's (byte) order
                                             "A.PNG|     0KB|0", "a.png|     0KB|0",
                                             "phone.HEIC|     0KB|0", "photo.jpeg|     0KB|0",
                                             "Photo.JPG|     0KB|0", "s.avif|     0KB|0",
                                             "scan.MNG|     0KB|0", "t.heif|     0KB|0", "u.jxl|     0KB|0",
                                             "v.emf|     0KB|0", "w.wbmp|     0KB|0", "web.webp|     0KB|0",
                                             "x.j2k|     0KB|0", "y.Jp2|     0KB|0", "z.jbg|     0KB|0",
                                             "C:||4", "D:||5", "E:||6", "N:||7"}));
    });
    EXPECT_TRUE(m_messages.empty());
}

TEST_F(BrowserWindow, SizeTextIsWholeKilobytesOfTheFullSize)
{
    struct Case {
        const char* name;
        std::uint64_t bytes;
        const char* text;
    } cases[] = {
        {"a.gif", 0, "     0KB"},
        {"b.gif", 499, "     0KB"},
        {"c.gif", 500, "     0KB"},          // printf rounds half to even
        {"d.gif", 1500, "     2KB"},
        {"e.gif", 12345, "    12KB"},
        {"f.gif", 1000000, "  1000KB"},
        {"g.gif", 5000000000ull, "5000000KB"},   // past 32 bits; a sparse file
    };
    for (const Case& c : cases) {
        int fd = ::open((m_machine / "c/Photos/" + c.name).c_str(), O_CREAT | O_WRONLY, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::ftruncate(fd, off_t(c.bytes)), 0);
        ::close(fd);
    }
    Run("C:\\Photos", [&](CMoravelDlg& d) {
        CListCtrl& list = d.BrowserList();
        for (const Case& c : cases)
            EXPECT_EQ(list.GetItemText(FindRow(list, c.name), 1), c.text) << c.name;
    });
}

TEST_F(BrowserWindow, DoubleClicksWalkFoldersParentsAndDrives)
{
    fs::create_directories(m_machine / "c/Photos/2002");
    fs::create_directories(m_machine / "d/Card");
    m_machine.Write("c/Photos/2002/x.jpg", "x");
    m_machine.Write("c/top.bmp", "x");
    Run("C:\\Photos\\2002", [&](CMoravelDlg& d) {
        CListCtrl& list = d.BrowserList();
        struct Step {
            const char* row;     // double-clicked row
            const char* folder;  // current folder afterwards
            const char* first;   // first row afterwards
        } steps[] = {
            {"..", "C:\\Photos", ".."},
            {"..", "C:", "Photos"},        // the root of C: has no ".."
            {"Photos", "C:\\Photos", ".."},
            {"2002", "C:\\Photos\\2002", ".."},
            {"x.jpg", "C:\\Photos\\2002", ".."},   // a picture row changes nothing
            {"D:", "D:", "Card"},
            {"Card", "D:\\Card", ".."},
            {"E:", "E:", "C:"},            // no disc: the drives alone
            {"C:", "C:", "Photos"},
        };
        for (const Step& s : steps) {
            DoubleClick(d, FindRow(list, s.row));
            EXPECT_STREQ(d.CurrentDir(), s.folder) << s.row;
            EXPECT_EQ(list.GetItemText(0, 0), s.first) << s.row;
        }
        // No mark, no change.
        list.SetSelectionMark(-1);
        Notify(d, NM_DBLCLK);
        EXPECT_STREQ(d.CurrentDir(), "C:");
    });
    EXPECT_TRUE(m_messages.empty());
}

TEST_F(BrowserWindow, UnreadableFoldersListTheDrivesAlone)
{
    m_machine.Write("c/file.jpg", "not a folder");
    for (const char* start : {"C:\\missing", "C:\\file.jpg", "Q:\\nowhere", "E:"}) {
        Run(start, [&](CMoravelDlg& d) {
            EXPECT_EQ(Rows(d.BrowserList()), (std::vector<std::string>{"C:||4", "D:||5", "E:||6", "N:||7"})) << start;
            // The folder is kept, and saved at close, as it was.
            EXPECT_STREQ(d.CurrentDir(), start);
        });
        EXPECT_NE(m_work.Read("moravel.ini").find(std::string("StartupPath=") + start + "\r\n"), std::string::npos);
    }
}

TEST_F(BrowserWindow, DeepFoldersAreNeitherCutAtStartNorAtClose)
{
    // Far beyond 255 characters, well within the platform's paths.
    std::string host = "c", path = "C:";
    for (int i = 0; i < 12; ++i) {
        std::string part(40, char('a' + i));
        host += "/" + part;
        path += "\\" + part;
    }
    fs::create_directories(m_machine / (host + "/inner"));
    m_machine.Write(host + "/inner/deep.png", "x");
    Run(path, [&](CMoravelDlg& d) {
        EXPECT_EQ(d.CurrentDir(), path);
        DoubleClick(d, FindRow(d.BrowserList(), "inner"));
        EXPECT_EQ(d.CurrentDir(), path + "\\inner");
        EXPECT_EQ(d.BrowserList().GetItemText(1, 0), "deep.png");
    });
    EXPECT_NE(m_work.Read("moravel.ini").find("StartupPath=" + path + "\\inner\r\n"), std::string::npos);

    // A folder deeper than any path the platform can name is refused with a
    // message, and the window stays where it was.
    std::string longName(250, 'z');
    std::string start = path;
    while (start.size() < CMoravelDlg::kPathBytes - 200)
        start += "\\" + std::string(100, 'q');
    Run(path, [&](CMoravelDlg& d) {
        // Stand in a folder text near the limit, then open a long-named row.
        d.BrowserList().DeleteAllItems();
        d.BrowserList().InsertItem(0, start.substr(path.size() + 1), 1);
        DoubleClick(d, 0);
        EXPECT_EQ(d.CurrentDir(), start);
        d.BrowserList().InsertItem(0, longName, 1);
        DoubleClick(d, 0);
        EXPECT_EQ(d.CurrentDir(), start);
    });
    ASSERT_EQ(m_messages.size(), 1u);
    EXPECT_EQ(m_messages[0].text, "The path of this folder is too long:\n" + start + "\\" + longName);
}

TEST_F(BrowserWindow, PicturesStandInNameOrderWhateverTheirBytes)
{
    // Names that share long starts, differ in case alone, stop short of
    // others, or hold bytes beyond ASCII before, at and after their
    // sixteenth byte.
    const std::vector<std::string> names = {
        "abcdefghijklmnop.png", "ABCDEFGHIJKLMNOPq0.png", "abcdefghijklmnopQ1.png", "abcdefghijklmnopq1.PNG",
        "abcdefghijklmno.png", "ABCDEFGHIJKLMNO_.png", "abcdefghijklmnoP.png",
        "abcdefghijklmnopq\xC3\xA9.png", "ABCDEFGHIJKLMNOPQ\xC3\x89.png", "abcdefghijklmnopqz.png",
        "\xC3\xA9t\xC3\xA9.jpg", "\xC3\x89T\xC3\x89.jpg", "e.jpg", "f.jpg", "Z.jpg", "\xE9t\xE9.jpg",
        "abc\xC3\xA9.png", "ABC\xC3\x89.png", "abcz.png", "abc_.png", "ABD.png", "abc.png",
        "\xE2\x84\xAA" "elvin.png", "kelvin.png", "Kelvin.png", "_.png", "0.png", "~.png",
    };
    fs::create_directories(m_machine / "c/Order");
    for (const std::string& name : names)
        m_machine.Write("c/Order/" + name, "1");
    // By name with case ignored, and names equal but for case in byte order.
    std::vector<std::string> expected = names;
    std::sort(expected.begin(), expected.end(), [](const std::string& a, const std::string& b) {
        const int order = CompareNoCase(a, b);
        return order != 0 ? order < 0 : a < b;
    });
    std::vector<std::string> bytewise = names;
    std::sort(bytewise.begin(), bytewise.end());
    ASSERT_NE(expected, bytewise);
    Run("C:\\Order", [&](CMoravelDlg& d) {
        CListCtrl& list = d.BrowserList();
        std::vector<std::string> shown;
        for (int i = 0; i < list.GetItemCount(); ++i)
            if (list.GetItemImage(i) == 0)
                shown.push_back(list.GetItemText(i, 0));
        EXPECT_EQ(shown, expected);
    });
    EXPECT_TRUE(m_messages.empty());
}

TEST_F(BrowserWindow, NamesThatAreNotUtf8KeepTheirBytes)
{
    // Latin-1 "été.jpg" and a stray continuation byte: the rows name exactly
    // these files, so a click reaches them and a double click enters the folder.
    m_machine.Write("c/Photos/\xE9t\xE9.jpg", "not a picture");
    m_machine.Write("c/Photos/\x80.png", "not a picture");
    fs::create_directories(m_machine / "c/Photos/dir\xFF");
    Run("C:\\Photos", [&](CMoravelDlg& d) {
        CListCtrl& list = d.BrowserList();
        ASSERT_EQ(list.GetItemCount(), 2 + 2 + 4);
        EXPECT_EQ(list.GetItemImage(1), 1);
        EXPECT_EQ(list.GetItemText(1, 0), "dir\xFF");
        EXPECT_EQ(list.GetItemText(2, 0), "\x80.png");
        EXPECT_EQ(list.GetItemText(3, 0), "\xE9t\xE9.jpg");
        for (int row : {2, 3}) {
            m_messages.clear();
            Show(d, row);
            ASSERT_EQ(m_messages.size(), 1u);
            // The file was opened and refused by its reader, not missed.
            EXPECT_EQ(m_messages[0].text.rfind("Could not open file", 0), std::string::npos) << m_messages[0].text;
            EXPECT_EQ(d.Preview(), nullptr);
        }
        DoubleClick(d, 1);
        EXPECT_STREQ(d.CurrentDir(), "C:\\Photos\\dir\xFF");
        EXPECT_EQ(list.GetItemText(0, 0), "..");
        EXPECT_TRUE(d.IsModalRunning());
    });
}

// A folder with more pictures than the browser sizes while it fills: the
// rest of the sizes come from a worker, row by row in batches.
class BigFolderSizes : public BrowserWindow {
protected:
    static constexpr int kPictures = 1200;

    // Pictures 0 .. kPictures-1 in c/<folder>, made in another order than
    // they are listed and with names of both cases; picture n holds
    // (n + 1) * scale kilobytes, so its size text tells both it and its folder.
    void MakePictures(const std::string& folder, int scale)
    {
        fs::create_directories(m_machine / ("c/" + folder));
        for (int i = 0; i < kPictures; ++i) {
            const int n = (i * 7) % kPictures;
            const std::string path = m_machine / ("c/" + folder + "/" + Name(n));
            int fd = ::open(path.c_str(), O_CREAT | O_WRONLY, 0644);
            ASSERT_GE(fd, 0) << path;
            ASSERT_EQ(::ftruncate(fd, off_t(n + 1) * scale * 1000), 0);
            ::close(fd);
        }
    }
    static std::string Name(int n)
    {
        char name[32];
        std::snprintf(name, sizeof name, n % 2 ? "IMG_%04d.jpg" : "img_%04d.PNG", n);
        return name;
    }
    static std::string Expected(const std::string& name, int scale)
    {
        char text[32];
        std::snprintf(text, sizeof text, "%6dKB", (std::stoi(name.substr(4, 4)) + 1) * scale);
        return text;
    }

    // Runs the window's event loop until the last size has arrived.
    static void WaitForSizes(CMoravelDlg& d)
    {
        QTimer wake;   // a guard against waiting for ever if none came
        wake.start(100);
        const QDeadlineTimer deadline(60000);
        while (d.BrowserSizesPending() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        ASSERT_FALSE(d.BrowserSizesPending()) << "the sizes never all came";
    }
    // The picture rows, in the list's order.
    static std::vector<std::string> PictureNames(CListCtrl& list)
    {
        std::vector<std::string> names;
        for (int i = 0; i < list.GetItemCount(); ++i)
            if (list.GetItemImage(i) == 0)
                names.push_back(list.GetItemText(i, 0));
        return names;
    }
    // How many picture rows show their size from the folder at `scale`;
    // a size from another scale is a failure at once.
    static int RowsWithSizes(CListCtrl& list, int scale)
    {
        int shown = 0;
        for (int i = 0; i < list.GetItemCount(); ++i) {
            if (list.GetItemImage(i) != 0)
                continue;
            const std::string text = list.GetItemText(i, 1);
            if (text.empty())
                continue;
            EXPECT_EQ(text, Expected(list.GetItemText(i, 0), scale)) << "row " << i;
            ++shown;
        }
        return shown;
    }
};

TEST_F(BigFolderSizes, RowsComeFirstAndEachSizeLandsOnItsRow)
{
    MakePictures("big", 1);
    Run("C:", [&](CMoravelDlg& d) {
        CListCtrl& list = d.BrowserList();
        DoubleClick(d, FindRow(list, "big"));

        // Before the event loop runs again: every row is there, in name
        // order, and usable, each with an empty size text for now.
        ASSERT_EQ(list.GetItemCount(), 1 + kPictures + 4);
        const std::vector<std::string> before = PictureNames(list);
        ASSERT_EQ(before.size(), size_t(kPictures));
        for (int n = 0; n < kPictures; ++n)
            ASSERT_EQ(before[size_t(n)], Name(n));
        EXPECT_TRUE(d.BrowserSizesPending());
        EXPECT_EQ(RowsWithSizes(list, 1), 0);
        const int last = kPictures;   // ".." is row 0

        // Add takes a picture whose size has not come yet with its size.
        Select(list, {last});
        d.PressButton(IDC_BUTTON_ADD);
        ASSERT_EQ(d.PictureList().GetItemCount(), 1);
        EXPECT_EQ(d.PictureList().GetItemText(0, 0), Name(kPictures - 1));
        EXPECT_EQ(d.PictureList().GetItemText(0, 1), Expected(Name(kPictures - 1), 1));

        // Then every size arrives, on its own row, and no row moves.
        WaitForSizes(d);
        EXPECT_EQ(RowsWithSizes(list, 1), kPictures);
        EXPECT_EQ(PictureNames(list), before);
        EXPECT_EQ(list.GetItemText(list.GetItemCount() - 1, 0), "N:");
    });
    EXPECT_TRUE(m_messages.empty());
}

TEST_F(BigFolderSizes, AnotherFolderOpenedMeanwhileNeverGetsTheFirstFoldersSizes)
{
    // The same names in both folders, twice the sizes in the second.
    MakePictures("one", 1);
    MakePictures("two", 2);
    // The second folder opens before any size of the first has come, or
    // once some have.
    for (const bool someCame : {false, true}) {
        Run("C:", [&](CMoravelDlg& d) {
            CListCtrl& list = d.BrowserList();
            d.OpenFolder("C:\\one");
            const int early = RowsWithSizes(list, 1);
            if (someCame) {
                const QDeadlineTimer deadline(60000);
                while (RowsWithSizes(list, 1) == early && d.BrowserSizesPending() && !deadline.hasExpired())
                    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            }
            d.OpenFolder("C:\\two");
            // Its rows come without sizes: none of the first folder's
            // batches, read or being read, reaches them.
            EXPECT_EQ(RowsWithSizes(list, 2), 0) << someCame;
            WaitForSizes(d);
            EXPECT_EQ(RowsWithSizes(list, 2), kPictures) << someCame;
            // Nothing of the first folder's is still on its way.
            QCoreApplication::processEvents();
            EXPECT_EQ(RowsWithSizes(list, 2), kPictures) << someCame;
        });
    }
}

} // namespace
} // namespace browsertest
