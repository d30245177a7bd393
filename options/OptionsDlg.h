// COptionsDlg: the rules by which the resampling job names and places its
// output files, kept in section ResampleControls of moravel.ini. One tab,
// "Resample", holds the Files page; the dialog reads the settings when it
// opens and writes them on OK.
#pragma once

#include <memory>

#include "platform/window/wnd.h"
#include "options/FilesPage.h"
#include "settings/IniFile.h"
#include "platform/window/TabSheetCtrl.h"

class COptionsDlg : public plat::CDialog {
public:
    explicit COptionsDlg(plat::CWnd* parent = nullptr);
    ~COptionsDlg() override;

    // For tests: the page, the tab control and the settings copy (null
    // while the dialog is not shown).
    CFilesPage& FilesPage() { return m_filesPage; }
    CTabSheetCtrl& TabCtrl() { return m_tabCtrl; }
    const CIniFile* IniFile() const { return m_pIniFile.get(); }

protected:
    void DoDataExchange(plat::CDataExchange* dx) override;
    bool OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;

private:
    CFilesPage m_filesPage;
    std::unique_ptr<CIniFile> m_pIniFile;
    CTabSheetCtrl m_tabCtrl;
};
