// SPDX-License-Identifier: MIT
// Windows metafiles (WMF): the placeable or plain header, then 16-bit records played onto an
// image through the shared metafile player.
#include <algorithm>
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
constexpr std::uint32_t kPlaceableKey = 0x9AC6CDD7;
constexpr std::size_t kRecordHeaderBytes = 6;
// Far more records than any drawing holds; a file beyond it is refused.
constexpr std::size_t kMaxRecords = 4'000'000;

struct Header {
    std::size_t recordsStart = 0;
    std::size_t objects = 0;
    bool placeable = false;
    QRectF bounds;    // the placeable bounding box, logical units
    double inch = 0;  // logical units per inch
};

Header ReadHeader(ByteView bytes) {
    ByteReader in(bytes, kError);
    Header header;
    if (bytes.size() >= 4 && in.u32le() == kPlaceableKey) {
        header.placeable = true;
        in.skip(2);
        const double left = in.i16le(), top = in.i16le(), right = in.i16le(), bottom = in.i16le();
        header.bounds = QRectF(QPointF(left, top), QPointF(right, bottom));
        header.inch = in.u16le();
        in.skip(6);  // reserved, checksum (often wrong, so not checked)
    } else {
        in.seek(0);
    }
    const std::uint16_t type = in.u16le();
    const std::uint16_t headerWords = in.u16le();
    const std::uint16_t version = in.u16le();
    in.skip(4);
    header.objects = in.u16le();
    in.skip(6);
    if ((type != 1 && type != 2) || headerWords != 9 || (version != 0x100 && version != 0x300))
        throw PictureError(kError);
    header.recordsStart = in.pos();
    return header;
}

// Calls fn(record, params) for every record up to META_EOF; the records' own structure is
// checked here, their parameters by the ByteReader each gets.
template <typename Fn>
void ForEachRecord(ByteView bytes, std::size_t start, Fn&& fn) {
    std::size_t pos = start;
    std::size_t count = 0;
    while (bytes.size() - pos >= kRecordHeaderBytes) {
        ByteReader in(bytes.subspan(pos, kRecordHeaderBytes), kError);
        const std::uint64_t size = std::uint64_t{in.u32le()} * 2;
        const auto record = static_cast<WmfRecord>(in.u16le());
        // A size below the record header would never move on.
        if (size < kRecordHeaderBytes || size > bytes.size() - pos) throw PictureError(kError);
        if (++count > kMaxRecords) throw PictureError(kError);
        if (record == WmfRecord::Eof) return;
        CheckDecodeCancel();
        ByteReader params(bytes.subspan(pos + kRecordHeaderBytes, size - kRecordHeaderBytes),
                          kError);
        if (!fn(record, params)) return;
        pos += size;
    }
}

QPointF Point(ByteReader& p) {  // stored y first
    const double y = p.i16le();
    const double x = p.i16le();
    return {x, y};
}

QRectF Box(ByteReader& p) {  // stored bottom, right, top, left
    const double bottom = p.i16le(), right = p.i16le(), top = p.i16le(), left = p.i16le();
    return QRectF(QPointF(left, top), QPointF(right, bottom));
}

QPolygonF Points(ByteReader& p, std::size_t count) {
    if (count > p.remaining() / 4) p.fail();
    QPolygonF points;
    points.reserve(static_cast<qsizetype>(count));
    for (std::size_t i = 0; i < count; ++i) {
        const double x = p.i16le();
        const double y = p.i16le();
        points.append(QPointF(x, y));
    }
    return points;
}

// A device-dependent bitmap of the old 16-bit kind: rows top down, each `widthBytes` long.
// Monochrome and true-colour ones are read; others have no colours to go by.
QImage Bitmap16(ByteReader& p, bool skipBitsPointer) {
    p.skip(2);  // type
    const int width = p.i16le(), height = p.i16le(), widthBytes = p.i16le();
    const int planes = p.u8(), bitsPixel = p.u8();
    if (skipBitsPointer) p.skip(4 + 18);
    if (width <= 0 || height <= 0 || widthBytes <= 0 || planes != 1) return {};
    if (bitsPixel != 1 && bitsPixel != 24 && bitsPixel != 32) return {};
    if (static_cast<std::int64_t>(widthBytes) * 8 < static_cast<std::int64_t>(width) * bitsPixel)
        return {};
    const std::size_t need =
        static_cast<std::size_t>(widthBytes) * static_cast<std::size_t>(height);
    if (need > p.remaining()) return {};
    ByteView bits = p.take(need);
    QImage image = NewPicture(static_cast<std::uint64_t>(width), static_cast<std::uint64_t>(height),
                              QImage::Format_RGB32, kError);
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* row = bits.data() + static_cast<std::size_t>(y) * widthBytes;
        auto* out = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            if (bitsPixel == 1) {
                out[x] = (row[x / 8] >> (7 - x % 8)) & 1 ? qRgb(255, 255, 255) : qRgb(0, 0, 0);
            } else {
                const std::uint8_t* px = row + static_cast<std::size_t>(x) * (bitsPixel / 8);
                out[x] = qRgb(px[2], px[1], px[0]);
            }
        }
    }
    return image;
}

MetaRegion Region(ByteReader& p) {
    p.skip(2 + 2 + 4 + 2);  // next in chain, object type, object count, region size
    const std::uint16_t scans = p.u16le();
    p.skip(2 + 8);  // max scan, bounding rectangle
    MetaRegion region;
    for (std::uint16_t s = 0; s < scans; ++s) {
        const std::uint16_t count = p.u16le();
        const double top = p.i16le(), bottom = p.i16le();
        if (count / 2 > p.remaining() / 4) p.fail();
        for (std::uint16_t i = 0; i < count / 2; ++i) {
            const double left = p.i16le(), right = p.i16le();
            region.rects.emplace_back(QPointF(left, top), QPointF(right, bottom));
        }
        p.skip(2);
    }
    return region;
}

MetaFont Font(ByteReader& p) {
    MetaFont font;
    font.height = p.i16le();
    font.width = p.i16le();
    font.escapement = p.i16le();
    p.skip(2);  // orientation
    font.weight = p.i16le();
    font.italic = p.u8() != 0;
    font.underline = p.u8() != 0;
    font.strikeOut = p.u8() != 0;
    font.charset = p.u8();
    p.skip(3);  // precisions, quality
    font.pitchAndFamily = p.u8();
    const ByteView name = p.take(std::min<std::size_t>(32, p.remaining()));
    const auto end = std::find(name.begin(), name.end(), 0);
    font.face =
        DecodeMetafileText(name.first(static_cast<std::size_t>(end - name.begin())), font.charset);
    return font;
}

MetaPalette Palette(ByteReader& p) {
    p.skip(2);  // start
    const std::uint16_t count = p.u16le();
    if (count > p.remaining() / 4) p.fail();
    MetaPalette palette;
    for (std::uint16_t i = 0; i < count; ++i) {
        const int r = p.u8(), g = p.u8(), b = p.u8();
        p.skip(1);
        palette.entries.push_back(qRgb(r, g, b));
    }
    return palette;
}

QString Text8(ByteReader& p, std::size_t length, std::uint8_t charset) {
    const ByteView bytes = p.take(length);
    if (length % 2 == 1 && p.remaining() > 0) p.skip(1);
    return DecodeMetafileText(bytes, charset);
}

class WmfPlayback {
  public:
    explicit WmfPlayback(MetafilePlayer& player) : player_(player), handlers_(Handlers()) {}

    void Play(WmfRecord record, ByteReader& p) {
        if (const Handler handler = handlers_.Find(record)) (this->*handler)(record, p);
    }

  private:
    using Handler = void (WmfPlayback::*)(WmfRecord, ByteReader&);
    using R = WmfRecord;

    // Records not named here are passed over by their size.
    static const RecordTable<WmfRecord, Handler>& Handlers() {
        static const RecordTable<WmfRecord, Handler> table({
            {&WmfPlayback::DcState,
             {R::SaveDc, R::RestoreDc, R::SetBkColor, R::SetTextColor, R::SetBkMode, R::SetRop2,
              R::SetPolyFillMode, R::SetTextAlign}},
            {&WmfPlayback::Mapping,
             {R::SetMapMode, R::SetWindowOrg, R::SetWindowExt, R::SetViewportOrg, R::SetViewportExt,
              R::OffsetWindowOrg, R::OffsetViewportOrg, R::ScaleWindowExt, R::ScaleViewportExt}},
            {&WmfPlayback::LinesAndPolygons,
             {R::MoveTo, R::LineTo, R::Polygon, R::Polyline, R::PolyPolygon}},
            {&WmfPlayback::Shapes,
             {R::Arc, R::Pie, R::Chord, R::Ellipse, R::Rectangle, R::RoundRect, R::SetPixel}},
            {&WmfPlayback::Clipping,
             {R::ExcludeClipRect, R::IntersectClipRect, R::OffsetClipRgn, R::SelectClipRegion}},
            {&WmfPlayback::SelectOrDelete, {R::SelectObject, R::SelectPalette, R::DeleteObject}},
            {&WmfPlayback::CreatePenOrBrush, {R::CreatePenIndirect, R::CreateBrushIndirect}},
            {&WmfPlayback::CreatePatternBrush, {R::DibCreatePatternBrush, R::CreatePatternBrush}},
            {&WmfPlayback::CreateFontPaletteOrRegion,
             {R::CreateFontIndirect, R::CreatePalette, R::CreateRegion}},
            {&WmfPlayback::SetPalEntries, {R::SetPalEntries}},
            {&WmfPlayback::Regions, {R::FillRegion, R::FrameRegion, R::PaintRegion}},
            {&WmfPlayback::TextOut, {R::TextOut}},
            {&WmfPlayback::ExtTextOut, {R::ExtTextOut}},
            {&WmfPlayback::PatBlt, {R::PatBlt}},
            {&WmfPlayback::Blit, {R::BitBlt, R::DibBitBlt, R::StretchBlt, R::DibStretchBlt}},
            {&WmfPlayback::StretchDib, {R::StretchDib}},
            {&WmfPlayback::SetDibToDev, {R::SetDibToDev}},
        });
        return table;
    }

    void DcState(WmfRecord record, ByteReader& p) {
        MetafilePlayer::DcState& dc = player_.dc();
        switch (record) {
            case R::SaveDc:
                return player_.SaveDc();
            case R::RestoreDc:
                return player_.RestoreDc(p.i16le());
            case R::SetBkColor:
                dc.bkColor = {p.u32le()};
                return;
            case R::SetTextColor:
                dc.textColor = {p.u32le()};
                return;
            case R::SetBkMode:
                dc.bkMode = p.u16le();
                return;
            case R::SetRop2:
                dc.rop2 = p.u16le();
                return;
            case R::SetPolyFillMode:
                dc.polyFillMode = p.u16le();
                return;
            default:
                dc.textAlign = p.u16le();
                return;
        }
    }

    void Mapping(WmfRecord record, ByteReader& p) {
        const MetafilePlayer::DcState& dc = player_.dc();
        switch (record) {
            case R::SetMapMode:
                return player_.SetMapMode(p.u16le());
            case R::SetWindowOrg:
                return player_.SetWindowOrg(Point(p));
            case R::SetWindowExt:
                return player_.SetWindowExt(Point(p));
            case R::SetViewportOrg:
                return player_.SetViewportOrg(Point(p));
            case R::SetViewportExt:
                return player_.SetViewportExt(Point(p));
            case R::OffsetWindowOrg:
                return player_.SetWindowOrg(dc.windowOrg + Point(p));
            case R::OffsetViewportOrg:
                return player_.SetViewportOrg(dc.viewportOrg + Point(p));
            default: {
                const double yDen = p.i16le(), yNum = p.i16le(), xDen = p.i16le(), xNum = p.i16le();
                if (record == R::ScaleWindowExt)
                    return player_.ScaleWindowExt(xNum, xDen, yNum, yDen);
                return player_.ScaleViewportExt(xNum, xDen, yNum, yDen);
            }
        }
    }

    void LinesAndPolygons(WmfRecord record, ByteReader& p) {
        switch (record) {
            case R::MoveTo:
                return player_.MoveTo(Point(p));
            case R::LineTo:
                return player_.LineTo(Point(p));
            case R::Polygon:
                return player_.Polygon(Points(p, p.u16le()));
            case R::Polyline:
                return player_.Polyline(Points(p, p.u16le()));
            default: {
                const std::uint16_t polygons = p.u16le();
                if (polygons > p.remaining() / 2) p.fail();
                std::vector<std::size_t> counts;
                for (std::uint16_t i = 0; i < polygons; ++i) counts.push_back(p.u16le());
                std::vector<QPolygonF> all;
                for (std::size_t count : counts) all.push_back(Points(p, count));
                return player_.PolyPolygon(all);
            }
        }
    }

    void Shapes(WmfRecord record, ByteReader& p) {
        switch (record) {
            case R::Ellipse:
                return player_.Ellipse(Box(p));
            case R::Rectangle:
                return player_.Rectangle(Box(p));
            case R::RoundRect: {
                const double h = p.i16le(), w = p.i16le();
                return player_.RoundRect(Box(p), QSizeF(w, h));
            }
            case R::SetPixel: {
                const MetaColor color{p.u32le()};
                return player_.SetPixel(Point(p), color);
            }
            default: {
                const QPointF end = Point(p), start = Point(p);
                const QRectF box = Box(p);
                const auto kind = record == R::Arc   ? gdi::ArcKind::Arc
                                  : record == R::Pie ? gdi::ArcKind::Pie
                                                     : gdi::ArcKind::Chord;
                return player_.ArcShape(kind, box, start, end);
            }
        }
    }

    void Clipping(WmfRecord record, ByteReader& p) {
        switch (record) {
            case R::ExcludeClipRect:
                return player_.ExcludeClipRect(Box(p));
            case R::IntersectClipRect:
                return player_.IntersectClipRect(Box(p));
            case R::OffsetClipRgn:
                return player_.OffsetClip(Point(p));
            default: {
                const auto* region = std::get_if<MetaRegion>(&player_.Object(p.u16le()));
                if (region != nullptr) return player_.SelectClipLogicalRegion(*region);
                return player_.ResetClip();
            }
        }
    }

    void SelectOrDelete(WmfRecord record, ByteReader& p) {
        if (record == R::DeleteObject) return player_.DeleteObject(p.u16le());
        player_.SelectObject(p.u16le());
    }

    void CreatePenOrBrush(WmfRecord record, ByteReader& p) {
        if (record == R::CreatePenIndirect) {
            MetaPen pen;
            pen.style = p.u16le();
            pen.width = std::abs(p.i16le());
            p.skip(2);  // the width's unused y
            pen.color = {p.u32le()};
            pen.cosmetic = false;
            player_.CreateObject(pen);
            return;
        }
        MetaBrush brush;
        brush.style = p.u16le();
        brush.color = {p.u32le()};
        brush.hatch = p.u16le();
        if (brush.style != 1 && brush.style != 2) brush.style = 0;
        player_.CreateObject(brush);
    }

    void CreatePatternBrush(WmfRecord record, ByteReader& p) {
        MetaBrush brush;
        if (record == R::CreatePatternBrush) {
            brush.style = 3;
            brush.pattern = Bitmap16(p, true);
            brush.mono = true;
        } else {
            // Whatever the style, the brush's bitmap is a DIB. Writers put BS_PATTERN here for a
            // brush made with CreatePatternBrush; its DIB then holds colours, not palette
            // indices, whatever the usage field says, and is drawn in them.
            const std::uint16_t style = p.u16le();
            const std::uint16_t declaredUsage = p.u16le();
            const std::uint32_t usage = style == gdi::kBsPattern ? kDibRgbColors : declaredUsage;
            brush.style = gdi::kBsDibPattern;
            brush.pattern = DecodeMetafilePackedDib(p.take(p.remaining()), usage,
                                                    player_.dc().palette, player_.PatternFitSize())
                                .image;
        }
        player_.CreateObject(brush);
    }

    void CreateFontPaletteOrRegion(WmfRecord record, ByteReader& p) {
        if (record == R::CreateFontIndirect) {
            player_.CreateObject(Font(p));
        } else if (record == R::CreatePalette) {
            player_.CreateObject(Palette(p));
        } else {
            player_.CreateObject(Region(p));
        }
    }

    void SetPalEntries(WmfRecord, ByteReader& p) {
        const std::uint16_t start = p.u16le();
        ByteReader rest(p.take(p.remaining()), kError);
        const std::uint16_t count = rest.u16le();
        if (count > rest.remaining() / 4) rest.fail();
        std::vector<QRgb> entries;
        for (std::uint16_t i = 0; i < count; ++i) {
            const int r = rest.u8(), g = rest.u8(), b = rest.u8();
            rest.skip(1);
            entries.push_back(qRgb(r, g, b));
        }
        std::vector<QRgb>& palette = player_.dc().palette.entries;
        for (std::size_t i = 0; i < entries.size(); ++i) {
            const std::size_t at = start + i;
            if (at < palette.size()) palette[at] = entries[i];
        }
    }

    void Regions(WmfRecord record, ByteReader& p) {
        const auto* region = std::get_if<MetaRegion>(&player_.Object(p.u16le()));
        MetaBrush brush = player_.dc().brush;
        if (record != R::PaintRegion) {
            const auto* chosen = std::get_if<MetaBrush>(&player_.Object(p.u16le()));
            if (chosen == nullptr) return;
            brush = *chosen;
        }
        if (region == nullptr) return;
        if (record == R::FrameRegion) {
            const double h = p.i16le(), w = p.i16le();
            return player_.FrameRegion(*region, brush, QSizeF(w, h));
        }
        player_.FillRegion(*region, brush);
    }

    void TextOut(WmfRecord, ByteReader& p) {
        const std::uint16_t length = p.u16le();
        const QString text = Text8(p, length, player_.dc().font.charset);
        player_.Text(Point(p), text, {}, 0, std::nullopt);
    }

    void ExtTextOut(WmfRecord, ByteReader& p) {
        const QPointF at = Point(p);
        const std::uint16_t length = p.u16le();
        const std::uint16_t options = p.u16le();
        std::optional<QRectF> rect;
        if (options & (gdi::kEtoOpaque | gdi::kEtoClipped)) {
            const double left = p.i16le(), top = p.i16le(), right = p.i16le(), bottom = p.i16le();
            rect = QRectF(QPointF(left, top), QPointF(right, bottom));
        }
        const QString text = Text8(p, length, player_.dc().font.charset);
        std::vector<double> advances;
        if (p.remaining() >= std::size_t{length} * 2)
            for (std::uint16_t i = 0; i < length; ++i) advances.push_back(p.i16le());
        player_.Text(at, text, advances, options, rect);
    }

    void PatBlt(WmfRecord, ByteReader& p) {
        const std::uint32_t rop = p.u32le();
        const double h = p.i16le(), w = p.i16le();
        const QPointF at = Point(p);
        player_.PatBlt(QRectF(at, QSizeF(w, h)), rop);
    }

    void StretchDib(WmfRecord, ByteReader& p) {
        const std::uint32_t rop = p.u32le();
        const std::uint16_t usage = p.u16le();
        const double srcH = p.i16le(), srcW = p.i16le();
        const QPointF src = Point(p);
        const double dstH = p.i16le(), dstW = p.i16le();
        const QPointF dst = Point(p);
        const MetafileBitmap bitmap =
            DrawnBitmap(p.take(p.remaining()), usage, QSizeF(srcW, srcH), QSizeF(dstW, dstH));
        player_.StretchBitmap(bitmap.image, bitmap.DibSource(src, QSizeF(srcW, srcH)),
                              QRectF(dst, QSizeF(dstW, dstH)), rop);
    }

    void SetDibToDev(WmfRecord, ByteReader& p) {
        const std::uint16_t usage = p.u16le();
        p.skip(4);  // scan count, start scan
        const QPointF src = Point(p);
        const double h = p.i16le(), w = p.i16le();
        const QPointF dst = Point(p);
        const MetafileBitmap bitmap =
            DrawnBitmap(p.take(p.remaining()), usage, QSizeF(w, h), QSizeF(w, h));
        player_.StretchBitmap(bitmap.image, bitmap.DibSource(src, QSizeF(w, h)),
                              QRectF(dst, QSizeF(w, h)), gdi::kSrcCopy);
    }

    // A packed DIB drawn from its `source` part into `dest`, decoded at the scale it is drawn.
    MetafileBitmap DrawnBitmap(ByteView packed, std::uint32_t usage, QSizeF source, QSizeF dest) {
        const QSize fit = player_.BitmapFitSize(MetafileDibSize(packed), source, dest);
        return DecodeMetafilePackedDib(packed, usage, player_.dc().palette, fit);
    }

    void Blit(WmfRecord record, ByteReader& p) {
        // A blit without a bitmap carries one more parameter word in its place, which makes
        // its parameters as many words as the function's high byte counts.
        const bool noBitmap =
            p.size() / 2 == static_cast<std::size_t>(static_cast<std::uint16_t>(record) >> 8);
        const bool stretch = record == R::StretchBlt || record == R::DibStretchBlt;
        const std::uint32_t rop = p.u32le();
        double srcH = 0, srcW = 0;
        if (stretch) {
            srcH = p.i16le();
            srcW = p.i16le();
        }
        const QPointF src = Point(p);
        if (noBitmap) p.skip(2);
        const double dstH = p.i16le(), dstW = p.i16le();
        const QPointF dst = Point(p);
        if (!stretch) {
            srcH = dstH;
            srcW = dstW;
        }
        const QRectF dest(dst, QSizeF(dstW, dstH));
        if (noBitmap) {
            player_.PatBlt(dest, rop);
            return;
        }
        const QRectF source(src, QSizeF(srcW, srcH));
        if (record == R::BitBlt || record == R::StretchBlt) {
            player_.StretchBitmap(Bitmap16(p, false), source, dest, rop);
            return;
        }
        const MetafileBitmap bitmap =
            DrawnBitmap(p.take(p.remaining()), 0, source.size(), dest.size());
        player_.StretchBitmap(bitmap.image, bitmap.ImageRect(source), dest, rop);
    }

    MetafilePlayer& player_;
    const RecordTable<WmfRecord, Handler>& handlers_;
};

// A plain metafile has no size of its own: the first window extent gives it, in the units of
// the mapping mode in force (pixels for the unit-less modes).
QSizeF PlainSize(ByteView bytes, const Header& header, QPointF* windowOrg, QPointF* windowExt) {
    int mapMode = gdi::kMmText;
    std::optional<QPointF> ext;
    ForEachRecord(bytes, header.recordsStart, [&](WmfRecord record, ByteReader& p) {
        if (record == WmfRecord::SetMapMode) mapMode = p.u16le();
        if (record == WmfRecord::SetWindowOrg) *windowOrg = Point(p);
        if (record == WmfRecord::SetWindowExt) ext = Point(p);
        return !ext.has_value();
    });
    if (!ext || ext->x() == 0 || ext->y() == 0) throw PictureError(kError);
    *windowExt = *ext;
    double mmPerUnit = 0;
    switch (mapMode) {
        case gdi::kMmLoMetric:
            mmPerUnit = 0.1;
            break;
        case gdi::kMmHiMetric:
            mmPerUnit = 0.01;
            break;
        case gdi::kMmLoEnglish:
            mmPerUnit = 0.254;
            break;
        case gdi::kMmHiEnglish:
            mmPerUnit = 0.0254;
            break;
        case gdi::kMmTwips:
            mmPerUnit = 25.4 / 1440;
            break;
        default:
            break;
    }
    const double pxPerUnit = mmPerUnit > 0 ? mmPerUnit * 96 / 25.4 : 1.0;
    return {std::abs(ext->x()) * pxPerUnit, std::abs(ext->y()) * pxPerUnit};
}

}  // namespace

QImage ReadWmf(const PictureInput& in) {
    if (in.source->size() > kMaxMetafileBytes) throw PictureError("Metafile is too large");
    const std::vector<std::uint8_t> whole = ReadAll(*in.source, kMaxMetafileBytes, kError);
    const ByteView wholeBytes(whole.data(), whole.size());
    const Header header = ReadHeader(wholeBytes);
    QPointF windowOrg{0, 0};
    QPointF windowExt{1, 1};
    QSizeF natural;
    if (header.placeable) {
        if (header.bounds.width() == 0 || header.bounds.height() == 0) throw PictureError(kError);
        // Units per inch of 0 is not valid; 1440 (twips) is what most writers use.
        const double inch = header.inch > 0 ? header.inch : 1440;
        natural = QSizeF(std::abs(header.bounds.width()) * 96 / inch,
                         std::abs(header.bounds.height()) * 96 / inch);
        windowOrg = header.bounds.topLeft();
        windowExt = QPointF(header.bounds.width(), header.bounds.height());
    } else {
        natural = PlainSize(wholeBytes, header, &windowOrg, &windowExt);
    }
    double scale = 1;
    QImage image = NewMetafileImage(natural.width(), natural.height(), in.fitSize, kError, &scale);

    MetafilePlayer::Setup setup;
    setup.size = image.size();
    // The window, wherever the file puts it, maps onto the whole picture, as when the system
    // plays a metafile into a rectangle.
    setup.fixedViewport = true;
    setup.objectSlots = header.objects;
    setup.error = kError;
    {
        MetafilePlayer player(image, setup);
        player.SetMapMode(gdi::kMmAnisotropic);
        player.SetWindowOrg(windowOrg);
        player.SetWindowExt(windowExt);
        WmfPlayback playback(player);
        try {
            ForEachRecord(wholeBytes, header.recordsStart, [&](WmfRecord record, ByteReader& p) {
                playback.Play(record, p);
                return true;
            });
        } catch (const MetafileBudgetSpent&) {
            // What was drawn until then is the picture.
        }
    }
    return image;
}

}  // namespace pw
