// CCopiesPage: the "Copies" page of the Options dialog: the copies' format
// (the original's, or one the kit writes), their quality, never larger, the
// original's date, and the metadata they keep. The Options dialog fills it
// from the settings and reads it back on OK.
#pragma once

#include <optional>
#include <string>

#include "platform/window/TabPage.h"
#include "platform/window/wnd.h"
#include "settings/Schema.h"

class CCopiesPage : public CTabPage {
public:
    explicit CCopiesPage(plat::CWnd* parent = nullptr);

    const plat::EventMap* GetEventMap() const override;

    // The page as the settings have it; a SaveAs the list does not hold
    // shows the original's format.
    void Fill(const settings::CopySettings& copies);
    // The page's values; none when the quality is not a whole number from
    // 1 to 100 (the page then has the box selected, for typing again).
    std::optional<settings::CopySettings> Values();

    // The one place that decides what is enabled: the quality only where
    // the chosen format has one (the original's format may).
    void UpdateControlStates();

    // For tests.
    plat::CComboBox& SaveAsList() { return m_comboSaveAs; }

    // The list's text for the original's format; the other entries are the
    // writers in the kit's format table, "JPEG (.jpg)".
    static constexpr char kOriginalFormat[] = "The original's format";

protected:
    void DoDataExchange(plat::CDataExchange* dx) override;
    bool OnInitDialog() override;

    void OnSaveAsChanged();

private:
    friend class COptionsDlg;

    plat::CComboBox m_comboSaveAs;
    plat::CEdit m_editQuality;
    plat::CButton m_checkNeverEnlarge;
    plat::CButton m_checkKeepDate;
    plat::CButton m_radioKeepAll;
    plat::CButton m_radioNoLocation;
    plat::CButton m_radioRemoveAll;
};
