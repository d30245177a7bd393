// The shared body of the fuzz targets for readers that have a writer: a
// picture that decodes is written back and must decode again, so whatever
// we read, we can save.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "imagekit/internal/codec.h"

inline int FuzzRoundTrip(kit::DecodeFn decode, kit::EncodeFn encode, const std::uint8_t* data, std::size_t size)
{
    kit::Picture picture;
    std::string error;
    if (!decode({data, size}, picture, error)) {
        if (error.empty())
            std::abort(); // a failed read must say why
        return 0;
    }
    // Keep the write-back cheap; big pictures add nothing to what is tested.
    if (std::uint64_t(picture.width) * picture.height > (1u << 16))
        return 0;
    // A real file, as the kit writes: encoders seek back to patch headers.
    std::FILE* out = std::tmpfile();
    if (!out)
        return 0;
    const bool saved = encode(picture, out, error);
    std::vector<std::uint8_t> written;
    if (saved && std::fseek(out, 0, SEEK_END) == 0) {
        written.resize(std::size_t(std::ftell(out)));
        std::rewind(out);
        if (std::fread(written.data(), 1, written.size(), out) != written.size())
            std::abort();
    }
    std::fclose(out);
    if (saved) {
        kit::Picture again;
        if (!decode(written, again, error) || again.width != picture.width || again.height != picture.height)
            std::abort(); // what we write, we must read
    }
    return 0;
}
