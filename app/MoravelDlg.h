#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/PreviewLoader.h"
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
    // The picture shown, reduced to its frame, and its own size as stored.
    const CxImage* Preview() const { return m_pPreview.get(); }
    NewSize PreviewSize() const { return m_previewOwnSize; }
    // True from a click on a picture until its load has ended (shown or
    // refused); PreviewLoadsRunning also counts loads superseded since.
    bool PreviewLoading() const { return m_previewLoader && m_previewLoader->Loading(); }
    bool PreviewLoadsRunning() const
    {
        return (m_previewLoader && m_previewLoader->Busy()) || (m_previewAheadLoader && m_previewAheadLoader->Busy());
    }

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
    // Starts loading m_szPreviewPath as the preview, on a worker; the
    // picture is shown when it is ready. False when the name's extension
    // names no format: the preview then stays as it was.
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
    // Drops the preview load in flight: the picture shown, and its path, stay.
    void SupersedePreview();
    // A load's result, on the UI thread, for the picture still wanted.
    void ShowLoadedPreview(PreviewResult&& result);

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
    // The path of the picture shown (or refused last): the status bar's,
    // while m_szPreviewPath may already name the next one, still loading.
    std::string m_previewShownPath;
    ImageFormat m_previewFormat = 0;
    NewSize m_previewOwnSize;          // of the picture shown, as stored
    NewSize m_previewFrame;            // the device frame it was loaded for
    // The preview's frame in device pixels, as the next paint will place it.
    NewSize PreviewFrameSize() const;
    // The picture of the row a key moves to next, prepared while the user
    // looks at this one, with what the file was when it was read.
    std::unique_ptr<PreviewResult> m_previewAhead;
    std::string m_previewAheadStamp;
    // Starts preparing the row `step` away from the mark; shows a prepared
    // picture for m_szPreviewPath when there is one and its file is unchanged.
    void PrepareNextRow(int step);
    bool ShowPreparedPreview();
    // Last: their workers end before anything they hand over to goes.
    std::unique_ptr<PreviewLoader> m_previewAheadLoader;
    std::unique_ptr<PreviewLoader> m_previewLoader;

    // The worker reading the sizes of the browser's pictures, and where it
    // puts them (BrowserList.cpp); stopped before the rows it fills go.
    class BrowserSizes;
    struct EndBrowserSizes {
        void operator()(BrowserSizes* sizes) const;
    };
    std::unique_ptr<BrowserSizes, EndBrowserSizes> m_browserSizes;
};
