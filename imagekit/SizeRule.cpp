#include "imagekit/SizeRule.h"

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

} // namespace

NewSize ComputeNewSize(const SizeRule& rule, std::uint32_t width, std::uint32_t height)
{
    const NewSize size = ComputeRuleSize(rule, width, height);
    // Never larger: a size that would enlarge either side is the picture's own.
    if (rule.neverEnlarge && IsUsableSize(size) && (std::uint32_t(size.width) > width || std::uint32_t(size.height) > height))
        return {int(width), int(height)};
    return size;
}

NewSize ComputeRuleSize(const SizeRule& rule, std::uint32_t width, std::uint32_t height)
{
    const double w = width, h = height;
    switch (rule.kind) {
    case SizeKind::FixedWidth:
        return {rule.widthPixel, TruncToInt(h * rule.widthPixel / w)};
    case SizeKind::FixedHeight:
        return {TruncToInt(w * rule.heightPixel / h), rule.heightPixel};
    case SizeKind::Exact:
        return {rule.widthPixel, rule.heightPixel};
    case SizeKind::Percent:
        break;
    }
    // The side times the percentage, then times 0.01 rather than divided by
    // 100: the two can differ in the last bit, and so in the cut.
    return {TruncToInt(w * rule.percent * 0.01), TruncToInt(h * rule.percent * 0.01)};
}
