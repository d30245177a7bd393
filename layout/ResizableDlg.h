// A dialog whose controls follow its size: the window is kept within the
// limits of its pane tree, laid out again after every size change, and can
// show a size grip in the bottom-right corner.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "layout/LayoutMgr.h"
#include "platform/window/wnd.h"

class CResizableDlg : public plat::CDialog, public CLayoutMgr, private LayoutHost {
public:
    // sectionName null or empty: the window rectangle is not kept in the profile.
    CResizableDlg(int templateId, plat::CWnd* parent, const char* sectionName, bool showGrip);
    ~CResizableDlg() override;

    const plat::EventMap* GetEventMap() const override;

    // Keeps the window within the layout's limits and places the controls.
    void ApplyLayout();
    bool SaveWindowRect(const std::string& section);
    bool LoadWindowRect(const std::string& section);

    LayRect GetLayoutRect() override;

    // The layout's item for a window that is not a template control.
    LayoutControl* LayoutControlFor(plat::CWnd* wnd);
    plat::CWnd* Grip() const { return m_pGrip.get(); }

    // The frame size limits the last ApplyLayout handed to the platform.
    plat::CSize MinTrackSize() const { return m_minTrack; }

protected:
    bool OnInitDialog() override;
    bool HasResizableFrame() const override { return true; }
    void OnSize(unsigned type, int cx, int cy);
    void OnDestroy();

private:
    struct Limits {
        int minWidth, minHeight, maxWidth, maxHeight;   // -1: no maximum
    };
    Limits ComputeLimits();
    void MoveGripToCorner();

    LayoutControl* LayoutFindControl(int nId) override;
    LayRect LayoutClientRect() const override;

    std::unique_ptr<plat::CSizeGrip> m_pGrip;
    bool m_bShowGrip;
    bool m_bApplying = false;
    plat::CSize m_minTrack{0, 0};
    std::map<const plat::CWnd*, std::unique_ptr<LayoutControl>> m_controls;
};
