#include "options/FilesPage.h"

#include "dirpicker/DirPickerDlg.h"
#include "res/resource.h"

using namespace plat;

CFilesPage::CFilesPage(CWnd* parent) : CTabPage(IDD_RESAMPLE_PAGE, parent) {}

const EventMap* CFilesPage::GetEventMap() const
{
    static const EventMap map{CTabPage::GetEventMap(),
                              {
                                  OnCommandEntry(IDC_BUTTON_PICKDIR, &CFilesPage::OnPickDir),
                                  OnCommandEntry(IDC_CHECK_SPECIALDIR, &CFilesPage::OnSpecialDirClicked),
                                  OnCommandEntry(IDC_CHECK_USEPREFIX, &CFilesPage::OnUsePrefixClicked),
                              }};
    return &map;
}

void CFilesPage::DoDataExchange(CDataExchange* dx)
{
    CTabPage::DoDataExchange(dx);
    DDX_Control(dx, IDC_CHECK_OVERWRITE, m_checkOverwrite);
    DDX_Control(dx, IDC_EDIT_SPECIALDIR, m_editSpecialDir);
    DDX_Control(dx, IDC_BUTTON_PICKDIR, m_btnPickDir);
    DDX_Control(dx, IDC_CHECK_SPECIALDIR, m_checkSpecialDir);
    DDX_Control(dx, IDC_EDIT_PREFIX, m_editPrefix);
    DDX_Control(dx, IDC_CHECK_USEPREFIX, m_checkUsePrefix);
}

bool CFilesPage::OnInitDialog()
{
    CTabPage::OnInitDialog();
    // The settings file keeps longer values, and the resampling job reads
    // them whole, but the Options dialog reads each one into kMaxText
    // characters when it opens: a box takes no more than it can show again.
    m_editSpecialDir.LimitText(kMaxText);
    m_editPrefix.LimitText(kMaxText);
    return true;
}

void CFilesPage::UpdateControlStates()
{
    bool special = m_checkSpecialDir.GetCheck() == 1;
    m_btnPickDir.EnableWindow(special);
    m_editSpecialDir.EnableWindow(special);
    m_editPrefix.EnableWindow(m_checkUsePrefix.GetCheck() == 1);
}

void CFilesPage::OnSpecialDirClicked() { UpdateControlStates(); }

void CFilesPage::OnUsePrefixClicked() { UpdateControlStates(); }

void CFilesPage::OnPickDir()
{
    std::string start = m_editSpecialDir.GetWindowText();
    if (start.size() > size_t(kMaxText))
        start.resize(size_t(kMaxText));
    CDirPickerDlg picker(this);
    picker.SetPath(start);
    // After Cancel the box keeps its text.
    if (picker.DoModal() == IDOK)
        m_editSpecialDir.SetWindowText(picker.GetPath());
}
