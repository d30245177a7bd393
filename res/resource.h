// Resource ids of the program's dialogs, controls, menus, strings, icons and bitmaps.
#pragma once

enum : int {
    IDD_ABOUTBOX = 100,
    IDS_ABOUTBOX = 101,
    IDD_MORAVEL_DIALOG = 102,
    IDR_MAINFRAME = 128,
    IDR_MENU = 129,
    IDC_STATUSBAR = 132,
    IDD_DIRPICKER = 134,
    IDB_DIRPICKER = 134,
    IDB_IMAGES = 135,
    IDD_OPTIONS = 138,
    IDD_RESAMPLE_PAGE = 140,

    IDC_LIST_BROWSER = 1001,
    IDC_LIST_PICTURES = 1002,
    IDC_BUTTON_ADD = 1003,
    IDC_BUTTON_DEL = 1004,
    IDC_PREVIEW = 1006,

    IDC_ABOUT_ICON = 0x7F01,
    IDC_ABOUT_VERSION = 0x7F02,
    IDC_ABOUT_LINE2 = 0x7F03,

    ID_FILE_EXIT = 32771,
    ID_TOOLS_RESAMPLE = 32772,
    ID_TOOLS_OPTIONS = 32773,
    ID_HELP_ABOUT = 32774,

    IDM_ABOUTBOX = 0x0010,
};

namespace res {

// Puts every template, menu, string, icon and bitmap into the platform's
// resource tables. Needs the application object (it draws the artwork).
void Install();

} // namespace res
