// The Options dialog, its Resample page, the directory picker and the
// picker's strip of tree images.
#include <QPainter>

#include "platform/window/resources.h"
#include "platform/window/types.h"
#include "res/drive_images.h"
#include "res/resource.h"

using namespace plat;

namespace res {
namespace {

DialogTemplate DirPicker()
{
    DialogTemplate t;
    t.id = IDD_DIRPICKER;
    t.caption = "Pick directory...";
    t.cx = 183;
    t.cy = 188;
    t.style = DS_CAPTION | DS_SYSMENU | DS_MODALFRAME | DS_VISIBLE;
    t.controls = {
        {IDC_PICKER_PATH, ControlKind::Static, "Blar blar blar...", 7, 5, 169, 10, 0},
        {IDC_PICKER_TREE, ControlKind::TreeView, "", 7, 16, 169, 146, CS_HASBUTTONS | CS_HASLINES | CS_BORDER | CS_TABSTOP},
        {IDOK, ControlKind::DefPushButton, "OK", 72, 167, 50, 14, CS_DISABLED | CS_TABSTOP},
        {IDCANCEL, ControlKind::PushButton, "Cancel", 126, 167, 50, 14, CS_TABSTOP},
    };
    return t;
}

DialogTemplate Options()
{
    DialogTemplate t;
    t.id = IDD_OPTIONS;
    t.caption = "Options";
    t.cx = 292;
    t.cy = 210;
    t.style = DS_CAPTION | DS_SYSMENU | DS_MODALFRAME;
    t.controls = {
        {IDC_OPTIONS_TAB, ControlKind::TabControl, "Tab1", 6, 5, 278, 177, CS_TRANSPARENT},
        {IDCANCEL, ControlKind::PushButton, "Cancel", 235, 189, 50, 14, CS_TABSTOP},
        {IDOK, ControlKind::DefPushButton, "OK", 176, 189, 50, 14, CS_TABSTOP},
    };
    return t;
}

DialogTemplate ResamplePage()
{
    DialogTemplate t;
    t.id = IDD_RESAMPLE_PAGE;
    t.cx = 233;
    t.cy = 101;
    t.style = DS_CHILD;
    const unsigned edit = CS_BORDER | CS_AUTOHSCROLL | CS_TABSTOP;
    // The check boxes are wider than their texts need in "MS Sans Serif":
    // the desktop's sans face runs about a fifth wider, and a text must not
    // be cut. The prefix box moves right to make room for its check box.
    const int checkWidth = 146;
    t.controls = {
        {IDC_FILES_GROUP, ControlKind::GroupBox, "Files", 5, 6, 222, 90, 0},
        {IDC_EDIT_PREFIX, ControlKind::Edit, "", 161, 37, 40, 14, edit},
        {IDC_CHECK_USEPREFIX, ControlKind::CheckBox, "Use prefix for the resampled files:", 13, 38, checkWidth, 10, CS_TABSTOP},
        {IDC_EDIT_SPECIALDIR, ControlKind::Edit, "", 25, 71, 162, 14, edit},
        {IDC_CHECK_SPECIALDIR, ControlKind::CheckBox, "Use special directory for the files:", 13, 57, checkWidth, 10, CS_TABSTOP},
        {IDC_BUTTON_PICKDIR, ControlKind::PushButton, "...", 197, 71, 18, 15, CS_TABSTOP},
        {IDC_CHECK_OVERWRITE, ControlKind::CheckBox, "Overwrite files without prompting", 13, 20, checkWidth, 10, CS_TABSTOP},
    };
    return t;
}

// What the copies are: their format, quality, size rule, date and metadata.
// Each edit box and the list are named by the label to their left.
DialogTemplate CopiesPage()
{
    DialogTemplate t;
    t.id = IDD_COPIES_PAGE;
    t.cx = 266;
    t.cy = 160;
    t.style = DS_CHILD;
    const int labelWidth = 78, fieldX = 95, checkWidth = 230;
    t.controls = {
        {IDC_COPIES_GROUP, ControlKind::GroupBox, "Copies", 5, 6, 256, 148, 0},
        {IDC_SAVEAS_LABEL, ControlKind::Static, "Save copies as:", 13, 22, labelWidth, 10, 0},
        {IDC_COMBO_SAVEAS, ControlKind::ComboBox, "", fieldX, 19, 150, 14, CS_TABSTOP},
        {IDC_QUALITY_LABEL, ControlKind::Static, "Quality (1 to 100):", 13, 42, labelWidth, 10, 0},
        {IDC_EDIT_QUALITY, ControlKind::Edit, "", fieldX, 39, 30, 14, CS_BORDER | CS_AUTOHSCROLL | CS_TABSTOP},
        {IDC_CHECK_NEVERENLARGE, ControlKind::CheckBox, "Make pictures smaller, never larger", 13, 61, checkWidth, 10, CS_TABSTOP},
        {IDC_CHECK_KEEPDATE, ControlKind::CheckBox, "Keep the original's date", 13, 77, checkWidth, 10, CS_TABSTOP},
        {IDC_METADATA_LABEL, ControlKind::Static, "Metadata:", 13, 95, labelWidth, 10, 0},
        {IDC_RADIO_METADATA_KEEP, ControlKind::RadioButton, "Keep all", 25, 108, 200, 10, CS_GROUP | CS_TABSTOP},
        {IDC_RADIO_METADATA_LOCATION, ControlKind::RadioButton, "Remove the location", 25, 121, 200, 10, 0},
        {IDC_RADIO_METADATA_NONE, ControlKind::RadioButton, "Remove all metadata", 25, 134, 200, 10, 0},
    };
    return t;
}

// ---------------------------------------------- the directory picker's tree images

constexpr int kPickerCell = 17;
constexpr int kPickerHeight = 16;
constexpr int kPickerImages = 19;   // indices 0 to 18

// White is the transparent colour: the pictures use off-white for white.
const QColor kPaper(250, 250, 250);

void Folder(QPainter& p, int x, bool open)
{
    p.setPen(QColor(128, 96, 0));
    p.setBrush(QColor(240, 200, 80));
    p.drawRect(x + 1, 3, 6, 2);
    p.drawRect(x + 1, 4, 14, 10);
    if (open) {
        p.setBrush(QColor(255, 228, 140));
        p.drawPolygon(QPolygon({QPoint(x + 4, 7), QPoint(x + 16, 7), QPoint(x + 13, 14), QPoint(x + 1, 14)}));
    }
}

void Cable(QPainter& p, int x)
{
    p.setPen(QColor(0, 96, 0));
    p.drawLine(x + 8, 12, x + 8, 15);
    p.drawLine(x + 2, 15, x + 14, 15);
}

void Computer(QPainter& p, int x, int y, int w)
{
    p.setPen(Qt::black);
    p.setBrush(QColor(192, 192, 192));
    p.drawRect(x, y, w, w * 3 / 4);
    p.setBrush(QColor(0, 96, 160));
    p.drawRect(x + 2, y + 2, w - 4, w * 3 / 4 - 4);
}

void Globe(QPainter& p, int x)
{
    p.setPen(QColor(0, 64, 128));
    p.setBrush(QColor(90, 160, 230));
    p.drawEllipse(QPoint(x + 8, 7), 6, 6);
    p.setPen(QColor(30, 120, 40));
    p.drawLine(x + 4, 5, x + 8, 4);
    p.drawLine(x + 7, 9, x + 11, 10);
    Cable(p, x);
}

void Server(QPainter& p, int x)
{
    p.setPen(Qt::black);
    p.setBrush(QColor(180, 180, 180));
    p.drawRect(x + 4, 1, 8, 13);
    p.setPen(QColor(80, 80, 80));
    p.drawLine(x + 6, 4, x + 10, 4);
    p.drawLine(x + 6, 6, x + 10, 6);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 200, 0));
    p.drawRect(x + 6, 11, 2, 2);
}

void Document(QPainter& p, int x)
{
    p.setPen(Qt::black);
    p.setBrush(kPaper);
    p.drawPolygon(QPolygon({QPoint(x + 3, 1), QPoint(x + 10, 1), QPoint(x + 13, 4), QPoint(x + 13, 14), QPoint(x + 3, 14)}));
    p.setPen(QColor(120, 120, 120));
    for (int y = 5; y <= 11; y += 2)
        p.drawLine(x + 5, y, x + 11, y);
}

void Tree(QPainter& p, int x)
{
    p.setPen(Qt::black);
    p.setBrush(QColor(230, 190, 90));
    p.drawRect(x + 6, 1, 4, 3);
    p.drawRect(x + 1, 10, 4, 3);
    p.drawRect(x + 11, 10, 4, 3);
    p.drawLine(x + 8, 4, x + 8, 7);
    p.drawLine(x + 3, 7, x + 13, 7);
    p.drawLine(x + 3, 7, x + 3, 10);
    p.drawLine(x + 13, 7, x + 13, 10);
}

// One 17-pixel picture for each image index of the picker's tree.
QImage DrawPickerStrip(int scale)
{
    QImage strip(kPickerImages * kPickerCell * scale, kPickerHeight * scale, QImage::Format_RGB32);
    strip.fill(Qt::white);
    strip.setDevicePixelRatio(scale);
    QPainter p(&strip);
    auto at = [](int index) { return index * kPickerCell; };
    Folder(p, at(0), true);                        // selected folder or share
    Folder(p, at(1), false);                       // folder or share
    // 2 to 6: removable, fixed, network and CD-ROM drives and RAM disks.
    DrawDrives(p, PickerDriveImage, [&](int index) { return QPoint(at(index), 0); });
    Globe(p, at(7));                               // network neighbourhood, generic container
    Computer(p, at(8) + 1, 1, 8);                  // domain: a group of machines
    Computer(p, at(8) + 7, 6, 9);
    Server(p, at(9));                              // server
    Folder(p, at(10), false);                      // share (never shown: shares are folders)
    Cable(p, at(10));
    Document(p, at(11));                           // file
    Computer(p, at(12) + 1, 3, 7);                 // group
    Computer(p, at(12) + 9, 3, 7);
    Cable(p, at(12));
    Globe(p, at(13));                              // network provider
    p.setPen(QColor(160, 0, 0));
    p.drawRect(at(13) + 1, 1, 4, 4);
    Computer(p, at(14) + 2, 2, 12);                // root
    Folder(p, at(15), false);                      // administrative share
    p.setPen(QColor(200, 0, 0));
    p.drawLine(at(15) + 10, 9, at(15) + 15, 14);
    p.drawLine(at(15) + 15, 9, at(15) + 10, 14);
    Folder(p, at(16), false);                      // directory
    p.setPen(QColor(60, 60, 60));
    p.drawLine(at(16) + 4, 9, at(16) + 12, 9);
    Tree(p, at(17));                               // tree
    Tree(p, at(18));                               // NDS container
    p.setPen(QColor(0, 0, 160));
    p.setBrush(Qt::NoBrush);
    p.drawRect(at(18) + 0, 0, 16, 15);
    return strip;
}

} // namespace

void InstallOptionsTemplates()
{
    RegisterDialog(DirPicker());
    RegisterDialog(Options());
    RegisterDialog(ResamplePage());
    RegisterDialog(CopiesPage());
    RegisterBitmap(IDB_DIRPICKER, DrawPickerStrip(1));
    RegisterBitmap(IDB_DIRPICKER, DrawPickerStrip(2));   // for high-density screens
}

} // namespace res
