/*
 * Maps the program's settings onto keys in five sections of the CIniFile text, with one Read and
 * one Write function for each group. Reads fill a struct or the caller's out-parameters, and reads
 * made through ReadNumber or ReadText turn a missing key into 0 or an empty string. ReadWindow,
 * WriteOutput and WriteCopies return the sum of their statuses, so 0 means every call succeeded.
 * Writes change only the text in memory until the caller saves.
 */
#include "settings/Schema.h"

#include <algorithm>

namespace settings {

namespace {

// ResampleControls holds the output-file options (special directory, prefix, overwrite prompt);
// Resample holds the size rule.
const char kPath[] = "Path";
const char kMainWindow[] = "MainWindow";
const char kControls[] = "ResampleControls";
const char kResample[] = "Resample";
const char kCopies[] = "Copies";

// The status is dropped: a missing key leaves the preset 0, and a value with no leading number
// also parses as 0.
int ReadNumber(const CIniFile& ini, const char* section, const char* key)
{
    int value = 0;
    ini.GetInt(section, key, value);
    return value;
}

std::string ReadText(const CIniFile& ini, const char* section, const char* key)
{
    std::string value;
    ini.GetString(section, key, value);
    return value;
}

} // namespace

// A sum of 0 means all five were found; a file without the MainWindow section gives 4 × 500 =
// 2000, and the out-parameters of missing keys keep the caller's values.
int ReadWindow(const CIniFile& ini, char* startupPath, std::size_t size, WindowPlacement& placement)
{
    // All five are read whatever the first ones gave.
    int status = ini.GetString(kPath, "StartupPath", startupPath, size);
    status += ini.GetInt(kMainWindow, "LeftCoordinate", placement.left);
    status += ini.GetInt(kMainWindow, "TopCoordinate", placement.top);
    status += ini.GetInt(kMainWindow, "Width", placement.width);
    status += ini.GetInt(kMainWindow, "Height", placement.height);
    // InitialState is outside the sum; only an exact 1 gives maximised, so a missing key means not
    // maximised.
    placement.maximised = ReadNumber(ini, kMainWindow, "InitialState") == 1;
    return status;
}

// Statuses are ignored here. Without a known rectangle, the coordinates already in the text stay
// as they were.
void WriteWindow(CIniFile& ini, const WindowPlacement& placement, bool rectangleKnown)
{
    ini.SetInt(kMainWindow, "InitialState", placement.maximised ? 1 : 0);
    if (!rectangleKnown)
        return;
    ini.SetInt(kMainWindow, "LeftCoordinate", placement.left);
    ini.SetInt(kMainWindow, "TopCoordinate", placement.top);
    ini.SetInt(kMainWindow, "Width", placement.width);
    ini.SetInt(kMainWindow, "Height", placement.height);
}

void WriteStartupPath(CIniFile& ini, const char* startupPath) { ini.SetString(kPath, "StartupPath", startupPath); }

OutputSettings ReadOutput(const CIniFile& ini)
{
    OutputSettings output;
    output.specialDirBox = ReadNumber(ini, kControls, "CheckBoxSpecialDir");
    output.specialDir = ReadText(ini, kControls, "EditSpecialDir");
    output.prefixBox = ReadNumber(ini, kControls, "CheckBoxUsePrefix");
    output.prefix = ReadText(ini, kControls, "EditPrefix");
    output.overwriteBox = ReadNumber(ini, kControls, "PromptWhenOverwriting");
    return output;
}

// A fresh section lists its keys in this write order, because each new key goes after the
// section's last entry.
int WriteOutput(CIniFile& ini, const OutputSettings& output)
{
    int status = ini.SetInt(kControls, "CheckBoxSpecialDir", output.specialDirBox);
    status += ini.SetString(kControls, "EditPrefix", output.prefix.c_str());
    status += ini.SetInt(kControls, "CheckBoxUsePrefix", output.prefixBox);
    status += ini.SetString(kControls, "EditSpecialDir", output.specialDir.c_str());
    status += ini.SetInt(kControls, "PromptWhenOverwriting", output.overwriteBox);
    return status;
}

// A missing or unknown ResampleSizeType, such as 7, falls back to Percent; a missing
// PercentOfOriginal stays 0.
SizeRule ReadSize(const CIniFile& ini)
{
    SizeRule rule;
    rule.heightPixel = ReadNumber(ini, kResample, "HeightPixel");
    rule.widthPixel = ReadNumber(ini, kResample, "WidthPixel");
    rule.percent = 0;
    ini.GetDouble(kResample, "PercentOfOriginal", rule.percent);
    int kind = int(SizeKind::Percent);
    ini.GetInt(kResample, "ResampleSizeType", kind);
    rule.kind = kind == int(SizeKind::FixedWidth)    ? SizeKind::FixedWidth
                : kind == int(SizeKind::FixedHeight) ? SizeKind::FixedHeight
                                                     : SizeKind::Percent;
    return rule;
}

void WriteSize(CIniFile& ini, const SizeRule& rule)
{
    ini.SetInt(kResample, "HeightPixel", rule.heightPixel);
    ini.SetInt(kResample, "WidthPixel", rule.widthPixel);
    // Fixed notation with six decimals: 50 is stored as 50.000000.
    ini.SetDouble(kResample, "PercentOfOriginal", rule.percent);
    ini.SetInt(kResample, "ResampleSizeType", int(rule.kind));
}

CopySettings ReadCopies(const CIniFile& ini)
{
    CopySettings copies;
    copies.saveAs = ReadText(ini, kCopies, "SaveAs");
    int quality = CopySettings::kDefaultQuality;
    ini.GetInt(kCopies, "Quality", quality);
    // A missing Quality starts at the default; a stored value outside the range is pulled to its
    // nearest bound.
    copies.quality = std::clamp(quality, CopySettings::kMinQuality, CopySettings::kMaxQuality);
    copies.neverEnlarge = ReadNumber(ini, kCopies, "NeverEnlarge") == 1;
    copies.keepDate = ReadNumber(ini, kCopies, "KeepDate") == 1;
    const int metadata = ReadNumber(ini, kCopies, "Metadata");
    // Any Metadata number other than those of the two removal rules means KeepAll.
    copies.metadata = metadata == int(MetadataRule::RemoveLocation) ? MetadataRule::RemoveLocation
                      : metadata == int(MetadataRule::RemoveAll)    ? MetadataRule::RemoveAll
                                                                    : MetadataRule::KeepAll;
    return copies;
}

int WriteCopies(CIniFile& ini, const CopySettings& copies)
{
    // A save-as text holding CR or LF makes this write return 502, which shows in the sum while
    // the other four writes still go through.
    int status = ini.SetString(kCopies, "SaveAs", copies.saveAs.c_str());
    status += ini.SetInt(kCopies, "Quality", copies.quality);
    status += ini.SetInt(kCopies, "NeverEnlarge", copies.neverEnlarge ? 1 : 0);
    status += ini.SetInt(kCopies, "KeepDate", copies.keepDate ? 1 : 0);
    status += ini.SetInt(kCopies, "Metadata", int(copies.metadata));
    return status;
}

} // namespace settings
