#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/StartupFiles.h"
#include "imagekit/CxImage.h"
#include "layout/ResizableDlg.h"
#include "platform/window/bitmap.h"
#include "platform/window/wnd.h"
#include "settings/IniFile.h"
#include "options/OptionsDlg.h"

// The main window: a browser list of folders and pictures, the picture
// list, the preview frame and the status bar.
class CMoravelDlg : public CResizableDlg {
public:
    CMoravelDlg();
    ~CMoravelDlg() override;

    const plat::EventMap* GetEventMap() const override;

    // Copies made for tests and the other windows of the program.
    const char* CurrentDir() const { return m_szCurrentDir; }
    CIniFile* IniFile() const { return m_pIniFile.get(); }
    plat::CStatusBarCtrl* StatusBar() const { return m_pStatusBar.get(); }
    plat::CListCtrl& BrowserList() { return m_listBrowser; }
    plat::CListCtrl& PictureList() { return m_listPictures; }
    const plat::CImageList& ImageList() const { return m_imageList; }
    const char* PreviewPath() const { return m_szPreviewPath; }
    const CxImage* Preview() const { return m_pPreview.get(); }

    // The platform's longest path, terminating zero included: a folder or
    // preview path that the file system can name is never cut.
    static constexpr std::size_t kPathBytes = 4096;

    // Lists the current folder in the browser. The rows show at once; in a
    // big folder the pictures' sizes are read on a worker and fill in
    // shortly after, in batches, from the top.
    void FillBrowserList();
    // True while sizes of the folder shown are still to come.
    bool BrowserSizesPending() const;
    // Opens a folder (a drive path) in the browser; false, after a message,
    // when its path is too long to hold.
    bool OpenFolder(const std::string& folder);

    // Host paths named at start (see StartupFiles.h): the browser opens
    // their folder and the pictures among them join the picture list.
    void SetStartupPaths(std::vector<std::string> paths) { m_startupPaths = std::move(paths); }
    // False when the name's extension names no format: the preview then stays as it was.
    bool LoadPreview();

protected:
    void DoDataExchange(plat::CDataExchange* dx) override;
    bool OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;

    void OnSysCommand(unsigned id, long lParam);
    void OnPaint();
    QIcon OnQueryDragIcon();
    void OnOptions();
    void OnResample();
    void OnExit();
    void OnAbout();
    void OnCancelCommand();

    // Folder browser and deletion (BrowserList.cpp).
    void OnBrowserDblClick(plat::Event& notify, long* result);
    void OnBrowserKeyDown(plat::Event& notify, long* result);
    void DeleteSelectedFiles();
    // A row's Size text; for a picture whose size has not arrived yet, read
    // from the file now.
    std::string BrowserSizeText(int row) const;

    // Picture list and preview (PictureList.cpp).
    void OnAdd();
    void OnDel();
    void OpenStartupPaths();
    void AddDroppedFiles(const std::vector<std::string>& hostPaths);
    void OpenDroppedFolder(const std::vector<std::string>& hostPaths);
    std::vector<std::string> SelectedFiles() const;
    void OnBrowserClick(plat::Event& notify, long* result);
    void MovePreviewMark(int key);
    void PreviewMarkedRow();
    void DrawPreview();

private:
    // The pane tree of the controls, declared at the end of initialisation.
    void DeclareLayout();

    void ShowAbout();

    // A picture for the list: its name, size text and folder.
    using NewPicture = StartupPlan::Picture;
    // Appends pictures to the list as Add does: a name already listed (from
    // any folder) is refused with a message, shown once the rows before it
    // are in the list.
    void AddPictures(const std::vector<NewPicture>& pictures);
    // The plan's pictures as AddPictures adds them, then one message naming
    // what it refused.
    void AddPlanned(const StartupPlan& plan);
    // The pictures that Add takes from the browser's selected rows
    // (BrowserList.cpp).
    std::vector<NewPicture> SelectedBrowserPictures() const;

    std::unique_ptr<CxImage> m_pPreview;
    std::unique_ptr<CIniFile> m_pIniFile;
    plat::CImageList m_imageList;
    std::unique_ptr<COptionsDlg> m_pOptionsDlg;
    char m_szCurrentDir[kPathBytes] = {};
    std::vector<std::string> m_startupPaths;
    char m_szPreviewPath[kPathBytes] = {};
    std::unique_ptr<plat::CStatusBarCtrl> m_pStatusBar;
    plat::CButton m_btnDel;
    plat::CButton m_btnAdd;
    plat::CListCtrl m_listPictures;
    plat::CListCtrl m_listBrowser;
    QIcon m_hIcon;

    // The preview as last drawn: redrawn from the picture only when the
    // picture or the size it is drawn at changes.
    plat::CBitmap m_previewCache;

    // The worker reading the sizes of the browser's pictures, and where it
    // puts them (BrowserList.cpp); stopped before the rows it fills go.
    class BrowserSizes;
    struct EndBrowserSizes {
        void operator()(BrowserSizes* sizes) const;
    };
    std::unique_ptr<BrowserSizes, EndBrowserSizes> m_browserSizes;
};
