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
//   [Copies]            SaveAs, Quality, NeverEnlarge, KeepDate, Metadata
//                                              what the copies are (Options)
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
// size type other than 2 or 3 as a percentage.
SizeRule ReadSize(const CIniFile& ini);
void WriteSize(CIniFile& ini, const SizeRule& rule);

// [Copies]: the Copies page's values. Every key is optional, and a file
// without them gives copies as they always were: the original's format,
// quality 75, any size, the time of the job, all metadata.
enum class MetadataRule : int {
    KeepAll = 0,
    RemoveLocation = 1,   // the GPS data, nothing else
    RemoveAll = 2,        // EXIF, XMP and comments; the ICC profile stays
};
struct CopySettings {
    std::string saveAs;   // the chosen format's extension ("jpg"); empty for the original's
    int quality = kDefaultQuality;
    bool neverEnlarge = false;   // NeverEnlarge 1
    bool keepDate = false;       // KeepDate 1
    MetadataRule metadata = MetadataRule::KeepAll;

    static constexpr int kDefaultQuality = 75;   // what every copy had before the page existed
    static constexpr int kMinQuality = 1;
    static constexpr int kMaxQuality = 100;
    bool operator==(const CopySettings&) const = default;
};
// Missing keys give the defaults above; a quality outside 1..100 is brought
// to the nearer end, a box counts as on only when it holds 1, and a
// metadata value other than 1 or 2 keeps everything.
CopySettings ReadCopies(const CIniFile& ini);
// The five values in the order above; the sum of their statuses.
int WriteCopies(CIniFile& ini, const CopySettings& copies);

} // namespace settings
