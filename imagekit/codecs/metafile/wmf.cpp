// Windows metafiles: 16-bit records, parameters mostly in reverse order.
#include <algorithm>
#include <vector>

#include "imagekit/codecs/metafile/dib.h"
#include "imagekit/codecs/metafile/formats.h"
#include "imagekit/internal/byte_reader.h"
#include "imagekit/internal/limits.h"

namespace kit::mf {

namespace {

constexpr std::uint32_t kPlaceableKey = 0x9AC6CDD7;

enum : std::uint16_t {
    kEof = 0x0000, kSetBkColor = 0x0201, kSetBkMode = 0x0102, kSetMapMode = 0x0103, kSetRop2 = 0x0104,
    kSetPolyFillMode = 0x0106, kSetTextColor = 0x0209, kSetWindowOrg = 0x020B, kSetWindowExt = 0x020C,
    kSetViewportOrg = 0x020D, kSetViewportExt = 0x020E, kOffsetWindowOrg = 0x020F, kScaleWindowExt = 0x0410,
    kOffsetViewportOrg = 0x0211, kScaleViewportExt = 0x0412, kLineTo = 0x0213, kMoveTo = 0x0214,
    kExcludeClipRect = 0x0415, kIntersectClipRect = 0x0416, kArc = 0x0817, kEllipse = 0x0418, kPie = 0x081A,
    kRectangle = 0x041B, kRoundRect = 0x061C, kPatBlt = 0x061D, kSaveDC = 0x001E, kSetPixel = 0x041F,
    kOffsetClipRgn = 0x0220, kTextOut = 0x0521, kBitBlt = 0x0922, kStretchBlt = 0x0B23, kPolygon = 0x0324,
    kPolyline = 0x0325, kRestoreDC = 0x0127, kFillRegion = 0x0228, kFrameRegion = 0x0429,
    kInvertRegion = 0x012A, kPaintRegion = 0x012B, kSelectClipRegion = 0x012C, kSelectObject = 0x012D,
    kSetTextAlign = 0x012E, kChord = 0x0830, kExtTextOut = 0x0A32, kSetDibToDev = 0x0D33,
    kPolyPolygon = 0x0538, kDibBitBlt = 0x0940, kDibStretchBlt = 0x0B41, kDibCreatePatternBrush = 0x0142,
    kStretchDib = 0x0F43, kDeleteObject = 0x01F0, kCreatePalette = 0x00F7, kCreatePatternBrush = 0x01F9,
    kCreatePenIndirect = 0x02FA, kCreateFontIndirect = 0x02FB, kCreateBrushIndirect = 0x02FC,
    kCreateRegion = 0x06FF,
};

// Windows-1252 for the bytes where it differs from Latin-1.
constexpr char16_t kCp1252[32] = {
    0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD,
    0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178,
};

std::u32string AnsiText(std::span<const std::uint8_t> bytes)
{
    std::u32string text;
    for (std::uint8_t b : bytes)
        text += (b >= 0x80 && b < 0xA0) ? char32_t(kCp1252[b - 0x80]) : char32_t(b);
    return text;
}

Point ReadPointYX(ByteReader& r)
{
    double y = r.Le16s();
    double x = r.Le16s();
    return {x, y};
}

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
    RegionObject region;
    r.Skip(10);   // next in chain, object type, object count, region size
    std::uint16_t scanCount = r.Le16();
    r.Skip(2 + 8);   // max scan, bounding rectangle
    for (std::uint16_t s = 0; s < scanCount && r.Ok(); ++s) {
        std::uint16_t count = r.Le16();
        double top = r.Le16s(), bottom = r.Le16s();
        for (std::uint16_t i = 0; i + 1 < count && r.Ok(); i += 2) {
            double left = r.Le16s(), right = r.Le16s();
            if (r.Ok())
                region.rects.push_back({left, top, right, bottom});
        }
        r.Le16();   // count repeated
    }
    return region;
}

bool DecodePackedDib(std::span<const std::uint8_t> dib, std::uint16_t usage, Image& image, bool& bottomUp)
{
    DibColors colors;
    colors.paletteIndices = usage == 1;
    std::uint64_t infoSize = DibInfoSize(dib, colors.paletteIndices);
    if (infoSize == 0)
        return false;
    return DecodeDib(dib.first(std::size_t(infoSize)), dib.subspan(std::size_t(infoSize)), colors, image, bottomUp);
}

void PlayRecord(std::uint16_t function, std::uint32_t sizeWords, std::span<const std::uint8_t> params, Player& p)
{
    ByteReader r(params);
    const bool withoutBitmap = sizeWords == std::uint32_t(function >> 8) + 3;
    switch (function) {
    case kSetBkColor: { std::uint32_t c = r.Le32(); if (r.Ok()) p.SetBkColor(FromColorRef(c)); break; }
    case kSetTextColor: { std::uint32_t c = r.Le32(); if (r.Ok()) p.SetTextColor(FromColorRef(c)); break; }
    case kSetBkMode: { int v = r.Le16(); if (r.Ok()) p.SetBkMode(v); break; }
    case kSetMapMode: { int v = r.Le16(); if (r.Ok()) p.SetMapMode(v); break; }
    case kSetRop2: { int v = r.Le16(); if (r.Ok()) p.SetRop2(v); break; }
    case kSetPolyFillMode: { int v = r.Le16(); if (r.Ok()) p.SetPolyFillMode(v); break; }
    case kSetTextAlign: { std::uint32_t v = r.Le16(); if (r.Ok()) p.SetTextAlign(v); break; }
    case kSetWindowOrg: { Point v = ReadPointYX(r); if (r.Ok()) p.SetWindowOrg(v.x, v.y); break; }
    case kSetWindowExt: { Point v = ReadPointYX(r); if (r.Ok()) p.SetWindowExt(v.x, v.y); break; }
    case kSetViewportOrg: { Point v = ReadPointYX(r); if (r.Ok()) p.SetViewportOrg(v.x, v.y); break; }
    case kSetViewportExt: { Point v = ReadPointYX(r); if (r.Ok()) p.SetViewportExt(v.x, v.y); break; }
    case kOffsetWindowOrg: { Point v = ReadPointYX(r); if (r.Ok()) p.OffsetWindowOrg(v.x, v.y); break; }
    case kOffsetViewportOrg: { Point v = ReadPointYX(r); if (r.Ok()) p.OffsetViewportOrg(v.x, v.y); break; }
    case kScaleWindowExt:
    case kScaleViewportExt: {
        double yDenom = r.Le16s(), yNum = r.Le16s(), xDenom = r.Le16s(), xNum = r.Le16s();
        if (!r.Ok())
            break;
        if (function == kScaleWindowExt)
            p.ScaleWindowExt(xNum, xDenom, yNum, yDenom);
        else
            p.ScaleViewportExt(xNum, xDenom, yNum, yDenom);
        break;
    }
    case kLineTo: { Point v = ReadPointYX(r); if (r.Ok()) p.LineTo(v); break; }
    case kMoveTo: { Point v = ReadPointYX(r); if (r.Ok()) p.MoveTo(v); break; }
    case kExcludeClipRect:
    case kIntersectClipRect:
    case kRectangle:
    case kEllipse: {
        double b = r.Le16s(), rt = r.Le16s(), t = r.Le16s(), l = r.Le16s();
        if (!r.Ok())
            break;
        if (function == kExcludeClipRect) p.ExcludeClipRect(l, t, rt, b);
        else if (function == kIntersectClipRect) p.IntersectClipRect(l, t, rt, b);
        else if (function == kRectangle) p.Rectangle(l, t, rt, b);
        else p.Ellipse(l, t, rt, b);
        break;
    }
    case kRoundRect: {
        double h = r.Le16s(), w = r.Le16s(), b = r.Le16s(), rt = r.Le16s(), t = r.Le16s(), l = r.Le16s();
        if (r.Ok())
            p.RoundRect(l, t, rt, b, w, h);
        break;
    }
    case kArc:
    case kPie:
    case kChord: {
        Point end = ReadPointYX(r), start = ReadPointYX(r);
        double b = r.Le16s(), rt = r.Le16s(), t = r.Le16s(), l = r.Le16s();
        if (!r.Ok())
            break;
        auto kind = function == kArc ? Player::ArcKind::Arc
                    : function == kPie ? Player::ArcKind::Pie : Player::ArcKind::Chord;
        p.Arc(kind, l, t, rt, b, start, end);
        break;
    }
    case kSetPixel: {
        std::uint32_t c = r.Le32();
        Point v = ReadPointYX(r);
        if (r.Ok())
            p.SetPixel(v, FromColorRef(c));
        break;
    }
    case kPolygon:
    case kPolyline: {
        std::uint16_t count = r.Le16();
        std::vector<Point> pts = ReadPoints(r, count);
        if (!r.Ok() || pts.size() != count)
            break;
        if (function == kPolygon)
            p.Polygon(pts);
        else
            p.Polyline(pts);
        break;
    }
    case kPolyPolygon: {
        std::uint16_t polys = r.Le16();
        if (!r.Ok() || polys > r.Remaining() / 2)
            break;
        std::vector<std::uint32_t> counts(polys);
        std::uint64_t total = 0;
        for (auto& c : counts)
            total += c = r.Le16();
        std::vector<Point> pts = ReadPoints(r, std::size_t(total));
        if (r.Ok() && pts.size() == total)
            p.PolyPolygon(pts, counts);
        break;
    }
    case kOffsetClipRgn: { Point v = ReadPointYX(r); if (r.Ok()) p.OffsetClipRgn(v.x, v.y); break; }
    case kSaveDC: p.SaveDC(); break;
    case kRestoreDC: { std::int16_t v = r.Le16s(); if (r.Ok()) p.RestoreDC(v); break; }
    case kSelectObject: { std::uint16_t v = r.Le16(); if (r.Ok()) p.SelectObject(v); break; }
    case kDeleteObject: { std::uint16_t v = r.Le16(); if (r.Ok()) p.DeleteObject(v); break; }
    case kSelectClipRegion: {
        std::uint16_t v = r.Le16();
        if (!r.Ok())
            break;
        const GdiObject* o = p.Object(v);
        auto* region = o ? std::get_if<RegionObject>(o) : nullptr;
        p.SelectClipRegion(region, kRgnCopy, false);
        break;
    }
    case kFillRegion:
    case kFrameRegion:
    case kInvertRegion:
    case kPaintRegion: {
        std::uint16_t regionIndex = r.Le16();
        std::uint16_t brushIndex = (function == kFillRegion || function == kFrameRegion) ? r.Le16() : 0;
        double h = function == kFrameRegion ? r.Le16s() : 0;
        double w = function == kFrameRegion ? r.Le16s() : 0;
        if (!r.Ok())
            break;
        const GdiObject* ro = p.Object(regionIndex);
        auto* region = ro ? std::get_if<RegionObject>(ro) : nullptr;
        if (!region)
            break;
        const GdiObject* bo = p.Object(brushIndex);
        auto* brush = bo ? std::get_if<BrushObject>(bo) : nullptr;
        if (function == kInvertRegion)
            p.InvertRegion(*region, false);
        else if (function == kPaintRegion)
            p.FillRegion(*region, nullptr, false);
        else if (brush && function == kFillRegion)
            p.FillRegion(*region, brush, false);
        else if (brush)
            p.FrameRegion(*region, *brush, w, h, false);
        break;
    }
    case kCreatePenIndirect: {
        PenObject pen;
        pen.style = r.Le16();
        pen.width = r.Le16s();
        r.Le16();   // height of the width point, unused
        pen.color = FromColorRef(r.Le32());
        if (pen.width < 0)
            pen.width = -pen.width;
        // A record too short still took a slot on the original device.
        p.CreateObject(r.Ok() ? GdiObject(pen) : GdiObject(OtherObject{}));
        break;
    }
    case kCreateBrushIndirect: {
        BrushObject brush;
        brush.style = r.Le16();
        brush.color = FromColorRef(r.Le32());
        brush.hatch = r.Le16();
        if (brush.style == 3 || brush.style == 5 || brush.style == 6)
            brush.style = 0;   // patterns need a bitmap this record cannot carry
        p.CreateObject(r.Ok() ? GdiObject(brush) : GdiObject(OtherObject{}));
        break;
    }
    case kCreateFontIndirect: {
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
            font.face = FaceName(r.Rest().first(std::min<std::size_t>(32, r.Remaining())));
        p.CreateObject(r.Ok() ? GdiObject(font) : GdiObject(OtherObject{}));
        break;
    }
    case kCreateRegion: {
        RegionObject region = ReadRegion(r);
        p.CreateObject(std::move(region));
        break;
    }
    case kDibCreatePatternBrush: {
        std::uint16_t style = r.Le16();
        std::uint16_t usage = r.Le16();
        BrushObject brush;
        brush.style = 0;
        brush.color = {0, 0, 0};
        auto image = std::make_shared<Image>();
        bool bottomUp = true;
        if (r.Ok() && style != 3 && DecodePackedDib(r.Rest(), usage, *image, bottomUp) &&
            p.ReservePatternPixels(std::uint64_t(image->width) * std::uint64_t(image->height))) {
            brush.style = 5;
            brush.pattern = std::move(image);
        }
        p.CreateObject(brush);
        break;
    }
    case kCreatePalette:
    case kCreatePatternBrush:
        p.CreateObject(OtherObject{});
        break;
    case kTextOut: {
        std::uint16_t count = r.Le16();
        std::span<const std::uint8_t> bytes;
        r.Bytes(count, bytes);
        if (count & 1)
            r.Skip(1);
        Point ref = ReadPointYX(r);
        if (r.Ok())
            p.Text(ref, AnsiText(bytes), {}, 0, nullptr);
        break;
    }
    case kExtTextOut: {
        Point ref = ReadPointYX(r);
        std::uint16_t count = r.Le16();
        std::uint16_t options = r.Le16();
        RegionRect rect{};
        bool hasRect = (options & 0x6) != 0 && r.Remaining() >= 8u + count;
        if (hasRect) {
            rect.left = r.Le16s();
            rect.top = r.Le16s();
            rect.right = r.Le16s();
            rect.bottom = r.Le16s();
        }
        std::span<const std::uint8_t> bytes;
        r.Bytes(count, bytes);
        if (!r.Ok())
            break;
        if (count & 1)
            r.Skip(1);
        std::vector<double> dx;
        if (r.Ok() && r.Remaining() >= 2u * count) {
            for (std::uint16_t i = 0; i < count; ++i)
                dx.push_back(r.Le16s());
        }
        p.Text(ref, AnsiText(bytes), dx, options, hasRect ? &rect : nullptr);
        break;
    }
    case kPatBlt: {
        std::uint32_t rop = r.Le32();
        double h = r.Le16s(), w = r.Le16s(), y = r.Le16s(), x = r.Le16s();
        if (r.Ok())
            p.PatBlt(x, y, w, h, rop);
        break;
    }
    case kBitBlt:
    case kStretchBlt:
    case kDibBitBlt:
    case kDibStretchBlt: {
        const bool stretch = function == kStretchBlt || function == kDibStretchBlt;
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
            break;
        if (!stretch) {
            sw = w;
            sh = h;
        }
        if (withoutBitmap) {
            p.PatBlt(x, y, w, h, rop);
            break;
        }
        if (function == kBitBlt || function == kStretchBlt)
            break;   // device-dependent bitmaps of old files are not drawn
        Image image;
        bool bottomUp = true;
        if (DecodePackedDib(r.Rest(), 0, image, bottomUp))
            p.StretchBlt(x, y, w, h, &image, bottomUp, sx, sy, sw, sh, rop);
        break;
    }
    case kStretchDib: {
        std::uint32_t rop = r.Le32();
        std::uint16_t usage = r.Le16();
        double sh = r.Le16s(), sw = r.Le16s(), sy = r.Le16s(), sx = r.Le16s();
        double h = r.Le16s(), w = r.Le16s(), y = r.Le16s(), x = r.Le16s();
        Image image;
        bool bottomUp = true;
        if (r.Ok() && DecodePackedDib(r.Rest(), usage, image, bottomUp))
            p.StretchBlt(x, y, w, h, &image, bottomUp, sx, sy, sw, sh, rop);
        break;
    }
    case kSetDibToDev: {
        std::uint16_t usage = r.Le16();
        r.Skip(4);   // scan count, first scan
        double sy = r.Le16s(), sx = r.Le16s(), h = r.Le16s(), w = r.Le16s(), y = r.Le16s(), x = r.Le16s();
        Image image;
        bool bottomUp = true;
        if (r.Ok() && DecodePackedDib(r.Rest(), usage, image, bottomUp))
            p.StretchBlt(x, y, w, h, &image, bottomUp, sx, sy, w, h, 0x00CC0020);
        break;
    }
    default:
        break;   // records without a picture of their own, or unknown ones
    }
}

} // namespace

bool IsWmf(std::span<const std::uint8_t> data)
{
    ByteReader r(data);
    std::uint32_t key = r.Le32();
    if (r.Ok() && key == kPlaceableKey)
        return true;
    r.Seek(0);
    std::uint16_t type = r.Le16();
    std::uint16_t headerWords = r.Le16();
    return r.Ok() && (type == 1 || type == 2) && headerWords == 9;
}

bool ReadWmfHeader(std::span<const std::uint8_t> data, WmfInfo& info, std::string& error)
{
    ByteReader r(data);
    if (r.Le32() == kPlaceableKey) {
        info.placeable = true;
        r.Le16();   // handle, zero in files
        info.left = r.Le16s();
        info.top = r.Le16s();
        info.right = r.Le16s();
        info.bottom = r.Le16s();
        std::uint16_t inch = r.Le16();
        r.Skip(6);  // reserved, checksum (often wrong in real files, so not checked)
        info.unitsPerInch = inch ? inch : 1440;
    } else {
        r.Seek(0);
    }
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
    if ((type != 1 && type != 2) || headerWords != 9) {
        error = "Not a WMF file";
        return false;
    }
    info.recordsOffset = headerStart + 18;
    if (info.placeable && (info.right == info.left || info.bottom == info.top)) {
        error = "WMF bounding box is empty";
        return false;
    }

    // A plain file takes its size from the first window extent it sets.
    r.Seek(info.recordsOffset);
    std::uint64_t records = 0;
    bool haveOrg = false;
    while (r.Ok() && r.Remaining() >= 6 && records++ < kMaxMetafileRecords) {
        std::size_t start = r.Position();
        std::uint32_t words = r.Le32();
        std::uint16_t function = r.Le16();
        if (words < 3 || words > (r.Remaining() + 6) / 2 || function == kEof)
            break;
        if ((function == kSetWindowOrg && !haveOrg) || (function == kSetWindowExt && !info.hasWindowExt)) {
            Point v = ReadPointYX(r);
            if (!r.Ok())
                break;
            if (function == kSetWindowOrg) {
                info.windowOrg = v;
                haveOrg = true;
            } else if (v.x != 0 && v.y != 0) {
                info.windowExt = v;
                info.hasWindowExt = true;
            }
        }
        r.Seek(start + std::uint64_t(words) * 2);
    }
    return true;
}

bool PlayWmf(std::span<const std::uint8_t> data, const WmfInfo& info, Player& player)
{
    ByteReader r(data);
    r.Seek(info.recordsOffset);
    for (std::uint64_t records = 0; records < kMaxMetafileRecords; ++records) {
        if (!player.Ok())
            return false;
        if (r.Remaining() == 0)
            return true;   // files that end without the end record are common
        std::size_t start = r.Position();
        std::uint32_t words = r.Le32();
        std::uint16_t function = r.Le16();
        if (!r.Ok() || words < 3 || words > (r.Remaining() + 6) / 2)
            return false;   // a record that runs past the end of the file
        if (function == kEof)
            return true;
        std::span<const std::uint8_t> params = data.subspan(start + 6, std::size_t(words) * 2 - 6);
        PlayRecord(function, words, params, player);
        r.Seek(start + std::uint64_t(words) * 2);
    }
    return true;
}

} // namespace kit::mf
