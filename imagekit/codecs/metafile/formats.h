// The two record families: reading their headers and playing their
// records through a Player.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "imagekit/codecs/metafile/player.h"

namespace kit::mf {

struct WmfInfo {
    bool placeable = false;
    double left = 0, top = 0, right = 0, bottom = 0;   // placeable bounding box, logical units
    double unitsPerInch = 1440;
    std::size_t recordsOffset = 0;
    std::uint16_t objectCount = 0;
    bool hasWindowExt = false;                         // plain files: first SetWindowExt
    Point windowOrg, windowExt;
};

struct EmfInfo {
    std::int32_t bounds[4] = {0, 0, 0, 0};   // device pixels, inclusive
    std::int32_t frame[4] = {0, 0, 0, 0};    // hundredths of a millimetre, inclusive
    std::int32_t devicePixels[2] = {0, 0};
    std::int32_t deviceMm[2] = {0, 0};
    std::uint16_t handles = 0;
};

bool IsWmf(std::span<const std::uint8_t> data);
bool IsEmf(std::span<const std::uint8_t> data);

bool ReadWmfHeader(std::span<const std::uint8_t> data, WmfInfo& info, std::string& error);
bool ReadEmfHeader(std::span<const std::uint8_t> data, EmfInfo& info, std::string& error);

// Plays every record until the end record, damage, or the record limit.
// Returns false when damage stopped the playback early.
bool PlayWmf(std::span<const std::uint8_t> data, const WmfInfo& info, Player& player);
bool PlayEmf(std::span<const std::uint8_t> data, const EmfInfo& info, Player& player);

} // namespace kit::mf
