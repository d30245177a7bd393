// What loading one picture of a job may hold in memory at its peak, told
// from the file's header before the picture is admitted, and how much the
// job may hold at once.
#pragma once

#include <cstdint>
#include <string>

#include "imagekit/ImageFormat.h"
#include "imagekit/SizeRule.h"

// Bytes the load of the picture at `hostPath` (read as `format`) and its
// resized result may hold at their peak: the whole decoded picture where
// the kit loads it whole, only the rows in flight and the result where it
// streams (a baseline JPEG or a non-interlaced PNG made smaller both ways),
// and the file's bytes where the reader holds them whole (all but JPEG's
// and PNG's).
// A streamed TIFF also holds the strips its reader decodes side by side, as
// many as `share` (the most workers of the pool the picture may get) within
// the reader's limit.
// A header the estimate cannot read counts by the file's size; a file that
// cannot be opened counts 0, as it fails at once.
std::uint64_t EstimateDecodeCost(const std::string& hostPath, ImageFormat format, const SizeRule& rule,
                                 int share = 1);

// How many bytes the job's pictures may hold at once: half of what the
// system has available (MemAvailable), or of the room the cgroup's limit
// leaves, whichever is less, and never more than kJobMemoryCap.
std::uint64_t JobMemoryBudget();
inline constexpr std::uint64_t kJobMemoryCap = std::uint64_t(1) << 30;
