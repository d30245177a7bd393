// CFilesPage: the "Resample" page of the Options dialog. It keeps its edit
// boxes and the "..." button enabled only while their check boxes are
// ticked, and fills the special folder from the directory picker. The
// Options dialog reads and writes the values.
#pragma once

#include "platform/window/wnd.h"
#include "platform/window/TabPage.h"

class COptionsDlg;

class CFilesPage : public CTabPage {
public:
    // Texts up to this many characters fit in the edit boxes.
    static constexpr int kMaxText = 511;

    explicit CFilesPage(plat::CWnd* parent = nullptr);

    const plat::EventMap* GetEventMap() const override;

    // The one place that decides which controls are enabled: each edit box
    // (and the "..." button) follows its check box.
    void UpdateControlStates();

protected:
    void DoDataExchange(plat::CDataExchange* dx) override;
    bool OnInitDialog() override;

    void OnPickDir();
    void OnSpecialDirClicked();
    void OnUsePrefixClicked();

private:
    friend class COptionsDlg;

    plat::CButton m_checkOverwrite;     // "Overwrite files without prompting"
    plat::CEdit m_editSpecialDir;       // the folder the copies go to
    plat::CButton m_btnPickDir;         // "...": picks that folder
    plat::CButton m_checkSpecialDir;    // "Use special directory for the files:"
    plat::CEdit m_editPrefix;           // the prefix put before each copy's name
    plat::CButton m_checkUsePrefix;     // "Use prefix for the resampled files:"
};
