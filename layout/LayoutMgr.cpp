#include "layout/LayoutMgr.h"

#include <algorithm>
#include <climits>

namespace {

// Lengths are carried in 64 bits inside the engine so that no sum or product of
// 32-bit sizes can overflow; every layout whose sums fit in 32 bits comes out
// exactly as with 32-bit arithmetic, and division truncates toward zero in both.
using Len = long long;

int Narrow(Len v)
{
    return static_cast<int>(std::clamp<Len>(v, INT_MIN, INT_MAX));
}

Len Abs(Len v)
{
    return v < 0 ? -v : v;
}

unsigned FixedBit(bool bWidth) { return bWidth ? LAY_FIXED_WIDTH : LAY_FIXED_HEIGHT; }
unsigned PercentBit(bool bWidth) { return bWidth ? LAY_PERCENT_WIDTH : LAY_PERCENT_HEIGHT; }

int PrefOf(CLayoutNode& node, bool bWidth, int nExtent)
{
    return bWidth ? node.GetPrefWidth(nExtent) : node.GetPrefHeight(nExtent);
}
int MinOf(CLayoutNode& node, bool bWidth) { return bWidth ? node.GetMinWidth() : node.GetMinHeight(); }
int MaxOf(CLayoutNode& node, bool bWidth) { return bWidth ? node.GetMaxWidth() : node.GetMaxHeight(); }

enum class Kind { Fixed, Percent, Flexible };

Kind KindOf(const CLayoutNode& node, bool bWidth)
{
    if (node.GetMode() & FixedBit(bWidth))
        return Kind::Fixed;
    if (node.GetMode() & PercentBit(bWidth))
        return Kind::Percent;
    return Kind::Flexible;
}

using Children = std::vector<std::unique_ptr<CLayoutNode>>;

// The three per-child arrays of one placement. Panes rarely have more than a
// handful of children, so they live on the stack and only a large pane
// allocates (once).
class PassArrays
{
public:
    explicit PassArrays(size_t n) : m_n(n)
    {
        if (n > kInline) {
            m_pHeap = std::make_unique<Len[]>(3 * n);
            m_p = m_pHeap.get();
        } else {
            std::fill_n(m_inline, 3 * n, Len{0});
            m_p = m_inline;
        }
    }
    Len* Size() { return m_p; }
    Len* Min() { return m_p + m_n; }
    Len* Max() { return m_p + 2 * m_n; }

private:
    static constexpr size_t kInline = 16;
    size_t m_n;
    Len m_inline[3 * kInline];
    std::unique_ptr<Len[]> m_pHeap;
    Len* m_p;
};

// Redistribution cycles over the children of one kind: children still free to
// move give up (over > 0) or take (over < 0) space in proportion to their size.
// The cycles stop as soon as one leaves over no closer to 0 (a cycle that takes
// nothing included) and the rest stays unassigned; |over| shrinks with every
// further cycle, so the loop is finite whatever the limits are.
void Redistribute(const Children& children, Kind kind, bool bWidth,
                  Len* size, const Len* min, Len& over, Len& total)
{
    while (over != 0 && total > 0) {
        const bool bSmall = Abs(over) <= 5;
        Len taken = 0;
        for (size_t i = 0; i < children.size(); ++i) {
            if (KindOf(*children[i], bWidth) != kind || size[i] <= 0)
                continue;
            // Children held at their minimum shrink total as they go; once it is
            // used up there is nothing left to divide by.
            if (!bSmall && total <= 0)
                break;
            const Len a = size[i];
            const Len share = bSmall ? over : a * over / total;
            if (a - share < min[i]) {
                size[i] = min[i];
                taken += a - min[i];
                total -= min[i];
                continue;
            }
            size[i] = a - share;
            taken += share;
            if (bSmall)
                break;
        }
        const Len left = over - taken;
        const bool bProgress = Abs(left) < Abs(over);
        over = left;
        if (!bProgress)
            break;
    }
}

}  // namespace

// ---------------------------------------------------------------------------
// CLayoutItem

CLayoutItem::CLayoutItem(CLayoutMgr* pMgr, LayoutControl* pWnd, unsigned nMode,
                         int nWidth, int nHeight, int nMinWidth, int nMinHeight)
    : CLayoutNode(pMgr, nMode),
      m_nWidth(nWidth),
      m_nMinWidth(nMinWidth),
      m_nHeight(nHeight),
      m_nMinHeight(nMinHeight),
      m_pWnd(pWnd)
{
}

int CLayoutItem::GetPrefWidth(int nExtent)
{
    if (m_nMode & LAY_FIXED_WIDTH)
        return m_nWidth;
    if (m_nMode & LAY_PERCENT_WIDTH)
        return Narrow(Len{nExtent} * m_nWidth / 100);
    return -1;
}

int CLayoutItem::GetPrefHeight(int nExtent)
{
    if (m_nMode & LAY_FIXED_HEIGHT)
        return m_nHeight;
    if (m_nMode & LAY_PERCENT_HEIGHT)
        return Narrow(Len{nExtent} * m_nHeight / 100);
    return -1;
}

// Every direction that is not fixed has a minimum of 5 pixels, so even a spacer
// keeps some room.
int CLayoutItem::GetMinWidth()
{
    return (m_nMode & LAY_FIXED_WIDTH) ? m_nWidth : std::max(m_nMinWidth, 5);
}

int CLayoutItem::GetMaxWidth()
{
    return (m_nMode & LAY_FIXED_WIDTH) ? m_nWidth : -1;
}

int CLayoutItem::GetMinHeight()
{
    return (m_nMode & LAY_FIXED_HEIGHT) ? m_nHeight : std::max(m_nMinHeight, 5);
}

int CLayoutItem::GetMaxHeight()
{
    return (m_nMode & LAY_FIXED_HEIGHT) ? m_nHeight : -1;
}

bool CLayoutItem::Place(LayRect& rect)
{
    // A spacer, or a control whose window is gone, places nothing.
    if (!m_pWnd || !m_pWnd->LayoutExists())
        return true;
    // The control's current outer size.
    const LaySize size = m_pWnd->LayoutOuterSize();
    // A fixed width keeps the control's own width at the cell's left edge.
    if ((m_nMode & LAY_FIXED_WIDTH) && !(m_nMode & LAY_STRETCH_WIDTH))
        rect.right = Narrow(Len{rect.left} + size.cx);
    // A fixed height keeps the control's own height at the cell's top edge.
    if ((m_nMode & LAY_FIXED_HEIGHT) && !(m_nMode & LAY_STRETCH_HEIGHT))
        rect.bottom = Narrow(Len{rect.top} + size.cy);
    // A cell squeezed below nothing (a window smaller than its layout's border)
    // gives an empty control, never an inverted one.
    rect.right = std::max(rect.right, rect.left);
    rect.bottom = std::max(rect.bottom, rect.top);
    // Move the control into its cell.
    m_pWnd->LayoutMoveTo(rect);
    return true;
}

// ---------------------------------------------------------------------------
// CLayoutPane

CLayoutPane::CLayoutPane(CLayoutMgr* pMgr, int nOrientation, int nGap, int nBorder)
    : CLayoutNode(pMgr, 0), m_nOrientation(nOrientation), m_nGap(nGap), m_nBorder(nBorder)
{
}

CLayoutItem* CLayoutPane::AddItem(LayoutControl* pWnd, unsigned nMode, int nWidth, int nHeight,
                                  int nMinWidth, int nMinHeight)
{
    if (pWnd && !pWnd->LayoutExists())
        pWnd = nullptr;
    if (pWnd) {
        const LaySize size = pWnd->LayoutOuterSize();
        if (nWidth == 0)
            nWidth = size.cx;
        if (nMinWidth == -1)
            nMinWidth = size.cx;
        if (nHeight == 0)
            nHeight = size.cy;
        if (nMinHeight == -1)
            nMinHeight = size.cy;
    }
    auto pItem = std::make_unique<CLayoutItem>(m_pMgr, pWnd, nMode, nWidth, nHeight,
                                               nMinWidth, nMinHeight);
    CLayoutItem* pResult = pItem.get();
    m_children.push_back(std::move(pItem));
    return pResult;
}

CLayoutItem* CLayoutPane::AddItem(int nId, unsigned nMode, int nWidth, int nHeight,
                                  int nMinWidth, int nMinHeight)
{
    LayoutHost* pHost = m_pMgr ? m_pMgr->GetHost() : nullptr;
    LayoutControl* pWnd = pHost ? pHost->LayoutFindControl(nId) : nullptr;
    return AddItem(pWnd, nMode, nWidth, nHeight, nMinWidth, nMinHeight);
}

bool CLayoutPane::Contains(const CLayoutPane* pPane) const
{
    if (pPane == this)
        return true;
    for (const auto& pChild : m_children) {
        const auto* pSub = dynamic_cast<const CLayoutPane*>(pChild.get());
        if (pSub && pSub->Contains(pPane))
            return true;
    }
    return false;
}

bool CLayoutPane::AddPane(std::unique_ptr<CLayoutPane>& pPane, unsigned nMode, int nSize)
{
    // A sub-pane always runs across its parent. One that holds this pane would
    // make the tree a cycle, which placement could never finish.
    if (!pPane || pPane->m_nOrientation == m_nOrientation || pPane->Contains(this))
        return false;

    pPane->m_nMode = nMode;
    const bool bWidth = m_nOrientation == LAY_HORIZONTAL;
    if (nMode & FixedBit(bWidth)) {
        // A fixed pane added with size 0 is as long as its own minimum.
        pPane->m_nSize = nSize != 0 ? nSize : MinOf(*pPane, bWidth);
    } else if (nMode & PercentBit(bWidth)) {
        pPane->m_nSize = std::max(nSize, 5);
    }
    m_children.push_back(std::move(pPane));
    return true;
}

int CLayoutPane::GetPref(bool bWidth, int nExtent) const
{
    if (m_nMode & PercentBit(bWidth))
        return Narrow(Len{nExtent} * m_nSize / 100);
    if (m_nMode & FixedBit(bWidth))
        return m_nSize;
    return 0;
}

int CLayoutPane::GetMin(bool bWidth)
{
    const bool bAlong = bWidth == (m_nOrientation == LAY_HORIZONTAL);
    const Len n = static_cast<Len>(m_children.size());
    if (bAlong) {
        // An empty pane has no gaps, rather than minus one.
        Len sum = Len{m_nGap} * std::max<Len>(n - 1, 0) + 2 * Len{m_nBorder};
        for (const auto& pChild : m_children)
            sum += MinOf(*pChild, bWidth);
        return Narrow(sum);
    }
    if ((m_nMode & FixedBit(bWidth)) && m_nSize != 0)
        return m_nSize;
    Len largest = 0;
    for (const auto& pChild : m_children)
        largest = std::max<Len>(largest, MinOf(*pChild, bWidth));
    return Narrow(largest + 2 * Len{m_nBorder});
}

int CLayoutPane::GetMax(bool bWidth)
{
    const bool bAlong = bWidth == (m_nOrientation == LAY_HORIZONTAL);
    const Len n = static_cast<Len>(m_children.size());
    if (!bAlong && (m_nMode & FixedBit(bWidth)) && m_nSize != 0)
        return m_nSize;
    if (n == 0)
        return -1;
    Len sum = 0;
    Len largest = 0;
    for (const auto& pChild : m_children) {
        const int nMax = MaxOf(*pChild, bWidth);
        if (nMax == -1)
            return -1;
        sum += nMax;
        largest = std::max<Len>(largest, nMax);
    }
    if (bAlong)
        return Narrow(sum + Len{m_nGap} * (n - 1) + 2 * Len{m_nBorder});
    return Narrow(largest + 2 * Len{m_nBorder});
}

int CLayoutPane::GetPrefWidth(int nExtent) { return GetPref(true, nExtent); }
int CLayoutPane::GetPrefHeight(int nExtent) { return GetPref(false, nExtent); }
int CLayoutPane::GetMinWidth() { return GetMin(true); }
int CLayoutPane::GetMaxWidth() { return GetMax(true); }
int CLayoutPane::GetMinHeight() { return GetMin(false); }
int CLayoutPane::GetMaxHeight() { return GetMax(false); }

bool CLayoutPane::Place(LayRect& rect)
{
    const bool bWidth = m_nOrientation == LAY_HORIZONTAL;  // the along direction
    const size_t n = m_children.size();
    const Len b = m_nBorder;
    const Len g = m_nGap;

    // The border narrows the across extent of the caller's rectangle.
    if (bWidth) {
        rect.top = Narrow(rect.top + b);
        rect.bottom = Narrow(rect.bottom - b);
    } else {
        rect.left = Narrow(rect.left + b);
        rect.right = Narrow(rect.right - b);
    }
    const Len start = bWidth ? rect.left : rect.top;
    const Len length = bWidth ? Len{rect.right} - rect.left : Len{rect.bottom} - rect.top;

    // What is left for the children along the pane; it may be negative.
    Len free = length - 2 * b - g * std::max<Len>(static_cast<Len>(n) - 1, 0);

    // Sizes and limits per child, all 0.
    PassArrays arrays(n);
    Len* size = arrays.Size();
    Len* min = arrays.Min();
    Len* max = arrays.Max();

    // Fixed pass: fixed children take their own length first.
    Len k = 0;
    for (size_t i = 0; i < n; ++i) {
        CLayoutNode& child = *m_children[i];
        const Kind kind = KindOf(child, bWidth);
        if (kind == Kind::Fixed) {
            size[i] = PrefOf(child, bWidth, 0);
            free -= size[i];
        } else if (kind == Kind::Flexible) {
            ++k;
        }
        // Limits below nothing are meaningless; they would turn "held at a
        // limit" into a free size.
        min[i] = std::max(MinOf(child, bWidth), 0);
        const int nMax = MaxOf(child, bWidth);
        max[i] = nMax < 0 ? -1 : nMax;
    }

    // Holds a child at a limit (negative size) when p breaks it.
    auto limit = [&](size_t i, Len p, Len& over, Len& total, Len* slack) {
        if (p < min[i]) {
            size[i] = -min[i];
            over += min[i] - p;
        } else if (max[i] != -1 && p > max[i]) {
            size[i] = -max[i];
            over += max[i] - p;
        } else {
            size[i] = p;
            if (slack)
                *slack += p - min[i];
            total += p;
        }
    };

    // Percentage pass: shares of what the fixed children left.
    const Len base = free > 0 ? free : 0;
    Len rest = base;
    Len over = 0;
    Len slack = 0;
    Len total = 0;
    for (size_t i = 0; i < n; ++i) {
        if (KindOf(*m_children[i], bWidth) != Kind::Percent)
            continue;
        const Len p = PrefOf(*m_children[i], bWidth, Narrow(base));
        limit(i, p, over, total, &slack);
        rest -= p;
    }

    // What the free percentage children cannot give up comes out of the flexible space.
    if (slack < over && rest >= over - slack) {
        rest -= over - slack;
        over = slack;
    }

    // The free percentage children settle the rest among themselves.
    if (over != 0)
        Redistribute(m_children, Kind::Percent, bWidth, size, min, over, total);

    // Children held at a limit get that limit.
    for (size_t i = 0; i < n; ++i)
        if (KindOf(*m_children[i], bWidth) == Kind::Percent && size[i] < 0)
            size[i] = -size[i];

    // Flexible pass: equal shares of the rest, the odd pixels to the last child.
    over = 0;
    total = 0;
    for (size_t i = 0; i < n; ++i) {
        if (KindOf(*m_children[i], bWidth) != Kind::Flexible)
            continue;
        const Len p = i == n - 1 ? rest : rest / k;
        limit(i, p, over, total, nullptr);
        rest -= p;
        --k;
    }

    // The free flexible children settle what the held ones need.
    if (over != 0)
        Redistribute(m_children, Kind::Flexible, bWidth, size, min, over, total);

    // Children held at a limit get that limit.
    for (size_t i = 0; i < n; ++i)
        if (KindOf(*m_children[i], bWidth) == Kind::Flexible && size[i] < 0)
            size[i] = -size[i];

    // 11a. Space the flexible children still lack comes out of what the
    // percentage children hold above their minimums, so that a pane that is
    // long enough for every minimum is never overrun.
    for (size_t i = 0; i < n && over > 0; ++i) {
        if (KindOf(*m_children[i], bWidth) != Kind::Percent)
            continue;
        const Len give = std::min(over, size[i] - min[i]);
        if (give > 0) {
            size[i] -= give;
            over -= give;
        }
    }

    // Cells one after the other along the pane, each over the whole across extent.
    Len pos = start + b;
    for (size_t i = 0; i < n; ++i) {
        const Len len = std::max<Len>(size[i], 0);
        LayRect cell = rect;
        if (bWidth) {
            cell.left = Narrow(pos);
            cell.right = Narrow(pos + len);
        } else {
            cell.top = Narrow(pos);
            cell.bottom = Narrow(pos + len);
        }
        m_children[i]->Place(cell);
        pos += len + g;
    }
    return true;
}

// ---------------------------------------------------------------------------
// CLayoutMgr

LayRect CLayoutMgr::GetLayoutRect()
{
    return m_pHost ? m_pHost->LayoutClientRect() : LayRect{0, 0, 0, 0};
}

void CLayoutMgr::PlaceRoot(LayRect)
{
}
