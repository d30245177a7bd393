// Times a click to pixels on the screen, from outside the program: runs a
// command (the click, through xdotool), then reads a small square of the
// root window until its mean colour is near the one expected, and prints
// the milliseconds from just before the command to that moment.
//
//   pixel_wait X Y R G B TOLERANCE TIMEOUT_MS -- COMMAND...
//
// The square is 9 x 9 pixels around X, Y. Exit status 1 on a timeout.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr int kHalf = 4;   // the square's half side

bool Near(Display* display, Window root, int x, int y, const int want[3], int tolerance)
{
    XImage* image = XGetImage(display, root, x - kHalf, y - kHalf, 2 * kHalf + 1, 2 * kHalf + 1, AllPlanes, ZPixmap);
    if (!image)
        return false;
    long sum[3] = {0, 0, 0};
    for (int j = 0; j < image->height; ++j)
        for (int i = 0; i < image->width; ++i) {
            const unsigned long p = XGetPixel(image, i, j);
            sum[0] += long((p & image->red_mask) >> 16);
            sum[1] += long((p & image->green_mask) >> 8);
            sum[2] += long(p & image->blue_mask);
        }
    const long n = long(image->width) * image->height;
    XDestroyImage(image);
    for (int c = 0; c < 3; ++c)
        if (std::labs(sum[c] / n - want[c]) > tolerance)
            return false;
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 10 || std::strcmp(argv[8], "--") != 0) {
        std::fprintf(stderr, "usage: pixel_wait X Y R G B TOLERANCE TIMEOUT_MS -- COMMAND...\n");
        return 2;
    }
    const int x = std::atoi(argv[1]), y = std::atoi(argv[2]);
    const int want[3] = {std::atoi(argv[3]), std::atoi(argv[4]), std::atoi(argv[5])};
    const int tolerance = std::atoi(argv[6]);
    const auto timeout = std::chrono::milliseconds(std::atoi(argv[7]));
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "no display\n");
        return 2;
    }
    const Window root = DefaultRootWindow(display);

    const auto start = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child == 0) {
        execvp(argv[9], argv + 9);
        _exit(127);
    }
    int status = 0;
    bool reaped = false;
    for (;;) {
        if (!reaped && waitpid(child, &status, WNOHANG) == child)
            reaped = true;
        if (Near(display, root, x, y, want, tolerance))
            break;
        if (std::chrono::steady_clock::now() - start > timeout) {
            std::printf("timeout\n");
            return 1;
        }
        usleep(1000);
    }
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    if (!reaped)
        waitpid(child, &status, 0);
    std::printf("%.1f\n", ms);
    XCloseDisplay(display);
    return 0;
}
