/*
 * Creates the program's one QApplication and gives it the program's name; destroying this object
 * destroys the application.
 */
#include "platform/window/window_system.h"

#include <QApplication>

namespace plat {

CWindowSystem::CWindowSystem(int& argc, char** argv, const char* name)
    : m_app(std::make_unique<QApplication>(argc, argv))
{
    QApplication::setApplicationName(name);
}

CWindowSystem::~CWindowSystem() = default;

} // namespace plat
