#pragma once

#include "platform/wnd.h"

// The About box: nothing of its own beyond closing.
class CAboutDlg : public plat::CDialog {
public:
    CAboutDlg();
};
