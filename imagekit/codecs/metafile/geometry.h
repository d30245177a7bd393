// Plain geometry shared by the metafile player and its cairo canvas. All
// coordinates here are picture pixels unless a name says "logical".
#pragma once

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

namespace kit::mf {

// Cairo keeps coordinates in 24.8 fixed point; anything beyond about 8
// million pixels wraps. Clamping far outside the picture changes nothing
// visible and keeps hostile coordinates from overflowing.
inline constexpr double kCoordLimit = 4.0e6;

inline double ClampCoord(double v)
{
    if (!(v == v))   // NaN
        return 0;
    return v < -kCoordLimit ? -kCoordLimit : (v > kCoordLimit ? kCoordLimit : v);
}

struct Point {
    double x = 0, y = 0;
};

struct Rgb {
    std::uint8_t r = 0, g = 0, b = 0;
    bool operator==(const Rgb&) const = default;
};

// A COLORREF is 0x00BBGGRR; the high byte flags palette forms we render
// by their low bytes.
inline Rgb FromColorRef(std::uint32_t c)
{
    return {std::uint8_t(c), std::uint8_t(c >> 8), std::uint8_t(c >> 16)};
}

// x' = a x + c y + e, y' = b x + d y + f (the order of an EMF XFORM).
struct Affine {
    double a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;

    Point Apply(Point p) const { return {a * p.x + c * p.y + e, b * p.x + d * p.y + f}; }
    Point ApplyLinear(Point p) const { return {a * p.x + c * p.y, b * p.x + d * p.y}; }
    double Det() const { return a * d - b * c; }
    bool AxisAligned() const { return std::fabs(b) < 1e-12 && std::fabs(c) < 1e-12; }
    // Linear scale used for pen widths and font sizes.
    double Scale() const { return std::sqrt(std::fabs(Det())); }
    // this after first: first is applied to the point, then this.
    Affine Then(const Affine& next) const
    {
        return {next.a * a + next.c * b, next.b * a + next.d * b,
                next.a * c + next.c * d, next.b * c + next.d * d,
                next.a * e + next.c * f + next.e, next.b * e + next.d * f + next.f};
    }
    bool Finite() const
    {
        return std::isfinite(a) && std::isfinite(b) && std::isfinite(c) && std::isfinite(d) &&
               std::isfinite(e) && std::isfinite(f);
    }
};

// Figures of lines and cubic Béziers, in picture pixels.
struct Path {
    enum Op : std::uint8_t { kMove, kLine, kCurve, kClose };
    std::vector<Op> ops;
    std::vector<Point> pts;   // one per kMove and kLine, three per kCurve, none per kClose

    bool Empty() const { return ops.empty(); }
    void MoveTo(Point p) { ops.push_back(kMove); pts.push_back(Clamp(p)); }
    void LineTo(Point p)
    {
        if (ops.empty())
            return MoveTo(p);
        ops.push_back(kLine);
        pts.push_back(Clamp(p));
    }
    void CurveTo(Point p1, Point p2, Point p3)
    {
        if (ops.empty())
            MoveTo(p1);
        ops.push_back(kCurve);
        pts.push_back(Clamp(p1));
        pts.push_back(Clamp(p2));
        pts.push_back(Clamp(p3));
    }
    void Close()
    {
        if (!ops.empty() && ops.back() != kClose)
            ops.push_back(kClose);
    }
    void Append(const Path& other)
    {
        ops.insert(ops.end(), other.ops.begin(), other.ops.end());
        pts.insert(pts.end(), other.pts.begin(), other.pts.end());
    }
    void Translate(double dx, double dy)
    {
        for (Point& p : pts)
            p = Clamp({p.x + dx, p.y + dy});
    }

private:
    static Point Clamp(Point p) { return {ClampCoord(p.x), ClampCoord(p.y)}; }
};

// A decoded bitmap: top row first, premultiplied ARGB as cairo wants it.
struct Image {
    int width = 0, height = 0;
    std::vector<std::uint32_t> argb;
};

} // namespace kit::mf
