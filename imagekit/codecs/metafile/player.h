// The device context that WMF and EMF records drive: objects, mapping,
// clipping, paths and the drawing operations, in the terms of the records
// (logical coordinates), turned into picture pixels for the canvas.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "imagekit/codecs/metafile/canvas.h"
#include "imagekit/codecs/metafile/gdi_constants.h"
#include "imagekit/codecs/metafile/geometry.h"

namespace kit::mf {

struct PenObject {
    std::uint32_t style = 0;        // PS_* style, end cap, join and type bits
    double width = 0;               // logical units; 0 is one pixel
    bool cosmetic = false;          // always one pixel (ExtCreatePen cosmetic)
    Rgb color;
    std::vector<double> userDashes; // PS_USERSTYLE, logical units
};

struct BrushObject {
    std::uint32_t style = 0;        // BS_* style
    Rgb color{255, 255, 255};
    std::uint32_t hatch = 0;
    std::shared_ptr<const Image> pattern;
};

struct FontObject {
    double height = 0;              // logical units; < 0 em height, > 0 cell height
    double escapement = 0;          // tenths of a degree, anticlockwise
    int weight = 400;
    bool italic = false, underline = false, strikeOut = false;
    std::string face;               // printable ASCII
};

struct RegionRect {
    double left, top, right, bottom;
};

struct RegionObject {
    std::vector<RegionRect> rects;
};

// Palettes and device-dependent bitmaps hold a slot but draw nothing here.
struct OtherObject {};

using GdiObject = std::variant<std::monostate, PenObject, BrushObject, FontObject, RegionObject, OtherObject>;

// Objects a metafile may hold at once; the header fields are 16-bit anyway.
inline constexpr std::size_t kMaxObjects = 65536;
// SaveDC levels kept; deeper saves are ignored, so an endless run of them
// cannot grow memory.
inline constexpr std::size_t kMaxSaveDepth = 1024;
// Clip steps kept per state; a region cut by more rectangles than this is
// already degenerate.
inline constexpr std::size_t kMaxClipItems = 64;
// Characters drawn from one text record.
inline constexpr std::size_t kMaxTextChars = 8192;

enum ClipMode { kRgnAnd = 1, kRgnOr = 2, kRgnXor = 3, kRgnDiff = 4, kRgnCopy = 5 };

class Player {
public:
    enum class Family { Wmf, Emf };

    Player(Canvas& canvas, Family family);

    bool Ok() const { return m_canvas.Ok(); }
    Family Kind() const { return m_family; }

    // Setting up the output: for WMF the window maps onto the viewport,
    // which is the picture; for EMF the reference device maps onto the
    // picture through `fit`.
    void SetViewport(double width, double height);
    void SetInitialWindow(double orgX, double orgY, double extX, double extY);
    void SetFit(const Affine& deviceToPicture) { m_fit = deviceToPicture; }
    void SetDeviceResolution(double pixelsPerMmX, double pixelsPerMmY);
    void SetObjectTableSize(std::size_t count);

    // Objects.
    void CreateObject(GdiObject object);                       // WMF: first free slot
    void SetObject(std::uint32_t index, GdiObject object);     // EMF: given slot
    void SelectObject(std::uint32_t index);
    void SelectStockObject(std::uint32_t stock);
    void DeleteObject(std::uint32_t index);
    const GdiObject* Object(std::uint32_t index) const;

    // State.
    void SetMapMode(int mode);
    void SetWindowOrg(double x, double y);
    void SetWindowExt(double x, double y);
    void SetViewportOrg(double x, double y);
    void SetViewportExt(double x, double y);
    void OffsetWindowOrg(double dx, double dy);
    void OffsetViewportOrg(double dx, double dy);
    void ScaleWindowExt(double xNum, double xDenom, double yNum, double yDenom);
    void ScaleViewportExt(double xNum, double xDenom, double yNum, double yDenom);
    void SetWorldTransform(const Affine& xform);
    void ModifyWorldTransform(const Affine& xform, std::uint32_t mode);
    void SetBkColor(Rgb c) { m_dc.bkColor = c; }
    void SetBkMode(int mode) { m_dc.bkMode = mode; }
    void SetTextColor(Rgb c) { m_dc.textColor = c; }
    void SetTextAlign(std::uint32_t align) { m_dc.textAlign = align; }
    void SetPolyFillMode(int mode) { m_dc.polyFillMode = mode; }
    void SetRop2(int rop) { m_dc.rop2 = rop; }
    void SetArcDirection(int dir) { m_dc.arcDirection = dir; }
    void SetMiterLimit(double limit) { m_dc.miterLimit = limit; }
    void SetBrushOrg(double x, double y) { m_dc.brushOrg = {x, y}; }
    void SaveDC();
    void RestoreDC(std::int32_t which);

    // Clipping.
    void IntersectClipRect(double l, double t, double r, double b);
    void ExcludeClipRect(double l, double t, double r, double b);
    void OffsetClipRgn(double dx, double dy);
    // `deviceUnits`: EMF regions are in reference-device pixels.
    void SelectClipRegion(const RegionObject* region, int mode, bool deviceUnits);
    void SelectClipPath(int mode);

    // Lines and shapes, logical coordinates.
    void MoveTo(Point p);
    void LineTo(Point p);
    void Polyline(std::span<const Point> pts);
    void PolylineTo(std::span<const Point> pts);
    void PolyBezier(std::span<const Point> pts);
    void PolyBezierTo(std::span<const Point> pts);
    void PolyDraw(std::span<const Point> pts, std::span<const std::uint8_t> types);
    void Polygon(std::span<const Point> pts);
    void PolyPolygon(std::span<const Point> pts, std::span<const std::uint32_t> counts);
    void PolyPolyline(std::span<const Point> pts, std::span<const std::uint32_t> counts);
    void Rectangle(double l, double t, double r, double b);
    void RoundRect(double l, double t, double r, double b, double w, double h);
    void Ellipse(double l, double t, double r, double b);
    enum class ArcKind { Arc, ArcTo, Chord, Pie };
    void Arc(ArcKind kind, double l, double t, double r, double b, Point start, Point end);
    void AngleArc(Point center, double radius, double startDeg, double sweepDeg);
    void SetPixel(Point p, Rgb c);

    // Paths.
    void BeginPath();
    void EndPath() { m_inPath = false; }
    void AbortPath();
    void CloseFigure();
    void FillPath();
    void StrokePath();
    void StrokeAndFillPath();

    // Regions drawn with a brush (`brush` null: the selected one).
    void FillRegion(const RegionObject& region, const BrushObject* brush, bool deviceUnits);
    void FrameRegion(const RegionObject& region, const BrushObject& brush, double w, double h, bool deviceUnits);
    void InvertRegion(const RegionObject& region, bool deviceUnits);

    // Text: `dx` (logical advances) may be empty; `rect` (l, t, r, b) is
    // filled or clips as `options` say (kEtoOpaque, kEtoClipped).
    void Text(Point ref, const std::u32string& text, std::span<const double> dx, std::uint32_t options,
              const RegionRect* rect);

    // Bitmaps. Source rectangles count in the bitmap's own coordinates
    // (from its lower left corner when stored bottom up).
    void StretchBlt(double x, double y, double w, double h, const Image* image, bool bottomUp, double sx,
                    double sy, double sw, double sh, std::uint32_t rop);
    void AlphaBlend(double x, double y, double w, double h, Image image, bool bottomUp, double sx, double sy,
                    double sw, double sh, std::uint32_t blend);
    void PatBlt(double x, double y, double w, double h, std::uint32_t rop);

    // Limits what pattern brushes may hold in memory at once.
    bool ReservePatternPixels(std::uint64_t pixels);

private:
    struct DcState {
        int mapMode = kMmText;
        Point windowOrg, viewportOrg;
        Point windowExt{1, 1}, viewportExt{1, 1};
        Affine world;
        PenObject pen;
        BrushObject brush;
        FontObject font;
        Rgb textColor{0, 0, 0};
        Rgb bkColor{255, 255, 255};
        int bkMode = kBkOpaque;
        std::uint32_t textAlign = 0;
        int polyFillMode = kFillAlternate;
        int rop2 = kR2CopyPen;
        int arcDirection = kArcCounterClockwise;
        double miterLimit = 10;
        Point position;          // current position, logical
        Point brushOrg;
        std::shared_ptr<const ClipList> clip;   // null: no clipping
    };

    // Unit box (-1..1 on both axes) mapped onto a shape's bounding box.
    struct BoxMap {
        Point c, u, v;
        Point At(double a, double b) const { return {c.x + a * u.x + b * v.x, c.y + a * u.y + b * v.y}; }
    };

    Affine Transform() const;
    Point Map(Point p) const { return Transform().Apply(p); }
    bool Drawable(const Affine& t) const;
    bool MapBox(double l, double t, double r, double b, BoxMap& box) const;
    static void AppendArc(Path& path, const BoxMap& box, double cx, double cy, double rx, double ry, double t0,
                          double sweep, bool connect);
    double ArcParameter(const BoxMap& box, Point devicePoint) const;
    bool ClockwiseSweep(const BoxMap& box) const;

    // Fills with the brush and strokes with the pen, or adds the outline
    // to the path being recorded.
    void Emit(Path outline, bool fill, bool stroke, bool continues = false);
    void PolyPoly(std::span<const Point> pts, std::span<const std::uint32_t> counts, bool polygons);
    void FillWith(const Path& path, const BrushObject& brush);
    void StrokeWithPen(const Path& path);
    bool RopColour(Rgb& color, cairo_operator_t& op) const;
    void PushClip(ClipItem item, int mode);
    Path RegionPath(const RegionObject& region, bool deviceUnits) const;
    Path RectPath(double l, double t, double r, double b) const;
    void FillDevice(const Path& path, Rgb color, cairo_operator_t op);

    // One line of text laid out on the picture: its glyphs, their advances
    // (empty: the font's own), its extent and where its baseline runs.
    struct TextRun {
        std::vector<std::string> glyphs;
        std::string whole;
        std::vector<double> advances;
        double width = 0;
        TextMetrics metrics;
        Point origin, dir, down;   // start of the baseline, along it, and below it
        Point At(double a, double b) const { return {origin.x + a * dir.x + b * down.x, origin.y + a * dir.y + b * down.y}; }
        Path Band(double a, double b, double top, double bottom) const;
    };
    bool TextFont(const Affine& m, TextStyle& style) const;
    double TextAngle(const Affine& m) const;
    TextRun LayOutText(const Affine& m, Point ref, const std::u32string& text, std::span<const double> dx,
                       const TextStyle& style, double angle);
    void DrawText(const TextRun& run, const TextStyle& style, double angle);

    Canvas& m_canvas;
    Family m_family;
    Affine m_fit;
    double m_pxPerMmX = 96 / 25.4, m_pxPerMmY = 96 / 25.4;
    DcState m_dc;
    std::vector<DcState> m_saved;
    std::vector<GdiObject> m_objects;
    bool m_inPath = false;
    Path m_path;             // picture pixels
    std::uint64_t m_patternPixels = 0;
};

} // namespace kit::mf
