// What the job's copies are, from the Copies page's settings: the format and
// name of a picture's copy, how it is encoded, its size rule, and what is
// done to it once written. With none of the page's keys in the settings
// file, every copy is what it always was: the original's format and name,
// quality 75, any size, all metadata, the time of the job.
#pragma once

#include <optional>
#include <set>
#include <string>

#include "imagekit/CxImage.h"
#include "imagekit/ImageFormat.h"
#include "imagekit/SizeRule.h"
#include "platform/files/files.h"
#include "settings/Schema.h"

class CIniFile;

struct CopyRules {
    std::optional<ImageFormat> saveAs;   // none: each copy in its original's format
    std::string extension;               // the chosen format's, as stored ("jpg"), with saveAs
    int quality = settings::CopySettings::kDefaultQuality;
    bool neverEnlarge = false;
    bool keepDate = false;
    settings::MetadataRule metadata = settings::MetadataRule::KeepAll;
};

// The rules from the file's Copies section. A SaveAs that names no format
// the kit writes counts as the original's format.
CopyRules ReadCopyRules(const CIniFile& ini);
CopyRules CopyRulesFrom(const settings::CopySettings& stored);

// The format a copy of a `source` picture is written in.
ImageFormat CopyFormat(const CopyRules& rules, ImageFormat source);
// The copy's file name: the chosen format's extension in place of the
// name's own ("photo.heic" becomes "photo.jpg"), or added to a name
// without one; the name itself for the original's format.
std::string CopyName(const CopyRules& rules, const std::string& name);
// How a copy of a `source` picture is encoded: the quality, the metadata
// kept, lossless where a lossless source goes to WebP or JPEG XL, and, in
// another format, what that writer needs.
SaveOptions CopySaveOptions(const CopyRules& rules, ImageFormat source);
// The size dialog's rule with the never-larger choice.
SizeRule CopySizeRule(const CopyRules& rules, SizeRule rule);

// The copies one job has written, told apart by the file they are (so two
// spellings of one name are one copy).
class CopiesWritten {
public:
    // Whether writing `path` would replace a copy this job wrote before.
    bool Replaces(const std::string& path) const;
    void Add(const std::string& path);

private:
    std::set<plat::FileId> m_files;
};

// Said instead of saving when a second picture's copy would replace the
// first one's and the user asked for no overwrite question.
std::string SecondCopyMessage(const std::string& path, const std::string& source);

// Puts a copy in place: the one written while loading, or the picture saved
// as `path` in its copy format. Then gives it its source's date where the
// rules say so, and notes it in `written`. False where the save failed.
bool SaveCopy(CxImage& image, const CopyRules& rules, ImageFormat source, const std::string& sourcePath,
              const std::string& path, CopiesWritten& written);
