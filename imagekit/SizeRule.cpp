#include "imagekit/SizeRule.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace {

// trunc into an int, or 0 where the cast would be undefined.
int TruncToInt(double value)
{
    if (!std::isfinite(value))
        return 0;
    const double cut = std::trunc(value);
    if (cut < double(INT_MIN) || cut > double(INT_MAX))
        return 0;
    return static_cast<int>(cut);
}

// The side that meets the box first is the box's, the other follows in
// proportion as for a fixed width or height. Which side that is comes from
// integers, so a square picture in a square box is never decided by a
// rounding bit.
NewSize FitInBox(int boxWidth, int boxHeight, std::uint32_t width, std::uint32_t height)
{
    if (boxWidth <= 0 || boxHeight <= 0 || width == 0 || height == 0)
        return {0, 0};
    const double w = width, h = height;
    const bool widthMeets = std::uint64_t(boxWidth) * height <= std::uint64_t(boxHeight) * width;
    NewSize size = widthMeets ? NewSize{boxWidth, TruncToInt(h * boxWidth / w)}
                              : NewSize{TruncToInt(w * boxHeight / h), boxHeight};
    size.width = std::max(size.width, 1);
    size.height = std::max(size.height, 1);
    return size;
}

} // namespace

NewSize ComputeNewSize(const SizeRule& rule, std::uint32_t width, std::uint32_t height, int orientation)
{
    const NewSize size = ComputeRuleSize(rule, width, height, orientation);
    // Never larger: a size that would enlarge either side is the picture's own.
    if (rule.neverEnlarge && IsUsableSize(size) && (std::uint32_t(size.width) > width || std::uint32_t(size.height) > height))
        return {int(width), int(height)};
    return size;
}

NewSize ComputeRuleSize(const SizeRule& rule, std::uint32_t width, std::uint32_t height, int orientation)
{
    // A picture stored on its side: the rule is taken of the picture as
    // seen, and the size that gives is turned back to the stored sides.
    if (rule.upright && orientation >= 5 && orientation <= 8) {
        SizeRule seen = rule;
        seen.upright = false;
        const NewSize size = ComputeRuleSize(seen, height, width);
        return {size.height, size.width};
    }
    const double w = width, h = height;
    switch (rule.kind) {
    case SizeKind::FixedWidth:
        return {rule.widthPixel, TruncToInt(h * rule.widthPixel / w)};
    case SizeKind::FixedHeight:
        return {TruncToInt(w * rule.heightPixel / h), rule.heightPixel};
    case SizeKind::Fit:
        return FitInBox(rule.widthPixel, rule.heightPixel, width, height);
    case SizeKind::Exact:
        return {rule.widthPixel, rule.heightPixel};
    case SizeKind::Percent:
        break;
    }
    // The side times the percentage, then times 0.01 rather than divided by
    // 100: the two can differ in the last bit, and so in the cut.
    return {TruncToInt(w * rule.percent * 0.01), TruncToInt(h * rule.percent * 0.01)};
}
