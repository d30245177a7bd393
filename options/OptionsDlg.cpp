#include "options/OptionsDlg.h"

#include "platform/window/seams.h"
#include "res/resource.h"
#include "settings/Schema.h"

using namespace plat;

namespace {

// Texts come back from the file as long as the edit boxes let them be.
std::string Fitted(const std::string& text) { return text.substr(0, CFilesPage::kMaxText); }

} // namespace

COptionsDlg::COptionsDlg(CWnd* parent) : CDialog(IDD_OPTIONS, parent) {}

COptionsDlg::~COptionsDlg() = default;

void COptionsDlg::DoDataExchange(CDataExchange* dx)
{
    CDialog::DoDataExchange(dx);
    DDX_Control(dx, IDC_OPTIONS_TAB, m_tabCtrl);
}

bool COptionsDlg::OnInitDialog()
{
    // Binds the tab control.
    CDialog::OnInitDialog();

    // A fresh page window every time, on the one tab.
    m_filesPage.Create(this);
    m_tabCtrl.AddPage("Resample", 0, &m_filesPage);

    // A missing or unreadable file leaves every key missing.
    m_pIniFile = std::make_unique<CIniFile>(settings::kFileName, 0);
    m_pIniFile->Load();

    // A key that cannot be read leaves its box empty or unticked.
    CFilesPage& page = m_filesPage;
    const settings::OutputSettings stored = settings::ReadOutput(*m_pIniFile);
    page.m_editSpecialDir.SetWindowText(Fitted(stored.specialDir));
    page.m_checkSpecialDir.SetCheck(stored.specialDirBox);
    page.m_editPrefix.SetWindowText(Fitted(stored.prefix));
    page.m_checkUsePrefix.SetCheck(stored.prefixBox);
    page.m_checkOverwrite.SetCheck(stored.overwriteBox);
    page.UpdateControlStates();

    // The platform places the focus.
    return true;
}

void COptionsDlg::OnOK()
{
    if (!m_pIniFile)
        return;
    CFilesPage& page = m_filesPage;
    settings::OutputSettings output;
    output.specialDirBox = page.m_checkSpecialDir.GetCheck();
    output.specialDir = page.m_editSpecialDir.GetWindowText();
    output.prefixBox = page.m_checkUsePrefix.GetCheck();
    output.prefix = page.m_editPrefix.GetWindowText();
    output.overwriteBox = page.m_checkOverwrite.GetCheck();
    const int status = settings::WriteOutput(*m_pIniFile, output);
    // Either failure keeps the dialog open for another try.
    if (status != 0) {
        MessageBox("Could not write one of the parameters to the ini file", MB_OK);
        return;
    }
    if (m_pIniFile->Save() != 0) {
        MessageBox("Could not save ini file", MB_OK);
        return;
    }
    // The settings copy is done with once the file is saved.
    m_pIniFile.reset();
    CDialog::OnOK();
}

// Nothing reaches the file.
void COptionsDlg::OnCancel()
{
    m_pIniFile.reset();
    CDialog::OnCancel();
}
