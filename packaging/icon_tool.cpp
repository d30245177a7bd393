// Writes the program's icon as PNG files for the desktop's icon theme. The
// pictures come from the same drawing code the running program uses for its
// window icon, so the menu entry and the window always show the same icon.
//
// Usage: moravel_icon_tool FOLDER SIZE...   writes FOLDER/moravel-SIZE.png
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <cstdio>

#include "res/artwork.h"

int main(int argc, char** argv)
{
    // A build step has no display to talk to, and needs none to paint into images.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s FOLDER SIZE...\n", argv[0]);
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    if (!QDir().mkpath(folder)) {
        std::fprintf(stderr, "cannot create the folder %s\n", argv[1]);
        return 1;
    }
    for (int i = 2; i < argc; ++i) {
        bool ok = false;
        const int size = QString::fromLatin1(argv[i]).toInt(&ok);
        // Icon themes go up to 512 pixels; anything beyond is a typing error.
        if (!ok || size < 1 || size > 512) {
            std::fprintf(stderr, "not an icon size: %s\n", argv[i]);
            return 2;
        }
        const QString path = folder + QStringLiteral("/moravel-%1.png").arg(size);
        if (!res::DrawAppIconImage(size).save(path, "PNG")) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            return 1;
        }
    }
    return 0;
}
