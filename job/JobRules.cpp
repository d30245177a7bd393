/*
 * Checks the size dialog's rule and names the first bad value with its message, reads the dialog's
 * number texts the same way whatever the user's locale, and reads the Output section of the
 * settings into OutputRules. The copy's path is built from those rules: the output folder, then
 * the prefix, then the copy's name from CopyName. LoadResampledWithCopy gives the kit the copy
 * rules' encoding, format and size rule before it loads.
 */
#include "job/JobRules.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <locale.h>

#include "settings/Schema.h"

namespace {

// The "C" locale for the dialog's number texts, made once.
locale_t CLocale()
{
    // Made on first use only; the "C" locale reads "12.5" with a point even where the user's
    // locale writes a comma.
    static const locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return loc;
}

} // namespace

BadSizeValue CheckSizeRule(const SizeRule& rule)
{
    // Percent falls out of the switch to the check below, which also rejects NaN and infinity that
    // strtod accepts as "nan" or "inf".
    switch (rule.kind) {
    case SizeKind::FixedWidth:
        return rule.widthPixel > 0 ? BadSizeValue::None : BadSizeValue::Width;
    case SizeKind::FixedHeight:
        return rule.heightPixel > 0 ? BadSizeValue::None : BadSizeValue::Height;
    case SizeKind::Exact:
        // Width is checked first, so an exact rule with both values at 0 reports Width.
        return rule.widthPixel <= 0 ? BadSizeValue::Width : rule.heightPixel <= 0 ? BadSizeValue::Height : BadSizeValue::None;
    case SizeKind::Percent:
        break;
    }
    return std::isfinite(rule.percent) && rule.percent > 0 ? BadSizeValue::None : BadSizeValue::Percent;
}

std::string BadSizeMessage(BadSizeValue bad)
{
    switch (bad) {
    case BadSizeValue::Percent:
        return "The percentage of the original must be a number greater than 0.";
    case BadSizeValue::Width:
        return "The width must be a number of pixels greater than 0.";
    case BadSizeValue::Height:
        return "The height must be a number of pixels greater than 0.";
    case BadSizeValue::None:
        break;
    }
    return {};
}

int TextToInt(std::string_view text)
{
    std::string copy(text);
    // Text with no number gives 0; values past int's range are clamped, "99999999999" giving
    // INT_MAX where long is wider than int.
    long n = strtol_l(copy.c_str(), nullptr, 10, CLocale());
    if (n > INT_MAX)
        return INT_MAX;
    if (n < INT_MIN)
        return INT_MIN;
    return static_cast<int>(n);
}

double TextToDouble(std::string_view text)
{
    std::string copy(text);
    return strtod_l(copy.c_str(), nullptr, CLocale());
}

std::string FormatPercent(double percent)
{
    // "%f" of the largest double has 309 digits before the point.
    char text[400];
    // Three decimals, padded on the left to six characters: 5 becomes "5.000" and then " 5.000"; a
    // failed conversion gives only spaces.
    auto result = std::to_chars(text, text + sizeof text, percent, std::chars_format::fixed, 3);
    std::string s(text, result.ec == std::errc() ? result.ptr : text);
    if (s.size() < 6)
        s.insert(0, 6 - s.size(), ' ');
    return s;
}

OutputRules ReadOutputRules(const CIniFile& ini)
{
    const settings::OutputSettings stored = settings::ReadOutput(ini);
    OutputRules rules;
    // A box counts as checked only when stored as 1; otherwise the folder or prefix stays empty
    // and unused.
    rules.useSpecialDir = stored.specialDirBox == 1;
    if (rules.useSpecialDir)
        rules.specialDir = stored.specialDir;
    rules.usePrefix = stored.prefixBox == 1;
    if (rules.usePrefix)
        rules.prefix = stored.prefix;
    rules.askBeforeOverwrite = stored.overwriteBox == 0;
    rules.copies = ReadCopyRules(ini);
    return rules;
}

std::string JoinPath(const std::string& folder, const std::string& name)
{
    // An empty folder gives "\cat.jpg".
    if (!folder.empty() && (folder.back() == '\\' || folder.back() == '/'))
        return folder + name;
    return folder + "\\" + name;
}

std::string OutputPath(const OutputRules& rules, const std::string& folder, const std::string& name)
{
    // With prefix "small_" and JPEG chosen, "C:\pics" and "photo.heic" give
    // "C:\pics\small_photo.jpg"; the prefix goes before the renamed file.
    const std::string& outFolder = rules.useSpecialDir ? rules.specialDir : folder;
    const std::string copyName = CopyName(rules.copies, name);
    const std::string outName = rules.usePrefix ? rules.prefix + copyName : copyName;
    return JoinPath(outFolder, outName);
}

std::string OverwriteQuestion(const std::string& path)
{
    return "The file " + path + " already exist.\nDo you want to overwrite?";
}

std::string SameSizeOverSourceMessage(const std::string& path)
{
    return "The copy of " + path +
           " would have the picture's own size and replace it, so it was not saved.\n"
           "Choose a smaller size, a prefix or an output folder.";
}

std::string LoadFailureText(const CxImage& image, const std::string& path)
{
    const std::string readerMessage = image.GetLastError();
    if (!readerMessage.empty())
        return readerMessage;
    std::string text = "Could not open file:\n" + path;
    const std::string reason = image.GetOpenError();
    if (!reason.empty())
        text += "\n" + reason;
    return text;
}

std::unique_ptr<CxImage> LoadResampledWithCopy(const char* path, ImageFormat format, const SizeRule& rule,
                                               const char* copyPath, NewSize* sourceSize, const CopyRules& copies)
{
    auto image = std::make_unique<CxImage>();
    // The options are set before the load, which is also given copyPath and the copy format.
    image->SetSaveOptions(CopySaveOptions(copies, format));
    image->LoadResizedWithCopy(path, format, CopySizeRule(copies, rule), copyPath, CopyFormat(copies, format),
                               sourceSize);
    return image;
}
