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
    // The Add and Del buttons, kept together in the middle of their column
    // by a spacer above and below.
    auto buttons = std::make_unique<CLayoutPane>(this, LAY_VERTICAL, kGap, kBorder);
    buttons->AddItem(static_cast<LayoutControl*>(nullptr), 0, 0, 0, 0, 0);
    buttons->AddItem(IDC_BUTTON_ADD, LAY_FIXED_WIDTH | LAY_FIXED_HEIGHT, 0, 0, 0, 0);
    buttons->AddItem(IDC_BUTTON_DEL, LAY_FIXED_WIDTH | LAY_FIXED_HEIGHT, 0, 0, 0, 0);
    buttons->AddItem(static_cast<LayoutControl*>(nullptr), 0, 0, 0, 0, 0);

    // The button column beside the picture list.
    auto pictureRow = std::make_unique<CLayoutPane>(this, LAY_HORIZONTAL, kGap, kBorder);
    pictureRow->AddPane(buttons, LAY_FIXED_WIDTH, 0);
    pictureRow->AddItem(IDC_LIST_PICTURES, 0, 0, 0, 200, 50);

    // The right-hand column: that row over the preview frame.
    auto rightColumn = std::make_unique<CLayoutPane>(this, LAY_VERTICAL, kGap, kBorder);
    rightColumn->AddPane(pictureRow, 0, 0);
    rightColumn->AddItem(IDC_PREVIEW, LAY_PERCENT_HEIGHT, 0, 65, 0, 0);

    // Everything above the status bar: the browser list beside the
    // right-hand column.
    auto body = std::make_unique<CLayoutPane>(this, LAY_HORIZONTAL, kGap, kBorder);
    body->AddItem(IDC_LIST_BROWSER, LAY_PERCENT_WIDTH, 35, 0, 200, 200);
    body->AddPane(rightColumn, 0, 0);

    // The root: everything over the status bar.
    auto root = std::make_unique<CLayoutPane>(this, LAY_VERTICAL, kGap, kBorder);
    root->AddPane(body, 0, 0);
    root->AddItem(IDC_STATUSBAR, LAY_PERCENT_WIDTH | LAY_FIXED_HEIGHT, 100, 0, 200, 200);
    SetRoot(std::move(root));

    // The controls take their places at once.
    ApplyLayout();
}
