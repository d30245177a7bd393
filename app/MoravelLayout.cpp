// The main window's pane tree: the browser list on the left, the buttons and
// the picture list over the preview on the right, the status bar below.
#include "app/MoravelDlg.h"
#include "res/resource.h"

namespace {
constexpr int kGap = 5;
constexpr int kBorder = 0;
} // namespace

void CMoravelDlg::DeclareLayout()
{
    // Pane E: the two buttons kept together between two spacers.
    auto paneE = std::make_unique<CLayoutPane>(this, LAY_VERTICAL, kGap, kBorder);
    paneE->AddItem(static_cast<LayoutControl*>(nullptr), 0, 0, 0, 0, 0);
    paneE->AddItem(IDC_BUTTON_ADD, LAY_FIXED_WIDTH | LAY_FIXED_HEIGHT, 0, 0, 0, 0);
    paneE->AddItem(IDC_BUTTON_DEL, LAY_FIXED_WIDTH | LAY_FIXED_HEIGHT, 0, 0, 0, 0);
    paneE->AddItem(static_cast<LayoutControl*>(nullptr), 0, 0, 0, 0, 0);

    // Pane D: the button column beside the picture list.
    auto paneD = std::make_unique<CLayoutPane>(this, LAY_HORIZONTAL, kGap, kBorder);
    paneD->AddPane(paneE, LAY_FIXED_WIDTH, 0);
    paneD->AddItem(IDC_LIST_PICTURES, 0, 0, 0, 200, 50);

    // Pane C: that row over the preview frame.
    auto paneC = std::make_unique<CLayoutPane>(this, LAY_VERTICAL, kGap, kBorder);
    paneC->AddPane(paneD, 0, 0);
    paneC->AddItem(IDC_PREVIEW, LAY_PERCENT_HEIGHT, 0, 65, 0, 0);

    // Pane B: the browser list beside the right-hand column.
    auto paneB = std::make_unique<CLayoutPane>(this, LAY_HORIZONTAL, kGap, kBorder);
    paneB->AddItem(IDC_LIST_BROWSER, LAY_PERCENT_WIDTH, 35, 0, 200, 200);
    paneB->AddPane(paneC, 0, 0);

    // The root: everything over the status bar.
    auto root = std::make_unique<CLayoutPane>(this, LAY_VERTICAL, kGap, kBorder);
    root->AddPane(paneB, 0, 0);
    root->AddItem(IDC_STATUSBAR, LAY_PERCENT_WIDTH | LAY_FIXED_HEIGHT, 100, 0, 200, 200);
    SetRoot(std::move(root));

    // The controls take their places at once.
    ApplyLayout();
}

void CMoravelDlg::PlaceRoot(LayRect rect)
{
    if (rect.Width() == 0 || rect.Height() == 0 || !GetRoot())
        return;
    GetRoot()->Place(rect);
}
