#include "platform/window/TabSheetCtrl.h"

#include "platform/window/threads.h"

using namespace plat;

CTabSheetCtrl::CTabSheetCtrl() = default;

// The control's window is gone by now, or is the holder's to destroy; the
// records of owned pages are released with the array.
CTabSheetCtrl::~CTabSheetCtrl() = default;

const EventMap* CTabSheetCtrl::GetEventMap() const
{
    // The control's own notifications, reflected to it by the platform.
    static const EventMap map{nullptr,
                              {
                                  OnDestroyEntry(&CTabSheetCtrl::OnDestroy),
                                  OnNotifyEntry(TCN_SELCHANGING, -1, &CTabSheetCtrl::OnSelChanging),
                                  OnNotifyEntry(TCN_SELCHANGE, -1, &CTabSheetCtrl::OnSelChange),
                              }};
    return &map;
}

bool CTabSheetCtrl::HasPage(int index) const
{
    return index >= 0 && index < int(m_pages.size()) && m_pages[size_t(index)].page;
}

CWnd* CTabSheetCtrl::GetPage(int index) const { return HasPage(index) ? m_pages[size_t(index)].page : nullptr; }

int CTabSheetCtrl::AddPage(const std::string& title, int id, CWnd* page) { return AddPage(title, id, page, false); }

int CTabSheetCtrl::AddPage(const std::string& title, int id, CWnd* page, bool owned)
{
    // The tab first; without a page it is taken away again.
    int n = GetItemCount();
    if (InsertItem(n, title) != n)
        return -1;
    if (!page || !page->IsWindow()) {
        DeleteItem(n);
        return -1;
    }
    // The record, and the page window inside the control.
    PageRecord record;
    record.page = page;
    if (owned)
        record.owned.reset(page);
    record.id = id;
    m_pages.push_back(std::move(record));
    SetParentWindow(*page, *this);
    // Placed now if the control has an area to place it in.
    CRect client;
    GetClientRect(client);
    if (client.Width() > 0 && client.Height() > 0)
        PlacePage(n, client.Width(), client.Height());
    // Where the focus goes when the page becomes current again.
    if (OnInitPage(n, id))
        m_pages[size_t(n)].focus = GetFirstChildWidget(*page);
    else
        m_pages[size_t(n)].focus = GetFocusWidget(*this);
    // Only the first page shows before any tab is chosen. The others are
    // hidden outright: a page never shown would otherwise appear with its
    // dialog when that opens after the page was added.
    page->ShowWindow(n == 0 ? SW_SHOW : SW_HIDE);
    return n;
}

void CTabSheetCtrl::PlacePage(int index, int width, int height)
{
    if (!HasPage(index))
        return;
    // The band of tabs is as deep as its rows.
    CRect item;
    GetItemRect(index, item);
    int rows = GetRowCount();
    unsigned style = GetStyle();
    int x, y, cx, cy;
    if (style & TCS_VERTICAL) {
        // The band stands at the left, or at the right.
        int band = rows * item.Width();
        x = (style & TCS_RIGHT) ? 4 : band + 4;
        y = 4;
        cx = width - band - 8;
        cy = height - 8;
    } else {
        // The band lies along the top, or along the bottom.
        int band = rows * item.Height();
        x = 4;
        y = (style & TCS_BOTTOM) ? 4 : band + 4;
        cx = width - 8;
        cy = height - band - 8;
    }
    // The page fills what the band leaves, four pixels in.
    m_pages[size_t(index)].page->MoveWindow(x, y, cx, cy);
}

void CTabSheetCtrl::OnSelChanging(Event&, long* result)
{
    *result = 0;
    int cur = GetCurSel();
    if (cur < 0)
        return;
    int id = cur < int(m_pages.size()) ? m_pages[size_t(cur)].id : 0;
    OnDeactivatePage(cur, id);
    if (HasPage(cur)) {
        PageRecord& r = m_pages[size_t(cur)];
        r.focus = GetFocusWidget(*this);
        r.page->ShowWindow(SW_HIDE);
    }
}

void CTabSheetCtrl::OnSelChange(Event&, long* result)
{
    *result = 0;
    int cur = GetCurSel();
    if (cur < 0)
        return;
    if (HasPage(cur)) {
        PageRecord& r = m_pages[size_t(cur)];
        SetFocusWidget(r.focus);
        CRect client;
        GetClientRect(client);
        PlacePage(cur, client.Width(), client.Height());
        r.page->ShowWindow(SW_SHOW);
    }
    int id = cur < int(m_pages.size()) ? m_pages[size_t(cur)].id : 0;
    OnActivatePage(cur, id);
}

bool CTabSheetCtrl::SelectPage(int index)
{
    if (!HasPage(index))
        return false;
    if (index == GetCurSel())
        return true;
    Event none{};
    long result = 0;
    OnSelChanging(none, &result);
    SetCurSel(index);
    OnSelChange(none, &result);
    return true;
}

// The control hands the focus on to the current page.
void CTabSheetCtrl::OnControlSetFocus()
{
    int cur = GetCurSel();
    if (HasPage(cur))
        SetFocusWidget(m_pages[size_t(cur)].focus);
}

void CTabSheetCtrl::OnControlKillFocus()
{
    int cur = GetCurSel();
    if (HasPage(cur))
        m_pages[size_t(cur)].focus = GetFocusWidget(*this);
}

void CTabSheetCtrl::OnDestroy()
{
    // From the last page to the first.
    for (int i = int(m_pages.size()) - 1; i >= 0; --i) {
        PageRecord& r = m_pages[size_t(i)];
        OnDestroyPage(i, r.id);
        if (!r.page)
            continue;
        if (auto* dlg = dynamic_cast<CDialog*>(r.page))
            dlg->DestroyWindow();
        else if (QWidget* w = r.page->GetSafeHwnd())
            CallOnUiThread([w] { delete w; });
        r.owned.reset();
    }
    // Then the records.
    m_pages.clear();
}

bool CTabSheetCtrl::SendEvent(Event& e)
{
    // Whatever a page sends to the control is for the control's parent.
    if (e.kind == EventKind::Command || e.kind == EventKind::Notify) {
        CWnd* parent = GetParent();
        return parent && parent->SendEvent(e);
    }
    return CTabCtrl::SendEvent(e);
}

bool CTabSheetCtrl::OnInitPage(int, int) { return true; }
void CTabSheetCtrl::OnActivatePage(int, int) {}
void CTabSheetCtrl::OnDeactivatePage(int, int) {}
void CTabSheetCtrl::OnDestroyPage(int, int) {}
