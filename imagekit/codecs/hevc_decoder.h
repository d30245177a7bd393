// The HEVC decoder libheif uses for HEIC pictures: libde265, as libheif's
// own plugin runs it, but with as many worker threads as the picture's
// share of the machine (libheif's plugin gives it one, so a picture that is
// one HEVC frame, not a grid of tiles, decodes on a single core).
#pragma once

#include <cstdint>
#include <vector>

namespace kit {

// Makes libheif prefer this decoder for HEVC; once per process, any thread,
// and before any other use of libheif (plugins are not registered safely
// while another thread decodes).
void UseSharedHevcDecoder();

// The worker threads each HEVC decoder started on the calling thread runs
// with, for the scope's life (at least 1). Decoders libheif starts on
// threads of its own (one per tile of a grid) run with one, as they would
// with libheif's own plugin: those tiles are decoded side by side already.
class HevcThreadScope {
public:
    explicit HevcThreadScope(int threads);
    ~HevcThreadScope();
    HevcThreadScope(const HevcThreadScope&) = delete;
    HevcThreadScope& operator=(const HevcThreadScope&) = delete;

    // The worker threads for a decoder started on the calling thread now.
    static int Current();

private:
    int m_previous;
};

// The planes of one 8-bit picture as its HEVC stream holds them, rows
// packed: Y, then Cb and Cr unless grey.
struct HevcPlanes {
    bool taken = false;
    int chroma = -1;   // HEVC's chroma_format_idc: 0 grey, 1 4:2:0, 2 4:2:2, 3 4:4:4
    int width[3] = {}, height[3] = {};
    std::vector<std::uint8_t> plane[3];
};

// For the scope's life, the first HEVC decoder started on the calling
// thread hands its 8-bit picture to `planes` instead of to libheif, and the
// decode then fails in libheif: a caller that takes the picture as the
// stream holds it (no transformation to apply, no alpha) skips libheif's
// conversion of the whole picture, which libheif makes even to the
// stream's own layout.
class HevcTakeScope {
public:
    explicit HevcTakeScope(HevcPlanes& planes);
    ~HevcTakeScope();
    HevcTakeScope(const HevcTakeScope&) = delete;
    HevcTakeScope& operator=(const HevcTakeScope&) = delete;

private:
    HevcPlanes* m_previous;
};

} // namespace kit
