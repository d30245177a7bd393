// The one place that talks to cairo: fills, strokes, bitmaps and text in
// picture pixels, for one tile of the picture at a time. A measuring canvas
// draws nothing and only records how far the drawing reaches.
#pragma once

#include <cairo.h>

#include <memory>
#include <string>
#include <vector>

#include "imagekit/codecs/metafile/geometry.h"

namespace kit::mf {

struct Paint {
    enum Kind { Solid, Hatch, Pattern };
    Kind kind = Solid;
    Rgb color;
    int hatch = 0;                          // HS_* style for Hatch
    bool opaqueBackground = false;          // hatch gaps take `background`
    Rgb background{255, 255, 255};
    std::shared_ptr<const Image> pattern;   // for Pattern
    Point origin;                           // brush origin, picture pixels
    cairo_operator_t op = CAIRO_OPERATOR_OVER;
};

struct StrokeStyle {
    Rgb color;
    double width = 1;
    cairo_line_cap_t cap = CAIRO_LINE_CAP_BUTT;
    cairo_line_join_t join = CAIRO_LINE_JOIN_MITER;
    double miterLimit = 10;
    std::vector<double> dashes;             // on, off, ... in pixels; empty for solid
    bool opaqueGaps = false;                // dash gaps take `background`
    Rgb background{255, 255, 255};
    cairo_operator_t op = CAIRO_OPERATOR_OVER;
};

// One step of a clipping region: the inside of `path`, or everything but it.
// The region is the intersection of all steps.
struct ClipItem {
    Path path;
    bool evenOdd = false;
    bool exclude = false;
};
using ClipList = std::vector<ClipItem>;

struct TextStyle {
    std::string family;                     // printable ASCII only
    bool bold = false;
    bool italic = false;
    double size = 16;                       // em size in pixels
    Rgb color;
};

struct TextMetrics {
    double advance = 0, ascent = 0, descent = 0;
};

class Canvas {
public:
    // Draws into a white tile covering picture pixels [x0, x0+w) x [y0, y0+h).
    Canvas(int x0, int y0, int w, int h);
    // Draws nothing; Bounds() reports the extent of what was drawn.
    Canvas();
    ~Canvas();
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;

    // False once cairo has failed (allocation or a state it rejects); the
    // player stops there and keeps what was drawn.
    bool Ok() const;
    bool Measuring() const { return m_measuring; }

    void SetClip(std::shared_ptr<const ClipList> clip);
    void Fill(const Path& path, const Paint& paint, bool evenOdd);
    void Stroke(const Path& path, const StrokeStyle& style);
    // Maps the source rectangle (sx, sy, sw, sh) of `image` onto the
    // parallelogram p0, p0 + (pw - p0), p0 + (ph - p0).
    void DrawImage(const Image& image, double sx, double sy, double sw, double sh,
                   Point p0, Point pw, Point ph, cairo_operator_t op);
    TextMetrics Measure(const TextStyle& style, const std::string& utf8);
    // `angle` in radians, clockwise on the picture (y grows downwards).
    void ShowText(const TextStyle& style, Point origin, double angle, const std::string& utf8);

    // Tile pixels, cairo RGB24 (0x00RRGGBB per pixel), row after row.
    const unsigned char* Pixels();
    int Stride() const;

    bool HasBounds() const { return m_hasBounds; }
    // Measuring: the pixels the drawing would paint within a picture of
    // `width` x `height` (SetPicture), counted per operation from its
    // extent (a stroke from its length where that is less), overlaps
    // counted again.
    void SetPicture(double width, double height)
    {
        m_pictureW = width;
        m_pictureH = height;
    }
    double PaintedPixels() const { return m_painted; }
    double MinX() const { return m_minX; }
    double MinY() const { return m_minY; }
    double MaxX() const { return m_maxX; }
    double MaxY() const { return m_maxY; }

private:
    void ApplyClip();
    void SetPath(const Path& path, double offset);
    bool SetPaint(const Paint& paint);
    void AddBounds(Point p, double margin = 0);
    void AddBounds(const Path& path, double margin);
    // The extent [minX, maxX] x [minY, maxY] within the picture, or at most
    // `cap` pixels of it, added to the painted pixels.
    void AddPainted(double minX, double minY, double maxX, double maxY, double cap = -1);
    void AddPainted(const Path& path, double margin, double cap = -1);

    cairo_surface_t* m_surface = nullptr;
    cairo_t* m_cr = nullptr;
    bool m_measuring = false;
    std::shared_ptr<const ClipList> m_wantedClip;
    std::shared_ptr<const ClipList> m_appliedClip;
    bool m_hasBounds = false;
    double m_minX = 0, m_minY = 0, m_maxX = 0, m_maxY = 0;
    double m_pictureW = 0, m_pictureH = 0;
    double m_painted = 0;
};

} // namespace kit::mf
