// What the image kit needs of a screen device: the platform layer implements
// it over its painter, so the kit itself stays free of any window system.
#pragma once

#include <cstdint>

class CDrawSurface {
public:
    virtual ~CDrawSurface() = default;

    // The part of the device that painting can reach, in device pixels.
    // The kit renders only that part of a stretched picture.
    virtual void GetClipBox(int& x, int& y, int& width, int& height) const = 0;

    // Draws width x height pixels given as top-down rows of 0xAARRGGBB
    // (alpha not premultiplied) at (x, y), blending by alpha.
    virtual void DrawArgb(const std::uint32_t* pixels, int width, int height, int x, int y) = 0;
};
