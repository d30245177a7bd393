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

// One child's part in a placement along its pane.
struct Span
{
    Kind kind;
    Len size;  // its length along the pane
    Len min;   // its limits, never below 0; a max of -1 means none
    Len max;
    bool held; // kept at the limit its share broke; redistribution passes it by
};

// The spans of one placement. Panes rarely have more than a handful of
// children, so the spans live on the stack and only a large pane allocates
// (once). Every field is set by MeasureChildren before it is read.
class SpanArray
{
public:
    explicit SpanArray(size_t n)
    {
        if (n > kInline) {
            m_pHeap = std::make_unique<Span[]>(n);
            m_p = m_pHeap.get();
        } else {
            m_p = m_inline;
        }
    }
    Span& operator[](size_t i) { return m_p[i]; }
    Span* data() { return m_p; }

private:
    static constexpr size_t kInline = 16;
    Span m_inline[kInline];
    std::unique_ptr<Span[]> m_pHeap;
    Span* m_p;
};

// Reads every child's kind and limits; a fixed child takes its own length at
// once. Returns the length the fixed children take together.
Len MeasureChildren(const Children& children, bool bWidth, Span* spans)
{
    Len fixed = 0;
    for (size_t i = 0; i < children.size(); ++i) {
        CLayoutNode& child = *children[i];
        Span& s = spans[i];
        s.kind = KindOf(child, bWidth);
        s.size = 0;
        s.held = false;
        if (s.kind == Kind::Fixed) {
            s.size = PrefOf(child, bWidth, 0);
            fixed += s.size;
        }
        // Limits below nothing are meaningless; a minimum below 0 would let a
        // child shrink to a negative length.
        s.min = std::max(MinOf(child, bWidth), 0);
        const int nMax = MaxOf(child, bWidth);
        s.max = nMax < 0 ? -1 : nMax;
    }
    return fixed;
}

// Gives the child its share p, or holds it at the limit p breaks. A held
// child adds to over what it takes beyond p (or, at its maximum, gives back:
// a negative amount); a free one adds p to total.
void Share(Span& s, Len p, Len& over, Len& total)
{
    if (p < s.min) {
        s.size = s.min;
        s.held = true;
        over += s.min - p;
    } else if (s.max != -1 && p > s.max) {
        s.size = s.max;
        s.held = true;
        over += s.max - p;
    } else {
        s.size = p;
        total += p;
    }
}

// Redistribution cycles over the children of one kind: children still free to
// move give up (over > 0) or take (over < 0) space in proportion to their size.
// The cycles stop as soon as one leaves over no closer to 0 (a cycle that takes
// nothing included) and the rest stays unassigned; |over| shrinks with every
// further cycle, so the loop is finite whatever the limits are.
void Redistribute(Span* spans, size_t n, Kind kind, Len& over, Len& total)
{
    while (over != 0 && total > 0) {
        const bool bSmall = Abs(over) <= 5;
        Len taken = 0;
        for (size_t i = 0; i < n; ++i) {
            Span& s = spans[i];
            // A child squeezed to nothing has no proportion left to give.
            if (s.kind != kind || s.held || s.size <= 0)
                continue;
            // Children held at their minimum shrink total as they go; once it is
            // used up there is nothing left to divide by.
            if (!bSmall && total <= 0)
                break;
            const Len a = s.size;
            const Len share = bSmall ? over : a * over / total;
            if (a - share < s.min) {
                s.size = s.min;
                taken += a - s.min;
                total -= s.min;
                continue;
            }
            s.size = a - share;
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

// Percentage children take their shares of base, the space the fixed children
// left. Whatever the held ones need beyond their shares comes first out of
// rest, the space left for the flexible children, as far as the free
// percentage children cannot give it up; the free ones settle the remainder
// among themselves. Returns what is left for the flexible children.
Len SizePercentChildren(const Children& children, bool bWidth, Span* spans, Len base)
{
    const size_t n = children.size();
    Len rest = base;
    Len over = 0;
    Len slack = 0;  // what the free percentage children hold above their minimums
    Len total = 0;
    for (size_t i = 0; i < n; ++i) {
        Span& s = spans[i];
        if (s.kind != Kind::Percent)
            continue;
        const Len p = PrefOf(*children[i], bWidth, Narrow(base));
        Share(s, p, over, total);
        if (!s.held)
            slack += p - s.min;
        rest -= p;
    }
    if (slack < over && rest >= over - slack) {
        rest -= over - slack;
        over = slack;
    }
    if (over != 0)
        Redistribute(spans, n, Kind::Percent, over, total);
    return rest;
}

// Flexible children take equal shares of rest, the odd pixels to the last
// one; the free ones settle what the held ones need. Returns what they still
// lack (over > 0) or could not place (over < 0).
Len SizeFlexibleChildren(Span* spans, size_t n, Len rest)
{
    Len k = 0;
    for (size_t i = 0; i < n; ++i)
        if (spans[i].kind == Kind::Flexible)
            ++k;
    Len over = 0;
    Len total = 0;
    for (size_t i = 0; i < n; ++i) {
        Span& s = spans[i];
        if (s.kind != Kind::Flexible)
            continue;
        const Len p = rest / k;  // the last one (k == 1) takes all that is left
        Share(s, p, over, total);
        rest -= p;
        --k;
    }
    if (over != 0)
        Redistribute(spans, n, Kind::Flexible, over, total);
    return over;
}

// Space the flexible children still lack comes out of what the percentage
// children hold above their minimums, first child first, so that a pane that
// is long enough for every minimum is never overrun.
void TakeFromPercentChildren(Span* spans, size_t n, Len lacking)
{
    for (size_t i = 0; i < n && lacking > 0; ++i) {
        Span& s = spans[i];
        if (s.kind != Kind::Percent)
            continue;
        const Len give = std::min(lacking, s.size - s.min);
        if (give > 0) {
            s.size -= give;
            lacking -= give;
        }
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

    // Lengths along the pane: fixed children first, percentage children from
    // what they leave, flexible children from the rest.
    SpanArray spans(n);
    const Len free = length - 2 * b - g * std::max<Len>(static_cast<Len>(n) - 1, 0)
                     - MeasureChildren(m_children, bWidth, spans.data());
    const Len rest = SizePercentChildren(m_children, bWidth, spans.data(), std::max<Len>(free, 0));
    const Len lacking = SizeFlexibleChildren(spans.data(), n, rest);
    TakeFromPercentChildren(spans.data(), n, lacking);

    // Cells one after the other along the pane, each over the whole across extent.
    Len pos = start + b;
    for (size_t i = 0; i < n; ++i) {
        const Len len = std::max<Len>(spans[i].size, 0);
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

void CLayoutMgr::PlaceRoot(LayRect rect)
{
    if (rect.Width() == 0 || rect.Height() == 0 || !m_pRoot)
        return;
    m_pRoot->Place(rect);
}
