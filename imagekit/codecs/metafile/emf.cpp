// Enhanced metafiles: 32-bit records that carry their own sizes and
// explicit object slots.
#include <array>
#include <bit>
#include <vector>

#include "imagekit/codecs/metafile/dib.h"
#include "imagekit/codecs/metafile/formats.h"
#include "imagekit/codecs/metafile/gdi_constants.h"
#include "imagekit/LoadStop.h"
#include "imagekit/internal/byte_reader.h"
#include "imagekit/internal/limits.h"

namespace kit::mf {

namespace {

// Reinterprets the bits of the little-endian 32-bit word as an IEEE float. No numeric conversion
// takes place.
float ReadFloat(ByteReader& r)
{
    return std::bit_cast<float>(r.Le32());
}

// Points are 4 bytes each as 16-bit pairs, or 8 bytes as 32-bit pairs. When `count` exceeds what
// remains, the result is empty, so callers compare its size with `count`. A count of 0 yields an
// empty vector, which matches.
std::vector<Point> ReadPoints(ByteReader& r, std::uint64_t count, bool small)
{
    std::vector<Point> pts;
    // The check comes before reserve, so a huge count cannot force a huge allocation. With 10
    // bytes left, at most 2 small points or 1 large one pass.
    if (count > r.Remaining() / (small ? 4 : 8))
        return pts;
    pts.reserve(std::size_t(count));
    for (std::uint64_t i = 0; i < count; ++i) {
        double x = small ? r.Le16s() : r.Le32s();
        double y = small ? r.Le16s() : r.Le32s();
        pts.push_back({x, y});
    }
    return pts;
}

RegionRect ReadRect(ByteReader& r)
{
    RegionRect rect;
    rect.left = r.Le32s();
    rect.top = r.Le32s();
    rect.right = r.Le32s();
    rect.bottom = r.Le32s();
    return rect;
}

// RGNDATA: a 32-byte header, then its rectangles.
RegionObject ReadRegionData(std::span<const std::uint8_t> bytes)
{
    RegionObject region;
    ByteReader r(bytes);
    // Header layout: 4-byte size, 4-byte type, 4-byte rectangle count, then 4 more bytes and a
    // 16-byte bounds rectangle. These fill out the 32 bytes.
    r.Skip(8);   // header size, type
    std::uint32_t count = r.Le32();
    r.Skip(4 + 16);
    // A truncated header or a count needing more than 16 bytes per rectangle yields an empty
    // region instead of a partial one.
    if (!r.Ok() || count > r.Remaining() / 16)
        return region;
    for (std::uint32_t i = 0; i < count; ++i)
        region.rects.push_back(ReadRect(r));
    return region;
}

// A bitmap a record carries at offsets from its own start.
bool RecordDib(std::span<const std::uint8_t> record, std::uint32_t offBmi, std::uint32_t cbBmi,
               std::uint32_t offBits, std::uint32_t cbBits, const DibColors& colors, Image& image, bool& bottomUp)
{
    // Each offset is checked before subtracting it from the record size, so offset plus length
    // cannot overflow. An empty header is rejected, while empty bits are passed on to the decoder.
    if (cbBmi == 0 || offBmi > record.size() || cbBmi > record.size() - offBmi || offBits > record.size() ||
        cbBits > record.size() - offBits)
        return false;
    return DecodeBitmap(record.subspan(offBmi, cbBmi), record.subspan(offBits, cbBits), colors, image, bottomUp);
}

// Width and orientation are read and dropped. The face name holds at most 32 UTF-16 units and ends
// at the first NUL. Units outside printable ASCII are dropped, not replaced, so a name of only
// such characters leaves `face` empty.
FontObject ReadLogFontW(ByteReader& r)
{
    FontObject font;
    font.height = r.Le32s();
    r.Le32s();   // width
    font.escapement = r.Le32s();
    r.Le32s();   // orientation
    font.weight = r.Le32s();
    font.italic = r.U8() != 0;
    font.underline = r.U8() != 0;
    font.strikeOut = r.U8() != 0;
    r.Skip(5);   // charset, precision, quality, pitch
    for (int i = 0; i < 32 && r.Ok(); ++i) {
        std::uint16_t c = r.Le16();
        if (c == 0)
            break;
        if (c >= 0x20 && c < 0x7F)
            font.face += char(c);
    }
    return font;
}

std::u32string ReadText(std::span<const std::uint8_t> record, std::uint32_t offset, std::uint32_t count, bool wide)
{
    std::u32string text;
    // Computed in 64 bits so that `count * 2` cannot wrap before the bounds check.
    std::uint64_t bytes = std::uint64_t(count) * (wide ? 2 : 1);
    if (offset > record.size() || bytes > record.size() - offset)
        return text;
    ByteReader r(record.subspan(offset, std::size_t(bytes)));
    for (std::uint32_t i = 0; i < count; ++i) {
        if (!wide) {
            // Narrow text maps each byte directly to the code point of the same value (0–255).
            text += char32_t(r.U8());
            continue;
        }
        char32_t c = r.Le16();
        // A high surrogate followed by a low one combines: 0xD83D then 0xDE00 gives 0x10000 +
        // (0x3D << 10) + 0x200 = 0x1F600. A high surrogate followed by anything else consumes both
        // units and yields U+FFFD. A high surrogate as the last unit is kept unchanged.
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < count) {
            char32_t low = r.Le16();
            ++i;
            c = (low >= 0xDC00 && low < 0xE000) ? 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00) : 0xFFFD;
        }
        text += c;
    }
    return text;
}

void PlayPoly(std::uint32_t type, std::span<const std::uint8_t>, ByteReader& r, Player& p)
{
    // The 16-bit variants are recognised as types at or above kPolyBezier16. The switch maps each
    // one to its 32-bit counterpart by its offset from kPolyBezier16, which relies on both groups
    // listing the same shapes in the same order.
    const bool small = type >= emr::kPolyBezier16;
    r.Skip(16);   // bounds
    std::uint32_t count = r.Le32();
    std::vector<Point> pts = ReadPoints(r, count, small);
    // A truncated point list drops the whole record. Nothing is drawn from a partial list.
    if (!r.Ok() || pts.size() != count)
        return;
    switch (small ? type - emr::kPolyBezier16 + emr::kPolyBezier : type) {
    case emr::kPolyBezier: p.PolyBezier(pts); break;
    case emr::kPolygon: p.Polygon(pts); break;
    case emr::kPolyline: p.Polyline(pts); break;
    case emr::kPolyBezierTo: p.PolyBezierTo(pts); break;
    case emr::kPolylineTo: p.PolylineTo(pts); break;
    default: break;
    }
}

void PlayPolyPoly(std::uint32_t type, std::span<const std::uint8_t>, ByteReader& r, Player& p)
{
    const bool small = type == emr::kPolyPolyline16 || type == emr::kPolyPolygon16;
    r.Skip(16);   // bounds
    std::uint32_t polys = r.Le32();
    std::uint32_t total = r.Le32();
    // The polygon count is bounded by the remaining bytes, at 4 bytes per count, before `counts`
    // is allocated.
    if (!r.Ok() || polys > r.Remaining() / 4)
        return;
    std::vector<std::uint32_t> counts(polys);
    for (auto& c : counts)
        c = r.Le32();
    std::vector<Point> pts = ReadPoints(r, total, small);
    if (!r.Ok() || pts.size() != total)
        return;
    // Only the two PolyPolygon types fill. Every other type this handler receives is drawn as open
    // polylines.
    if (type == emr::kPolyPolygon || type == emr::kPolyPolygon16)
        p.PolyPolygon(pts, counts);
    else
        p.PolyPolyline(pts, counts);
}

void PlayText(std::uint32_t type, std::span<const std::uint8_t> record, ByteReader& r, Player& p)
{
    // The reference point follows these skipped fields. The per-axis scales are not used.
    r.Skip(16 + 4 + 8);   // bounds, graphics mode, x and y scale
    Point ref{double(r.Le32s()), double(r.Le32s())};
    std::uint32_t count = r.Le32();
    std::uint32_t offString = r.Le32();
    std::uint32_t options = r.Le32();
    RegionRect rect = ReadRect(r);
    std::uint32_t offDx = r.Le32();
    if (!r.Ok())
        return;
    // The character count is capped first. Both the string read and the advance-array size check
    // use the capped count.
    count = std::min<std::uint32_t>(count, kMaxTextChars);
    std::u32string text = ReadText(record, offString, count, type == emr::kExtTextOutW);
    std::vector<double> dx;
    // With kEtoPdy each advance is an (x, y) pair of 8 bytes, and only the x part is kept.
    const unsigned step = (options & kEtoPdy) ? 8 : 4;   // x and y advances
    // Advances are read only when all of them fit inside the record. Otherwise `dx` stays empty
    // and the player gets text without explicit spacing.
    if (offDx != 0 && offDx <= record.size() && std::uint64_t(count) * step <= record.size() - offDx) {
        ByteReader d(record.subspan(offDx));
        for (std::uint32_t i = 0; i < count; ++i) {
            dx.push_back(d.Le32s());
            if (step == 8)
                d.Le32s();
        }
    }
    p.Text(ref, text, dx, options, &rect);
}

// ---- One handler per kind of record. Each gets the record's type, the
// whole record (bitmaps and strings sit at offsets from its start) and a
// reader just past the type and size.

using Handler = void (*)(std::uint32_t type, std::span<const std::uint8_t> record, ByteReader& r, Player& p);

// The point list is followed by one type byte per point. A record that is short of either part is
// dropped.
void PlayPolyDraw(std::uint32_t type, std::span<const std::uint8_t>, ByteReader& r, Player& p)
{
    r.Skip(16);   // bounds
    std::uint32_t count = r.Le32();
    std::vector<Point> pts = ReadPoints(r, count, type == emr::kPolyDraw16);
    std::span<const std::uint8_t> types;
    if (pts.size() == count && r.Bytes(count, types))
        p.PolyDraw(pts, types);
}

// Records of one point: window and viewport, brush origin, pen position
// and the clip offset.
void PlayPoint(std::uint32_t type, std::span<const std::uint8_t>, ByteReader& r, Player& p)
{
    double x = r.Le32s(), y = r.Le32s();
    if (!r.Ok())
        return;
    switch (type) {
    case emr::kSetWindowExtEx: p.SetWindowExt(x, y); break;
    case emr::kSetWindowOrgEx: p.SetWindowOrg(x, y); break;
    case emr::kSetViewportExtEx: p.SetViewportExt(x, y); break;
    case emr::kSetViewportOrgEx: p.SetViewportOrg(x, y); break;
    case emr::kSetBrushOrgEx: p.SetBrushOrg(x, y); break;
    case emr::kMoveToEx: p.MoveTo({x, y}); break;
    case emr::kLineTo: p.LineTo({x, y}); break;
    // Among the table's PlayPoint types, only kOffsetClipRgn reaches this default.
    default: p.OffsetClipRgn(x, y); break;
    }
}

void PlaySetPixel(std::uint32_t, std::span<const std::uint8_t>, ByteReader& r, Player& p)
{
    double x = r.Le32s(), y = r.Le32s();
    // The colour is a COLORREF word, converted by FromColorRef.
    std::uint32_t c = r.Le32();
    if (r.Ok())
        p.SetPixel({x, y}, FromColorRef(c));
}

// Records of one 32-bit value: modes, colours, objects and saved states.
void PlayValue(std::uint32_t type, std::span<const std::uint8_t>, ByteReader& r, Player& p)
{
    std::uint32_t v = r.Le32();
    if (!r.Ok())
        return;
    switch (type) {
    case emr::kSetMapMode: p.SetMapMode(int(v)); break;
    case emr::kSetBkMode: p.SetBkMode(int(v)); break;
    case emr::kSetPolyFillMode: p.SetPolyFillMode(int(v)); break;
    case emr::kSetRop2: p.SetRop2(int(v)); break;
    case emr::kSetTextAlign: p.SetTextAlign(v); break;
    case emr::kSetTextColor: p.SetTextColor(FromColorRef(v)); break;
    case emr::kSetBkColor: p.SetBkColor(FromColorRef(v)); break;
    case emr::kRestoreDC: p.RestoreDC(std::int32_t(v)); break;
    case emr::kSelectObject:
        // The high bit marks a stock object. The bit is cleared to get the stock index, and
        // otherwise the value is an object-table slot.
        if (v & kEmfStockObjectBit)
            p.SelectStockObject(v & ~kEmfStockObjectBit);
        else
            p.SelectObject(v);
        break;
    case emr::kDeleteObject: p.DeleteObject(v); break;
    case emr::kSetArcDirection: p.SetArcDirection(int(v)); break;
    // The miter limit is read here as an unsigned integer, not as a float.
    case emr::kSetMiterLimit: p.SetMiterLimit(double(v)); break;
    // Among the table's PlayValue types, only kSelectClipPath reaches this default. The value is
    // its clip mode.
    default: p.SelectClipPath(int(v)); break;
    }
}

// Records of one rectangle: clip rectangles, ellipses and rectangles.
void PlayBox(std::uint32_t type, std::span<const std::uint8_t>, ByteReader& r, Player& p)
{
    RegionRect b = ReadRect(r);
    if (!r.Ok())
        return;
    // The last branch serves kRectangle, the one remaining PlayBox type in the table.
    if (type == emr::kExcludeClipRect) p.ExcludeClipRect(b.left, b.top, b.right, b.bottom);
    else if (type == emr::kIntersectClipRect) p.IntersectClipRect(b.left, b.top, b.right, b.bottom);
    else if (type == emr::kEllipse) p.Ellipse(b.left, b.top, b.right, b.bottom);
    else p.Rectangle(b.left, b.top, b.right, b.bottom);
}

void PlayRoundRect(std::uint32_t, std::span<const std::uint8_t>, ByteReader& r, Player& p)
{
    RegionRect b = ReadRect(r);
    double w = r.Le32s(), h = r.Le32s();
    if (r.Ok())
        p.RoundRect(b.left, b.top, b.right, b.bottom, w, h);
}

void PlayArc(std::uint32_t type, std::span<const std::uint8_t>, ByteReader& r, Player& p)
{
    RegionRect b = ReadRect(r);
    Point start{double(r.Le32s()), double(r.Le32s())};
    Point end{double(r.Le32s()), double(r.Le32s())};
    if (!r.Ok())
        return;
    // kArcTo is the only type left for the final case.
    auto kind = type == emr::kArc ? Player::ArcKind::Arc : type == emr::kChord ? Player::ArcKind::Chord
                : type == emr::kPie ? Player::ArcKind::Pie : Player::ArcKind::ArcTo;
    p.Arc(kind, b.left, b.top, b.right, b.bottom, start, end);
}

void PlayAngleArc(std::uint32_t, std::span<const std::uint8_t>, ByteReader& r, Player& p)
{
    Point c{double(r.Le32s()), double(r.Le32s())};
    // The radius is read as an unsigned 32-bit value. The start and sweep that follow are 32-bit
    // floats.
    double radius = r.Le32();
    double start = ReadFloat(r), sweep = ReadFloat(r);
    if (r.Ok())
        p.AngleArc(c, radius, start, sweep);
}

void PlayScaleExtent(std::uint32_t type, std::span<const std::uint8_t>, ByteReader& r, Player& p)
{
    double xNum = r.Le32s(), xDenom = r.Le32s(), yNum = r.Le32s(), yDenom = r.Le32s();
    if (!r.Ok())
        return;
    // The other branch serves kScaleViewportExtEx, the remaining type.
    if (type == emr::kScaleWindowExtEx)
        p.ScaleWindowExt(xNum, xDenom, yNum, yDenom);
    else
        p.ScaleViewportExt(xNum, xDenom, yNum, yDenom);
}

void PlayWorldTransform(std::uint32_t type, std::span<const std::uint8_t>, ByteReader& r, Player& p)
{
    Affine x;
    x.a = ReadFloat(r);
    x.b = ReadFloat(r);
    x.c = ReadFloat(r);
    x.d = ReadFloat(r);
    x.e = ReadFloat(r);
    x.f = ReadFloat(r);
    // SetWorldTransform has no mode field, so it behaves as a modify with kMwtSet.
    std::uint32_t mode = type == emr::kModifyWorldTransform ? r.Le32() : kMwtSet;
    if (r.Ok())
        p.ModifyWorldTransform(x, mode);
}

// Records without parameters: saving the state and building paths.
void PlayBare(std::uint32_t type, std::span<const std::uint8_t>, ByteReader&, Player& p)
{
    switch (type) {
    case emr::kSaveDC: p.SaveDC(); break;
    case emr::kBeginPath: p.BeginPath(); break;
    case emr::kEndPath: p.EndPath(); break;
    case emr::kCloseFigure: p.CloseFigure(); break;
    case emr::kFillPath: p.FillPath(); break;
    case emr::kStrokeAndFillPath: p.StrokeAndFillPath(); break;
    case emr::kStrokePath: p.StrokePath(); break;
    // Among the table's PlayBare types, only kAbortPath reaches this default.
    default: p.AbortPath(); break;
    }
}

void PlayCreatePen(std::uint32_t, std::span<const std::uint8_t>, ByteReader& r, Player& p)
{
    std::uint32_t index = r.Le32();
    PenObject pen;
    pen.style = r.Le32();
    pen.width = r.Le32s();
    r.Le32();   // unused y of the width
    pen.color = FromColorRef(r.Le32());
    // A negative width is taken as its magnitude. The slot is filled only if the whole record was
    // read.
    if (pen.width < 0)
        pen.width = -pen.width;
    if (r.Ok())
        p.SetObject(index, pen);
}

void PlayExtCreatePen(std::uint32_t, std::span<const std::uint8_t>, ByteReader& r, Player& p)
{
    // User dashes beyond this many are not a pen anyone draws with.
    constexpr std::uint32_t kMaxUserDashes = 16;
    std::uint32_t index = r.Le32();
    r.Skip(16);   // pattern bitmap offsets: hatched and patterned pens draw in their colour
    PenObject pen;
    pen.style = r.Le32();
    pen.width = r.Le32();
    r.Le32();     // brush style
    pen.color = FromColorRef(r.Le32());
    r.Le32();     // hatch
    std::uint32_t entries = r.Le32();
    if (!r.Ok())
        return;
    // A pen without the geometric style bit is cosmetic.
    pen.cosmetic = (pen.style & kPsGeometric) == 0;
    // User dashes are read only for the user style, when all entries fit and number at most 16.
    // Otherwise the pen is stored without dashes instead of being dropped.
    if ((pen.style & kPsStyleMask) == kPsUserStyle && entries <= r.Remaining() / 4 && entries <= kMaxUserDashes) {
        for (std::uint32_t i = 0; i < entries; ++i)
            pen.userDashes.push_back(r.Le32());
    }
    p.SetObject(index, pen);
}

void PlayCreateBrush(std::uint32_t, std::span<const std::uint8_t>, ByteReader& r, Player& p)
{
    std::uint32_t index = r.Le32();
    BrushObject brush;
    brush.style = r.Le32();
    brush.color = FromColorRef(r.Le32());
    brush.hatch = r.Le32();
    // Without an attached bitmap, any pattern style degrades to a solid brush in the record's
    // colour.
    if (brush.style == kBsPattern || brush.style == kBsDibPattern || brush.style == kBsDibPatternPt)
        brush.style = kBsSolid;   // patterns need a bitmap this record cannot carry
    if (r.Ok())
        p.SetObject(index, brush);
}

void PlayCreatePatternBrush(std::uint32_t, std::span<const std::uint8_t> record, ByteReader& r, Player& p)
{
    std::uint32_t index = r.Le32();
    std::uint32_t usage = r.Le32();
    std::uint32_t offBmi = r.Le32(), cbBmi = r.Le32(), offBits = r.Le32(), cbBits = r.Le32();
    if (!r.Ok())
        return;
    BrushObject brush;
    // If the bitmap cannot be decoded or the player refuses its pixel budget, the brush keeps its
    // default style and black colour. The slot is filled in every case after the header is read,
    // so later selects of this index find an object.
    brush.color = {0, 0, 0};
    auto image = std::make_shared<Image>();
    DibColors colors;
    colors.paletteIndices = usage == kDibPalColors;
    bool bottomUp = true;
    if (RecordDib(record, offBmi, cbBmi, offBits, cbBits, colors, *image, bottomUp) &&
        p.ReservePatternPixels(std::uint64_t(image->width) * std::uint64_t(image->height))) {
        brush.style = kBsDibPattern;
        brush.pattern = std::move(image);
    }
    p.SetObject(index, brush);
}

void PlayCreatePalette(std::uint32_t, std::span<const std::uint8_t>, ByteReader& r, Player& p)
{
    std::uint32_t index = r.Le32();
    // Only the slot index is read. The palette's entries are ignored, and the slot is filled with
    // an OtherObject so the index counts as taken.
    if (r.Ok())
        p.SetObject(index, OtherObject{});
}

void PlayCreateFont(std::uint32_t, std::span<const std::uint8_t>, ByteReader& r, Player& p)
{
    std::uint32_t index = r.Le32();
    FontObject font = ReadLogFontW(r);
    if (r.Ok())
        p.SetObject(index, font);
}

// Filling, framing, inverting and painting a region the record carries.
void PlayRegion(std::uint32_t type, std::span<const std::uint8_t>, ByteReader& r, Player& p)
{
    r.Skip(16);   // bounds
    std::uint32_t size = r.Le32();
    // Only FillRgn and FrameRgn carry a brush index, and only FrameRgn adds frame width and
    // height. The other region types leave index 0 and zero sizes.
    std::uint32_t brushIndex = (type == emr::kFillRgn || type == emr::kFrameRgn) ? r.Le32() : 0;
    double w = type == emr::kFrameRgn ? r.Le32s() : 0;
    double h = type == emr::kFrameRgn ? r.Le32s() : 0;
    std::span<const std::uint8_t> data;
    // The region data must fit within the record. Otherwise nothing is drawn.
    if (!r.Bytes(size, data))
        return;
    RegionObject region = ReadRegionData(data);
    // The slot is looked up for every type. A missing slot or a non-brush object makes FillRgn and
    // FrameRgn do nothing, while InvertRgn and PaintRgn proceed without it.
    const GdiObject* o = p.Object(brushIndex);
    auto* brush = o ? std::get_if<BrushObject>(o) : nullptr;
    if (type == emr::kInvertRgn)
        p.InvertRegion(region, true);
    else if (type == emr::kPaintRgn)
        p.FillRegion(region, nullptr, true);
    else if (brush && type == emr::kFillRgn)
        p.FillRegion(region, brush, true);
    else if (brush)
        p.FrameRegion(region, *brush, w, h, true);
}

void PlayExtSelectClipRgn(std::uint32_t, std::span<const std::uint8_t>, ByteReader& r, Player& p)
{
    std::uint32_t size = r.Le32();
    std::uint32_t mode = r.Le32();
    std::span<const std::uint8_t> data;
    if (!r.Ok())
        return;
    if (size == 0) {
        p.SelectClipRegion(nullptr, int(mode), true);   // copying no region: clipping off
        return;
    }
    if (!r.Bytes(size, data))
        return;
    RegionObject region = ReadRegionData(data);
    p.SelectClipRegion(&region, int(mode), true);
}

// BitBlt, StretchBlt and AlphaBlend: a raster operation (or blend) with an
// optional source bitmap.
void PlayBlt(std::uint32_t type, std::span<const std::uint8_t> record, ByteReader& r, Player& p)
{
    r.Skip(16);   // bounds
    double x = r.Le32s(), y = r.Le32s(), w = r.Le32s(), h = r.Le32s();
    std::uint32_t rop = r.Le32();
    double sx = r.Le32s(), sy = r.Le32s();
    // Skips the source transform (six 4-byte values) and the 4-byte source background colour.
    r.Skip(24 + 4);   // source transform, source background colour
    std::uint32_t usage = r.Le32();
    std::uint32_t offBmi = r.Le32(), cbBmi = r.Le32(), offBits = r.Le32(), cbBits = r.Le32();
    // BitBlt carries no source extent, so the source rectangle is the size of the destination.
    double sw = w, sh = h;
    if (type != emr::kBitBlt) {
        sw = r.Le32s();
        sh = r.Le32s();
    }
    if (!r.Ok())
        return;
    // Without a bitmap, BitBlt and StretchBlt become a pattern operation with the same raster
    // code. AlphaBlend without a bitmap fails in RecordDib below and draws nothing.
    if (cbBmi == 0 && type != emr::kAlphaBlend) {
        p.PatBlt(x, y, w, h, rop);
        return;
    }
    Image image;
    DibColors colors;
    colors.paletteIndices = usage == kDibPalColors;
    // Only AlphaBlend keeps the fourth byte of 32-bit pixels. For that record `rop` holds the
    // blend description and is passed on as read.
    colors.keepAlpha = type == emr::kAlphaBlend;
    bool bottomUp = true;
    // An undecodable bitmap drops the record silently.
    if (!RecordDib(record, offBmi, cbBmi, offBits, cbBits, colors, image, bottomUp))
        return;
    if (type == emr::kAlphaBlend)
        p.AlphaBlend(x, y, w, h, std::move(image), bottomUp, sx, sy, sw, sh, rop);
    else
        p.StretchBlt(x, y, w, h, &image, bottomUp, sx, sy, sw, sh, rop);
}

// SetDIBitsToDevice and StretchDIBits: a bitmap copied as it is, or
// stretched with a raster operation.
void PlayDiBits(std::uint32_t type, std::span<const std::uint8_t> record, ByteReader& r, Player& p)
{
    const bool stretch = type == emr::kStretchDiBits;
    r.Skip(16);   // bounds
    double x = r.Le32s(), y = r.Le32s(), sx = r.Le32s(), sy = r.Le32s(), sw = r.Le32s(), sh = r.Le32s();
    std::uint32_t offBmi = r.Le32(), cbBmi = r.Le32(), offBits = r.Le32(), cbBits = r.Le32();
    std::uint32_t usage = r.Le32();
    // SetDIBitsToDevice has no raster code or destination extent. It copies with kRopSrcCopy at
    // the source's own size.
    std::uint32_t rop = stretch ? r.Le32() : kRopSrcCopy;
    double w = sw, h = sh;
    if (stretch) {
        w = r.Le32s();
        h = r.Le32s();
    }
    if (!r.Ok())
        return;
    // A stretch without a bitmap becomes a pattern operation. SetDIBitsToDevice without a bitmap
    // fails in RecordDib and draws nothing.
    if (stretch && cbBmi == 0) {
        p.PatBlt(x, y, w, h, rop);
        return;
    }
    Image image;
    DibColors colors;
    colors.paletteIndices = usage == kDibPalColors;
    bool bottomUp = true;
    if (RecordDib(record, offBmi, cbBmi, offBits, cbBits, colors, image, bottomUp))
        p.StretchBlt(x, y, w, h, &image, bottomUp, sx, sy, sw, sh, rop);
}

void PlaySmallTextOut(std::uint32_t, std::span<const std::uint8_t> record, ByteReader& r, Player& p)
{
    Point ref{double(r.Le32s()), double(r.Le32s())};
    std::uint32_t count = r.Le32();
    std::uint32_t options = r.Le32();
    r.Skip(12);   // graphics mode, x and y scale
    RegionRect rect{};
    // The clipping rectangle is present in the record unless kEtoNoRect is set, and the string
    // position depends on it.
    bool hasRect = !(options & kEtoNoRect);
    if (hasRect)
        rect = ReadRect(r);
    if (!r.Ok())
        return;
    count = std::min<std::uint32_t>(count, kMaxTextChars);
    bool wide = !(options & kEtoSmallChars);   // small characters: 8 bits each
    // The reader was built over the whole record, so its position after the fixed fields is the
    // string's offset from the record start.
    std::u32string text = ReadText(record, std::uint32_t(r.Position()), count, wide);
    p.Text(ref, text, {}, options, hasRect ? &rect : nullptr);
}

// The records the player draws or keeps state for, by type. Comments,
// palettes, colour management and unknown records have none.
struct RecordHandler {
    std::uint32_t type;
    Handler play;
};

// Each type appears once. Every type listed must be at most emr::kLastKnown, because FindHandler
// indexes a table of that size.
constexpr RecordHandler kHandlers[] = {
    {emr::kPolyBezier, PlayPoly}, {emr::kPolygon, PlayPoly}, {emr::kPolyline, PlayPoly},
    {emr::kPolyBezierTo, PlayPoly}, {emr::kPolylineTo, PlayPoly}, {emr::kPolyBezier16, PlayPoly},
    {emr::kPolygon16, PlayPoly}, {emr::kPolyline16, PlayPoly}, {emr::kPolyBezierTo16, PlayPoly},
    {emr::kPolylineTo16, PlayPoly},
    {emr::kPolyPolyline, PlayPolyPoly}, {emr::kPolyPolygon, PlayPolyPoly}, {emr::kPolyPolyline16, PlayPolyPoly},
    {emr::kPolyPolygon16, PlayPolyPoly},
    {emr::kPolyDraw, PlayPolyDraw}, {emr::kPolyDraw16, PlayPolyDraw},
    {emr::kSetWindowExtEx, PlayPoint}, {emr::kSetWindowOrgEx, PlayPoint}, {emr::kSetViewportExtEx, PlayPoint},
    {emr::kSetViewportOrgEx, PlayPoint}, {emr::kSetBrushOrgEx, PlayPoint}, {emr::kMoveToEx, PlayPoint},
    {emr::kLineTo, PlayPoint}, {emr::kOffsetClipRgn, PlayPoint},
    {emr::kSetPixelV, PlaySetPixel},
    {emr::kSetMapMode, PlayValue}, {emr::kSetBkMode, PlayValue}, {emr::kSetPolyFillMode, PlayValue},
    {emr::kSetRop2, PlayValue}, {emr::kSetTextAlign, PlayValue}, {emr::kSetTextColor, PlayValue},
    {emr::kSetBkColor, PlayValue}, {emr::kRestoreDC, PlayValue}, {emr::kSelectObject, PlayValue},
    {emr::kDeleteObject, PlayValue}, {emr::kSetArcDirection, PlayValue}, {emr::kSetMiterLimit, PlayValue},
    {emr::kSelectClipPath, PlayValue},
    {emr::kExcludeClipRect, PlayBox}, {emr::kIntersectClipRect, PlayBox}, {emr::kEllipse, PlayBox},
    {emr::kRectangle, PlayBox},
    {emr::kRoundRect, PlayRoundRect},
    {emr::kArc, PlayArc}, {emr::kChord, PlayArc}, {emr::kPie, PlayArc}, {emr::kArcTo, PlayArc},
    {emr::kAngleArc, PlayAngleArc},
    {emr::kScaleViewportExtEx, PlayScaleExtent}, {emr::kScaleWindowExtEx, PlayScaleExtent},
    {emr::kSetWorldTransform, PlayWorldTransform}, {emr::kModifyWorldTransform, PlayWorldTransform},
    {emr::kSaveDC, PlayBare}, {emr::kBeginPath, PlayBare}, {emr::kEndPath, PlayBare},
    {emr::kCloseFigure, PlayBare}, {emr::kFillPath, PlayBare}, {emr::kStrokeAndFillPath, PlayBare},
    {emr::kStrokePath, PlayBare}, {emr::kAbortPath, PlayBare},
    {emr::kCreatePen, PlayCreatePen}, {emr::kExtCreatePen, PlayExtCreatePen},
    {emr::kCreateBrushIndirect, PlayCreateBrush},
    {emr::kCreateMonoBrush, PlayCreatePatternBrush}, {emr::kCreateDibPatternBrushPt, PlayCreatePatternBrush},
    {emr::kCreatePalette, PlayCreatePalette}, {emr::kExtCreateFontIndirectW, PlayCreateFont},
    {emr::kFillRgn, PlayRegion}, {emr::kFrameRgn, PlayRegion}, {emr::kInvertRgn, PlayRegion},
    {emr::kPaintRgn, PlayRegion},
    {emr::kExtSelectClipRgn, PlayExtSelectClipRgn},
    {emr::kBitBlt, PlayBlt}, {emr::kStretchBlt, PlayBlt}, {emr::kAlphaBlend, PlayBlt},
    {emr::kSetDiBitsToDevice, PlayDiBits}, {emr::kStretchDiBits, PlayDiBits},
    {emr::kExtTextOutA, PlayText}, {emr::kExtTextOutW, PlayText},
    {emr::kSmallTextOut, PlaySmallTextOut},
};

Handler FindHandler(std::uint32_t type)
{
    // Built once, on first use, as a dense array indexed by record type. Types without an entry
    // stay null.
    static const auto table = [] {
        std::array<Handler, emr::kLastKnown + 1> t{};
        for (const RecordHandler& h : kHandlers)
            t[h.type] = h.play;
        return t;
    }();
    // Types past the table yield null, like unlisted ones, so PlayRecord ignores them.
    return type < table.size() ? table[type] : nullptr;
}

void PlayRecord(std::uint32_t type, std::span<const std::uint8_t> record, Player& p)
{
    const Handler play = FindHandler(type);
    if (!play)
        return;
    ByteReader r(record);
    // Handlers read their parameters from just past the 8-byte type and size. The record span
    // still starts at the type, since offsets inside it are relative to that.
    r.Skip(8);   // type and size
    play(type, record, r, p);
}

} // namespace

bool IsEmf(std::span<const std::uint8_t> data)
{
    ByteReader r(data);
    std::uint32_t type = r.Le32();
    // The signature word sits at byte offset 40, after the type, size, bounds and frame.
    r.Skip(36);
    std::uint32_t signature = r.Le32();
    return r.Ok() && type == emr::kHeader && signature == kEmfSignature;
}

// Reads the fixed header fields in file order: bounds, frame, signature, handle count, and device
// size in pixels and millimetres. Truncation is reported first, then a wrong type or signature,
// then a header size below kEmfMinHeaderSize or past the data.
bool ReadEmfHeader(std::span<const std::uint8_t> data, EmfInfo& info, std::string& error)
{
    ByteReader r(data);
    std::uint32_t type = r.Le32();
    std::uint32_t size = r.Le32();
    for (auto& v : info.bounds)
        v = r.Le32s();
    for (auto& v : info.frame)
        v = r.Le32s();
    std::uint32_t signature = r.Le32();
    r.Skip(12);   // version, file size, record count
    info.handles = r.Le16();
    r.Skip(2 + 12);   // reserved, description, palette entries
    info.devicePixels[0] = r.Le32s();
    info.devicePixels[1] = r.Le32s();
    info.deviceMm[0] = r.Le32s();
    info.deviceMm[1] = r.Le32s();
    if (!r.Ok()) {
        error = "EMF header is truncated";
        return false;
    }
    if (type != emr::kHeader || signature != kEmfSignature) {
        error = "Not an EMF file";
        return false;
    }
    if (size < kEmfMinHeaderSize || size > data.size()) {
        error = "EMF header size is invalid";
        return false;
    }
    return true;
}

bool PlayEmf(std::span<const std::uint8_t> data, const EmfInfo&, Player& player)
{
    std::size_t pos = 0;
    // Playback stops after kMaxMetafileRecords records and reports success, keeping what was
    // drawn.
    for (std::uint64_t records = 0; records < kMaxMetafileRecords; ++records) {
        // A failed canvas or a stop request ends playback with false. Anything already drawn
        // stays.
        if (!player.Ok() || StopAsked())
            return false;
        // `pos` never exceeds the data size, because every size added is checked against what
        // remains. Running out of data exactly at a record boundary counts as success even without
        // an EOF record.
        if (data.size() - pos == 0)
            return true;
        ByteReader r(data.subspan(pos));
        std::uint32_t type = r.Le32();
        std::uint32_t size = r.Le32();
        // A size below 8 would not advance `pos` or would not cover the type and size words.
        // Either that or a record past the end aborts playback.
        if (!r.Ok() || size < 8 || size > data.size() - pos)
            return false;   // a record that runs past the end of the file
        if (type == emr::kEof)
            return true;
        // The header record is stepped over, since its fields were read by ReadEmfHeader.
        if (type != emr::kHeader)
            PlayRecord(type, data.subspan(pos, size), player);
        pos += size;
    }
    return true;
}

} // namespace kit::mf
