#include "job/JobRules.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <locale.h>

#include "settings/IniFile.h"

namespace {

const char kControls[] = "ResampleControls";

// trunc into an int, or 0 where the cast would be undefined.
int TruncToInt(double value)
{
    if (!std::isfinite(value))
        return 0;
    double cut = std::trunc(value);
    if (cut < double(INT_MIN) || cut > double(INT_MAX))
        return 0;
    return static_cast<int>(cut);
}

// The "C" locale for the dialog's number texts, made once.
locale_t CLocale()
{
    static const locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return loc;
}

} // namespace

NewSize ComputeNewSize(const SizeRule& rule, std::uint32_t width, std::uint32_t height)
{
    const double w = width, h = height;
    switch (rule.sizeType) {
    case 2:
        return {rule.widthPixel, TruncToInt(h * rule.widthPixel / w)};
    case 3:
        return {TruncToInt(w * rule.heightPixel / h), rule.heightPixel};
    default:
        // The side times the percentage, then times 0.01 rather than divided
        // by 100: the two can differ in the last bit, and so in the cut.
        return {TruncToInt(w * rule.percent * 0.01), TruncToInt(h * rule.percent * 0.01)};
    }
}

bool IsUsableSize(const NewSize& size) { return size.width > 0 && size.height > 0; }

BadSizeValue CheckSizeRule(const SizeRule& rule)
{
    switch (rule.sizeType) {
    case 2:
        return rule.widthPixel > 0 ? BadSizeValue::None : BadSizeValue::Width;
    case 3:
        return rule.heightPixel > 0 ? BadSizeValue::None : BadSizeValue::Height;
    default:
        return std::isfinite(rule.percent) && rule.percent > 0 ? BadSizeValue::None : BadSizeValue::Percent;
    }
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
    auto result = std::to_chars(text, text + sizeof text, percent, std::chars_format::fixed, 3);
    std::string s(text, result.ec == std::errc() ? result.ptr : text);
    if (s.size() < 6)
        s.insert(0, 6 - s.size(), ' ');
    return s;
}

OutputRules ReadOutputRules(const CIniFile& ini)
{
    OutputRules rules;
    int value = 0;
    ini.GetInt(kControls, "CheckBoxSpecialDir", value);
    rules.useSpecialDir = value == 1;
    if (rules.useSpecialDir)
        ini.GetString(kControls, "EditSpecialDir", rules.specialDir);
    value = 0;
    ini.GetInt(kControls, "CheckBoxUsePrefix", value);
    rules.usePrefix = value == 1;
    if (rules.usePrefix)
        ini.GetString(kControls, "EditPrefix", rules.prefix);
    value = 0;
    ini.GetInt(kControls, "PromptWhenOverwriting", value);
    rules.askBeforeOverwrite = value == 0;
    return rules;
}

std::string SourcePath(const std::string& folder, const std::string& name) { return folder + "/" + name; }

std::string DisplayPath(const std::string& folder, const std::string& name) { return folder + "\\" + name; }

std::string OutputPath(const OutputRules& rules, const std::string& folder, const std::string& name)
{
    const std::string& outFolder = rules.useSpecialDir ? rules.specialDir : folder;
    const std::string outName = rules.usePrefix ? rules.prefix + name : name;
    return outFolder + "\\" + outName;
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

std::unique_ptr<CxImage> LoadResampled(const char* path, ImageFormat format, const SizeRule& rule,
                                       NewSize* sourceSize)
{
    // The kit works the size out from the file's header and shrinks the rows
    // while they are decoded: the same picture as a load and Resample, without
    // holding it at its full size.
    auto image = std::make_unique<CxImage>();
    image->LoadResized(path, format, [&rule, sourceSize](std::uint32_t width, std::uint32_t height) {
        if (sourceSize)
            *sourceSize = {int(std::min<std::uint32_t>(width, INT_MAX)), int(std::min<std::uint32_t>(height, INT_MAX))};
        NewSize size = ComputeNewSize(rule, width, height);
        // When the kit cannot take the size, the picture keeps its own.
        if (!IsUsableSize(size))
            return CxImage::NewSize{0, 0};
        return CxImage::NewSize{size.width, size.height};
    });
    return image;
}
