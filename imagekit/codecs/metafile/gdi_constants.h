// Every number the metafile formats and their drawing state give a meaning:
// record types of both formats, then the modes, styles and flags their
// records carry, named once for the readers and the player.
#pragma once

#include <cstdint>

namespace kit::mf {

// ---------------------------------------------------------------- EMF records

// Record types of enhanced metafiles (the first 32-bit word of a record).
namespace emr {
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
    kLastKnown = kAlphaBlend,
};
} // namespace emr

// " EMF" at byte 40 of the header record.
inline constexpr std::uint32_t kEmfSignature = 0x464D4520;
// Smallest header record: up to and including the device size in millimetres.
inline constexpr std::uint32_t kEmfMinHeaderSize = 88;
// A stock object is selected by its number with this bit set.
inline constexpr std::uint32_t kEmfStockObjectBit = 0x80000000u;

// ---------------------------------------------------------------- WMF records

// Record functions of Windows metafiles. The high byte of a function is
// the number of its parameter words when it carries no bitmap.
namespace wmr {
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
} // namespace wmr

// First word of a placeable WMF, before the plain header.
inline constexpr std::uint32_t kWmfPlaceableKey = 0x9AC6CDD7;
// The plain header: a memory (1) or disk (2) metafile, 9 words long.
inline constexpr std::uint16_t kWmfInMemory = 1, kWmfOnDisk = 2;
inline constexpr std::uint16_t kWmfHeaderWords = 9;
inline constexpr std::uint32_t kWmfHeaderBytes = 2 * kWmfHeaderWords;
// Every record starts with its size in words and its function: 3 words.
inline constexpr std::uint32_t kWmfRecordHeaderWords = 3;
inline constexpr std::uint32_t kWmfRecordHeaderBytes = 2 * kWmfRecordHeaderWords;
// Twips: the units a placeable file gives when its header says 0.
inline constexpr std::uint16_t kTwipsPerInch = 1440;

// ---------------------------------------------------------------- drawing state

// Map modes: how logical units become device pixels.
enum : int {
    kMmText = 1, kMmLoMetric = 2, kMmHiMetric = 3, kMmLoEnglish = 4, kMmHiEnglish = 5, kMmTwips = 6,
    kMmIsotropic = 7, kMmAnisotropic = 8,
};

// Background modes: whether gaps of dashes, hatches and text boxes are filled.
enum : int { kBkTransparent = 1, kBkOpaque = 2 };

// Polygon fill modes.
enum : int { kFillAlternate = 1, kFillWinding = 2 };

// Arc directions.
enum : int { kArcCounterClockwise = 1, kArcClockwise = 2 };

// Binary raster operations (SetROP2): how a pen or brush colour meets the
// picture below.
enum : int {
    kR2Black = 1, kR2NotCopyPen = 4, kR2Not = 6, kR2XorPen = 7, kR2MaskPen = 9, kR2Nop = 11,
    kR2CopyPen = 13, kR2MergePen = 15, kR2White = 16,
};

// Ternary raster operations: the operation code is the high word's low
// byte, a truth table over pattern (0xF0), source (0xCC) and destination
// (0xAA).
inline constexpr std::uint32_t TernaryCode(std::uint32_t rop) { return (rop >> 16) & 0xFF; }
enum : std::uint32_t {
    kRopBlackness = 0x00, kRopNotSrcCopy = 0x33, kRopDstInvert = 0x55, kRopPatInvert = 0x5A,
    kRopSrcInvert = 0x66, kRopSrcAnd = 0x88, kRopDestination = 0xAA, kRopSrcPaint = 0xEE, kRopWhiteness = 0xFF,
};
// The whole 32-bit value of a plain source copy, as records store it.
inline constexpr std::uint32_t kRopSrcCopy = 0x00CC0020;
// Bits of a ternary code that do not depend on the source: equal halves
// mean the source plays no part.
inline constexpr std::uint32_t kRopSourceFreeBits = 0x33;

// AlphaBlend's blend function: the constant alpha byte and the flag that
// the source carries alpha of its own.
inline constexpr std::uint32_t kBlendConstantShift = 16;
inline constexpr std::uint32_t kBlendSourceAlphaShift = 24;

// Stock objects selected by number.
enum : std::uint32_t {
    kWhiteBrush = 0, kLtGrayBrush = 1, kGrayBrush = 2, kDkGrayBrush = 3, kBlackBrush = 4, kNullBrush = 5,
    kWhitePen = 6, kBlackPen = 7, kNullPen = 8, kOemFixedFont = 10, kAnsiFixedFont = 11, kAnsiVarFont = 12,
    kSystemFont = 13, kDeviceDefaultFont = 14, kSystemFixedFont = 16, kDefaultGuiFont = 17, kDcBrush = 18,
    kDcPen = 19,
};

// Pen styles: the style in the low bits, end cap, join and kind above.
enum : std::uint32_t {
    kPsSolid = 0, kPsDash = 1, kPsDot = 2, kPsDashDot = 3, kPsDashDotDot = 4, kPsNull = 5,
    kPsInsideFrame = 6, kPsUserStyle = 7, kPsAlternate = 8,
    kPsStyleMask = 0x0F,
    kPsEndCapMask = 0x0F00, kPsEndCapSquare = 0x0100, kPsEndCapFlat = 0x0200,
    kPsJoinMask = 0xF000, kPsJoinBevel = 0x1000, kPsJoinMiter = 0x2000,
    kPsGeometric = 0x10000,
};

// Brush styles.
enum : std::uint32_t {
    kBsSolid = 0, kBsNull = 1, kBsHatched = 2, kBsPattern = 3, kBsIndexed = 4, kBsDibPattern = 5,
    kBsDibPatternPt = 6,
};

// Hatch styles of hatched brushes.
enum : int {
    kHsHorizontal = 0, kHsVertical = 1, kHsForwardDiagonal = 2, kHsBackwardDiagonal = 3, kHsCross = 4,
    kHsDiagonalCross = 5,
};

// How a bitmap's colour table is to be read.
enum : std::uint32_t { kDibRgbColors = 0, kDibPalColors = 1 };

// Text alignment: update the current position, horizontal and vertical
// placement of the reference point.
enum : std::uint32_t {
    kTaUpdateCp = 1,
    kTaHorizontalMask = 6, kTaLeft = 0, kTaRight = 2, kTaCenter = 6,
    kTaVerticalMask = 24, kTaTop = 0, kTaBottom = 8, kTaBaseline = 24,
};

// ExtTextOut options.
enum : std::uint32_t {
    kEtoOpaque = 0x2, kEtoClipped = 0x4, kEtoGlyphIndex = 0x10, kEtoNoRect = 0x100, kEtoSmallChars = 0x200,
    kEtoPdy = 0x2000,
};

// Point types of PolyDraw.
enum : std::uint8_t { kPtCloseFigure = 1, kPtLineTo = 2, kPtBezierTo = 4, kPtMoveTo = 6, kPtTypeMask = 6 };

// ModifyWorldTransform modes.
enum : std::uint32_t { kMwtIdentity = 1, kMwtLeftMultiply = 2, kMwtRightMultiply = 3, kMwtSet = 4 };

} // namespace kit::mf
