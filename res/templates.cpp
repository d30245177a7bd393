// Dialog templates, menus and strings.
#include "platform/window/resources.h"
#include "platform/window/types.h"
#include "res/artwork.h"
#include "res/resource.h"

using namespace plat;

namespace res {
namespace {

// The main window is itself a dialog template; its menuId ties it to the menu that MainMenu
// registers under the same IDR_MENU id.
DialogTemplate MainWindow()
{
    DialogTemplate t;
    t.id = IDD_MORAVEL_DIALOG;
    t.caption = "Moravel";
    t.cx = 453;
    t.cy = 193;
    t.menuId = IDR_MENU;
    // Unlike the modal dialogs, this frame is resizable and has minimise and maximise boxes.
    t.style = DS_CAPTION | DS_SYSMENU | DS_THICKFRAME | DS_MINIMIZEBOX | DS_MAXIMIZEBOX | DS_VISIBLE | DS_APPWINDOW;
    const unsigned list = CS_MULTISELECT | CS_BORDER | CS_TABSTOP;
    // From left to right, the browser list fills x 0 to 170, the Add and Del buttons sit at x 184
    // to 227, and the pictures list runs from x 240 to 452. The preview frame below it also ends
    // at 452 (173 + 279), one unit inside the width of 453. OK and Cancel are created hidden.
    t.controls = {
        {IDOK, ControlKind::DefPushButton, "OK", 252, 130, 50, 14, CS_HIDDEN | CS_TABSTOP},
        {IDCANCEL, ControlKind::PushButton, "Cancel", 247, 157, 50, 14, CS_HIDDEN | CS_TABSTOP},
        {IDC_LIST_BROWSER, ControlKind::ListView, "", 0, 0, 170, 194, list},
        {IDC_LIST_PICTURES, ControlKind::ListView, "", 240, 0, 212, 94, list},
        {IDC_BUTTON_ADD, ControlKind::PushButton, "Add --->", 184, 12, 43, 16, CS_TABSTOP},
        {IDC_BUTTON_DEL, ControlKind::PushButton, "<--- Del", 184, 38, 43, 16, CS_TABSTOP},
        {IDC_PREVIEW, ControlKind::Frame, "", 173, 96, 279, 97, CS_SUNKEN | CS_TRANSPARENT},
    };
    return t;
}

// The icon control takes its image from the last field, IDR_MAINFRAME, rather than from its text.
DialogTemplate AboutBox()
{
    DialogTemplate t;
    t.id = IDD_ABOUTBOX;
    t.caption = "About Moravel";
    t.cx = 235;
    t.cy = 55;
    t.style = DS_CAPTION | DS_SYSMENU | DS_MODALFRAME;
    // The icon and the two texts need no ids of their own; distinct ones
    // keep them apart in the control table.
    t.controls = {
        {IDC_ABOUT_ICON, ControlKind::Icon, "", 11, 17, 20, 20, 0, IDR_MAINFRAME},
        {IDC_ABOUT_VERSION, ControlKind::Static, "Moravel Version 1.1", 40, 10, 119, 8, 0},
        {IDC_ABOUT_LINE2, ControlKind::Static, "Picture resampler", 40, 25, 119, 8, 0},
        {IDOK, ControlKind::DefPushButton, "OK", 178, 7, 50, 14, CS_TABSTOP | CS_GROUP},
    };
    return t;
}

MenuTemplate MainMenu()
{
    MenuTemplate m;
    m.id = IDR_MENU;
    m.popups = {
        {"File", {{"Exit", ID_FILE_EXIT}}},
        {"Tools", {{"&Resample", ID_TOOLS_RESAMPLE}, {"", 0}, {"&Options", ID_TOOLS_OPTIONS}}},
        {"Help", {{"About", ID_HELP_ABOUT}}},
    };
    return m;
}

// Registers the main window, the about box, the menu and the about-box string IDS_ABOUTBOX.
void InstallTemplates()
{
    RegisterDialog(MainWindow());
    RegisterDialog(AboutBox());
    RegisterMenu(MainMenu());
    RegisterString(IDS_ABOUTBOX, "&About Moravel...");
}

} // namespace

void Install()
{
    InstallTemplates();
    InstallOptionsTemplates();
    InstallResampleTemplates();
    InstallArtwork();
}

} // namespace res
