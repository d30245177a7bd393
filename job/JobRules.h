// The resampling job's rules as plain functions: the new size of a picture,
// the conversions of the size dialog's texts, and where a resized copy goes.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "imagekit/CxImage.h"
#include "imagekit/ImageFormat.h"
#include "imagekit/SizeRule.h"
#include "job/CopyRules.h"

class CIniFile;

// Which value of the size dialog cannot resize any picture: the percentage
// (0, below, or not a finite number), the width or the height (0 or below),
// for the chosen size type only. None when the rule can be used.
enum class BadSizeValue { None, Percent, Width, Height };
BadSizeValue CheckSizeRule(const SizeRule& rule);
// What the size dialog says about such a value.
std::string BadSizeMessage(BadSizeValue bad);

// atoi of a text typed into the size dialog, saturating at the limits of int
// instead of overflowing.
int TextToInt(std::string_view text);
// atof of such a text, with a decimal point whatever the user's locale.
double TextToDouble(std::string_view text);
// "%6.3f" of the percentage as the size dialog shows it: 50 is "50.000" and
// 5 is " 5.000", always with a point.
std::string FormatPercent(double percent);

// Where and under what name the job writes its copies: section
// ResampleControls of the job's settings copy.
struct OutputRules {
    bool useSpecialDir = false;
    std::string specialDir;
    bool usePrefix = false;
    std::string prefix;
    bool askBeforeOverwrite = true;   // PromptWhenOverwriting 0
    CopyRules copies;                 // section Copies: the copies' format, name and encoding
};

// The rules from the file's ResampleControls section: a box counts when it
// holds 1, and its text only then. Absent numbers count as 0 and absent
// texts as empty; texts are taken whole, however long. The copies' rules
// come from section Copies (see ReadCopyRules).
OutputRules ReadOutputRules(const CIniFile& ini);

// "folder\name". The program's paths are drive paths in the form the user
// sees ("C:\pics\cat.jpg"), and the file layer maps them to the host's, so
// one form serves for loading, saving and messages. A folder that already
// ends in a separator (a drive's root, "C:\") gets no second one.
std::string JoinPath(const std::string& folder, const std::string& name);
// "outputFolder\outputName" by the rules; the source folder and name
// unless the rules say otherwise. The name is the copy's (see CopyName).
std::string OutputPath(const OutputRules& rules, const std::string& folder, const std::string& name);
// The question asked before an existing output file is replaced.
std::string OverwriteQuestion(const std::string& path);
// Said instead of saving when a copy at the picture's own size would be
// written over the picture itself.
std::string SameSizeOverSourceMessage(const std::string& path);

// What the user is told when a picture does not load: the reader's own
// message, or, for a file that could not be opened or read at all, which
// file it was and why. `path` is the path as the user knows it.
std::string LoadFailureText(const CxImage& image, const std::string& path);

// Loads a picture and brings it to the rule's size (never larger where the
// copies' rules say so), one picture in memory at a time, and where the kit
// can writes the copy for `copyPath` (in the copy's format, encoded by the
// copies' rules) while the picture loads (see
// CxImage::LoadResizedWithCopy). The result may be invalid (check IsValid); a
// size the kit cannot take, or fails to allocate, leaves the picture at its
// own size. When `sourceSize` is given it receives the size the file declared.
std::unique_ptr<CxImage> LoadResampledWithCopy(const char* path, ImageFormat format, const SizeRule& rule,
                                               const char* copyPath, NewSize* sourceSize = nullptr,
                                               const CopyRules& copies = {});
