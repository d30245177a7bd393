// Pixels for the screen in a plain buffer: the kit draws pictures into it
// and the window layer shows it, so the kit knows nothing of any window
// system and the window layer nothing of the kit.
#pragma once

#include <cstdint>
#include <vector>

class CPixelBuffer {
public:
    // width x height transparent pixels; false, and empty, for a size
    // below 1 or beyond memory.
    bool Create(int width, int height);
    void Clear();

    int Width() const { return m_width; }
    int Height() const { return m_height; }
    // Rows top first, each pixel 0xAARRGGBB with alpha not premultiplied;
    // null when empty.
    const std::uint32_t* Pixels() const { return m_pixels.empty() ? nullptr : m_pixels.data(); }
    std::uint32_t* Pixels() { return m_pixels.empty() ? nullptr : m_pixels.data(); }
    std::uint32_t& At(int x, int y) { return m_pixels[std::size_t(y) * std::size_t(m_width) + std::size_t(x)]; }
    std::uint32_t At(int x, int y) const { return m_pixels[std::size_t(y) * std::size_t(m_width) + std::size_t(x)]; }

private:
    int m_width = 0;
    int m_height = 0;
    std::vector<std::uint32_t> m_pixels;
};
