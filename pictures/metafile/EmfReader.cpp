// SPDX-License-Identifier: MIT
// Enhanced metafiles (EMF): the header record, then 32-bit records played onto an image
// through the shared metafile player.
#include <algorithm>
#include <bit>
#include <cmath>

#include "pictures/kit/ByteReader.h"
#include "pictures/kit/ByteSource.h"
#include "pictures/metafile/MetafileDib.h"
#include "pictures/metafile/MetafilePlayer.h"
#include "pictures/metafile/MetafileReaders.h"
#include "pictures/metafile/MetafileText.h"
#include "pictures/metafile/RecordTable.h"
#include "pictures/metafile/Records.h"

namespace pw {

namespace {

const std::string kError = "Metafile is not valid";
constexpr std::uint32_t kSignature = 0x464D4520;  // " EMF"
constexpr std::size_t kMinHeaderBytes = 88;
// The header with the pixel-format extension, and with the micrometre sizes after it.
constexpr std::size_t kExtension1Bytes = 100, kExtension2Bytes = 108;
// Far more records than any drawing holds; a file beyond it is refused.
constexpr std::size_t kMaxRecords = 4'000'000;
constexpr std::uint32_t kEtoGlyphIndex = 0x10, kEtoPdy = 0x2000, kEtoNoRect = 0x100,
                        kEtoSmallChars = 0x200;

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
        ByteReader in(header, kError);
        in.seek(kMinHeaderBytes);
        const std::uint32_t cbPixelFormat = in.u32le(), offPixelFormat = in.u32le();
        if (cbPixelFormat != 0 && offPixelFormat >= kExtension1Bytes &&
            offPixelFormat + std::uint64_t{cbPixelFormat} <= header.size())
            fixed = std::min<std::uint64_t>(fixed, offPixelFormat);
    }
    return fixed;
}

Header ReadHeader(ByteView bytes) {
    ByteReader in(bytes, kError);
    if (in.u32le() != 1) throw PictureError(kError);
    const std::uint32_t size = in.u32le();
    if (size < kMinHeaderBytes || size > bytes.size()) throw PictureError(kError);
    Header header;
    header.bounds = ReadRectL(in);
    header.frame = ReadRectL(in);
    if (in.u32le() != kSignature) throw PictureError(kError);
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
        ByteReader head(bytes.subspan(pos, 8), kError);
        const auto type = static_cast<EmfRecord>(head.u32le());
        const std::uint32_t size = head.u32le();
        // A size below the record header would never move on.
        if (size < 8 || size > bytes.size() - pos) throw PictureError(kError);
        if (++count > kMaxRecords) throw PictureError(kError);
        if (type == EmfRecord::Eof) return;
        CheckDecodeCancel();
        ByteReader record(bytes.subspan(pos, size), kError);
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

QPolygonF Points(ByteReader& r, std::size_t count, bool small) {
    if (count > r.remaining() / (small ? 4 : 8)) r.fail();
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
    if (count > r.remaining() / 16) r.fail();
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

class EmfPlayback {
  public:
    explicit EmfPlayback(MetafilePlayer& player) : player_(player), handlers_(Handlers()) {}

    void Play(EmfRecord record, ByteReader& r) {
        if (const Handler handler = handlers_.Find(record)) (this->*handler)(record, r);
    }

  private:
    using Handler = void (EmfPlayback::*)(EmfRecord, ByteReader&);
    using R = EmfRecord;

    // Records not named here are passed over by their size.
    static const RecordTable<EmfRecord, Handler>& Handlers() {
        static const RecordTable<EmfRecord, Handler> table({
            {&EmfPlayback::PointList,
             {R::PolyBezier, R::Polygon, R::Polyline, R::PolyBezierTo, R::PolylineTo,
              R::PolyBezier16, R::Polygon16, R::Polyline16, R::PolyBezierTo16, R::PolylineTo16}},
            {&EmfPlayback::PointLists,
             {R::PolyPolyline, R::PolyPolygon, R::PolyPolyline16, R::PolyPolygon16}},
            {&EmfPlayback::PolyDraw, {R::PolyDraw, R::PolyDraw16}},
            {&EmfPlayback::Mapping,
             {R::SetWindowExtEx, R::SetWindowOrgEx, R::SetViewportExtEx, R::SetViewportOrgEx,
              R::SetMapMode, R::ScaleViewportExtEx, R::ScaleWindowExtEx, R::SetWorldTransform,
              R::ModifyWorldTransform}},
            {&EmfPlayback::DcState,
             {R::SaveDc, R::RestoreDc, R::SetBkMode, R::SetPolyFillMode, R::SetRop2,
              R::SetTextAlign, R::SetTextColor, R::SetBkColor, R::SetArcDirection}},
            {&EmfPlayback::SelectOrDelete, {R::SelectObject, R::DeleteObject, R::SelectPalette}},
            {&EmfPlayback::CreatePenBrushOrPalette,
             {R::CreatePen, R::CreateBrushIndirect, R::CreatePalette}},
            {&EmfPlayback::CreatePatternBrush, {R::CreateMonoBrush, R::CreateDibPatternBrushPt}},
            {&EmfPlayback::CreateExtPen, {R::ExtCreatePen}},
            {&EmfPlayback::CreateFont, {R::ExtCreateFontIndirectW}},
            {&EmfPlayback::LinesAndPixels, {R::MoveToEx, R::LineTo, R::AngleArc, R::SetPixelV}},
            {&EmfPlayback::Shapes,
             {R::Ellipse, R::Rectangle, R::RoundRect, R::Arc, R::Chord, R::Pie, R::ArcTo}},
            {&EmfPlayback::Paths,
             {R::BeginPath, R::EndPath, R::CloseFigure, R::FillPath, R::StrokeAndFillPath,
              R::StrokePath, R::SelectClipPath, R::AbortPath}},
            {&EmfPlayback::Clipping,
             {R::OffsetClipRgn, R::ExcludeClipRect, R::IntersectClipRect, R::ExtSelectClipRgn}},
            {&EmfPlayback::Regions, {R::FillRgn, R::FrameRgn, R::PaintRgn}},
            {&EmfPlayback::Blit, {R::BitBlt, R::StretchBlt, R::AlphaBlend, R::TransparentBlt}},
            {&EmfPlayback::SetDibitsToDevice, {R::SetDibitsToDevice}},
            {&EmfPlayback::StretchDibits, {R::StretchDibits}},
            {&EmfPlayback::ExtTextOut, {R::ExtTextOutA, R::ExtTextOutW}},
            {&EmfPlayback::SmallTextOut, {R::SmallTextOut}},
            {&EmfPlayback::GradientFill, {R::GradientFill}},
        });
        return table;
    }

    static bool Is16Bit(EmfRecord record) { return record >= R::PolyBezier16; }

    void PointList(EmfRecord record, ByteReader& r) {
        r.skip(16);  // bounds
        const QPolygonF points = Points(r, r.u32le(), Is16Bit(record));
        switch (record) {
            case R::PolyBezier:
            case R::PolyBezier16:
                return player_.PolyBezier(points, false);
            case R::Polygon:
            case R::Polygon16:
                return player_.Polygon(points);
            case R::Polyline:
            case R::Polyline16:
                return player_.Polyline(points);
            case R::PolyBezierTo:
            case R::PolyBezierTo16:
                return player_.PolyBezier(points, true);
            default:
                return player_.PolylineTo(points);
        }
    }

    void PointLists(EmfRecord record, ByteReader& r) {
        r.skip(16);  // bounds
        const std::uint32_t polys = r.u32le();
        r.skip(4);  // total points
        if (polys > r.remaining() / 4) r.fail();
        std::vector<std::size_t> counts;
        for (std::uint32_t i = 0; i < polys; ++i) counts.push_back(r.u32le());
        std::vector<QPolygonF> all;
        for (std::size_t count : counts) all.push_back(Points(r, count, Is16Bit(record)));
        if (record == R::PolyPolygon || record == R::PolyPolygon16) {
            player_.PolyPolygon(all);
        } else {
            player_.PolyPolyline(all);
        }
    }

    void PolyDraw(EmfRecord record, ByteReader& r) {
        r.skip(16);  // bounds
        const std::uint32_t count = r.u32le();
        const QPolygonF points = Points(r, count, record == R::PolyDraw16);
        const ByteView types = r.take(count);
        player_.PolyDraw(points, std::vector<std::uint8_t>(types.begin(), types.end()));
    }

    void Mapping(EmfRecord record, ByteReader& r) {
        switch (record) {
            case R::SetWindowExtEx:
                return player_.SetWindowExt(PointL(r));
            case R::SetWindowOrgEx:
                return player_.SetWindowOrg(PointL(r));
            case R::SetViewportExtEx:
                return player_.SetViewportExt(PointL(r));
            case R::SetViewportOrgEx:
                return player_.SetViewportOrg(PointL(r));
            case R::SetMapMode:
                return player_.SetMapMode(static_cast<int>(r.u32le()));
            case R::ScaleViewportExtEx:
            case R::ScaleWindowExtEx: {
                const double xNum = r.i32le(), xDen = r.i32le(), yNum = r.i32le(), yDen = r.i32le();
                if (record == R::ScaleViewportExtEx) {
                    player_.ScaleViewportExt(xNum, xDen, yNum, yDen);
                } else {
                    player_.ScaleWindowExt(xNum, xDen, yNum, yDen);
                }
                return;
            }
            case R::SetWorldTransform:
                return player_.SetWorldTransform(XForm(r));
            default: {
                const QTransform t = XForm(r);
                return player_.ModifyWorldTransform(t, r.u32le());
            }
        }
    }

    void DcState(EmfRecord record, ByteReader& r) {
        MetafilePlayer::DcState& dc = player_.dc();
        switch (record) {
            case R::SaveDc:
                return player_.SaveDc();
            case R::RestoreDc:
                return player_.RestoreDc(r.i32le());
            case R::SetBkMode:
                dc.bkMode = static_cast<int>(r.u32le());
                return;
            case R::SetPolyFillMode:
                dc.polyFillMode = static_cast<int>(r.u32le());
                return;
            case R::SetRop2:
                dc.rop2 = static_cast<int>(r.u32le());
                return;
            case R::SetTextAlign:
                dc.textAlign = r.u32le();
                return;
            case R::SetTextColor:
                dc.textColor = {r.u32le()};
                return;
            case R::SetBkColor:
                dc.bkColor = {r.u32le()};
                return;
            default:
                dc.clockwise = r.u32le() == 2;  // AD_CLOCKWISE
                return;
        }
    }

    // A stock object, the default palette among them, is named by its index with the stock
    // bit set; it has no slot in the file's object table and is never deleted.
    void SelectOrDelete(EmfRecord record, ByteReader& r) {
        const std::uint32_t index = r.u32le();
        const bool stock = (index & kStockObjectBit) != 0;
        if (record == R::DeleteObject) {
            if (!stock) player_.DeleteObject(index);
        } else if (stock) {
            player_.SelectStockObject(index & ~kStockObjectBit);
        } else {
            player_.SelectObject(index);
        }
    }

    void CreatePenBrushOrPalette(EmfRecord record, ByteReader& r) {
        const std::uint32_t index = r.u32le();
        if (record == R::CreatePen) {
            MetaPen pen;
            pen.style = r.u32le();
            pen.width = std::abs(static_cast<double>(r.i32le()));
            r.skip(4);  // the width's unused y
            pen.color = {r.u32le()};
            pen.cosmetic = false;
            player_.SetObject(index, pen);
        } else if (record == R::CreateBrushIndirect) {
            MetaBrush brush;
            brush.style = r.u32le();
            brush.color = {r.u32le()};
            brush.hatch = r.u32le();
            if (brush.style != 1 && brush.style != 2) brush.style = 0;
            player_.SetObject(index, brush);
        } else {
            r.skip(2);  // version
            const std::uint16_t count = r.u16le();
            player_.SetObject(index, PaletteEntries(r, count));
        }
    }

    void CreatePatternBrush(EmfRecord record, ByteReader& r) {
        const std::uint32_t index = r.u32le();
        const std::uint32_t usage = r.u32le();
        const MetafileBitmap bitmap = Bitmap(r, usage);
        MetaBrush brush;
        brush.style = 5;
        brush.pattern = bitmap.image;
        brush.mono = record == R::CreateMonoBrush;
        player_.SetObject(index, brush);
    }

    void LinesAndPixels(EmfRecord record, ByteReader& r) {
        switch (record) {
            case R::MoveToEx:
                return player_.MoveTo(PointL(r));
            case R::LineTo:
                return player_.LineTo(PointL(r));
            case R::AngleArc: {
                const QPointF center = PointL(r);
                const double radius = r.u32le();
                const double start = Float(r);
                return player_.AngleArc(center, radius, start, Float(r));
            }
            default: {
                const QPointF at = PointL(r);
                return player_.SetPixel(at, {r.u32le()});
            }
        }
    }

    void Shapes(EmfRecord record, ByteReader& r) {
        const QRectF box = BoxL(r);
        switch (record) {
            case R::Ellipse:
                return player_.Ellipse(box);
            case R::Rectangle:
                return player_.Rectangle(box);
            case R::RoundRect: {
                const QPointF corner = PointL(r);
                return player_.RoundRect(box, QSizeF(corner.x(), corner.y()));
            }
            default:
                break;
        }
        const QPointF start = PointL(r);
        const QPointF end = PointL(r);
        if (record == R::ArcTo) return player_.ArcTo(box, start, end);
        player_.ArcShape(record == R::Arc     ? gdi::ArcKind::Arc
                         : record == R::Chord ? gdi::ArcKind::Chord
                                              : gdi::ArcKind::Pie,
                         box, start, end);
    }

    void Paths(EmfRecord record, ByteReader& r) {
        switch (record) {
            case R::BeginPath:
                return player_.BeginPath();
            case R::EndPath:
                return player_.EndPath();
            case R::CloseFigure:
                return player_.CloseFigure();
            case R::FillPath:
                return player_.FillPath();
            case R::StrokeAndFillPath:
                return player_.StrokeAndFillPath();
            case R::StrokePath:
                return player_.StrokePath();
            case R::SelectClipPath:
                return player_.SelectClipPath(static_cast<int>(r.u32le()));
            default:
                return player_.AbortPath();
        }
    }

    void Clipping(EmfRecord record, ByteReader& r) {
        switch (record) {
            case R::OffsetClipRgn:
                return player_.OffsetClip(PointL(r));
            case R::ExcludeClipRect:
                return player_.ExcludeClipRect(BoxL(r));
            case R::IntersectClipRect:
                return player_.IntersectClipRect(BoxL(r));
            default: {
                const std::uint32_t size = r.u32le();
                const int mode = static_cast<int>(r.u32le());
                if (size != 0) return player_.SelectClipRegion(RegionRects(r), mode);
                if (mode == gdi::kRgnCopy) player_.ResetClip();
                return;
            }
        }
    }

    void Regions(EmfRecord record, ByteReader& r) {
        r.skip(16);  // bounds
        r.skip(4);   // region data size
        MetaBrush brush = player_.dc().brush;
        if (record != R::PaintRgn) brush = BrushAt(r.u32le());
        QSizeF stroke;
        if (record == R::FrameRgn) {
            const QPointF s = PointL(r);
            stroke = QSizeF(s.x(), s.y());
        }
        const MetaRegion region{RegionRects(r)};
        if (record == R::FrameRgn) {
            player_.FrameRegion(region, brush, stroke);
        } else {
            player_.FillRegion(region, brush);
        }
    }

    MetaBrush BrushAt(std::uint32_t index) {
        if (index & kStockObjectBit) {
            const MetaBrush saved = player_.dc().brush;
            player_.SelectStockObject(index & ~kStockObjectBit);
            const MetaBrush stock = player_.dc().brush;
            player_.dc().brush = saved;
            return stock;
        }
        const auto* brush = std::get_if<MetaBrush>(&player_.Object(index));
        if (brush != nullptr) return *brush;
        MetaBrush none;
        none.style = 1;
        return none;
    }

    static MetaPalette PaletteEntries(ByteReader& r, std::size_t count) {
        if (count > r.remaining() / 4) r.fail();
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
        return DecodeMetafileDib(r.at(offInfo, infoSize), r.at(offBits, bitsSize), usage,
                                 player_.dc().palette, player_.PatternFitSize());
    }

    // A bitmap drawn from its `source` part into `dest`, decoded at the scale it is drawn.
    MetafileBitmap DrawnBitmap(ByteView info, ByteView bits, std::uint32_t usage, QSizeF source,
                               QSizeF dest) {
        const QSize fit = player_.BitmapFitSize(MetafileDibSize(info), source, dest);
        return DecodeMetafileDib(info, bits, usage, player_.dc().palette, fit);
    }

    void CreateExtPen(EmfRecord, ByteReader& r) {
        const std::uint32_t index = r.u32le();
        r.skip(16);  // a pattern pen's bitmap is drawn in its colour
        MetaPen pen;
        pen.style = r.u32le();
        pen.width = r.u32le();
        const std::uint32_t brushStyle = r.u32le();
        pen.color = {r.u32le()};
        r.skip(4);  // hatch
        pen.cosmetic = (pen.style & 0x10000) == 0;
        if (brushStyle == 1) pen.style = (pen.style & ~0x0Fu) | 5;
        const std::uint32_t entries = std::min<std::uint32_t>(r.u32le(), 16);
        for (std::uint32_t i = 0; i < entries && r.remaining() >= 4; ++i) {
            const double length = r.u32le();
            pen.dashes.push_back(pen.width > 0 && !pen.cosmetic ? length / pen.width : length);
        }
        player_.SetObject(index, pen);
    }

    void CreateFont(EmfRecord, ByteReader& r) {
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

    void ExtTextOut(EmfRecord record, ByteReader& r) {
        const bool wide = record == R::ExtTextOutW;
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
        if (options & kEtoGlyphIndex) {
            player_.Text(at, {}, {}, options, rect);
            return;
        }
        const ByteView bytes = r.at(offString, std::uint64_t{chars} * (wide ? 2 : 1));
        const QString text =
            wide ? Utf16(bytes) : DecodeMetafileText(bytes, player_.dc().font.charset);
        std::vector<double> advances;
        const std::uint64_t step = options & kEtoPdy ? 8 : 4;
        if (offDx != 0 && offDx <= r.size() && (r.size() - offDx) / step >= chars) {
            ByteReader dx(r.at(offDx, chars * step), kError);
            for (std::uint32_t i = 0; i < chars; ++i) {
                advances.push_back(dx.i32le());
                if (step == 8) dx.skip(4);
            }
        }
        player_.Text(at, text, advances, options, rect);
    }

    void SmallTextOut(EmfRecord, ByteReader& r) {
        const QPointF at = PointL(r);
        const std::uint32_t chars = r.u32le();
        const std::uint32_t options = r.u32le();
        r.skip(4 + 8);  // graphics mode, scales
        std::optional<QRectF> rect;
        if (!(options & kEtoNoRect)) rect = BoxL(r);
        if (!(options & (gdi::kEtoOpaque | gdi::kEtoClipped))) rect.reset();
        if (options & kEtoGlyphIndex) return;
        const bool small = (options & kEtoSmallChars) != 0;
        const ByteView bytes = r.take(std::uint64_t{chars} * (small ? 1 : 2));
        const QString text =
            small ? DecodeMetafileText(bytes, player_.dc().font.charset) : Utf16(bytes);
        player_.Text(at, text, {}, options, rect);
    }

    void GradientFill(EmfRecord, ByteReader& r) {
        r.skip(16);
        const std::uint32_t vertices = r.u32le();
        const std::uint32_t shapes = r.u32le();
        const std::uint32_t mode = r.u32le();
        if (vertices > r.remaining() / 16) r.fail();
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
        const std::size_t perShape = mode == 2 ? 3 : 2;
        if (shapes > r.remaining() / (perShape * 4)) r.fail();
        for (std::uint32_t s = 0; s < shapes; ++s) {
            std::uint32_t index[3] = {0, 0, 0};
            for (std::size_t k = 0; k < perShape; ++k) index[k] = r.u32le();
            if (index[0] >= vs.size() || index[1] >= vs.size() ||
                (perShape == 3 && index[2] >= vs.size()))
                continue;
            if (mode == 2) {
                // A triangle is filled with the mean of its corner colours.
                const Vertex& a = vs[index[0]];
                const Vertex& b = vs[index[1]];
                const Vertex& c = vs[index[2]];
                const QColor mean((a.color.red() + b.color.red() + c.color.red()) / 3,
                                  (a.color.green() + b.color.green() + c.color.green()) / 3,
                                  (a.color.blue() + b.color.blue() + c.color.blue()) / 3);
                player_.GradientTriangle(QPolygonF({a.at, b.at, c.at}), mean);
            } else if (mode <= 1) {
                const Vertex& a = vs[index[0]];
                const Vertex& b = vs[index[1]];
                player_.GradientRect(QRectF(a.at, b.at), a.color, b.color, mode == 1);
            }
        }
    }

    void Blit(EmfRecord record, ByteReader& r) {
        r.skip(16);
        const double xDest = r.i32le(), yDest = r.i32le(), cxDest = r.i32le(), cyDest = r.i32le();
        const std::uint32_t rop = r.u32le();
        const double xSrc = r.i32le(), ySrc = r.i32le();
        r.skip(24 + 4);  // source transform, source back colour
        const std::uint32_t usage = r.u32le();
        const std::uint32_t offInfo = r.u32le(), infoSize = r.u32le(), offBits = r.u32le(),
                            bitsSize = r.u32le();
        double cxSrc = cxDest, cySrc = cyDest;
        if (record != R::BitBlt) {
            cxSrc = r.i32le();
            cySrc = r.i32le();
        }
        const QRectF dest(xDest, yDest, cxDest, cyDest);
        if (infoSize == 0) {
            if (record == R::BitBlt || record == R::StretchBlt) player_.PatBlt(dest, rop);
            return;
        }
        const MetafileBitmap bitmap = DrawnBitmap(r.at(offInfo, infoSize), r.at(offBits, bitsSize),
                                                  usage, {cxSrc, cySrc}, dest.size());
        const QRectF source = bitmap.ImageRect(QRectF(xSrc, ySrc, cxSrc, cySrc));
        if (record == R::AlphaBlend) {
            const int constantAlpha = static_cast<int>((rop >> 16) & 0xFF);
            const bool perPixel = ((rop >> 24) & 1) != 0;
            player_.AlphaBitmap(bitmap.image, source, dest, constantAlpha, perPixel);
        } else if (record == R::TransparentBlt) {
            player_.TransparentBitmap(bitmap.image, source, dest,
                                      player_.Color({rop & 0xFFFFFF}).rgb());
        } else {
            player_.StretchBitmap(bitmap.image, source, dest, rop);
        }
    }

    void StretchDibits(EmfRecord, ByteReader& r) {
        r.skip(16);
        const double xDest = r.i32le(), yDest = r.i32le(), xSrc = r.i32le(), ySrc = r.i32le(),
                     cxSrc = r.i32le(), cySrc = r.i32le();
        const std::uint32_t offInfo = r.u32le(), infoSize = r.u32le(), offBits = r.u32le(),
                            bitsSize = r.u32le();
        const std::uint32_t usage = r.u32le();
        const std::uint32_t rop = r.u32le();
        const double cxDest = r.i32le(), cyDest = r.i32le();
        const QRectF dest(xDest, yDest, cxDest, cyDest);
        if (infoSize == 0) {
            player_.PatBlt(dest, rop);
            return;
        }
        const MetafileBitmap bitmap = DrawnBitmap(r.at(offInfo, infoSize), r.at(offBits, bitsSize),
                                                  usage, {cxSrc, cySrc}, dest.size());
        player_.StretchBitmap(bitmap.image, bitmap.DibSource({xSrc, ySrc}, {cxSrc, cySrc}), dest,
                              rop);
    }

    void SetDibitsToDevice(EmfRecord, ByteReader& r) {
        r.skip(16);
        const double xDest = r.i32le(), yDest = r.i32le(), xSrc = r.i32le(), ySrc = r.i32le(),
                     cxSrc = r.i32le(), cySrc = r.i32le();
        const std::uint32_t offInfo = r.u32le(), infoSize = r.u32le(), offBits = r.u32le(),
                            bitsSize = r.u32le();
        const std::uint32_t usage = r.u32le();
        const std::uint32_t startScan = r.u32le(), scans = r.u32le();
        if (infoSize == 0) return;
        // The record may carry only some rows of the bitmap: decode just those.
        const std::vector<std::uint8_t> info = DibInfoWithRows(r.at(offInfo, infoSize), scans);
        if (info.empty()) return;
        const MetafileBitmap bitmap =
            DrawnBitmap(info, r.at(offBits, bitsSize), usage, {cxSrc, cySrc}, {cxSrc, cySrc});
        player_.StretchBitmap(
            bitmap.image,
            bitmap.DibSource({xSrc, ySrc - static_cast<double>(startScan)}, {cxSrc, cySrc}),
            QRectF(xDest, yDest, cxSrc, cySrc), gdi::kSrcCopy);
    }

    MetafilePlayer& player_;
    const RecordTable<EmfRecord, Handler>& handlers_;
};

}  // namespace

QImage ReadEmf(const PictureInput& in) {
    if (in.source->size() > kMaxMetafileBytes) throw PictureError("Metafile is too large");
    const std::vector<std::uint8_t> whole = ReadAll(*in.source, kMaxMetafileBytes, kError);
    const ByteView wholeBytes(whole.data(), whole.size());
    const Header header = ReadHeader(wholeBytes);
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
        throw PictureError(kError);
    }
    const double naturalWidth = width / header.pxPerMmX / 25.4 * 96;
    const double naturalHeight = height / header.pxPerMmY / 25.4 * 96;
    double scale = 1;
    QImage image = NewMetafileImage(naturalWidth, naturalHeight, in.fitSize, kError, &scale);

    MetafilePlayer::Setup setup;
    setup.size = image.size();
    const double sx = image.width() / width, sy = image.height() / height;
    setup.deviceToImage = QTransform(sx, 0, 0, sy, -left * sx, -top * sy);
    setup.devicePxPerMmX = header.pxPerMmX;
    setup.devicePxPerMmY = header.pxPerMmY;
    setup.objectSlots = header.handles;
    setup.error = kError;
    {
        MetafilePlayer player(image, setup);
        EmfPlayback playback(player);
        try {
            ForEachRecord(wholeBytes, [&](EmfRecord type, ByteReader& r) {
                if (type != EmfRecord::Header) playback.Play(type, r);
            });
        } catch (const MetafileBudgetSpent&) {
            // What was drawn until then is the picture.
        }
    }
    return image;
}

}  // namespace pw
