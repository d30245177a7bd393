// COptionsDlg: the rules by which the resampling job names and places its
// output files (section ResampleControls of moravel.ini) and what the copies
// are (section Copies). The tab "Resample" holds the Files page, "Copies"
// the Copies page; the dialog reads the settings when it opens and writes
// them on OK.
#pragma once

#include <memory>

#include "platform/window/wnd.h"
#include "options/CopiesPage.h"
#include "options/FilesPage.h"
#include "settings/IniFile.h"
#include "settings/Schema.h"
#include "platform/window/TabSheetCtrl.h"

class COptionsDlg : public plat::CDialog {
public:
    explicit COptionsDlg(plat::CWnd* parent = nullptr);
    ~COptionsDlg() override;

    // For tests: the page, the tab control and the settings copy (null
    // while the dialog is not shown).
    CFilesPage& FilesPage() { return m_filesPage; }
    CCopiesPage& CopiesPage() { return m_copiesPage; }
    CTabSheetCtrl& TabCtrl() { return m_tabCtrl; }
    const CIniFile* IniFile() const { return m_pIniFile.get(); }

    // Said on OK when the Copies page's quality is not one.
    static constexpr char kBadQualityMessage[] = "The quality must be a whole number from 1 to 100.";

protected:
    void DoDataExchange(plat::CDataExchange* dx) override;
    bool OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;

private:
    CFilesPage m_filesPage;
    CCopiesPage m_copiesPage;
    settings::CopySettings m_copiesOpened;   // the Copies section as the dialog read it
    std::unique_ptr<CIniFile> m_pIniFile;
    CTabSheetCtrl m_tabCtrl;
};
