#include <gtest/gtest.h>

#include <random>
#include <string>

#include "platform/window/tabctrl.h"
#include "platform/window/text.h"
#include "platform/window/treectrl.h"
#include "platform/window/wnd.h"

using namespace plat;

namespace {

TEST(Text, AnyBytesComeBackAsTheyWent)
{
    const std::string cases[] = {
        "",
        "C:\\Photos\\2002",
        "caf\xE9.jpg",                       // Latin-1
        "caf\xC3\xA9.jpg",                   // the same name in UTF-8
        "\xF0\x9F\x93\xB7 camera",           // outside the BMP
        std::string("a\0b", 3),              // a NUL inside
        "\xC3",                              // cut sequence at the end
        "\xC0\xAF",                          // overlong "/"
        "\xED\xA0\x80",                      // an encoded surrogate
        "\xF4\x90\x80\x80",                  // past U+10FFFF
        "\xEE\xBE\x80\xEE\xBF\xBF",          // U+EF80 and U+EFFF, the range bytes stand in for
        "\x80\xFF\xFE",
    };
    for (const std::string& c : cases)
        EXPECT_EQ(FromQt(ToQt(c)), c) << testing::PrintToString(c);

    std::mt19937 rng(9);
    for (int i = 0; i < 5000; ++i) {
        std::string s(rng() % 12, '\0');
        for (char& c : s)
            c = char(rng() % 4 == 0 ? 0xE0 + rng() % 32 : rng() % 256);   // some multibyte starts
        ASSERT_EQ(FromQt(ToQt(s)), s) << testing::PrintToString(s);
    }
}

TEST(Text, ValidUtf8ReadsAsItsCharacters)
{
    EXPECT_EQ(ToQt("caf\xC3\xA9"), QString::fromUtf8("caf\xC3\xA9"));
    EXPECT_EQ(ToQt("\xF0\x9F\x93\xB7"), QString::fromUtf8("\xF0\x9F\x93\xB7"));
    EXPECT_EQ(FromQt(QStringLiteral(u"\u00e9t\u00e9")), "\xC3\xA9t\xC3\xA9");
    // A Latin-1 byte is one stand-in character, not U+FFFD.
    QString latin = ToQt("caf\xE9");
    ASSERT_EQ(latin.size(), 4);
    EXPECT_NE(latin[3], QChar(0xFFFD));
    // A lone surrogate, which no bytes give, becomes U+FFFD.
    EXPECT_EQ(FromQt(QString(QChar(0xD800))), "\xEF\xBF\xBD");
}

constexpr int kTextDlg = 9101;
constexpr int kEdit = 100, kStatic = 101, kList = 102, kTree = 103, kTab = 104, kStatus = 105;

class TextDlg : public CDialog {
public:
    TextDlg() : CDialog(kTextDlg)
    {
        static bool registered = false;
        if (!registered) {
            registered = true;
            DialogTemplate t;
            t.id = kTextDlg;
            t.caption = "Text";
            t.cx = 300;
            t.cy = 200;
            t.style = DS_CAPTION | DS_SYSMENU;
            t.controls = {
                {kEdit, ControlKind::Edit, "", 5, 5, 100, 12, 0},
                {kStatic, ControlKind::Static, "", 5, 20, 100, 10, 0},
                {kList, ControlKind::ListView, "", 5, 35, 100, 60, 0},
                {kTree, ControlKind::TreeView, "", 110, 35, 100, 60, 0},
                {kTab, ControlKind::TabControl, "", 5, 100, 200, 30, 0},
            };
            RegisterDialog(t);
        }
    }
    void DoDataExchange(CDataExchange* dx) override
    {
        DDX_Control(dx, kList, list);
        DDX_Control(dx, kTree, tree);
        DDX_Control(dx, kTab, tab);
    }
    CListCtrl list;
    CTreeCtrl tree;
    CTabCtrl tab;
};

// A folder named with a Latin-1 "é" goes into every kind of text a window
// holds and comes back unchanged, so that it still names that folder.
TEST(Text, ANameThatIsNotUtf8SurvivesEveryWidget)
{
    const std::string name = "C:\\Fotos\\Caf\xE9 \xE9t\xE9";
    TextDlg dlg;
    ASSERT_TRUE(dlg.Create());
    dlg.GetDlgItem(kEdit)->SetWindowText(name);
    EXPECT_EQ(dlg.GetDlgItem(kEdit)->GetWindowText(), name);
    dlg.GetDlgItem(kStatic)->SetWindowText(name);
    EXPECT_EQ(dlg.GetDlgItem(kStatic)->GetWindowText(), name);
    dlg.SetWindowText(name);
    EXPECT_EQ(dlg.GetWindowText(), name);

    dlg.list.InsertColumn(0, "Name");
    dlg.list.InsertColumn(1, "Size");
    dlg.list.InsertItem(0, name);
    dlg.list.SetItemText(0, 1, name);
    EXPECT_EQ(dlg.list.GetItemText(0, 0), name);
    EXPECT_EQ(dlg.list.GetItemText(0, 1), name);

    HTREEITEM item = dlg.tree.InsertItem(name);
    EXPECT_EQ(dlg.tree.GetItemText(item), name);
    dlg.tree.SetItemText(item, name + "\xFF");
    EXPECT_EQ(dlg.tree.GetItemText(item), name + "\xFF");

    dlg.tab.InsertItem(0, name);
    EXPECT_EQ(dlg.tab.GetItemText(0), name);

    CStatusBarCtrl status;
    ASSERT_TRUE(status.Create(0, CRect(0, 0, 0, 0), &dlg, kStatus));
    const int parts[2] = {100, -1};
    status.SetParts(2, parts);
    status.SetText(name, 1);
    EXPECT_EQ(status.GetText(1), name);
    dlg.DestroyWindow();
}

} // namespace
