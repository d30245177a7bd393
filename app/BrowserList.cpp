// The folder browser: one folder's parent, subfolders and pictures, then
// the drives; navigation by double click; deletion with the Delete key.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "app/BrowserRows.h"
#include "app/MoravelDlg.h"
#include "app/NameOrder.h"
#include "app/StartupFiles.h"
#include "imagekit/FormatInfo.h"
#include "platform/files/files.h"
#include "platform/files/trash.h"
#include "platform/window/seams.h"
#include "platform/window/threads.h"
#include "res/drive_images.h"
#include "res/resource.h"
#include "job/FormatTable.h"
#include "job/JobRules.h"

using namespace plat;

namespace {

// Image indices of the browser's rows in its strip of row images (IDB_IMAGES,
// drawn by res::DrawBrowserStrip).
enum : int {
    kImagePicture = 0,
    kImageFolder = 1,
    kImageFixedDrive = 4,
    kImageRemovableDrive = 5,
    kImageCdRomDrive = 6,
    kImageNetworkDrive = 7,
};

// RAM disks and undetermined types are not offered (-1).
int DriveImage(DriveType type) { return res::BrowserDriveImage(type); }

// The browser's order: by name with letter case ignored, and names that
// differ in case alone in byte order.
bool ByName(const FindEntry* a, const FindEntry* b)
{
    const int order = CompareNoCase(a->name, b->name);
    return order != 0 ? order < 0 : a->name < b->name;
}

// An entry to sort, with the start of its name folded to lower case in
// two numbers. A folder's entries come in no useful order, and comparing
// 100,000 names that lie all over memory costs more in waiting for memory
// than in comparing: the numbers, side by side with the entry, settle most
// comparisons. They hold the first 16 bytes when those are ASCII (a short
// name padded with zero bytes, below any byte a name holds); a name with
// other bytes among them is compared in full.
struct SortKey {
    std::uint64_t head[2] = {};
    bool ascii = true;
    const FindEntry* entry = nullptr;
};

SortKey MakeSortKey(const FindEntry* e)
{
    SortKey key;
    key.entry = e;
    const std::size_t n = std::min<std::size_t>(e->name.size(), 16);
    for (std::size_t i = 0; i < n; ++i) {
        const auto c = static_cast<unsigned char>(e->name[i]);
        if (c >= 0x80) {
            key.ascii = false;
            break;
        }
        key.head[i / 8] |= std::uint64_t(static_cast<unsigned char>(FoldAscii(char(c)))) << (8 * (7 - i % 8));
    }
    return key;
}

// The same order as ByName: where both heads are ASCII and differ, the
// first differing byte decides, as it does in CompareNoCase.
bool ByKey(const SortKey& a, const SortKey& b)
{
    if (a.ascii && b.ascii) {
        if (a.head[0] != b.head[0])
            return a.head[0] < b.head[0];
        if (a.head[1] != b.head[1])
            return a.head[1] < b.head[1];
    }
    return ByName(a.entry, b.entry);
}

// Sorts entries into the browser's order.
void SortByName(std::vector<const FindEntry*>& entries)
{
    std::vector<SortKey> keys;
    keys.reserve(entries.size());
    for (const FindEntry* e : entries)
        keys.push_back(MakeSortKey(e));
    std::sort(keys.begin(), keys.end(), ByKey);
    for (std::size_t i = 0; i < keys.size(); ++i)
        entries[i] = keys[i].entry;
}

// A folder of up to this many pictures shows their sizes with its rows:
// reading them costs little even from a cold disk. A bigger folder shows
// its rows first and a worker reads the sizes, as the status of 100,000
// files takes several times longer to read than their folder.
constexpr std::size_t kSizesAtOnce = 256;
// The worker hands over its first batch after about a screenful of sizes,
// so that the rows in view fill in first, then a batch at a time: one
// batch keeps the window busy for about a millisecond, and takes a few
// tens of milliseconds to read from a cold disk.
constexpr std::size_t kSizesFirstBatch = 64;
constexpr std::size_t kSizesPerBatch = 512;

} // namespace

// Reads the sizes of the browser's picture rows on a worker thread: the
// status of 100,000 files takes several times longer to read than their
// folder, and the rows are usable meanwhile. The worker has its own copy
// of the names; the UI thread puts each batch on the rows it was read for,
// where the row still shows that picture. Destroying it stops the worker
// and drops whatever it has not handed over.
class CMoravelDlg::BrowserSizes {
public:
    BrowserSizes(CListCtrl& list, std::string_view folder, int firstRow, std::vector<std::string> names)
        : m_list(list), m_folder(folder), m_firstRow(firstRow), m_names(std::move(names))
    {
        m_worker = BeginThread(&BrowserSizes::Run, this);
    }
    ~BrowserSizes()
    {
        m_stop = true;
        // Joining serves the worker's pending hand-over, which now does nothing.
        m_worker.reset();
    }
    BrowserSizes(const BrowserSizes&) = delete;
    BrowserSizes& operator=(const BrowserSizes&) = delete;

    // On the UI thread: whether a batch is still to be shown.
    bool Pending() const { return !m_shown; }

private:
    static unsigned Run(void* param)
    {
        static_cast<BrowserSizes*>(param)->ReadSizes();
        return 0;
    }

    void ReadSizes()
    {
        std::size_t begin = 0;
        while (begin < m_names.size() && !m_stop) {
            const std::size_t end = std::min(m_names.size(), begin + (begin == 0 ? kSizesFirstBatch : kSizesPerBatch));
            // A file that has gone meanwhile keeps an empty size.
            std::vector<std::string> texts(end - begin);
            for (std::size_t i = begin; i < end && !m_stop; ++i) {
                std::uint64_t bytes = 0;
                if (m_folder.Size(m_names[i], bytes))
                    texts[i - begin] = SizeText(bytes);
            }
            if (m_stop)
                break;
            const bool last = end == m_names.size();
            RunOnUiThread([&] { Show(begin, texts, last); });
            begin = end;
        }
    }

    // On the UI thread: one batch onto its rows, names m_names[begin...].
    void Show(std::size_t begin, const std::vector<std::string>& texts, bool last)
    {
        if (m_stop)
            return;
        std::vector<std::pair<int, std::string>> rowTexts;
        rowTexts.reserve(texts.size());
        for (std::size_t k = 0; k < texts.size(); ++k) {
            const int row = m_firstRow + int(begin + k);
            if (!texts[k].empty() && m_list.GetItemImage(row) == kImagePicture
                && m_list.GetItemText(row, 0) == m_names[begin + k])
                rowTexts.emplace_back(row, texts[k]);
        }
        m_list.SetItemTexts(1, rowTexts);
        m_shown = last;
    }

    CListCtrl& m_list;
    const FolderSizes m_folder;
    const int m_firstRow;                   // the row of m_names[0]
    const std::vector<std::string> m_names;
    std::atomic<bool> m_stop{false};
    bool m_shown = false;                   // UI thread only
    std::unique_ptr<WorkerThread> m_worker; // last: the worker ends before the rest goes
};

void CMoravelDlg::EndBrowserSizes::operator()(BrowserSizes* sizes) const { delete sizes; }

bool CMoravelDlg::BrowserSizesPending() const { return m_browserSizes && m_browserSizes->Pending(); }

// Listed as pictures: the extensions of every format the kit reads, and a
// few without a reader, which say so when opened.
bool IsPictureName(const std::string& name)
{
    std::string ext = GetExtension(name);
    for (char& c : ext)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    if (const FormatInfo* format = FindFormatByExtension(ext); format && format->canRead)
        return true;
    const std::span<const char* const> unreadable = ListedUnreadableExtensions();
    return std::any_of(unreadable.begin(), unreadable.end(), [&](const char* e) { return ext == e; });
}

// Kilobytes of 1000 bytes in six places. The whole 64-bit size counts: a
// 5 GB file must not show the remainder of its low 32 bits.
std::string SizeText(std::uint64_t bytes)
{
    char text[64];
    std::snprintf(text, sizeof text, "%6.0fKB", double(bytes) * 0.001);
    return text;
}

void CMoravelDlg::FillBrowserList()
{
    // Sizes still to come belong to the rows that go now.
    m_browserSizes.reset();
    m_listBrowser.DeleteAllItems();
    std::vector<CListCtrl::Row> rows;
    // The pictures whose sizes the worker reads, from this row on.
    std::vector<std::string> later;
    int laterRow = 0;

    // The folder's entries. An unreadable folder, a drive without medium or
    // a folder that has gone leaves the drives alone in the list. The
    // listing reads no file's status; sizes are read for pictures alone.
    std::vector<FindEntry> entries;
    if (FindFiles(std::string(m_szCurrentDir) + "\\*.*", entries, FindDetail::Kind, FindOrder::AsRead)) {
        std::vector<const FindEntry*> parents, folders, pictures;
        for (const FindEntry& e : entries) {
            if (e.name == ".")
                continue;
            if (e.name == "..")
                parents.push_back(&e);
            else if (e.isDirectory)
                folders.push_back(&e);
            else if (IsPictureName(e.name))
                pictures.push_back(&e);
        }
        // Each row goes after every row of its block whose name compares
        // equal or less, and the listing came in whatever order the folder
        // keeps: names equal but for case follow their byte order.
        SortByName(folders);
        SortByName(pictures);
        rows.reserve(parents.size() + folders.size() + pictures.size() + 26);
        for (const FindEntry* e : parents)
            rows.push_back({{e->name}, kImageFolder});
        for (const FindEntry* e : folders)
            rows.push_back({{e->name}, kImageFolder});
        // A small folder's pictures with their sizes; a big folder's with an
        // empty size for now.
        if (pictures.size() <= kSizesAtOnce) {
            const FolderSizes sizes(m_szCurrentDir);
            for (const FindEntry* e : pictures) {
                std::uint64_t bytes = 0;
                rows.push_back({{e->name, sizes.Size(e->name, bytes) ? SizeText(bytes) : std::string()}, kImagePicture});
            }
        } else {
            laterRow = int(rows.size());
            later.reserve(pictures.size());
            for (const FindEntry* e : pictures) {
                rows.push_back({{e->name}, kImagePicture});
                later.push_back(e->name);
            }
        }
    }

    // The drives, by letter, under their letter and colon.
    for (const Drive& d : GetDrives()) {
        int image = DriveImage(d.type);
        if (image >= 0)
            rows.push_back({{std::string{d.letter, ':'}}, image});
    }
    m_listBrowser.InsertItems(0, std::move(rows));
    if (!later.empty())
        m_browserSizes.reset(new BrowserSizes(m_listBrowser, m_szCurrentDir, laterRow, std::move(later)));
}

std::string CMoravelDlg::BrowserSizeText(int row) const
{
    std::string text = m_listBrowser.GetItemText(row, 1);
    FindEntry entry;
    if (text.empty() && m_listBrowser.GetItemImage(row) == kImagePicture
        && DescribeFile(JoinPath(m_szCurrentDir, m_listBrowser.GetItemText(row, 0)), entry)
        && !entry.isDirectory)
        text = SizeText(entry.size);
    return text;
}

void CMoravelDlg::OnBrowserDblClick(Event&, long* result)
{
    *result = 0;
    const int mark = m_listBrowser.GetSelectionMark();
    if (mark < 0)
        return;
    const int image = m_listBrowser.GetItemImage(mark);
    const std::string name = m_listBrowser.GetItemText(mark, 0);
    std::string folder;
    if (image == kImageFolder) {
        folder = m_szCurrentDir;
        if (name == "..") {
            std::size_t cut = folder.rfind('\\');
            if (cut != std::string::npos)
                folder.resize(cut);
        } else {
            folder = JoinPath(folder, name);
        }
    } else if (image >= kImageFixedDrive && image <= kImageNetworkDrive) {
        folder = name;
    } else {
        return;   // a picture row
    }
    OpenFolder(folder);
}

bool CMoravelDlg::OpenFolder(const std::string& folder)
{
    // Deeper than the platform can name: the folder cannot be opened anyway.
    if (folder.size() >= sizeof m_szCurrentDir) {
        MessageBox("The path of this folder is too long:\n" + folder, MB_OK);
        return false;
    }
    std::memcpy(m_szCurrentDir, folder.c_str(), folder.size() + 1);
    FillBrowserList();
    return true;
}

// A folder dropped on the browser opens there; a file dropped there opens
// its folder.
void CMoravelDlg::OpenDroppedFolder(const std::vector<std::string>& hostPaths)
{
    const StartupPlan plan = PlanStartup({hostPaths.front()});
    if (!plan.folder.empty())
        OpenFolder(plan.folder);
}

// The selected picture and folder rows as files, for dragging them out of
// the browser ("..", and drives, are not files of this folder).
std::vector<std::string> CMoravelDlg::SelectedFiles() const
{
    std::vector<std::string> files;
    for (int i = m_listBrowser.GetNextItem(-1, LVNI_SELECTED); i >= 0; i = m_listBrowser.GetNextItem(i, LVNI_SELECTED)) {
        const int image = m_listBrowser.GetItemImage(i);
        const std::string name = m_listBrowser.GetItemText(i, 0);
        std::string host;
        if ((image == kImagePicture || (image == kImageFolder && name != ".."))
            && ToHostPath(JoinPath(m_szCurrentDir, name), host))
            files.push_back(host);
    }
    return files;
}

void CMoravelDlg::OnBrowserKeyDown(Event& notify, long* result)
{
    switch (notify.key) {
    case VK_UP:
    case VK_DOWN:
        MovePreviewMark(notify.key);
        break;
    case VK_DELETE:
        DeleteSelectedFiles();
        break;
    default:
        break;
    }
    *result = 0;
}

void CMoravelDlg::DeleteSelectedFiles()
{
    if (MessageBox("Are you sure you want to delete the selected file(s)?", MB_YESNO | MB_ICONQUESTION) != IDYES)
        return;

    // The rows selected when the key was pressed, each taken once.
    struct Target {
        std::string name;
        int image;
    };
    std::vector<Target> targets;
    for (int i = m_listBrowser.GetNextItem(-1, LVNI_SELECTED); i >= 0; i = m_listBrowser.GetNextItem(i, LVNI_SELECTED))
        targets.push_back({m_listBrowser.GetItemText(i, 0), m_listBrowser.GetItemImage(i)});

    // Into the trash, so that a file manager can give them back. Files that
    // no trash takes wait for one answer for all of them.
    const auto failed = [this](const std::string& path) {
        MessageBox("An error occured when trying to delete file:\n" + path, MB_OK);
    };
    std::vector<std::string> withoutTrash;
    for (const Target& t : targets) {
        const std::string path = JoinPath(m_szCurrentDir, t.name);
        // Only picture rows name files. A folder, "..", or a drive row ("D:")
        // is refused without asking the file system, which might otherwise
        // find a file of that name in this folder.
        if (t.image != kImagePicture) {
            failed(path);
            continue;
        }
        switch (MoveToTrash(path)) {
        case TrashResult::Trashed:
            break;
        case TrashResult::NoTrash:
            withoutTrash.push_back(path);
            break;
        case TrashResult::Refused:
            failed(path);
            break;
        }
    }
    if (!withoutTrash.empty() &&
        MessageBox("The selected file(s) cannot be moved to the Trash.\nDo you want to delete them permanently?",
                   MB_YESNO | MB_ICONWARNING) == IDYES) {
        for (const std::string& path : withoutTrash)
            if (!RemoveFile(path))
                failed(path);
    }
    FillBrowserList();
}
