// The program's tie to the window system: made once in main before any
// window, and kept until the program ends.
#pragma once

#include <memory>

class QApplication;

namespace plat {

class CWindowSystem {
public:
    // Takes the window system's own options out of argc and argv, which must
    // outlive the object; `name` is the program's name on the desktop.
    CWindowSystem(int& argc, char** argv, const char* name);
    ~CWindowSystem();
    CWindowSystem(const CWindowSystem&) = delete;
    CWindowSystem& operator=(const CWindowSystem&) = delete;

private:
    std::unique_ptr<QApplication> m_app;
};

} // namespace plat
