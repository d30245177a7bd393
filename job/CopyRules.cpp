/*
 * Turns stored copy settings into rules for writing copies of pictures: the output format and
 * name, the save options, the size rule and the save itself. CopyRulesFrom accepts the stored
 * extension only when it names a format that can be written. Otherwise saveAs stays empty, and
 * copies keep the source's format and name. CopiesWritten remembers the files a job wrote by their
 * identity, and SaveCopy adds each path it saves, so a later copy that would land on one of them
 * can be detected.
 */
#include "job/CopyRules.h"

#include "imagekit/FormatInfo.h"
#include "job/FormatTable.h"
#include "platform/files/casefold.h"

CopyRules CopyRulesFrom(const settings::CopySettings& stored)
{
    CopyRules rules;
    // The extension is case-folded before lookup, and the folded form is kept for naming copies.
    const std::string extension = plat::FoldAscii(stored.saveAs);
    const FormatInfo* format = extension.empty() ? nullptr : FindFormatByExtension(extension);
    if (format && format->canWrite) {
        rules.saveAs = format->code;
        rules.extension = extension;
    }
    rules.quality = stored.quality;
    rules.neverEnlarge = stored.neverEnlarge;
    rules.keepDate = stored.keepDate;
    rules.metadata = stored.metadata;
    return rules;
}

CopyRules ReadCopyRules(const CIniFile& ini) { return CopyRulesFrom(settings::ReadCopies(ini)); }

ImageFormat CopyFormat(const CopyRules& rules, ImageFormat source) { return rules.saveAs.value_or(source); }

std::string CopyName(const CopyRules& rules, const std::string& name)
{
    if (!rules.saveAs)
        return name;
    const std::size_t dot = name.rfind('.');
    // Only the text after the last dot is replaced. With extension "jpg", "a.b.png" becomes
    // "a.b.jpg" and "README" becomes "README.jpg".
    return (dot == std::string::npos ? name : name.substr(0, dot)) + "." + rules.extension;
}

SaveOptions CopySaveOptions(const CopyRules& rules, ImageFormat source)
{
    SaveOptions options;
    options.quality = std::uint8_t(rules.quality);
    options.metadata = rules.metadata == settings::MetadataRule::RemoveAll        ? KeepMetadata::None
                       : rules.metadata == settings::MetadataRule::RemoveLocation ? KeepMetadata::NoLocation
                                                                                 : KeepMetadata::All;
    const ImageFormat target = CopyFormat(rules, source);
    // fitWriter and lossless are set only when the format changes. An unknown source format leaves
    // lossless false.
    if (target != source) {
        options.fitWriter = true;
        // A lossless source keeps every pixel in a writer that can.
        const FormatInfo* from = FindFormatInfo(source);
        options.lossless = from && !from->isLossy;
    }
    return options;
}

SizeRule CopySizeRule(const CopyRules& rules, SizeRule rule)
{
    rule.neverEnlarge = rules.neverEnlarge;
    return rule;
}

bool CopiesWritten::Replaces(const std::string& path) const
{
    plat::FileId id;
    // Files are matched by identity rather than by path text. A path that cannot be identified
    // never counts as replaced.
    return plat::IdentifyFile(path, id) && m_files.count(id) != 0;
}

void CopiesWritten::Add(const std::string& path)
{
    plat::FileId id;
    if (plat::IdentifyFile(path, id))
        m_files.insert(id);
}

std::string SecondCopyMessage(const std::string& path, const std::string& source)
{
    return "The copy of " + source + " would replace " + path +
           ", made from another picture of this job, so it was not saved.";
}

bool SaveCopy(CxImage& image, const CopyRules& rules, ImageFormat source, const std::string& sourcePath,
              const std::string& path, CopiesWritten& written)
{
    // When the image already holds a copy, KeepCopy is used instead of Save.
    const bool saved = image.HasCopy() ? image.KeepCopy() : image.Save(path.c_str(), CopyFormat(rules, source));
    if (!saved)
        return false;
    // The date is a nicety: a copy whose date cannot be set is still a copy.
    if (rules.keepDate)
        plat::CopyModificationTime(sourcePath, path);
    // The path is recorded only after a successful save, when the file exists to be identified.
    written.Add(path);
    return true;
}
