// The directory picker on a drive table and network of the test's own:
// drive items, name shaping, lazy and sorted population, the walk of the
// starting path, network containers and shares, and the result.
#include <gtest/gtest.h>

#include <QTest>
#include <QTreeView>
#include <map>
#include <optional>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dirpicker/DirPickerDlg.h"
#include "platform/files/files.h"
#include "platform/window/network.h"
#include "platform/window/seams.h"
#include "res/resource.h"
#include "support/temp_dir.h"

using namespace plat;
using testsupport::TempDir;

namespace {

// Each case compares the whole output of ShapeName. "WINDOWS" has no lower-case letter, so it is
// lowered and its first letter capitalised to "Windows". "Temp2" and "My Documents" already hold
// lower case and pass unchanged. "_ABC" becomes "_abc" because an underscore has no capital form.
TEST(ShapeName, LowersTextsWithoutLowerCaseAndCapitalisesTheFirstLetter)
{
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"WINDOWS", "Windows"},
        {"PROGRA~1", "Progra~1"},
        {"C:", "C:"},
        {"My Documents", "My Documents"},
        {"TEMP", "Temp"},
        {"Temp2", "Temp2"},
        {"123", "123"},
        {"", ""},
        {"_ABC", "_abc"},
        // Bytes from 0x80 up are neither lower case nor changed.
        {"\xC3\x89T\xC3\x89", "\xC3\x89t\xC3\x89"},
        {"\xE9t\xE9", "\xE9t\xE9"},
    };
    // Streaming the input into the failure message names which case failed, since all cases share
    // one loop.
    for (const Case& c : cases)
        EXPECT_EQ(ShapeName(c.in), c.out) << c.in;
}

// A provider that answers from a table, or fails.
class TableProvider : public NetworkProvider {
public:
    // When set, List still records the key in `asked` before failing, so failed calls show up in
    // the call log.
    bool fail = false;
    // The answer for the top-level call, which passes a null container.
    std::vector<NetResource> context;
    // A container is looked up by its remote name, or by its comment only when it has no remote
    // name.
    std::map<std::string, std::vector<NetResource>> inside;   // by remote name or comment
    // The keys of every List call, in call order. Tests compare it to check which containers the
    // picker opened and when.
    std::vector<std::string> asked;

    // Builds the key from the container: "" for null, else the remote name, else the comment, else
    // "?". An unknown key returns NET_BAD_CONTAINER and leaves `records` untouched.
    unsigned List(const NetResource* container, std::vector<NetResource>& records) override
    {
        std::string key = !container ? "" : container->remoteName ? *container->remoteName : container->comment.value_or("?");
        asked.push_back(key);
        if (fail)
            return NET_NO_NETWORK;
        if (!container) {
            records = context;
            return NET_OK;
        }
        auto it = inside.find(key);
        if (it == inside.end())
            return NET_BAD_CONTAINER;
        records = it->second;
        return NET_OK;
    }
};

// Only RESOURCEDISPLAYTYPE_SHARE is marked connectable. Every other display type, administrative
// shares included, is marked a container, which is why the admin share later behaves as a
// container.
NetResource Record(unsigned display, std::optional<std::string> remote, std::optional<std::string> comment = {})
{
    NetResource r;
    r.displayType = display;
    r.usage = display == RESOURCEDISPLAYTYPE_SHARE ? RESOURCEUSAGE_CONNECTABLE : RESOURCEUSAGE_CONTAINER;
    r.remoteName = std::move(remote);
    r.comment = std::move(comment);
    return r;
}

// Builds a folder tree in a temporary directory, installs a drive table over it, and restores the
// process-wide seams after each test.
class Picker : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The set covers a hidden folder, a name already in mixed case, a numeric name and a
        // folder with no subfolders. The "cd" folder backs the CD drive and stays empty.
        for (const char* d : {"c/WINDOWS/System32/drivers", "c/WINDOWS/TEMP", "c/Program Files", "c/empty",
                              "c/.hidden", "c/Temp2", "c/123", "share/dir/deeper", "cd"})
            std::filesystem::create_directories(m_dir / d);
        // A plain file beside the folders checks that listings hold folders only.
        m_dir.Write("c/file.txt", "not a folder");
        // F points at a folder that is never created. Q maps to the same folder as C but has an
        // Unknown type, and the root test expects Q to be left out. N stands for a network volume
        // mounted from a share.
        SetDriveTable({
            {'C', m_dir / "c", DriveType::Fixed, {}},
            {'E', m_dir / "cd", DriveType::CdRom, {}},
            {'F', m_dir / "vanished", DriveType::Removable, {}},
            {'N', m_dir / "share", DriveType::Remote, "\\\\SERVER\\share"},
            {'Q', m_dir / "c", DriveType::Unknown, {}},
        });
    }
    // Hook, provider and drive table are global settings. Clearing them keeps one test's provider
    // or hook from reaching the next test.
    void TearDown() override
    {
        SetModalHook({});
        SetNetworkProvider(nullptr);
        ResetDriveTable();
    }

    // Runs a picker from `start`; `drive` acts inside it and must end it.
    int Run(const std::string& start, const std::function<void(CDirPickerDlg&)>& drive)
    {
        // The picker is held by the fixture so tests can still read GetPath after DoModal has
        // returned.
        m_picker = std::make_unique<CDirPickerDlg>();
        m_picker->SetPath(start);
        // The hook runs `drive` inside the modal loop. If `drive` left the dialog open, the hook
        // ends it with IDCANCEL, so every Run returns.
        SetModalHook([&](CDialog& d) {
            drive(*m_picker);
            if (d.IsWindowVisible())   // not ended by `drive`
                d.EndDialog(IDCANCEL);
        });
        // Tests compare this result with IDOK or IDCANCEL.
        return m_picker->DoModal();
    }

    // Collects the texts of the direct children in sibling order; the tests rely on that order to
    // check sorting.
    static std::vector<std::string> Children(CTreeCtrl& tree, HTREEITEM item)
    {
        std::vector<std::string> texts;
        for (HTREEITEM c = tree.GetChildItem(item); c; c = tree.GetNextSiblingItem(c))
            texts.push_back(tree.GetItemText(c));
        return texts;
    }
    // Matches the text exactly, so callers must pass the shaped name, such as "Windows" rather
    // than "WINDOWS".
    static HTREEITEM Find(CTreeCtrl& tree, HTREEITEM parent, const std::string& text)
    {
        for (HTREEITEM c = tree.GetChildItem(parent); c; c = tree.GetNextSiblingItem(c))
            if (tree.GetItemText(c) == text)
                return c;
        return nullptr;
    }
    static bool OkEnabled(CDirPickerDlg& p) { return p.GetDlgItem(IDOK)->IsWindowEnabled(); }
    static std::string Label(CDirPickerDlg& p) { return p.GetDlgItemText(IDC_PICKER_PATH); }

    // Deleted with the fixture, taking the whole folder tree with it.
    TempDir m_dir;
    std::unique_ptr<CDirPickerDlg> m_picker;
};

TEST_F(Picker, RootHoldsTheUsableDrivesAndTheNetworkSorted)
{
    // "Q:\\Data" names a drive the tree does not show, so the walk finds nothing to select.
    Run("Q:\\Data", [](CDirPickerDlg& p) {
        CTreeCtrl& tree = p.TreeCtrl();
        // Drive letters come first, then the network item. Q is absent even though its folder
        // exists.
        EXPECT_EQ(Children(tree, TVI_ROOT), (std::vector<std::string>{"C:", "E:", "F:", "N:", "Network Neighborhood"}));
        // Each root item's expected image index. The selected image must equal the normal one.
        struct Expect {
            const char* text;
            int image;
        } images[] = {{"C:", 3}, {"E:", 5}, {"F:", 2}, {"N:", 4}, {"Network Neighborhood", 7}};
        for (const Expect& e : images) {
            int image = -1, selected = -1;
            ASSERT_TRUE(tree.GetItemImage(Find(tree, TVI_ROOT, e.text), image, selected));
            EXPECT_EQ(image, e.image) << e.text;
            EXPECT_EQ(selected, e.image) << e.text;
            // Every new item offers to open, children or not.
            EXPECT_TRUE(tree.ItemHasChildren(Find(tree, TVI_ROOT, e.text)));
        }
        EXPECT_EQ(tree.GetItemText(p.NetworkItem()), "Network Neighborhood");
        // A starting path that names nothing selects nothing.
        EXPECT_EQ(tree.GetSelectedItem(), nullptr);
        // With nothing selected, the label shows this placeholder text and OK stays disabled.
        EXPECT_EQ(Label(p), "Blar blar blar...");
        EXPECT_FALSE(OkEnabled(p));
        // Enter does not choose while OK is disabled.
        QTest::keyClick(tree.GetSafeHwnd(), Qt::Key_Return);
        EXPECT_TRUE(p.IsModalRunning());
    });
}

TEST_F(Picker, StartingPathsOpenTheTreeTowardsTheirFolder)
{
    // The cases show that matching ignores case: "c:\\WINDOWS\\system32" reaches
    // "C:\\Windows\\System32\\". They also show that the stored path uses shaped names and always
    // ends with a backslash.
    struct Case {
        std::string start;
        std::string selected;   // path of the selected item, "" for none
        std::string label;
        bool ok;
    } cases[] = {
        {"C:\\Windows", "C:\\Windows\\", "C:\\Windows\\", true},
        {"c:\\WINDOWS\\system32", "C:\\Windows\\System32\\", "C:\\Windows\\System32\\", true},
        // The empty last component matches nothing.
        {"C:\\Windows\\", "C:\\Windows\\", "C:\\Windows\\", true},
        // A component that matches nothing is skipped, the walk goes on.
        {"C:\\nothing\\Windows", "C:\\Windows\\", "C:\\Windows\\", true},
        {"C:\\" + std::string(508, 'x'), "C:\\", "C:\\", true},
        {"\\\\SERVER\\share\\dir", "\\\\SERVER\\share\\dir\\", "\\\\SERVER\\share\\dir\\", true},
        // Empty: walked like a network path, to the neighbourhood itself.
        {"", "Network Neighborhood\\", "", false},
        {"Q:\\Data", "", "Blar blar blar...", false},
    };
    // Every case presses OK. With OK disabled the press does nothing and the hook cancels, so the
    // result follows `ok`.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.start);
        int result = Run(c.start, [&](CDirPickerDlg& p) {
            CTreeCtrl& tree = p.TreeCtrl();
            HTREEITEM selected = tree.GetSelectedItem();
            EXPECT_EQ(selected ? p.ItemPath(selected) : "", c.selected);
            EXPECT_EQ(Label(p), c.label);
            EXPECT_EQ(OkEnabled(p), c.ok);
            p.PressButton(IDOK);
        });
        EXPECT_EQ(result, c.ok ? IDOK : IDCANCEL);
        if (c.ok) {
            // The chosen path is the selected item's path, trailing backslash included.
            EXPECT_EQ(m_picker->GetPath(), c.selected);
        }
    }
}

TEST_F(Picker, FirstExpansionListsFoldersSortedAndShapedOnceAndOnlyOnce)
{
    Run("", [&](CDirPickerDlg& p) {
        CTreeCtrl& tree = p.TreeCtrl();
        // C: has no child items before its first expansion, so folders are read lazily.
        HTREEITEM c = Find(tree, TVI_ROOT, "C:");
        EXPECT_EQ(tree.GetChildItem(c), nullptr);
        EXPECT_TRUE(tree.Expand(c, TVE_EXPAND));
        // Hidden folders too, files not; names shaped, then sorted.
        const std::vector<std::string> listed{".hidden", "123", "empty", "Program Files", "Temp2", "Windows"};
        // "empty" sorts before "Program Files" even though 'e' comes after 'P' in byte order. So
        // the order ignores case.
        EXPECT_EQ(Children(tree, c), listed);
        // The first expansion also selects the item.
        EXPECT_EQ(tree.GetSelectedItem(), c);
        EXPECT_EQ(Label(p), "C:\\");
        int image = -1, selected = -1;
        tree.GetItemImage(Find(tree, c, "Windows"), image, selected);
        // Folder items use different normal and selected images, unlike the drive items.
        EXPECT_EQ(image, 1);
        EXPECT_EQ(selected, 0);

        // Closing and opening again does not read the folder again.
        std::filesystem::create_directory(m_dir / "c/later");
        tree.Expand(c, TVE_COLLAPSE);
        tree.Expand(c, TVE_EXPAND);
        EXPECT_EQ(Children(tree, c), listed);

        // A folder without subfolders loses its button when opened; a
        // drive that has gone, too.
        for (HTREEITEM item : {Find(tree, c, "empty"), Find(tree, TVI_ROOT, "F:"), Find(tree, TVI_ROOT, "E:")}) {
            EXPECT_TRUE(tree.ItemHasChildren(item));
            tree.Expand(item, TVE_EXPAND);
            EXPECT_EQ(tree.GetChildItem(item), nullptr);
            EXPECT_FALSE(tree.ItemHasChildren(item));
        }
        // The shaped name still opens its folder.
        HTREEITEM windows = Find(tree, c, "Windows");
        tree.Expand(windows, TVE_EXPAND);
        EXPECT_EQ(Children(tree, windows), (std::vector<std::string>{"System32", "Temp"}));
    });
}

TEST_F(Picker, UserOpeningAnItemWithItsButtonPopulatesIt)
{
    Run("", [&](CDirPickerDlg& p) {
        CTreeCtrl& tree = p.TreeCtrl();
        auto* view = static_cast<QTreeView*>(tree.GetSafeHwnd());
        HTREEITEM c = Find(tree, TVI_ROOT, "C:");
        // Row 0 of the model is the first root item, C:.
        QRect r = view->visualRect(view->model()->index(0, 0));
        ASSERT_TRUE(r.isValid());
        // The expand button sits in the indentation left of the item.
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, QPoint(r.left() - view->indentation() / 2, r.center().y()));
        EXPECT_TRUE(tree.IsExpanded(c));
        // A click on the button populates C: with the same six folders that Expand lists.
        EXPECT_EQ(Children(tree, c).size(), 6u);
        EXPECT_EQ(tree.GetSelectedItem(), c);
    });
}

TEST_F(Picker, NamesWithOddBytesKeepTheirBytesAndOpen)
{
    // The 0xE9 byte goes through creation, display and the final path unchanged.
    std::filesystem::create_directories(m_dir / "c/caf\xE9/inner");
    Run("C:\\caf\xE9", [&](CDirPickerDlg& p) {
        CTreeCtrl& tree = p.TreeCtrl();
        HTREEITEM odd = tree.GetSelectedItem();
        ASSERT_NE(odd, nullptr);
        EXPECT_EQ(tree.GetItemText(odd), "caf\xE9");
        EXPECT_EQ(Children(tree, odd), (std::vector<std::string>{"inner"}));
        p.PressButton(IDOK);
    });
    // The trailing backslash is added just as for plain ASCII names.
    EXPECT_EQ(m_picker->GetPath(), "C:\\caf\xE9\\");
}

TEST_F(Picker, MountedSharesAppearAsServersAndSharesOfTheNeighbourhood)
{
    // The machine's own provider, over the drive table's network volume.
    Run("", [&](CDirPickerDlg& p) {
        CTreeCtrl& tree = p.TreeCtrl();
        HTREEITEM net = p.NetworkItem();
        // An empty start path walks to the neighbourhood item and selects it.
        EXPECT_EQ(tree.GetSelectedItem(), net);
        EXPECT_EQ(Children(tree, net), (std::vector<std::string>{"Server"}));
        HTREEITEM server = tree.GetChildItem(net);
        int image = -1, selected = -1;
        tree.GetItemImage(server, image, selected);
        // The server item's image is the neighbourhood's index offset by the record's display
        // type.
        EXPECT_EQ(image, 7 + int(RESOURCEDISPLAYTYPE_SERVER));

        tree.Expand(server, TVE_EXPAND);
        EXPECT_EQ(tree.GetSelectedItem(), server);
        // Selecting a network container disables OK and empties the label.
        EXPECT_FALSE(OkEnabled(p));
        EXPECT_EQ(Label(p), "");
        EXPECT_EQ(Children(tree, server), (std::vector<std::string>{"share"}));

        HTREEITEM share = tree.GetChildItem(server);
        tree.SelectItem(share);
        EXPECT_TRUE(OkEnabled(p));
        // A share counts as a folder: OK turns on and the label shows its UNC path.
        EXPECT_EQ(Label(p), "\\\\SERVER\\share\\");
        // The share is a folder: it lists the mounted volume.
        tree.Expand(share, TVE_EXPAND);
        EXPECT_EQ(Children(tree, share), (std::vector<std::string>{"dir"}));
        // The share is selected again before OK, so the chosen path is the share itself.
        tree.SelectItem(share);
        p.PressButton(IDOK);
    });
    EXPECT_EQ(m_picker->GetPath(), "\\\\SERVER\\share\\");
}

TEST_F(Picker, NetworkContainersCarryTheirRecordAndSharesLoseTheServerPart)
{
    auto provider = std::make_shared<TableProvider>();
    // The domain has no remote name, so it is keyed and shown by its comment, shaped to
    // "Workgroup".
    provider->context = {Record(RESOURCEDISPLAYTYPE_DOMAIN, std::nullopt, "WORKGROUP"),
                         Record(RESOURCEDISPLAYTYPE_SERVER, "\\\\ALPHA", "first server")};
    provider->inside["WORKGROUP"] = {Record(RESOURCEDISPLAYTYPE_SERVER, "\\\\BETA")};
    provider->inside["\\\\ALPHA"] = {Record(RESOURCEDISPLAYTYPE_SHARE, "\\\\ALPHA\\Photos"),
                                     Record(RESOURCEDISPLAYTYPE_SHAREADMIN, "\\\\ALPHA\\C$")};
    SetNetworkProvider(provider);
    // The start path is lower case yet reaches "\\\\ALPHA\\Photos", so network matching ignores
    // case too.
    Run("\\\\alpha\\photos", [&](CDirPickerDlg& p) {
        CTreeCtrl& tree = p.TreeCtrl();
        HTREEITEM net = p.NetworkItem();
        // A record without a remote name shows its comment.
        EXPECT_EQ(Children(tree, net), (std::vector<std::string>{"Alpha", "Workgroup"}));
        HTREEITEM alpha = Find(tree, net, "Alpha");
        // Only shares lose the server part; an administrative share is a
        // container and keeps it.
        EXPECT_EQ(Children(tree, alpha), (std::vector<std::string>{"Alpha\\c$", "Photos"}));
        HTREEITEM photos = Find(tree, alpha, "Photos");
        EXPECT_EQ(tree.GetSelectedItem(), photos);
        EXPECT_EQ(Label(p), "\\\\ALPHA\\Photos\\");
        int image = -1, selected = -1;
        tree.GetItemImage(Find(tree, alpha, "Alpha\\c$"), image, selected);
        EXPECT_EQ(image, 7 + int(RESOURCEDISPLAYTYPE_SHAREADMIN));
        tree.GetItemImage(photos, image, selected);
        // A share uses the same image as a folder, not a network image.
        EXPECT_EQ(image, 1);

        // Containers: OK off, label empty; the copy goes to the provider.
        HTREEITEM workgroup = Find(tree, net, "Workgroup");
        tree.SelectItem(workgroup);
        EXPECT_FALSE(OkEnabled(p));
        EXPECT_EQ(Label(p), "");
        // Expanding the workgroup asks the provider for it, keyed by its comment.
        tree.Expand(workgroup, TVE_EXPAND);
        EXPECT_EQ(Children(tree, workgroup), (std::vector<std::string>{"Beta"}));
        // A container the provider cannot open ends empty.
        HTREEITEM admin = Find(tree, alpha, "Alpha\\c$");
        // The provider has no entry for the admin share and answers NET_BAD_CONTAINER, so the item
        // ends without children.
        tree.Expand(admin, TVE_EXPAND);
        EXPECT_FALSE(tree.ItemHasChildren(admin));
    });
    // The start-path walk opened only ALPHA. WORKGROUP and the admin share were asked for only
    // when expanded, and each container was asked once.
    EXPECT_EQ(provider->asked, (std::vector<std::string>{"", "\\\\ALPHA", "WORKGROUP", "\\\\ALPHA\\C$"}));
}

TEST_F(Picker, TheNeighbourhoodEndsEmptyWhenTheNetworkFailsOrAnswersNothingThatFits)
{
    struct Case {
        const char* name;
        std::function<void(TableProvider&)> setUp;
        size_t children;
    };
    // Every generated name has the same length, so each record takes the same BufferBytes. This is
    // the number of them that fits in a 16384-byte buffer.
    const size_t fit = 16384 / Record(RESOURCEDISPLAYTYPE_SERVER, "\\\\S000").BufferBytes();
    Case cases[] = {
        {"failing provider", [](TableProvider& t) { t.fail = true; }, 0},
        {"nothing mounted", [](TableProvider&) {}, 0},
        {"one record larger than the buffer",
         [](TableProvider& t) { t.context = {Record(RESOURCEDISPLAYTYPE_SERVER, "\\\\" + std::string(20000, 'S'))}; },
         0},
        {"more records than one buffer holds",
         [](TableProvider& t) {
             // "%03d" pads every name to "\\\\S000" through "\\\\S999", keeping all records the
             // size used for `fit`.
             for (int i = 0; i < 1000; ++i) {
                 char name[16];
                 std::snprintf(name, sizeof name, "\\\\S%03d", i);
                 t.context.push_back(Record(RESOURCEDISPLAYTYPE_SERVER, name));
             }
         },
         fit},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto provider = std::make_shared<TableProvider>();
        c.setUp(*provider);
        SetNetworkProvider(provider);
        Run("", [&](CDirPickerDlg& p) {
            CTreeCtrl& tree = p.TreeCtrl();
            // The network item holds only the records of the first buffer-full, or none at all;
            // its expand button goes with them.
            EXPECT_EQ(Children(tree, p.NetworkItem()).size(), c.children);
            EXPECT_EQ(tree.ItemHasChildren(p.NetworkItem()), c.children > 0);
            EXPECT_FALSE(OkEnabled(p));
        });
    }
    // These bounds make sure the 1000-record case really overflows one buffer while still listing
    // many items.
    EXPECT_GT(fit, 100u);
    EXPECT_LT(fit, 1000u);
}

TEST_F(Picker, CancelAfterBrowsingStillEndsWithTheSelectedItemsPath)
{
    // Escape cancels the dialog from the tree.
    int result = Run("C:\\Windows", [](CDirPickerDlg& p) {
        QTest::keyClick(p.TreeCtrl().GetSafeHwnd(), Qt::Key_Escape);
    });
    EXPECT_EQ(result, IDCANCEL);
    // Even after a cancel, GetPath returns the path of the item the start path selected.
    EXPECT_EQ(m_picker->GetPath(), "C:\\Windows\\");
}

} // namespace
