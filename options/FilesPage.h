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

    plat::CButton m_checkOverwrite;     // 1037
    plat::CEdit m_editSpecialDir;       // 1032
    plat::CButton m_btnPickDir;         // 1035
    plat::CButton m_checkSpecialDir;    // 1034
    plat::CEdit m_editPrefix;           // 1031
    plat::CButton m_checkUsePrefix;     // 1033
};
