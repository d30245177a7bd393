// The one way the kit and its callers say how big a resampled picture is to
// be: a percentage of each side, one side fixed with the other in
// proportion, the largest size in proportion that fits a box, or both sides
// given.
#pragma once

#include <cstdint>

// The stored numbers are the settings file's (1 to 4); Exact is never stored.
enum class SizeKind : int {
    Percent = 1,      // each side times `percent` / 100
    FixedWidth = 2,   // `widthPixel` wide, the height in proportion
    FixedHeight = 3,  // `heightPixel` high, the width in proportion
    Fit = 4,          // the largest size in proportion within `widthPixel` x `heightPixel`
    Exact = 5,        // `widthPixel` by `heightPixel`, whatever the picture
};

struct SizeRule {
    SizeKind kind = SizeKind::Percent;
    double percent = 0;
    int widthPixel = 0;
    int heightPixel = 0;
    // Make pictures smaller, never larger: a size that would enlarge a
    // picture is its own size. Not stored with the size dialog's values.
    bool neverEnlarge = false;
    // The sides are those of the picture as seen, its EXIF orientation
    // applied (5 to 8 turn it a quarter), not of its stored pixels. The
    // new size still comes out in stored sides, as the picture is resampled.
    bool upright = false;

    static SizeRule Percentage(double percent) { return {SizeKind::Percent, percent, 0, 0}; }
    static SizeRule Width(int width) { return {SizeKind::FixedWidth, 0, width, 0}; }
    static SizeRule Height(int height) { return {SizeKind::FixedHeight, 0, 0, height}; }
    static SizeRule FitWithin(int width, int height) { return {SizeKind::Fit, 0, width, height}; }
    static SizeRule Exactly(int width, int height) { return {SizeKind::Exact, 0, width, height}; }
};

struct NewSize {
    int width = 0;
    int height = 0;
    bool operator==(const NewSize&) const = default;
};

// The new size of a width x height picture, worked out in doubles from left
// to right and cut toward zero. A side that is not a number, infinite or
// beyond the range of int comes out as 0. A box gives each side at least 1
// pixel, however thin the picture, as long as the box itself is usable.
// `orientation` is the picture's EXIF orientation (1 to 8); it only counts
// for an upright rule. Never larger is compared side by side, which comes
// to the same for the picture as seen.
NewSize ComputeNewSize(const SizeRule& rule, std::uint32_t width, std::uint32_t height, int orientation = 1);
// The same without the never-larger rule.
NewSize ComputeRuleSize(const SizeRule& rule, std::uint32_t width, std::uint32_t height, int orientation = 1);

// Only sizes with both sides above 0 resize a picture; the kit leaves a
// picture as it is for any other.
inline bool IsUsableSize(const NewSize& size) { return size.width > 0 && size.height > 0; }
