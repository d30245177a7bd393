#include "options/OptionsDlg.h"

#include "platform/window/seams.h"
#include "res/resource.h"

using namespace plat;

namespace {

const char kIniName[] = "moravel.ini";
const char kSection[] = "ResampleControls";

// Texts come back from the file as long as the edit boxes let them be.
constexpr size_t kTextBuffer = CFilesPage::kMaxText + 1;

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
    m_pIniFile = std::make_unique<CIniFile>(kIniName, 0);
    m_pIniFile->Load();

    // A key that cannot be read leaves its box empty or unticked.
    CFilesPage& page = m_filesPage;
    auto text = [&](const char* key) {
        char buffer[kTextBuffer] = "";
        m_pIniFile->GetString(kSection, key, buffer, sizeof buffer);
        return std::string(buffer);
    };
    auto number = [&](const char* key) {
        int value = 0;
        m_pIniFile->GetInt(kSection, key, value);
        return value;
    };
    page.m_editSpecialDir.SetWindowText(text("EditSpecialDir"));
    page.m_checkSpecialDir.SetCheck(number("CheckBoxSpecialDir"));
    page.m_editPrefix.SetWindowText(text("EditPrefix"));
    page.m_checkUsePrefix.SetCheck(number("CheckBoxUsePrefix"));
    page.m_checkOverwrite.SetCheck(number("PromptWhenOverwriting"));
    page.UpdateControlStates();

    // The platform places the focus.
    return true;
}

void COptionsDlg::OnOK()
{
    if (!m_pIniFile)
        return;
    CFilesPage& page = m_filesPage;
    // The five values, in this order; their statuses are added up.
    int status = m_pIniFile->SetInt(kSection, "CheckBoxSpecialDir", page.m_checkSpecialDir.GetCheck());
    status += m_pIniFile->SetString(kSection, "EditPrefix", page.m_editPrefix.GetWindowText().c_str());
    status += m_pIniFile->SetInt(kSection, "CheckBoxUsePrefix", page.m_checkUsePrefix.GetCheck());
    status += m_pIniFile->SetString(kSection, "EditSpecialDir", page.m_editSpecialDir.GetWindowText().c_str());
    status += m_pIniFile->SetInt(kSection, "PromptWhenOverwriting", page.m_checkOverwrite.GetCheck());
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
