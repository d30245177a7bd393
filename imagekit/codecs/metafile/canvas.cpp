/*
 * Renders metafile drawing calls with cairo onto a white RGB24 image surface, or, when built with
 * the no-argument constructor, only measures them, growing a bounding box and an estimate of
 * painted area instead of drawing. Fill, Stroke, DrawImage and ShowText first drop empty input,
 * then branch on m_measuring. In drawing mode they apply the pending clip, set the source, build
 * the cairo path with SetPath, and reset the operator to OVER afterwards. SetClip only records the
 * wanted clip; it takes effect at the next drawing call. Pixels and Stride expose the finished
 * surface.
 */
#include "imagekit/codecs/metafile/canvas.h"

#include <algorithm>
#include <cmath>

#include "imagekit/codecs/metafile/gdi_constants.h"

namespace kit::mf {

namespace {

// Text above this em size goes through glyph outlines: cairo would
// otherwise rasterise and cache every glyph as one huge bitmap.
constexpr double kLargestBitmapText = 256;

// A dashed stroke costs one segment per dash; beyond this many dashes the
// line is drawn solid rather than spending seconds on invisible detail.
constexpr double kMaxDashes = 200000;

// Cairo takes channels in 0..1, so 128 becomes about 0.502.
void SetRgb(cairo_t* cr, Rgb c)
{
    cairo_set_source_rgb(cr, c.r / 255.0, c.g / 255.0, c.b / 255.0);
}

// Packs a native ARGB32 pixel with alpha 255, where premultiplied and straight values agree; pure
// red gives 0xFFFF0000.
std::uint32_t Opaque(Rgb c)
{
    return 0xFF000000u | (std::uint32_t(c.r) << 16) | (std::uint32_t(c.g) << 8) | c.b;
}

// The 8 x 8 cell of a hatch brush, repeated from the brush origin.
cairo_surface_t* HatchCell(const Paint& paint)
{
    // A failed creation still returns an error surface, which the caller detects by its status and
    // destroys.
    cairo_surface_t* cell = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 8, 8);
    if (cairo_surface_status(cell) != CAIRO_STATUS_SUCCESS)
        return cell;
    // Flushing before writing through the data pointer, and marking dirty afterwards, keeps cairo
    // in step with the direct writes.
    cairo_surface_flush(cell);
    unsigned char* data = cairo_image_surface_get_data(cell);
    int stride = cairo_image_surface_get_stride(cell);
    std::uint32_t ink = Opaque(paint.color);
    // Without an opaque background the gaps stay fully transparent, so what lies beneath shows
    // through.
    std::uint32_t gap = paint.opaqueBackground ? Opaque(paint.background) : 0;
    for (int y = 0; y < 8; ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(data + y * stride);
        for (int x = 0; x < 8; ++x) {
            // Row 0, column 0 and the two diagonals give one line per 8 pixels once the cell
            // repeats; x = 2, y = 5 lies on the backward diagonal because 2 + 5 = 7.
            bool horizontal = y == 0, vertical = x == 0;
            bool forward = x == y, backward = x + y == 7;   // "\" and "/"
            bool on = false;
            switch (paint.hatch) {
            case kHsHorizontal: on = horizontal; break;
            case kHsVertical: on = vertical; break;
            case kHsForwardDiagonal: on = forward; break;
            case kHsBackwardDiagonal: on = backward; break;
            case kHsCross: on = horizontal || vertical; break;
            default: on = forward || backward; break;   // a diagonal cross
            }
            row[x] = on ? ink : gap;
        }
    }
    cairo_surface_mark_dirty(cell);
    return cell;
}

// Cairo borrows image.argb without copying, so the Image must outlive the surface; rows are taken
// to be width * 4 bytes apart.
cairo_surface_t* WrapImage(const Image& image)
{
    return cairo_image_surface_create_for_data(
        reinterpret_cast<unsigned char*>(const_cast<std::uint32_t*>(image.argb.data())),
        CAIRO_FORMAT_ARGB32, image.width, image.height, image.width * 4);
}

// Straight distances between consecutive points, curve control points included; a move only resets
// the last point and a close adds nothing. Move (0,0), line (3,4) gives 5.
double PathLength(const Path& path)
{
    double length = 0;
    Point last;
    std::size_t k = 0;
    for (Path::Op op : path.ops) {
        // Points used by each op (3 for a curve, none for a close, 1 otherwise), keeping k in step
        // with pts.
        int n = op == Path::kCurve ? 3 : (op == Path::kClose ? 0 : 1);
        for (int i = 0; i < n; ++i, ++k) {
            if (op != Path::kMove)
                length += std::hypot(path.pts[k].x - last.x, path.pts[k].y - last.y);
            last = path.pts[k];
        }
    }
    return length;
}

// The length of a path's outline, its curves by their control polygons
// (never shorter than the curve).
double OutlineLength(const Path& path)
{
    // Unlike PathLength, a close adds the way back to the subpath start: move (0,0), line (3,0),
    // line (3,4), close gives 3 + 4 + 5 = 12.
    double length = 0;
    std::size_t k = 0;
    Point at{}, start{};
    auto to = [&](Point p) {
        length += std::hypot(p.x - at.x, p.y - at.y);
        at = p;
    };
    for (Path::Op op : path.ops) {
        const Point* p = path.pts.data() + k;
        switch (op) {
        case Path::kMove:
            at = start = p[0];
            k += 1;
            break;
        case Path::kLine:
            to(p[0]);
            k += 1;
            break;
        case Path::kCurve:
            to(p[0]);
            to(p[1]);
            to(p[2]);
            k += 3;
            break;
        case Path::kClose:
            to(start);
            break;
        }
    }
    return length;
}

} // namespace

Canvas::Canvas(int x0, int y0, int w, int h)
{
    // The surface covers w by h pixels; painting white first and then translating by (-x0, -y0)
    // puts picture point (x0, y0) at pixel (0, 0).
    m_surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
    m_cr = cairo_create(m_surface);
    cairo_set_source_rgb(m_cr, 1, 1, 1);
    cairo_paint(m_cr);
    cairo_translate(m_cr, -x0, -y0);
}

Canvas::Canvas() : m_measuring(true)
{
    // Text metrics still need a cairo context.
    m_surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 1, 1);
    m_cr = cairo_create(m_surface);
}

Canvas::~Canvas()
{
    cairo_destroy(m_cr);
    cairo_surface_destroy(m_surface);
}

bool Canvas::Ok() const
{
    // Cairo errors are sticky, so one check of both objects covers every earlier call.
    return cairo_status(m_cr) == CAIRO_STATUS_SUCCESS &&
           cairo_surface_status(m_surface) == CAIRO_STATUS_SUCCESS;
}

void Canvas::SetClip(std::shared_ptr<const ClipList> clip)
{
    m_wantedClip = std::move(clip);
}

void Canvas::ApplyClip()
{
    // Lists are compared by pointer, not contents: an unchanged list is not re-clipped, and a
    // changed clip needs a new ClipList object.
    if (m_wantedClip == m_appliedClip)
        return;
    m_appliedClip = m_wantedClip;
    cairo_reset_clip(m_cr);
    if (!m_appliedClip)
        return;
    // Each item narrows the clip further, so the result is the intersection of all items.
    for (const ClipItem& item : *m_appliedClip) {
        SetPath(item.path, 0);
        if (item.exclude) {
            // The path inside a square reaching past kCoordLimit on every side, filled even-odd,
            // leaves only the area outside the path.
            double far = kCoordLimit + 1;
            cairo_rectangle(m_cr, -far, -far, 2 * far, 2 * far);
            cairo_set_fill_rule(m_cr, CAIRO_FILL_RULE_EVEN_ODD);
        } else {
            cairo_set_fill_rule(m_cr, item.evenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
        }
        cairo_clip(m_cr);
    }
}

// Every point is shifted by offset; strokes pass 0.5 to centre on pixels.
void Canvas::SetPath(const Path& path, double offset)
{
    cairo_new_path(m_cr);
    std::size_t k = 0;
    for (Path::Op op : path.ops) {
        const Point* p = path.pts.data() + k;
        switch (op) {
        case Path::kMove:
            cairo_move_to(m_cr, p[0].x + offset, p[0].y + offset);
            k += 1;
            break;
        case Path::kLine:
            cairo_line_to(m_cr, p[0].x + offset, p[0].y + offset);
            k += 1;
            break;
        case Path::kCurve:
            cairo_curve_to(m_cr, p[0].x + offset, p[0].y + offset, p[1].x + offset, p[1].y + offset,
                           p[2].x + offset, p[2].y + offset);
            k += 3;
            break;
        case Path::kClose:
            cairo_close_path(m_cr);
            break;
        }
    }
}

void Canvas::AddBounds(Point p, double margin)
{
    // The first point seeds the box before the margin widens it: (10,10) with margin 2 gives 8..12
    // on both axes.
    if (!m_hasBounds) {
        m_minX = m_maxX = p.x;
        m_minY = m_maxY = p.y;
        m_hasBounds = true;
    }
    m_minX = std::min(m_minX, p.x - margin);
    m_maxX = std::max(m_maxX, p.x + margin);
    m_minY = std::min(m_minY, p.y - margin);
    m_maxY = std::max(m_maxY, p.y + margin);
}

void Canvas::AddBounds(const Path& path, double margin)
{
    for (const Point& p : path.pts)
        AddBounds(p, margin);
}

void Canvas::AddPainted(double minX, double minY, double maxX, double maxY, double cap)
{
    // The box is cut to the picture; one with no width or height inside it adds nothing.
    const double w = std::min(maxX, m_pictureW) - std::max(minX, 0.0);
    const double h = std::min(maxY, m_pictureH) - std::max(minY, 0.0);
    if (w <= 0 || h <= 0)
        return;
    // Partly covered pixels count whole.
    double area = (w + 1) * (h + 1);
    // A negative cap means no cap. A box 0..9 by 0..4 counts (9 + 1) * (4 + 1) = 50.
    if (cap >= 0)
        area = std::min(area, cap);
    m_painted += area;
}

void Canvas::AddPainted(const Path& path, double margin, double cap)
{
    if (path.pts.empty())
        return;
    double minX = path.pts[0].x, maxX = minX, minY = path.pts[0].y, maxY = minY;
    for (const Point& p : path.pts) {
        minX = std::min(minX, p.x);
        maxX = std::max(maxX, p.x);
        minY = std::min(minY, p.y);
        maxY = std::max(maxY, p.y);
    }
    AddPainted(minX - margin, minY - margin, maxX + margin, maxY + margin, cap);
}

bool Canvas::SetPaint(const Paint& paint)
{
    // The operator is set even for solid paint; every caller resets it to OVER afterwards.
    cairo_set_operator(m_cr, paint.op);
    // A pattern brush without an image falls back to its solid colour.
    if (paint.kind == Paint::Solid || (paint.kind == Paint::Pattern && !paint.pattern)) {
        SetRgb(m_cr, paint.color);
        return true;
    }
    cairo_surface_t* cell = paint.kind == Paint::Hatch ? HatchCell(paint) : WrapImage(*paint.pattern);
    // Returns false only when the cell surface failed, and the caller then draws nothing.
    if (cairo_surface_status(cell) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(cell);
        return false;
    }
    cairo_pattern_t* pattern = cairo_pattern_create_for_surface(cell);
    cairo_pattern_set_extend(pattern, CAIRO_EXTEND_REPEAT);
    cairo_pattern_set_filter(pattern, CAIRO_FILTER_NEAREST);
    cairo_matrix_t m;
    // The pattern matrix maps user space to the cell, so translating by minus the origin puts cell
    // (0, 0) at the brush origin.
    cairo_matrix_init_translate(&m, -paint.origin.x, -paint.origin.y);
    cairo_pattern_set_matrix(pattern, &m);
    cairo_set_source(m_cr, pattern);
    // The source keeps its own references, so dropping ours here frees nothing still in use.
    cairo_pattern_destroy(pattern);
    cairo_surface_destroy(cell);
    return true;
}

void Canvas::Fill(const Path& path, const Paint& paint, bool evenOdd)
{
    if (path.Empty())
        return;
    if (m_measuring) {
        AddPainted(path, 0);
        return AddBounds(path, 0);
    }
    ApplyClip();
    if (!SetPaint(paint))
        return;
    SetPath(path, 0);
    cairo_set_fill_rule(m_cr, evenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
    cairo_fill(m_cr);
    cairo_set_operator(m_cr, CAIRO_OPERATOR_OVER);
}

void Canvas::Stroke(const Path& path, const StrokeStyle& style)
{
    if (path.Empty())
        return;
    if (m_measuring) {
        const double width = std::clamp(style.width, 0.05, kCoordLimit);
        // The stroke is counted as a band along its outline, capped at (length + width + 2) *
        // (width + 2); a 100-long line of width 2 gives at most 416.
        AddPainted(path, width / 2 + 1, (OutlineLength(path) + width + 2) * (width + 2));
        return AddBounds(path, 0);
    }
    ApplyClip();
    // Pixel centres sit at half coordinates: a one-pixel line through them
    // covers whole pixels, as the original device drew it.
    SetPath(path, 0.5);
    cairo_set_line_width(m_cr, std::clamp(style.width, 0.05, kCoordLimit));
    cairo_set_line_cap(m_cr, style.cap);
    cairo_set_line_join(m_cr, style.join);
    cairo_set_miter_limit(m_cr, std::clamp(style.miterLimit, 1.0, 100.0));
    cairo_set_operator(m_cr, style.op);

    std::vector<double> dashes = style.dashes;
    double period = 0;
    for (double d : dashes)
        period += d;
    // Dashes too short to see, or more than kMaxDashes of them, are drawn solid: a path 1e6 long
    // with period 2 needs 500000 dashes.
    if (!dashes.empty() && (period <= 0.5 || PathLength(path) / period > kMaxDashes))
        dashes.clear();
    // Opaque gaps are a solid stroke in the background colour, with the path kept for the dashed
    // pen stroke on top.
    if (!dashes.empty() && style.opaqueGaps) {
        SetRgb(m_cr, style.background);
        cairo_set_dash(m_cr, nullptr, 0, 0);
        cairo_stroke_preserve(m_cr);
    }
    cairo_set_dash(m_cr, dashes.data(), int(dashes.size()), 0);
    SetRgb(m_cr, style.color);
    cairo_stroke(m_cr);
    // Clearing the dash keeps later strokes solid.
    cairo_set_dash(m_cr, nullptr, 0, 0);
    cairo_set_operator(m_cr, CAIRO_OPERATOR_OVER);
}

void Canvas::DrawImage(const Image& image, double sx, double sy, double sw, double sh,
                       Point p0, Point pw, Point ph, cairo_operator_t op)
{
    if (image.width <= 0 || image.height <= 0 || std::fabs(sw) < 1e-6 || std::fabs(sh) < 1e-6)
        return;
    // The fourth corner of the parallelogram spanned by p0, pw and ph.
    Point p3{pw.x + ph.x - p0.x, pw.y + ph.y - p0.y};
    if (m_measuring) {
        for (Point p : {p0, pw, ph, p3})
            AddBounds(p);
        AddPainted(std::min({p0.x, pw.x, ph.x, p3.x}), std::min({p0.y, pw.y, ph.y, p3.y}),
                   std::max({p0.x, pw.x, ph.x, p3.x}), std::max({p0.y, pw.y, ph.y, p3.y}));
        return;
    }
    // Source pixel (u, v) lands at p0 + (u - sx)/sw * (pw - p0) + (v - sy)/sh * (ph - p0).
    cairo_matrix_t m;
    m.xx = (pw.x - p0.x) / sw;
    m.yx = (pw.y - p0.y) / sw;
    m.xy = (ph.x - p0.x) / sh;
    m.yy = (ph.y - p0.y) / sh;
    m.x0 = p0.x - m.xx * sx - m.xy * sy;
    m.y0 = p0.y - m.yx * sx - m.yy * sy;
    // The determinant is the area scale; near-zero or huge values, or a non-finite offset, draw
    // nothing rather than invert an unusable matrix.
    double det = m.xx * m.yy - m.yx * m.xy;
    if (!std::isfinite(det) || std::fabs(det) < 1e-10 || std::fabs(det) > 1e10 || !std::isfinite(m.x0) ||
        !std::isfinite(m.y0))
        return;
    bool enlarging = std::fabs(det) >= 1;
    // Cairo's pattern matrix maps user space to the image, the reverse of the mapping built above.
    if (cairo_matrix_invert(&m) != CAIRO_STATUS_SUCCESS)
        return;

    ApplyClip();
    cairo_surface_t* surface = WrapImage(image);
    cairo_pattern_t* pattern = cairo_pattern_create_for_surface(surface);
    cairo_pattern_set_matrix(pattern, &m);
    // Padding repeats edge pixels, so filtering near the frame does not fade into transparency.
    cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
    // The original device stretched by repeating or dropping pixels; keep
    // that look when enlarging, and average when reducing.
    cairo_pattern_set_filter(pattern, enlarging ? CAIRO_FILTER_NEAREST : CAIRO_FILTER_GOOD);
    cairo_set_source(m_cr, pattern);
    cairo_set_operator(m_cr, op);
    Path frame;
    frame.MoveTo(p0);
    frame.LineTo(pw);
    frame.LineTo(p3);
    frame.LineTo(ph);
    frame.Close();
    SetPath(frame, 0);
    cairo_set_fill_rule(m_cr, CAIRO_FILL_RULE_WINDING);
    cairo_fill(m_cr);
    cairo_set_operator(m_cr, CAIRO_OPERATOR_OVER);
    cairo_pattern_destroy(pattern);
    // Finishing detaches the surface from the borrowed image memory before it is released.
    cairo_surface_finish(surface);
    cairo_surface_destroy(surface);
}

static void SelectFont(cairo_t* cr, const TextStyle& style)
{
    cairo_select_font_face(cr, style.family.empty() ? "sans-serif" : style.family.c_str(),
                           style.italic ? CAIRO_FONT_SLANT_ITALIC : CAIRO_FONT_SLANT_NORMAL,
                           style.bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, style.size);
}

TextMetrics Canvas::Measure(const TextStyle& style, const std::string& utf8)
{
    TextMetrics metrics;
    // The negated comparison also turns away a NaN size.
    if (!(style.size >= 0.5))
        return metrics;
    SelectFont(m_cr, style);
    cairo_font_extents_t font;
    cairo_font_extents(m_cr, &font);
    metrics.ascent = font.ascent;
    metrics.descent = font.descent;
    if (!utf8.empty()) {
        cairo_text_extents_t text;
        cairo_text_extents(m_cr, utf8.c_str(), &text);
        metrics.advance = text.x_advance;
    }
    return metrics;
}

void Canvas::ShowText(const TextStyle& style, Point origin, double angle, const std::string& utf8)
{
    if (utf8.empty() || !(style.size >= 0.5))
        return;
    origin = {ClampCoord(origin.x), ClampCoord(origin.y)};
    if (m_measuring) {
        AddBounds(origin, style.size);
        // Glyphs paint a fraction of their cells: the line is counted as
        // its cells' box, unturned.
        const double cell = std::max(style.size, 1.0);
        // Counts bytes, not characters: size 10 with "abc" spans origin.x - 10 to origin.x + 40.
        AddPainted(origin.x - cell, origin.y - cell, origin.x + cell * double(utf8.size() + 1), origin.y + cell);
        return;
    }
    ApplyClip();
    // Save and restore keep the translation, rotation and font from reaching later drawing.
    cairo_save(m_cr);
    SelectFont(m_cr, style);
    SetRgb(m_cr, style.color);
    cairo_translate(m_cr, origin.x, origin.y);
    if (std::isfinite(angle) && angle != 0)
        cairo_rotate(m_cr, angle);
    cairo_new_path(m_cr);
    cairo_move_to(m_cr, 0, 0);
    if (style.size <= kLargestBitmapText) {
        cairo_show_text(m_cr, utf8.c_str());
    } else {
        cairo_text_path(m_cr, utf8.c_str());
        cairo_fill(m_cr);
    }
    cairo_restore(m_cr);
}

const unsigned char* Canvas::Pixels()
{
    // Flushing makes pending drawing visible in memory; each RGB24 pixel takes 32 bits, its top
    // byte unused.
    cairo_surface_flush(m_surface);
    return cairo_image_surface_get_data(m_surface);
}

int Canvas::Stride() const
{
    return cairo_image_surface_get_stride(m_surface);
}

} // namespace kit::mf
