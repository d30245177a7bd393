// What the settings file holds: its name, its sections and keys, and how
// each group of values is read from and written to a CIniFile. The main
// window, the Options dialog, the size dialog and the job all go through
// here, so a key is spelt in one place.
//
//   [Path]              StartupPath            the folder the browser shows
//   [MainWindow]        LeftCoordinate, TopCoordinate, Width, Height,
//                       InitialState           the window's normal rectangle
//                                              and 1 when it was maximised
//   [ResampleControls]  CheckBoxSpecialDir, EditSpecialDir, CheckBoxUsePrefix,
//                       EditPrefix, PromptWhenOverwriting
//                                              where the copies go (Options)
//   [Resample]          HeightPixel, WidthPixel, PercentOfOriginal,
//                       ResampleSizeType       the size dialog's last values
//                                              (1 percentage, 2 width, 3 height,
//                                              4 fit within width x height)
//   [Copies]            SkipUnreadable         1: a job skips what it cannot read
#pragma once

#include <cstddef>
#include <string>

#include "imagekit/SizeRule.h"
#include "settings/IniFile.h"

namespace settings {

// Looked up in the settings folder (see plat::HostPath).
inline constexpr char kFileName[] = "moravel.ini";

// [Path] and [MainWindow].
struct WindowPlacement {
    int left = 0, top = 0, width = 0, height = 0;
    bool maximised = false;   // InitialState 1; anything else is a normal window
};
// Reads StartupPath into `startupPath` (cut to fit) and the four sides: the
// sum of the five statuses, 0 when all were there. InitialState is optional.
int ReadWindow(const CIniFile& ini, char* startupPath, std::size_t size, WindowPlacement& placement);
// InitialState, then the rectangle unless `rectangleKnown` is false (a
// maximised or minimised window keeps the one it had).
void WriteWindow(CIniFile& ini, const WindowPlacement& placement, bool rectangleKnown);
void WriteStartupPath(CIniFile& ini, const char* startupPath);

// [ResampleControls], as stored: the boxes' check states and the texts.
struct OutputSettings {
    int specialDirBox = 0;   // 1 ticked
    std::string specialDir;
    int prefixBox = 0;       // 1 ticked
    std::string prefix;
    int overwriteBox = 0;    // 1: replace existing files without asking
};
// Missing numbers read as 0 and missing texts as empty; texts are whole.
OutputSettings ReadOutput(const CIniFile& ini);
// The five values in the file's order; the sum of their statuses.
int WriteOutput(CIniFile& ini, const OutputSettings& output);

// [Resample]: the size dialog's values. A missing number reads as 0, and a
// size type other than 2, 3 or 4 (the box) as a percentage.
SizeRule ReadSize(const CIniFile& ini);
void WriteSize(CIniFile& ini, const SizeRule& rule);

// [Copies] SkipUnreadable: 1 when a job skips a picture it cannot read and
// goes on; anything else, or no key, stops the job there.
bool ReadSkipUnreadable(const CIniFile& ini);
void WriteSkipUnreadable(CIniFile& ini, bool skip);

} // namespace settings
