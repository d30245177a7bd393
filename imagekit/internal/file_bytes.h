// Whole picture files read into memory for the decoders.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>

#include "imagekit/internal/big_buffer.h"

namespace kit {

struct FileCloser {
    // The caller reads errno after a failed read; closing must not change it.
    void operator()(std::FILE* f) const;
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// Opens the file at a program path for a reader that takes it in pieces,
// and gives its length. Null on failure, with errno EFBIG when the file
// holds more than maxBytes.
FilePtr OpenPictureFile(const char* path, std::uint64_t maxBytes, std::uint64_t& length);

// Reads the file at a program path whole, in one buffer sized once from the
// file's length (grown only if the file grows while it is read). False on
// any failure, with errno EFBIG when it holds more than maxBytes.
bool ReadPictureFile(const char* path, ByteBuffer& data, std::uint64_t maxBytes);

} // namespace kit
