// CResampleDlg: the size of the pictures of one resampling job, as a
// percentage of each picture, as a fixed width or height with the
// proportions kept, or as a box each picture is fitted into. Offers what section Resample of moravel.ini holds and
// writes the values back on OK; the job reads them from the object after
// the dialog has closed.
#pragma once

#include <string>

#include "platform/window/wnd.h"
#include "job/JobRules.h"

class CResampleDlg : public plat::CDialog {
public:
    explicit CResampleDlg(plat::CWnd* parent = nullptr);

    const plat::EventMap* GetEventMap() const override;

    // The values after OK, named after the keys that store them.
    int HeightPixel = 0;
    int WidthPixel = 0;
    double PercentOfOriginal = 0;
    SizeKind ResampleSizeType = SizeKind::Percent;

    SizeRule Rule() const { return {ResampleSizeType, PercentOfOriginal, WidthPixel, HeightPixel}; }

protected:
    void DoDataExchange(plat::CDataExchange* dx) override;
    bool OnInitDialog() override;
    void OnOK() override;

    void OnRadioWidth();
    void OnRadioHeight();
    void OnRadioRatio();
    void OnRadioFit();

private:
    // The one place that checks a radio button and enables its edit box.
    void ApplySizeType(SizeKind kind);

    plat::CEdit m_editWidth;
    plat::CEdit m_editHeight;
    plat::CEdit m_editPercent;
    plat::CButton m_checkAspect;
};
