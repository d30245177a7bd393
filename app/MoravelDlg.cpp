#include "app/MoravelDlg.h"

#include <algorithm>
#include <climits>

#include "app/AboutDlg.h"
#include "settings/Schema.h"
#include "platform/window/seams.h"
#include "res/resource.h"

using namespace plat;

namespace {
}

CMoravelDlg::CMoravelDlg()
    : CResizableDlg(IDD_MORAVEL_DIALOG, nullptr, nullptr, true), m_hIcon(LoadIcon(IDR_MAINFRAME)) {}

// Sizes still being read first, since they go to the browser's rows; then
// settings first, the status bar last, as the window releases what it owns.
CMoravelDlg::~CMoravelDlg()
{
    m_previewLoader.reset();
    m_previewAheadLoader.reset();
    m_browserSizes.reset();
    m_pIniFile.reset();
    m_pOptionsDlg.reset();
    m_pPreview.reset();
    m_pStatusBar.reset();
}

const EventMap* CMoravelDlg::GetEventMap() const
{
    static const EventMap map{
        CResizableDlg::GetEventMap(),
        {
            OnSysCommandEntry(&CMoravelDlg::OnSysCommand),
            OnPaintEntry(&CMoravelDlg::OnPaint),
            OnQueryDragIconEntry(&CMoravelDlg::OnQueryDragIcon),
            OnCommandEntry(IDC_BUTTON_ADD, &CMoravelDlg::OnAdd),
            OnCommandEntry(IDC_BUTTON_DEL, &CMoravelDlg::OnDel),
            OnNotifyEntry(NM_CLICK, IDC_LIST_BROWSER, &CMoravelDlg::OnBrowserClick),
            OnNotifyEntry(NM_DBLCLK, IDC_LIST_BROWSER, &CMoravelDlg::OnBrowserDblClick),
            OnCommandEntry(ID_TOOLS_OPTIONS, &CMoravelDlg::OnOptions),
            OnCommandEntry(ID_TOOLS_RESAMPLE, &CMoravelDlg::OnResample),
            OnCommandEntry(IDCANCEL, &CMoravelDlg::OnCancelCommand),
            OnCommandEntry(ID_FILE_EXIT, &CMoravelDlg::OnExit),
            OnCommandEntry(ID_HELP_ABOUT, &CMoravelDlg::OnAbout),
            OnNotifyEntry(LVN_KEYDOWN, IDC_LIST_BROWSER, &CMoravelDlg::OnBrowserKeyDown),
        }};
    return &map;
}

void CMoravelDlg::DoDataExchange(CDataExchange* dx)
{
    CResizableDlg::DoDataExchange(dx);
    DDX_Control(dx, IDC_BUTTON_DEL, m_btnDel);
    DDX_Control(dx, IDC_BUTTON_ADD, m_btnAdd);
    DDX_Control(dx, IDC_LIST_PICTURES, m_listPictures);
    DDX_Control(dx, IDC_LIST_BROWSER, m_listBrowser);
}

bool CMoravelDlg::OnInitDialog()
{
    // The dialog's own initialisation binds the controls and adds the grip.
    CResizableDlg::OnInitDialog();

    // The About entry of the window menu.
    std::string about = LoadString(IDS_ABOUTBOX);
    if (!about.empty()) {
        CMenu* sysMenu = GetSystemMenu(false);
        sysMenu->AppendMenu(CMenu::MF_SEPARATOR);
        sysMenu->AppendMenu(CMenu::MF_STRING, IDM_ABOUTBOX, about);
    }

    // Big and small icon.
    SetIcon(m_hIcon, true);
    SetIcon(m_hIcon, false);

    // The status bar: a 100-pixel first part, the second to the right edge.
    m_pStatusBar = std::make_unique<CStatusBarCtrl>();
    m_pStatusBar->Create(0, CRect(0, 0, 0, 0), this, IDC_STATUSBAR);
    const int parts[2] = {100, -1};
    m_pStatusBar->SetParts(2, parts);

    // The Options dialog, kept for the window's life and shown on demand.
    m_pOptionsDlg = std::make_unique<COptionsDlg>(this);

    // The settings; without them the program cannot start.
    m_pIniFile = std::make_unique<CIniFile>(settings::kFileName, 0);
    if (m_pIniFile->Load() != 0) {
        MessageBox("Could not read configuration file", MB_OK);
        ExitProcess(0);
    }

    // All five required reads are made before any failure is reported.
    settings::WindowPlacement stored;
    if (settings::ReadWindow(*m_pIniFile, m_szCurrentDir, sizeof m_szCurrentDir, stored) != 0) {
        MessageBox("Could not read field in configuration file", MB_OK);
        ExitProcess(0);
    }

    // Placement; only InitialState 1 opens the window maximised.
    WindowPlacement wp;
    // Far-out numbers must not overflow; the platform brings the rectangle
    // onto the screen.
    auto edge = [](long long v) { return int(std::clamp(v, (long long)INT_MIN, (long long)INT_MAX)); };
    wp.rcNormalPosition = CRect(stored.left, stored.top, edge((long long)stored.left + stored.width),
                                edge((long long)stored.top + stored.height));
    wp.showCmd = stored.maximised ? SW_SHOWMAXIMIZED : SW_SHOWNORMAL;
    SetWindowPlacement(wp);

    // Names for screen readers: the lists and the preview have no text of
    // their own on the screen.
    m_listBrowser.SetAccessibleName("Folder list");
    m_listPictures.SetAccessibleName("Picture list");
    if (CWnd* preview = GetDlgItem(IDC_PREVIEW))
        preview->SetAccessibleName("Preview", true);
    m_pStatusBar->SetAccessibleName("Status");

    // Columns.
    m_listBrowser.InsertColumn(0, "Name", LVCFMT_LEFT, 150);
    m_listBrowser.InsertColumn(1, "Size", LVCFMT_RIGHT, 70);
    m_listPictures.InsertColumn(0, "Name", LVCFMT_LEFT, 100);
    m_listPictures.InsertColumn(1, "Size", LVCFMT_RIGHT, 70);
    m_listPictures.InsertColumn(2, "Path", LVCFMT_LEFT, 200);

    // The browser's small images, cut from the strip with white transparent.
    m_imageList.Create(18, 18, CImageList::ILC_COLOR8 | CImageList::ILC_MASK, 8, 1);
    m_imageList.Add(LoadBitmap(IDB_IMAGES), RGB(255, 255, 255));
    m_imageList.AddSharper(LoadBitmap(IDB_IMAGES, 2), RGB(255, 255, 255));
    m_listBrowser.SetImageList(&m_imageList, LVSIL_SMALL);

    // The browser shows the folder from the settings, or the drives alone
    // when that folder cannot be read.
    FillBrowserList();

    // The controls follow the window's size from here on.
    DeclareLayout();

    // Files dragged from a file manager: onto the picture list they are
    // added, onto the browser they open their folder. Picture rows of the
    // browser can be dragged onto the picture list, and picture and folder
    // rows out to other programs.
    m_listPictures.AcceptFileDrops([this](std::vector<std::string> paths) { AddDroppedFiles(paths); });
    m_listBrowser.AcceptFileDrops([this](std::vector<std::string> paths) { OpenDroppedFolder(paths); });
    m_listBrowser.EnableRowDrag([this] { return SelectedFiles(); });

    // Pictures named at start are added once the window shows, so that a
    // message about them has its window behind it.
    if (!m_startupPaths.empty())
        PostCall([this] { OpenStartupPaths(); });

    // The platform places the focus.
    return true;
}

// Enter and the hidden default button never close the main window.
void CMoravelDlg::OnOK() {}

void CMoravelDlg::OnCancelCommand() { OnCancel(); }

void CMoravelDlg::OnCancel()
{
    if (!m_pIniFile) {
        EndDialog(IDCANCEL);
        return;
    }
    // A maximised or minimised window keeps the normal rectangle it
    // had in the file.
    settings::WindowPlacement placement;
    placement.maximised = IsZoomed();
    const bool rectangleKnown = !placement.maximised && !IsIconic();
    if (rectangleKnown) {
        CRect r;
        GetWindowRect(r);
        placement = {r.left, r.top, r.right - r.left, r.bottom - r.top, false};
    }
    settings::WriteWindow(*m_pIniFile, placement, rectangleKnown);
    // The folder shown, then the whole file; a failed save is not reported.
    settings::WriteStartupPath(*m_pIniFile, m_szCurrentDir);
    m_pIniFile->Save();
    EndDialog(IDCANCEL);
}

// What the Options dialog stored must be in the copy saved at close.
void CMoravelDlg::OnOptions()
{
    if (m_pOptionsDlg->DoModal() != IDOK)
        return;
    m_pIniFile = std::make_unique<CIniFile>(settings::kFileName, 0);
    m_pIniFile->Load();
}

void CMoravelDlg::OnExit() { OnCancel(); }

void CMoravelDlg::OnAbout() { ShowAbout(); }

void CMoravelDlg::ShowAbout()
{
    CAboutDlg about;
    about.DoModal();
}

void CMoravelDlg::OnSysCommand(unsigned id, long)
{
    if ((id & 0xFFF0) == IDM_ABOUTBOX)
        ShowAbout();
    else
        DefSysCommand(id);
}

void CMoravelDlg::OnPaint()
{
    if (m_pPreview)
        DrawPreview();
    if (IsIconic()) {
        CPaintDC dc(this);
        CRect rect;
        GetClientRect(rect);
        int cx = GetSystemMetrics(SM_CXICON);
        int cy = GetSystemMetrics(SM_CYICON);
        dc.DrawIcon((rect.Width() - cx + 1) / 2, (rect.Height() - cy + 1) / 2, m_hIcon);
    }
}

QIcon CMoravelDlg::OnQueryDragIcon() { return m_hIcon; }
