// The size dialog of the resampling job and its progress window.
#include "platform/window/resources.h"
#include "platform/window/types.h"
#include "res/resource.h"

using namespace plat;

namespace res {
namespace {

DialogTemplate Resample()
{
    DialogTemplate t;
    t.id = IDD_RESAMPLE;
    t.caption = "Resample";
    t.cx = 206;
    t.cy = 116;
    t.style = DS_CAPTION | DS_SYSMENU | DS_MODALFRAME;
    const unsigned edit = CS_BORDER | CS_AUTOHSCROLL | CS_TABSTOP;
    // The desktop's sans face runs wider than "MS Sans Serif": the radio
    // buttons and the check box reach up to their neighbours so that no
    // text is cut.
    t.controls = {
        {IDOK, ControlKind::DefPushButton, "OK", 93, 95, 50, 14, CS_TABSTOP},
        {IDCANCEL, ControlKind::PushButton, "Cancel", 149, 95, 50, 14, CS_TABSTOP},
        {IDC_RESAMPLE_PIXELS_GROUP, ControlKind::GroupBox, "Pixels", 7, 5, 192, 38, 0},
        {IDC_EDIT_WIDTH, ControlKind::Edit, "", 50, 18, 40, 13, edit},
        {IDC_EDIT_HEIGHT, ControlKind::Edit, "", 147, 19, 40, 13, edit},
        {IDC_RADIO_WIDTH, ControlKind::RadioButton, "Width:", 14, 20, 36, 10, 0},
        {IDC_RADIO_HEIGHT, ControlKind::RadioButton, "Height:", 106, 20, 41, 10, 0},
        {IDC_RESAMPLE_X, ControlKind::Static, "X", 97, 21, 8, 8, 0},
        // Under the two boxes it uses, inside the group.
        {IDC_RADIO_FIT, ControlKind::RadioButton, "Fit within width and height", 14, 31, 130, 10, 0},
        {IDC_RESAMPLE_PERCENT_GROUP, ControlKind::GroupBox, "Percentage of original", 7, 53, 192, 38, 0},
        {IDC_EDIT_PERCENT, ControlKind::Edit, "", 50, 64, 40, 13, edit},
        {IDC_RADIO_RATIO, ControlKind::RadioButton, "Ratio:", 14, 66, 36, 10, 0},
        {IDC_CHECK_ASPECT, ControlKind::CheckBox, "Maintain aspect ratio", 7, 96, 86, 10, CS_DISABLED | CS_TABSTOP},
    };
    return t;
}

DialogTemplate Progress()
{
    DialogTemplate t;
    t.id = IDD_PROGRESS;
    t.caption = "Resampling...";
    t.cx = 186;
    t.cy = 47;
    t.style = DS_CAPTION | DS_SYSMENU | DS_MODALFRAME;
    t.controls = {
        {IDCANCEL, ControlKind::PushButton, "Cancel", 133, 28, 50, 14, CS_HIDDEN | CS_TABSTOP},
        {IDC_PROGRESS, ControlKind::ProgressBar, "Progress1", 9, 8, 165, 7, CS_BORDER},
        {IDOK, ControlKind::PushButton, "OK", 67, 24, 50, 14, CS_TABSTOP},
    };
    return t;
}

} // namespace

void InstallResampleTemplates()
{
    RegisterDialog(Resample());
    RegisterDialog(Progress());
}

} // namespace res
