#pragma once

#include <string>
#include <vector>

namespace plat { class CWnd; }

// The application object: runs the main window modally and then lets the
// process end.
class CMoravelApp {
public:
    // Builds and runs the main window; false, so no message loop follows.
    bool InitInstance();
    plat::CWnd* m_pMainWnd = nullptr;
    // Files and folders named on the command line (host paths).
    std::vector<std::string> m_startupPaths;
};

extern CMoravelApp theApp;
