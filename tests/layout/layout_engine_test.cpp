/*
 * Tests for a layout engine of nested panes. A CLayoutMgr holds the root pane, and each
 * CLayoutPane lines its items up along one orientation with a gap between items and a border at
 * both ends. Items are fixed, percentage or flexible, each with a minimum. Place computes every
 * item's rectangle and moves each control through LayoutMoveTo. FakeControl and FakeHost stand in
 * for windows and look-ups by id, recording where each control was put. The cases cover length
 * splitting in one pane, spacers, the rules for building the tree, the main window's tree, and
 * placement with degenerate or random input.
 */
#include <gtest/gtest.h>

#include <climits>
#include <map>
#include <memory>
#include <random>
#include <vector>

#include "layout/LayoutMgr.h"

namespace {

// A control that remembers where the engine put it. Like a real window it has
// the size of its last rectangle.
class FakeControl : public LayoutControl
{
public:
    // Without arguments a control is 10 by 10 pixels.
    FakeControl(int cx = 10, int cy = 10) : m_size{cx, cy} {}

    // A control reporting false here is treated by AddItem as a plain spacer and is never moved
    // (see the gone control below).
    bool LayoutExists() const override { return m_bExists; }
    // AddItem reads this size when a minimum is -1 or a fixed length is 0.
    LaySize LayoutOuterSize() const override { return m_size; }
    // Records each move and takes the new rectangle's size, so later size queries see the placed
    // size, as a real window would.
    void LayoutMoveTo(const LayRect& rect) override
    {
        ++m_nMoves;
        m_rect = rect;
        m_size = {rect.right - rect.left, rect.bottom - rect.top};
    }

    bool m_bExists = true;
    LaySize m_size;
    LayRect m_rect{0, 0, 0, 0};
    int m_nMoves = 0;
};

class FakeHost : public LayoutHost
{
public:
    // A missing id gives null, which AddItem(int, ...) turns into a spacer with no window.
    LayoutControl* LayoutFindControl(int nId) override
    {
        auto it = m_controls.find(nId);
        return it == m_controls.end() ? nullptr : it->second;
    }
    // A fixed 640 by 480 client area; CLayoutMgr::GetLayoutRect reports it (see the last test).
    LayRect LayoutClientRect() const override { return {0, 0, 640, 480}; }

    // The map does not own the controls; each test keeps them alive.
    std::map<int, FakeControl*> m_controls;
};

// The length of r along the pane: its width for a horizontal pane, otherwise its height.
int Along(const LayRect& r, int nOrientation)
{
    return nOrientation == LAY_HORIZONTAL ? r.right - r.left : r.bottom - r.top;
}

// ---------------------------------------------------------------------------
// One pane of controls, placed once: the lengths the children get along it.

enum class ChildKind { Fixed, Percent, Flexible };

struct ChildSpec
{
    ChildKind kind;
    // value means a length for Fixed and a percentage for Percent; it is unused for Flexible.
    int value;    // fixed length or percentage
    int minimum;  // minimum along the pane
};

struct PaneCase
{
    const char* name;
    int orientation;
    int length;
    int gap;
    int border;
    std::vector<ChildSpec> children;
    // The length along the pane that each child must receive, in order.
    std::vector<int> expected;
};

// Names a case by its name in gtest failure output instead of its raw bytes.
void PrintTo(const PaneCase& c, std::ostream* os) { *os << c.name; }

class PanePlacement : public testing::TestWithParam<PaneCase>
{
};

TEST_P(PanePlacement, ChildrenGetTheirLengths)
{
    const PaneCase& c = GetParam();
    const bool bHorz = c.orientation == LAY_HORIZONTAL;
    CLayoutMgr mgr;
    CLayoutPane pane(&mgr, c.orientation, c.gap, c.border);
    std::vector<std::unique_ptr<FakeControl>> controls;
    for (const ChildSpec& s : c.children) {
        // A fixed control's own length is the fixed length.
        controls.push_back(std::make_unique<FakeControl>(s.value, s.value));
        // Picks the mode flags along the pane's own axis; a flexible child has no flags.
        const unsigned fixed = bHorz ? LAY_FIXED_WIDTH : LAY_FIXED_HEIGHT;
        const unsigned percent = bHorz ? LAY_PERCENT_WIDTH : LAY_PERCENT_HEIGHT;
        const unsigned mode = s.kind == ChildKind::Fixed     ? fixed
                              : s.kind == ChildKind::Percent ? percent
                                                             : 0u;
        // AddItem takes the control, mode, width, height, minimum width and minimum height. The
        // other axis gets a fixed 30, and the minimum applies along the pane only.
        if (bHorz)
            pane.AddItem(controls.back().get(), mode, s.value, 30, s.minimum, 0);
        else
            pane.AddItem(controls.back().get(), mode, 30, s.value, 0, s.minimum);
    }
    // The rectangle is 30 across, matching the items' cross size.
    LayRect rect = bHorz ? LayRect{0, 0, c.length, 30} : LayRect{0, 0, 30, c.length};
    pane.Place(rect);

    ASSERT_EQ(controls.size(), c.expected.size());
    // The first child starts after the border, and each next one starts at the previous child's
    // end plus the gap.
    int expectedPos = c.border;
    for (size_t i = 0; i < controls.size(); ++i) {
        const LayRect& r = controls[i]->m_rect;
        EXPECT_EQ(Along(r, c.orientation), c.expected[i]) << "child " << i;
        EXPECT_EQ(bHorz ? r.left : r.top, expectedPos) << "child " << i;
        expectedPos += c.expected[i] + c.gap;
    }
}

// Shorthands for the case lists: a flexible child with an optional minimum, a percentage child
// with an optional minimum, and a fixed length.
constexpr ChildSpec Flex(int minimum = 0) { return {ChildKind::Flexible, 0, minimum}; }
constexpr ChildSpec Pct(int percent, int minimum = 0) { return {ChildKind::Percent, percent, minimum}; }
constexpr ChildSpec Fixed(int length) { return {ChildKind::Fixed, length, 0}; }

// Percentages are taken of what is left after gaps and fixed lengths, and rounded down. In 500
// with a gap of 5, 35 % of 495 is 173 and the flexible child gets 322. In 300, 60 is fixed and 50
// % of 240 is 120. In 100, three flexible children get 33, 33 and 34, with the remainder going to
// the last. In 120 with a border of 10 and a gap of 4, two children get 96/2 = 48 each.
INSTANTIATE_TEST_SUITE_P(
    Layout, PanePlacement,
    testing::Values(
        PaneCase{"ThreeFlexibleIn100", LAY_HORIZONTAL, 100, 0, 0, {Flex(), Flex(), Flex()}, {33, 33, 34}},
        PaneCase{"PercentAndFlexibleIn500", LAY_HORIZONTAL, 500, 5, 0, {Pct(35), Flex()}, {173, 322}},
        PaneCase{"PercentHeldAtMinimumTakesFromFlexible", LAY_HORIZONTAL, 500, 5, 0,
                 {Pct(35, 200), Flex()}, {200, 295}},
        PaneCase{"FixedKeepSizeInShortPane", LAY_VERTICAL, 50, 5, 0, {Fixed(40), Fixed(40), Flex()}, {40, 40, 5}},
        PaneCase{"FixedPercentFlexible", LAY_HORIZONTAL, 300, 0, 0, {Fixed(60), Pct(50), Flex()}, {60, 120, 120}},
        PaneCase{"BorderAndGap", LAY_VERTICAL, 120, 4, 10, {Flex(), Flex()}, {48, 48}},
        // 33 < 50: the first is held and the other two give up 17 in proportion.
        PaneCase{"FlexibleMinimumRedistributed", LAY_HORIZONTAL, 100, 0, 0, {Flex(50), Flex(), Flex()}, {50, 24, 26}},
        // 7 spread over ten children of 100 out of 1000 is 0 each: nothing moves, and placement ends.
        PaneCase{"CycleTakingNothingEnds", LAY_HORIZONTAL, 1100, 0, 0,
                 {Flex(107), Flex(), Flex(), Flex(), Flex(), Flex(), Flex(), Flex(), Flex(), Flex(), Flex()},
                 {107, 100, 100, 100, 100, 100, 100, 100, 100, 100, 100}},
        // The flexible child needs 77 of 195 but 65 % leaves it 69: the
        // percentage child gives back the 8 pixels rather than overrun the pane.
        PaneCase{"HeldFlexibleTakesFromPercent", LAY_VERTICAL, 200, 5, 0, {Flex(77), Pct(65)}, {77, 118}},
        // Everything at its minimum still overruns a pane that is too short.
        PaneCase{"UnmeetableMinimumsOverrun", LAY_HORIZONTAL, 100, 0, 0, {Flex(80), Flex(80), Pct(10, 80)},
                 {80, 80, 80}}),
    [](const testing::TestParamInfo<PaneCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Two fixed buttons between two spacers in a vertical pane.

TEST(LayoutSpacers, KeepTwoButtonsTogetherInTheMiddle)
{
    // Heights 40 and 77 are at or below the pane's minimum, and the others are above it.
    for (int height : {40, 77, 100, 200, 201, 555}) {
        CLayoutMgr mgr;
        FakeControl add(64, 26), del(64, 26);
        CLayoutPane pane(&mgr, LAY_VERTICAL, 5, 0);
        // A null control with no mode is a flexible spacer; each spacer counts 5 towards the
        // minimum.
        pane.AddItem(nullptr, 0, 0, 0, 0, 0);
        pane.AddItem(&add, LAY_FIXED_WIDTH | LAY_FIXED_HEIGHT, 0, 0, 0, 0);
        pane.AddItem(&del, LAY_FIXED_WIDTH | LAY_FIXED_HEIGHT, 0, 0, 0, 0);
        pane.AddItem(nullptr, 0, 0, 0, 0, 0);
        // Two 26-pixel buttons, three gaps of 5 and two spacers of 5: 52 + 15 + 10 = 77.
        EXPECT_EQ(pane.GetMinHeight(), 2 * 26 + 25);

        LayRect rect{100, 0, 300, height};
        pane.Place(rect);
        SCOPED_TRACE(height);
        EXPECT_EQ(add.m_rect.left, 100);
        EXPECT_EQ(add.m_rect.right - add.m_rect.left, 64);
        EXPECT_EQ(add.m_rect.bottom - add.m_rect.top, 26);
        EXPECT_EQ(del.m_rect.top, add.m_rect.bottom + 5);
        EXPECT_EQ(del.m_rect.bottom - del.m_rect.top, 26);
        // The upper spacer starts at 0 and ends one gap above the first button; the lower one runs
        // from one gap below the second button to the bottom.
        const int above = add.m_rect.top - 5;  // upper spacer
        const int below = height - del.m_rect.bottom - 5;
        EXPECT_GE(above, 5);
        // When the pane is tall enough the spacers split the rest within one pixel, so the buttons
        // sit in the middle. In a short pane the upper spacer stays at its minimum of 5.
        if (height >= pane.GetMinHeight()) {
            EXPECT_TRUE(below == above || below == above + 1) << above << " " << below;
        } else {
            EXPECT_EQ(above, 5);
        }
    }
}

// ---------------------------------------------------------------------------
// Building the tree.

TEST(LayoutAddPane, RefusesSameOrientationAndCycles)
{
    CLayoutMgr mgr;
    for (int orientation : {LAY_HORIZONTAL, LAY_VERTICAL}) {
        CLayoutPane parent(&mgr, orientation, 5, 0);
        parent.AddItem(nullptr, 0, 0, 0, 0, 0);
        auto pSub = std::make_unique<CLayoutPane>(&mgr, orientation, 5, 0);
        // A refused AddPane leaves the unique_ptr owning the sub-pane, and it sets neither its
        // mode nor its size, nor adds a child.
        EXPECT_FALSE(parent.AddPane(pSub, LAY_FIXED_WIDTH | LAY_PERCENT_HEIGHT, 40));
        ASSERT_TRUE(pSub);
        EXPECT_EQ(pSub->GetMode(), 0u);
        EXPECT_EQ(pSub->GetSize(), 0);
        EXPECT_EQ(parent.GetChildCount(), 1);
    }

    // A pane cannot be put inside its own subtree.
    auto pOuter = std::make_unique<CLayoutPane>(&mgr, LAY_HORIZONTAL, 5, 0);
    auto pInner = std::make_unique<CLayoutPane>(&mgr, LAY_VERTICAL, 5, 0);
    auto pDeep = std::make_unique<CLayoutPane>(&mgr, LAY_HORIZONTAL, 5, 0);
    CLayoutPane* pInnerRaw = pInner.get();
    CLayoutPane* pDeepRaw = pDeep.get();
    // A successful AddPane takes ownership and empties the pointer passed in.
    ASSERT_TRUE(pInner->AddPane(pDeep, 0, 0));
    ASSERT_TRUE(pOuter->AddPane(pInner, 0, 0));
    EXPECT_FALSE(pDeep);
    // Orientations alternate, so only the cycle refuses these.
    EXPECT_FALSE(pInnerRaw->AddPane(pOuter, 0, 0));
    ASSERT_TRUE(pOuter);
    EXPECT_EQ(pInnerRaw->GetChildCount(), 1);
    auto pLeaf = std::make_unique<CLayoutPane>(&mgr, LAY_VERTICAL, 5, 0);
    // pDeep still accepts a fresh child of the other orientation, so the refusal above was for the
    // cycle alone.
    EXPECT_TRUE(pDeepRaw->AddPane(pLeaf, 0, 0));
    EXPECT_EQ(pDeepRaw->GetChildCount(), 1);
}

TEST(LayoutAddPane, SetsSizeByMode)
{
    struct Case
    {
        unsigned mode;
        int size;
        int expectedSize;
        // GetPrefHeight(200) is the height the sub-pane asks for when the parent offers 200.
        int expectedPref200;  // preferred height offered 200
    };
    // The sub-pane is horizontal with two fixed 30-pixel-high items: minimum height 30.
    const Case cases[] = {
        {LAY_PERCENT_HEIGHT, 3, 5, 10},  // percentages below 5 are raised to 5
        {LAY_PERCENT_HEIGHT, 0, 5, 10},
        {LAY_PERCENT_HEIGHT, 40, 40, 80},
        {LAY_FIXED_HEIGHT, 0, 30, 30},   // fixed with size 0: its own minimum
        {LAY_FIXED_HEIGHT, 70, 70, 70},  // fixed with a size: that size
        {LAY_FIXED_WIDTH, 70, 0, 0},     // across the parent: only the mode is kept
        {0, 70, 0, 0},
    };
    // Cases: 40 % of 200 is 80, and 3 % or 0 % is raised to 5 %, giving 10. A fixed height of 0
    // takes the sub-pane's own minimum of 30. A fixed width in a vertical parent keeps only the
    // mode, with size and preferred height 0.
    for (const Case& c : cases) {
        CLayoutMgr mgr;
        CLayoutPane parent(&mgr, LAY_VERTICAL, 5, 0);
        auto pSub = std::make_unique<CLayoutPane>(&mgr, LAY_HORIZONTAL, 5, 0);
        // Two fixed items 30 and 20 high in a horizontal pane; the taller one sets the minimum
        // height to 30.
        pSub->AddItem(nullptr, LAY_FIXED_HEIGHT, 0, 30, 0, 0);
        pSub->AddItem(nullptr, LAY_FIXED_HEIGHT, 0, 20, 0, 0);
        CLayoutPane* pRaw = pSub.get();
        ASSERT_TRUE(parent.AddPane(pSub, c.mode, c.size));
        EXPECT_FALSE(pSub);
        // Combines mode and size into one number so that each case has its own trace.
        SCOPED_TRACE(c.mode * 1000 + c.size);
        EXPECT_EQ(pRaw->GetMode(), c.mode);
        EXPECT_EQ(pRaw->GetSize(), c.expectedSize);
        EXPECT_EQ(pRaw->GetPrefHeight(200), c.expectedPref200);
        EXPECT_EQ(parent.GetChildCount(), 1);
    }
}

TEST(LayoutAddItem, ZeroAndMinusOneTakeTheControlsSize)
{
    FakeControl control(120, 40);
    FakeHost host;
    host.m_controls[1001] = &control;
    CLayoutMgr mgr(&host);
    CLayoutPane pane(&mgr, LAY_HORIZONTAL, 5, 0);

    // -1 takes the control's own size as the minimum, and a maximum of -1 means no maximum.
    CLayoutItem* pFlexMinusOne = pane.AddItem(&control, 0, 0, 0, -1, -1);
    EXPECT_EQ(pFlexMinusOne->GetMinWidth(), 120);
    EXPECT_EQ(pFlexMinusOne->GetMinHeight(), 40);
    EXPECT_EQ(pFlexMinusOne->GetMaxWidth(), -1);

    // 0 does not take the control's size: the minimum is 5 on both axes.
    CLayoutItem* pFlexZero = pane.AddItem(&control, 0, 0, 0, 0, 0);
    EXPECT_EQ(pFlexZero->GetMinWidth(), 5);
    EXPECT_EQ(pFlexZero->GetMinHeight(), 5);

    // Found through the host by id; being fixed on both axes with lengths of 0, it takes the
    // control's 120 by 40 whatever length is offered.
    CLayoutItem* pFixedById = pane.AddItem(1001, LAY_FIXED_WIDTH | LAY_FIXED_HEIGHT, 0, 0, 0, 0);
    EXPECT_EQ(pFixedById->GetWindow(), &control);
    EXPECT_EQ(pFixedById->GetPrefWidth(999), 120);
    EXPECT_EQ(pFixedById->GetMinHeight(), 40);
    EXPECT_EQ(pFixedById->GetMaxHeight(), 40);

    // 35 % of 495 is 173.25, rounded down to 173. Nothing was set across the pane, so the
    // preferred height is -1.
    CLayoutItem* pPercent = pane.AddItem(&control, LAY_PERCENT_WIDTH, 35, 0, 0, 0);
    EXPECT_EQ(pPercent->GetPrefWidth(495), 173);
    EXPECT_EQ(pPercent->GetPrefHeight(495), -1);

    // No control with that id, or one whose window is gone: a spacer with the
    // values as given.
    FakeControl gone(300, 300);
    gone.m_bExists = false;
    // Neither item keeps a window. A minimum of -1 with nothing to measure gives 5, the same as 0.
    CLayoutItem* pMissing = pane.AddItem(999, LAY_FIXED_WIDTH, 0, 0, 30, -1);
    CLayoutItem* pGone = pane.AddItem(&gone, LAY_FIXED_HEIGHT, 0, 0, -1, 0);
    EXPECT_EQ(pMissing->GetWindow(), nullptr);
    EXPECT_EQ(pMissing->GetMinWidth(), 0);
    EXPECT_EQ(pMissing->GetMinHeight(), 5);
    EXPECT_EQ(pGone->GetWindow(), nullptr);
    EXPECT_EQ(pGone->GetMinHeight(), 0);
    EXPECT_EQ(pGone->GetMinWidth(), 5);

    LayRect rect{0, 0, 800, 100};
    pane.Place(rect);
    // The gone control was added without its window, so it is never moved. The other control was
    // added four times and is moved once for each item.
    EXPECT_EQ(gone.m_nMoves, 0);
    EXPECT_EQ(control.m_nMoves, 4);
}

// ---------------------------------------------------------------------------
// The main window's tree, with controls the size that the main window's
// dialog template gives them (1 horizontal dialog unit = 6/4 px, 1 vertical
// = 13/8 px), under the main window's control ids.

constexpr int kButtonWidth = 43 * 6 / 4;     // 64
// 16 * 13 / 8 = 26, rounded down from 26.
constexpr int kButtonHeight = 16 * 13 / 8;   // 26
constexpr int kStatusHeight = 20;

class MainWindowLayout : public testing::Test
{
protected:
    // Builds root (vertical): body (horizontal) over the status bar. Body holds the browser at 35
    // % and the right column (vertical), which holds the picture row over the preview at 65 %. The
    // picture row holds the button pane and the picture list. The raw pointers let the tests query
    // inner panes after ownership moves to the tree.
    void SetUp() override
    {
        for (FakeControl* p : {&m_browser, &m_pictures, &m_add, &m_del, &m_preview, &m_status})
            m_all.push_back(p);
        m_host.m_controls = {{1001, &m_browser}, {1002, &m_pictures}, {1003, &m_add},
                             {1004, &m_del},     {1006, &m_preview},  {132, &m_status}};

        auto pButtons = std::make_unique<CLayoutPane>(&m_mgr, LAY_VERTICAL, 5, 0);
        pButtons->AddItem(nullptr, 0, 0, 0, 0, 0);
        pButtons->AddItem(1003, LAY_FIXED_WIDTH | LAY_FIXED_HEIGHT, 0, 0, 0, 0);
        pButtons->AddItem(1004, LAY_FIXED_WIDTH | LAY_FIXED_HEIGHT, 0, 0, 0, 0);
        pButtons->AddItem(nullptr, 0, 0, 0, 0, 0);
        m_pButtons = pButtons.get();

        auto pPictureRow = std::make_unique<CLayoutPane>(&m_mgr, LAY_HORIZONTAL, 5, 0);
        // Fixed width with a size of 0, so the button pane takes its own minimum width: the button
        // width (checked below).
        ASSERT_TRUE(pPictureRow->AddPane(pButtons, LAY_FIXED_WIDTH, 0));
        // The picture list is flexible, with a minimum of 200 wide and 50 high.
        pPictureRow->AddItem(1002, 0, 0, 0, 200, 50);
        m_pPictureRow = pPictureRow.get();

        auto pRightColumn = std::make_unique<CLayoutPane>(&m_mgr, LAY_VERTICAL, 5, 0);
        ASSERT_TRUE(pRightColumn->AddPane(pPictureRow, 0, 0));
        pRightColumn->AddItem(1006, LAY_PERCENT_HEIGHT, 0, 65, 0, 0);
        m_pRightColumn = pRightColumn.get();

        auto pBody = std::make_unique<CLayoutPane>(&m_mgr, LAY_HORIZONTAL, 5, 0);
        // The browser takes 35 % of the body's width, with a minimum of 200 by 200.
        pBody->AddItem(1001, LAY_PERCENT_WIDTH, 35, 0, 200, 200);
        ASSERT_TRUE(pBody->AddPane(pRightColumn, 0, 0));
        m_pBody = pBody.get();

        auto pRoot = std::make_unique<CLayoutPane>(&m_mgr, LAY_VERTICAL, 5, 0);
        ASSERT_TRUE(pRoot->AddPane(pBody, 0, 0));
        // The status bar spans the whole width at its fixed 20-pixel height.
        pRoot->AddItem(132, LAY_PERCENT_WIDTH | LAY_FIXED_HEIGHT, 100, 0, 200, 200);
        // The manager takes ownership of the whole tree.
        m_mgr.SetRoot(std::move(pRoot));
    }

    // Places the root with its top-left corner at the margins.
    void Place(int width, int height)
    {
        // The root rectangle starts at (5, 5), so every expected edge below adds that offset.
        LayRect rect{5, 5, 5 + width, 5 + height};
        m_mgr.GetRoot()->Place(rect);
    }

    static int Width(const FakeControl& c) { return c.m_rect.right - c.m_rect.left; }
    static int Height(const FakeControl& c) { return c.m_rect.bottom - c.m_rect.top; }

    FakeHost m_host;
    // Declared after m_host, so the host exists when the manager is built with it; SetUp resolves
    // the ids through it.
    CLayoutMgr m_mgr{&m_host};
    // Sizes from dialog units: 170 * 6 / 4 = 255 wide, 194 * 13 / 8 = 315 high.
    FakeControl m_browser{170 * 6 / 4, 194 * 13 / 8};
    FakeControl m_pictures{212 * 6 / 4, 94 * 13 / 8};
    FakeControl m_add{kButtonWidth, kButtonHeight};
    FakeControl m_del{kButtonWidth, kButtonHeight};
    FakeControl m_preview{279 * 6 / 4, 97 * 13 / 8};
    FakeControl m_status{600, kStatusHeight};
    std::vector<FakeControl*> m_all;
    CLayoutPane* m_pButtons = nullptr;
    CLayoutPane* m_pPictureRow = nullptr;
    CLayoutPane* m_pRightColumn = nullptr;
    CLayoutPane* m_pBody = nullptr;
};

TEST_F(MainWindowLayout, PaneMinimumsAndNoMaximum)
{
    const int bw = kButtonWidth, bh = kButtonHeight, sh = kStatusHeight;
    struct Expect
    {
        CLayoutPane* pane;
        int minWidth;
        int minHeight;
    };
    // Worked minimums: buttons 52 + 25 = 77 high. Picture row 64 + 5 + 200 = 269 wide. Right
    // column 77 + 5 + 5 = 87 high. Body 200 + 5 + 269 = 474 wide and 200 high. Root 200 + 5 + 20 =
    // 225 high.
    const Expect expected[] = {
        {m_pButtons, bw, 2 * bh + 25},
        {m_pPictureRow, bw + 205, std::max(2 * bh + 25, 50)},
        {m_pRightColumn, bw + 205, std::max(2 * bh + 25, 50) + 10},
        {m_pBody, bw + 410, std::max(200, std::max(2 * bh + 25, 50) + 10)},
        {m_mgr.GetRoot(), bw + 410, 200 + sh + 5},
    };
    for (const Expect& e : expected) {
        EXPECT_EQ(e.pane->GetMinWidth(), e.minWidth);
        EXPECT_EQ(e.pane->GetMinHeight(), e.minHeight);
    }
    EXPECT_EQ(m_pButtons->GetSize(), bw);
    // A maximum of -1 means the tree has no upper limit on either axis.
    EXPECT_EQ(m_mgr.GetRoot()->GetMaxWidth(), -1);
    EXPECT_EQ(m_mgr.GetRoot()->GetMaxHeight(), -1);
}

TEST_F(MainWindowLayout, AtMinimumSizeListsHoldTheirMinimums)
{
    CLayoutPane* pRoot = m_mgr.GetRoot();
    const int minWidth = pRoot->GetMinWidth();
    const int minHeight = pRoot->GetMinHeight();
    // Places the tree at exactly its minimum of 474 by 225.
    Place(minWidth, minHeight);

    EXPECT_EQ(Width(m_browser), 200);
    EXPECT_EQ(Height(m_browser), 200);
    EXPECT_EQ(Width(m_pictures), 200);
    EXPECT_EQ(m_pictures.m_rect.right, 5 + minWidth);
    EXPECT_EQ(m_add.m_rect.left, m_browser.m_rect.right + 5);
    // The preview gives up part of its share so that it ends with the browser
    // list, above the status bar.
    EXPECT_EQ(m_preview.m_rect.bottom, m_browser.m_rect.bottom);
    EXPECT_GE(Height(m_pictures), 2 * kButtonHeight + 25);
    EXPECT_EQ(m_preview.m_rect.top, m_pictures.m_rect.bottom + 5);
    EXPECT_EQ(m_status.m_rect.top, m_browser.m_rect.bottom + 5);
    EXPECT_EQ(m_status.m_rect.bottom, 5 + minHeight);
}

TEST_F(MainWindowLayout, FollowsTheWindowSize)
{
    struct Size
    {
        int width;
        int height;
    };
    // 474 by 225 is the minimum, and 700 by 400 is repeated to show that shrinking back gives the
    // same result.
    for (Size s : {Size{474, 225}, Size{700, 400}, Size{800, 400}, Size{1913, 1040}, Size{700, 400}}) {
        SCOPED_TRACE(testing::Message() << s.width << "x" << s.height);
        Place(s.width, s.height);
        // The body has one gap, so the browser's 35 % is of width - 5. At 700: 695 * 35 / 100 =
        // 243. At 474: 164, raised to the minimum of 200.
        const int inner = s.width - 5;
        EXPECT_EQ(Width(m_browser), std::max(inner * 35 / 100, 200));
        EXPECT_EQ(m_pictures.m_rect.right, 5 + s.width);
        EXPECT_EQ(m_preview.m_rect.right, 5 + s.width);
        EXPECT_EQ(m_preview.m_rect.left, m_add.m_rect.left);
        for (FakeControl* p : {&m_add, &m_del}) {
            EXPECT_EQ(Width(*p), kButtonWidth);
            EXPECT_EQ(Height(*p), kButtonHeight);
        }
        EXPECT_EQ(m_status.m_rect.left, 5);
        EXPECT_EQ(m_status.m_rect.right, 5 + s.width);
        EXPECT_EQ(Height(m_status), kStatusHeight);
        EXPECT_EQ(m_status.m_rect.bottom, 5 + s.height);
        // The buttons sit in the middle of the picture list's height.
        const int above = m_add.m_rect.top - m_pictures.m_rect.top;
        const int below = m_pictures.m_rect.bottom - m_del.m_rect.bottom;
        // The spacers keep the buttons centred on the picture list, within one pixel.
        EXPECT_LE(std::abs(above - below), 1);
    }
}

TEST_F(MainWindowLayout, WideningBy100WidensTheBrowserBy35)
{
    for (int width : {600, 700, 1000, 1501}) {
        Place(width, 400);
        const int browser = Width(m_browser);
        const int pictures = Width(m_pictures);
        Place(width + 100, 400);
        SCOPED_TRACE(width);
        EXPECT_GT(browser, 200);
        // Widening by 100 adds 35 % to the browser, within one pixel of rounding, and the rest to
        // the picture list, so the two gains sum to 100.
        EXPECT_NEAR(Width(m_browser) - browser, 35, 1);
        EXPECT_EQ((Width(m_browser) - browser) + (Width(m_pictures) - pictures), 100);
    }
}

TEST_F(MainWindowLayout, EachControlMovedOncePerPlacement)
{
    for (int round = 1; round <= 3; ++round) {
        // Each Place moves every control exactly once, so the move count equals the number of
        // placements.
        Place(600 + round * 50, 400);
        for (FakeControl* p : m_all)
            EXPECT_EQ(p->m_nMoves, round);
    }
}

TEST_F(MainWindowLayout, DegenerateRectanglesGiveNoNegativeSizes)
{
    // Rectangles that are empty, inverted (right before left, or bottom before top), negative,
    // very thin, or at the edge of the int range.
    const LayRect rects[] = {
        {0, 0, 0, 0},           {5, 5, 5, 5},          {100, 100, 50, 50},   {0, 0, -300, 900},
        {0, 0, 900, -300},      {-500, -500, -1, -1},  {0, 0, 3, 3},         {0, 0, 10000, 3},
        {0, 0, INT_MAX, INT_MAX}, {INT_MAX - 10, INT_MAX - 10, INT_MAX, INT_MAX},
    };
    int round = 0;
    for (LayRect r : rects) {
        m_mgr.GetRoot()->Place(r);
        ++round;
        for (FakeControl* p : m_all) {
            // Even degenerate rectangles still move every control once per placement.
            EXPECT_EQ(p->m_nMoves, round);
            EXPECT_GE(Width(*p), 0);
            EXPECT_GE(Height(*p), 0);
        }
    }
}

// ---------------------------------------------------------------------------
// Bad input of every kind: empty panes, negative gaps, borders and sizes,
// limits that cannot be met. Placement must end and never hand a control a
// negative size.

TEST(LayoutDegenerate, EmptyPanes)
{
    CLayoutMgr mgr;
    CLayoutPane empty(&mgr, LAY_HORIZONTAL, 5, 3);
    // An empty pane's minimum is only its two borders, 2 * 3 = 6, since gaps come only between
    // children.
    EXPECT_EQ(empty.GetMinWidth(), 6);  // no gaps without children
    EXPECT_EQ(empty.GetMinHeight(), 6);
    EXPECT_EQ(empty.GetMaxWidth(), -1);
    EXPECT_EQ(empty.GetMaxHeight(), -1);
    LayRect rect{0, 0, -10, -10};
    // Placing into an inverted rectangle still returns true.
    EXPECT_TRUE(empty.Place(rect));

    // An empty sub-pane among controls takes its share and places nothing.
    FakeControl a, b;
    CLayoutPane pane(&mgr, LAY_VERTICAL, 5, 0);
    pane.AddItem(&a, 0, 0, 0, 0, 0);
    auto pSub = std::make_unique<CLayoutPane>(&mgr, LAY_HORIZONTAL, 5, 0);
    ASSERT_TRUE(pane.AddPane(pSub, LAY_PERCENT_HEIGHT, 50));
    pane.AddItem(&b, 0, 0, 0, 0, 0);
    // 210 less two gaps leaves 200. The 50 % sub-pane takes 100, and the two flexible controls
    // split the other 100 into 50 each. So b starts at 50 + 5 + 100 + 5 = 160.
    LayRect r2{0, 0, 100, 210};
    pane.Place(r2);
    EXPECT_EQ(a.m_rect.bottom - a.m_rect.top, 50);
    EXPECT_EQ(b.m_rect.top, 50 + 5 + 100 + 5);
    EXPECT_EQ(b.m_rect.bottom, 210);
}

TEST(LayoutDegenerate, RandomTreesEndWithoutNegativeSizes)
{
    // A fixed seed makes each tree the same on every run, so a failing tree number can be
    // replayed.
    std::mt19937 rng(12345);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    const unsigned modes[] = {0,
                              LAY_FIXED_WIDTH,
                              LAY_PERCENT_WIDTH,
                              LAY_FIXED_HEIGHT,
                              LAY_PERCENT_HEIGHT,
                              LAY_FIXED_WIDTH | LAY_PERCENT_HEIGHT,
                              LAY_PERCENT_WIDTH | LAY_FIXED_HEIGHT,
                              LAY_FIXED_WIDTH | LAY_FIXED_HEIGHT | LAY_STRETCH_WIDTH,
                              LAY_PERCENT_WIDTH | LAY_PERCENT_HEIGHT};
    for (int tree = 0; tree < 3000; ++tree) {
        CLayoutMgr mgr;
        std::vector<std::unique_ptr<FakeControl>> controls;
        // Gaps and borders range from -5 to 20 and may be negative.
        auto pRoot = std::make_unique<CLayoutPane>(&mgr, pick(0, 1), pick(-5, 20), pick(-5, 20));
        std::vector<CLayoutPane*> panes{pRoot.get()};
        const int nodes = pick(1, 20);
        for (int j = 0; j < nodes; ++j) {
            // The parent is drawn from the panes already added, so trees grow to random depth.
            CLayoutPane* pParent = panes[static_cast<size_t>(pick(0, static_cast<int>(panes.size()) - 1))];
            const unsigned mode = modes[pick(0, 8)];
            if (pick(0, 3) == 0) {
                // The child pane takes the orientation opposite its parent, so orientation alone
                // never refuses it. A pane that AddPane refuses is not recorded as a possible
                // parent.
                const int orientation = pParent->GetOrientation() == LAY_HORIZONTAL ? LAY_VERTICAL : LAY_HORIZONTAL;
                auto pSub = std::make_unique<CLayoutPane>(&mgr, orientation, pick(-5, 20), pick(-5, 20));
                CLayoutPane* pRaw = pSub.get();
                if (pParent->AddPane(pSub, mode, pick(-50, 400)))
                    panes.push_back(pRaw);
            } else {
                controls.push_back(std::make_unique<FakeControl>(pick(0, 300), pick(0, 300)));
                // One item in five is a spacer with no control; the rest get random sizes and
                // minimums, some of them negative.
                LayoutControl* pWnd = pick(0, 4) == 0 ? nullptr : controls.back().get();
                pParent->AddItem(pWnd, mode, pick(-20, 400), pick(-20, 400), pick(-2, 400), pick(-2, 400));
            }
        }
        const int left = pick(-100, 100), top = pick(-100, 100);
        LayRect rect{left, top, left + pick(-200, 1500), top + pick(-200, 1500)};
        pRoot->Place(rect);
        for (const auto& p : controls) {
            // No control may be moved more than once by a single Place, nor given a negative width
            // or height.
            ASSERT_LE(p->m_nMoves, 1);
            ASSERT_GE(p->m_rect.right - p->m_rect.left, 0) << "tree " << tree;
            ASSERT_GE(p->m_rect.bottom - p->m_rect.top, 0) << "tree " << tree;
        }
    }
}

TEST(LayoutMgr, DefaultsAndPlaceRoot)
{
    FakeHost host;
    CLayoutMgr mgr(&host);
    // A new manager has margins of 5 and no root or section. Its layout rectangle is the host's
    // 640 by 480 client area.
    EXPECT_EQ(mgr.GetMarginWidth(), 5);
    EXPECT_EQ(mgr.GetMarginHeight(), 5);
    EXPECT_EQ(mgr.GetRoot(), nullptr);
    EXPECT_TRUE(mgr.GetSection().empty());
    const LayRect r = mgr.GetLayoutRect();
    EXPECT_EQ(r.right, 640);
    EXPECT_EQ(r.bottom, 480);
    // Without a tree there is nothing to place.
    mgr.PlaceRoot({0, 0, 100, 100});

    FakeControl c;
    auto pRoot = std::make_unique<CLayoutPane>(&mgr, LAY_VERTICAL, 5, 0);
    pRoot->AddItem(&c, 0, 0, 0, 0, 0);
    mgr.SetRoot(std::move(pRoot));
    // A rectangle with no width or no height leaves the controls where they are.
    for (const LayRect empty : {LayRect{10, 20, 10, 70}, LayRect{10, 20, 110, 20}})
        mgr.PlaceRoot(empty);
    EXPECT_EQ(c.m_nMoves, 0);
    // Any other rectangle is the root pane's: its one control fills it.
    mgr.PlaceRoot({10, 20, 110, 70});
    EXPECT_EQ(c.m_nMoves, 1);
    EXPECT_EQ(c.m_rect.left, 10);
    EXPECT_EQ(c.m_rect.top, 20);
    EXPECT_EQ(c.m_rect.right, 110);
    EXPECT_EQ(c.m_rect.bottom, 70);
    // DeleteRoot frees the tree and leaves no root.
    mgr.DeleteRoot();
    EXPECT_EQ(mgr.GetRoot(), nullptr);
}

}  // namespace
