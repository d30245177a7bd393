#pragma once

#include "platform/window/wnd.h"

// The About box: nothing of its own beyond closing.
class CAboutDlg : public plat::CDialog {
public:
    CAboutDlg();
};
