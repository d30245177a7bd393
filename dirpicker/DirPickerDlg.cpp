#include "dirpicker/DirPickerDlg.h"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <vector>

#include "platform/files/casefold.h"
#include "platform/files/files.h"
#include "res/drive_images.h"
#include "res/resource.h"

using namespace plat;

namespace {

const char kNetworkText[] = "Network Neighborhood";

// The strip's images are 17 pixels wide, one per image index.
constexpr int kImageWidth = 17;
// One buffer of network records per container, as large as this.
constexpr std::size_t kNetBufferBytes = 16384;

bool IsLowerAscii(char c) { return c >= 'a' && c <= 'z'; }

bool SameName(std::string_view a, std::string_view b) { return CTreeCtrl::CompareSortText(a, b) == 0; }

// Drive types as the tree's image indices (2 removable to 6 RAM disk);
// -1 for a letter the picker leaves out.
int DriveImage(DriveType type) { return res::PickerDriveImage(type); }

} // namespace

std::string ShapeName(std::string_view text)
{
    // Bytes from 0x80 up are never lower case here: only ASCII is folded,
    // which also keeps multibyte sequences whole.
    if (std::any_of(text.begin(), text.end(), IsLowerAscii))
        return std::string(text);
    std::string shaped = FoldAscii(text);
    if (!shaped.empty() && IsLowerAscii(shaped[0]))
        shaped[0] = char(shaped[0] - 'a' + 'A');
    return shaped;
}

CDirPickerDlg::CDirPickerDlg(CWnd* parent) : CDialog(IDD_DIRPICKER, parent) {}

// The window goes first, while the records its items point to still exist.
CDirPickerDlg::~CDirPickerDlg() { DestroyWindow(); }

const EventMap* CDirPickerDlg::GetEventMap() const
{
    static const EventMap map{CDialog::GetEventMap(),
                              {
                                  OnDestroyEntry(&CDirPickerDlg::OnDestroy),
                                  OnNotifyEntry(TVN_ITEMEXPANDING, IDC_PICKER_TREE, &CDirPickerDlg::OnItemExpanding),
                                  OnNotifyEntry(TVN_SELCHANGED, IDC_PICKER_TREE, &CDirPickerDlg::OnSelChanged),
                              }};
    return &map;
}

void CDirPickerDlg::DoDataExchange(CDataExchange* dx)
{
    CDialog::DoDataExchange(dx);
    DDX_Control(dx, IDC_PICKER_TREE, m_tree);
}

bool CDirPickerDlg::OnInitDialog()
{
    CDialog::OnInitDialog();

    // The tree has no text of its own on the screen; screen readers call it this.
    m_tree.SetAccessibleName("Folders");

    // The item pictures, white being transparent.
    QImage strip = LoadBitmap(IDB_DIRPICKER);
    if (!strip.isNull() && m_imageList.Create(kImageWidth, strip.height(), CImageList::ILC_COLOR8 | CImageList::ILC_MASK,
                                              strip.width() / kImageWidth, 1)) {
        m_imageList.Add(strip, RGB(255, 255, 255));
        m_imageList.AddSharper(LoadBitmap(IDB_DIRPICKER, 2), RGB(255, 255, 255));
        m_tree.SetImageList(&m_imageList, TVSIL_NORMAL);
    }

    // One item per usable drive letter, A: to Z:.
    std::vector<Drive> drives = GetDrives();
    for (char letter = 'A'; letter <= 'Z'; ++letter) {
        auto it = std::find_if(drives.begin(), drives.end(), [&](const Drive& d) { return d.letter == letter; });
        int image = it == drives.end() ? -1 : DriveImage(it->type);
        if (image >= 0)
            InsertItem(TVI_ROOT, std::string{letter, ':'}, image, image);
    }

    // The network after the drives.
    m_hNetwork = InsertItem(TVI_ROOT, kNetworkText, kImageNetwork, kImageNetwork);

    // Open the tree down to the folder the picker starts at.
    WalkToStartingPath();

    // The platform places the focus.
    return true;
}

HTREEITEM CDirPickerDlg::InsertItem(HTREEITEM parent, std::string_view text, int image, int selectedImage,
                                    const NetResource* record)
{
    TreeItemSpec spec;
    spec.text = ShapeName(text);
    spec.image = image;
    spec.selectedImage = selectedImage;
    // Every new item shows an expand button until its first expansion.
    spec.children = 1;
    std::unique_ptr<NetResource> copy;
    if (record) {
        copy = std::make_unique<NetResource>(*record);
        spec.data = reinterpret_cast<std::uintptr_t>(copy.get());
    }
    HTREEITEM item = m_tree.InsertItem(spec, parent, TVI_SORT);
    if (item && copy)
        m_records[item] = std::move(copy);
    return item;
}

const NetResource* CDirPickerDlg::RecordOf(HTREEITEM item) const
{
    return item ? reinterpret_cast<const NetResource*>(m_tree.GetItemData(item)) : nullptr;
}

bool CDirPickerDlg::IsNetworkItem(HTREEITEM item) const
{
    return item && (item == m_hNetwork || RecordOf(item));
}

void CDirPickerDlg::WalkToStartingPath()
{
    const std::string path = m_path;
    HTREEITEM current = TVI_ROOT;
    size_t start = 0;
    for (int n = 0;; ++n) {
        // Component n runs from the n-th backslash to the next one.
        size_t end = path.find('\\', start);
        std::string component = path.substr(start, end == std::string::npos ? std::string::npos : end - start);
        // A path that begins with a backslash is on the network.
        if (n == 0 && component.empty())
            component = kNetworkText;
        // A component that matches no child is skipped; the next one is
        // looked for among the same children.
        for (HTREEITEM child = m_tree.GetChildItem(current); child; child = m_tree.GetNextSiblingItem(child)) {
            if (SameName(m_tree.GetItemText(child), component)) {
                m_tree.Expand(child, TVE_EXPAND);
                current = child;
                break;
            }
        }
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
}

void CDirPickerDlg::OnItemExpanding(Event& e, long* result)
{
    // Also taken down when listing fails.
    CWaitCursor wait;
    *result = 0;
    // Only an expansion fills children.
    if (e.action != TVE_EXPAND)
        return;
    auto item = static_cast<HTREEITEM>(e.treeItem);
    // Children are read once; a first expansion also selects.
    std::string path = BuildPath(item);
    if (m_tree.GetChildItem(item))
        return;
    try {
        Populate(item, path);
    } catch (const std::exception&) {
        // Out of memory in the middle of a huge folder: what was read stays.
    }
    if (m_tree.GetSelectedItem() != item)
        m_tree.SelectItem(item);
}

void CDirPickerDlg::Populate(HTREEITEM item, const std::string& path)
{
    // Shares under the network, folders under everything else.
    if (IsNetworkItem(item))
        PopulateNetwork(item);
    else
        PopulateFolder(item, path);
    // Nothing found: the expand button goes.
    if (!m_tree.GetChildItem(item))
        m_tree.SetItemChildren(item, 0);
}

bool CDirPickerDlg::PopulateFolder(HTREEITEM item, const std::string& path)
{
    std::vector<FindEntry> entries;
    if (!FindFiles(path + "*.*", entries))
        return false;
    // Every folder, hidden ones too; no files.
    std::vector<std::string> names;
    for (const FindEntry& entry : entries)
        if (entry.isDirectory && entry.name != "." && entry.name != "..")
            names.push_back(ShapeName(entry.name));
    // In the tree's own order, each sorted insertion is an append: a folder
    // of 100,000 subfolders then fills in well under a second.
    std::stable_sort(names.begin(), names.end(),
                     [](const std::string& a, const std::string& b) { return CTreeCtrl::CompareSortText(a, b) < 0; });
    for (const std::string& name : names)
        InsertItem(item, name, kImageFolder, kImageFolderOpen);
    return !names.empty();
}

bool CDirPickerDlg::PopulateNetwork(HTREEITEM item)
{
    // The local context for "Network Neighborhood", else the container.
    const NetResource* container = RecordOf(item);
    NetEnumeration enumeration;
    if (enumeration.Open(container ? RESOURCE_GLOBALNET : RESOURCE_CONTEXT, RESOURCETYPE_ANY, 0, container) != NET_OK)
        return false;
    // One buffer's worth of records, never more.
    std::vector<NetResource> records;
    if (enumeration.Next(SIZE_MAX, kNetBufferBytes, records) != NET_OK)
        return false;
    // One child per record, named without its leading backslashes.
    for (const NetResource& r : records) {
        std::string name = r.remoteName && !r.remoteName->empty() ? *r.remoteName : r.comment.value_or("");
        for (int i = 0; i < 2 && !name.empty() && name[0] == '\\'; ++i)
            name.erase(0, 1);
        if (r.displayType == RESOURCEDISPLAYTYPE_SHARE) {
            // A share shows its own name: "SERVER\share" becomes "share".
            size_t cut = name.find('\\');
            if (cut != std::string::npos)
                name.erase(0, cut + 1);
            InsertItem(item, name, kImageFolder, kImageFolderOpen);
        } else {
            int image = kImageNetwork + int(r.displayType);
            InsertItem(item, name, image, image, &r);
        }
    }
    // The enumeration closes with its object.
    return !records.empty();
}

std::string CDirPickerDlg::BuildPath(HTREEITEM item) const
{
    std::string result;
    for (HTREEITEM h = item; h; h = m_tree.GetParentItem(h)) {
        // A network container stands for its whole remote path.
        if (const NetResource* record = RecordOf(h)) {
            result = record->remoteName.value_or("") + "\\" + result;
            break;
        }
        result = m_tree.GetItemText(h) + "\\" + result;
    }
    return result;
}

void CDirPickerDlg::OnSelChanged(Event& e, long* result)
{
    auto item = static_cast<HTREEITEM>(e.treeItem);
    bool folder = item && !IsNetworkItem(item);
    if (CWnd* ok = GetDlgItem(IDOK))
        ok->EnableWindow(folder);
    SetDlgItemText(IDC_PICKER_PATH, folder ? BuildPath(item) : std::string());
    *result = 0;
}

void CDirPickerDlg::OnOK()
{
    // Enter reaches here even while OK is disabled; nothing is chosen then.
    CWnd* ok = GetDlgItem(IDOK);
    if (ok && !ok->IsWindowEnabled())
        return;
    CDialog::OnOK();
}

void CDirPickerDlg::OnDestroy()
{
    // The result, after OK and Cancel alike; no selection gives "".
    m_path = BuildPath(m_tree.GetSelectedItem());
    // The items go before the records they point to.
    m_tree.DeleteAllItems();
    m_records.clear();
    m_hNetwork = nullptr;
}
