// SPDX-License-Identifier: MIT
// Windows metafiles (WMF): the placeable or plain header, then 16-bit records played onto an
// image through the shared metafile player.
#include <algorithm>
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

constexpr std::uint32_t kPlaceableKey = 0x9AC6CDD7;
constexpr std::size_t kRecordHeaderBytes = 6;
// The header's metafile types (in memory, on disk), its size in words, and its versions.
constexpr std::uint16_t kMemoryMetafile = 1, kDiskMetafile = 2, kHeaderWords = 9, kVersion1 = 0x100,
                        kVersion3 = 0x300;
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
    ByteReader in(bytes, kMetafileError);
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
    if (type != kMemoryMetafile && type != kDiskMetafile) RefuseMetafile("wmf.header-type-unknown");
    if (headerWords != kHeaderWords) RefuseMetafile("wmf.header-size-not-9-words");
    if (version != kVersion1 && version != kVersion3) RefuseMetafile("wmf.version-unknown");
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
        ByteReader in(bytes.subspan(pos, kRecordHeaderBytes), kMetafileError);
        const std::uint64_t size = std::uint64_t{in.u32le()} * 2;
        const auto record = static_cast<WmfRecord>(in.u16le());
        // A size below the record header would never move on.
        if (size < kRecordHeaderBytes) RefuseMetafile("wmf.record-size-below-header");
        if (size > bytes.size() - pos) RefuseMetafile("wmf.record-past-end");
        if (++count > kMaxRecords) RefuseMetafile("wmf.too-many-records");
        if (record == WmfRecord::Eof) return;
        CheckDecodeCancel();
        ByteReader params(bytes.subspan(pos + kRecordHeaderBytes, size - kRecordHeaderBytes),
                          kMetafileError);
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
    if (count > p.remaining() / 4) RefuseMetafile("wmf.points-past-record");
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
    QImage image = NamingRefusal("wmf.bitmap-too-large", [&] {
        return NewPicture(static_cast<std::uint64_t>(width), static_cast<std::uint64_t>(height),
                          QImage::Format_RGB32, kMetafileError);
    });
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
        if (count / 2 > p.remaining() / 4) RefuseMetafile("wmf.region-scan-past-record");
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
    if (count > p.remaining() / 4) RefuseMetafile("wmf.palette-past-record");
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

class WmfPlayback : public RecordPlayback<WmfPlayback, WmfRecord> {
  public:
    explicit WmfPlayback(MetafilePlayer& player) : RecordPlayback(player, Handlers()) {}

  private:
    using R = WmfRecord;
    using P = WmfPlayback;

    // Records not named here are passed over by their size.
    static const Table& Handlers() {
        static const Table table({
            {R::SaveDc, &P::SaveDc},
            {R::RestoreDc, &P::RestoreDc},
            {R::SetBkColor, &P::SetBkColor},
            {R::SetTextColor, &P::SetTextColor},
            {R::SetBkMode, &P::SetBkMode},
            {R::SetRop2, &P::SetRop2},
            {R::SetPolyFillMode, &P::SetPolyFillMode},
            {R::SetTextAlign, &P::SetTextAlign},
            {R::SetMapMode, &P::SetMapMode},
            {R::SetWindowOrg, &P::SetWindowOrg},
            {R::SetWindowExt, &P::SetWindowExt},
            {R::SetViewportOrg, &P::SetViewportOrg},
            {R::SetViewportExt, &P::SetViewportExt},
            {R::OffsetWindowOrg, &P::OffsetWindowOrg},
            {R::OffsetViewportOrg, &P::OffsetViewportOrg},
            {R::ScaleWindowExt, &P::ScaleWindowExt},
            {R::ScaleViewportExt, &P::ScaleViewportExt},
            {R::MoveTo, &P::MoveTo},
            {R::LineTo, &P::LineTo},
            {R::Polygon, &P::Polygon},
            {R::Polyline, &P::Polyline},
            {R::PolyPolygon, &P::PolyPolygon},
            {R::Arc, &P::ArcShape<gdi::ArcKind::Arc>},
            {R::Pie, &P::ArcShape<gdi::ArcKind::Pie>},
            {R::Chord, &P::ArcShape<gdi::ArcKind::Chord>},
            {R::Ellipse, &P::Ellipse},
            {R::Rectangle, &P::Rectangle},
            {R::RoundRect, &P::RoundRect},
            {R::SetPixel, &P::SetPixel},
            {R::ExcludeClipRect, &P::ExcludeClipRect},
            {R::IntersectClipRect, &P::IntersectClipRect},
            {R::OffsetClipRgn, &P::OffsetClipRgn},
            {R::SelectClipRegion, &P::SelectClipRegion},
            {R::SelectObject, &P::SelectObject},
            {R::SelectPalette, &P::SelectObject},
            {R::DeleteObject, &P::DeleteObject},
            {R::CreatePenIndirect, &P::CreatePenIndirect},
            {R::CreateBrushIndirect, &P::CreateBrushIndirect},
            {R::DibCreatePatternBrush, &P::DibCreatePatternBrush},
            {R::CreatePatternBrush, &P::CreatePatternBrush},
            {R::CreateFontIndirect, &P::CreateFontIndirect},
            {R::CreatePalette, &P::CreatePalette},
            {R::CreateRegion, &P::CreateRegion},
            {R::SetPalEntries, &P::SetPalEntries},
            {R::FillRegion, &P::FillRegion},
            {R::FrameRegion, &P::FrameRegion},
            {R::PaintRegion, &P::PaintRegion},
            {R::TextOut, &P::TextOut},
            {R::ExtTextOut, &P::ExtTextOut},
            {R::PatBlt, &P::PatBlt},
            {R::BitBlt, &P::BitBlt},
            {R::DibBitBlt, &P::DibBitBlt},
            {R::StretchBlt, &P::StretchBlt},
            {R::DibStretchBlt, &P::DibStretchBlt},
            {R::StretchDib, &P::StretchDib},
            {R::SetDibToDev, &P::SetDibToDev},
        });
        return table;
    }

    void SaveDc(ByteReader&) { player_.SaveDc(); }
    void RestoreDc(ByteReader& p) { player_.RestoreDc(p.i16le()); }
    void SetBkColor(ByteReader& p) { player_.dc().bkColor = {p.u32le()}; }
    void SetTextColor(ByteReader& p) { player_.dc().textColor = {p.u32le()}; }
    void SetBkMode(ByteReader& p) { player_.dc().bkMode = p.u16le(); }
    void SetRop2(ByteReader& p) { player_.dc().rop2 = p.u16le(); }
    void SetPolyFillMode(ByteReader& p) { player_.dc().polyFillMode = p.u16le(); }
    void SetTextAlign(ByteReader& p) { player_.dc().textAlign = p.u16le(); }

    void SetMapMode(ByteReader& p) { player_.SetMapMode(p.u16le()); }
    void SetWindowOrg(ByteReader& p) { player_.SetWindowOrg(Point(p)); }
    void SetWindowExt(ByteReader& p) { player_.SetWindowExt(Point(p)); }
    void SetViewportOrg(ByteReader& p) { player_.SetViewportOrg(Point(p)); }
    void SetViewportExt(ByteReader& p) { player_.SetViewportExt(Point(p)); }
    void OffsetWindowOrg(ByteReader& p) { player_.SetWindowOrg(player_.dc().windowOrg + Point(p)); }
    void OffsetViewportOrg(ByteReader& p) {
        player_.SetViewportOrg(player_.dc().viewportOrg + Point(p));
    }
    // The scale records store their ratios y first.
    struct ExtentScale {
        double xNum, xDen, yNum, yDen;
    };
    static ExtentScale ReadExtentScale(ByteReader& p) {
        const double yDen = p.i16le(), yNum = p.i16le(), xDen = p.i16le(), xNum = p.i16le();
        return {xNum, xDen, yNum, yDen};
    }
    void ScaleWindowExt(ByteReader& p) {
        const ExtentScale s = ReadExtentScale(p);
        player_.ScaleWindowExt(s.xNum, s.xDen, s.yNum, s.yDen);
    }
    void ScaleViewportExt(ByteReader& p) {
        const ExtentScale s = ReadExtentScale(p);
        player_.ScaleViewportExt(s.xNum, s.xDen, s.yNum, s.yDen);
    }

    void MoveTo(ByteReader& p) { player_.MoveTo(Point(p)); }
    void LineTo(ByteReader& p) { player_.LineTo(Point(p)); }
    void Polygon(ByteReader& p) { player_.Polygon(Points(p, p.u16le())); }
    void Polyline(ByteReader& p) { player_.Polyline(Points(p, p.u16le())); }
    void PolyPolygon(ByteReader& p) {
        const std::uint16_t polygons = p.u16le();
        if (polygons > p.remaining() / 2) RefuseMetafile("wmf.polygon-counts-past-record");
        std::vector<std::size_t> counts;
        counts.reserve(polygons);
        for (std::uint16_t i = 0; i < polygons; ++i) counts.push_back(p.u16le());
        std::vector<QPolygonF> all;
        all.reserve(counts.size());
        for (std::size_t count : counts) all.push_back(Points(p, count));
        player_.PolyPolygon(all);
    }

    void Ellipse(ByteReader& p) { player_.Ellipse(Box(p)); }
    void Rectangle(ByteReader& p) { player_.Rectangle(Box(p)); }
    void RoundRect(ByteReader& p) {
        const double h = p.i16le(), w = p.i16le();
        player_.RoundRect(Box(p), QSizeF(w, h));
    }
    void SetPixel(ByteReader& p) {
        const MetaColor color{p.u32le()};
        player_.SetPixel(Point(p), color);
    }
    template <gdi::ArcKind kind>
    void ArcShape(ByteReader& p) {
        const QPointF end = Point(p), start = Point(p);
        const QRectF box = Box(p);
        player_.ArcShape(kind, box, start, end);
    }

    void ExcludeClipRect(ByteReader& p) { player_.ExcludeClipRect(Box(p)); }
    void IntersectClipRect(ByteReader& p) { player_.IntersectClipRect(Box(p)); }
    void OffsetClipRgn(ByteReader& p) { player_.OffsetClip(Point(p)); }
    void SelectClipRegion(ByteReader& p) {
        const auto* region = std::get_if<MetaRegion>(&player_.Object(p.u16le()));
        if (region != nullptr) return player_.SelectClipLogicalRegion(*region);
        player_.ResetClip();
    }

    // SelectObject and SelectPalette select alike.
    void SelectObject(ByteReader& p) { player_.SelectObject(p.u16le()); }
    void DeleteObject(ByteReader& p) { player_.DeleteObject(p.u16le()); }

    void CreatePenIndirect(ByteReader& p) {
        MetaPen pen;
        pen.style = p.u16le();
        pen.width = std::abs(p.i16le());
        p.skip(2);  // the width's unused y
        pen.color = {p.u32le()};
        pen.cosmetic = false;
        player_.CreateObject(pen);
    }
    void CreateBrushIndirect(ByteReader& p) {
        MetaBrush brush;
        brush.style = p.u16le();
        brush.color = {p.u32le()};
        brush.hatch = p.u16le();
        // The pattern styles need a bitmap this record does not carry: solid in its colour.
        if (brush.style != gdi::kBsNull && brush.style != gdi::kBsHatched)
            brush.style = gdi::kBsSolid;
        player_.CreateObject(brush);
    }
    void CreatePatternBrush(ByteReader& p) {
        MetaBrush brush;
        brush.style = gdi::kBsPattern;
        brush.pattern = Bitmap16(p, true);
        brush.mono = true;
        player_.CreateObject(brush);
    }
    void DibCreatePatternBrush(ByteReader& p) {
        // Whatever the style, the brush's bitmap is a DIB. Writers put BS_PATTERN here for a
        // brush made with CreatePatternBrush; its DIB then holds colours, not palette
        // indices, whatever the usage field says, and is drawn in them.
        const std::uint16_t style = p.u16le();
        const std::uint16_t declaredUsage = p.u16le();
        const std::uint32_t usage = style == gdi::kBsPattern ? kDibRgbColors : declaredUsage;
        MetaBrush brush;
        brush.style = gdi::kBsDibPattern;
        brush.pattern = DecodeMetafilePackedDib(p.take(p.remaining()), usage, player_.dc().palette,
                                                player_.PatternFitSize())
                            .image;
        player_.CreateObject(brush);
    }
    void CreateFontIndirect(ByteReader& p) { player_.CreateObject(Font(p)); }
    void CreatePalette(ByteReader& p) { player_.CreateObject(Palette(p)); }
    void CreateRegion(ByteReader& p) { player_.CreateObject(Region(p)); }

    void SetPalEntries(ByteReader& p) {
        const std::uint16_t start = p.u16le();
        ByteReader rest(p.take(p.remaining()), kMetafileError);
        const std::uint16_t count = rest.u16le();
        if (count > rest.remaining() / 4) RefuseMetafile("wmf.palette-entries-past-record");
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

    // The region and brush a region record names by their slots; an object of another kind
    // in either slot draws nothing.
    const MetaRegion* RegionAt(ByteReader& p) {
        return std::get_if<MetaRegion>(&player_.Object(p.u16le()));
    }
    const MetaBrush* BrushAt(ByteReader& p) {
        return std::get_if<MetaBrush>(&player_.Object(p.u16le()));
    }
    void FillRegion(ByteReader& p) {
        const MetaRegion* region = RegionAt(p);
        const MetaBrush* brush = BrushAt(p);
        if (brush == nullptr || region == nullptr) return;
        player_.FillRegion(*region, *brush);
    }
    void FrameRegion(ByteReader& p) {
        const MetaRegion* region = RegionAt(p);
        const MetaBrush* brush = BrushAt(p);
        if (brush == nullptr || region == nullptr) return;
        const double h = p.i16le(), w = p.i16le();
        player_.FrameRegion(*region, *brush, QSizeF(w, h));
    }
    void PaintRegion(ByteReader& p) {
        const MetaRegion* region = RegionAt(p);
        const MetaBrush brush = player_.dc().brush;
        if (region == nullptr) return;
        player_.FillRegion(*region, brush);
    }

    void TextOut(ByteReader& p) {
        const std::uint16_t length = p.u16le();
        const QString text = Text8(p, length, player_.dc().font.charset);
        player_.Text(Point(p), text, {}, 0, std::nullopt);
    }

    void ExtTextOut(ByteReader& p) {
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

    void PatBlt(ByteReader& p) {
        const std::uint32_t rop = p.u32le();
        const double h = p.i16le(), w = p.i16le();
        const QPointF at = Point(p);
        player_.PatBlt(QRectF(at, QSizeF(w, h)), rop);
    }

    void StretchDib(ByteReader& p) {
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

    void SetDibToDev(ByteReader& p) {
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

    // The blits: BitBlt and StretchBlt carry an old device-dependent bitmap, the Dib* ones a
    // packed DIB; the stretching ones the source's own extent, the others the destination's.
    enum class Extent { OfDestination, OwnSource };
    enum class Carried { Bitmap16, PackedDib };
    void BitBlt(ByteReader& p) { Blit(p, Extent::OfDestination, Carried::Bitmap16); }
    void DibBitBlt(ByteReader& p) { Blit(p, Extent::OfDestination, Carried::PackedDib); }
    void StretchBlt(ByteReader& p) { Blit(p, Extent::OwnSource, Carried::Bitmap16); }
    void DibStretchBlt(ByteReader& p) { Blit(p, Extent::OwnSource, Carried::PackedDib); }

    void Blit(ByteReader& p, Extent extent, Carried carried) {
        // A blit without a bitmap carries one more parameter word in its place, which makes
        // its parameters as many words as its function number's high byte counts: 9 for the
        // plain blits, 11 for the stretching ones.
        const bool stretch = extent == Extent::OwnSource;
        const bool noBitmap = p.size() / 2 == (stretch ? 11u : 9u);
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
        if (carried == Carried::Bitmap16) {
            player_.StretchBitmap(Bitmap16(p, false), source, dest, rop);
            return;
        }
        const MetafileBitmap bitmap =
            DrawnBitmap(p.take(p.remaining()), 0, source.size(), dest.size());
        player_.StretchBitmap(bitmap.image, bitmap.ImageRect(source), dest, rop);
    }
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
    if (!ext) RefuseMetafile("wmf.window-extent-missing");
    if (ext->x() == 0 || ext->y() == 0) RefuseMetafile("wmf.window-extent-empty");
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
    const std::vector<std::uint8_t> whole =
        ReadWholeMetafile(in, "wmf.too-large", "wmf.file-unreadable");
    const ByteView wholeBytes(whole.data(), whole.size());
    const Header header =
        NamingRefusal("wmf.header-truncated", [&] { return ReadHeader(wholeBytes); });
    QPointF windowOrg{0, 0};
    QPointF windowExt{1, 1};
    QSizeF natural;
    if (header.placeable) {
        if (header.bounds.width() == 0 || header.bounds.height() == 0)
            RefuseMetafile("wmf.placeable-box-empty");
        // Units per inch of 0 is not valid; 1440 (twips) is what most writers use.
        const double inch = header.inch > 0 ? header.inch : 1440;
        natural = QSizeF(std::abs(header.bounds.width()) * 96 / inch,
                         std::abs(header.bounds.height()) * 96 / inch);
        windowOrg = header.bounds.topLeft();
        windowExt = QPointF(header.bounds.width(), header.bounds.height());
    } else {
        natural = NamingRefusal("wmf.record-truncated", [&] {
            return PlainSize(wholeBytes, header, &windowOrg, &windowExt);
        });
    }
    double scale = 1;
    QImage image = NewMetafileImage(natural.width(), natural.height(), in.fitSize,
                                    {"wmf.size-not-positive", "wmf.image-too-large"}, &scale);

    MetafilePlayer::Setup setup;
    setup.size = image.size();
    // The window, wherever the file puts it, maps onto the whole picture, as when the system
    // plays a metafile into a rectangle.
    setup.fixedViewport = true;
    setup.objectSlots = header.objects;
    setup.objectIndexTooLarge = "wmf.object-index-too-large";
    setup.objectTableFull = "wmf.object-table-full";
    setup.objectIndexOutOfRange = "wmf.object-index-out-of-range";
    {
        MetafilePlayer player(image, setup);
        player.SetMapMode(gdi::kMmAnisotropic);
        player.SetWindowOrg(windowOrg);
        player.SetWindowExt(windowExt);
        WmfPlayback playback(player);
        // A record's parameters that run past its size are refused with this reason unless a
        // check of their own names theirs.
        NamingRefusal("wmf.record-truncated", [&] {
            PlayWithinBudget([&] {
                ForEachRecord(wholeBytes, header.recordsStart,
                              [&](WmfRecord record, ByteReader& p) {
                                  playback.Play(record, p);
                                  return true;
                              });
            });
        });
    }
    return image;
}

}  // namespace pw
