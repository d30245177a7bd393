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
    IDD_COPIES_PAGE = 141,

    IDC_LIST_BROWSER = 1001,
    IDC_LIST_PICTURES = 1002,
    IDC_BUTTON_ADD = 1003,
    IDC_BUTTON_DEL = 1004,
    IDC_PREVIEW = 1006,

    // Directory picker (dialog 134).
    IDC_PICKER_TREE = 1001,
    IDC_PICKER_PATH = 1016,
    // Options dialog (138) and its Resample page (140).
    IDC_OPTIONS_TAB = 1010,
    IDC_EDIT_PREFIX = 1031,
    IDC_EDIT_SPECIALDIR = 1032,
    IDC_CHECK_USEPREFIX = 1033,
    IDC_CHECK_SPECIALDIR = 1034,
    IDC_BUTTON_PICKDIR = 1035,
    IDC_CHECK_OVERWRITE = 1037,
    IDC_FILES_GROUP = 0x7F10,
    // The Copies page (141).
    IDC_COMBO_SAVEAS = 1050,
    IDC_EDIT_QUALITY = 1051,
    IDC_CHECK_NEVERENLARGE = 1052,
    IDC_CHECK_KEEPDATE = 1053,
    IDC_RADIO_METADATA_KEEP = 1054,
    IDC_RADIO_METADATA_LOCATION = 1055,
    IDC_RADIO_METADATA_NONE = 1056,
    IDC_COPIES_GROUP = 0x7F11,
    IDC_SAVEAS_LABEL = 0x7F12,
    IDC_QUALITY_LABEL = 0x7F13,
    IDC_METADATA_LABEL = 0x7F14,

    IDC_ABOUT_ICON = 0x7F01,
    IDC_ABOUT_VERSION = 0x7F02,
    IDC_ABOUT_LINE2 = 0x7F03,

    ID_FILE_EXIT = 32771,
    ID_TOOLS_RESAMPLE = 32772,
    ID_TOOLS_OPTIONS = 32773,
    ID_HELP_ABOUT = 32774,

    IDM_ABOUTBOX = 0x0010,
};

// The size dialog (139) and the progress window of the resampling job (143).
enum : int {
    IDD_RESAMPLE = 139,
    IDD_PROGRESS = 143,

    IDC_RESAMPLE_PIXELS_GROUP = 1011,
    IDC_RESAMPLE_PERCENT_GROUP = 1012,
    IDC_EDIT_WIDTH = 1013,
    IDC_EDIT_PERCENT = 1014,
    IDC_EDIT_HEIGHT = 1016,
    IDC_RADIO_WIDTH = 1017,
    IDC_RADIO_HEIGHT = 1018,
    IDC_RESAMPLE_X = 1019,
    IDC_RADIO_RATIO = 1021,
    IDC_CHECK_ASPECT = 1024,
    IDC_PROGRESS = 1040,
};

namespace res {

// Puts every template, menu, string, icon and bitmap into the platform's
// resource tables. Needs the application object (it draws the artwork).
void Install();
// The Options dialog's templates, its pages and the directory picker with its
// bitmap strip; part of Install.
void InstallOptionsTemplates();
// The size dialog and the progress window; part of Install.
void InstallResampleTemplates();

} // namespace res
