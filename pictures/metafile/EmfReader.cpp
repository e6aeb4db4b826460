// SPDX-License-Identifier: MIT
// Enhanced metafiles (EMF): the header record, then 32-bit records played onto an image
// through the shared metafile player.
#include <algorithm>
#include <bit>
#include <cmath>

#include "pictures/kit/ByteReader.h"
#include "pictures/kit/ByteSource.h"
#include "pictures/metafile/MetafileDib.h"
#include "pictures/metafile/MetafilePlayback.h"
#include "pictures/metafile/MetafilePlayer.h"
#include "pictures/metafile/MetafileReaders.h"
#include "pictures/metafile/MetafileRefusal.h"
#include "pictures/metafile/MetafileText.h"
#include "pictures/metafile/Records.h"

namespace pw {

namespace {

constexpr std::uint32_t kSignature = 0x464D4520;  // " EMF"
constexpr std::size_t kMinHeaderBytes = 88;
// The header with the pixel-format extension, and with the micrometre sizes after it.
constexpr std::size_t kExtension1Bytes = 100, kExtension2Bytes = 108;
// Far more records than any drawing holds; a file beyond it is refused.
constexpr std::size_t kMaxRecords = 4'000'000;

struct Header {
    QRect bounds;  // device pixels, inclusive
    QRect frame;   // 0.01 mm, inclusive
    std::size_t handles = 0;
    double pxPerMmX = 96 / 25.4, pxPerMmY = 96 / 25.4;
};

QRect ReadRectL(ByteReader& r) {
    const int left = r.i32le(), top = r.i32le(), right = r.i32le(), bottom = r.i32le();
    return QRect(QPoint(left, top), QPoint(right, bottom));
}

// Writers may put the description string or the pixel-format data right after the base
// header; the header's extensions exist only in the room the record leaves before either.
// Returns how many bytes of fixed fields the header record holds.
std::uint64_t FixedHeaderBytes(ByteView header, std::uint32_t nDescription,
                               std::uint32_t offDescription) {
    std::uint64_t fixed = header.size();
    if (nDescription != 0 && offDescription >= kMinHeaderBytes &&
        offDescription + std::uint64_t{nDescription} * 2 <= header.size())
        fixed = offDescription;
    if (fixed >= kExtension1Bytes) {
        ByteReader in(header, kMetafileError);
        in.seek(kMinHeaderBytes);
        const std::uint32_t cbPixelFormat = in.u32le(), offPixelFormat = in.u32le();
        if (cbPixelFormat != 0 && offPixelFormat >= kExtension1Bytes &&
            offPixelFormat + std::uint64_t{cbPixelFormat} <= header.size())
            fixed = std::min<std::uint64_t>(fixed, offPixelFormat);
    }
    return fixed;
}

Header ReadHeader(ByteView bytes) {
    ByteReader in(bytes, kMetafileError);
    if (in.u32le() != static_cast<std::uint32_t>(EmfRecord::Header))
        RefuseMetafile("emf.first-record-not-header");
    const std::uint32_t size = in.u32le();
    if (size < kMinHeaderBytes) RefuseMetafile("emf.header-too-small");
    if (size > bytes.size()) RefuseMetafile("emf.header-past-end");
    Header header;
    header.bounds = ReadRectL(in);
    header.frame = ReadRectL(in);
    if (in.u32le() != kSignature) RefuseMetafile("emf.signature-wrong");
    in.skip(4 + 4 + 4);  // version, bytes, records
    header.handles = in.u16le();
    in.skip(2);  // reserved
    const std::uint32_t nDescription = in.u32le(), offDescription = in.u32le();
    in.skip(4);  // palette entries, which live in the end-of-file record
    const double deviceX = in.i32le(), deviceY = in.i32le();
    double mmX = in.i32le(), mmY = in.i32le();
    if (FixedHeaderBytes(bytes.first(size), nDescription, offDescription) >= kExtension2Bytes) {
        in.seek(kExtension1Bytes);  // the micrometre sizes, more exact where present
        const double umX = in.i32le(), umY = in.i32le();
        if (umX > 0 && umY > 0) {
            mmX = umX / 1000;
            mmY = umY / 1000;
        }
    }
    if (deviceX > 0 && deviceY > 0 && mmX > 0 && mmY > 0) {
        header.pxPerMmX = deviceX / mmX;
        header.pxPerMmY = deviceY / mmY;
    }
    return header;
}

template <typename Fn>
void ForEachRecord(ByteView bytes, Fn&& fn) {
    std::size_t pos = 0;
    std::size_t count = 0;
    while (bytes.size() - pos >= 8) {
        ByteReader head(bytes.subspan(pos, 8), kMetafileError);
        const auto type = static_cast<EmfRecord>(head.u32le());
        const std::uint32_t size = head.u32le();
        // A size below the record header would never move on.
        if (size < 8) RefuseMetafile("emf.record-size-below-header");
        if (size > bytes.size() - pos) RefuseMetafile("emf.record-past-end");
        if (++count > kMaxRecords) RefuseMetafile("emf.too-many-records");
        if (type == EmfRecord::Eof) return;
        CheckDecodeCancel();
        ByteReader record(bytes.subspan(pos, size), kMetafileError);
        record.skip(8);
        fn(type, record);
        pos += size;
    }
}

QPointF PointL(ByteReader& r) {
    const double x = r.i32le();
    const double y = r.i32le();
    return {x, y};
}

QRectF BoxL(ByteReader& r) {
    const double left = r.i32le(), top = r.i32le(), right = r.i32le(), bottom = r.i32le();
    return QRectF(QPointF(left, top), QPointF(right, bottom));
}

enum class Coords { Long, Short };  // 32-bit points, or the 16-bit ones of the *16 records

QPolygonF Points(ByteReader& r, std::size_t count, Coords coords) {
    const bool small = coords == Coords::Short;
    if (count > r.remaining() / (small ? 4 : 8)) RefuseMetafile("emf.points-past-record");
    QPolygonF points;
    points.reserve(static_cast<qsizetype>(count));
    for (std::size_t i = 0; i < count; ++i) {
        if (small) {
            const double x = r.i16le();
            const double y = r.i16le();
            points.append(QPointF(x, y));
        } else {
            points.append(PointL(r));
        }
    }
    return points;
}

// The points of a one-polygon record: its bounds, a count, the points.
QPolygonF PointList(ByteReader& r, Coords coords) {
    r.skip(16);  // bounds
    return Points(r, r.u32le(), coords);
}

// The polygons of a poly-polygon record: its bounds, their counts, then their points.
std::vector<QPolygonF> PointLists(ByteReader& r, Coords coords) {
    r.skip(16);  // bounds
    const std::uint32_t polys = r.u32le();
    r.skip(4);  // total points
    if (polys > r.remaining() / 4) RefuseMetafile("emf.polygon-counts-past-record");
    std::vector<std::size_t> counts;
    counts.reserve(polys);
    for (std::uint32_t i = 0; i < polys; ++i) counts.push_back(r.u32le());
    std::vector<QPolygonF> all;
    all.reserve(counts.size());
    for (std::size_t count : counts) all.push_back(Points(r, count, coords));
    return all;
}

double Float(ByteReader& r) { return static_cast<double>(std::bit_cast<float>(r.u32le())); }

QTransform XForm(ByteReader& r) {
    const double m11 = Float(r), m12 = Float(r), m21 = Float(r), m22 = Float(r), dx = Float(r),
                 dy = Float(r);
    return QTransform(m11, m12, m21, m22, dx, dy);
}

std::vector<QRectF> RegionRects(ByteReader& r) {
    r.skip(4 + 4);  // header size, type
    const std::uint32_t count = r.u32le();
    r.skip(4 + 16);  // region size, bounds
    if (count > r.remaining() / 16) RefuseMetafile("emf.region-past-record");
    std::vector<QRectF> rects;
    rects.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i) rects.push_back(BoxL(r));
    return rects;
}

QString Utf16(ByteView bytes) {
    QString text;
    text.reserve(static_cast<qsizetype>(bytes.size() / 2));
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
        text.append(QChar(static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8))));
    return text;
}

// The `size` bytes at `offset` of the record, which a record names by its offset and size.
ByteView Part(const ByteReader& r, std::uint64_t offset, std::uint64_t size, const char* reason) {
    if (offset > r.size() || size > r.size() - offset) RefuseMetafile(reason);
    return r.at(offset, size);
}

// ScaleViewportExtEx and ScaleWindowExtEx: the ratios to scale the x and y extents by.
struct ExtentScale {
    double xNum, xDen, yNum, yDen;
};
ExtentScale ReadExtentScale(ByteReader& r) {
    const double xNum = r.i32le(), xDen = r.i32le(), yNum = r.i32le(), yDen = r.i32le();
    return {xNum, xDen, yNum, yDen};
}

class EmfPlayback : public RecordPlayback<EmfPlayback, EmfRecord> {
  public:
    explicit EmfPlayback(MetafilePlayer& player) : RecordPlayback(player, Handlers()) {}

  private:
    using R = EmfRecord;
    using P = EmfPlayback;
    static constexpr Coords kLong = Coords::Long, kShort = Coords::Short;

    // Records not named here are passed over by their size.
    static const Table& Handlers() {
        static const Table table({
            {R::PolyBezier, &P::PolyBezier<kLong>},
            {R::Polygon, &P::DrawPoints<&MetafilePlayer::Polygon, kLong>},
            {R::Polyline, &P::DrawPoints<&MetafilePlayer::Polyline, kLong>},
            {R::PolyBezierTo, &P::PolyBezierTo<kLong>},
            {R::PolylineTo, &P::DrawPoints<&MetafilePlayer::PolylineTo, kLong>},
            {R::PolyBezier16, &P::PolyBezier<kShort>},
            {R::Polygon16, &P::DrawPoints<&MetafilePlayer::Polygon, kShort>},
            {R::Polyline16, &P::DrawPoints<&MetafilePlayer::Polyline, kShort>},
            {R::PolyBezierTo16, &P::PolyBezierTo<kShort>},
            {R::PolylineTo16, &P::DrawPoints<&MetafilePlayer::PolylineTo, kShort>},
            {R::PolyPolyline, &P::DrawPointLists<&MetafilePlayer::PolyPolyline, kLong>},
            {R::PolyPolygon, &P::DrawPointLists<&MetafilePlayer::PolyPolygon, kLong>},
            {R::PolyPolyline16, &P::DrawPointLists<&MetafilePlayer::PolyPolyline, kShort>},
            {R::PolyPolygon16, &P::DrawPointLists<&MetafilePlayer::PolyPolygon, kShort>},
            {R::PolyDraw, &P::PolyDraw<kLong>},
            {R::PolyDraw16, &P::PolyDraw<kShort>},
            {R::SetWindowExtEx, &P::SetWindowExtEx},
            {R::SetWindowOrgEx, &P::SetWindowOrgEx},
            {R::SetViewportExtEx, &P::SetViewportExtEx},
            {R::SetViewportOrgEx, &P::SetViewportOrgEx},
            {R::SetMapMode, &P::SetMapMode},
            {R::ScaleViewportExtEx, &P::ScaleViewportExtEx},
            {R::ScaleWindowExtEx, &P::ScaleWindowExtEx},
            {R::SetWorldTransform, &P::SetWorldTransform},
            {R::ModifyWorldTransform, &P::ModifyWorldTransform},
            {R::SaveDc, &P::SaveDc},
            {R::RestoreDc, &P::RestoreDc},
            {R::SetBkMode, &P::SetBkMode},
            {R::SetPolyFillMode, &P::SetPolyFillMode},
            {R::SetRop2, &P::SetRop2},
            {R::SetTextAlign, &P::SetTextAlign},
            {R::SetTextColor, &P::SetTextColor},
            {R::SetBkColor, &P::SetBkColor},
            {R::SetArcDirection, &P::SetArcDirection},
            {R::SelectObject, &P::SelectObject},
            {R::SelectPalette, &P::SelectObject},
            {R::DeleteObject, &P::DeleteObject},
            {R::CreatePen, &P::CreatePen},
            {R::CreateBrushIndirect, &P::CreateBrushIndirect},
            {R::CreatePalette, &P::CreatePalette},
            {R::CreateMonoBrush, &P::CreateMonoBrush},
            {R::CreateDibPatternBrushPt, &P::CreateDibPatternBrushPt},
            {R::ExtCreatePen, &P::ExtCreatePen},
            {R::ExtCreateFontIndirectW, &P::ExtCreateFontIndirectW},
            {R::MoveToEx, &P::MoveToEx},
            {R::LineTo, &P::LineTo},
            {R::AngleArc, &P::AngleArc},
            {R::SetPixelV, &P::SetPixelV},
            {R::Ellipse, &P::Ellipse},
            {R::Rectangle, &P::Rectangle},
            {R::RoundRect, &P::RoundRect},
            {R::Arc, &P::ArcShape<gdi::ArcKind::Arc>},
            {R::Chord, &P::ArcShape<gdi::ArcKind::Chord>},
            {R::Pie, &P::ArcShape<gdi::ArcKind::Pie>},
            {R::ArcTo, &P::ArcTo},
            {R::BeginPath, &P::BeginPath},
            {R::EndPath, &P::EndPath},
            {R::CloseFigure, &P::CloseFigure},
            {R::FillPath, &P::FillPath},
            {R::StrokeAndFillPath, &P::StrokeAndFillPath},
            {R::StrokePath, &P::StrokePath},
            {R::SelectClipPath, &P::SelectClipPath},
            {R::AbortPath, &P::AbortPath},
            {R::OffsetClipRgn, &P::OffsetClipRgn},
            {R::ExcludeClipRect, &P::ExcludeClipRect},
            {R::IntersectClipRect, &P::IntersectClipRect},
            {R::ExtSelectClipRgn, &P::ExtSelectClipRgn},
            {R::FillRgn, &P::FillRgn},
            {R::FrameRgn, &P::FrameRgn},
            {R::PaintRgn, &P::PaintRgn},
            {R::BitBlt, &P::BitBlt},
            {R::StretchBlt, &P::StretchBlt},
            {R::AlphaBlend, &P::AlphaBlend},
            {R::TransparentBlt, &P::TransparentBlt},
            {R::SetDibitsToDevice, &P::SetDibitsToDevice},
            {R::StretchDibits, &P::StretchDibits},
            {R::ExtTextOutA, &P::ExtTextOut<TextWidth::Narrow>},
            {R::ExtTextOutW, &P::ExtTextOut<TextWidth::Wide>},
            {R::SmallTextOut, &P::SmallTextOut},
            {R::GradientFill, &P::GradientFill},
        });
        return table;
    }

    template <Coords coords>
    void PolyBezier(ByteReader& r) {
        player_.PolyBezier(PointList(r, coords), false);
    }
    template <Coords coords>
    void PolyBezierTo(ByteReader& r) {
        player_.PolyBezier(PointList(r, coords), true);
    }
    // Polygon, Polyline and PolylineTo: one list of points drawn by `draw`.
    template <void (MetafilePlayer::*draw)(const QPolygonF&), Coords coords>
    void DrawPoints(ByteReader& r) {
        (player_.*draw)(PointList(r, coords));
    }
    // PolyPolygon and PolyPolyline: lists of points drawn by `draw`.
    template <void (MetafilePlayer::*draw)(const std::vector<QPolygonF>&), Coords coords>
    void DrawPointLists(ByteReader& r) {
        (player_.*draw)(PointLists(r, coords));
    }
    template <Coords coords>
    void PolyDraw(ByteReader& r) {
        r.skip(16);  // bounds
        const std::uint32_t count = r.u32le();
        const QPolygonF points = Points(r, count, coords);
        const ByteView types = r.take(count);
        player_.PolyDraw(points, std::vector<std::uint8_t>(types.begin(), types.end()));
    }

    void SetWindowExtEx(ByteReader& r) { player_.SetWindowExt(PointL(r)); }
    void SetWindowOrgEx(ByteReader& r) { player_.SetWindowOrg(PointL(r)); }
    void SetViewportExtEx(ByteReader& r) { player_.SetViewportExt(PointL(r)); }
    void SetViewportOrgEx(ByteReader& r) { player_.SetViewportOrg(PointL(r)); }
    void SetMapMode(ByteReader& r) { player_.SetMapMode(static_cast<int>(r.u32le())); }
    void ScaleViewportExtEx(ByteReader& r) {
        const ExtentScale s = ReadExtentScale(r);
        player_.ScaleViewportExt(s.xNum, s.xDen, s.yNum, s.yDen);
    }
    void ScaleWindowExtEx(ByteReader& r) {
        const ExtentScale s = ReadExtentScale(r);
        player_.ScaleWindowExt(s.xNum, s.xDen, s.yNum, s.yDen);
    }
    void SetWorldTransform(ByteReader& r) { player_.SetWorldTransform(XForm(r)); }
    void ModifyWorldTransform(ByteReader& r) {
        const QTransform t = XForm(r);
        player_.ModifyWorldTransform(t, r.u32le());
    }

    void SaveDc(ByteReader&) { player_.SaveDc(); }
    void RestoreDc(ByteReader& r) { player_.RestoreDc(r.i32le()); }
    void SetBkMode(ByteReader& r) { player_.dc().bkMode = static_cast<int>(r.u32le()); }
    void SetPolyFillMode(ByteReader& r) { player_.dc().polyFillMode = static_cast<int>(r.u32le()); }
    void SetRop2(ByteReader& r) { player_.dc().rop2 = static_cast<int>(r.u32le()); }
    void SetTextAlign(ByteReader& r) { player_.dc().textAlign = r.u32le(); }
    void SetTextColor(ByteReader& r) { player_.dc().textColor = {r.u32le()}; }
    void SetBkColor(ByteReader& r) { player_.dc().bkColor = {r.u32le()}; }
    void SetArcDirection(ByteReader& r) { player_.dc().clockwise = r.u32le() == gdi::kAdClockwise; }

    // A stock object, the default palette among them, is named by its index with the stock
    // bit set; it has no slot in the file's object table and is never deleted. SelectObject
    // and SelectPalette select alike.
    void SelectObject(ByteReader& r) {
        const std::uint32_t index = r.u32le();
        if ((index & kStockObjectBit) != 0) {
            player_.SelectStockObject(index & ~kStockObjectBit);
        } else {
            player_.SelectObject(index);
        }
    }
    void DeleteObject(ByteReader& r) {
        const std::uint32_t index = r.u32le();
        if ((index & kStockObjectBit) == 0) player_.DeleteObject(index);
    }

    void CreatePen(ByteReader& r) {
        const std::uint32_t index = r.u32le();
        MetaPen pen;
        pen.style = r.u32le();
        pen.width = std::abs(static_cast<double>(r.i32le()));
        r.skip(4);  // the width's unused y
        pen.color = {r.u32le()};
        pen.cosmetic = false;
        player_.SetObject(index, pen);
    }
    void CreateBrushIndirect(ByteReader& r) {
        const std::uint32_t index = r.u32le();
        MetaBrush brush;
        brush.style = r.u32le();
        brush.color = {r.u32le()};
        brush.hatch = r.u32le();
        // The pattern styles need a bitmap this record does not carry: solid in its colour.
        if (brush.style != gdi::kBsNull && brush.style != gdi::kBsHatched)
            brush.style = gdi::kBsSolid;
        player_.SetObject(index, brush);
    }
    void CreatePalette(ByteReader& r) {
        const std::uint32_t index = r.u32le();
        r.skip(2);  // version
        const std::uint16_t count = r.u16le();
        player_.SetObject(index, PaletteEntries(r, count));
    }
    void CreateMonoBrush(ByteReader& r) { CreatePatternBrush(r, true); }
    void CreateDibPatternBrushPt(ByteReader& r) { CreatePatternBrush(r, false); }
    void CreatePatternBrush(ByteReader& r, bool mono) {
        const std::uint32_t index = r.u32le();
        const std::uint32_t usage = r.u32le();
        const MetafileBitmap bitmap = Bitmap(r, usage);
        MetaBrush brush;
        brush.style = gdi::kBsDibPattern;
        brush.pattern = bitmap.image;
        brush.mono = mono;
        player_.SetObject(index, brush);
    }

    void MoveToEx(ByteReader& r) { player_.MoveTo(PointL(r)); }
    void LineTo(ByteReader& r) { player_.LineTo(PointL(r)); }
    void AngleArc(ByteReader& r) {
        const QPointF center = PointL(r);
        const double radius = r.u32le();
        const double start = Float(r);
        player_.AngleArc(center, radius, start, Float(r));
    }
    void SetPixelV(ByteReader& r) {
        const QPointF at = PointL(r);
        player_.SetPixel(at, {r.u32le()});
    }

    void Ellipse(ByteReader& r) { player_.Ellipse(BoxL(r)); }
    void Rectangle(ByteReader& r) { player_.Rectangle(BoxL(r)); }
    void RoundRect(ByteReader& r) {
        const QRectF box = BoxL(r);
        const QPointF corner = PointL(r);
        player_.RoundRect(box, QSizeF(corner.x(), corner.y()));
    }
    template <gdi::ArcKind kind>
    void ArcShape(ByteReader& r) {
        const QRectF box = BoxL(r);
        const QPointF start = PointL(r);
        const QPointF end = PointL(r);
        player_.ArcShape(kind, box, start, end);
    }
    void ArcTo(ByteReader& r) {
        const QRectF box = BoxL(r);
        const QPointF start = PointL(r);
        const QPointF end = PointL(r);
        player_.ArcTo(box, start, end);
    }

    void BeginPath(ByteReader&) { player_.BeginPath(); }
    void EndPath(ByteReader&) { player_.EndPath(); }
    void CloseFigure(ByteReader&) { player_.CloseFigure(); }
    void FillPath(ByteReader&) { player_.FillPath(); }
    void StrokeAndFillPath(ByteReader&) { player_.StrokeAndFillPath(); }
    void StrokePath(ByteReader&) { player_.StrokePath(); }
    void SelectClipPath(ByteReader& r) { player_.SelectClipPath(static_cast<int>(r.u32le())); }
    void AbortPath(ByteReader&) { player_.AbortPath(); }

    void OffsetClipRgn(ByteReader& r) { player_.OffsetClip(PointL(r)); }
    void ExcludeClipRect(ByteReader& r) { player_.ExcludeClipRect(BoxL(r)); }
    void IntersectClipRect(ByteReader& r) { player_.IntersectClipRect(BoxL(r)); }
    void ExtSelectClipRgn(ByteReader& r) {
        const std::uint32_t size = r.u32le();
        const int mode = static_cast<int>(r.u32le());
        if (size != 0) return player_.SelectClipRegion(RegionRects(r), mode);
        if (mode == gdi::kRgnCopy) player_.ResetClip();
    }

    // FillRgn and FrameRgn name their brush; PaintRgn paints in the selected one.
    void FillRgn(ByteReader& r) {
        r.skip(16 + 4);  // bounds, region data size
        const MetaBrush brush = BrushAt(r.u32le());
        player_.FillRegion(MetaRegion{RegionRects(r)}, brush);
    }
    void FrameRgn(ByteReader& r) {
        r.skip(16 + 4);  // bounds, region data size
        const MetaBrush brush = BrushAt(r.u32le());
        const QPointF s = PointL(r);
        player_.FrameRegion(MetaRegion{RegionRects(r)}, brush, QSizeF(s.x(), s.y()));
    }
    void PaintRgn(ByteReader& r) {
        r.skip(16 + 4);  // bounds, region data size
        const MetaBrush brush = player_.dc().brush;
        player_.FillRegion(MetaRegion{RegionRects(r)}, brush);
    }

    MetaBrush BrushAt(std::uint32_t index) {
        if (index & kStockObjectBit) {
            const MetaBrush saved = player_.dc().brush;
            player_.SelectStockObject(index & ~kStockObjectBit);
            MetaBrush stock = player_.dc().brush;
            player_.dc().brush = saved;
            return stock;
        }
        const auto* brush = std::get_if<MetaBrush>(&player_.Object(index));
        if (brush != nullptr) return *brush;
        MetaBrush none;
        none.style = gdi::kBsNull;
        return none;
    }

    static MetaPalette PaletteEntries(ByteReader& r, std::size_t count) {
        if (count > r.remaining() / 4) RefuseMetafile("emf.palette-past-record");
        MetaPalette palette;
        for (std::size_t i = 0; i < count; ++i) {
            const int red = r.u8(), green = r.u8(), blue = r.u8();
            r.skip(1);
            palette.entries.push_back(qRgb(red, green, blue));
        }
        return palette;
    }

    // The bitmap named by the four offset/size fields at the reader's position.
    MetafileBitmap Bitmap(ByteReader& r, std::uint32_t usage) {
        const std::uint32_t offInfo = r.u32le(), infoSize = r.u32le(), offBits = r.u32le(),
                            bitsSize = r.u32le();
        if (infoSize == 0) return {};
        return DecodeMetafileDib(Part(r, offInfo, infoSize, kBitmapOutside),
                                 Part(r, offBits, bitsSize, kBitmapOutside), usage,
                                 player_.dc().palette, player_.PatternFitSize());
    }

    // A bitmap drawn from its `source` part into `dest`, decoded at the scale it is drawn.
    MetafileBitmap DrawnBitmap(ByteView info, ByteView bits, std::uint32_t usage, QSizeF source,
                               QSizeF dest) {
        const QSize fit = player_.BitmapFitSize(MetafileDibSize(info), source, dest);
        return DecodeMetafileDib(info, bits, usage, player_.dc().palette, fit);
    }

    void ExtCreatePen(ByteReader& r) {
        const std::uint32_t index = r.u32le();
        r.skip(16);  // a pattern pen's bitmap is drawn in its colour
        MetaPen pen;
        pen.style = r.u32le();
        pen.width = r.u32le();
        const std::uint32_t brushStyle = r.u32le();
        pen.color = {r.u32le()};
        r.skip(4);  // hatch
        pen.cosmetic = (pen.style & gdi::kPsGeometric) == 0;
        if (brushStyle == gdi::kBsNull) pen.style = (pen.style & ~gdi::kPsStyleMask) | gdi::kPsNull;
        const std::uint32_t entries = std::min<std::uint32_t>(r.u32le(), 16);
        for (std::uint32_t i = 0; i < entries && r.remaining() >= 4; ++i) {
            const double length = r.u32le();
            pen.dashes.push_back(pen.width > 0 && !pen.cosmetic ? length / pen.width : length);
        }
        player_.SetObject(index, pen);
    }

    void ExtCreateFontIndirectW(ByteReader& r) {
        const std::uint32_t index = r.u32le();
        MetaFont font;
        font.height = r.i32le();
        font.width = r.i32le();
        font.escapement = r.i32le();
        r.skip(4);  // orientation
        font.weight = r.i32le();
        font.italic = r.u8() != 0;
        font.underline = r.u8() != 0;
        font.strikeOut = r.u8() != 0;
        font.charset = r.u8();
        r.skip(3);
        font.pitchAndFamily = r.u8();
        const QString face = Utf16(r.take(std::min<std::size_t>(64, r.remaining())));
        font.face = face.left(face.indexOf(QChar(0)));
        player_.SetObject(index, font);
    }

    enum class TextWidth { Narrow, Wide };  // ExtTextOutA's 8-bit text, ExtTextOutW's UTF-16

    template <TextWidth width>
    void ExtTextOut(ByteReader& r) {
        constexpr bool wide = width == TextWidth::Wide;
        r.skip(16 + 4 + 8);  // bounds, graphics mode, scales
        const QPointF at = PointL(r);
        const std::uint32_t chars = r.u32le();
        const std::uint32_t offString = r.u32le();
        const std::uint32_t options = r.u32le();
        const QRectF box = BoxL(r);
        const std::uint32_t offDx = r.u32le();
        const std::optional<QRectF> rect =
            options & (gdi::kEtoOpaque | gdi::kEtoClipped) ? std::optional(box) : std::nullopt;
        // Glyph indices name glyphs of the writer's font, not characters; only the opaque box
        // can be drawn.
        if (options & gdi::kEtoGlyphIndex) {
            player_.Text(at, {}, {}, options, rect);
            return;
        }
        const ByteView bytes =
            Part(r, offString, std::uint64_t{chars} * (wide ? 2 : 1), "emf.text-outside-record");
        const QString text =
            wide ? Utf16(bytes) : DecodeMetafileText(bytes, player_.dc().font.charset);
        std::vector<double> advances;
        const std::uint64_t step = options & gdi::kEtoPdy ? 8 : 4;
        if (offDx != 0 && offDx <= r.size() && (r.size() - offDx) / step >= chars) {
            ByteReader dx(r.at(offDx, chars * step), kMetafileError);
            for (std::uint32_t i = 0; i < chars; ++i) {
                advances.push_back(dx.i32le());
                if (step == 8) dx.skip(4);
            }
        }
        player_.Text(at, text, advances, options, rect);
    }

    void SmallTextOut(ByteReader& r) {
        const QPointF at = PointL(r);
        const std::uint32_t chars = r.u32le();
        const std::uint32_t options = r.u32le();
        r.skip(4 + 8);  // graphics mode, scales
        std::optional<QRectF> rect;
        if (!(options & gdi::kEtoNoRect)) rect = BoxL(r);
        if (!(options & (gdi::kEtoOpaque | gdi::kEtoClipped))) rect.reset();
        if (options & gdi::kEtoGlyphIndex) return;
        const bool small = (options & gdi::kEtoSmallChars) != 0;
        const ByteView bytes = r.take(std::uint64_t{chars} * (small ? 1 : 2));
        const QString text =
            small ? DecodeMetafileText(bytes, player_.dc().font.charset) : Utf16(bytes);
        player_.Text(at, text, {}, options, rect);
    }

    void GradientFill(ByteReader& r) {
        r.skip(16);
        const std::uint32_t vertices = r.u32le();
        const std::uint32_t shapes = r.u32le();
        const std::uint32_t mode = r.u32le();
        if (vertices > r.remaining() / 16) RefuseMetafile("emf.gradient-vertices-past-record");
        struct Vertex {
            QPointF at;
            QColor color;
        };
        std::vector<Vertex> vs;
        for (std::uint32_t i = 0; i < vertices; ++i) {
            const QPointF at = PointL(r);
            const int red = r.u16le() >> 8, green = r.u16le() >> 8, blue = r.u16le() >> 8;
            r.skip(2);
            vs.push_back({at, QColor(red, green, blue)});
        }
        const bool triangles = mode == gdi::kGradientFillTriangle;
        const std::size_t perShape = triangles ? 3 : 2;
        if (shapes > r.remaining() / (perShape * 4))
            RefuseMetafile("emf.gradient-shapes-past-record");
        for (std::uint32_t s = 0; s < shapes; ++s) {
            std::uint32_t index[3] = {0, 0, 0};
            for (std::size_t k = 0; k < perShape; ++k) index[k] = r.u32le();
            if (index[0] >= vs.size() || index[1] >= vs.size() ||
                (perShape == 3 && index[2] >= vs.size()))
                continue;
            if (triangles) {
                // A triangle is filled with the mean of its corner colours.
                const Vertex& a = vs[index[0]];
                const Vertex& b = vs[index[1]];
                const Vertex& c = vs[index[2]];
                const QColor mean((a.color.red() + b.color.red() + c.color.red()) / 3,
                                  (a.color.green() + b.color.green() + c.color.green()) / 3,
                                  (a.color.blue() + b.color.blue() + c.color.blue()) / 3);
                player_.GradientTriangle(QPolygonF({a.at, b.at, c.at}), mean);
            } else if (mode == gdi::kGradientFillRectH || mode == gdi::kGradientFillRectV) {
                const Vertex& a = vs[index[0]];
                const Vertex& b = vs[index[1]];
                player_.GradientRect(QRectF(a.at, b.at), a.color, b.color,
                                     mode == gdi::kGradientFillRectV);
            }
        }
    }

    // The fields the four blits share. A stretching blit carries its source's own extent;
    // BitBlt's is its destination's.
    struct BlitParams {
        QRectF dest;
        std::uint32_t rop = 0;
        QRectF source;
        std::uint32_t usage = 0;
        std::uint32_t offInfo = 0, infoSize = 0, offBits = 0, bitsSize = 0;
    };
    enum class Extent { OfDestination, OwnSource };

    static BlitParams ReadBlit(ByteReader& r, Extent extent) {
        r.skip(16);
        BlitParams b;
        const double xDest = r.i32le(), yDest = r.i32le(), cxDest = r.i32le(), cyDest = r.i32le();
        b.rop = r.u32le();
        const double xSrc = r.i32le(), ySrc = r.i32le();
        r.skip(24 + 4);  // source transform, source back colour
        b.usage = r.u32le();
        b.offInfo = r.u32le();
        b.infoSize = r.u32le();
        b.offBits = r.u32le();
        b.bitsSize = r.u32le();
        double cxSrc = cxDest, cySrc = cyDest;
        if (extent == Extent::OwnSource) {
            cxSrc = r.i32le();
            cySrc = r.i32le();
        }
        b.dest = QRectF(xDest, yDest, cxDest, cyDest);
        b.source = QRectF(xSrc, ySrc, cxSrc, cySrc);
        return b;
    }

    MetafileBitmap BlitBitmap(const ByteReader& r, const BlitParams& b) {
        return DrawnBitmap(Part(r, b.offInfo, b.infoSize, kBitmapOutside),
                           Part(r, b.offBits, b.bitsSize, kBitmapOutside), b.usage, b.source.size(),
                           b.dest.size());
    }

    // BitBlt and StretchBlt without a bitmap paint the destination by their raster operation.
    void BitmapBlit(ByteReader& r, Extent extent) {
        const BlitParams b = ReadBlit(r, extent);
        if (b.infoSize == 0) return player_.PatBlt(b.dest, b.rop);
        const MetafileBitmap bitmap = BlitBitmap(r, b);
        player_.StretchBitmap(bitmap.image, bitmap.ImageRect(b.source), b.dest, b.rop);
    }
    void BitBlt(ByteReader& r) { BitmapBlit(r, Extent::OfDestination); }
    void StretchBlt(ByteReader& r) { BitmapBlit(r, Extent::OwnSource); }

    void AlphaBlend(ByteReader& r) {
        const BlitParams b = ReadBlit(r, Extent::OwnSource);
        if (b.infoSize == 0) return;
        const MetafileBitmap bitmap = BlitBitmap(r, b);
        // The raster operation's place holds the blend function.
        const int constantAlpha = static_cast<int>((b.rop >> gdi::kBlendConstantAlphaShift) & 0xFF);
        const bool perPixel = ((b.rop >> gdi::kBlendFlagsShift) & gdi::kAcSrcAlpha) != 0;
        player_.AlphaBitmap(bitmap.image, bitmap.ImageRect(b.source), b.dest, constantAlpha,
                            perPixel);
    }

    void TransparentBlt(ByteReader& r) {
        const BlitParams b = ReadBlit(r, Extent::OwnSource);
        if (b.infoSize == 0) return;
        const MetafileBitmap bitmap = BlitBitmap(r, b);
        // The raster operation's place holds the colour that is left transparent.
        player_.TransparentBitmap(bitmap.image, bitmap.ImageRect(b.source), b.dest,
                                  player_.Color({b.rop & 0xFFFFFF}).rgb());
    }

    // The fields StretchDIBits and SetDIBitsToDevice open with: where the bitmap goes, the
    // part of it that is drawn, where its header and bits lie in the record, how its colours
    // are given.
    struct DibPlacement {
        QPointF destAt, sourceAt;
        QSizeF sourceSize;
        std::uint32_t offInfo = 0, infoSize = 0, offBits = 0, bitsSize = 0, usage = 0;
    };
    static DibPlacement ReadDibPlacement(ByteReader& r) {
        r.skip(16);  // bounds
        const double xDest = r.i32le(), yDest = r.i32le(), xSrc = r.i32le(), ySrc = r.i32le(),
                     cxSrc = r.i32le(), cySrc = r.i32le();
        DibPlacement d;
        d.destAt = {xDest, yDest};
        d.sourceAt = {xSrc, ySrc};
        d.sourceSize = {cxSrc, cySrc};
        d.offInfo = r.u32le();
        d.infoSize = r.u32le();
        d.offBits = r.u32le();
        d.bitsSize = r.u32le();
        d.usage = r.u32le();
        return d;
    }

    void StretchDibits(ByteReader& r) {
        const DibPlacement d = ReadDibPlacement(r);
        const std::uint32_t rop = r.u32le();
        const double cxDest = r.i32le(), cyDest = r.i32le();
        const QRectF dest(d.destAt, QSizeF(cxDest, cyDest));
        if (d.infoSize == 0) {
            player_.PatBlt(dest, rop);
            return;
        }
        const MetafileBitmap bitmap = DrawnBitmap(Part(r, d.offInfo, d.infoSize, kBitmapOutside),
                                                  Part(r, d.offBits, d.bitsSize, kBitmapOutside),
                                                  d.usage, d.sourceSize, dest.size());
        player_.StretchBitmap(bitmap.image, bitmap.DibSource(d.sourceAt, d.sourceSize), dest, rop);
    }

    void SetDibitsToDevice(ByteReader& r) {
        const DibPlacement d = ReadDibPlacement(r);
        const std::uint32_t startScan = r.u32le(), scans = r.u32le();
        if (d.infoSize == 0) return;
        // The record may carry only some rows of the bitmap: decode just those.
        const std::vector<std::uint8_t> info =
            DibInfoWithRows(Part(r, d.offInfo, d.infoSize, kBitmapOutside), scans);
        if (info.empty()) return;
        const MetafileBitmap bitmap =
            DrawnBitmap(info, Part(r, d.offBits, d.bitsSize, kBitmapOutside), d.usage, d.sourceSize,
                        d.sourceSize);
        const QPointF firstRowAt(d.sourceAt.x(), d.sourceAt.y() - static_cast<double>(startScan));
        player_.StretchBitmap(bitmap.image, bitmap.DibSource(firstRowAt, d.sourceSize),
                              QRectF(d.destAt, d.sourceSize), gdi::kSrcCopy);
    }

    static constexpr const char* kBitmapOutside = "emf.bitmap-outside-record";
};

}  // namespace

QImage ReadEmf(const PictureInput& in) {
    const std::vector<std::uint8_t> whole =
        ReadWholeMetafile(in, "emf.too-large", "emf.file-unreadable");
    const ByteView wholeBytes(whole.data(), whole.size());
    const Header header =
        NamingRefusal("emf.header-truncated", [&] { return ReadHeader(wholeBytes); });
    // The frame (0.01 mm) gives the picture's place on the reference device and its size; a
    // frame that is empty falls back to the bounds in device pixels.
    double left, top, width, height;  // reference device pixels
    if (header.frame.right() > header.frame.left() && header.frame.bottom() > header.frame.top()) {
        left = header.frame.left() / 100.0 * header.pxPerMmX;
        top = header.frame.top() / 100.0 * header.pxPerMmY;
        width = (static_cast<double>(header.frame.right()) - header.frame.left()) / 100.0 *
                header.pxPerMmX;
        height = (static_cast<double>(header.frame.bottom()) - header.frame.top()) / 100.0 *
                 header.pxPerMmY;
    } else if (header.bounds.right() > header.bounds.left() &&
               header.bounds.bottom() > header.bounds.top()) {
        left = header.bounds.left();
        top = header.bounds.top();
        width = static_cast<double>(header.bounds.right()) - header.bounds.left() + 1;
        height = static_cast<double>(header.bounds.bottom()) - header.bounds.top() + 1;
    } else {
        RefuseMetafile("emf.frame-and-bounds-empty");
    }
    const double naturalWidth = width / header.pxPerMmX / 25.4 * 96;
    const double naturalHeight = height / header.pxPerMmY / 25.4 * 96;
    double scale = 1;
    QImage image = NewMetafileImage(naturalWidth, naturalHeight, in.fitSize,
                                    {"emf.size-not-positive", "emf.image-too-large"}, &scale);

    MetafilePlayer::Setup setup;
    setup.size = image.size();
    const double sx = image.width() / width, sy = image.height() / height;
    setup.deviceToImage = QTransform(sx, 0, 0, sy, -left * sx, -top * sy);
    setup.devicePxPerMmX = header.pxPerMmX;
    setup.devicePxPerMmY = header.pxPerMmY;
    setup.objectSlots = header.handles;
    setup.objectIndexTooLarge = "emf.object-index-too-large";
    setup.objectTableFull = "emf.object-table-full";
    setup.objectIndexOutOfRange = "emf.object-index-out-of-range";
    {
        MetafilePlayer player(image, setup);
        EmfPlayback playback(player);
        // A record's parameters that run past its size are refused with this reason unless a
        // check of their own names theirs.
        NamingRefusal("emf.record-truncated", [&] {
            PlayWithinBudget([&] {
                ForEachRecord(wholeBytes, [&](EmfRecord type, ByteReader& r) {
                    if (type != EmfRecord::Header) playback.Play(type, r);
                });
            });
        });
    }
    return image;
}

}  // namespace pw
