// The job's rules as plain functions: the new size, the conversions of the
// size dialog's texts, and the output path from the settings.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>
#include <string>

#include "job/JobRules.h"
#include "settings/IniFile.h"

namespace {

// Each row holds a source's stored sides, a rule, and the sides ComputeNewSize must give. The
// sides are checked even when the size is unusable, together with IsUsableSize's verdict.
struct SizeCase {
    const char* name;
    std::uint32_t width, height;
    SizeRule rule;
    int newWidth, newHeight;
    bool usable;
};

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// Sides are cut, not rounded: a third of 1600 x 1200 is 533.328 x 399.996, so 533 x 399. A fixed
// side scales the other in proportion: width 100 of 1000 x 333 gives 33.3, cut to 33. A side that
// cannot be computed within int, or from NaN or infinity, comes out 0. Fit takes the smaller of
// the box's two scales: for 4032 x 3024 in a 1920 box, 1920 / 4032 wins and the height is 1440.
// Each side keeps at least one pixel.
const SizeCase kSizeCases[] = {
    {"a third", 1600, 1200, {SizeKind::Percent, 33.333, 0, 0}, 533, 399, true},
    {"half", 1600, 1200, {SizeKind::Percent, 50, 0, 0}, 800, 600, true},
    {"fixed width", 1600, 1200, {SizeKind::FixedWidth, 0, 160, 0}, 160, 120, true},
    {"fixed width, height cut", 1000, 333, {SizeKind::FixedWidth, 0, 100, 0}, 100, 33, true},
    {"fixed height", 1600, 1200, {SizeKind::FixedHeight, 0, 0, 300}, 400, 300, true},
    {"2.9 is cut to 2", 29, 29, {SizeKind::Percent, 10, 0, 0}, 2, 2, true},
    {"1 % of 50 is 0", 50, 50, {SizeKind::Percent, 1, 0, 0}, 0, 0, false},
    {"1 % of 50 x 300 is 0 wide", 50, 300, {SizeKind::Percent, 1, 0, 0}, 0, 3, false},
    {"the other values do not count", 100, 100, {SizeKind::Percent, 50, -7, 99999}, 50, 50, true},
    {"unknown type is a percentage", 100, 100, {SizeKind(9), 20, 5, 5}, 20, 20, true},
    // Sizes the kit cannot take: the picture keeps its own.
    {"negative percentage", 100, 80, {SizeKind::Percent, -50, 0, 0}, -50, -40, false},
    {"negative width", 100, 80, {SizeKind::FixedWidth, 0, -10, 0}, -10, -8, false},
    {"negative height", 100, 80, {SizeKind::FixedHeight, 0, 0, -8}, -10, -8, false},
    {"percentage not a number", 100, 80, {SizeKind::Percent, kNaN, 0, 0}, 0, 0, false},
    {"percentage infinite", 100, 80, {SizeKind::Percent, kInf, 0, 0}, 0, 0, false},
    {"product beyond int", 100000, 100000, {SizeKind::Percent, 1e7, 0, 0}, 0, 0, false},
    {"proportional side beyond int", 1, 1000, {SizeKind::FixedWidth, 0, INT_MAX, 0}, INT_MAX, 0, false},
    {"proportional side below int", 1, 1000, {SizeKind::FixedWidth, 0, INT_MIN, 0}, INT_MIN, 0, false},
    {"widest sides still fit", 65535, 65535, {SizeKind::Percent, 100, 0, 0}, 65535, 65535, true},
    {"both sides given", 1600, 1200, {SizeKind::Exact, 50, 30, 700}, 30, 700, true},
    // The largest size in proportion within the box; a box larger than the
    // picture enlarges it, as a width or a percentage above 100 does.
    {"landscape in a square box", 4032, 3024, {SizeKind::Fit, 0, 1920, 1920}, 1920, 1440, true},
    {"portrait in a square box", 3024, 4032, {SizeKind::Fit, 0, 1920, 1920}, 1440, 1920, true},
    {"square in a wide box", 1000, 1000, {SizeKind::Fit, 0, 1920, 1080}, 1080, 1080, true},
    {"square in its own box", 640, 640, {SizeKind::Fit, 0, 640, 640}, 640, 640, true},
    {"landscape in a tall box", 1600, 1200, {SizeKind::Fit, 0, 100, 1000}, 100, 75, true},
    {"wider than the box's proportions", 1000, 333, {SizeKind::Fit, 0, 100, 100}, 100, 33, true},
    {"box larger than the picture", 200, 100, {SizeKind::Fit, 0, 1000, 1000}, 1000, 500, true},
    {"a line keeps one pixel", 10000, 1, {SizeKind::Fit, 0, 100, 100}, 100, 1, true},
    {"a column keeps one pixel", 1, 10000, {SizeKind::Fit, 0, 100, 100}, 1, 100, true},
    {"tiny picture, tiny box", 3, 2, {SizeKind::Fit, 0, 1, 1}, 1, 1, true},
    {"box with no width", 100, 80, {SizeKind::Fit, 0, 0, 100}, 0, 0, false},
    {"box with negative height", 100, 80, {SizeKind::Fit, 0, 100, -5}, 0, 0, false},
    {"widest box", 2, 1, {SizeKind::Fit, 0, INT_MAX, INT_MAX}, INT_MAX, INT_MAX / 2, true},
};

TEST(NewSize, FollowsTheTableAndRefusesWhatTheKitCannotTake)
{
    for (const SizeCase& c : kSizeCases) {
        SCOPED_TRACE(c.name);
        // Fields the chosen kind does not use are ignored, and an unknown kind works as a
        // percentage.
        NewSize size = ComputeNewSize(c.rule, c.width, c.height);
        EXPECT_EQ(size.width, c.newWidth);
        EXPECT_EQ(size.height, c.newHeight);
        // In this table a size is unusable exactly when a side is 0 or below. INT_MAX x INT_MAX /
        // 2 is still usable.
        EXPECT_EQ(IsUsableSize(size), c.usable);
    }
}

// The job's sizes are of the picture as seen: a 4000 x 3000 picture stored
// with orientation 5 to 8 is seen as 3000 x 4000, and its new size comes
// back in stored sides, to resample the stored pixels with.
TEST(NewSize, AnUprightRuleIsTakenOfThePictureAsSeen)
{
    struct Case {
        const char* name;
        SizeRule rule;
        NewSize asStored;    // orientations 1 to 4
        NewSize turned;      // orientations 5 to 8, in stored sides
    } cases[] = {
        {"percentage", SizeRule::Percentage(50), {2000, 1500}, {2000, 1500}},
        {"width", SizeRule::Width(1920), {1920, 1440}, {2560, 1920}},
        {"height", SizeRule::Height(1000), {1333, 1000}, {1000, 750}},
        {"box", SizeRule::FitWithin(1920, 1080), {1440, 1080}, {1080, 810}},
    };
    for (const Case& c : cases) {
        for (int orientation = 1; orientation <= 8; ++orientation) {
            SCOPED_TRACE(std::string(c.name) + ", orientation " + std::to_string(orientation));
            SizeRule upright = c.rule;
            upright.upright = true;
            // For orientations 5 to 8, the upright rule works on 3000 x 4000. Width 1920 gives
            // 1920 x 2560 as seen, returned as 2560 x 1920. The 1920 x 1080 box scales by
            // min(0.64, 0.27), so it gives 810 x 1080 seen and 1080 x 810 stored. A percentage
            // matches for every orientation.
            EXPECT_EQ(ComputeNewSize(upright, 4000, 3000, orientation), orientation >= 5 ? c.turned : c.asStored);
            // The kit's own rule is of the stored pixels, whatever the tag.
            EXPECT_EQ(ComputeNewSize(c.rule, 4000, 3000, orientation), c.asStored);
        }
    }
}

// Only the value the kind uses is checked: a width rule ignores a height of 0. For Fit the width
// is checked first, so a 0 x 0 box names the width.
TEST(NewSize, UnusableValuesAreNamedForTheChosenKindOnly)
{
    struct Case {
        SizeRule rule;
        BadSizeValue bad;
    } cases[] = {
        {{SizeKind::Percent, 0, 100, 100}, BadSizeValue::Percent},
        {{SizeKind::Percent, 50, 0, 0}, BadSizeValue::None},
        {{SizeKind::FixedWidth, 0, 0, 100}, BadSizeValue::Width},
        {{SizeKind::FixedWidth, 0, 100, 0}, BadSizeValue::None},
        {{SizeKind::FixedHeight, 0, 100, -1}, BadSizeValue::Height},
        {{SizeKind::Fit, 0, 0, 100}, BadSizeValue::Width},
        {{SizeKind::Fit, 0, 100, 0}, BadSizeValue::Height},
        {{SizeKind::Fit, 0, 0, 0}, BadSizeValue::Width},
        {{SizeKind::Fit, 0, 1, 1}, BadSizeValue::None},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.rule.kind));
        EXPECT_EQ(CheckSizeRule(c.rule), c.bad);
    }
}

// TextToInt skips leading blanks and stops at the first character that is not part of a number, so
// "1e3" gives 1. Text with no number gives 0. A value beyond int is clamped to INT_MAX or INT_MIN,
// even one just past it, such as 2147483648.
TEST(DialogTexts, ConvertAsAtoiAndAtofWithoutOverflow)
{
    struct IntCase {
        const char* text;
        int value;
    } ints[] = {
        {"640px", 640}, {"  42", 42}, {"-5", -5}, {"abc", 0}, {"", 0}, {"+7x", 7}, {"1e3", 1},
        {"99999999999999999999", INT_MAX}, {"-99999999999999999999", INT_MIN}, {"2147483648", INT_MAX},
    };
    for (const IntCase& c : ints)
        EXPECT_EQ(TextToInt(c.text), c.value) << c.text;

    struct DoubleCase {
        const char* text;
        double value;
    } doubles[] = {
        {"12.5", 12.5}, {"1e2", 100}, {"abc", 0}, {" 50.000", 50}, {"33,3", 33}, {"-1.5x", -1.5},
    };
    // TextToDouble stops the same way, so the comma ends "33,3" at 33.
    for (const DoubleCase& c : doubles)
        EXPECT_EQ(TextToDouble(c.text), c.value) << c.text;
    // Doubles are not clamped: "nan" comes back as NaN and "1e400" as infinity. The size table
    // shows ComputeNewSize turning both into an unusable 0 x 0.
    EXPECT_TRUE(std::isnan(TextToDouble("nan")));
    EXPECT_TRUE(std::isinf(TextToDouble("1e400")));
}

// The value has three decimals and is padded on the left to six characters, with a minus sign
// counted in the six. A longer value such as 100.000 is not cut.
TEST(DialogTexts, PercentageShowsWithThreeDecimalsInSixCharacters)
{
    EXPECT_EQ(FormatPercent(50), "50.000");
    EXPECT_EQ(FormatPercent(100), "100.000");
    EXPECT_EQ(FormatPercent(5), " 5.000");
    EXPECT_EQ(FormatPercent(0), " 0.000");
    EXPECT_EQ(FormatPercent(33.333), "33.333");
    EXPECT_EQ(FormatPercent(-2.5), "-2.500");
}

// Puts each "Key=Value" line, split on '\n', into section ResampleControls. An empty body sets no
// key.
CIniFile Controls(const std::string& body)
{
    CIniFile ini("unused.ini", 1);
    // Built through the setters, the way the Options dialog writes them.
    size_t start = 0;
    while (start < body.size()) {
        // If the last line lacks '\n', find gives npos, substr takes the rest, and start jumps to
        // the end, which ends the loop.
        size_t end = body.find('\n', start);
        std::string line = body.substr(start, end - start);
        size_t eq = line.find('=');
        ini.SetString("ResampleControls", line.substr(0, eq).c_str(), line.substr(eq + 1).c_str());
        start = end == std::string::npos ? body.size() : end + 1;
    }
    return ini;
}

// The prefix applies only when CheckBoxUsePrefix is exactly 1. The special folder replaces the
// source's folder, and both can apply at once. An empty or missing folder still gets its
// backslash, giving "\cat.jpg". The question is asked when PromptWhenOverwriting is absent, while
// 1 and 2 turn it off.
TEST(OutputPath, PrefixAndSpecialFolderByTheSettings)
{
    struct Case {
        const char* name;
        const char* settings;
        const char* path;
        bool ask;
    } cases[] = {
        {"neither: the source itself", "", "C:\\Pics\\cat.jpg", true},
        {"prefix", "CheckBoxUsePrefix=1\nEditPrefix=th_", "C:\\Pics\\th_cat.jpg", true},
        {"prefix box off", "CheckBoxUsePrefix=0\nEditPrefix=th_", "C:\\Pics\\cat.jpg", true},
        {"only 1 turns it on", "CheckBoxUsePrefix=7\nEditPrefix=th_", "C:\\Pics\\cat.jpg", true},
        {"special folder", "CheckBoxSpecialDir=1\nEditSpecialDir=D:\\Out", "D:\\Out\\cat.jpg", true},
        {"empty special folder", "CheckBoxSpecialDir=1\nEditSpecialDir=", "\\cat.jpg", true},
        {"special folder without its key", "CheckBoxSpecialDir=1", "\\cat.jpg", true},
        {"both", "CheckBoxSpecialDir=1\nEditSpecialDir=D:\\Out\nCheckBoxUsePrefix=1\nEditPrefix=small_",
         "D:\\Out\\small_cat.jpg", true},
        {"overwrite without asking", "PromptWhenOverwriting=1", "C:\\Pics\\cat.jpg", false},
        {"any other value does not ask", "PromptWhenOverwriting=2", "C:\\Pics\\cat.jpg", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OutputRules rules = ReadOutputRules(Controls(c.settings));
        EXPECT_EQ(OutputPath(rules, "C:\\Pics", "cat.jpg"), c.path);
        EXPECT_EQ(rules.askBeforeOverwrite, c.ask);
    }
}

TEST(OutputPath, LongTextsAreBuiltWhole)
{
    // A 700-character folder, a 600-character prefix and a 300-character name make a path of over
    // 1600 characters, and it must come back with no character lost.
    const std::string prefix(600, 'p'), folder = "C:\\" + std::string(700, 'f'), name(300, 'n');
    OutputRules rules = ReadOutputRules(Controls("CheckBoxSpecialDir=1\nEditSpecialDir=" + folder +
                                                 "\nCheckBoxUsePrefix=1\nEditPrefix=" + prefix));
    EXPECT_EQ(OutputPath(rules, "C:\\src", name + ".png"), folder + "\\" + prefix + name + ".png");
    EXPECT_EQ(JoinPath(folder, name + ".png"), folder + "\\" + name + ".png");
    // A folder that already ends in a backslash gets no second one.
    EXPECT_EQ(JoinPath("C:\\", "a.png"), "C:\\a.png");
    // The job's tests compare shown messages with this text, so it is checked word for word.
    EXPECT_EQ(OverwriteQuestion("C:\\a.png"), "The file C:\\a.png already exist.\nDo you want to overwrite?");
}

} // namespace
