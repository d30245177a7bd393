// The HEVC decoder libheif uses for HEIC pictures: libde265, as libheif's
// own plugin runs it, but with as many worker threads as the picture's
// share of the machine (libheif's plugin gives it one, so a picture that is
// one HEVC frame, not a grid of tiles, decodes on a single core).
#pragma once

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

} // namespace kit
