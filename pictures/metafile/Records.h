// SPDX-License-Identifier: MIT
#pragma once
// The record types of enhanced (EMF) and Windows (WMF) metafiles and the stock objects, by the
// names the format documents give them (EMR_POLYBEZIER16 is EmfRecord::PolyBezier16,
// META_SETWINDOWORG is WmfRecord::SetWindowOrg). Only the records this program plays, or passes
// over on purpose, are named.

#include <cstdint>

namespace pw {

enum class EmfRecord : std::uint32_t {
    Header = 1,
    PolyBezier = 2,
    Polygon = 3,
    Polyline = 4,
    PolyBezierTo = 5,
    PolylineTo = 6,
    PolyPolyline = 7,
    PolyPolygon = 8,
    SetWindowExtEx = 9,
    SetWindowOrgEx = 10,
    SetViewportExtEx = 11,
    SetViewportOrgEx = 12,
    Eof = 14,
    SetPixelV = 15,
    SetMapMode = 17,
    SetBkMode = 18,
    SetPolyFillMode = 19,
    SetRop2 = 20,
    SetTextAlign = 22,
    SetTextColor = 24,
    SetBkColor = 25,
    OffsetClipRgn = 26,
    MoveToEx = 27,
    ExcludeClipRect = 29,
    IntersectClipRect = 30,
    ScaleViewportExtEx = 31,
    ScaleWindowExtEx = 32,
    SaveDc = 33,
    RestoreDc = 34,
    SetWorldTransform = 35,
    ModifyWorldTransform = 36,
    SelectObject = 37,
    CreatePen = 38,
    CreateBrushIndirect = 39,
    DeleteObject = 40,
    AngleArc = 41,
    Ellipse = 42,
    Rectangle = 43,
    RoundRect = 44,
    Arc = 45,
    Chord = 46,
    Pie = 47,
    SelectPalette = 48,
    CreatePalette = 49,
    LineTo = 54,
    ArcTo = 55,
    PolyDraw = 56,
    SetArcDirection = 57,
    BeginPath = 59,
    EndPath = 60,
    CloseFigure = 61,
    FillPath = 62,
    StrokeAndFillPath = 63,
    StrokePath = 64,
    SelectClipPath = 67,
    AbortPath = 68,
    FillRgn = 71,
    FrameRgn = 72,
    PaintRgn = 74,
    ExtSelectClipRgn = 75,
    BitBlt = 76,
    StretchBlt = 77,
    SetDibitsToDevice = 80,
    StretchDibits = 81,
    ExtCreateFontIndirectW = 82,
    ExtTextOutA = 83,
    ExtTextOutW = 84,
    PolyBezier16 = 85,
    Polygon16 = 86,
    Polyline16 = 87,
    PolyBezierTo16 = 88,
    PolylineTo16 = 89,
    PolyPolyline16 = 90,
    PolyPolygon16 = 91,
    PolyDraw16 = 92,
    CreateMonoBrush = 93,
    CreateDibPatternBrushPt = 94,
    ExtCreatePen = 95,
    SmallTextOut = 108,
    AlphaBlend = 114,
    TransparentBlt = 116,
    GradientFill = 118,
};

enum class WmfRecord : std::uint16_t {
    Eof = 0x0000,
    SaveDc = 0x001E,
    SetPalEntries = 0x0037,
    CreatePalette = 0x00F7,
    SetBkMode = 0x0102,
    SetMapMode = 0x0103,
    SetRop2 = 0x0104,
    SetPolyFillMode = 0x0106,
    RestoreDc = 0x0127,
    PaintRegion = 0x012B,
    SelectClipRegion = 0x012C,
    SelectObject = 0x012D,
    SetTextAlign = 0x012E,
    DibCreatePatternBrush = 0x0142,
    DeleteObject = 0x01F0,
    CreatePatternBrush = 0x01F9,
    SetBkColor = 0x0201,
    SetTextColor = 0x0209,
    SetWindowOrg = 0x020B,
    SetWindowExt = 0x020C,
    SetViewportOrg = 0x020D,
    SetViewportExt = 0x020E,
    OffsetWindowOrg = 0x020F,
    OffsetViewportOrg = 0x0211,
    LineTo = 0x0213,
    MoveTo = 0x0214,
    OffsetClipRgn = 0x0220,
    FillRegion = 0x0228,
    SelectPalette = 0x0234,
    CreatePenIndirect = 0x02FA,
    CreateFontIndirect = 0x02FB,
    CreateBrushIndirect = 0x02FC,
    Polygon = 0x0324,
    Polyline = 0x0325,
    ScaleWindowExt = 0x0410,
    ScaleViewportExt = 0x0412,
    ExcludeClipRect = 0x0415,
    IntersectClipRect = 0x0416,
    Ellipse = 0x0418,
    Rectangle = 0x041B,
    SetPixel = 0x041F,
    FrameRegion = 0x0429,
    TextOut = 0x0521,
    PolyPolygon = 0x0538,
    RoundRect = 0x061C,
    PatBlt = 0x061D,
    CreateRegion = 0x06FF,
    Arc = 0x0817,
    Pie = 0x081A,
    Chord = 0x0830,
    BitBlt = 0x0922,
    DibBitBlt = 0x0940,
    ExtTextOut = 0x0A32,
    StretchBlt = 0x0B23,
    DibStretchBlt = 0x0B41,
    SetDibToDev = 0x0D33,
    StretchDib = 0x0F43,
};

// Stock objects by their index; an EMF names one with kStockObjectBit set.
enum class StockObject : std::uint32_t {
    WhiteBrush = 0,
    LtGrayBrush = 1,
    GrayBrush = 2,
    DkGrayBrush = 3,
    BlackBrush = 4,
    NullBrush = 5,
    WhitePen = 6,
    BlackPen = 7,
    NullPen = 8,
    OemFixedFont = 10,
    AnsiFixedFont = 11,
    AnsiVarFont = 12,
    SystemFont = 13,
    DeviceDefaultFont = 14,
    DefaultPalette = 15,
    SystemFixedFont = 16,
    DefaultGuiFont = 17,
    DcBrush = 18,
    DcPen = 19,
};
inline constexpr std::uint32_t kStockObjectBit = 0x80000000u;

// The numbered values of the records' fields that the player switches on, by the names the
// format documents give them (R2_NOTMERGEPEN is gdi::kR2NotMergePen, PS_DASHDOT is
// gdi::kPsDashDot, MWT_LEFTMULTIPLY is gdi::kMwtLeftMultiply).
namespace gdi {
// Binary raster operations (SetROP2): how a pen or brush combines with what is drawn already.
inline constexpr int kR2NotMergePen = 2, kR2MaskNotPen = 3, kR2NotCopyPen = 4, kR2MaskPenNot = 5,
                     kR2Not = 6, kR2XorPen = 7, kR2NotMaskPen = 8, kR2MaskPen = 9,
                     kR2NotXorPen = 10, kR2MergeNotPen = 12, kR2MergePenNot = 14, kR2MergePen = 15;
// Binary raster operations that ignore the pen: all black, all white.
inline constexpr int kR2Black = 1, kR2White = 16;
// Pen styles, the low four bits (kPsStyleMask) of a pen's style; kPsGeometric marks a pen
// whose width is in logical units.
inline constexpr std::uint32_t kPsDash = 1, kPsDot = 2, kPsDashDot = 3, kPsDashDotDot = 4,
                               kPsNull = 5, kPsUserStyle = 7, kPsAlternate = 8;
inline constexpr std::uint32_t kPsStyleMask = 0x0F, kPsGeometric = 0x10000;
inline constexpr std::uint32_t kPsSolid = 0;
// A pen's end cap and join bits.
inline constexpr std::uint32_t kPsEndCapMask = 0x0F00, kPsEndCapSquare = 0x100,
                               kPsEndCapFlat = 0x200;
inline constexpr std::uint32_t kPsJoinMask = 0xF000, kPsJoinBevel = 0x1000, kPsJoinMiter = 0x2000;
// Brush styles.
inline constexpr std::uint32_t kBsSolid = 0, kBsNull = 1, kBsHatched = 2, kBsPattern = 3,
                               kBsDibPattern = 5, kBsDibPatternPt = 6;
// Arc directions (SetArcDirection).
inline constexpr std::uint32_t kAdClockwise = 2;
// ExtTextOut options beyond the opaque and clipped boxes.
inline constexpr std::uint32_t kEtoGlyphIndex = 0x10, kEtoNoRect = 0x100, kEtoSmallChars = 0x200,
                               kEtoPdy = 0x2000;
// How GradientFill joins its vertices.
inline constexpr std::uint32_t kGradientFillRectH = 0, kGradientFillRectV = 1,
                               kGradientFillTriangle = 2;
// AlphaBlend's blend function: its constant alpha byte, and the flag for a bitmap's own alpha.
inline constexpr int kBlendConstantAlphaShift = 16, kBlendFlagsShift = 24;
inline constexpr std::uint32_t kAcSrcAlpha = 1;
// PolyDraw's point types.
inline constexpr std::uint8_t kPtCloseFigure = 1, kPtLineTo = 2, kPtBezierTo = 4, kPtMoveTo = 6;
// Stretch modes: HALFTONE smooths a stretched bitmap.
inline constexpr int kBlackOnWhite = 1, kHalftone = 4;
// Ternary raster operations (BitBlt, StretchBlt, PatBlt) by their index, bits 16 to 23 of the
// operation's code: those of source and destination alone, and those of pattern and
// destination alone.
inline constexpr std::uint32_t RopIndex(std::uint32_t rop) { return (rop >> 16) & 0xFF; }
inline constexpr std::uint32_t kRopSrcCopy = 0xCC, kRopSrcAnd = 0x88, kRopSrcPaint = 0xEE,
                               kRopSrcInvert = 0x66, kRopNotSrcCopy = 0x33, kRopSrcErase = 0x44,
                               kRopNotSrcErase = 0x11, kRopMergePaint = 0xBB, kRopDsna = 0x22,
                               kRopDsxn = 0x99, kRopSdno = 0xDD, kRopDsan = 0x77;
inline constexpr std::uint32_t kRopBlackness = 0x00, kRopWhiteness = 0xFF, kRopPatCopy = 0xF0,
                               kRopDstInvert = 0x55, kRopPatInvert = 0x5A, kRopDestination = 0xAA;
// How ModifyWorldTransform combines its transform with the current one.
inline constexpr std::uint32_t kMwtIdentity = 1, kMwtLeftMultiply = 2, kMwtRightMultiply = 3,
                               kMwtSet = 4;
}  // namespace gdi

}  // namespace pw
