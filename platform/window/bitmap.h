// An off-screen picture that is drawn once and shown on many paints, such
// as a reduced copy of a large picture.
#pragma once

#include <cstdint>
#include <memory>

class QImage;

namespace plat {

class CPaintDC;

// Holds device pixels; it is shown at the size they make on a screen of its
// device ratio (device pixels per logical one). Empty until created.
class CBitmap {
public:
    CBitmap();
    ~CBitmap();
    CBitmap(CBitmap&&) noexcept;
    CBitmap& operator=(CBitmap&&) noexcept;

    // A transparent bitmap of width by height device pixels; false, and
    // empty, when there is no memory for it.
    bool Create(int width, int height);
    void Clear();
    int Width() const;    // 0 when empty
    int Height() const;
    double DeviceRatio() const;
    void SetDeviceRatio(double ratio);

    // Takes width x height pixels, top row first, each 0xAARRGGBB with alpha
    // not premultiplied (what the image kit draws into its buffers); false,
    // and empty, when there is no memory for them.
    bool SetPixels(const std::uint32_t* argb, int width, int height);
    void Mirror(bool horizontally, bool vertically);
    void TurnClockwise(int quarters);

    // Shows the bitmap in a paint handler with its top-left corner at a
    // point in logical coordinates.
    void ShowAt(CPaintDC& dc, double x, double y) const;

private:
    std::unique_ptr<QImage> m_image;   // null when empty
};

} // namespace plat
