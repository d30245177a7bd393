// CTabPage: the base of the pages that a CTabSheetCtrl shows. A page is a
// modeless child dialog that never closes itself: Enter and Esc do nothing
// here, and every command, after the page's own table has had it, goes on
// to the page's parent, so that it reaches the dialog holding the tabs.
#pragma once

#include "platform/window/wnd.h"

class CTabPage : public plat::CDialog {
public:
    // The template must be a child window that starts hidden.
    explicit CTabPage(int templateId, plat::CWnd* parent = nullptr);

    // Commands: this page's table first, then the parent, whose result
    // counts. Notifications go to the parent alone.
    bool SendEvent(plat::Event& e) override;

protected:
    void OnOK() override;
    void OnCancel() override;
};
