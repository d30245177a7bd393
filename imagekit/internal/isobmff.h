// The boxes of ISO base media files (HEIF, AVIF), read through a
// bounds-checked reader: the readers look at a container's boxes before
// handing it to its library.
#pragma once

#include <cstdint>
#include <span>

#include "imagekit/internal/byte_reader.h"

namespace kit::isobmff {

constexpr std::uint32_t FourCc(const char (&s)[5])
{
    return std::uint32_t(std::uint8_t(s[0])) << 24 | std::uint32_t(std::uint8_t(s[1])) << 16
           | std::uint32_t(std::uint8_t(s[2])) << 8 | std::uint8_t(s[3]);
}

inline std::uint16_t Be16(ByteReader& r)
{
    const std::uint16_t hi = r.U8();
    return std::uint16_t(hi << 8 | r.U8());
}

// The next box: a 32-bit size (1: a 64-bit one follows; 0: to the end)
// and a four-character type; false at the end or on a damaged box.
inline bool NextBox(ByteReader& r, std::uint32_t& type, std::span<const std::uint8_t>& body)
{
    if (r.Remaining() < 8)
        return false;
    std::uint64_t size = r.Be32();
    type = r.Be32();
    std::size_t header = 8;
    if (size == 1) {
        size = (std::uint64_t(r.Be32()) << 32) | r.Be32();
        header = 16;
    } else if (size == 0) {
        size = r.Remaining() + header;
    }
    if (!r.Ok() || size < header)
        return false;
    return r.Bytes(size - header, body);
}

// The body of the first box of type `wanted` among `data`'s boxes, or an
// empty span.
inline std::span<const std::uint8_t> FindBox(std::span<const std::uint8_t> data, std::uint32_t wanted)
{
    ByteReader r(data);
    std::uint32_t type = 0;
    std::span<const std::uint8_t> body;
    while (NextBox(r, type, body))
        if (type == wanted)
            return body;
    return {};
}

} // namespace kit::isobmff
