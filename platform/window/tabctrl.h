// A tab control: a band of tab items above (or below, or beside) a display
// area that the program fills with windows of its own.
//
// Changing the selection by mouse or keyboard sends TCN_SELCHANGING (a
// non-zero result keeps the old tab) and then TCN_SELCHANGE. Both, and the
// control's destruction (EventKind::Destroy), are first offered to the
// CTabCtrl object's own event table, as reflected notifications; only what
// it does not handle reaches the dialog that holds the control.
#pragma once

#include <QPointer>
#include <string>

#include "platform/window/wnd.h"

class QWidget;

namespace plat {

// Tab control styles (ModifyStyle). TCS_RIGHT applies with TCS_VERTICAL,
// TCS_BOTTOM without it; they are the same bit.
enum : unsigned {
    TCS_BOTTOM = 0x0002,
    TCS_RIGHT = 0x0002,
    TCS_VERTICAL = 0x0080,
    TCS_MULTILINE = 0x0200,
};

class CTabCtrl : public CWnd {
public:
    ~CTabCtrl() override;

    // Index of the new item, -1 on failure. Items after it move up one.
    int InsertItem(int index, const std::string& text);
    bool DeleteItem(int index);
    bool DeleteAllItems();
    int GetItemCount() const;
    std::string GetItemText(int index) const;
    // The item's rectangle in the control's client coordinates.
    bool GetItemRect(int index, CRect& rect) const;
    int GetRowCount() const;
    int GetCurSel() const;
    // Selects without notifications, as the program does it; the previous
    // selection, or -1.
    int SetCurSel(int index);

    unsigned GetStyle() const;
    void ModifyStyle(unsigned remove, unsigned add);

    // Called by the widget after it gained or lost the keyboard focus (the
    // platform's default processing has run by then).
    virtual void OnControlSetFocus() {}
    virtual void OnControlKillFocus() {}
};

// The widget inside wnd's window that has the keyboard focus (or gets it
// when the window is next activated); null when there is none.
QWidget* GetFocusWidget(const CWnd& wnd);
// Gives the keyboard focus to a widget; nothing for null.
void SetFocusWidget(QWidget* widget);

// Moves child's window into parent's window, keeping its position, size and
// visibility, and makes parent the window its commands travel to.
void SetParentWindow(CWnd& child, CWnd& parent);
// The first control of wnd's window that takes the focus by Tab, else its
// first control; null when it has none.
QWidget* GetFirstChildWidget(const CWnd& wnd);

// For the control factory: the widget of a template's tab control.
QWidget* CreateTabControlWidget(const ControlTemplate& c, QWidget* client, CDialog* owner);

} // namespace plat
