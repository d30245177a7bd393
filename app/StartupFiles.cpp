/*
 * Turns startup or dropped paths into a plan: the folder to open, the picture files to add with
 * their size text and folder, and the paths refused. Each path is made absolute, normalised,
 * turned into a drive path and split at its last backslash. RefusedStartupMessage then lists the
 * refused paths for the user.
 */
#include "app/StartupFiles.h"

#include <filesystem>

#include "app/BrowserRows.h"
#include "platform/files/files.h"

namespace {

// Splits a drive path at its last separator: "C:\a\b.jpg" gives "C:\a"
// and "b.jpg"; "C:\b.jpg" gives "C:" and "b.jpg".
void SplitDrivePath(const std::string& path, std::string& folder, std::string& name)
{
    // With no backslash the whole path becomes the name and the folder stays empty, which
    // PlanStartup reads as a drive root.
    const std::size_t cut = path.rfind('\\');
    folder = cut == std::string::npos ? std::string() : path.substr(0, cut);
    name = cut == std::string::npos ? path : path.substr(cut + 1);
}

} // namespace

StartupPlan PlanStartup(const std::vector<std::string>& paths)
{
    StartupPlan plan;
    for (std::size_t i = 0; i < paths.size(); ++i) {
        std::error_code ec;
        std::filesystem::path host = std::filesystem::absolute(paths[i], ec);
        if (ec) {
            plan.refused.push_back(paths[i]);
            continue;
        }
        // "a/./b.jpg" and "a/b.jpg/" name the same thing as "a/b.jpg".
        std::string text = host.lexically_normal().string();
        // The size check keeps a lone "/" as the host root.
        while (text.size() > 1 && text.back() == '/')
            text.pop_back();
        std::string drivePath = plat::ToDrivePath(text);
        while (!drivePath.empty() && drivePath.back() == '\\')
            drivePath.pop_back();
        std::string folder, name;
        SplitDrivePath(drivePath, folder, name);
        // A drive's root ("C:") is a folder without a name in another.
        const bool root = folder.empty();
        plat::FindEntry entry;
        const bool found = !root && plat::DescribeFile(drivePath, entry);
        const bool isFolder = root || (found && entry.isDirectory);
        // Only the first path picks the folder: the folder itself, or the folder holding a file,
        // even one that is refused.
        if (i == 0)
            plan.folder = isFolder ? drivePath : folder;
        // A single folder path opens without a refusal; a folder among several, a missing file or
        // a non-picture name is refused.
        if (found && !entry.isDirectory && IsPictureName(name))
            plan.pictures.push_back({name, SizeText(entry.size), folder});
        else if (!(isFolder && paths.size() == 1))
            plan.refused.push_back(paths[i]);
    }
    return plan;
}

std::string RefusedStartupMessage(const std::vector<std::string>& refused)
{
    // No refused paths give an empty text.
    if (refused.empty())
        return {};
    std::string text = refused.size() == 1 ? "This was not added to the list, as it is not a picture file:\n"
                                           : "These were not added to the list, as they are not picture files:\n";
    for (const std::string& path : refused)
        text += "\n" + path;
    return text;
}
