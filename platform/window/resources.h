// Resource tables: dialog templates, menus, strings, icons and bitmaps are
// registered by the program's resource module and looked up here by id.
#pragma once

#include <QIcon>
#include <QImage>
#include <string>
#include <vector>

namespace plat {

enum class ControlKind {
    PushButton, DefPushButton, CheckBox, RadioButton, Edit, Static, Frame, GroupBox, Icon,
    ListView, TreeView, TabControl, ProgressBar,
    ComboBox,   // a drop-down list to choose one text from; no typing
};

// Style bits a template may give a control.
enum : unsigned {
    CS_HIDDEN = 1u << 0,        // created invisible
    CS_DISABLED = 1u << 1,
    CS_BORDER = 1u << 2,
    CS_TABSTOP = 1u << 3,
    CS_MULTISELECT = 1u << 4,   // list view: several rows selectable
    CS_SINGLESELECT = 1u << 5,
    CS_SUNKEN = 1u << 6,        // frame: sunken edge
    CS_GROUP = 1u << 7,
    CS_ALIGN_RIGHT = 1u << 8,   // static text
    CS_HASBUTTONS = 1u << 9,    // tree view: expand buttons, lines at root
    CS_AUTOHSCROLL = 1u << 10,
    CS_TRANSPARENT = 1u << 11,
    CS_PASSWORD = 1u << 12,
    CS_HASLINES = 1u << 13,     // tree view: dotted lines joining items to their parents
};

struct ControlTemplate {
    int id = -1;
    ControlKind kind = ControlKind::Static;
    std::string text;
    int x = 0, y = 0, cx = 0, cy = 0;   // dialog units
    unsigned style = 0;
    int resourceId = 0;                 // icon id for ControlKind::Icon
};

// Window styles of a dialog.
enum : unsigned {
    DS_CAPTION = 1u << 0,
    DS_SYSMENU = 1u << 1,
    DS_THICKFRAME = 1u << 2,
    DS_MINIMIZEBOX = 1u << 3,
    DS_MAXIMIZEBOX = 1u << 4,
    DS_MODALFRAME = 1u << 5,
    DS_CHILD = 1u << 6,        // a page inside another window
    DS_VISIBLE = 1u << 7,
    DS_APPWINDOW = 1u << 8,
    DS_CONTROL = 1u << 9,
};

struct DialogTemplate {
    int id = 0;
    std::string caption;
    int cx = 0, cy = 0;                 // dialog units
    unsigned style = 0;
    int menuId = 0;
    std::string fontName = "MS Sans Serif";
    int fontPoints = 8;
    std::vector<ControlTemplate> controls;
};

struct MenuItemTemplate {
    std::string text;                   // empty: separator
    int command = 0;
};

struct MenuPopupTemplate {
    std::string text;
    std::vector<MenuItemTemplate> items;
};

struct MenuTemplate {
    int id = 0;
    std::vector<MenuPopupTemplate> popups;
};

// Dialog units to pixels: 1 horizontal unit is 6/4 px, 1 vertical 13/8 px.
inline int DluToPixelsX(int dlu) { return dlu * 6 / 4; }
inline int DluToPixelsY(int dlu) { return dlu * 13 / 8; }

void RegisterDialog(DialogTemplate tmpl);
void RegisterMenu(MenuTemplate tmpl);
void RegisterString(int id, std::string text);
void RegisterIcon(int id, QIcon icon);
// A bitmap drawn at a scale (its device pixel ratio, 2 for high-density
// screens) is kept beside the same id's others.
void RegisterBitmap(int id, QImage image);

const DialogTemplate* FindDialog(int id);
const MenuTemplate* FindMenu(int id);
std::string LoadString(int id);         // empty when unknown
QIcon LoadIcon(int id);                 // null icon when unknown
QImage LoadBitmap(int id, int scale = 1);   // null image when unknown

} // namespace plat
