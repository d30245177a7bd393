/*
 * Plays metafile drawing calls onto a Canvas while keeping a device context in m_dc: map mode,
 * window and viewport, world transform, pen, brush, font, clip, modes and current position. Each
 * drawing call maps logical points through Transform(), which applies the world transform, then
 * the window-to-viewport page mapping, then m_fit, giving picture pixels. It builds a Path and
 * hands it to Emit, which either records it into an open path bracket or fills it with the brush
 * and strokes it with the pen through the canvas. Objects live in a table whose size
 * SetObjectTableSize sets and clears, so it belongs before any creation. Clip lists are shared and
 * never edited in place, so contexts saved by SaveDC keep their own clip.
 */
#include "imagekit/codecs/metafile/player.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "imagekit/codecs/metafile/gdi_constants.h"

namespace kit::mf {

namespace {

constexpr double kPi = std::numbers::pi;

// Pattern brushes alive at once may hold this many pixels between them.
constexpr std::uint64_t kMaxPatternPixels = std::uint64_t(1) << 26;

// Encodes one code point as UTF-8. Surrogates and values past U+10FFFF become U+FFFD. For example,
// U+00E9 (233) takes the two-byte branch: 0xC0 | (233 >> 6) gives 0xC3, and 0x80 | (233 & 0x3F)
// gives 0xA9.
void AppendUtf8(std::string& out, char32_t c)
{
    // A zero character adds nothing, so a NUL in a record's text never reaches the canvas string.
    if (c == 0)
        return;
    if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF)
        c = 0xFFFD;
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

// Extents divide one another in Transform(), so a zero or non-finite window extent would make the
// page scale infinite or NaN; callers keep the old extent instead.
bool BadExtent(double v)
{
    return !std::isfinite(v) || v == 0;
}

} // namespace

// SetMapMode only accepts changes for EMF, so a WMF stays anisotropic for the whole playback.
Player::Player(Canvas& canvas, Family family) : m_canvas(canvas), m_family(family)
{
    if (family == Family::Wmf)
        m_dc.mapMode = kMmAnisotropic;   // the window always maps onto the picture
}

// With the viewport origin at 0, the window of an anisotropic mapping stretches onto exactly width
// by height pixels.
void Player::SetViewport(double width, double height)
{
    m_dc.viewportOrg = {0, 0};
    m_dc.viewportExt = {width, height};
}

// The origin is always taken; a zero or non-finite extent leaves the previous window extent in
// place.
void Player::SetInitialWindow(double orgX, double orgY, double extX, double extY)
{
    m_dc.windowOrg = {orgX, orgY};
    if (!BadExtent(extX) && !BadExtent(extY))
        m_dc.windowExt = {extX, extY};
}

// Both resolutions must be positive and finite or neither changes. They feed only the fixed
// metric, English and twips map modes in Transform().
void Player::SetDeviceResolution(double pixelsPerMmX, double pixelsPerMmY)
{
    if (std::isfinite(pixelsPerMmX) && pixelsPerMmX > 0 && std::isfinite(pixelsPerMmY) && pixelsPerMmY > 0) {
        m_pxPerMmX = pixelsPerMmX;
        m_pxPerMmY = pixelsPerMmY;
    }
}

// The table is capped at kMaxObjects, and assign empties every slot, so any object created earlier
// is lost.
void Player::SetObjectTableSize(std::size_t count)
{
    m_objects.assign(std::min(count, kMaxObjects), GdiObject{});
}

// ---------------------------------------------------------------- objects

void Player::CreateObject(GdiObject object)
{
    // The lowest empty slot gets the object, so the index that later selections and deletions use
    // counts from the first free slot.
    for (GdiObject& slot : m_objects) {
        if (std::holds_alternative<std::monostate>(slot)) {
            slot = std::move(object);
            return;
        }
    }
    // A full table: the original device failed the creation too, and later
    // selections of the missing object are ignored.
}

// Stores the object at an explicit index. An index beyond the table is ignored silently.
void Player::SetObject(std::uint32_t index, GdiObject object)
{
    if (index < m_objects.size())
        m_objects[index] = std::move(object);
}

// Null for an out-of-range or empty slot. Selection and region lookups then do nothing.
const GdiObject* Player::Object(std::uint32_t index) const
{
    if (index >= m_objects.size() || std::holds_alternative<std::monostate>(m_objects[index]))
        return nullptr;
    return &m_objects[index];
}

// Pens, brushes and fonts are copied into the context, so deleting the object later leaves the
// selection in effect. A region replaces the clip; for EMF its rectangles are taken in device
// units, for WMF in logical units.
void Player::SelectObject(std::uint32_t index)
{
    const GdiObject* object = Object(index);
    if (!object)
        return;
    if (auto* pen = std::get_if<PenObject>(object))
        m_dc.pen = *pen;
    else if (auto* brush = std::get_if<BrushObject>(object))
        m_dc.brush = *brush;
    else if (auto* font = std::get_if<FontObject>(object))
        m_dc.font = *font;
    else if (auto* region = std::get_if<RegionObject>(object))
        SelectClipRegion(region, kRgnCopy, m_family == Family::Emf);
}

// Solid stock brushes are greys: white 255, light 192, grey 128, dark 64, black 0. All stock fonts
// reset to a default FontObject. The DC brush and pen get white and black. Unknown numbers change
// nothing.
void Player::SelectStockObject(std::uint32_t stock)
{
    auto brush = [&](std::uint32_t style, std::uint8_t grey) {
        m_dc.brush = BrushObject{};
        m_dc.brush.style = style;
        m_dc.brush.color = {grey, grey, grey};
    };
    auto pen = [&](std::uint32_t style, std::uint8_t grey) {
        m_dc.pen = PenObject{};
        m_dc.pen.style = style;
        m_dc.pen.color = {grey, grey, grey};
    };
    switch (stock) {
    case kWhiteBrush: brush(kBsSolid, 255); break;
    case kLtGrayBrush: brush(kBsSolid, 192); break;
    case kGrayBrush: brush(kBsSolid, 128); break;
    case kDkGrayBrush: brush(kBsSolid, 64); break;
    case kBlackBrush: brush(kBsSolid, 0); break;
    case kNullBrush: brush(kBsNull, 0); break;
    case kWhitePen: pen(kPsSolid, 255); break;
    case kBlackPen: pen(kPsSolid, 0); break;
    case kNullPen: pen(kPsNull, 0); break;
    case kOemFixedFont: case kAnsiFixedFont: case kAnsiVarFont: case kSystemFont: case kDeviceDefaultFont:
    case kSystemFixedFont: case kDefaultGuiFont:
        m_dc.font = FontObject{};
        break;
    case kDcBrush: brush(kBsSolid, 255); break;
    case kDcPen: pen(kPsSolid, 0); break;
    default: break;
    }
}

void Player::DeleteObject(std::uint32_t index)
{
    // Deleting returns a pattern brush's pixels to the shared budget. The std::min keeps the
    // unsigned count from wrapping if it was never reserved in full.
    if (index < m_objects.size()) {
        if (auto* brush = std::get_if<BrushObject>(&m_objects[index]); brush && brush->pattern)
            m_patternPixels -= std::min<std::uint64_t>(
                m_patternPixels, std::uint64_t(brush->pattern->width) * std::uint64_t(brush->pattern->height));
        m_objects[index] = GdiObject{};
    }
}

// Keeps m_patternPixels at or below kMaxPatternPixels (2^26, 67,108,864). The test subtracts
// instead of adding so a huge request cannot overflow. For example, with 60,000,000 reserved, a
// request for 8,000,000 exceeds the 7,108,864 left and fails.
bool Player::ReservePatternPixels(std::uint64_t pixels)
{
    if (pixels > kMaxPatternPixels - m_patternPixels)
        return false;
    m_patternPixels += pixels;
    return true;
}

// ---------------------------------------------------------------- state

Affine Player::Transform() const
{
    // Builds the page scale from the map mode. At 3.78 pixels per mm, LoMetric gives sx 0.378 and
    // sy -0.378, so y grows upwards. MmText and unknown modes keep one pixel per unit.
    double sx = 1, sy = 1;
    switch (m_dc.mapMode) {
    // Metric and English units have y growing upwards.
    case kMmLoMetric: sx = m_pxPerMmX * 0.1; sy = -m_pxPerMmY * 0.1; break;         // 0.1 mm
    case kMmHiMetric: sx = m_pxPerMmX * 0.01; sy = -m_pxPerMmY * 0.01; break;       // 0.01 mm
    case kMmLoEnglish: sx = m_pxPerMmX * 0.254; sy = -m_pxPerMmY * 0.254; break;    // 0.01 inch
    case kMmHiEnglish: sx = m_pxPerMmX * 0.0254; sy = -m_pxPerMmY * 0.0254; break;  // 0.001 inch
    case kMmTwips: sx = m_pxPerMmX * 25.4 / kTwipsPerInch; sy = -m_pxPerMmY * 25.4 / kTwipsPerInch; break;
    // For isotropic mapping, with a viewport of 800 by 600 and a window of 1000 by 1000, sx is 0.8
    // and sy is 0.6. Both become 0.6, keeping their signs.
    case kMmIsotropic: case kMmAnisotropic:
        sx = m_dc.viewportExt.x / m_dc.windowExt.x;
        sy = m_dc.viewportExt.y / m_dc.windowExt.y;
        if (m_dc.mapMode == kMmIsotropic) {   // keeps units square
            double m = std::min(std::fabs(sx), std::fabs(sy));
            sx = std::copysign(m, sx);
            sy = std::copysign(m, sy);
        }
        break;
    default: break;
    }
    // The translation puts the window origin on the viewport origin. With windowOrg.x 100 and sx
    // 2, e is viewportOrg.x - 200, so logical x 100 lands on viewportOrg.x. The world transform is
    // applied first, then the page, then m_fit.
    Affine page{sx, 0, 0, sy, m_dc.viewportOrg.x - m_dc.windowOrg.x * sx, m_dc.viewportOrg.y - m_dc.windowOrg.y * sy};
    return m_dc.world.Then(page).Then(m_fit);
}

// A singular transform would collapse shapes and make Scale() zero. Drawing calls bail out on it
// and on a canvas that is no longer Ok.
bool Player::Drawable(const Affine& t) const
{
    return t.Finite() && t.Det() != 0 && m_canvas.Ok();
}

void Player::SetMapMode(int mode)
{
    // Modes outside 1 to 8 are ignored.
    if (m_family == Family::Emf && mode >= kMmText && mode <= kMmAnisotropic)
        m_dc.mapMode = mode;
}

void Player::SetWindowOrg(double x, double y)
{
    m_dc.windowOrg = {x, y};
}

void Player::SetWindowExt(double x, double y)
{
    if (!BadExtent(x) && !BadExtent(y))
        m_dc.windowExt = {x, y};
}

// A WMF's viewport is the picture it is played into; only an EMF moves it.
void Player::SetViewportOrg(double x, double y)
{
    if (m_family == Family::Emf)
        m_dc.viewportOrg = {x, y};
}

void Player::SetViewportExt(double x, double y)
{
    if (m_family == Family::Emf && !BadExtent(x) && !BadExtent(y))
        m_dc.viewportExt = {x, y};
}

void Player::OffsetWindowOrg(double dx, double dy)
{
    m_dc.windowOrg = {m_dc.windowOrg.x + dx, m_dc.windowOrg.y + dy};
}

void Player::OffsetViewportOrg(double dx, double dy)
{
    if (m_family == Family::Emf)
        m_dc.viewportOrg = {m_dc.viewportOrg.x + dx, m_dc.viewportOrg.y + dy};
}

// A zero denominator is ignored. The result still goes through SetWindowExt's checks, so halving
// an extent of 1000 gives 500, while scaling to zero keeps 1000.
void Player::ScaleWindowExt(double xNum, double xDenom, double yNum, double yDenom)
{
    if (xDenom != 0 && yDenom != 0)
        SetWindowExt(m_dc.windowExt.x * xNum / xDenom, m_dc.windowExt.y * yNum / yDenom);
}

void Player::ScaleViewportExt(double xNum, double xDenom, double yNum, double yDenom)
{
    // Going through SetViewportExt means a WMF ignores this just as it ignores a direct set.
    if (xDenom != 0 && yDenom != 0)
        SetViewportExt(m_dc.viewportExt.x * xNum / xDenom, m_dc.viewportExt.y * yNum / yDenom);
}

void Player::SetWorldTransform(const Affine& xform)
{
    // A singular or non-finite world transform is rejected and the previous one stays.
    if (xform.Finite() && xform.Det() != 0)
        m_dc.world = xform;
}

void Player::ModifyWorldTransform(const Affine& xform, std::uint32_t mode)
{
    // With Then, left multiply applies the record's xform to points first and the current world
    // after; right multiply does the reverse. Any result that is singular is dropped by
    // SetWorldTransform.
    switch (mode) {
    case kMwtIdentity: m_dc.world = Affine{}; break;
    case kMwtLeftMultiply: SetWorldTransform(xform.Then(m_dc.world)); break;
    case kMwtRightMultiply: SetWorldTransform(m_dc.world.Then(xform)); break;
    case kMwtSet: SetWorldTransform(xform); break;
    default: break;
    }
}

void Player::SaveDC()
{
    // Saves beyond kMaxSaveDepth are dropped silently, so a later relative restore reaches an
    // older level than the file expects.
    if (m_saved.size() < kMaxSaveDepth)
        m_saved.push_back(m_dc);
}

// With three saved levels, which = -1 gives target 2: the last save is restored and the stack
// shrinks to 2. which = 1 gives target 0 and empties the stack. which = 0 gives -1 and is ignored.
void Player::RestoreDC(std::int32_t which)
{
    // Negative: that many levels back; positive: the level of that number.
    std::int64_t target = which < 0 ? std::int64_t(m_saved.size()) + which : std::int64_t(which) - 1;
    if (target < 0 || target >= std::int64_t(m_saved.size()))
        return;
    m_dc = m_saved[std::size_t(target)];
    m_saved.resize(std::size_t(target));
}

// ---------------------------------------------------------------- clipping

Path Player::RectPath(double l, double t, double r, double b) const
{
    Affine m = Transform();
    Path path;
    path.MoveTo(m.Apply({l, t}));
    path.LineTo(m.Apply({r, t}));
    path.LineTo(m.Apply({r, b}));
    path.LineTo(m.Apply({l, b}));
    path.Close();
    return path;
}

// Device-unit regions go through m_fit only, skipping the world and page mappings.
Path Player::RegionPath(const RegionObject& region, bool deviceUnits) const
{
    Affine m = deviceUnits ? m_fit : Transform();
    Path path;
    for (const RegionRect& r : region.rects) {
        // Each rectangle drawn the same way round, so overlaps add up.
        Point a = m.Apply({r.left, r.top}), b = m.Apply({r.right, r.top});
        Point c = m.Apply({r.right, r.bottom}), d = m.Apply({r.left, r.bottom});
        // The sign of the cross product of edge ab and edge ad tells the winding after mapping.
        // Reversing the negative ones gives every rectangle the same winding, so a nonzero fill
        // never cancels overlaps.
        double cross = (b.x - a.x) * (d.y - a.y) - (b.y - a.y) * (d.x - a.x);
        path.MoveTo(a);
        if (cross >= 0) {
            path.LineTo(b);
            path.LineTo(c);
            path.LineTo(d);
        } else {
            path.LineTo(d);
            path.LineTo(c);
            path.LineTo(b);
        }
        path.Close();
    }
    return path;
}

// Builds a new clip list rather than editing the shared one, so contexts saved earlier keep
// theirs. Copy replaces the clip. And and Diff append an item, the latter marked exclude; once
// kMaxClipItems is reached the new item is dropped and the clip stays. Or and Xor merge paths as
// below.
void Player::PushClip(ClipItem item, int mode)
{
    auto list = std::make_shared<ClipList>();
    const ClipList* current = m_dc.clip.get();
    switch (mode) {
    case kRgnCopy:
        list->push_back(std::move(item));
        break;
    case kRgnAnd:
    case kRgnDiff:
        if (current)
            *list = *current;
        if (list->size() >= kMaxClipItems)
            return;
        item.exclude = mode == kRgnDiff;
        list->push_back(std::move(item));
        break;
    case kRgnOr:
    case kRgnXor:
        // No clip list means nothing is clipped away.
        if (!current) {
            // Everything united with anything stays everything; everything
            // exclusive-or a region is all but that region.
            if (mode == kRgnOr)
                return;
            item.exclude = true;
            list->push_back(std::move(item));
        } else if (current->size() == 1 && !(*current)[0].exclude) {
            ClipItem merged = (*current)[0];
            merged.path.Append(item.path);
            merged.evenOdd = mode == kRgnXor;
            list->push_back(std::move(merged));
        } else {
            // Combinations beyond one region are rare; the new region alone
            // is the closest simple answer.
            list->push_back(std::move(item));
        }
        break;
    default:
        return;
    }
    m_dc.clip = std::move(list);
}

void Player::IntersectClipRect(double l, double t, double r, double b)
{
    PushClip({RectPath(l, t, r, b), false, false}, kRgnAnd);
}

void Player::ExcludeClipRect(double l, double t, double r, double b)
{
    PushClip({RectPath(l, t, r, b), false, false}, kRgnDiff);
}

// The offset is logical, so it is mapped without translation. With a page scale of 2, dx 10 moves
// every clip path by 20 pixels.
void Player::OffsetClipRgn(double dx, double dy)
{
    if (!m_dc.clip)
        return;
    Point d = Transform().ApplyLinear({dx, dy});
    auto list = std::make_shared<ClipList>(*m_dc.clip);
    for (ClipItem& item : *list)
        item.path.Translate(d.x, d.y);
    m_dc.clip = std::move(list);
}

void Player::SelectClipRegion(const RegionObject* region, int mode, bool deviceUnits)
{
    // A null region only matters for Copy, where it removes all clipping; other modes leave the
    // clip unchanged.
    if (!region) {
        if (mode == kRgnCopy)
            m_dc.clip.reset();
        return;
    }
    PushClip({RegionPath(*region, deviceUnits), false, false}, mode);
}

void Player::SelectClipPath(int mode)
{
    // The recorded path becomes the clip, even-odd when the fill mode is alternate, and the path
    // bracket ends.
    PushClip({m_path, m_dc.polyFillMode == kFillAlternate, false}, mode);
    m_path = Path{};
    m_inPath = false;
}

// ---------------------------------------------------------------- pens and brushes

bool Player::RopColour(Rgb& color, cairo_operator_t& op) const
{
    op = CAIRO_OPERATOR_OVER;
    switch (m_dc.rop2) {
    case kR2Black: color = {0, 0, 0}; break;
    case kR2NotCopyPen:
        color = {Rgb{std::uint8_t(255 - color.r), std::uint8_t(255 - color.g), std::uint8_t(255 - color.b)}};
        break;
    case kR2Not: color = {255, 255, 255}; op = CAIRO_OPERATOR_DIFFERENCE; break;
    case kR2XorPen: op = CAIRO_OPERATOR_DIFFERENCE; break;
    case kR2MaskPen: op = CAIRO_OPERATOR_MULTIPLY; break;
    case kR2Nop: return false;
    case kR2MergePen: op = CAIRO_OPERATOR_LIGHTEN; break;
    case kR2White: color = {255, 255, 255}; break;
    default: break;
    }
    return true;
}

void Player::StrokeWithPen(const Path& path)
{
    const PenObject& pen = m_dc.pen;
    std::uint32_t style = pen.style & kPsStyleMask;
    if (style == kPsNull || path.Empty())
        return;
    Affine t = Transform();
    StrokeStyle s;
    s.color = pen.color;
    if (!RopColour(s.color, s.op))
        return;
    bool geometric = (pen.style & kPsGeometric) != 0;
    double scale = t.Scale();
    // Cosmetic and zero-width pens are one pixel. Otherwise the width scales with the transform
    // and is at least one pixel: width 10 at scale 0.5 gives 5.
    s.width = pen.cosmetic || pen.width <= 0 ? 1 : std::max(1.0, pen.width * scale);
    if (!std::isfinite(s.width))
        return;
    // Caps and joins are chosen only for pens wider than 1.5 pixels; thinner ones keep the
    // StrokeStyle defaults.
    if (s.width > 1.5) {
        switch (pen.style & kPsEndCapMask) {
        case kPsEndCapSquare: s.cap = CAIRO_LINE_CAP_SQUARE; break;
        case kPsEndCapFlat: s.cap = CAIRO_LINE_CAP_BUTT; break;
        default: s.cap = CAIRO_LINE_CAP_ROUND; break;
        }
        switch (pen.style & kPsJoinMask) {
        case kPsJoinBevel: s.join = CAIRO_LINE_JOIN_BEVEL; break;
        case kPsJoinMiter: s.join = CAIRO_LINE_JOIN_MITER; break;
        default: s.join = CAIRO_LINE_JOIN_ROUND; break;
        }
    }
    s.miterLimit = m_dc.miterLimit;
    // Dashes belong to thin pens; a wide pen from the plain creation call
    // is drawn solid whatever its style, as the original device did.
    bool dashed = s.width <= 1.5 || geometric;
    // Geometric dashes scale with the pen width, so a geometric dash at width 4 gives 72 on and 24
    // off. Cosmetic dashes stay in pixels.
    double unit = geometric ? s.width : 1;
    switch (style) {
    case kPsDash: if (dashed) s.dashes = {18 * unit, 6 * unit}; break;
    case kPsDot: if (dashed) s.dashes = {3 * unit, 3 * unit}; break;
    case kPsDashDot: if (dashed) s.dashes = {9 * unit, 6 * unit, 3 * unit, 6 * unit}; break;
    case kPsDashDotDot: if (dashed) s.dashes = {9 * unit, 3 * unit, 3 * unit, 3 * unit, 3 * unit, 3 * unit}; break;
    case kPsAlternate: s.dashes = {1, 1}; break;
    case kPsUserStyle:
        for (double d : pen.userDashes)
            s.dashes.push_back(std::max(0.0, geometric ? d * scale : d));
        // An odd list is doubled so on and off keep alternating: {5, 2, 3} becomes {5, 2, 3, 5, 2,
        // 3}.
        if (s.dashes.size() % 2)
            s.dashes.insert(s.dashes.end(), s.dashes.begin(), s.dashes.end());
        break;
    default: break;
    }
    for (double d : s.dashes)
        if (!std::isfinite(d))
            s.dashes.clear();
    // With an opaque background the gaps between dashes are painted in the background colour.
    s.opaqueGaps = m_dc.bkMode == kBkOpaque;
    s.background = m_dc.bkColor;
    m_canvas.SetClip(m_dc.clip);
    m_canvas.Stroke(path, s);
}

// Fills with the given brush under the current fill mode and clip. Hatched brushes take the
// background mode and colour for their gaps. Pattern styles without a pattern fall back to a solid
// fill of the brush colour. The brush origin goes through m_fit only, so it is taken in device
// units.
void Player::FillWith(const Path& path, const BrushObject& brush)
{
    if (brush.style == kBsNull || path.Empty())
        return;
    Paint p;
    p.color = brush.color;
    if (!RopColour(p.color, p.op))
        return;
    if (brush.style == kBsHatched) {
        p.kind = Paint::Hatch;
        p.hatch = int(brush.hatch);
        p.opaqueBackground = m_dc.bkMode == kBkOpaque;
        p.background = m_dc.bkColor;
    } else if ((brush.style == kBsPattern || brush.style == kBsDibPattern || brush.style == kBsDibPatternPt) &&
               brush.pattern) {
        p.kind = Paint::Pattern;
        p.pattern = brush.pattern;
    }
    p.origin = m_fit.Apply(m_dc.brushOrg);
    m_canvas.SetClip(m_dc.clip);
    m_canvas.Fill(path, p, m_dc.polyFillMode == kFillAlternate);
}

// Fills a path already in picture pixels with a fixed colour and operator. It ignores the brush,
// the raster op and the fill mode, always filling nonzero under the current clip.
void Player::FillDevice(const Path& path, Rgb color, cairo_operator_t op)
{
    Paint p;
    p.color = color;
    p.op = op;
    m_canvas.SetClip(m_dc.clip);
    m_canvas.Fill(path, p, false);
}

// Inside a path bracket the outline is only recorded. Outside, it is filled and then stroked, so
// the pen lies over the brush.
void Player::Emit(Path outline, bool fill, bool stroke, bool continues)
{
    if (outline.Empty())
        return;
    if (m_inPath) {
        // A "...To" call carries on the figure being recorded.
        if (continues && !m_path.Empty() && m_path.ops.back() != Path::kClose && outline.ops[0] == Path::kMove) {
            outline.ops.erase(outline.ops.begin());
            outline.pts.erase(outline.pts.begin());
        }
        m_path.Append(outline);
        return;
    }
    if (fill)
        FillWith(outline, m_dc.brush);
    if (stroke)
        StrokeWithPen(outline);
}

// ---------------------------------------------------------------- lines

void Player::MoveTo(Point p)
{
    m_dc.position = p;
    // Inside a path bracket a move also starts a new figure at the mapped point.
    if (m_inPath && Drawable(Transform()))
        m_path.MoveTo(Map(p));
}

void Player::LineTo(Point p)
{
    Affine t = Transform();
    if (Drawable(t)) {
        Path path;
        path.MoveTo(t.Apply(m_dc.position));
        path.LineTo(t.Apply(p));
        Emit(std::move(path), false, true, true);
    }
    // The position moves even when nothing could be drawn, so the next line still starts at the
    // right place.
    m_dc.position = p;
}

void Player::Polyline(std::span<const Point> pts)
{
    Affine t = Transform();
    // Fewer than two points draws nothing. Polyline neither uses nor changes the current position.
    if (pts.size() < 2 || !Drawable(t))
        return;
    Path path;
    for (const Point& p : pts)
        path.LineTo(t.Apply(p));
    Emit(std::move(path), false, true);
}

void Player::PolylineTo(std::span<const Point> pts)
{
    if (pts.empty())
        return;
    Affine t = Transform();
    if (Drawable(t)) {
        Path path;
        path.MoveTo(t.Apply(m_dc.position));
        for (const Point& p : pts)
            path.LineTo(t.Apply(p));
        Emit(std::move(path), false, true, true);
    }
    // Draws from the current position through every point and leaves the position on the last one.
    m_dc.position = pts.back();
}

// Needs one start point plus three per curve. With 6 points, points 1 to 3 make one curve from
// point 0, and points 4 and 5 are ignored.
void Player::PolyBezier(std::span<const Point> pts)
{
    Affine t = Transform();
    if (pts.size() < 4 || !Drawable(t))
        return;
    Path path;
    path.MoveTo(t.Apply(pts[0]));
    for (std::size_t i = 1; i + 2 < pts.size(); i += 3)
        path.CurveTo(t.Apply(pts[i]), t.Apply(pts[i + 1]), t.Apply(pts[i + 2]));
    Emit(std::move(path), false, true);
}

void Player::PolyBezierTo(std::span<const Point> pts)
{
    if (pts.size() < 3)
        return;
    Affine t = Transform();
    // Only whole triples are used. With 7 points, used is 6: two curves are drawn and the position
    // ends on point 5.
    std::size_t used = pts.size() / 3 * 3;
    if (Drawable(t)) {
        Path path;
        path.MoveTo(t.Apply(m_dc.position));
        for (std::size_t i = 0; i + 2 < used; i += 3)
            path.CurveTo(t.Apply(pts[i]), t.Apply(pts[i + 1]), t.Apply(pts[i + 2]));
        Emit(std::move(path), false, true, true);
    }
    m_dc.position = pts[used - 1];
}

// Types are masked to move, line or Bézier, and a Bézier takes three points. One with fewer than
// three points left is skipped. The position follows the last point used. A close flag on that
// point closes the figure and sends the position back to the figure's start. The position changes
// even when the transform cannot draw.
void Player::PolyDraw(std::span<const Point> pts, std::span<const std::uint8_t> types)
{
    Affine t = Transform();
    std::size_t n = std::min(pts.size(), types.size());
    if (n == 0)
        return;
    Path path;
    path.MoveTo(t.Apply(m_dc.position));
    Point start = m_dc.position;
    for (std::size_t i = 0; i < n; ++i) {
        std::uint8_t type = types[i] & kPtTypeMask;
        if (type == kPtMoveTo) {
            path.MoveTo(t.Apply(pts[i]));
            start = pts[i];
        } else if (type == kPtLineTo) {
            path.LineTo(t.Apply(pts[i]));
        } else if (type == kPtBezierTo && i + 2 < n) {   // three points
            path.CurveTo(t.Apply(pts[i]), t.Apply(pts[i + 1]), t.Apply(pts[i + 2]));
            i += 2;
        }
        m_dc.position = pts[std::min(i, n - 1)];
        if (types[std::min(i, n - 1)] & kPtCloseFigure) {
            path.Close();
            m_dc.position = start;
        }
    }
    if (Drawable(t))
        Emit(std::move(path), false, true, true);
}

void Player::Polygon(std::span<const Point> pts)
{
    // The figure is closed back to its first point, filled with the brush and stroked with the
    // pen.
    Affine t = Transform();
    if (pts.size() < 2 || !Drawable(t))
        return;
    Path path;
    for (const Point& p : pts)
        path.LineTo(t.Apply(p));
    path.Close();
    Emit(std::move(path), true, true);
}

void Player::PolyPolygon(std::span<const Point> pts, std::span<const std::uint32_t> counts)
{
    PolyPoly(pts, counts, true);
}

void Player::PolyPolyline(std::span<const Point> pts, std::span<const std::uint32_t> counts)
{
    PolyPoly(pts, counts, false);
}

// Several figures in one path: closed and filled as polygons, or open lines.
void Player::PolyPoly(std::span<const Point> pts, std::span<const std::uint32_t> counts, bool polygons)
{
    Affine t = Transform();
    if (!Drawable(t))
        return;
    Path path;
    std::size_t k = 0;
    for (std::uint32_t count : counts) {
        // Written as a subtraction so a huge count cannot overflow; k never exceeds the point
        // count. With 10 points and counts {4, 4, 4}, two figures are drawn and the third, needing
        // 4 of the 2 left, stops the loop.
        if (count > pts.size() - k)
            break;
        for (std::uint32_t i = 0; i < count; ++i)
            (i == 0 ? (void)path.MoveTo(t.Apply(pts[k + i])) : path.LineTo(t.Apply(pts[k + i])));
        if (polygons && count > 0)
            path.Close();
        k += count;
    }
    Emit(std::move(path), polygons, true);
}

// ---------------------------------------------------------------- shapes

bool Player::MapBox(double l, double t, double r, double b, BoxMap& box) const
{
    Affine m = Transform();
    if (!Drawable(m))
        return false;
    if (m.AxisAligned()) {
        Point p = m.Apply({l, t}), q = m.Apply({r, b});
        double x0 = std::min(p.x, q.x), x1 = std::max(p.x, q.x);
        double y0 = std::min(p.y, q.y), y1 = std::max(p.y, q.y);
        // Shapes leave out their right and bottom edges on the device: the
        // outline runs through the last pixel inside.
        if (!m_inPath) {
            if (x1 - x0 >= 1)
                x1 -= 1;
            if (y1 - y0 >= 1)
                y1 -= 1;
        }
        box.c = {(x0 + x1) / 2, (y0 + y1) / 2};
        box.u = {(x1 - x0) / 2, 0};
        box.v = {0, (y1 - y0) / 2};
    } else {
        box.c = m.Apply({(l + r) / 2, (t + b) / 2});
        box.u = m.ApplyLinear({(r - l) / 2, 0});
        box.v = m.ApplyLinear({0, (b - t) / 2});
    }
    return std::isfinite(box.c.x) && std::isfinite(box.c.y);
}

// Draws an arc of the unit-box ellipse centred at cx, cy with radii rx, ry. The sweep is split
// into n cubic pieces, with n from 1 to 16 and each piece no longer than a quarter turn up to 16
// quarter turns. Each control point lies k = 4/3 tan(dt/4) along the tangent; a full turn gives n
// 4 and k about 0.5523. Connect draws a line from the current point to the arc's start.
void Player::AppendArc(Path& path, const BoxMap& box, double cx, double cy, double rx, double ry, double t0,
                       double sweep, bool connect)
{
    auto at = [&](double a, double b) { return box.At(cx + rx * a, cy + ry * b); };
    Point first = at(std::cos(t0), std::sin(t0));
    if (connect)
        path.LineTo(first);
    else
        path.MoveTo(first);
    // The 1e-9 keeps a sweep of exactly a quarter turn from rounding up to two pieces.
    int n = std::clamp(int(std::ceil(std::fabs(sweep) / (kPi / 2) - 1e-9)), 1, 16);
    double dt = sweep / n;
    double k = 4.0 / 3.0 * std::tan(dt / 4);
    for (int i = 0; i < n; ++i) {
        double a0 = t0 + i * dt, a1 = a0 + dt;
        double c0 = std::cos(a0), s0 = std::sin(a0), c1 = std::cos(a1), s1 = std::sin(a1);
        path.CurveTo(at(c0 - k * s0, s0 + k * c0), at(c1 + k * s1, s1 - k * c1), at(c1, s1));
    }
}

double Player::ArcParameter(const BoxMap& box, Point p) const
{
    // Where the ray from the centre through p meets the ellipse, as the
    // ellipse's own angle: p - c written in the u, v basis.
    double det = box.u.x * box.v.y - box.u.y * box.v.x;
    double dx = p.x - box.c.x, dy = p.y - box.c.y;
    double a = (dx * box.v.y - dy * box.v.x) / det;
    double b = (box.u.x * dy - box.u.y * dx) / det;
    return std::atan2(b, a);
}

bool Player::ClockwiseSweep(const BoxMap& box) const
{
    // With y growing downwards a positive u x v turns clockwise on screen.
    bool increasingIsClockwise = box.u.x * box.v.y - box.u.y * box.v.x > 0;
    bool wantClockwise = m_dc.arcDirection == kArcClockwise;
    return increasingIsClockwise == wantClockwise;
}

void Player::Rectangle(double l, double t, double r, double b)
{
    BoxMap box;
    if (!MapBox(l, t, r, b, box))
        return;
    Path path;
    // Corners at ±1 are the snapped box corners, or a parallelogram under a rotated transform.
    path.MoveTo(box.At(-1, -1));
    path.LineTo(box.At(1, -1));
    path.LineTo(box.At(1, 1));
    path.LineTo(box.At(-1, 1));
    path.Close();
    Emit(std::move(path), true, true);
}

void Player::RoundRect(double l, double t, double r, double b, double w, double h)
{
    BoxMap box;
    if (!MapBox(l, t, r, b, box))
        return;
    // The corner ellipse's size as a share of the half-box: a box 100 wide with w 20 gives fu 0.2,
    // so corner centres sit at ±0.8. Capping at 1 makes oversized corners meet in the middle.
    double fu = r != l ? std::min(1.0, std::fabs(w / (r - l))) : 0;
    double fv = b != t ? std::min(1.0, std::fabs(h / (b - t))) : 0;
    Path path;
    // Four quarter arcs, starting at the top of the top-right corner and turning through each
    // corner in order; each later arc connects to the one before with a line along an edge.
    AppendArc(path, box, 1 - fu, -1 + fv, fu, fv, -kPi / 2, kPi / 2, false);
    AppendArc(path, box, 1 - fu, 1 - fv, fu, fv, 0, kPi / 2, true);
    AppendArc(path, box, -1 + fu, 1 - fv, fu, fv, kPi / 2, kPi / 2, true);
    AppendArc(path, box, -1 + fu, -1 + fv, fu, fv, kPi, kPi / 2, true);
    path.Close();
    Emit(std::move(path), true, true);
}

void Player::Ellipse(double l, double t, double r, double b)
{
    BoxMap box;
    if (!MapBox(l, t, r, b, box))
        return;
    Path path;
    AppendArc(path, box, 0, 0, 1, 1, 0, 2 * kPi, false);
    path.Close();
    Emit(std::move(path), true, true);
}

// The start and end points only give directions from the centre; they need not lie on the ellipse.
void Player::Arc(ArcKind kind, double l, double t, double r, double b, Point start, Point end)
{
    BoxMap box;
    if (!MapBox(l, t, r, b, box))
        return;
    double det = box.u.x * box.v.y - box.u.y * box.v.x;
    if (std::fabs(det) < 1e-12)
        return;
    Affine m = Transform();
    double t0 = ArcParameter(box, m.Apply(start));
    double t1 = ArcParameter(box, m.Apply(end));
    double sweep = t1 - t0;
    // The sweep is forced into the wanted direction and is never zero, so equal start and end
    // points draw a full turn.
    if (ClockwiseSweep(box)) {
        while (sweep <= 1e-12)
            sweep += 2 * kPi;
    } else {
        while (sweep >= -1e-12)
            sweep -= 2 * kPi;
    }
    Path path;
    // A pie starts at the centre, so its connecting line and closing segment draw both radii. A
    // chord closes with the straight chord. ArcTo draws a line from the current position to the
    // arc.
    if (kind == ArcKind::Pie)
        path.MoveTo(box.c);
    if (kind == ArcKind::ArcTo)
        path.MoveTo(m.Apply(m_dc.position));
    AppendArc(path, box, 0, 0, 1, 1, t0, sweep, kind == ArcKind::Pie || kind == ArcKind::ArcTo);
    bool closed = kind == ArcKind::Pie || kind == ArcKind::Chord;
    if (closed)
        path.Close();
    if (kind == ArcKind::ArcTo) {
        // The current position moves to the arc's end, in logical units.
        Point e = path.pts.back();
        double d = m.Det();
        Point rel{e.x - m.e, e.y - m.f};
        m_dc.position = {(m.d * rel.x - m.c * rel.y) / d, (-m.b * rel.x + m.a * rel.y) / d};
    }
    Emit(std::move(path), closed, true, kind == ArcKind::ArcTo);
}

void Player::AngleArc(Point center, double radius, double startDeg, double sweepDeg)
{
    Affine m = Transform();
    if (!Drawable(m) || !std::isfinite(radius) || !std::isfinite(startDeg) || !std::isfinite(sweepDeg))
        return;
    // The sweep is capped at four turns, matching the 16 pieces AppendArc allows.
    sweepDeg = std::clamp(sweepDeg, -4 * 360.0, 4 * 360.0);
    BoxMap box;
    box.c = m.Apply(center);
    box.u = m.ApplyLinear({radius, 0});
    box.v = m.ApplyLinear({0, radius});
    // Angles run anticlockwise with y up; the unit box has y down.
    double t0 = -startDeg * kPi / 180, sweep = -sweepDeg * kPi / 180;
    Path path;
    path.MoveTo(m.Apply(m_dc.position));
    AppendArc(path, box, 0, 0, 1, 1, t0, sweep, true);
    double te = t0 + sweep;
    // The position ends at the arc's end, computed in logical units from the centre and radius.
    m_dc.position = {center.x + radius * std::cos(te), center.y + radius * std::sin(te)};
    Emit(std::move(path), false, true, true);
}

void Player::SetPixel(Point p, Rgb c)
{
    Affine m = Transform();
    if (!Drawable(m))
        return;
    Point d = m.Apply(p);
    // Fills the one-pixel cell containing the mapped point, whatever the pen or raster op, under
    // the current clip.
    double x = std::floor(ClampCoord(d.x)), y = std::floor(ClampCoord(d.y));
    Path path;
    path.MoveTo({x, y});
    path.LineTo({x + 1, y});
    path.LineTo({x + 1, y + 1});
    path.LineTo({x, y + 1});
    path.Close();
    FillDevice(path, c, CAIRO_OPERATOR_OVER);
}

// ---------------------------------------------------------------- paths

void Player::BeginPath()
{
    // Starting a path throws away any path still open or unused.
    m_path = Path{};
    m_inPath = true;
}

void Player::AbortPath()
{
    m_path = Path{};
    m_inPath = false;
}

void Player::CloseFigure()
{
    if (m_inPath)
        m_path.Close();
}

void Player::FillPath()
{
    // Each of these ends the bracket and uses up the recorded path, so a second fill or stroke
    // finds nothing.
    m_inPath = false;
    FillWith(m_path, m_dc.brush);
    m_path = Path{};
}

void Player::StrokePath()
{
    m_inPath = false;
    StrokeWithPen(m_path);
    m_path = Path{};
}

void Player::StrokeAndFillPath()
{
    m_inPath = false;
    FillWith(m_path, m_dc.brush);
    StrokeWithPen(m_path);
    m_path = Path{};
}

// ---------------------------------------------------------------- regions

void Player::FillRegion(const RegionObject& region, const BrushObject* brush, bool deviceUnits)
{
    Path path = RegionPath(region, deviceUnits);
    int fillMode = m_dc.polyFillMode;
    // Winding fill for the call only, then the caller's fill mode is put back.
    m_dc.polyFillMode = kFillWinding;   // rectangles of a region never cancel out
    FillWith(path, brush ? *brush : m_dc.brush);
    m_dc.polyFillMode = fillMode;
}

void Player::FrameRegion(const RegionObject& region, const BrushObject& brush, double w, double h, bool deviceUnits)
{
    Path path = RegionPath(region, deviceUnits);
    StrokeStyle s;
    s.color = brush.color;
    double scale = deviceUnits ? m_fit.Scale() : Transform().Scale();
    // The frame width is the mean of the record's width and height, scaled and kept between 1 and
    // 1000 pixels. w 2 and h 4 at scale 1.5 give 4.5.
    s.width = std::clamp((std::fabs(w) + std::fabs(h)) / 2 * scale, 1.0, 1000.0);
    if (!std::isfinite(s.width) || !RopColour(s.color, s.op))
        return;
    m_canvas.SetClip(m_dc.clip);
    m_canvas.Stroke(path, s);
}

void Player::InvertRegion(const RegionObject& region, bool deviceUnits)
{
    // Difference with white inverts every channel of what lies under the region.
    FillDevice(RegionPath(region, deviceUnits), {255, 255, 255}, CAIRO_OPERATOR_DIFFERENCE);
}

// ---------------------------------------------------------------- text

namespace {

// The device's default font, used when a font gives no height: 16 pixels
// at 96 dots per inch, about 12 points.
constexpr double kDefaultFontPixels = 16;
// Cell height (ascent plus descent) over em size of common fonts, used
// when the font at hand does not measure sensibly.
constexpr double kTypicalCellRatio = 1.15;
// Size at which a font's cell is measured to find its own ratio.
constexpr double kCellProbeSize = 100;
// Weights from semibold up are drawn bold.
constexpr int kBoldWeight = 600;
// Largest text drawn, in pixels: beyond it every glyph covers the whole
// picture anyway, and a hostile height would only make cairo work.
constexpr double kMaxTextPixels = 16384;
// Underlines and strike-outs are the text size over this thick.
constexpr double kSizePerLineThickness = 14;

// Puts the clip back as it was when it goes out of scope: the rectangle
// of one text record clips that text only.
class ClipRestorer {
public:
    // Holds a reference to the live clip and the value it had on construction. Every exit from
    // Text, early returns included, puts that value back.
    explicit ClipRestorer(std::shared_ptr<const ClipList>& clip) : m_clip(clip), m_saved(clip) {}
    ~ClipRestorer() { m_clip = m_saved; }
    ClipRestorer(const ClipRestorer&) = delete;
    ClipRestorer& operator=(const ClipRestorer&) = delete;

private:
    std::shared_ptr<const ClipList>& m_clip;
    std::shared_ptr<const ClipList> m_saved;
};

} // namespace

bool Player::TextFont(const Affine& m, TextStyle& style) const
{
    // Each character of the face name is copied as it is, one byte each.
    for (char c : m_dc.font.face)
        style.family += c;
    style.bold = m_dc.font.weight >= kBoldWeight;
    style.italic = m_dc.font.italic;
    style.color = m_dc.textColor;
    // A negative height is the em size, a positive one the cell.
    const double yUnit = std::hypot(m.c, m.d);
    const double height = m_dc.font.height;
    if (height < 0) {
        style.size = -height * yUnit;
    } else if (height > 0) {
        // A positive height counts the whole cell, so the font is measured at size 100 to learn
        // its own cell ratio. With ascent plus descent 115, the ratio is 1.15, and height 20 at
        // yUnit 1 gives size about 17.4. Ratios at or below 0.5 use the typical 1.15 instead.
        style.size = kCellProbeSize;
        TextMetrics probe = m_canvas.Measure(style, {});
        double cell = (probe.ascent + probe.descent) / kCellProbeSize;
        style.size = height * yUnit / (cell > 0.5 ? cell : kTypicalCellRatio);
    } else {
        // No height means the default 16-pixel cell, about 13.9 pixels of em. For EMF it scales by
        // m_fit alone, not by the record's mapping.
        style.size = kDefaultFontPixels * yUnit / kTypicalCellRatio;
        if (m_family == Family::Emf)
            style.size = kDefaultFontPixels / kTypicalCellRatio * m_fit.Scale();
    }
    // Text under half a pixel, or of a non-finite size, is not drawn.
    if (!std::isfinite(style.size) || style.size < 0.5)
        return false;
    style.size = std::min(style.size, kMaxTextPixels);
    return true;
}

// The escapement turns text anticlockwise; a rotated world turns it with
// the drawing.
double Player::TextAngle(const Affine& m) const
{
    // Escapement 900 gives -π/2: with y down the text runs straight up. A world that is only
    // scaled or mirrored adds no rotation.
    double angle = -m_dc.font.escapement * kPi / 1800;   // tenths of a degree
    if (!m.AxisAligned())
        angle += std::atan2(m.b, m.a);
    return std::isfinite(angle) ? angle : 0;
}

Player::TextRun Player::LayOutText(const Affine& m, Point ref, const std::u32string& text, std::span<const double> dx,
                                   const TextStyle& style, double angle)
{
    TextRun run;
    run.dir = {std::cos(angle), std::sin(angle)};
    run.down = {-std::sin(angle), std::cos(angle)};

    // Glyphs, and their advances when the record gives them.
    const std::size_t count = std::min(text.size(), kMaxTextChars);
    run.glyphs.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        std::string g;
        AppendUtf8(g, text[i]);
        run.whole += g;
        run.glyphs.push_back(std::move(g));
    }
    run.metrics = m_canvas.Measure(style, run.whole);
    const double xUnit = std::hypot(m.a, m.b);
    // Record advances are logical and scale by xUnit. Missing entries count as 0, and non-finite
    // ones as 0, so the width is their clamped sum.
    if (!dx.empty()) {
        for (std::size_t i = 0; i < count; ++i) {
            double a = i < dx.size() ? dx[i] * xUnit : 0;
            run.advances.push_back(std::isfinite(a) ? std::clamp(a, -kCoordLimit, kCoordLimit) : 0);
            run.width += run.advances.back();
        }
    } else {
        run.width = run.metrics.advance;
    }

    // The reference point, placed as the text alignment says; text that
    // updates the current position starts there and moves it on.
    const bool updateCp = (m_dc.textAlign & kTaUpdateCp) != 0;
    // Right alignment moves the start back by the width along the baseline, and centring by half.
    // Top alignment moves the baseline down by the ascent, bottom up by the descent.
    Point origin = m.Apply(updateCp ? m_dc.position : ref);
    double shiftX = 0, shiftY = 0;
    switch (m_dc.textAlign & kTaHorizontalMask) {
    case kTaRight: shiftX = -run.width; break;
    case kTaCenter: shiftX = -run.width / 2; break;
    default: break;
    }
    switch (m_dc.textAlign & kTaVerticalMask) {
    case kTaTop: shiftY = run.metrics.ascent; break;
    case kTaBottom: shiftY = -run.metrics.descent; break;
    default: break;   // on the baseline
    }
    run.origin = {origin.x + shiftX * run.dir.x + shiftY * run.down.x, origin.y + shiftX * run.dir.y + shiftY * run.down.y};
    // Converts the drawn width back to logical x: 120 pixels at xUnit 2 moves the position on by
    // 60. Only x moves, whatever the angle.
    if (updateCp && xUnit > 0)
        m_dc.position.x += run.width / xUnit;
    return run;
}

// The box from `a` to `b` along the baseline and `top` to `bottom` below it.
Path Player::TextRun::Band(double a, double b, double top, double bottom) const
{
    Path band;
    band.MoveTo(At(a, top));
    band.LineTo(At(b, top));
    band.LineTo(At(b, bottom));
    band.LineTo(At(a, bottom));
    band.Close();
    return band;
}

void Player::DrawText(const TextRun& run, const TextStyle& style, double angle)
{
    m_canvas.SetClip(m_dc.clip);
    // With advances each glyph is placed alone at its running offset; otherwise the whole string
    // is drawn and the font spaces it.
    if (run.advances.empty()) {
        m_canvas.ShowText(style, run.origin, angle, run.whole);
    } else {
        double x = 0;
        for (std::size_t i = 0; i < run.glyphs.size(); ++i) {
            m_canvas.ShowText(style, run.At(x, 0), angle, run.glyphs[i]);
            x += run.advances[i];
        }
    }
    // Lines are at least a pixel thick: size 28 gives 2. The underline sits half the descent below
    // the baseline, the strike-out a third of the ascent above it. NAN marks a line the font does
    // not ask for.
    const double thickness = std::max(1.0, style.size / kSizePerLineThickness);
    for (double y : {m_dc.font.underline ? run.metrics.descent / 2 : NAN,
                     m_dc.font.strikeOut ? -run.metrics.ascent / 3 : NAN}) {
        if (!std::isnan(y))
            FillDevice(run.Band(0, run.width, y - thickness / 2, y + thickness / 2), style.color, CAIRO_OPERATOR_OVER);
    }
}

void Player::Text(Point ref, const std::u32string& text, std::span<const double> dx, std::uint32_t options,
                  const RegionRect* rect)
{
    Affine m = Transform();
    // Text inside a path bracket is not recorded; it is dropped.
    if (!Drawable(m) || m_inPath)
        return;

    // The record's rectangle: filled first, and clipping this text only.
    ClipRestorer restoreClip(m_dc.clip);
    // The opaque rectangle is filled before the glyph-index return, so it still appears when the
    // glyphs do not.
    if (rect && (options & kEtoOpaque))
        FillDevice(RectPath(rect->left, rect->top, rect->right, rect->bottom), m_dc.bkColor, CAIRO_OPERATOR_OVER);
    if (rect && (options & kEtoClipped))
        PushClip({RectPath(rect->left, rect->top, rect->right, rect->bottom), false, false}, kRgnAnd);
    // Glyph numbers of a font we do not have cannot be drawn faithfully.
    if (options & kEtoGlyphIndex)
        return;

    TextStyle style;
    if (!TextFont(m, style))
        return;
    const double angle = TextAngle(m);
    const TextRun run = LayOutText(m, ref, text, dx, style, angle);
    // An opaque background fills the text's box unless the rectangle did.
    if (m_dc.bkMode == kBkOpaque && !(rect && (options & kEtoOpaque)))
        FillDevice(run.Band(0, run.width, -run.metrics.ascent, run.metrics.descent), m_dc.bkColor, CAIRO_OPERATOR_OVER);
    DrawText(run, style, angle);
}

// ---------------------------------------------------------------- bitmaps

void Player::PatBlt(double x, double y, double w, double h, std::uint32_t rop)
{
    Affine m = Transform();
    if (!Drawable(m))
        return;
    Path path;
    path.MoveTo(m.Apply({x, y}));
    path.LineTo(m.Apply({x + w, y}));
    path.LineTo(m.Apply({x + w, y + h}));
    path.LineTo(m.Apply({x, y + h}));
    path.Close();
    // Only the operation byte of the raster op counts. Pattern invert uses the brush colour alone,
    // ignoring hatches or patterns. Every other code fills with the brush under a winding fill.
    switch (TernaryCode(rop)) {
    case kRopBlackness: FillDevice(path, {0, 0, 0}, CAIRO_OPERATOR_OVER); break;
    case kRopWhiteness: FillDevice(path, {255, 255, 255}, CAIRO_OPERATOR_OVER); break;
    case kRopDstInvert: FillDevice(path, {255, 255, 255}, CAIRO_OPERATOR_DIFFERENCE); break;
    case kRopPatInvert: FillDevice(path, m_dc.brush.color, CAIRO_OPERATOR_DIFFERENCE); break;
    case kRopDestination: break;   // kept as it is
    default: {                     // a pattern copy and its kin
        int fillMode = m_dc.polyFillMode;
        m_dc.polyFillMode = kFillWinding;
        FillWith(path, m_dc.brush);
        m_dc.polyFillMode = fillMode;
        break;
    }
    }
}

void Player::StretchBlt(double x, double y, double w, double h, const Image* image, bool bottomUp, double sx,
                        double sy, double sw, double sh, std::uint32_t rop)
{
    std::uint32_t code = TernaryCode(rop);
    // Bits 0, 1, 4 and 5 of the truth table have source 0; shifting by 2 lines the source-1 bits
    // up with them. PATCOPY 0xF0 gives 0x30 on both sides and goes to PatBlt. SRCCOPY 0xCC gives
    // 0x33 against 0x00 and uses the source.
    bool usesSource = ((code >> 2) & kRopSourceFreeBits) != (code & kRopSourceFreeBits);
    if (!usesSource)
        return PatBlt(x, y, w, h, rop);
    Affine m = Transform();
    if (!image || !Drawable(m))
        return;
    cairo_operator_t op = CAIRO_OPERATOR_OVER;
    Image inverted;
    switch (code) {
    case kRopSrcAnd: op = CAIRO_OPERATOR_MULTIPLY; break;
    case kRopSrcPaint: op = CAIRO_OPERATOR_LIGHTEN; break;
    case kRopSrcInvert: op = CAIRO_OPERATOR_DIFFERENCE; break;
    // The inverted copy keeps the caller's image unchanged; every pixel becomes opaque with its
    // colour inverted.
    case kRopNotSrcCopy:
        inverted = *image;
        for (std::uint32_t& px : inverted.argb)
            px = 0xFF000000u | (~px & 0x00FFFFFFu);
        image = &inverted;
        break;
    default: break;
    }
    // Bottom-up bitmaps count source rows from the bottom: height 100 with sy 10 and sh 20 starts
    // at row 70 from the top.
    double top = bottomUp ? image->height - sy - sh : sy;
    m_canvas.SetClip(m_dc.clip);
    m_canvas.DrawImage(*image, sx, top, sw, sh, m.Apply({x, y}), m.Apply({x + w, y}), m.Apply({x, y + h}), op);
}

// Takes the image by value and rewrites its pixels as premultiplied ARGB scaled by the constant
// alpha. An opaque source pixel with red 200 and constant 128 becomes alpha 128 and red 100.
void Player::AlphaBlend(double x, double y, double w, double h, Image image, bool bottomUp, double sx, double sy,
                        double sw, double sh, std::uint32_t blend)
{
    Affine m = Transform();
    if (!Drawable(m))
        return;
    // The constant alpha is the third byte of the blend word, and the source-alpha flag is bit 24.
    std::uint32_t constant = (blend >> kBlendConstantShift) & 0xFF;
    bool perPixel = ((blend >> kBlendSourceAlphaShift) & 1) != 0;   // the source carries alpha
    for (std::uint32_t& px : image.argb) {
        std::uint32_t a = perPixel ? px >> 24 : 255;
        std::uint32_t r = (px >> 16) & 0xFF, g = (px >> 8) & 0xFF, b = px & 0xFF;
        if (!perPixel) {   // opaque source: premultiply now
            r = r * a / 255;
            g = g * a / 255;
            b = b * a / 255;
        }
        // Premultiplied colour can never exceed its alpha.
        r = std::min(r, a);
        g = std::min(g, a);
        b = std::min(b, a);
        a = a * constant / 255;
        r = r * constant / 255;
        g = g * constant / 255;
        b = b * constant / 255;
        px = (a << 24) | (r << 16) | (g << 8) | b;
    }
    double top = bottomUp ? image.height - sy - sh : sy;
    m_canvas.SetClip(m_dc.clip);
    m_canvas.DrawImage(image, sx, top, sw, sh, m.Apply({x, y}), m.Apply({x + w, y}), m.Apply({x, y + h}),
                       CAIRO_OPERATOR_OVER);
}

} // namespace kit::mf
