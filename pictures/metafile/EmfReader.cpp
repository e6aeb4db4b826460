// Enhanced metafiles (EMF): the header record, then 32-bit records played onto an image
// through the shared metafile player.
#include <algorithm>
#include <bit>
#include <cmath>

#include "pictures/ByteReader.h"
#include "pictures/Readers.h"
#include "pictures/metafile/MetafileDib.h"
#include "pictures/metafile/MetafilePlayer.h"
#include "pictures/metafile/MetafileText.h"

namespace pw {

namespace {

const std::string kError = "Metafile is not valid";
constexpr std::uint32_t kSignature = 0x464D4520;  // " EMF"
constexpr std::size_t kMinHeaderBytes = 88;
// The header with the pixel-format extension, and with the micrometre sizes after it.
constexpr std::size_t kExtension1Bytes = 100, kExtension2Bytes = 108;
constexpr std::uint32_t kStockBit = 0x80000000u;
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
        const std::uint32_t type = head.u32le();
        const std::uint32_t size = head.u32le();
        // A size below the record header would never move on.
        if (size < 8 || size > bytes.size() - pos) throw PictureError(kError);
        if (++count > kMaxRecords) throw PictureError(kError);
        if (type == 14) return;  // EMR_EOF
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
    explicit EmfPlayback(MetafilePlayer& player) : player_(player) {}

    void Play(std::uint32_t type, ByteReader& r) {
        MetafilePlayer::DcState& dc = player_.dc();
        switch (type) {
            case 2:
            case 3:
            case 4:
            case 5:
            case 6:
            case 85:
            case 86:
            case 87:
            case 88:
            case 89: {
                const bool small = type >= 85;
                r.skip(16);
                const QPolygonF points = Points(r, r.u32le(), small);
                switch (small ? type - 83 : type) {
                    case 2:
                        player_.PolyBezier(points, false);
                        break;
                    case 3:
                        player_.Polygon(points);
                        break;
                    case 4:
                        player_.Polyline(points);
                        break;
                    case 5:
                        player_.PolyBezier(points, true);
                        break;
                    case 6:
                        player_.PolylineTo(points);
                        break;
                    default:
                        break;
                }
                break;
            }
            case 7:
            case 8:
            case 90:
            case 91: {
                const bool small = type >= 90;
                r.skip(16);
                const std::uint32_t polys = r.u32le();
                r.skip(4);  // total points
                if (polys > r.remaining() / 4) r.fail();
                std::vector<std::size_t> counts;
                for (std::uint32_t i = 0; i < polys; ++i) counts.push_back(r.u32le());
                std::vector<QPolygonF> all;
                for (std::size_t count : counts) all.push_back(Points(r, count, small));
                if (type == 8 || type == 91) {
                    player_.PolyPolygon(all);
                } else {
                    player_.PolyPolyline(all);
                }
                break;
            }
            case 56:
            case 92: {
                r.skip(16);
                const std::uint32_t count = r.u32le();
                const QPolygonF points = Points(r, count, type == 92);
                const ByteView types = r.take(count);
                player_.PolyDraw(points, std::vector<std::uint8_t>(types.begin(), types.end()));
                break;
            }
            case 9:
                player_.SetWindowExt(PointL(r));
                break;
            case 10:
                player_.SetWindowOrg(PointL(r));
                break;
            case 11:
                player_.SetViewportExt(PointL(r));
                break;
            case 12:
                player_.SetViewportOrg(PointL(r));
                break;
            case 15: {
                const QPointF at = PointL(r);
                player_.SetPixel(at, {r.u32le()});
                break;
            }
            case 17:
                player_.SetMapMode(static_cast<int>(r.u32le()));
                break;
            case 18:
                dc.bkMode = static_cast<int>(r.u32le());
                break;
            case 19:
                dc.polyFillMode = static_cast<int>(r.u32le());
                break;
            case 20:
                dc.rop2 = static_cast<int>(r.u32le());
                break;
            case 22:
                dc.textAlign = r.u32le();
                break;
            case 24:
                dc.textColor = {r.u32le()};
                break;
            case 25:
                dc.bkColor = {r.u32le()};
                break;
            case 26:
                player_.OffsetClip(PointL(r));
                break;
            case 27:
                player_.MoveTo(PointL(r));
                break;
            case 29:
                player_.ExcludeClipRect(BoxL(r));
                break;
            case 30:
                player_.IntersectClipRect(BoxL(r));
                break;
            case 31:
            case 32: {
                const double xNum = r.i32le(), xDen = r.i32le(), yNum = r.i32le(), yDen = r.i32le();
                if (type == 31) {
                    player_.ScaleViewportExt(xNum, xDen, yNum, yDen);
                } else {
                    player_.ScaleWindowExt(xNum, xDen, yNum, yDen);
                }
                break;
            }
            case 33:
                player_.SaveDc();
                break;
            case 34:
                player_.RestoreDc(r.i32le());
                break;
            case 35:
                player_.SetWorldTransform(XForm(r));
                break;
            case 36: {
                const QTransform t = XForm(r);
                player_.ModifyWorldTransform(t, r.u32le());
                break;
            }
            case 37: {
                const std::uint32_t index = r.u32le();
                if (index & kStockBit) {
                    player_.SelectStockObject(index & ~kStockBit);
                } else {
                    player_.SelectObject(index);
                }
                break;
            }
            case 40: {
                const std::uint32_t index = r.u32le();
                if (!(index & kStockBit)) player_.DeleteObject(index);
                break;
            }
            case 38: {
                const std::uint32_t index = r.u32le();
                MetaPen pen;
                pen.style = r.u32le();
                pen.width = std::abs(static_cast<double>(r.i32le()));
                r.skip(4);
                pen.color = {r.u32le()};
                pen.cosmetic = false;
                player_.SetObject(index, pen);
                break;
            }
            case 95:
                CreateExtPen(r);
                break;
            case 39: {
                const std::uint32_t index = r.u32le();
                MetaBrush brush;
                brush.style = r.u32le();
                brush.color = {r.u32le()};
                brush.hatch = r.u32le();
                if (brush.style != 1 && brush.style != 2) brush.style = 0;
                player_.SetObject(index, brush);
                break;
            }
            case 93:
            case 94: {
                const std::uint32_t index = r.u32le();
                const std::uint32_t usage = r.u32le();
                const MetafileBitmap bitmap = Bitmap(r, usage);
                MetaBrush brush;
                brush.style = 5;
                brush.pattern = bitmap.image;
                brush.mono = type == 93;
                player_.SetObject(index, brush);
                break;
            }
            case 82:
                CreateFont(r);
                break;
            case 48:
                player_.SelectObject(r.u32le() & ~kStockBit);
                break;
            case 49: {
                const std::uint32_t index = r.u32le();
                r.skip(2);  // version
                const std::uint16_t count = r.u16le();
                player_.SetObject(index, PaletteEntries(r, count));
                break;
            }
            case 41: {
                const QPointF center = PointL(r);
                const double radius = r.u32le();
                const double start = Float(r);
                player_.AngleArc(center, radius, start, Float(r));
                break;
            }
            case 42:
                player_.Ellipse(BoxL(r));
                break;
            case 43:
                player_.Rectangle(BoxL(r));
                break;
            case 44: {
                const QRectF box = BoxL(r);
                const QPointF corner = PointL(r);
                player_.RoundRect(box, QSizeF(corner.x(), corner.y()));
                break;
            }
            case 45:
            case 46:
            case 47:
            case 55: {
                const QRectF box = BoxL(r);
                const QPointF start = PointL(r);
                const QPointF end = PointL(r);
                if (type == 55) {
                    player_.ArcTo(box, start, end);
                } else {
                    player_.ArcShape(type == 45   ? gdi::ArcKind::Arc
                                     : type == 46 ? gdi::ArcKind::Chord
                                                  : gdi::ArcKind::Pie,
                                     box, start, end);
                }
                break;
            }
            case 54:
                player_.LineTo(PointL(r));
                break;
            case 57:
                dc.clockwise = r.u32le() == 2;
                break;
            case 59:
                player_.BeginPath();
                break;
            case 60:
                player_.EndPath();
                break;
            case 61:
                player_.CloseFigure();
                break;
            case 62:
                player_.FillPath();
                break;
            case 63:
                player_.StrokeAndFillPath();
                break;
            case 64:
                player_.StrokePath();
                break;
            case 67:
                player_.SelectClipPath(static_cast<int>(r.u32le()));
                break;
            case 68:
                player_.AbortPath();
                break;
            case 71:
            case 72:
            case 74: {
                r.skip(16);
                r.skip(4);  // region data size
                MetaBrush brush = dc.brush;
                if (type != 74) brush = BrushAt(r.u32le());
                QSizeF stroke;
                if (type == 72) {
                    const QPointF s = PointL(r);
                    stroke = QSizeF(s.x(), s.y());
                }
                const MetaRegion region{RegionRects(r)};
                if (type == 72) {
                    player_.FrameRegion(region, brush, stroke);
                } else {
                    player_.FillRegion(region, brush);
                }
                break;
            }
            case 75: {
                const std::uint32_t size = r.u32le();
                const int mode = static_cast<int>(r.u32le());
                if (size == 0) {
                    if (mode == gdi::kRgnCopy) player_.ResetClip();
                    break;
                }
                player_.SelectClipRegion(RegionRects(r), mode);
                break;
            }
            case 76:
            case 77:
            case 114:
            case 116:
                Blit(type, r);
                break;
            case 80:
                SetDibitsToDevice(r);
                break;
            case 81:
                StretchDibits(r);
                break;
            case 83:
            case 84:
                ExtTextOut(r, type == 84);
                break;
            case 108:
                SmallTextOut(r);
                break;
            case 118:
                GradientFill(r);
                break;
            default:
                break;  // passed over by its size
        }
    }

  private:
    MetaBrush BrushAt(std::uint32_t index) {
        if (index & kStockBit) {
            const MetaBrush saved = player_.dc().brush;
            player_.SelectStockObject(index & ~kStockBit);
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
                                 player_.dc().palette);
    }

    void CreateExtPen(ByteReader& r) {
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

    void CreateFont(ByteReader& r) {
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

    void ExtTextOut(ByteReader& r, bool wide) {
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

    void SmallTextOut(ByteReader& r) {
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

    void GradientFill(ByteReader& r) {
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

    void Blit(std::uint32_t type, ByteReader& r) {
        r.skip(16);
        const double xDest = r.i32le(), yDest = r.i32le(), cxDest = r.i32le(), cyDest = r.i32le();
        const std::uint32_t rop = r.u32le();
        const double xSrc = r.i32le(), ySrc = r.i32le();
        r.skip(24 + 4);  // source transform, source back colour
        const std::uint32_t usage = r.u32le();
        const std::uint32_t offInfo = r.u32le(), infoSize = r.u32le(), offBits = r.u32le(),
                            bitsSize = r.u32le();
        double cxSrc = cxDest, cySrc = cyDest;
        if (type != 76) {
            cxSrc = r.i32le();
            cySrc = r.i32le();
        }
        const QRectF dest(xDest, yDest, cxDest, cyDest);
        if (infoSize == 0) {
            if (type == 76 || type == 77) player_.PatBlt(dest, rop);
            return;
        }
        const MetafileBitmap bitmap = DecodeMetafileDib(
            r.at(offInfo, infoSize), r.at(offBits, bitsSize), usage, player_.dc().palette);
        const QRectF source(xSrc, ySrc, cxSrc, cySrc);
        if (type == 114) {
            const int constantAlpha = static_cast<int>((rop >> 16) & 0xFF);
            const bool perPixel = ((rop >> 24) & 1) != 0;
            player_.AlphaBitmap(bitmap.image, source, dest, constantAlpha, perPixel);
        } else if (type == 116) {
            player_.TransparentBitmap(bitmap.image, source, dest,
                                      player_.Color({rop & 0xFFFFFF}).rgb());
        } else {
            player_.StretchBitmap(bitmap.image, source, dest, rop);
        }
    }

    // The source rectangle of a DIB record counts rows from the bottom of a bottom-up DIB.
    static QRectF DibSource(const MetafileBitmap& bitmap, QPointF at, QSizeF size) {
        if (!bitmap.bottomUp || bitmap.image.isNull()) return QRectF(at, size);
        return QRectF(at.x(), bitmap.image.height() - at.y() - size.height(), size.width(),
                      size.height());
    }

    void StretchDibits(ByteReader& r) {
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
        const MetafileBitmap bitmap = DecodeMetafileDib(
            r.at(offInfo, infoSize), r.at(offBits, bitsSize), usage, player_.dc().palette);
        player_.StretchBitmap(bitmap.image, DibSource(bitmap, {xSrc, ySrc}, {cxSrc, cySrc}), dest,
                              rop);
    }

    void SetDibitsToDevice(ByteReader& r) {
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
            DecodeMetafileDib(info, r.at(offBits, bitsSize), usage, player_.dc().palette);
        player_.StretchBitmap(
            bitmap.image,
            DibSource(bitmap, {xSrc, ySrc - static_cast<double>(startScan)}, {cxSrc, cySrc}),
            QRectF(xDest, yDest, cxSrc, cySrc), gdi::kSrcCopy);
    }

    MetafilePlayer& player_;
};

}  // namespace

QImage ReadEmf(const PictureInput& in) {
    const Header header = ReadHeader(in.bytes);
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
        ForEachRecord(in.bytes, [&](std::uint32_t type, ByteReader& r) {
            if (type != 1) playback.Play(type, r);
        });
    }
    return image;
}

}  // namespace pw
