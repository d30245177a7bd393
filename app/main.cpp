/*
 * Runs the program from its command line. Help and version requests are answered first, before any
 * window system starts. The remaining arguments become picture paths, with "--" ending the
 * options, and an unknown option exits with status 2 and the usage text. The paths are then moved
 * into theApp before InitInstance runs.
 */
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/MoravelApp.h"
#include "platform/window/window_system.h"
#include "res/resource.h"

namespace {

void Usage(std::FILE* to)
{
    std::fputs("Usage: moravel [FILE...]\n"
               "Makes resized copies of pictures. Named pictures start out in the picture list,\n"
               "with the browser in the folder of the first; a folder named alone is opened.\n"
               "  -h, --help     show this help and exit\n"
               "  --version      show the version and exit\n",
               to);
}

bool IsHelp(const char* arg) { return std::strcmp(arg, "-h") == 0 || std::strcmp(arg, "--help") == 0; }
bool IsVersion(const char* arg) { return std::strcmp(arg, "--version") == 0; }

} // namespace

int main(int argc, char** argv)
{
    // Help and the version need no display: answered before the window
    // system is reached.
    for (int i = 1; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
        // This scan stops at the first "--", so a "-h" after it is treated as a path.
        if (IsHelp(argv[i])) {
            Usage(stdout);
            return 0;
        }
        if (IsVersion(argv[i])) {
            std::puts("moravel " MORAVEL_VERSION);
            return 0;
        }
    }
    plat::CWindowSystem windowSystem(argc, argv, "Moravel");   // takes out the window system's own options

    std::vector<std::string> paths;
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        // Only the first "--" is swallowed; any later "--" falls through and is kept as a path.
        if (!optionsEnded && std::strcmp(arg, "--") == 0) {
            optionsEnded = true;
        } else if (!optionsEnded && arg[0] == '-' && arg[1] != '\0') {
            std::fprintf(stderr, "moravel: unknown option '%s'\n", arg);
            Usage(stderr);
            return 2;
        } else {
            // A lone "-" also lands here, because its second character is the terminator.
            paths.emplace_back(arg);
        }
    }
    res::Install();
    theApp.m_startupPaths = std::move(paths);
    theApp.InitInstance();
    return 0;
}
