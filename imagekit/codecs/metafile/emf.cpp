// Enhanced metafiles: 32-bit records that carry their own sizes and
// explicit object slots.
#include <bit>
#include <vector>

#include "imagekit/codecs/metafile/dib.h"
#include "imagekit/codecs/metafile/formats.h"
#include "imagekit/internal/byte_reader.h"
#include "imagekit/internal/limits.h"

namespace kit::mf {

namespace {

constexpr std::uint32_t kSignature = 0x464D4520;   // " EMF"

enum : std::uint32_t {
    kHeader = 1, kPolyBezier = 2, kPolygon = 3, kPolyline = 4, kPolyBezierTo = 5, kPolylineTo = 6,
    kPolyPolyline = 7, kPolyPolygon = 8, kSetWindowExtEx = 9, kSetWindowOrgEx = 10, kSetViewportExtEx = 11,
    kSetViewportOrgEx = 12, kSetBrushOrgEx = 13, kEof = 14, kSetPixelV = 15, kSetMapMode = 17, kSetBkMode = 18,
    kSetPolyFillMode = 19, kSetRop2 = 20, kSetTextAlign = 22, kSetTextColor = 24, kSetBkColor = 25,
    kOffsetClipRgn = 26, kMoveToEx = 27, kExcludeClipRect = 29, kIntersectClipRect = 30,
    kScaleViewportExtEx = 31, kScaleWindowExtEx = 32, kSaveDC = 33, kRestoreDC = 34, kSetWorldTransform = 35,
    kModifyWorldTransform = 36, kSelectObject = 37, kCreatePen = 38, kCreateBrushIndirect = 39,
    kDeleteObject = 40, kAngleArc = 41, kEllipse = 42, kRectangle = 43, kRoundRect = 44, kArc = 45, kChord = 46,
    kPie = 47, kCreatePalette = 49, kLineTo = 54, kArcTo = 55, kPolyDraw = 56, kSetArcDirection = 57,
    kSetMiterLimit = 58, kBeginPath = 59, kEndPath = 60, kCloseFigure = 61, kFillPath = 62,
    kStrokeAndFillPath = 63, kStrokePath = 64, kSelectClipPath = 67, kAbortPath = 68, kFillRgn = 71,
    kFrameRgn = 72, kInvertRgn = 73, kPaintRgn = 74, kExtSelectClipRgn = 75, kBitBlt = 76, kStretchBlt = 77,
    kSetDiBitsToDevice = 80, kStretchDiBits = 81, kExtCreateFontIndirectW = 82, kExtTextOutA = 83,
    kExtTextOutW = 84, kPolyBezier16 = 85, kPolygon16 = 86, kPolyline16 = 87, kPolyBezierTo16 = 88,
    kPolylineTo16 = 89, kPolyPolyline16 = 90, kPolyPolygon16 = 91, kPolyDraw16 = 92, kCreateMonoBrush = 93,
    kCreateDibPatternBrushPt = 94, kExtCreatePen = 95, kSmallTextOut = 108, kAlphaBlend = 114,
};

float ReadFloat(ByteReader& r)
{
    return std::bit_cast<float>(r.Le32());
}

std::vector<Point> ReadPoints(ByteReader& r, std::uint64_t count, bool small)
{
    std::vector<Point> pts;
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
    r.Skip(8);   // header size, type
    std::uint32_t count = r.Le32();
    r.Skip(4 + 16);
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
    if (cbBmi == 0 || offBmi > record.size() || cbBmi > record.size() - offBmi || offBits > record.size() ||
        cbBits > record.size() - offBits)
        return false;
    return DecodeDib(record.subspan(offBmi, cbBmi), record.subspan(offBits, cbBits), colors, image, bottomUp);
}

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
    std::uint64_t bytes = std::uint64_t(count) * (wide ? 2 : 1);
    if (offset > record.size() || bytes > record.size() - offset)
        return text;
    ByteReader r(record.subspan(offset, std::size_t(bytes)));
    for (std::uint32_t i = 0; i < count; ++i) {
        if (!wide) {
            text += char32_t(r.U8());
            continue;
        }
        char32_t c = r.Le16();
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < count) {
            char32_t low = r.Le16();
            ++i;
            c = (low >= 0xDC00 && low < 0xE000) ? 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00) : 0xFFFD;
        }
        text += c;
    }
    return text;
}

void PlayPoly(std::uint32_t type, ByteReader& r, Player& p)
{
    const bool small = type >= kPolyBezier16;
    r.Skip(16);   // bounds
    std::uint32_t count = r.Le32();
    std::vector<Point> pts = ReadPoints(r, count, small);
    if (!r.Ok() || pts.size() != count)
        return;
    switch (small ? type - kPolyBezier16 + kPolyBezier : type) {
    case kPolyBezier: p.PolyBezier(pts); break;
    case kPolygon: p.Polygon(pts); break;
    case kPolyline: p.Polyline(pts); break;
    case kPolyBezierTo: p.PolyBezierTo(pts); break;
    case kPolylineTo: p.PolylineTo(pts); break;
    default: break;
    }
}

void PlayPolyPoly(std::uint32_t type, ByteReader& r, Player& p)
{
    const bool small = type == kPolyPolyline16 || type == kPolyPolygon16;
    r.Skip(16);   // bounds
    std::uint32_t polys = r.Le32();
    std::uint32_t total = r.Le32();
    if (!r.Ok() || polys > r.Remaining() / 4)
        return;
    std::vector<std::uint32_t> counts(polys);
    for (auto& c : counts)
        c = r.Le32();
    std::vector<Point> pts = ReadPoints(r, total, small);
    if (!r.Ok() || pts.size() != total)
        return;
    if (type == kPolyPolygon || type == kPolyPolygon16)
        p.PolyPolygon(pts, counts);
    else
        p.PolyPolyline(pts, counts);
}

void PlayText(std::uint32_t type, std::span<const std::uint8_t> record, ByteReader& r, Player& p)
{
    r.Skip(16 + 4 + 8);   // bounds, graphics mode, x and y scale
    Point ref{double(r.Le32s()), double(r.Le32s())};
    std::uint32_t count = r.Le32();
    std::uint32_t offString = r.Le32();
    std::uint32_t options = r.Le32();
    RegionRect rect = ReadRect(r);
    std::uint32_t offDx = r.Le32();
    if (!r.Ok())
        return;
    count = std::min<std::uint32_t>(count, kMaxTextChars);
    std::u32string text = ReadText(record, offString, count, type == kExtTextOutW);
    std::vector<double> dx;
    const unsigned step = (options & 0x2000) ? 8 : 4;   // ETO_PDY: x and y advances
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

void PlayRecord(std::uint32_t type, std::span<const std::uint8_t> record, Player& p)
{
    ByteReader r(record);
    r.Skip(8);   // type and size
    switch (type) {
    case kPolyBezier: case kPolygon: case kPolyline: case kPolyBezierTo: case kPolylineTo:
    case kPolyBezier16: case kPolygon16: case kPolyline16: case kPolyBezierTo16: case kPolylineTo16:
        PlayPoly(type, r, p);
        break;
    case kPolyPolyline: case kPolyPolygon: case kPolyPolyline16: case kPolyPolygon16:
        PlayPolyPoly(type, r, p);
        break;
    case kPolyDraw:
    case kPolyDraw16: {
        r.Skip(16);
        std::uint32_t count = r.Le32();
        std::vector<Point> pts = ReadPoints(r, count, type == kPolyDraw16);
        std::span<const std::uint8_t> types;
        if (pts.size() == count && r.Bytes(count, types))
            p.PolyDraw(pts, types);
        break;
    }
    case kSetWindowExtEx: case kSetWindowOrgEx: case kSetViewportExtEx: case kSetViewportOrgEx:
    case kSetBrushOrgEx: case kMoveToEx: case kLineTo: case kOffsetClipRgn: {
        double x = r.Le32s(), y = r.Le32s();
        if (!r.Ok())
            break;
        switch (type) {
        case kSetWindowExtEx: p.SetWindowExt(x, y); break;
        case kSetWindowOrgEx: p.SetWindowOrg(x, y); break;
        case kSetViewportExtEx: p.SetViewportExt(x, y); break;
        case kSetViewportOrgEx: p.SetViewportOrg(x, y); break;
        case kSetBrushOrgEx: p.SetBrushOrg(x, y); break;
        case kMoveToEx: p.MoveTo({x, y}); break;
        case kLineTo: p.LineTo({x, y}); break;
        default: p.OffsetClipRgn(x, y); break;
        }
        break;
    }
    case kSetPixelV: {
        double x = r.Le32s(), y = r.Le32s();
        std::uint32_t c = r.Le32();
        if (r.Ok())
            p.SetPixel({x, y}, FromColorRef(c));
        break;
    }
    case kSetMapMode: case kSetBkMode: case kSetPolyFillMode: case kSetRop2: case kSetTextAlign:
    case kSetTextColor: case kSetBkColor: case kRestoreDC: case kSelectObject: case kDeleteObject:
    case kSetArcDirection: case kSetMiterLimit: case kSelectClipPath: {
        std::uint32_t v = r.Le32();
        if (!r.Ok())
            break;
        switch (type) {
        case kSetMapMode: p.SetMapMode(int(v)); break;
        case kSetBkMode: p.SetBkMode(int(v)); break;
        case kSetPolyFillMode: p.SetPolyFillMode(int(v)); break;
        case kSetRop2: p.SetRop2(int(v)); break;
        case kSetTextAlign: p.SetTextAlign(v); break;
        case kSetTextColor: p.SetTextColor(FromColorRef(v)); break;
        case kSetBkColor: p.SetBkColor(FromColorRef(v)); break;
        case kRestoreDC: p.RestoreDC(std::int32_t(v)); break;
        case kSelectObject:
            if (v & 0x80000000u)
                p.SelectStockObject(v & 0x7FFFFFFFu);
            else
                p.SelectObject(v);
            break;
        case kDeleteObject: p.DeleteObject(v); break;
        case kSetArcDirection: p.SetArcDirection(int(v)); break;
        case kSetMiterLimit: p.SetMiterLimit(double(v)); break;
        default: p.SelectClipPath(int(v)); break;
        }
        break;
    }
    case kExcludeClipRect: case kIntersectClipRect: case kEllipse: case kRectangle: {
        RegionRect b = ReadRect(r);
        if (!r.Ok())
            break;
        if (type == kExcludeClipRect) p.ExcludeClipRect(b.left, b.top, b.right, b.bottom);
        else if (type == kIntersectClipRect) p.IntersectClipRect(b.left, b.top, b.right, b.bottom);
        else if (type == kEllipse) p.Ellipse(b.left, b.top, b.right, b.bottom);
        else p.Rectangle(b.left, b.top, b.right, b.bottom);
        break;
    }
    case kRoundRect: {
        RegionRect b = ReadRect(r);
        double w = r.Le32s(), h = r.Le32s();
        if (r.Ok())
            p.RoundRect(b.left, b.top, b.right, b.bottom, w, h);
        break;
    }
    case kArc: case kChord: case kPie: case kArcTo: {
        RegionRect b = ReadRect(r);
        Point start{double(r.Le32s()), double(r.Le32s())};
        Point end{double(r.Le32s()), double(r.Le32s())};
        if (!r.Ok())
            break;
        auto kind = type == kArc ? Player::ArcKind::Arc : type == kChord ? Player::ArcKind::Chord
                    : type == kPie ? Player::ArcKind::Pie : Player::ArcKind::ArcTo;
        p.Arc(kind, b.left, b.top, b.right, b.bottom, start, end);
        break;
    }
    case kAngleArc: {
        Point c{double(r.Le32s()), double(r.Le32s())};
        double radius = r.Le32();
        double start = ReadFloat(r), sweep = ReadFloat(r);
        if (r.Ok())
            p.AngleArc(c, radius, start, sweep);
        break;
    }
    case kScaleViewportExtEx: case kScaleWindowExtEx: {
        double xNum = r.Le32s(), xDenom = r.Le32s(), yNum = r.Le32s(), yDenom = r.Le32s();
        if (!r.Ok())
            break;
        if (type == kScaleWindowExtEx)
            p.ScaleWindowExt(xNum, xDenom, yNum, yDenom);
        else
            p.ScaleViewportExt(xNum, xDenom, yNum, yDenom);
        break;
    }
    case kSaveDC: p.SaveDC(); break;
    case kSetWorldTransform: case kModifyWorldTransform: {
        Affine x;
        x.a = ReadFloat(r);
        x.b = ReadFloat(r);
        x.c = ReadFloat(r);
        x.d = ReadFloat(r);
        x.e = ReadFloat(r);
        x.f = ReadFloat(r);
        std::uint32_t mode = type == kModifyWorldTransform ? r.Le32() : 4;
        if (r.Ok())
            p.ModifyWorldTransform(x, mode);
        break;
    }
    case kCreatePen: {
        std::uint32_t index = r.Le32();
        PenObject pen;
        pen.style = r.Le32();
        pen.width = r.Le32s();
        r.Le32();   // unused y of the width
        pen.color = FromColorRef(r.Le32());
        if (pen.width < 0)
            pen.width = -pen.width;
        if (r.Ok())
            p.SetObject(index, pen);
        break;
    }
    case kExtCreatePen: {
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
            break;
        pen.cosmetic = (pen.style & 0x10000) == 0;
        if ((pen.style & 0xF) == 7 && entries <= r.Remaining() / 4 && entries <= 16) {
            for (std::uint32_t i = 0; i < entries; ++i)
                pen.userDashes.push_back(r.Le32());
        }
        p.SetObject(index, pen);
        break;
    }
    case kCreateBrushIndirect: {
        std::uint32_t index = r.Le32();
        BrushObject brush;
        brush.style = r.Le32();
        brush.color = FromColorRef(r.Le32());
        brush.hatch = r.Le32();
        if (brush.style == 3 || brush.style == 5 || brush.style == 6)
            brush.style = 0;
        if (r.Ok())
            p.SetObject(index, brush);
        break;
    }
    case kCreateMonoBrush:
    case kCreateDibPatternBrushPt: {
        std::uint32_t index = r.Le32();
        std::uint32_t usage = r.Le32();
        std::uint32_t offBmi = r.Le32(), cbBmi = r.Le32(), offBits = r.Le32(), cbBits = r.Le32();
        if (!r.Ok())
            break;
        BrushObject brush;
        brush.color = {0, 0, 0};
        auto image = std::make_shared<Image>();
        DibColors colors;
        colors.paletteIndices = usage == 1;
        bool bottomUp = true;
        if (RecordDib(record, offBmi, cbBmi, offBits, cbBits, colors, *image, bottomUp) &&
            p.ReservePatternPixels(std::uint64_t(image->width) * std::uint64_t(image->height))) {
            brush.style = 5;
            brush.pattern = std::move(image);
        }
        p.SetObject(index, brush);
        break;
    }
    case kCreatePalette: {
        std::uint32_t index = r.Le32();
        if (r.Ok())
            p.SetObject(index, OtherObject{});
        break;
    }
    case kExtCreateFontIndirectW: {
        std::uint32_t index = r.Le32();
        FontObject font = ReadLogFontW(r);
        if (r.Ok())
            p.SetObject(index, font);
        break;
    }
    case kBeginPath: p.BeginPath(); break;
    case kEndPath: p.EndPath(); break;
    case kCloseFigure: p.CloseFigure(); break;
    case kFillPath: p.FillPath(); break;
    case kStrokeAndFillPath: p.StrokeAndFillPath(); break;
    case kStrokePath: p.StrokePath(); break;
    case kAbortPath: p.AbortPath(); break;
    case kFillRgn: case kFrameRgn: case kInvertRgn: case kPaintRgn: {
        r.Skip(16);   // bounds
        std::uint32_t size = r.Le32();
        std::uint32_t brushIndex = (type == kFillRgn || type == kFrameRgn) ? r.Le32() : 0;
        double w = type == kFrameRgn ? r.Le32s() : 0;
        double h = type == kFrameRgn ? r.Le32s() : 0;
        std::span<const std::uint8_t> data;
        if (!r.Bytes(size, data))
            break;
        RegionObject region = ReadRegionData(data);
        const GdiObject* o = p.Object(brushIndex);
        auto* brush = o ? std::get_if<BrushObject>(o) : nullptr;
        if (type == kInvertRgn)
            p.InvertRegion(region, true);
        else if (type == kPaintRgn)
            p.FillRegion(region, nullptr, true);
        else if (brush && type == kFillRgn)
            p.FillRegion(region, brush, true);
        else if (brush)
            p.FrameRegion(region, *brush, w, h, true);
        break;
    }
    case kExtSelectClipRgn: {
        std::uint32_t size = r.Le32();
        std::uint32_t mode = r.Le32();
        std::span<const std::uint8_t> data;
        if (!r.Ok())
            break;
        if (size == 0) {
            p.SelectClipRegion(nullptr, int(mode), true);   // RGN_COPY with no region: clipping off
            break;
        }
        if (!r.Bytes(size, data))
            break;
        RegionObject region = ReadRegionData(data);
        p.SelectClipRegion(&region, int(mode), true);
        break;
    }
    case kBitBlt: case kStretchBlt: case kAlphaBlend: {
        r.Skip(16);   // bounds
        double x = r.Le32s(), y = r.Le32s(), w = r.Le32s(), h = r.Le32s();
        std::uint32_t rop = r.Le32();
        double sx = r.Le32s(), sy = r.Le32s();
        r.Skip(24 + 4);   // source transform, source background colour
        std::uint32_t usage = r.Le32();
        std::uint32_t offBmi = r.Le32(), cbBmi = r.Le32(), offBits = r.Le32(), cbBits = r.Le32();
        double sw = w, sh = h;
        if (type != kBitBlt) {
            sw = r.Le32s();
            sh = r.Le32s();
        }
        if (!r.Ok())
            break;
        if (cbBmi == 0 && type != kAlphaBlend) {
            p.PatBlt(x, y, w, h, rop);
            break;
        }
        Image image;
        DibColors colors;
        colors.paletteIndices = usage == 1;
        colors.keepAlpha = type == kAlphaBlend;
        bool bottomUp = true;
        if (!RecordDib(record, offBmi, cbBmi, offBits, cbBits, colors, image, bottomUp))
            break;
        if (type == kAlphaBlend)
            p.AlphaBlend(x, y, w, h, std::move(image), bottomUp, sx, sy, sw, sh, rop);
        else
            p.StretchBlt(x, y, w, h, &image, bottomUp, sx, sy, sw, sh, rop);
        break;
    }
    case kSetDiBitsToDevice: {
        r.Skip(16);
        double x = r.Le32s(), y = r.Le32s(), sx = r.Le32s(), sy = r.Le32s(), sw = r.Le32s(), sh = r.Le32s();
        std::uint32_t offBmi = r.Le32(), cbBmi = r.Le32(), offBits = r.Le32(), cbBits = r.Le32();
        std::uint32_t usage = r.Le32();
        if (!r.Ok())
            break;
        Image image;
        DibColors colors;
        colors.paletteIndices = usage == 1;
        bool bottomUp = true;
        if (RecordDib(record, offBmi, cbBmi, offBits, cbBits, colors, image, bottomUp))
            p.StretchBlt(x, y, sw, sh, &image, bottomUp, sx, sy, sw, sh, 0x00CC0020);
        break;
    }
    case kStretchDiBits: {
        r.Skip(16);
        double x = r.Le32s(), y = r.Le32s(), sx = r.Le32s(), sy = r.Le32s(), sw = r.Le32s(), sh = r.Le32s();
        std::uint32_t offBmi = r.Le32(), cbBmi = r.Le32(), offBits = r.Le32(), cbBits = r.Le32();
        std::uint32_t usage = r.Le32();
        std::uint32_t rop = r.Le32();
        double w = r.Le32s(), h = r.Le32s();
        if (!r.Ok())
            break;
        Image image;
        DibColors colors;
        colors.paletteIndices = usage == 1;
        bool bottomUp = true;
        if (cbBmi == 0)
            p.PatBlt(x, y, w, h, rop);
        else if (RecordDib(record, offBmi, cbBmi, offBits, cbBits, colors, image, bottomUp))
            p.StretchBlt(x, y, w, h, &image, bottomUp, sx, sy, sw, sh, rop);
        break;
    }
    case kExtTextOutA:
    case kExtTextOutW:
        PlayText(type, record, r, p);
        break;
    case kSmallTextOut: {
        Point ref{double(r.Le32s()), double(r.Le32s())};
        std::uint32_t count = r.Le32();
        std::uint32_t options = r.Le32();
        r.Skip(12);   // graphics mode, x and y scale
        RegionRect rect{};
        bool hasRect = !(options & 0x100);   // ETO_NO_RECT
        if (hasRect)
            rect = ReadRect(r);
        if (!r.Ok())
            break;
        count = std::min<std::uint32_t>(count, kMaxTextChars);
        bool wide = !(options & 0x200);      // ETO_SMALL_CHARS: 8-bit characters
        std::u32string text = ReadText(record, std::uint32_t(r.Position()), count, wide);
        p.Text(ref, text, {}, options, hasRect ? &rect : nullptr);
        break;
    }
    default:
        break;   // comments, palettes, colour management and unknown records
    }
}

} // namespace

bool IsEmf(std::span<const std::uint8_t> data)
{
    ByteReader r(data);
    std::uint32_t type = r.Le32();
    r.Skip(36);
    std::uint32_t signature = r.Le32();
    return r.Ok() && type == kHeader && signature == kSignature;
}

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
    if (type != kHeader || signature != kSignature) {
        error = "Not an EMF file";
        return false;
    }
    if (size < 88 || size > data.size()) {
        error = "EMF header size is invalid";
        return false;
    }
    return true;
}

bool PlayEmf(std::span<const std::uint8_t> data, const EmfInfo&, Player& player)
{
    std::size_t pos = 0;
    for (std::uint64_t records = 0; records < kMaxMetafileRecords; ++records) {
        if (!player.Ok())
            return false;
        if (data.size() - pos == 0)
            return true;
        ByteReader r(data.subspan(pos));
        std::uint32_t type = r.Le32();
        std::uint32_t size = r.Le32();
        if (!r.Ok() || size < 8 || size > data.size() - pos)
            return false;   // a record that runs past the end of the file
        if (type == kEof)
            return true;
        if (type != kHeader)
            PlayRecord(type, data.subspan(pos, size), player);
        pos += size;
    }
    return true;
}

} // namespace kit::mf
