// Whole picture files read into memory for the decoders.
#pragma once

#include <cstdint>

#include "imagekit/internal/big_buffer.h"

namespace kit {

// Reads the file at a program path whole, in one buffer sized once from the
// file's length (grown only if the file grows while it is read). False on
// any failure, with errno EFBIG when it holds more than maxBytes.
bool ReadPictureFile(const char* path, ByteBuffer& data, std::uint64_t maxBytes);

} // namespace kit
