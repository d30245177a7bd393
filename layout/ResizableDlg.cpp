#include "layout/ResizableDlg.h"

#include <utility>

#include "platform/window/profile.h"

using namespace plat;

namespace {

constexpr int kGripId = 0xFFFF;
constexpr int kIconId = 128;

// A window as the layout engine sees it.
class WndControl : public LayoutControl {
public:
    explicit WndControl(CWnd* wnd) : m_wnd(wnd) {}
    bool LayoutExists() const override { return m_wnd->IsWindow(); }
    LaySize LayoutOuterSize() const override
    {
        CRect r;
        m_wnd->GetWindowRect(r);
        return {r.Width(), r.Height()};
    }
    void LayoutMoveTo(const LayRect& rect) override
    {
        m_wnd->MoveWindow(rect.left, rect.top, rect.Width(), rect.Height(), false);
    }

private:
    CWnd* m_wnd;
};

} // namespace

CResizableDlg::CResizableDlg(int templateId, CWnd* parent, const char* sectionName, bool showGrip)
    : CDialog(templateId, parent), CLayoutMgr(nullptr), m_bShowGrip(showGrip)
{
    SetHost(this);
    SetMargins(5, 5);
    if (sectionName)
        SetSection(sectionName);
}

CResizableDlg::~CResizableDlg()
{
    DestroyWindow();
    m_pGrip.reset();
}

const EventMap* CResizableDlg::GetEventMap() const
{
    static const EventMap map{CDialog::GetEventMap(),
                              {
                                  OnSizeEntry(&CResizableDlg::OnSize),
                                  OnDestroyEntry(&CResizableDlg::OnDestroy),
                              }};
    return &map;
}

LayoutControl* CResizableDlg::LayoutControlFor(CWnd* wnd)
{
    if (!wnd)
        return nullptr;
    auto& slot = m_controls[wnd];
    if (!slot)
        slot = std::make_unique<WndControl>(wnd);
    return slot.get();
}

LayoutControl* CResizableDlg::LayoutFindControl(int nId) { return LayoutControlFor(GetDlgItem(nId)); }

LayRect CResizableDlg::LayoutClientRect() const
{
    CRect r;
    GetClientRect(r);
    return {r.left, r.top, r.right, r.bottom};
}

LayRect CResizableDlg::GetLayoutRect()
{
    LayRect r = LayoutClientRect();
    // The root pane, inset by the margin, ends at the top edge of the grip.
    if (m_bShowGrip && m_pGrip && m_pGrip->IsWindow()) {
        CRect g;
        m_pGrip->GetWindowRect(g);
        r.bottom -= g.Height() - GetMarginHeight();
    }
    return r;
}

bool CResizableDlg::OnInitDialog()
{
    // The dialog, the saved rectangle, the small icon.
    CDialog::OnInitDialog();
    if (!GetSection().empty())
        LoadWindowRect(GetSection());
    SetIcon(LoadIcon(kIconId), false);

    // The grip: the platform's own, kept in the bottom-right corner.
    if (m_bShowGrip) {
        auto grip = std::make_unique<CSizeGrip>();
        if (grip->Create(this, kGripId))
            m_pGrip = std::move(grip);
    }
    return true;
}

void CResizableDlg::MoveGripToCorner()
{
    if (m_pGrip)
        m_pGrip->MoveToCorner();
}

void CResizableDlg::OnSize(unsigned, int cx, int cy)
{
    // A minimised window has nothing to lay out.
    if (std::abs(cx) + std::abs(cy) == 0)
        return;
    MoveGripToCorner();
    ApplyLayout();
}

CResizableDlg::Limits CResizableDlg::ComputeLimits()
{
    CLayoutPane* root = GetRoot();
    LayRect l = GetLayoutRect();
    CRect w;
    GetWindowRect(w);
    // The window rectangle deflated by the layout rectangle's four values.
    int frameWidth = w.Width() - l.left - l.right;
    int frameHeight = w.Height() - l.top - l.bottom;
    Limits lim;
    lim.minWidth = frameWidth + root->GetMinWidth() + 2 * GetMarginWidth();
    lim.minHeight = frameHeight + root->GetMinHeight() + 2 * GetMarginHeight();
    int maxW = root->GetMaxWidth(), maxH = root->GetMaxHeight();
    lim.maxWidth = maxW == -1 ? -1 : frameWidth + maxW + 2 * GetMarginWidth();
    lim.maxHeight = maxH == -1 ? -1 : frameHeight + maxH + 2 * GetMarginHeight();
    return lim;
}

void CResizableDlg::ApplyLayout()
{
    // Nothing to lay out without a pane tree or a window, nor while laying out.
    if (!GetRoot() || !IsWindow() || m_bApplying)
        return;
    m_bApplying = true;

    // Limits, which the platform also enforces while the frame is dragged.
    Limits lim = ComputeLimits();
    if (lim.maxWidth != -1 && lim.maxWidth <= lim.minWidth)
        lim.maxWidth = lim.minWidth;
    if (lim.maxHeight != -1 && lim.maxHeight <= lim.minHeight)
        lim.maxHeight = lim.minHeight;
    m_minTrack = {lim.minWidth, lim.minHeight};
    SetTrackSizeLimits(m_minTrack, {lim.maxWidth, lim.maxHeight});

    // Correct the window rectangle. A maximised or minimised window's
    // size belongs to the window manager; moving it would restore it.
    if (!IsZoomed() && !IsIconic()) {
        CRect w;
        GetWindowRect(w);
        if (w.Width() < lim.minWidth)
            w.right = w.left + lim.minWidth;
        if (w.Height() < lim.minHeight)
            w.bottom = w.top + lim.minHeight;
        if (lim.maxWidth != -1 && w.Width() > lim.maxWidth)
            w.right = w.left + lim.maxWidth;
        if (lim.maxHeight != -1 && w.Height() > lim.maxHeight)
            w.bottom = w.top + lim.maxHeight;
        MoveWindow(w, true);
        MoveGripToCorner();
    }

    // The layout rectangle inside the margins.
    LayRect r = GetLayoutRect();
    r.left += GetMarginWidth();
    r.right -= GetMarginWidth();
    r.top += GetMarginHeight();
    r.bottom -= GetMarginHeight();

    // Place with redrawing off, then repaint once.
    if (IsWindowVisible()) {
        SetRedraw(false);
        PlaceRoot(r);
        SetRedraw(true);
    } else {
        PlaceRoot(r);
    }
    Invalidate();
    m_bApplying = false;
}

bool CResizableDlg::SaveWindowRect(const std::string& section)
{
    if (!IsWindow())
        return true;
    CRect r;
    GetWindowRect(r);
    if (r.right < 0 || r.bottom < 0 || r.Width() <= 0 || r.Height() <= 0)
        return true;
    WriteProfileInt(section, "PosX", r.left);
    WriteProfileInt(section, "PosY", r.top);
    WriteProfileInt(section, "SizeX", r.Width());
    WriteProfileInt(section, "SizeY", r.Height());
    return true;
}

bool CResizableDlg::LoadWindowRect(const std::string& section)
{
    CRect r;
    GetWindowRect(r);
    int x = GetProfileInt(section, "PosX", r.left);
    int y = GetProfileInt(section, "PosY", r.top);
    int cx = GetProfileInt(section, "SizeX", r.Width());
    int cy = GetProfileInt(section, "SizeY", r.Height());
    MoveWindow(x, y, cx, cy, true);
    return true;
}

void CResizableDlg::OnDestroy()
{
    if (!GetSection().empty() && !IsIconic())
        SaveWindowRect(GetSection());
    DeleteRoot();
    m_controls.clear();
}
