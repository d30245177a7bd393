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

    // Fresh page windows every time: the Files page first, then the Copies page.
    m_filesPage.Create(this);
    m_tabCtrl.AddPage("Resample", 0, &m_filesPage);
    m_copiesPage.Create(this);
    m_tabCtrl.AddPage("Copies", 1, &m_copiesPage);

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
    m_copiesOpened = settings::ReadCopies(*m_pIniFile);
    m_copiesPage.Fill(m_copiesOpened);

    // The platform places the focus.
    return true;
}

void COptionsDlg::OnOK()
{
    if (!m_pIniFile)
        return;
    // A quality that is not one shows the page with the box selected.
    const std::optional<settings::CopySettings> copies = m_copiesPage.Values();
    if (!copies) {
        m_tabCtrl.SelectPage(1);
        MessageBox(kBadQualityMessage, MB_OK);
        m_copiesPage.m_editQuality.SetFocus();
        return;
    }
    CFilesPage& page = m_filesPage;
    settings::OutputSettings output;
    output.specialDirBox = page.m_checkSpecialDir.GetCheck();
    output.specialDir = page.m_editSpecialDir.GetWindowText();
    output.prefixBox = page.m_checkUsePrefix.GetCheck();
    output.prefix = page.m_editPrefix.GetWindowText();
    output.overwriteBox = page.m_checkOverwrite.GetCheck();
    int status = settings::WriteOutput(*m_pIniFile, output);
    // The Copies section is written once its values are not those it was
    // read as, so that a file without it stays without it.
    if (*copies != m_copiesOpened)
        status += settings::WriteCopies(*m_pIniFile, *copies);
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
