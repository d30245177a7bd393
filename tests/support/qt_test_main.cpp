// GoogleTest main for suites that need the application object: windows are
// created on Qt's offscreen platform unless a display is asked for.
#include <QApplication>
#include <cstdlib>
#include <gtest/gtest.h>

#include "res/resource.h"

int main(int argc, char** argv)
{
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    res::Install();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
