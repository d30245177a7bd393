// CDirPickerDlg: a modal tree of the machine's drives, their folders and
// the shares of the local network, from which the user picks a folder.
// Children are read on an item's first expansion and never again while the
// dialog is open. The result is the path of the item selected when the
// dialog closed, with a trailing backslash ("C:\Windows\", "\\SERVER\share\").
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "platform/window/network.h"
#include "platform/window/treectrl.h"
#include "platform/window/wnd.h"

// How the picker shows a name: a text without any lower-case ASCII letter
// is lowered and given a capital first letter ("WINDOWS" -> "Windows");
// anything else stays as it is ("My Documents", "Temp2").
std::string ShapeName(std::string_view text);

class CDirPickerDlg : public plat::CDialog {
public:
    explicit CDirPickerDlg(plat::CWnd* parent = nullptr);
    ~CDirPickerDlg() override;

    const plat::EventMap* GetEventMap() const override;

    // Where the tree opens; any text, empty included.
    void SetPath(const std::string& path) { m_path = path; }
    // The starting path before the dialog ran, the chosen one after.
    std::string GetPath() const { return m_path; }

    // For tests.
    plat::CTreeCtrl& TreeCtrl() { return m_tree; }
    plat::HTREEITEM NetworkItem() const { return m_hNetwork; }
    std::string ItemPath(plat::HTREEITEM item) const { return BuildPath(item); }

    // Image indices of the bitmap strip.
    enum : int {
        kImageFolderOpen = 0,
        kImageFolder = 1,
        kImageNetwork = 7,   // also 7 + display type for network containers
    };

protected:
    void DoDataExchange(plat::CDataExchange* dx) override;
    bool OnInitDialog() override;
    void OnOK() override;

    void OnItemExpanding(plat::Event& e, long* result);
    void OnSelChanged(plat::Event& e, long* result);
    void OnDestroy();

private:
    plat::HTREEITEM InsertItem(plat::HTREEITEM parent, std::string_view text, int image, int selectedImage,
                               const plat::NetResource* record = nullptr);
    const plat::NetResource* RecordOf(plat::HTREEITEM item) const;
    bool IsNetworkItem(plat::HTREEITEM item) const;
    void WalkToStartingPath();
    void Populate(plat::HTREEITEM item, const std::string& path);
    bool PopulateFolder(plat::HTREEITEM item, const std::string& path);
    bool PopulateNetwork(plat::HTREEITEM item);
    std::string BuildPath(plat::HTREEITEM item) const;

    plat::CTreeCtrl m_tree;
    plat::CImageList m_imageList;
    plat::HTREEITEM m_hNetwork = nullptr;
    std::string m_path;
    // The picker's own copies of the network containers' records, one per
    // tree item that shows a container; the item's value points into it.
    std::unordered_map<plat::HTREEITEM, std::unique_ptr<plat::NetResource>> m_records;
};
