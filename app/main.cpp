#include <QApplication>

#include "app/MoravelApp.h"
#include "res/resource.h"

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName("Moravel");
    res::Install();
    theApp.InitInstance();
    return 0;
}
