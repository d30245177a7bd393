// The WMF and EMF reader: small metafiles built record by record, each
// showing one family of records, checked by the colours of known pixels.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "imagekit/CxImage.h"
#include "imagekit/codecs/metafile/reader.h"
#include "imagekit/internal/codec.h"
#include "imagekit/internal/limits.h"
#include "kit_test_support.h"

// cairo's font lookups leave fontconfig's process-wide caches behind on
// purpose; they are not ours to free.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig\n";
}

namespace {

using Bytes = std::vector<std::uint8_t>;

void Put16(Bytes& b, int v)
{
    b.push_back(std::uint8_t(v));
    b.push_back(std::uint8_t(unsigned(v) >> 8));
}
void Put32(Bytes& b, std::int64_t v)
{
    for (int i = 0; i < 4; ++i)
        b.push_back(std::uint8_t(std::uint64_t(v) >> (8 * i)));
}
void PutFloat(Bytes& b, float f)
{
    std::uint32_t v;
    std::memcpy(&v, &f, 4);
    Put32(b, v);
}

// COLORREF 0x00BBGGRR, and its two 16-bit halves for WMF parameter lists.
constexpr std::uint32_t kRed = 0x0000FF, kGreen = 0x00FF00, kBlue = 0xFF0000, kBlack = 0, kWhite = 0xFFFFFF;
int Lo(std::uint32_t c) { return int(c & 0xFFFF); }
int Hi(std::uint32_t c) { return int(c >> 16); }

// A WMF: optional placeable header, the 18-byte header, records, end record.
class Wmf {
public:
    Wmf& Placeable(int l, int t, int r, int b, int inch)
    {
        int values[5] = {l, t, r, b, inch};
        std::copy(values, values + 5, m_placeable);
        m_hasPlaceable = true;
        return *this;
    }
    // One record whose parameters are 16-bit words, in file order.
    Wmf& Rec(std::uint16_t function, std::initializer_list<int> words)
    {
        Bytes params;
        for (int w : words)
            Put16(params, w);
        return Raw(function, params);
    }
    Wmf& Raw(std::uint16_t function, const Bytes& params)
    {
        Put32(m_records, 3 + std::int64_t(params.size() + 1) / 2);   // size in words
        Put16(m_records, function);
        m_records.insert(m_records.end(), params.begin(), params.end());
        if (params.size() % 2)
            m_records.push_back(0);
        return *this;
    }
    Bytes Build(int objects = 16, bool endRecord = true) const
    {
        Bytes b;
        if (m_hasPlaceable) {
            Put32(b, 0x9AC6CDD7);          // key
            Put16(b, 0);                   // handle
            for (int i = 0; i < 4; ++i)
                Put16(b, m_placeable[i]);  // left, top, right, bottom
            Put16(b, m_placeable[4]);      // units per inch
            Put32(b, 0);                   // reserved
            Put16(b, 0);                   // checksum
        }
        Put16(b, 1);                       // memory metafile
        Put16(b, 9);                       // header size in words
        Put16(b, 0x0300);                  // version
        Put32(b, 0);                       // file size in words (unused)
        Put16(b, objects);                 // object table size
        Put32(b, 0);                       // largest record
        Put16(b, 0);                       // unused
        b.insert(b.end(), m_records.begin(), m_records.end());
        if (endRecord) {
            Put32(b, 3);                   // end record: three words
            Put16(b, 0);
        }
        return b;
    }

private:
    bool m_hasPlaceable = false;
    int m_placeable[5] = {};
    Bytes m_records;
};

// WMF functions used below.
enum : std::uint16_t {
    W_SetBkColor = 0x0201, W_SetBkMode = 0x0102, W_SetPolyFillMode = 0x0106, W_SetWindowOrg = 0x020B,
    W_SetWindowExt = 0x020C, W_LineTo = 0x0213, W_MoveTo = 0x0214, W_IntersectClipRect = 0x0416,
    W_Rectangle = 0x041B, W_SaveDC = 0x001E, W_RestoreDC = 0x0127, W_SelectObject = 0x012D,
    W_DeleteObject = 0x01F0, W_PolyPolygon = 0x0538, W_Polygon = 0x0324, W_TextOut = 0x0521,
    W_StretchDib = 0x0F43, W_CreatePen = 0x02FA, W_CreateFont = 0x02FB, W_CreateBrush = 0x02FC,
    W_SetTextColor = 0x0209,
};

// An EMF of 96 x 96 pixels whose logical units are those pixels: frame
// 0..2540 hundredths of a millimetre on a 96 dpi reference device.
class Emf {
public:
    explicit Emf(std::int32_t frameRight = 2540, std::int32_t frameBottom = 2540)
        : m_frameRight(frameRight), m_frameBottom(frameBottom) {}
    Emf& Rec(std::uint32_t type, std::initializer_list<std::int64_t> values)
    {
        Bytes params;
        for (std::int64_t v : values)
            Put32(params, v);
        return Raw(type, params);
    }
    Emf& Raw(std::uint32_t type, const Bytes& params)
    {
        Put32(m_records, type);
        Put32(m_records, 8 + std::int64_t(params.size()));
        m_records.insert(m_records.end(), params.begin(), params.end());
        ++m_count;
        return *this;
    }
    Bytes Build(int handles = 16) const
    {
        Bytes b;
        Put32(b, 1);                        // EMR_HEADER
        Put32(b, 88);                       // record size
        for (int v : {0, 0, 95, 95})
            Put32(b, v);                    // bounds, device pixels
        for (std::int64_t v : {std::int64_t(0), std::int64_t(0), std::int64_t(m_frameRight), std::int64_t(m_frameBottom)})
            Put32(b, v);                    // frame, 0.01 mm
        Put32(b, 0x464D4520);               // " EMF"
        Put32(b, 0x10000);                  // version
        Put32(b, 88 + std::int64_t(m_records.size()) + 20);   // file size
        Put32(b, m_count + 2);              // records
        Put16(b, handles);                  // object table size
        Put16(b, 0);                        // reserved
        Put32(b, 0);                        // description length
        Put32(b, 0);                        // description offset
        Put32(b, 0);                        // palette entries
        Put32(b, 960);                      // reference device, pixels
        Put32(b, 960);
        Put32(b, 254);                      // reference device, millimetres: 96 dpi
        Put32(b, 254);
        b.insert(b.end(), m_records.begin(), m_records.end());
        Put32(b, 14);                       // EMR_EOF
        Put32(b, 20);
        Put32(b, 0);                        // palette entries
        Put32(b, 0);                        // palette offset
        Put32(b, 20);                       // size again
        return b;
    }

private:
    std::int32_t m_frameRight, m_frameBottom;
    Bytes m_records;
    int m_count = 0;
};

// EMF record types used below.
enum : std::uint32_t {
    E_Polygon16 = 86, E_PolyPolygon16 = 91, E_SetWindowExt = 9, E_SetWindowOrg = 10, E_SetViewportExt = 11,
    E_SetMapMode = 17, E_SetBkMode = 18, E_SetPolyFillMode = 19, E_SetTextAlign = 22, E_SetTextColor = 24,
    E_SetBkColor = 25, E_MoveTo = 27, E_ExcludeClipRect = 29, E_IntersectClipRect = 30, E_SaveDC = 33,
    E_RestoreDC = 34, E_SetWorldTransform = 35, E_SelectObject = 37, E_CreatePen = 38, E_CreateBrush = 39,
    E_Ellipse = 42, E_Rectangle = 43, E_RoundRect = 44, E_Arc = 45, E_Chord = 46, E_Pie = 47, E_LineTo = 54,
    E_BeginPath = 59, E_EndPath = 60, E_CloseFigure = 61, E_FillPath = 62, E_StrokePath = 64,
    E_SelectClipPath = 67, E_ExtSelectClipRgn = 75, E_StretchDIBits = 81, E_CreateFontW = 82,
    E_ExtTextOutW = 84,
};
constexpr std::int64_t kNullPen = 0x80000008, kNullBrush = 0x80000005;

struct Rgb {
    int r, g, b;
    bool operator==(const Rgb&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Rgb& c)
{
    return os << "rgb(" << c.r << "," << c.g << "," << c.b << ")";
}
constexpr Rgb kRgbRed{255, 0, 0}, kRgbGreen{0, 255, 0}, kRgbBlue{0, 0, 255}, kRgbWhite{255, 255, 255},
    kRgbBlack{0, 0, 0};

// Pixel (x, y) counted from the top left, as the picture shows it.
Rgb At(const kit::Picture& p, unsigned x, unsigned y)
{
    const std::uint8_t* px = p.Row(p.height - 1 - y) + 3 * x;
    return {px[2], px[1], px[0]};
}

kit::Picture Decode(const Bytes& file)
{
    kit::Picture p;
    std::string error;
    EXPECT_TRUE(kit::DecodeMetafile(file, p, error)) << error;
    return p;
}

// Brush then pen selected for the shapes of the EMF tests: solid blue
// brush in slot 1, null pen.
Emf& BlueBrushNoPen(Emf& e)
{
    e.Rec(E_CreateBrush, {1 /* slot */, 0 /* BS_SOLID */, kBlue, 0 /* hatch */});
    e.Rec(E_SelectObject, {1});
    e.Rec(E_SelectObject, {kNullPen});
    return e;
}

// ---------------------------------------------------------------- size

TEST(MetafileSize, EachHeaderKindGivesItsSizeAt96Dpi)
{
    struct Case {
        const char* what;
        Bytes file;
        unsigned width, height;
    };
    Case cases[] = {
        {"EMF frame 50.8 x 25.4 mm", Emf(5080, 2540).Build(), 192, 96},
        {"placeable WMF 2 x 1 inches in twips",
         Wmf().Placeable(0, 0, 2880, 1440, 1440).Build(), 192, 96},
        {"placeable WMF with an offset box, 1000 units per inch",
         Wmf().Placeable(-500, 250, 500, 750, 1000).Build(), 96, 48},
        {"plain WMF: its window extent",
         Wmf().Rec(W_SetWindowExt, {80 /* y */, 120 /* x */}).Build(), 120, 80},
        {"plain WMF with a negative extent (y up)",
         Wmf().Rec(W_SetWindowExt, {-80 /* y */, 120 /* x */}).Build(), 120, 80},
        // No extent anywhere: what the records draw, one unit per pixel.
        {"plain WMF without extent",
         Wmf().Rec(W_Rectangle, {60 /* bottom */, 70 /* right */, 20 /* top */, 10 /* left */}).Build(), 60, 40},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        kit::Picture p = Decode(c.file);
        EXPECT_EQ(p.width, c.width);
        EXPECT_EQ(p.height, c.height);
        EXPECT_EQ(p.bpp, 24);
        EXPECT_EQ(At(p, c.width / 2, c.height / 2), kRgbWhite) << "white background";
    }
}

TEST(MetafileSize, PlainWmfWithoutExtentDrawsWhatItMeasured)
{
    // The rectangle spans the whole measured picture, so its fill reaches
    // every edge.
    Bytes file = Wmf()
                     .Rec(W_CreateBrush, {0 /* BS_SOLID */, Lo(kRed), Hi(kRed), 0 /* hatch */})
                     .Rec(W_SelectObject, {0})
                     .Rec(W_Rectangle, {60, 70, 20, 10})
                     .Build();
    kit::Picture p = Decode(file);
    EXPECT_EQ(At(p, 30, 20), kRgbRed);
    EXPECT_EQ(At(p, 1, 1), kRgbRed);
}

TEST(MetafileSize, OversizedFramesShrinkToTheLimitsKeepingProportions)
{
    // 2e9 hundredths of a millimetre wide, one pixel high: as wide as the
    // kit allows, never wider.
    kit::Picture wide = Decode(Emf(2000000000, 2540 / 96).Build());
    EXPECT_EQ(wide.width, kit::kMaxDimension);
    EXPECT_EQ(wide.height, 1u);

    // A smaller pixel limit scales both sides by the same factor.
    kit::Picture p;
    std::string error;
    ASSERT_TRUE(kit::mf::DecodeMetafileLimited(Emf(25400 * 4, 25400).Build(), p, error, 10000)) << error;
    EXPECT_EQ(p.width, 200u);
    EXPECT_EQ(p.height, 50u);
}

// ---------------------------------------------------------------- lines and pens

TEST(MetafileDrawing, PensDrawLinesInTheirColourWidthAndStyle)
{
    Bytes file = Wmf()
                     .Rec(W_SetWindowExt, {100, 100})
                     .Rec(W_CreatePen, {0 /* PS_SOLID */, 0 /* width */, 0, Lo(kRed), Hi(kRed)})      // slot 0
                     .Rec(W_CreatePen, {0 /* PS_SOLID */, 7 /* width */, 0, Lo(kBlue), Hi(kBlue)})    // slot 1
                     .Rec(W_CreatePen, {1 /* PS_DASH */, 0, 0, Lo(kGreen), Hi(kGreen)})              // slot 2
                     .Rec(W_CreatePen, {5 /* PS_NULL */, 0, 0, Lo(kBlack), Hi(kBlack)})              // slot 3
                     .Rec(W_SelectObject, {0})
                     .Rec(W_MoveTo, {10 /* y */, 10 /* x */})
                     .Rec(W_LineTo, {10, 90})
                     .Rec(W_SelectObject, {1})
                     .Rec(W_MoveTo, {30, 10})
                     .Rec(W_LineTo, {30, 90})
                     .Rec(W_SelectObject, {2})
                     .Rec(W_SetBkMode, {1 /* TRANSPARENT */})
                     .Rec(W_MoveTo, {50, 0})
                     .Rec(W_LineTo, {50, 100})
                     .Rec(W_SelectObject, {3})
                     .Rec(W_MoveTo, {70, 10})
                     .Rec(W_LineTo, {70, 90})
                     .Build();
    kit::Picture p = Decode(file);
    ASSERT_EQ(p.width, 100u);
    // One-pixel red line on row 10 only.
    EXPECT_EQ(At(p, 50, 10), kRgbRed);
    EXPECT_EQ(At(p, 50, 9), kRgbWhite);
    EXPECT_EQ(At(p, 50, 11), kRgbWhite);
    // Seven pixels wide, centred on row 30.
    EXPECT_EQ(At(p, 50, 27), kRgbBlue);
    EXPECT_EQ(At(p, 50, 33), kRgbBlue);
    EXPECT_EQ(At(p, 50, 36), kRgbWhite);
    // Dashes: 18 on, 6 off along row 50.
    int on = 0;
    for (unsigned x = 0; x < 96; ++x)
        on += At(p, x, 50) == kRgbGreen;
    EXPECT_GT(on, 60);
    EXPECT_LT(on, 85);
    EXPECT_EQ(At(p, 20, 50), kRgbWhite) << "the first gap runs from 18 to 24";
    // The null pen draws nothing.
    for (unsigned x = 0; x < 100; ++x)
        ASSERT_EQ(At(p, x, 70), kRgbWhite) << x;
}

// ---------------------------------------------------------------- brushes

TEST(MetafileDrawing, SolidAndHatchedBrushesFillShapes)
{
    Emf e;
    e.Rec(E_SelectObject, {kNullPen});
    e.Rec(E_CreateBrush, {1, 0 /* BS_SOLID */, kRed, 0});
    e.Rec(E_CreateBrush, {2, 2 /* BS_HATCHED */, kBlue, 4 /* HS_CROSS */});
    e.Rec(E_SelectObject, {1});
    e.Rec(E_Rectangle, {0, 0, 40, 40});
    e.Rec(E_SelectObject, {2});
    e.Rec(E_SetBkMode, {1 /* TRANSPARENT */});
    e.Rec(E_Rectangle, {48, 0, 96, 40});
    e.Rec(E_SetBkMode, {2 /* OPAQUE */});
    e.Rec(E_SetBkColor, {kGreen});
    e.Rec(E_Rectangle, {48, 48, 96, 96});
    kit::Picture p = Decode(e.Build());
    EXPECT_EQ(At(p, 20, 20), kRgbRed);
    EXPECT_EQ(At(p, 20, 45), kRgbWhite);

    // A cross hatch: lines every 8 pixels, gaps transparent or in the
    // background colour.
    auto count = [&](unsigned x0, unsigned y0, Rgb c) {
        int n = 0;
        for (unsigned y = y0; y < y0 + 16; ++y)
            for (unsigned x = x0; x < x0 + 16; ++x)
                n += At(p, x, y) == c;
        return n;
    };
    EXPECT_EQ(count(56, 8, kRgbBlue), 2 * (16 + 16) - 4);   // two rows and two columns of a 16 x 16 block
    EXPECT_EQ(count(56, 8, kRgbWhite), 256 - 60);
    EXPECT_EQ(count(56, 64, kRgbBlue), 60);
    EXPECT_EQ(count(56, 64, kRgbGreen), 256 - 60);
}

// ---------------------------------------------------------------- shapes

struct ShapeCase {
    const char* name;
    std::uint32_t type;
    std::vector<std::int64_t> params;
    std::vector<std::pair<unsigned, unsigned>> blue, white;
};

class MetafileShapes : public ::testing::TestWithParam<ShapeCase> {};

TEST_P(MetafileShapes, FillWhereTheShapeIs)
{
    const ShapeCase& c = GetParam();
    Emf shape;
    BlueBrushNoPen(shape);
    Bytes params;
    for (std::int64_t v : c.params)
        Put32(params, v);
    shape.Raw(c.type, params);
    kit::Picture p = Decode(shape.Build());
    for (auto [x, y] : c.blue)
        EXPECT_EQ(At(p, x, y), kRgbBlue) << x << "," << y;
    for (auto [x, y] : c.white)
        EXPECT_EQ(At(p, x, y), kRgbWhite) << x << "," << y;
}

// Box 10..90 on a circle of radius 40 round (50, 50); arcs start at the
// right (90, 50) and run anticlockwise to the top (50, 10).
INSTANTIATE_TEST_SUITE_P(
    Records, MetafileShapes,
    ::testing::Values(
        ShapeCase{"Rectangle", E_Rectangle, {10, 20, 90, 60}, {{11, 21}, {88, 58}, {50, 40}}, {{9, 40}, {50, 19}, {91, 40}, {50, 61}}},
        ShapeCase{"RoundRect", E_RoundRect, {10, 10, 90, 90, 40, 40}, {{50, 12}, {12, 50}, {50, 50}}, {{12, 12}, {87, 87}}},
        ShapeCase{"Ellipse", E_Ellipse, {10, 10, 90, 90}, {{50, 50}, {50, 12}, {12, 50}}, {{15, 15}, {85, 85}, {50, 8}}},
        ShapeCase{"Pie", E_Pie, {10, 10, 90, 90, 90, 50, 50, 10}, {{65, 35}, {70, 28}}, {{35, 35}, {65, 65}, {35, 65}}},
        ShapeCase{"Chord", E_Chord, {10, 10, 90, 90, 90, 50, 50, 10}, {{78, 24}}, {{65, 35}, {35, 35}, {65, 65}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MetafileDrawing, ArcsAreOutlinesOnly)
{
    Emf e;
    e.Rec(E_CreatePen, {1, 0 /* PS_SOLID */, 3 /* width */, 0, kRed});
    e.Rec(E_SelectObject, {1});
    e.Rec(E_CreateBrush, {2, 0, kBlue, 0});
    e.Rec(E_SelectObject, {2});
    // Upper half: from the right, anticlockwise, to the left.
    e.Rec(E_Arc, {10, 10, 90, 90, 90, 50, 10, 50});
    kit::Picture p = Decode(e.Build());
    EXPECT_EQ(At(p, 50, 10), kRgbRed) << "top of the circle";
    EXPECT_EQ(At(p, 50, 89), kRgbWhite) << "the lower half is not drawn";
    EXPECT_EQ(At(p, 50, 50), kRgbWhite) << "an arc is never filled";
}

// ---------------------------------------------------------------- polygons

TEST(MetafileDrawing, PolyPolygonFillModes)
{
    // Two squares drawn the same way round: a frame with a hole in
    // alternate mode, solid in winding mode.
    auto file = [](int mode) {
        return Wmf()
            .Rec(W_SetWindowExt, {100, 200})
            .Rec(W_CreateBrush, {0, Lo(kGreen), Hi(kGreen), 0})
            .Rec(W_SelectObject, {0})
            .Rec(W_SetPolyFillMode, {mode})
            .Rec(W_PolyPolygon, {2 /* polygons */, 4, 4 /* points in each */,
                                 10, 10, 90, 10, 90, 90, 10, 90,     // outer square, x y pairs
                                 30, 30, 70, 30, 70, 70, 30, 70})    // inner square
            .Rec(W_Polygon, {3 /* points */, 110, 10, 190, 10, 150, 90})
            .Build();
    };
    kit::Picture alternate = Decode(file(1));
    EXPECT_EQ(At(alternate, 20, 50), kRgbGreen);
    EXPECT_EQ(At(alternate, 50, 50), kRgbWhite);
    EXPECT_EQ(At(alternate, 150, 40), kRgbGreen) << "the triangle";
    EXPECT_EQ(At(alternate, 115, 80), kRgbWhite);
    kit::Picture winding = Decode(file(2));
    EXPECT_EQ(At(winding, 50, 50), kRgbGreen);
}

// ---------------------------------------------------------------- paths

TEST(MetafileDrawing, PathsFillStrokeAndClip)
{
    Emf e;
    BlueBrushNoPen(e);
    // A triangle recorded as a path, then filled.
    e.Rec(E_BeginPath, {});
    e.Rec(E_MoveTo, {10, 10});
    e.Rec(E_LineTo, {40, 10});
    e.Rec(E_LineTo, {10, 40});
    e.Rec(E_CloseFigure, {});
    e.Rec(E_EndPath, {});
    e.Rec(E_FillPath, {0, 0, 0, 0 /* bounds */});
    // A path made clipping region: a square, then a fill of everything.
    e.Rec(E_BeginPath, {});
    e.Rec(E_Rectangle, {60, 60, 80, 80});
    e.Rec(E_EndPath, {});
    e.Rec(E_SelectClipPath, {5 /* RGN_COPY */});
    e.Rec(E_CreateBrush, {2, 0, kRed, 0});
    e.Rec(E_SelectObject, {2});
    e.Rec(E_Rectangle, {50, 50, 96, 96});
    kit::Picture p = Decode(e.Build());
    EXPECT_EQ(At(p, 15, 15), kRgbBlue);
    EXPECT_EQ(At(p, 35, 35), kRgbWhite) << "beyond the hypotenuse";
    EXPECT_EQ(At(p, 70, 70), kRgbRed);
    EXPECT_EQ(At(p, 55, 55), kRgbWhite) << "outside the clipping path";
    EXPECT_EQ(At(p, 90, 90), kRgbWhite);
}

TEST(MetafileDrawing, StrokedPathUsesThePen)
{
    Emf e;
    e.Rec(E_CreatePen, {1, 0, 1, 0, kGreen});
    e.Rec(E_SelectObject, {1});
    e.Rec(E_BeginPath, {});
    e.Rec(E_MoveTo, {10, 20});
    e.Rec(E_LineTo, {80, 20});
    e.Rec(E_EndPath, {});
    e.Rec(E_StrokePath, {0, 0, 0, 0});
    kit::Picture p = Decode(e.Build());
    EXPECT_EQ(At(p, 40, 20), kRgbGreen);
    EXPECT_EQ(At(p, 40, 22), kRgbWhite);
}

// ---------------------------------------------------------------- clipping

TEST(MetafileDrawing, ClipRectanglesRegionsAndSaveRestore)
{
    Emf e;
    BlueBrushNoPen(e);
    e.Rec(E_SaveDC, {});
    e.Rec(E_IntersectClipRect, {10, 10, 50, 50});
    e.Rec(E_ExcludeClipRect, {20, 20, 30, 30});
    e.Rec(E_Rectangle, {0, 0, 96, 96});
    e.Rec(E_RestoreDC, {-1});
    // After RestoreDC no clipping: a region clip of two rectangles, in
    // reference-device pixels.
    Bytes region;
    Put32(region, 32 + 32);   // region data size
    Put32(region, 5);         // RGN_COPY
    Put32(region, 32);        // RGNDATAHEADER size
    Put32(region, 1);         // RDH_RECTANGLES
    Put32(region, 2);         // rectangles
    Put32(region, 32);        // their bytes
    for (int v : {60, 60, 96, 96})
        Put32(region, v);     // bounding rectangle
    for (int v : {60, 60, 70, 96, 86, 60, 96, 96})
        Put32(region, v);     // two columns
    e.Raw(E_ExtSelectClipRgn, region);
    e.Rec(E_CreateBrush, {2, 0, kRed, 0});
    e.Rec(E_SelectObject, {2});
    e.Rec(E_Rectangle, {55, 55, 96, 96});
    kit::Picture p = Decode(e.Build());
    EXPECT_EQ(At(p, 15, 15), kRgbBlue);
    EXPECT_EQ(At(p, 25, 25), kRgbWhite) << "excluded";
    EXPECT_EQ(At(p, 55, 15), kRgbWhite) << "outside the intersection";
    EXPECT_EQ(At(p, 65, 80), kRgbRed);
    EXPECT_EQ(At(p, 90, 80), kRgbRed);
    EXPECT_EQ(At(p, 78, 80), kRgbWhite) << "between the region's rectangles";
}

TEST(MetafileDrawing, WmfClipRectLastsUntilRestore)
{
    Bytes file = Wmf()
                     .Rec(W_SetWindowExt, {100, 100})
                     .Rec(W_CreateBrush, {0, Lo(kRed), Hi(kRed), 0})
                     .Rec(W_SelectObject, {0})
                     .Rec(W_SaveDC, {})
                     .Rec(W_IntersectClipRect, {50 /* bottom */, 50 /* right */, 0, 0})
                     .Rec(W_Rectangle, {100, 100, 0, 0})
                     .Rec(W_RestoreDC, {-1})
                     .Rec(W_Rectangle, {100, 100, 75, 75})
                     .Build();
    kit::Picture p = Decode(file);
    EXPECT_EQ(At(p, 25, 25), kRgbRed);
    EXPECT_EQ(At(p, 60, 60), kRgbWhite);
    EXPECT_EQ(At(p, 85, 85), kRgbRed);
}

// ---------------------------------------------------------------- mapping

TEST(MetafileDrawing, WindowViewportMappingAndWorldTransform)
{
    Emf e;
    BlueBrushNoPen(e);
    // Anisotropic: window 1000 x 1000 onto viewport 96 x 48 pixels.
    e.Rec(E_SaveDC, {});
    e.Rec(E_SetMapMode, {8 /* MM_ANISOTROPIC */});
    e.Rec(E_SetWindowExt, {1000, 1000});
    e.Rec(E_SetViewportExt, {96, 48});
    e.Rec(E_Rectangle, {0, 0, 250, 1000});   // x 0..24, y 0..48
    e.Rec(E_RestoreDC, {-1});
    // World transform: scale by 2, move by (50, 50).
    Bytes xform;
    for (float f : {2.0f, 0.0f, 0.0f, 2.0f, 50.0f, 50.0f})
        PutFloat(xform, f);   // eM11, eM12, eM21, eM22, eDx, eDy
    e.Raw(E_SetWorldTransform, xform);
    e.Rec(E_CreateBrush, {2, 0, kRed, 0});
    e.Rec(E_SelectObject, {2});
    e.Rec(E_Rectangle, {0, 0, 10, 10});      // 50..70
    kit::Picture p = Decode(e.Build());
    EXPECT_EQ(At(p, 12, 40), kRgbBlue);
    EXPECT_EQ(At(p, 30, 40), kRgbWhite);
    EXPECT_EQ(At(p, 12, 60), kRgbWhite);
    EXPECT_EQ(At(p, 66, 66), kRgbRed);
    EXPECT_EQ(At(p, 74, 60), kRgbWhite);
}

TEST(MetafileDrawing, WmfWindowOriginAndFlippedExtent)
{
    // Logical y runs upwards from -50 at the bottom: (0, 0) is the centre.
    Bytes file = Wmf()
                     .Rec(W_SetWindowOrg, {50 /* y */, -50 /* x */})
                     .Rec(W_SetWindowExt, {-100 /* y */, 100 /* x */})
                     .Rec(W_CreateBrush, {0, Lo(kBlue), Hi(kBlue), 0})
                     .Rec(W_SelectObject, {0})
                     .Rec(W_Rectangle, {10 /* bottom */, 40 /* right */, 40 /* top */, 10 /* left */})
                     .Build();
    kit::Picture p = Decode(file);
    ASSERT_EQ(p.width, 100u);
    // x 10..40 is pixels 60..90; y 10..40 (up) is rows 10..40 from the top.
    EXPECT_EQ(At(p, 75, 25), kRgbBlue);
    EXPECT_EQ(At(p, 75, 75), kRgbWhite);
    EXPECT_EQ(At(p, 25, 25), kRgbWhite);
}

// ---------------------------------------------------------------- bitmaps

// A 2 x 2 24-bit DIB stored bottom up: bottom row blue, white; top row red, green.
Bytes Dib2x2()
{
    Bytes b;
    Put32(b, 40);   // BITMAPINFOHEADER size
    Put32(b, 2);    // width
    Put32(b, 2);    // height, positive: bottom up
    Put16(b, 1);    // planes
    Put16(b, 24);   // bits per pixel
    Put32(b, 0);    // BI_RGB
    Put32(b, 16);   // image size
    Put32(b, 0);    // resolution
    Put32(b, 0);
    Put32(b, 0);    // colours used
    Put32(b, 0);    // important
    for (int v : {255, 0, 0, 255, 255, 255, 0, 0})   // blue, white (B, G, R), padding
        b.push_back(std::uint8_t(v));
    for (int v : {0, 0, 255, 0, 255, 0, 0, 0})       // red, green, padding
        b.push_back(std::uint8_t(v));
    return b;
}

void ExpectQuadrants(const kit::Picture& p, unsigned x0, unsigned y0, unsigned size)
{
    EXPECT_EQ(At(p, x0 + size / 4, y0 + size / 4), kRgbRed);
    EXPECT_EQ(At(p, x0 + 3 * size / 4, y0 + size / 4), kRgbGreen);
    EXPECT_EQ(At(p, x0 + size / 4, y0 + 3 * size / 4), kRgbBlue);
    EXPECT_EQ(At(p, x0 + 3 * size / 4, y0 + 3 * size / 4), kRgbWhite);
    EXPECT_EQ(At(p, x0 + size + 2, y0 + size / 4), kRgbWhite) << "nothing beyond the bitmap";
}

// EMR_STRETCHDIBITS of a bitmap (header and colour table, then bits) onto
// the w x h rectangle at (x, y).
Bytes StretchDIBits(const Bytes& info, const Bytes& bits, int srcW, int srcH, int x, int y, int w, int h)
{
    Bytes params;
    for (int v : {0, 0, 0, 0})
        Put32(params, v);     // bounds
    for (int v : {x, y, 0, 0, srcW, srcH})
        Put32(params, v);     // destination x, y; source x, y, width, height
    Put32(params, 80);        // bitmap header offset (record header 8 + these 72)
    Put32(params, std::int64_t(info.size()));
    Put32(params, 80 + std::int64_t(info.size()));   // bits offset
    Put32(params, std::int64_t(bits.size()));
    Put32(params, 0);         // DIB_RGB_COLORS
    Put32(params, 0x00CC0020);   // SRCCOPY
    Put32(params, w);         // destination width
    Put32(params, h);         // destination height
    params.insert(params.end(), info.begin(), info.end());
    params.insert(params.end(), bits.begin(), bits.end());
    return params;
}

TEST(MetafileDrawing, EmfStretchDIBitsPlacesTheBitmap)
{
    Bytes dib = Dib2x2();
    Bytes info(dib.begin(), dib.begin() + 40), bits(dib.begin() + 40, dib.end());
    Emf e;
    e.Raw(E_StretchDIBits, StretchDIBits(info, bits, 2, 2, 20, 10, 40, 40));
    kit::Picture p = Decode(e.Build());
    ExpectQuadrants(p, 20, 10, 40);
}

TEST(MetafileDrawing, RunLengthBitmapsExpandTheirRuns)
{
    Bytes info;
    Put32(info, 40);   // BITMAPINFOHEADER size
    Put32(info, 4);    // width
    Put32(info, 2);    // height, bottom up
    Put16(info, 1);    // planes
    Put16(info, 8);    // bits per pixel
    Put32(info, 1);    // BI_RLE8
    for (int i = 0; i < 3; ++i)
        Put32(info, 0);   // image size, resolution
    Put32(info, 2);    // colours used
    Put32(info, 0);    // important
    for (int v : {0, 0, 255, 0, 255, 0, 0, 0})
        info.push_back(std::uint8_t(v));   // index 0 red, index 1 blue (B, G, R, 0)
    Bytes bits = {
        4, 0,           // run: four of index 0 (bottom row red)
        0, 0,           // end of line
        0, 3, 1, 0, 1,  // three literal pixels: blue, red, blue
        0,              // literal runs pad to 16 bits
        0, 1,           // end of bitmap: the last pixel stays unpainted
    };
    Emf e;
    e.Raw(E_StretchDIBits, StretchDIBits(info, bits, 4, 2, 0, 0, 40, 20));
    kit::Picture p = Decode(e.Build());
    EXPECT_EQ(At(p, 5, 5), kRgbBlue);
    EXPECT_EQ(At(p, 15, 5), kRgbRed);
    EXPECT_EQ(At(p, 25, 5), kRgbBlue);
    EXPECT_EQ(At(p, 35, 5), kRgbWhite);
    EXPECT_EQ(At(p, 5, 15), kRgbRed);
    EXPECT_EQ(At(p, 35, 15), kRgbRed);
}

TEST(MetafileDrawing, WmfStretchDibPlacesTheBitmap)
{
    Bytes params;
    Put32(params, 0x00CC0020);   // SRCCOPY
    for (int v : {0 /* DIB_RGB_COLORS */, 2, 2, 0, 0 /* source height, width, y, x */,
                  40, 40, 10, 20 /* destination height, width, y, x */})
        Put16(params, v);
    Bytes dib = Dib2x2();
    params.insert(params.end(), dib.begin(), dib.end());
    kit::Picture p = Decode(Wmf().Rec(W_SetWindowExt, {96, 96}).Raw(W_StretchDib, params).Build());
    ExpectQuadrants(p, 20, 10, 40);
}

// ---------------------------------------------------------------- text

// Dark pixels inside and outside a box.
std::pair<int, int> Ink(const kit::Picture& p, unsigned x0, unsigned y0, unsigned x1, unsigned y1, Rgb ink)
{
    int inside = 0, outside = 0;
    for (unsigned y = 0; y < p.height; ++y)
        for (unsigned x = 0; x < p.width; ++x)
            if (At(p, x, y) == ink)
                (x >= x0 && x < x1 && y >= y0 && y < y1 ? inside : outside)++;
    return {inside, outside};
}

TEST(MetafileDrawing, EmfTextInTheFontHeightAndColour)
{
    Emf e;
    Bytes font;
    Put32(font, 1);              // slot
    Put32(font, -40);            // height: em of 40 units
    for (int i = 0; i < 3; ++i)
        Put32(font, 0);          // width, escapement, orientation
    Put32(font, 700);            // weight: bold
    for (int i = 0; i < 8; ++i)
        font.push_back(0);       // italic ... pitch
    for (char c : std::string("DejaVu Sans"))
        Put16(font, c);          // face name, UTF-16
    font.resize(4 + 92, 0);
    e.Raw(E_CreateFontW, font);
    e.Rec(E_SelectObject, {1});
    e.Rec(E_SetTextColor, {kRed});
    e.Rec(E_SetBkMode, {1});
    e.Rec(E_SetTextAlign, {24 /* TA_BASELINE */});
    Bytes text;
    for (int i = 0; i < 4; ++i)
        Put32(text, 0);          // bounds
    Put32(text, 1);              // GM_COMPATIBLE
    PutFloat(text, 0);           // x scale
    PutFloat(text, 0);           // y scale
    Put32(text, 10);             // reference x
    Put32(text, 60);             // reference y: the baseline
    Put32(text, 2);              // characters
    Put32(text, 76);             // string offset: 8 + 68
    Put32(text, 0);              // options
    for (int i = 0; i < 4; ++i)
        Put32(text, 0);          // rectangle
    Put32(text, 0);              // no advances
    Put16(text, 'H');
    Put16(text, 'H');
    e.Raw(E_ExtTextOutW, text);
    kit::Picture p = Decode(e.Build());
    auto [inside, outside] = Ink(p, 10, 28, 90, 61, kRgbRed);
    EXPECT_GT(inside, 150) << "two bold capitals about 29 pixels high";
    EXPECT_EQ(outside, 0);
}

TEST(MetafileDrawing, WmfTextOutWithOpaqueBackground)
{
    Bytes file = Wmf()
                     .Rec(W_SetWindowExt, {50, 100})
                     .Rec(W_CreateFont, {-20 /* height */, 0, 0, 0, 400 /* weight */,
                                         0, 0, 0, 0,                 // italic..pitch bytes, two per word
                                         'A' | 'r' << 8, 'i' | 'a' << 8, 'l'})
                     .Rec(W_SelectObject, {0})
                     .Rec(W_SetTextColor, {Lo(kBlue), Hi(kBlue)})
                     .Rec(W_SetBkColor, {Lo(kGreen), Hi(kGreen)})
                     .Rec(W_TextOut, {3 /* characters */, 'I' | 'I' << 8, 'I', 10 /* y */, 10 /* x */})
                     .Build();
    kit::Picture p = Decode(file);
    auto [blue, blueOutside] = Ink(p, 10, 10, 60, 35, kRgbBlue);
    EXPECT_GT(blue, 20);
    EXPECT_EQ(blueOutside, 0);
    EXPECT_EQ(At(p, 11, 11), kRgbGreen) << "opaque background behind the text, from its top left";
    EXPECT_EQ(At(p, 5, 5), kRgbWhite);
}

// ---------------------------------------------------------------- bad input

TEST(MetafileBadInput, UnreadableHeadersAreRefusedWithAMessage)
{
    Bytes emf = Emf().Build();
    Bytes truncatedEmf(emf.begin(), emf.begin() + 60);
    Bytes wmf = Wmf().Build();
    Bytes truncatedWmf(wmf.begin(), wmf.begin() + 10);
    Bytes emptyBox = Wmf().Placeable(10, 10, 10, 50, 1440).Build();
    Bytes emptyFrame = Emf(0, 0).Build();
    emptyFrame[8 + 8] = 0;   // bounds right below left: no size anywhere
    emptyFrame[8] = 5;
    Bytes noSize = Wmf().Rec(W_SetBkMode, {1}).Build();
    for (const Bytes* file : {&truncatedEmf, &truncatedWmf, &emptyBox, &emptyFrame, &noSize}) {
        kit::Picture p;
        std::string error;
        EXPECT_FALSE(kit::DecodeMetafile(*file, p, error));
        EXPECT_FALSE(error.empty());
    }
    kit::Picture p;
    std::string error;
    EXPECT_FALSE(kit::DecodeMetafile(std::vector<std::uint8_t>{'h', 'e', 'l', 'l', 'o'}, p, error));
    EXPECT_EQ(error, "Not a WMF or EMF file");
}

TEST(MetafileBadInput, DamagedRecordsKeepWhatWasDrawnBefore)
{
    // A red square, then a record claiming more bytes than the file has.
    Bytes wmf = Wmf()
                    .Rec(W_SetWindowExt, {100, 100})
                    .Rec(W_CreateBrush, {0, Lo(kRed), Hi(kRed), 0})
                    .Rec(W_SelectObject, {0})
                    .Rec(W_Rectangle, {50, 50, 0, 0})
                    .Build(16, false);
    Put32(wmf, 100000);   // record size in words, far past the end
    Put16(wmf, W_Rectangle);
    kit::Picture p = Decode(wmf);
    EXPECT_EQ(At(p, 25, 25), kRgbRed);

    Emf e;
    BlueBrushNoPen(e);
    e.Rec(E_Rectangle, {0, 0, 50, 50});
    Bytes emf = e.Build();
    emf.resize(emf.size() - 20);   // drop the end record
    Put32(emf, E_Rectangle);
    Put32(emf, 4);                 // size below the 8-byte record header
    kit::Picture q = Decode(emf);
    EXPECT_EQ(At(q, 25, 25), kRgbBlue);
}

TEST(MetafileBadInput, HostileParametersNeitherCrashNorHang)
{
    Bytes hugePolygon;
    Put16(hugePolygon, 65535);     // points claimed
    Put16(hugePolygon, 1);         // one point's worth of data
    Put16(hugePolygon, 1);
    Wmf w;
    w.Rec(W_SetWindowExt, {100, 100});
    w.Rec(W_SelectObject, {500});                 // object never made
    w.Rec(W_SelectObject, {15});                  // empty slot
    w.Rec(W_DeleteObject, {40000});
    w.Raw(W_Polygon, hugePolygon);
    w.Rec(W_PolyPolygon, {30000, 1, 2});          // polygon counts past the record
    w.Rec(W_SetWindowExt, {0, 0});                // ignored, as the device ignores it
    w.Rec(W_RestoreDC, {-30000});
    w.Rec(W_RestoreDC, {7});
    for (int i = 0; i < 3000; ++i)
        w.Rec(W_SaveDC, {});                      // deeper than any state stack we keep
    w.Rec(W_IntersectClipRect, {32767, 32767, -32768, -32768});
    w.Rec(W_CreateBrush, {0, Lo(kRed), Hi(kRed), 0});
    w.Rec(W_SelectObject, {0});
    w.Rec(W_Rectangle, {32767, 32767, -32768, -32768});
    for (int i = 0; i < 40; ++i)
        w.Rec(W_CreatePen, {0, 0, 0, 0, 0});      // more objects than the table holds
    kit::Picture p = Decode(w.Build());
    EXPECT_EQ(At(p, 50, 50), kRgbRed) << "the drawing after the hostile records still happens";

    Emf e;
    e.Rec(E_SelectObject, {0x7FFFFFFF});
    e.Rec(E_CreateBrush, {0xFFFFFFF0, 0, kRed, 0});   // slot beyond the table
    Bytes bigPoly;
    for (int i = 0; i < 4; ++i)
        Put32(bigPoly, 0);
    Put32(bigPoly, 0x7FFFFFFF);                       // points claimed
    e.Raw(E_Polygon16, bigPoly);
    Bytes badXform;
    for (float f : {1e30f, 0.0f, 0.0f, 0.0f, NAN, INFINITY})
        PutFloat(badXform, f);
    e.Raw(E_SetWorldTransform, badXform);
    e.Rec(E_SetMapMode, {8});
    e.Rec(E_SetWindowExt, {1, 1});
    e.Rec(E_SetViewportExt, {0x7FFFFFFF, 0x7FFFFFFF});   // absurd scale: drawing far outside
    e.Rec(E_Ellipse, {-0x7FFFFFFF, -0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF});
    kit::Picture q = Decode(e.Build());
    EXPECT_EQ(q.width, 96u);
}

// ---------------------------------------------------------------- through CxImage

TEST(MetafileCxImage, FixtureFilesLoadPreviewSizeResampleAndRefuseToSave)
{
    struct Fixture {
        const char* path;
        unsigned width, height;
        unsigned x, y;   // a pixel of known colour
        Rgb color;
    };
    // shapes.emf: 96 x 96, blue ellipse in 10..90; shapes.wmf: placeable,
    // 1 x 0.5 inches, red rectangle over its left half.
    Fixture fixtures[] = {
        {"emf/valid/shapes.emf", 96, 96, 50, 50, kRgbBlue},
        {"wmf/valid/shapes.wmf", 96, 48, 20, 24, kRgbRed},
    };
    for (const Fixture& f : fixtures) {
        SCOPED_TRACE(f.path);
        CxImage image(kittest::DataPath(f.path).c_str(), CXIMAGE_FORMAT_WMF);
        ASSERT_TRUE(image.IsValid()) << image.GetLastError();
        EXPECT_EQ(image.GetWidth(), f.width);
        EXPECT_EQ(image.GetHeight(), f.height);
        kit::Picture p;
        std::string error;
        ASSERT_TRUE(kit::DecodeMetafile(kittest::ReadBytes(kittest::DataPath(f.path)), p, error));
        EXPECT_EQ(At(p, f.x, f.y), f.color);
        EXPECT_TRUE(image.Resample(f.width / 2, f.height / 2, 0));
        EXPECT_EQ(image.GetWidth(), f.width / 2);
        kittest::TempDir dir;
        EXPECT_FALSE(image.Save(dir.File("copy.wmf").c_str(), CXIMAGE_FORMAT_WMF));
        EXPECT_STREQ(image.GetLastError(), "Save WMF not supported");
    }
}

} // namespace
