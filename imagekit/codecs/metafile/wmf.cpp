// Windows metafiles: 16-bit records, parameters mostly in reverse order.
#include <algorithm>
#include <vector>

#include "imagekit/codecs/metafile/dib.h"
#include "imagekit/codecs/metafile/formats.h"
#include "imagekit/codecs/metafile/gdi_constants.h"
#include "imagekit/LoadStop.h"
#include "imagekit/internal/byte_reader.h"
#include "imagekit/internal/limits.h"

namespace kit::mf {

namespace {

// Windows-1252 for the bytes where it differs from Latin-1.
constexpr char16_t kCp1252[32] = {
    0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD,
    0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178,
};

// Each byte becomes one code point. Bytes 0x80 to 0x9F are looked up in kCp1252 at index byte
// minus 0x80, so 0x80 reads slot 0. Every other byte is taken as its own code point, so 0x41 gives
// U+0041. There is no stop at a zero byte: callers pass exactly the bytes to show.
std::u32string AnsiText(std::span<const std::uint8_t> bytes)
{
    std::u32string text;
    for (std::uint8_t b : bytes)
        text += (b >= 0x80 && b < 0xA0) ? char32_t(kCp1252[b - 0x80]) : char32_t(b);
    return text;
}

// Single points in these records store y before x, so y is read first and the pair is swapped on
// return. Both are signed 16-bit logical units.
Point ReadPointYX(ByteReader& r)
{
    double y = r.Le16s();
    double x = r.Le16s();
    return {x, y};
}

// Point arrays, unlike single points, store x before y, 4 bytes per point. A count larger than the
// bytes left returns an empty vector rather than a short one. For example, 10 points with 36 bytes
// left fails because 36 / 4 = 9. Callers detect this by comparing the size with the count they
// asked for.
std::vector<Point> ReadPoints(ByteReader& r, std::size_t count)
{
    std::vector<Point> pts;
    if (count > r.Remaining() / 4)
        return pts;   // more points claimed than the record holds
    pts.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        double x = r.Le16s();
        double y = r.Le16s();
        pts.push_back({x, y});
    }
    return pts;
}

// Reading stops at the first zero byte. Bytes outside printable ASCII (0x20 to 0x7E) are dropped,
// not replaced, so the result may be shorter than the bytes before the terminator.
std::string FaceName(std::span<const std::uint8_t> bytes)
{
    std::string face;
    for (std::uint8_t b : bytes) {
        if (b == 0)
            break;
        if (b >= 0x20 && b < 0x7F)
            face += char(b);
    }
    return face;
}

// The WMF region object: a bounding box and scans of left/right pairs.
RegionObject ReadRegion(ByteReader& r)
{
    // Rectangles are appended only while the reader stays Ok. A truncated record yields the
    // rectangles read so far rather than nothing.
    RegionObject region;
    r.Skip(10);   // next in chain, object type, object count, region size
    std::uint16_t scanCount = r.Le16();
    r.Skip(2 + 8);   // max scan, bounding rectangle
    for (std::uint16_t s = 0; s < scanCount && r.Ok(); ++s) {
        std::uint16_t count = r.Le16();
        double top = r.Le16s(), bottom = r.Le16s();
        // The scan count word counts left and right values, not pairs: a count of 4 gives two
        // rectangles, and an odd count leaves its last value unread.
        for (std::uint16_t i = 0; i + 1 < count && r.Ok(); i += 2) {
            double left = r.Le16s(), right = r.Le16s();
            if (r.Ok())
                region.rects.push_back({left, top, right, bottom});
        }
        r.Le16();   // count repeated
    }
    return region;
}

// The packed bitmap is split where PackedBitmapInfoSize says its header and colours end, and the
// rest is treated as pixel bits. A size of 0 means the header could not be used. With
// kDibPalColors, colour entries are palette indices rather than RGB values.
bool DecodePackedDib(std::span<const std::uint8_t> dib, std::uint16_t usage, Image& image, bool& bottomUp)
{
    DibColors colors;
    colors.paletteIndices = usage == kDibPalColors;
    std::uint64_t infoSize = PackedBitmapInfoSize(dib, colors.paletteIndices);
    if (infoSize == 0)
        return false;
    return DecodeBitmap(dib.first(std::size_t(infoSize)), dib.subspan(std::size_t(infoSize)), colors, image, bottomUp);
}

// ---- One handler per kind of record, each given the record's function
// and a reader over its parameters.

void PlayColor(std::uint16_t function, ByteReader& r, Player& p)
{
    // Only the two colour records are routed here, so anything other than kSetBkColor sets the
    // text colour.
    std::uint32_t c = r.Le32();
    if (!r.Ok())
        return;
    if (function == wmr::kSetBkColor)
        p.SetBkColor(FromColorRef(c));
    else
        p.SetTextColor(FromColorRef(c));
}

// Records of one mode word.
void PlayMode(std::uint16_t function, ByteReader& r, Player& p)
{
    // The mode word is read unsigned, so v is in 0 to 65535. The default branch is SetTextAlign
    // because PlayRecord sends only five functions here.
    int v = r.Le16();
    if (!r.Ok())
        return;
    switch (function) {
    case wmr::kSetBkMode: p.SetBkMode(v); break;
    case wmr::kSetMapMode: p.SetMapMode(v); break;
    case wmr::kSetRop2: p.SetRop2(v); break;
    case wmr::kSetPolyFillMode: p.SetPolyFillMode(v); break;
    default: p.SetTextAlign(std::uint32_t(v)); break;
    }
}

// Records of one point: window and viewport, pen position, clip offset.
void PlayPoint(std::uint16_t function, ByteReader& r, Player& p)
{
    // The default branch is OffsetClipRgn, the ninth function PlayRecord routes here.
    Point v = ReadPointYX(r);
    if (!r.Ok())
        return;
    switch (function) {
    case wmr::kSetWindowOrg: p.SetWindowOrg(v.x, v.y); break;
    case wmr::kSetWindowExt: p.SetWindowExt(v.x, v.y); break;
    case wmr::kSetViewportOrg: p.SetViewportOrg(v.x, v.y); break;
    case wmr::kSetViewportExt: p.SetViewportExt(v.x, v.y); break;
    case wmr::kOffsetWindowOrg: p.OffsetWindowOrg(v.x, v.y); break;
    case wmr::kOffsetViewportOrg: p.OffsetViewportOrg(v.x, v.y); break;
    case wmr::kLineTo: p.LineTo(v); break;
    case wmr::kMoveTo: p.MoveTo(v); break;
    default: p.OffsetClipRgn(v.x, v.y); break;
    }
}

void PlayScaleExtent(std::uint16_t function, ByteReader& r, Player& p)
{
    // Parameters are stored in reverse, y denominator first. They are passed to the player in
    // x-first, numerator-before-denominator order.
    double yDenom = r.Le16s(), yNum = r.Le16s(), xDenom = r.Le16s(), xNum = r.Le16s();
    if (!r.Ok())
        return;
    if (function == wmr::kScaleWindowExt)
        p.ScaleWindowExt(xNum, xDenom, yNum, yDenom);
    else
        p.ScaleViewportExt(xNum, xDenom, yNum, yDenom);
}

// Records of one rectangle: clip rectangles, rectangles and ellipses.
void PlayBox(std::uint16_t function, ByteReader& r, Player& p)
{
    // The box is stored bottom, right, top, left. Any function other than the three tested falls
    // through to Ellipse.
    double b = r.Le16s(), rt = r.Le16s(), t = r.Le16s(), l = r.Le16s();
    if (!r.Ok())
        return;
    if (function == wmr::kExcludeClipRect) p.ExcludeClipRect(l, t, rt, b);
    else if (function == wmr::kIntersectClipRect) p.IntersectClipRect(l, t, rt, b);
    else if (function == wmr::kRectangle) p.Rectangle(l, t, rt, b);
    else p.Ellipse(l, t, rt, b);
}

void PlayRoundRect(ByteReader& r, Player& p)
{
    // The corner ellipse's height and width come before the box, and everything is reversed.
    double h = r.Le16s(), w = r.Le16s(), b = r.Le16s(), rt = r.Le16s(), t = r.Le16s(), l = r.Le16s();
    if (r.Ok())
        p.RoundRect(l, t, rt, b, w, h);
}

void PlayArc(std::uint16_t function, ByteReader& r, Player& p)
{
    // Reverse order again: the radial end point, then the start point, then the bounding box.
    Point end = ReadPointYX(r), start = ReadPointYX(r);
    double b = r.Le16s(), rt = r.Le16s(), t = r.Le16s(), l = r.Le16s();
    if (!r.Ok())
        return;
    auto kind = function == wmr::kArc ? Player::ArcKind::Arc
                : function == wmr::kPie ? Player::ArcKind::Pie : Player::ArcKind::Chord;
    p.Arc(kind, l, t, rt, b, start, end);
}

void PlaySetPixel(ByteReader& r, Player& p)
{
    // The colour comes before the point, unlike the geometry records.
    std::uint32_t c = r.Le32();
    Point v = ReadPointYX(r);
    if (r.Ok())
        p.SetPixel(v, FromColorRef(c));
}

void PlayPoly(std::uint16_t function, ByteReader& r, Player& p)
{
    // The count is 16-bit, so at most 65535 points. A count of 0 passes an empty list to the
    // player.
    std::uint16_t count = r.Le16();
    std::vector<Point> pts = ReadPoints(r, count);
    if (!r.Ok() || pts.size() != count)
        return;
    if (function == wmr::kPolygon)
        p.Polygon(pts);
    else
        p.Polyline(pts);
}

void PlayPolyPolygon(ByteReader& r, Player& p)
{
    // Each polygon count takes 2 bytes, so more polygons than half the bytes left cannot be
    // genuine. This check keeps the counts vector bounded by the record size.
    std::uint16_t polys = r.Le16();
    if (!r.Ok() || polys > r.Remaining() / 2)
        return;
    std::vector<std::uint32_t> counts(polys);
    // The sum of at most 65535 counts of at most 65535 each fits easily in 64 bits. For counts 3
    // and 4, total is 7 and ReadPoints needs 28 bytes.
    std::uint64_t total = 0;
    for (auto& c : counts)
        total += c = r.Le16();
    std::vector<Point> pts = ReadPoints(r, std::size_t(total));
    if (r.Ok() && pts.size() == total)
        p.PolyPolygon(pts, counts);
}

// Records of one object slot or saved state.
void PlayObjectIndex(std::uint16_t function, ByteReader& r, Player& p)
{
    // RestoreDC takes a signed value, so negative numbers reach the player unchanged. The other
    // two take an unsigned object slot.
    if (function == wmr::kRestoreDC) {
        std::int16_t v = r.Le16s();
        if (r.Ok())
            p.RestoreDC(v);
        return;
    }
    std::uint16_t v = r.Le16();
    if (!r.Ok())
        return;
    if (function == wmr::kSelectObject)
        p.SelectObject(v);
    else
        p.DeleteObject(v);
}

void PlaySelectClipRegion(ByteReader& r, Player& p)
{
    std::uint16_t v = r.Le16();
    if (!r.Ok())
        return;
    // If the slot is empty or holds something other than a region, the player receives a null
    // region with the copy mode.
    const GdiObject* o = p.Object(v);
    auto* region = o ? std::get_if<RegionObject>(o) : nullptr;
    p.SelectClipRegion(region, kRgnCopy, false);
}

// Filling, framing, inverting and painting a region object.
void PlayRegion(std::uint16_t function, ByteReader& r, Player& p)
{
    // The parameter layout depends on the function. Fill and frame carry a brush slot after the
    // region, and frame also carries height then width. Invert and paint carry only the region,
    // and brushIndex stays 0.
    std::uint16_t regionIndex = r.Le16();
    std::uint16_t brushIndex = (function == wmr::kFillRegion || function == wmr::kFrameRegion) ? r.Le16() : 0;
    double h = function == wmr::kFrameRegion ? r.Le16s() : 0;
    double w = function == wmr::kFrameRegion ? r.Le16s() : 0;
    if (!r.Ok())
        return;
    const GdiObject* ro = p.Object(regionIndex);
    auto* region = ro ? std::get_if<RegionObject>(ro) : nullptr;
    if (!region)
        return;
    const GdiObject* bo = p.Object(brushIndex);
    auto* brush = bo ? std::get_if<BrushObject>(bo) : nullptr;
    // Invert and paint ignore the brush; paint passes a null brush. For fill and frame, a missing
    // or non-brush slot draws nothing.
    if (function == wmr::kInvertRegion)
        p.InvertRegion(*region, false);
    else if (function == wmr::kPaintRegion)
        p.FillRegion(*region, nullptr, false);
    else if (brush && function == wmr::kFillRegion)
        p.FillRegion(*region, brush, false);
    else if (brush)
        p.FrameRegion(*region, *brush, w, h, false);
}

void PlayCreatePen(ByteReader& r, Player& p)
{
    // Only the x part of the width point is kept. A negative width is turned positive.
    PenObject pen;
    pen.style = r.Le16();
    pen.width = r.Le16s();
    r.Le16();   // height of the width point, unused
    pen.color = FromColorRef(r.Le32());
    if (pen.width < 0)
        pen.width = -pen.width;
    // A record too short still took a slot on the original device.
    p.CreateObject(r.Ok() ? GdiObject(pen) : GdiObject(OtherObject{}));
}

void PlayCreateBrush(ByteReader& r, Player& p)
{
    BrushObject brush;
    brush.style = r.Le16();
    brush.color = FromColorRef(r.Le32());
    brush.hatch = r.Le16();
    // Any of the three pattern styles becomes solid, keeping the colour that was read.
    if (brush.style == kBsPattern || brush.style == kBsDibPattern || brush.style == kBsDibPatternPt)
        brush.style = kBsSolid;   // patterns need a bitmap this record cannot carry
    p.CreateObject(r.Ok() ? GdiObject(brush) : GdiObject(OtherObject{}));
}

void PlayCreateFont(ByteReader& r, Player& p)
{
    // The face name fills the rest of the record, at most this long.
    constexpr std::size_t kFaceBytes = 32;
    FontObject font;
    font.height = r.Le16s();
    r.Le16s();   // width
    font.escapement = r.Le16s();
    r.Le16s();   // orientation
    font.weight = r.Le16s();
    font.italic = r.U8() != 0;
    font.underline = r.U8() != 0;
    font.strikeOut = r.U8() != 0;
    r.Skip(5);   // charset, precision, quality, pitch
    if (r.Ok())
        font.face = FaceName(r.Rest().first(std::min<std::size_t>(kFaceBytes, r.Remaining())));
    p.CreateObject(r.Ok() ? GdiObject(font) : GdiObject(OtherObject{}));
}

void PlayDibCreatePatternBrush(ByteReader& r, Player& p)
{
    // The brush starts as solid black. It becomes a bitmap pattern only if the style is not
    // kBsPattern, the packed bitmap decodes, and the player accepts width times height more
    // pattern pixels. The product is taken in 64 bits. Whatever the outcome, a slot is always
    // taken.
    std::uint16_t style = r.Le16();
    std::uint16_t usage = r.Le16();
    BrushObject brush;
    brush.style = kBsSolid;
    brush.color = {0, 0, 0};
    auto image = std::make_shared<Image>();
    bool bottomUp = true;
    if (r.Ok() && style != kBsPattern && DecodePackedDib(r.Rest(), usage, *image, bottomUp) &&
        p.ReservePatternPixels(std::uint64_t(image->width) * std::uint64_t(image->height))) {
        brush.style = kBsDibPattern;
        brush.pattern = std::move(image);
    }
    p.CreateObject(brush);
}

void PlayTextOut(ByteReader& r, Player& p)
{
    // The string is padded to a whole word. For example, 5 bytes are followed by 1 pad byte before
    // the y, x reference point. A short record leaves the reader failed, and no text is drawn.
    std::uint16_t count = r.Le16();
    std::span<const std::uint8_t> bytes;
    r.Bytes(count, bytes);
    if (count & 1)
        r.Skip(1);
    Point ref = ReadPointYX(r);
    if (r.Ok())
        p.Text(ref, AnsiText(bytes), {}, 0, nullptr);
}

void PlayExtTextOut(ByteReader& r, Player& p)
{
    Point ref = ReadPointYX(r);
    std::uint16_t count = r.Le16();
    std::uint16_t options = r.Le16();
    RegionRect rect{};
    // The rectangle is read only when the options ask for it and enough bytes remain for it plus
    // the string. With count 4, 12 bytes left read a rectangle; 4 bytes left read the string
    // instead.
    bool hasRect = (options & (kEtoOpaque | kEtoClipped)) != 0 && r.Remaining() >= 8u + count;
    if (hasRect) {
        rect.left = r.Le16s();
        rect.top = r.Le16s();
        rect.right = r.Le16s();
        rect.bottom = r.Le16s();
    }
    std::span<const std::uint8_t> bytes;
    r.Bytes(count, bytes);
    if (!r.Ok())
        return;
    if (count & 1)
        r.Skip(1);
    std::vector<double> dx;
    // Spacing values are used only if all count of them are present. Otherwise dx stays empty and
    // the player gets no per-character advances.
    if (r.Ok() && r.Remaining() >= 2u * count) {
        for (std::uint16_t i = 0; i < count; ++i)
            dx.push_back(r.Le16s());
    }
    p.Text(ref, AnsiText(bytes), dx, options, hasRect ? &rect : nullptr);
}

void PlayPatBlt(ByteReader& r, Player& p)
{
    // The raster operation comes first, then height, width, y, x of the destination.
    std::uint32_t rop = r.Le32();
    double h = r.Le16s(), w = r.Le16s(), y = r.Le16s(), x = r.Le16s();
    if (r.Ok())
        p.PatBlt(x, y, w, h, rop);
}

// BitBlt and StretchBlt, old and bitmap-carrying: a record whose size is
// just its parameter words has no bitmap and one more word of parameters.
void PlayBlt(std::uint16_t function, std::uint32_t sizeWords, ByteReader& r, Player& p)
{
    // The high byte of the function word is taken as its parameter word count. If it is n, a
    // record of exactly n plus the header words has no bitmap and holds an extra reserved word
    // before the destination, which is skipped below.
    const bool withoutBitmap = sizeWords == std::uint32_t(function >> 8) + kWmfRecordHeaderWords;
    const bool stretch = function == wmr::kStretchBlt || function == wmr::kDibStretchBlt;
    std::uint32_t rop = r.Le32();
    double sh = 0, sw = 0;
    if (stretch) {
        sh = r.Le16s();
        sw = r.Le16s();
    }
    double sy = r.Le16s(), sx = r.Le16s();
    if (withoutBitmap)
        r.Skip(2);
    double h = r.Le16s(), w = r.Le16s(), y = r.Le16s(), x = r.Le16s();
    if (!r.Ok())
        return;
    // A plain blit copies at the destination size, so the source size is made equal to it.
    if (!stretch) {
        sw = w;
        sh = h;
    }
    if (withoutBitmap) {
        p.PatBlt(x, y, w, h, rop);
        return;
    }
    if (function == wmr::kBitBlt || function == wmr::kStretchBlt)
        return;   // device-dependent bitmaps of old files are not drawn
    Image image;
    bool bottomUp = true;
    // The bitmap forms always treat colour entries as RGB, not palette indices.
    if (DecodePackedDib(r.Rest(), kDibRgbColors, image, bottomUp))
        p.StretchBlt(x, y, w, h, &image, bottomUp, sx, sy, sw, sh, rop);
}

void PlayStretchDib(ByteReader& r, Player& p)
{
    // Order: raster operation, colour usage, source height, width, y, x, then the same four for
    // the destination. The packed bitmap fills the rest of the record.
    std::uint32_t rop = r.Le32();
    std::uint16_t usage = r.Le16();
    double sh = r.Le16s(), sw = r.Le16s(), sy = r.Le16s(), sx = r.Le16s();
    double h = r.Le16s(), w = r.Le16s(), y = r.Le16s(), x = r.Le16s();
    Image image;
    bool bottomUp = true;
    if (r.Ok() && DecodePackedDib(r.Rest(), usage, image, bottomUp))
        p.StretchBlt(x, y, w, h, &image, bottomUp, sx, sy, sw, sh, rop);
}

void PlaySetDibToDev(ByteReader& r, Player& p)
{
    // The scan count and first scan are skipped, so the whole decoded bitmap is drawn. The
    // destination size doubles as the source size, and the operation is always a plain copy.
    std::uint16_t usage = r.Le16();
    r.Skip(4);   // scan count, first scan
    double sy = r.Le16s(), sx = r.Le16s(), h = r.Le16s(), w = r.Le16s(), y = r.Le16s(), x = r.Le16s();
    Image image;
    bool bottomUp = true;
    if (r.Ok() && DecodePackedDib(r.Rest(), usage, image, bottomUp))
        p.StretchBlt(x, y, w, h, &image, bottomUp, sx, sy, w, h, kRopSrcCopy);
}

void PlayRecord(std::uint16_t function, std::uint32_t sizeWords, std::span<const std::uint8_t> params, Player& p)
{
    // The reader covers only this record's parameters. A handler that over-reads fails within this
    // record and cannot touch the next one.
    ByteReader r(params);
    switch (function) {
    case wmr::kSetBkColor: case wmr::kSetTextColor:
        PlayColor(function, r, p);
        break;
    case wmr::kSetBkMode: case wmr::kSetMapMode: case wmr::kSetRop2: case wmr::kSetPolyFillMode:
    case wmr::kSetTextAlign:
        PlayMode(function, r, p);
        break;
    case wmr::kSetWindowOrg: case wmr::kSetWindowExt: case wmr::kSetViewportOrg: case wmr::kSetViewportExt:
    case wmr::kOffsetWindowOrg: case wmr::kOffsetViewportOrg: case wmr::kLineTo: case wmr::kMoveTo:
    case wmr::kOffsetClipRgn:
        PlayPoint(function, r, p);
        break;
    case wmr::kScaleWindowExt: case wmr::kScaleViewportExt: PlayScaleExtent(function, r, p); break;
    case wmr::kExcludeClipRect: case wmr::kIntersectClipRect: case wmr::kRectangle: case wmr::kEllipse:
        PlayBox(function, r, p);
        break;
    case wmr::kRoundRect: PlayRoundRect(r, p); break;
    case wmr::kArc: case wmr::kPie: case wmr::kChord: PlayArc(function, r, p); break;
    case wmr::kSetPixel: PlaySetPixel(r, p); break;
    case wmr::kPolygon: case wmr::kPolyline: PlayPoly(function, r, p); break;
    case wmr::kPolyPolygon: PlayPolyPolygon(r, p); break;
    case wmr::kSaveDC: p.SaveDC(); break;
    case wmr::kRestoreDC: case wmr::kSelectObject: case wmr::kDeleteObject: PlayObjectIndex(function, r, p); break;
    case wmr::kSelectClipRegion: PlaySelectClipRegion(r, p); break;
    case wmr::kFillRegion: case wmr::kFrameRegion: case wmr::kInvertRegion: case wmr::kPaintRegion:
        PlayRegion(function, r, p);
        break;
    case wmr::kCreatePenIndirect: PlayCreatePen(r, p); break;
    case wmr::kCreateBrushIndirect: PlayCreateBrush(r, p); break;
    case wmr::kCreateFontIndirect: PlayCreateFont(r, p); break;
    // A truncated region still takes a slot, holding whatever rectangles were read before the
    // reader failed.
    case wmr::kCreateRegion: p.CreateObject(ReadRegion(r)); break;
    case wmr::kDibCreatePatternBrush: PlayDibCreatePatternBrush(r, p); break;
    case wmr::kCreatePalette: case wmr::kCreatePatternBrush:
        // Object slots are numbered in creation order, so these must still take one for later
        // select and delete indices to match.
        p.CreateObject(OtherObject{});   // slots taken by objects the player does not use
        break;
    case wmr::kTextOut: PlayTextOut(r, p); break;
    case wmr::kExtTextOut: PlayExtTextOut(r, p); break;
    case wmr::kPatBlt: PlayPatBlt(r, p); break;
    case wmr::kBitBlt: case wmr::kStretchBlt: case wmr::kDibBitBlt: case wmr::kDibStretchBlt:
        PlayBlt(function, sizeWords, r, p);
        break;
    case wmr::kStretchDib: PlayStretchDib(r, p); break;
    case wmr::kSetDibToDev: PlaySetDibToDev(r, p); break;
    default:
        break;   // records without a picture of their own, or unknown ones
    }
}

} // namespace

bool IsWmf(std::span<const std::uint8_t> data)
{
    // A file counts as WMF if it starts with the placeable key, or, failing that, with a plain
    // header whose type and header size both match.
    ByteReader r(data);
    std::uint32_t key = r.Le32();
    if (r.Ok() && key == kWmfPlaceableKey)
        return true;
    r.Seek(0);
    std::uint16_t type = r.Le16();
    std::uint16_t headerWords = r.Le16();
    return r.Ok() && (type == kWmfInMemory || type == kWmfOnDisk) && headerWords == kWmfHeaderWords;
}

bool ReadWmfHeader(std::span<const std::uint8_t> data, WmfInfo& info, std::string& error)
{
    ByteReader r(data);
    // With the placeable key, a header giving the bounding box and units per inch comes first. A
    // units value of 0 falls back to kTwipsPerInch. Without it, reading restarts at offset 0.
    if (r.Le32() == kWmfPlaceableKey) {
        info.placeable = true;
        r.Le16();   // handle, zero in files
        info.left = r.Le16s();
        info.top = r.Le16s();
        info.right = r.Le16s();
        info.bottom = r.Le16s();
        std::uint16_t inch = r.Le16();
        r.Skip(6);  // reserved, checksum (often wrong in real files, so not checked)
        info.unitsPerInch = inch ? inch : kTwipsPerInch;
    } else {
        r.Seek(0);
    }
    // The plain header starts after any placeable header, so the record offset counts from there.
    std::size_t headerStart = r.Position();
    std::uint16_t type = r.Le16();
    std::uint16_t headerWords = r.Le16();
    r.Le16();   // version
    r.Le32();   // file size in words
    info.objectCount = r.Le16();
    r.Le32();   // largest record
    r.Le16();   // unused
    if (!r.Ok()) {
        error = "WMF header is truncated";
        return false;
    }
    if ((type != kWmfInMemory && type != kWmfOnDisk) || headerWords != kWmfHeaderWords) {
        error = "Not a WMF file";
        return false;
    }
    info.recordsOffset = headerStart + kWmfHeaderBytes;
    // A placeable box with zero width or height would give a picture with no area.
    if (info.placeable && (info.right == info.left || info.bottom == info.top)) {
        error = "WMF bounding box is empty";
        return false;
    }

    // A plain file takes its size from the first window extent it sets.
    r.Seek(info.recordsOffset);
    std::uint64_t records = 0;
    bool haveOrg = false;
    // This scan is capped at the same record limit as playback. It stops quietly on a record
    // shorter than its header, one that runs past the data, or the end record; whatever was found
    // by then is kept and the header still counts as read.
    while (r.Ok() && r.Remaining() >= kWmfRecordHeaderBytes && records++ < kMaxMetafileRecords) {
        std::size_t start = r.Position();
        std::uint32_t words = r.Le32();
        std::uint16_t function = r.Le16();
        // The header has been read, so Remaining plus the header bytes is the byte count from the
        // record start. Halved, it is the most words the record can claim: 20 bytes allow up to
        // 10.
        if (words < kWmfRecordHeaderWords || words > (r.Remaining() + kWmfRecordHeaderBytes) / 2 || function == wmr::kEof)
            break;
        // Only the first window origin and the first usable extent are kept. An extent with a zero
        // axis is ignored, so a later record can still supply one.
        if ((function == wmr::kSetWindowOrg && !haveOrg) || (function == wmr::kSetWindowExt && !info.hasWindowExt)) {
            Point v = ReadPointYX(r);
            if (!r.Ok())
                break;
            if (function == wmr::kSetWindowOrg) {
                info.windowOrg = v;
                haveOrg = true;
            } else if (v.x != 0 && v.y != 0) {
                info.windowExt = v;
                info.hasWindowExt = true;
            }
        }
        // The jump uses the declared size, not what was read, so records of any kind are stepped
        // over whole.
        r.Seek(start + std::uint64_t(words) * 2);
    }
    return true;
}

bool PlayWmf(std::span<const std::uint8_t> data, const WmfInfo& info, Player& player)
{
    ByteReader r(data);
    r.Seek(info.recordsOffset);
    // Before each record, a stop request or a failed player ends playback with false. Running out
    // of data, an end record or reaching the record limit returns true. A record larger than the
    // data left returns false, and the records played before it stay drawn.
    for (std::uint64_t records = 0; records < kMaxMetafileRecords; ++records) {
        if (!player.Ok() || StopAsked())
            return false;
        if (r.Remaining() == 0)
            return true;   // files that end without the end record are common
        std::size_t start = r.Position();
        std::uint32_t words = r.Le32();
        std::uint16_t function = r.Le16();
        // Between 1 and 5 trailing bytes make the header read fail and count as damage, unlike
        // exactly zero bytes.
        if (!r.Ok() || words < kWmfRecordHeaderWords || words > (r.Remaining() + kWmfRecordHeaderBytes) / 2)
            return false;   // a record that runs past the end of the file
        if (function == wmr::kEof)
            return true;
        // The size check above keeps this span inside data; it excludes the record header.
        std::span<const std::uint8_t> params = data.subspan(start + kWmfRecordHeaderBytes, std::size_t(words) * 2 - kWmfRecordHeaderBytes);
        PlayRecord(function, words, params, player);
        r.Seek(start + std::uint64_t(words) * 2);
    }
    return true;
}

} // namespace kit::mf
