// The one way the kit and its callers say how big a resampled picture is to
// be: a percentage of each side, one side fixed with the other in
// proportion, or both sides given.
#pragma once

#include <cstdint>

// The stored numbers are the settings file's (1, 2, 3); Exact is never stored.
enum class SizeKind : int {
    Percent = 1,      // each side times `percent` / 100
    FixedWidth = 2,   // `widthPixel` wide, the height in proportion
    FixedHeight = 3,  // `heightPixel` high, the width in proportion
    Exact = 4,        // `widthPixel` by `heightPixel`, whatever the picture
};

struct SizeRule {
    SizeKind kind = SizeKind::Percent;
    double percent = 0;
    int widthPixel = 0;
    int heightPixel = 0;
    // Make pictures smaller, never larger: a size that would enlarge a
    // picture is its own size. Not stored with the size dialog's values.
    bool neverEnlarge = false;

    static SizeRule Percentage(double percent) { return {SizeKind::Percent, percent, 0, 0, false}; }
    static SizeRule Width(int width) { return {SizeKind::FixedWidth, 0, width, 0, false}; }
    static SizeRule Height(int height) { return {SizeKind::FixedHeight, 0, 0, height, false}; }
    static SizeRule Exactly(int width, int height) { return {SizeKind::Exact, 0, width, height, false}; }
};

struct NewSize {
    int width = 0;
    int height = 0;
    bool operator==(const NewSize&) const = default;
};

// The new size of a width x height picture, worked out in doubles from left
// to right and cut toward zero. A side that is not a number, infinite or
// beyond the range of int comes out as 0.
NewSize ComputeNewSize(const SizeRule& rule, std::uint32_t width, std::uint32_t height);
// The same without the never-larger rule.
NewSize ComputeRuleSize(const SizeRule& rule, std::uint32_t width, std::uint32_t height);

// Only sizes with both sides above 0 resize a picture; the kit leaves a
// picture as it is for any other.
inline bool IsUsableSize(const NewSize& size) { return size.width > 0 && size.height > 0; }
