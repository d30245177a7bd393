// Pictures named when the program starts (from the command line, or a file
// manager's "Open With"): which folder the browser opens and which rows go
// into the picture list.
#pragma once

#include <string>
#include <vector>

struct StartupPlan {
    struct Picture {
        std::string name;     // file name
        std::string size;     // as the browser shows it
        std::string folder;   // drive path of its folder
    };
    std::string folder;                  // drive path the browser opens; empty: the stored folder
    std::vector<Picture> pictures;       // in the order given
    std::vector<std::string> refused;    // paths as given: missing, folders beside files, not pictures
};

// `paths` are host paths, absolute or relative to the working folder. The
// browser opens the folder of the first one, or the first one itself when
// it is a folder; a folder given alone adds nothing.
StartupPlan PlanStartup(const std::vector<std::string>& paths);

// The one message about the refused paths, or "" when there are none.
std::string RefusedStartupMessage(const std::vector<std::string>& refused);
