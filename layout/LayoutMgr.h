#pragma once

// The layout engine: a tree of panes whose leaves are items, each item one
// control or an empty space. Panes place their children side by side or one
// above the other, by fixed, percentage and flexible sizes within limits.

#include <memory>
#include <string>
#include <vector>

#include "layout/LayoutWindow.h"

// Size mode bits, combined with OR; a direction with neither its fixed nor its
// percentage bit is flexible.
inline constexpr unsigned LAY_FIXED_WIDTH = 0x1;
inline constexpr unsigned LAY_PERCENT_WIDTH = 0x2;
inline constexpr unsigned LAY_FIXED_HEIGHT = 0x4;
inline constexpr unsigned LAY_PERCENT_HEIGHT = 0x8;
inline constexpr unsigned LAY_STRETCH_WIDTH = 0x100;
inline constexpr unsigned LAY_STRETCH_HEIGHT = 0x200;

// Pane orientations.
inline constexpr int LAY_HORIZONTAL = 0;  // children left to right
inline constexpr int LAY_VERTICAL = 1;    // children top to bottom

class CLayoutMgr;
class CLayoutPane;

class CLayoutNode
{
public:
    CLayoutNode(CLayoutMgr* pMgr, unsigned nMode) : m_nMode(nMode), m_pMgr(pMgr) {}
    CLayoutNode(const CLayoutNode&) = delete;
    CLayoutNode& operator=(const CLayoutNode&) = delete;
    virtual ~CLayoutNode() = default;

    // Preferred lengths when the parent pane offers nExtent pixels.
    virtual int GetPrefWidth(int nExtent) = 0;
    virtual int GetPrefHeight(int nExtent) = 0;
    // Limits; a maximum of -1 means none.
    virtual int GetMinWidth() = 0;
    virtual int GetMaxWidth() = 0;
    virtual int GetMinHeight() = 0;
    virtual int GetMaxHeight() = 0;
    // Places the node into the cell; a node may change the rectangle it is given.
    virtual bool Place(LayRect& rect) = 0;

    unsigned GetMode() const { return m_nMode; }

protected:
    unsigned m_nMode;
    CLayoutMgr* m_pMgr;  // not owned
};

class CLayoutItem : public CLayoutNode
{
public:
    // Values are stored as given; CLayoutPane::AddItem applies the 0 and -1 rules.
    CLayoutItem(CLayoutMgr* pMgr, LayoutControl* pWnd, unsigned nMode,
                int nWidth, int nHeight, int nMinWidth, int nMinHeight);

    int GetPrefWidth(int nExtent) override;
    int GetPrefHeight(int nExtent) override;
    int GetMinWidth() override;
    int GetMaxWidth() override;
    int GetMinHeight() override;
    int GetMaxHeight() override;
    bool Place(LayRect& rect) override;

    // The control, or null for a spacer.
    LayoutControl* GetWindow() const { return m_pWnd; }

private:
    int m_nWidth;
    int m_nMinWidth;
    int m_nHeight;
    int m_nMinHeight;
    LayoutControl* m_pWnd;  // not owned; null for a spacer
};

class CLayoutPane : public CLayoutNode
{
public:
    CLayoutPane(CLayoutMgr* pMgr, int nOrientation, int nGap, int nBorder);

    // Appends an item for a control (null, or a control whose window is gone,
    // gives a spacer). With a control, a width or height of 0 and a minimum of
    // -1 take the control's current outer size. Returns the new item, owned by
    // the pane.
    CLayoutItem* AddItem(LayoutControl* pWnd, unsigned nMode, int nWidth, int nHeight,
                         int nMinWidth, int nMinHeight);
    // The same for the host's control with this id; no such control gives a spacer.
    CLayoutItem* AddItem(int nId, unsigned nMode, int nWidth, int nHeight,
                         int nMinWidth, int nMinHeight);
    // Appends a sub-pane running across this one and takes it out of pPane.
    // Refused (false, pPane and both panes untouched) when the sub-pane has this
    // pane's orientation or contains this pane.
    bool AddPane(std::unique_ptr<CLayoutPane>& pPane, unsigned nMode, int nSize);

    int GetPrefWidth(int nExtent) override;
    int GetPrefHeight(int nExtent) override;
    int GetMinWidth() override;
    int GetMaxWidth() override;
    int GetMinHeight() override;
    int GetMaxHeight() override;
    bool Place(LayRect& rect) override;

    int GetOrientation() const { return m_nOrientation; }
    int GetSize() const { return m_nSize; }
    int GetChildCount() const { return static_cast<int>(m_children.size()); }

private:
    bool Contains(const CLayoutPane* pPane) const;
    int GetPref(bool bWidth, int nExtent) const;
    int GetMin(bool bWidth);
    int GetMax(bool bWidth);

    int m_nOrientation;
    std::vector<std::unique_ptr<CLayoutNode>> m_children;
    int m_nSize = 0;  // fixed length or percentage, as this pane's parent reads it
    int m_nGap;
    int m_nBorder;
};

// Base of a window whose client area is laid out by a pane tree.
class CLayoutMgr
{
public:
    explicit CLayoutMgr(LayoutHost* pHost = nullptr) : m_pHost(pHost) {}
    CLayoutMgr(const CLayoutMgr&) = delete;
    CLayoutMgr& operator=(const CLayoutMgr&) = delete;
    virtual ~CLayoutMgr() = default;

    // The rectangle the layout may use; the host's client rectangle here.
    virtual LayRect GetLayoutRect();
    // Places the root pane in rect. A rectangle with no width or no height
    // places nothing, so that the controls keep their places rather than
    // collapse.
    void PlaceRoot(LayRect rect);

    LayoutHost* GetHost() const { return m_pHost; }
    void SetHost(LayoutHost* pHost) { m_pHost = pHost; }
    CLayoutPane* GetRoot() const { return m_pRoot.get(); }
    // Takes ownership of the tree; a previous root is deleted.
    void SetRoot(std::unique_ptr<CLayoutPane> pRoot) { m_pRoot = std::move(pRoot); }
    // Deletes the whole pane tree.
    void DeleteRoot() { m_pRoot.reset(); }

    const std::string& GetSection() const { return m_strSection; }
    void SetSection(const char* pszSection) { m_strSection = pszSection ? pszSection : ""; }
    int GetMarginWidth() const { return m_nMarginWidth; }
    int GetMarginHeight() const { return m_nMarginHeight; }
    void SetMargins(int nWidth, int nHeight) { m_nMarginWidth = nWidth; m_nMarginHeight = nHeight; }

protected:
    LayoutHost* m_pHost;                   // not owned
    std::unique_ptr<CLayoutPane> m_pRoot;  // the whole tree
    std::string m_strSection;              // empty: the window rectangle is not kept
    int m_nMarginWidth = 5;                // free on the left and right of the root pane
    int m_nMarginHeight = 5;               // free above and below the root pane
};
