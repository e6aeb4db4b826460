#include "pictures/metafile/MetafilePlayer.h"

#include <QCoreApplication>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QLinearGradient>
#include <algorithm>
#include <cmath>
#include <numbers>

namespace pw {

namespace {

// Object tables of both formats are indexed by 16 bits; nothing legitimate needs more.
constexpr std::size_t kMaxObjects = 65536;
// SaveDC without RestoreDC must not grow memory without end; deeper saves are ignored.
constexpr std::size_t kMaxSavedStates = 4096;
// Drawing work, in touched image pixels (each call counts at least a little), so that a file
// of a million full-page fills at the largest size ends with an error instead of running for
// hours. A real drawing touches every pixel a few dozen times at most.
constexpr std::uint64_t kWorkBudget = std::uint64_t{1} << 32;
constexpr std::uint64_t kWorkPerCall = 64;

bool Finite(const QTransform& t) {
    return std::isfinite(t.m11()) && std::isfinite(t.m12()) && std::isfinite(t.m21()) &&
           std::isfinite(t.m22()) && std::isfinite(t.dx()) && std::isfinite(t.dy()) &&
           std::isfinite(t.m13()) && std::isfinite(t.m23()) && std::isfinite(t.m33());
}

QRgb Rgb(std::uint32_t ref) {
    return qRgb(static_cast<int>(ref & 0xFF), static_cast<int>((ref >> 8) & 0xFF),
                static_cast<int>((ref >> 16) & 0xFF));
}

QRegion UnionOf(const std::vector<QRect>& rects, std::size_t begin, std::size_t end) {
    // Halving keeps the union of many rectangles near n log n instead of quadratic.
    if (end - begin == 0) return {};
    if (end - begin == 1) return QRegion(rects[begin]);
    const std::size_t mid = begin + (end - begin) / 2;
    return UnionOf(rects, begin, mid) | UnionOf(rects, mid, end);
}

// The angle, in Qt's degrees, of the point where the ray from the box's centre through p meets
// the ellipse inscribed in the box.
double EllipseAngle(const QRectF& box, QPointF p) {
    const QPointF c = box.center();
    const double rx = box.width() / 2, ry = box.height() / 2;
    double dx = p.x() - c.x(), dy = p.y() - c.y();
    if (rx > 0 && ry > 0) {
        dx /= rx;
        dy /= ry;
    }
    if (dx == 0 && dy == 0) return 0;
    return std::atan2(-dy, dx) * 180 / std::numbers::pi;
}

QPointF EllipsePoint(const QRectF& box, double degrees) {
    const double a = degrees * std::numbers::pi / 180;
    return {box.center().x() + box.width() / 2 * std::cos(a),
            box.center().y() - box.height() / 2 * std::sin(a)};
}

std::optional<QPainter::CompositionMode> Rop2Mode(int rop2) {
    switch (rop2) {
        case 2:
            return QPainter::RasterOp_NotSourceAndNotDestination;
        case 3:
            return QPainter::RasterOp_NotSourceAndDestination;
        case 4:
            return QPainter::RasterOp_NotSource;
        case 5:
            return QPainter::RasterOp_SourceAndNotDestination;
        case 6:
            return QPainter::RasterOp_NotDestination;
        case 7:
            return QPainter::RasterOp_SourceXorDestination;
        case 8:
            return QPainter::RasterOp_NotSourceOrNotDestination;
        case 9:
            return QPainter::RasterOp_SourceAndDestination;
        case 10:
            return QPainter::RasterOp_NotSourceXorDestination;
        case 12:
            return QPainter::RasterOp_NotSourceOrDestination;
        case 14:
            return QPainter::RasterOp_SourceOrNotDestination;
        case 15:
            return QPainter::RasterOp_SourceOrDestination;
        default:
            return std::nullopt;
    }
}

// The ternary raster operations that combine only source and destination, by their index.
std::optional<QPainter::CompositionMode> BlitMode(std::uint32_t rop) {
    switch ((rop >> 16) & 0xFF) {
        case 0xCC:
            return QPainter::CompositionMode_SourceOver;
        case 0x88:
            return QPainter::RasterOp_SourceAndDestination;
        case 0xEE:
            return QPainter::RasterOp_SourceOrDestination;
        case 0x66:
            return QPainter::RasterOp_SourceXorDestination;
        case 0x33:
            return QPainter::RasterOp_NotSource;
        case 0x44:
            return QPainter::RasterOp_SourceAndNotDestination;
        case 0x11:
            return QPainter::RasterOp_NotSourceAndNotDestination;
        case 0xBB:
            return QPainter::RasterOp_NotSourceOrDestination;
        case 0x22:
            return QPainter::RasterOp_NotSourceAndDestination;
        case 0x99:
            return QPainter::RasterOp_NotSourceXorDestination;
        case 0xDD:
            return QPainter::RasterOp_SourceOrNotDestination;
        case 0x77:
            return QPainter::RasterOp_NotSourceOrNotDestination;
        default:
            return std::nullopt;
    }
}

bool IsPatternOnly(std::uint32_t rop) {
    switch ((rop >> 16) & 0xFF) {
        case 0x00:
        case 0xFF:
        case 0xF0:
        case 0x55:
        case 0x5A:
        case 0xAA:
            return true;
        default:
            return false;
    }
}

}  // namespace

QImage NewMetafileImage(double widthPx, double heightPx, QSize fit, const std::string& error,
                        double* scale) {
    if (!std::isfinite(widthPx) || !std::isfinite(heightPx) || widthPx <= 0 || heightPx <= 0)
        throw PictureError(error);
    widthPx = std::max(widthPx, 1.0);
    heightPx = std::max(heightPx, 1.0);
    double s = 1;
    if (fit.width() > 0 && fit.height() > 0)
        s = std::min(1.0, std::max(fit.width() / widthPx, fit.height() / heightPx));
    // A header may claim a picture kilometres wide; the longer side is held at this many
    // pixels and the drawing scaled down with it, so the image stays within reason.
    constexpr double kMaxSide = 16384;
    s = std::min(s, kMaxSide / std::max(widthPx, heightPx));
    const auto w = static_cast<std::uint64_t>(std::max(1.0, std::round(widthPx * s)));
    const auto h = static_cast<std::uint64_t>(std::max(1.0, std::round(heightPx * s)));
    // White, not transparent: metafiles are clip art and charts drawn for a white page, and
    // the drawing programs that made them show them on white; areas they leave unpainted are
    // paper, not holes.
    QImage image = NewPicture(w, h, QImage::Format_RGB32, error);
    image.fill(Qt::white);
    *scale = s;
    return image;
}

MetafilePlayer::MetafilePlayer(QImage& image, Setup setup)
    : image_(image), setup_(std::move(setup)), objects_(setup_.objectSlots) {
    // Coordinates far outside the picture are pulled in to this distance: QPainter's stroker
    // and dasher work in proportion to the length they are given, and a lying file can place
    // points at two billion. Far enough out that what shows inside is all but unchanged.
    clampLimit_ = 16.0 * std::max(image_.width(), image_.height()) + 4096;
    if (objects_.size() > kMaxObjects) objects_.resize(kMaxObjects);
    painter_.begin(&image_);
}

MetafilePlayer::~MetafilePlayer() { painter_.end(); }

void MetafilePlayer::Fail() const { throw PictureError(setup_.error); }

// ---- mapping ----

void MetafilePlayer::SetMapMode(int mode) {
    if (mode >= gdi::kMmText && mode <= gdi::kMmAnisotropic) dc_.mapMode = mode;
}

void MetafilePlayer::SetWindowExt(QPointF e) {
    if (e.x() != 0 && e.y() != 0) dc_.windowExt = e;
}

void MetafilePlayer::SetViewportOrg(QPointF p) {
    if (!setup_.fixedViewport) dc_.viewportOrg = p;
}

void MetafilePlayer::SetViewportExt(QPointF e) {
    if (!setup_.fixedViewport && e.x() != 0 && e.y() != 0) dc_.viewportExt = e;
}

void MetafilePlayer::ScaleWindowExt(double xNum, double xDen, double yNum, double yDen) {
    if (xDen == 0 || yDen == 0) return;
    SetWindowExt({dc_.windowExt.x() * xNum / xDen, dc_.windowExt.y() * yNum / yDen});
}

void MetafilePlayer::ScaleViewportExt(double xNum, double xDen, double yNum, double yDen) {
    if (xDen == 0 || yDen == 0) return;
    SetViewportExt({dc_.viewportExt.x() * xNum / xDen, dc_.viewportExt.y() * yNum / yDen});
}

void MetafilePlayer::SetWorldTransform(const QTransform& t) {
    if (Finite(t) && t.isInvertible()) dc_.world = t;
}

void MetafilePlayer::ModifyWorldTransform(const QTransform& t, std::uint32_t mode) {
    switch (mode) {
        case 1:
            dc_.world = QTransform();
            break;
        case 2:
            SetWorldTransform(t * dc_.world);
            break;
        case 3:
            SetWorldTransform(dc_.world * t);
            break;
        case 4:
            SetWorldTransform(t);
            break;
        default:
            break;
    }
}

void MetafilePlayer::SaveDc() {
    if (saved_.size() < kMaxSavedStates) saved_.push_back(dc_);
}

void MetafilePlayer::RestoreDc(int which) {
    // Negative counts back from the latest save, positive names a save by its number; a save
    // that does not exist is ignored, as the system does.
    std::size_t index;
    if (which < 0) {
        const auto back = static_cast<std::size_t>(-static_cast<std::int64_t>(which));
        if (back > saved_.size()) return;
        index = saved_.size() - back;
    } else if (which > 0) {
        index = static_cast<std::size_t>(which) - 1;
        if (index >= saved_.size()) return;
    } else {
        return;
    }
    dc_ = saved_[index];
    saved_.resize(index);
}

QTransform MetafilePlayer::LogicalToImage() const {
    double sx = 1, sy = 1;
    QPointF viewportOrg = dc_.viewportOrg;
    QPointF viewportExt = dc_.viewportExt;
    if (setup_.fixedViewport) {
        viewportOrg = {0, 0};
        viewportExt = {static_cast<double>(image_.width()), static_cast<double>(image_.height())};
    }
    const auto metric = [&](double mmPerUnit) {
        sx = setup_.devicePxPerMmX * mmPerUnit;
        sy = -setup_.devicePxPerMmY * mmPerUnit;
    };
    const int mode = setup_.fixedViewport ? gdi::kMmAnisotropic : dc_.mapMode;
    switch (mode) {
        case gdi::kMmText:
            break;
        case gdi::kMmLoMetric:
            metric(0.1);
            break;
        case gdi::kMmHiMetric:
            metric(0.01);
            break;
        case gdi::kMmLoEnglish:
            metric(0.254);
            break;
        case gdi::kMmHiEnglish:
            metric(0.0254);
            break;
        case gdi::kMmTwips:
            metric(25.4 / 1440);
            break;
        default:
            sx = viewportExt.x() / dc_.windowExt.x();
            sy = viewportExt.y() / dc_.windowExt.y();
            if (mode == gdi::kMmIsotropic) {
                const double m = std::min(std::abs(sx), std::abs(sy));
                sx = std::copysign(m, sx);
                sy = std::copysign(m, sy);
            }
            break;
    }
    const QTransform page(sx, 0, 0, sy, viewportOrg.x() - dc_.windowOrg.x() * sx,
                          viewportOrg.y() - dc_.windowOrg.y() * sy);
    return dc_.world * page * setup_.deviceToImage;
}

QPointF MetafilePlayer::Clamp(QPointF p) const {
    const auto one = [&](double v) {
        if (!std::isfinite(v)) return 0.0;
        return std::clamp(v, -clampLimit_, clampLimit_);
    };
    return {one(p.x()), one(p.y())};
}

QPointF MetafilePlayer::Map(QPointF logical) const { return Clamp(LogicalToImage().map(logical)); }

QPainterPath MetafilePlayer::MapPath(const QPainterPath& logical) const {
    QPainterPath mapped = LogicalToImage().map(logical);
    for (int i = 0; i < mapped.elementCount(); ++i) {
        const QPointF p = Clamp(mapped.elementAt(i));
        mapped.setElementPositionAt(i, p.x(), p.y());
    }
    return mapped;
}

double MetafilePlayer::LineScale() const {
    const QTransform t = LogicalToImage();
    const double s = std::sqrt(std::abs(t.m11() * t.m22() - t.m12() * t.m21()));
    return std::isfinite(s) ? s : 1.0;
}

// ---- objects ----

void MetafilePlayer::SetObject(std::size_t index, MetaObject object) {
    if (index >= kMaxObjects) Fail();
    if (index >= objects_.size()) objects_.resize(index + 1);
    objects_[index] = std::move(object);
}

std::size_t MetafilePlayer::FirstFreeSlot() const {
    for (std::size_t i = firstFree_; i < objects_.size(); ++i) {
        if (std::holds_alternative<std::monostate>(objects_[i])) return i;
    }
    if (objects_.size() >= kMaxObjects) Fail();
    return objects_.size();
}

std::size_t MetafilePlayer::CreateObject(MetaObject object) {
    const std::size_t index = FirstFreeSlot();
    SetObject(index, std::move(object));
    firstFree_ = index + 1;
    return index;
}

const MetaObject& MetafilePlayer::Object(std::size_t index) const {
    if (index >= objects_.size()) Fail();
    return objects_[index];
}

void MetafilePlayer::SelectObject(std::size_t index) {
    const MetaObject& object = Object(index);
    if (const auto* pen = std::get_if<MetaPen>(&object)) dc_.pen = *pen;
    if (const auto* brush = std::get_if<MetaBrush>(&object)) dc_.brush = *brush;
    if (const auto* font = std::get_if<MetaFont>(&object)) dc_.font = *font;
    if (const auto* palette = std::get_if<MetaPalette>(&object)) dc_.palette = *palette;
    if (const auto* region = std::get_if<MetaRegion>(&object)) SelectClipLogicalRegion(*region);
}

void MetafilePlayer::SelectStockObject(std::uint32_t stock) {
    const auto solidBrush = [&](std::uint32_t ref) {
        dc_.brush = MetaBrush{};
        dc_.brush.color = {ref};
    };
    const auto pen = [&](std::uint32_t style, std::uint32_t ref) {
        dc_.pen = MetaPen{};
        dc_.pen.style = style;
        dc_.pen.color = {ref};
    };
    switch (stock) {
        case 0:
            solidBrush(0xFFFFFF);
            break;
        case 1:
            solidBrush(0xC0C0C0);
            break;
        case 2:
            solidBrush(0x808080);
            break;
        case 3:
            solidBrush(0x404040);
            break;
        case 4:
            solidBrush(0x000000);
            break;
        case 5:
            dc_.brush = MetaBrush{};
            dc_.brush.style = 1;
            break;
        case 6:
            pen(0, 0xFFFFFF);
            break;
        case 7:
            pen(0, 0x000000);
            break;
        case 8:
            pen(5, 0x000000);
            break;
        case 10:
        case 11:
        case 16:
            dc_.font = MetaFont{};
            dc_.font.pitchAndFamily = 0x31;  // fixed pitch, modern
            break;
        case 12:
        case 13:
        case 14:
        case 17:
            dc_.font = MetaFont{};
            break;
        case 15:
            dc_.palette = MetaPalette{};
            break;
        case 18:
            solidBrush(0xFFFFFF);
            break;
        case 19:
            pen(0, 0x000000);
            break;
        default:
            break;
    }
}

void MetafilePlayer::DeleteObject(std::size_t index) {
    if (index >= objects_.size()) Fail();
    objects_[index] = std::monostate{};
    firstFree_ = std::min(firstFree_, index);
}

QColor MetafilePlayer::Color(MetaColor c) const {
    if ((c.ref >> 24) == 1) {
        const std::size_t index = c.ref & 0xFFFF;
        if (index < dc_.palette.entries.size()) return QColor::fromRgb(dc_.palette.entries[index]);
        return Qt::black;
    }
    return QColor::fromRgb(Rgb(c.ref));
}

// ---- painter set-up ----

QPen MetafilePlayer::MakePen() const {
    const MetaPen& p = dc_.pen;
    const std::uint32_t style = p.style & 0x0F;
    if (style == 5) return Qt::NoPen;
    double width = 1;
    if (!p.cosmetic && p.width > 0) width = p.width * LineScale();
    // A pen thinner than a pixel is still drawn, one pixel wide, as on screen.
    width = std::clamp(std::isfinite(width) ? width : 1.0, 1.0, clampLimit_);
    QPen pen(Color(p.color), width);
    switch (style) {
        case 1:
            pen.setStyle(Qt::DashLine);
            break;
        case 2:
        case 8:
            pen.setStyle(Qt::DotLine);
            break;
        case 3:
            pen.setStyle(Qt::DashDotLine);
            break;
        case 4:
            pen.setStyle(Qt::DashDotDotLine);
            break;
        case 7: {
            QList<qreal> dashes;
            bool any = false;
            for (double d : p.dashes) {
                dashes.append(std::clamp(d, 0.0, 1024.0));
                any = any || d > 0;
            }
            if (dashes.size() % 2 == 1) dashes.append(dashes.back());
            if (any && dashes.size() >= 2) pen.setDashPattern(dashes);
            break;
        }
        default:
            break;
    }
    switch (p.style & 0x0F00) {
        case 0x100:
            pen.setCapStyle(Qt::SquareCap);
            break;
        case 0x200:
            pen.setCapStyle(Qt::FlatCap);
            break;
        default:
            pen.setCapStyle(Qt::RoundCap);
            break;
    }
    switch (p.style & 0xF000) {
        case 0x1000:
            pen.setJoinStyle(Qt::BevelJoin);
            break;
        case 0x2000:
            pen.setJoinStyle(Qt::MiterJoin);
            break;
        default:
            pen.setJoinStyle(Qt::RoundJoin);
            break;
    }
    return pen;
}

QBrush MetafilePlayer::MakeBrush(const MetaBrush& b) const {
    switch (b.style) {
        case 1:
            return Qt::NoBrush;
        case 2: {
            static constexpr Qt::BrushStyle kHatches[] = {Qt::HorPattern,   Qt::VerPattern,
                                                          Qt::FDiagPattern, Qt::BDiagPattern,
                                                          Qt::CrossPattern, Qt::DiagCrossPattern};
            return QBrush(Color(b.color), b.hatch < 6 ? kHatches[b.hatch] : Qt::SolidPattern);
        }
        case 3:
        case 5:
        case 6: {
            if (b.pattern.isNull()) return QBrush(Color(b.color));
            if (!b.mono) return QBrush(b.pattern);
            // A monochrome pattern paints its dark bits in the text colour and its light bits
            // in the back colour.
            QImage colored = b.pattern.convertToFormat(QImage::Format_RGB32);
            const QRgb fore = Color(dc_.textColor).rgb(), back = Color(dc_.bkColor).rgb();
            for (int y = 0; y < colored.height(); ++y) {
                auto* line = reinterpret_cast<QRgb*>(colored.scanLine(y));
                for (int x = 0; x < colored.width(); ++x)
                    line[x] = qGray(line[x]) < 128 ? fore : back;
            }
            return QBrush(colored);
        }
        default:
            return QBrush(Color(b.color));
    }
}

void MetafilePlayer::Prepare() {
    painter_.resetTransform();
    if (dc_.clip) {
        painter_.setClipRegion(*dc_.clip);
    } else {
        painter_.setClipping(false);
    }
    painter_.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter_.setOpacity(1);
    painter_.setRenderHint(QPainter::Antialiasing, true);
    painter_.setRenderHint(QPainter::TextAntialiasing, true);
    painter_.setRenderHint(QPainter::SmoothPixmapTransform, true);
}

void MetafilePlayer::Charge(const QRectF& imageArea) {
    const QRectF visible = imageArea.intersected(QRectF(image_.rect()).adjusted(-1, -1, 1, 1));
    work_ += kWorkPerCall;
    if (visible.isValid()) work_ += static_cast<std::uint64_t>(visible.width() * visible.height());
    if (work_ > kWorkBudget) throw PictureError("Metafile is too complex to draw");
}

// ---- drawing ----

void MetafilePlayer::Draw(const QPainterPath& logical, bool fill, bool stroke) {
    const QPainterPath mapped = MapPath(logical);
    if (dc_.inPath) {
        dc_.path.addPath(mapped);
        dc_.pathNeedsMove = true;
        return;
    }
    DrawImagePath(mapped, fill, stroke);
}

void MetafilePlayer::DrawImagePath(const QPainterPath& pathIn, bool fill, bool stroke) {
    if (dc_.rop2 == 11) return;  // R2_NOP
    QPainterPath path = pathIn;
    path.setFillRule(dc_.polyFillMode == gdi::kWinding ? Qt::WindingFill : Qt::OddEvenFill);
    QPen pen = stroke ? MakePen() : QPen(Qt::NoPen);
    QBrush brush = fill ? MakeBrush(dc_.brush) : QBrush(Qt::NoBrush);
    if (pen.style() == Qt::NoPen && brush.style() == Qt::NoBrush) return;
    if (dc_.rop2 == 1 || dc_.rop2 == 16) {
        const QColor c = dc_.rop2 == 1 ? Qt::black : Qt::white;
        if (pen.style() != Qt::NoPen) pen.setColor(c);
        if (brush.style() != Qt::NoBrush) brush = QBrush(c);
    }
    const double halfPen = pen.style() == Qt::NoPen ? 0 : pen.widthF() / 2 + 1;
    Charge(path.controlPointRect().adjusted(-halfPen, -halfPen, halfPen, halfPen));
    if (pen.style() != Qt::NoPen && pen.style() != Qt::SolidLine) {
        // Dashes cost in proportion to the length they cover, not the area.
        double length = 0;
        for (int i = 1; i < path.elementCount(); ++i) {
            const QPointF a = path.elementAt(i - 1), b = path.elementAt(i);
            length += std::hypot(b.x() - a.x(), b.y() - a.y());
        }
        Charge(QRectF(0, 0, 16, length / pen.widthF()));
    }
    Prepare();
    if (const auto mode = Rop2Mode(dc_.rop2)) {
        painter_.setCompositionMode(*mode);
        painter_.setRenderHint(QPainter::Antialiasing, false);
    }
    if (fill && dc_.brush.style == 2 && dc_.bkMode == gdi::kOpaque)
        painter_.fillPath(path, Color(dc_.bkColor));
    painter_.setPen(pen);
    painter_.setBrush(brush);
    painter_.drawPath(path);
}

void MetafilePlayer::AppendOrStroke(const QPainterPath& logicalFromCurrent) {
    const QPainterPath mapped = MapPath(logicalFromCurrent);
    if (dc_.inPath) {
        if (dc_.pathNeedsMove || dc_.path.elementCount() == 0) {
            dc_.path.addPath(mapped);
        } else {
            dc_.path.connectPath(mapped);
        }
        dc_.pathNeedsMove = false;
        return;
    }
    DrawImagePath(mapped, false, true);
}

void MetafilePlayer::MoveTo(QPointF p) {
    dc_.current = p;
    dc_.pathNeedsMove = true;
}

void MetafilePlayer::LineTo(QPointF p) {
    QPainterPath path(dc_.current);
    path.lineTo(p);
    AppendOrStroke(path);
    dc_.current = p;
}

void MetafilePlayer::Polyline(const QPolygonF& points) {
    if (points.size() < 2) return;
    QPainterPath path;
    path.addPolygon(points);
    if (dc_.inPath) {
        dc_.path.addPath(MapPath(path));
        dc_.pathNeedsMove = false;
        return;
    }
    DrawImagePath(MapPath(path), false, true);
}

void MetafilePlayer::PolylineTo(const QPolygonF& points) {
    if (points.isEmpty()) return;
    QPainterPath path(dc_.current);
    for (const QPointF& p : points) path.lineTo(p);
    AppendOrStroke(path);
    dc_.current = points.back();
}

void MetafilePlayer::Polygon(const QPolygonF& points) {
    if (points.size() < 2) return;
    QPainterPath path;
    path.addPolygon(points);
    path.closeSubpath();
    Draw(path, true, true);
}

void MetafilePlayer::PolyPolygon(const std::vector<QPolygonF>& polygons) {
    QPainterPath path;
    for (const QPolygonF& polygon : polygons) {
        if (polygon.size() < 2) continue;
        path.addPolygon(polygon);
        path.closeSubpath();
    }
    if (!path.isEmpty()) Draw(path, true, true);
}

void MetafilePlayer::PolyPolyline(const std::vector<QPolygonF>& lines) {
    for (const QPolygonF& line : lines) Polyline(line);
}

void MetafilePlayer::PolyBezier(const QPolygonF& points, bool fromCurrent) {
    qsizetype i = 0;
    QPointF start = dc_.current;
    if (!fromCurrent) {
        if (points.isEmpty()) return;
        start = points[0];
        i = 1;
    }
    QPainterPath path(start);
    for (; i + 2 < points.size(); i += 3) path.cubicTo(points[i], points[i + 1], points[i + 2]);
    if (fromCurrent) {
        AppendOrStroke(path);
        dc_.current = path.currentPosition();
        return;
    }
    if (dc_.inPath) {
        dc_.path.addPath(MapPath(path));
        dc_.pathNeedsMove = false;
        return;
    }
    DrawImagePath(MapPath(path), false, true);
}

void MetafilePlayer::PolyDraw(const QPolygonF& points, const std::vector<std::uint8_t>& types) {
    QPainterPath path(dc_.current);
    const qsizetype n = std::min<qsizetype>(points.size(), static_cast<qsizetype>(types.size()));
    for (qsizetype i = 0; i < n; ++i) {
        const std::uint8_t type = types[static_cast<std::size_t>(i)] & ~1u;
        if (type == 6) {
            path.moveTo(points[i]);
        } else if (type == 2) {
            path.lineTo(points[i]);
        } else if (type == 4 && i + 2 < n) {
            path.cubicTo(points[i], points[i + 1], points[i + 2]);
            i += 2;
        }
        if (types[static_cast<std::size_t>(i)] & 1) path.closeSubpath();
    }
    AppendOrStroke(path);
    dc_.current = path.currentPosition();
}

void MetafilePlayer::Rectangle(QRectF box) {
    QPainterPath path;
    path.addRect(box.normalized());
    Draw(path, true, true);
}

void MetafilePlayer::RoundRect(QRectF box, QSizeF corner) {
    QPainterPath path;
    path.addRoundedRect(box.normalized(), std::abs(corner.width()) / 2,
                        std::abs(corner.height()) / 2);
    Draw(path, true, true);
}

void MetafilePlayer::Ellipse(QRectF box) {
    QPainterPath path;
    path.addEllipse(box.normalized());
    Draw(path, true, true);
}

QPainterPath MetafilePlayer::ArcPath(QRectF box, QPointF start, QPointF end, double* startDeg,
                                     double* sweepDeg) const {
    box = box.normalized();
    const double a0 = EllipseAngle(box, start);
    const double a1 = EllipseAngle(box, end);
    double sweep = a1 - a0;
    if (dc_.clockwise) {
        while (sweep >= 0) sweep -= 360;
    } else {
        while (sweep <= 0) sweep += 360;
    }
    *startDeg = a0;
    *sweepDeg = sweep;
    QPainterPath path;
    path.arcMoveTo(box, a0);
    path.arcTo(box, a0, sweep);
    return path;
}

void MetafilePlayer::ArcShape(gdi::ArcKind kind, QRectF box, QPointF start, QPointF end) {
    double a0 = 0, sweep = 0;
    QPainterPath path = ArcPath(box, start, end, &a0, &sweep);
    if (kind == gdi::ArcKind::Arc) {
        if (dc_.inPath) {
            dc_.path.addPath(MapPath(path));
            dc_.pathNeedsMove = false;
            return;
        }
        DrawImagePath(MapPath(path), false, true);
        return;
    }
    if (kind == gdi::ArcKind::Pie) {
        QPainterPath pie(box.normalized().center());
        pie.arcTo(box.normalized(), a0, sweep);
        path = pie;
    }
    path.closeSubpath();
    Draw(path, true, true);
}

void MetafilePlayer::ArcTo(QRectF box, QPointF start, QPointF end) {
    double a0 = 0, sweep = 0;
    ArcPath(box, start, end, &a0, &sweep);
    box = box.normalized();
    QPainterPath path(dc_.current);
    path.lineTo(EllipsePoint(box, a0));
    path.arcTo(box, a0, sweep);
    AppendOrStroke(path);
    dc_.current = path.currentPosition();
}

void MetafilePlayer::AngleArc(QPointF center, double radius, double startDeg, double sweepDeg) {
    if (!std::isfinite(startDeg) || !std::isfinite(sweepDeg)) return;
    // More than a few turns draws nothing new.
    sweepDeg = std::clamp(sweepDeg, -720.0, 720.0);
    startDeg = std::fmod(startDeg, 360.0);
    const QRectF box(center.x() - radius, center.y() - radius, 2 * radius, 2 * radius);
    QPainterPath path(dc_.current);
    path.lineTo(EllipsePoint(box, startDeg));
    path.arcTo(box, startDeg, sweepDeg);
    AppendOrStroke(path);
    dc_.current = path.currentPosition();
}

void MetafilePlayer::SetPixel(QPointF p, MetaColor color) {
    const QPointF at = Map(p);
    Charge(QRectF(at, QSizeF(1, 1)));
    Prepare();
    painter_.fillRect(QRectF(std::floor(at.x()), std::floor(at.y()), 1, 1), Color(color));
}

void MetafilePlayer::FillRegion(const MetaRegion& region, const MetaBrush& brush) {
    QPainterPath path;
    for (const QRectF& r : region.rects) path.addRect(r.normalized());
    const QPainterPath mapped = MapPath(path);
    const QBrush qbrush = MakeBrush(brush);
    if (qbrush.style() == Qt::NoBrush) return;
    Charge(mapped.controlPointRect());
    Prepare();
    painter_.fillPath(mapped, qbrush);
}

void MetafilePlayer::FrameRegion(const MetaRegion& region, const MetaBrush& brush, QSizeF stroke) {
    QPainterPath path;
    for (const QRectF& r : region.rects) path.addRect(r.normalized());
    const QPainterPath outline = MapPath(path).simplified();
    const QBrush qbrush = MakeBrush(brush);
    if (qbrush.style() == Qt::NoBrush) return;
    const double width =
        std::clamp(std::max(std::abs(stroke.width()), std::abs(stroke.height())) * LineScale(), 1.0,
                   clampLimit_);
    Charge(outline.controlPointRect().adjusted(-width, -width, width, width));
    Prepare();
    painter_.strokePath(outline, QPen(qbrush, width));
}

void MetafilePlayer::PatBlt(QRectF box, std::uint32_t rop) {
    QPainterPath path;
    path.addRect(box.normalized());
    const QPainterPath mapped = MapPath(path);
    QBrush brush;
    QPainter::CompositionMode mode = QPainter::CompositionMode_SourceOver;
    switch ((rop >> 16) & 0xFF) {
        case 0x00:
            brush = QBrush(Qt::black);
            break;
        case 0xFF:
            brush = QBrush(Qt::white);
            break;
        case 0xF0:
            brush = MakeBrush(dc_.brush);
            break;
        case 0x55:
            brush = QBrush(Qt::white);
            mode = QPainter::RasterOp_NotDestination;
            break;
        case 0x5A:
            brush = MakeBrush(dc_.brush);
            mode = QPainter::RasterOp_SourceXorDestination;
            break;
        default:
            return;
    }
    if (brush.style() == Qt::NoBrush) return;
    Charge(mapped.controlPointRect());
    Prepare();
    painter_.setRenderHint(QPainter::Antialiasing, false);
    painter_.setCompositionMode(mode);
    painter_.fillPath(mapped, brush);
}

void MetafilePlayer::GradientRect(QRectF box, QColor from, QColor to, bool vertical) {
    QPainterPath path;
    path.addRect(box);
    const QPainterPath mapped = MapPath(path);
    const QPointF a = Map(box.topLeft());
    const QPointF b = Map(vertical ? box.bottomLeft() : box.topRight());
    QLinearGradient gradient(a, b);
    gradient.setColorAt(0, from);
    gradient.setColorAt(1, to);
    Charge(mapped.controlPointRect());
    Prepare();
    painter_.fillPath(mapped, gradient);
}

void MetafilePlayer::GradientTriangle(const QPolygonF& triangle, QColor color) {
    QPainterPath path;
    path.addPolygon(triangle);
    path.closeSubpath();
    const QPainterPath mapped = MapPath(path);
    Charge(mapped.controlPointRect());
    Prepare();
    painter_.fillPath(mapped, color);
}

// ---- text ----

QFont MetafilePlayer::MakeFont(double yScale, double xScale) const {
    const MetaFont& f = dc_.font;
    QFont font;
    if (!f.face.isEmpty()) font.setFamily(f.face);
    switch (f.pitchAndFamily & 0xF0) {
        case 0x10:
            font.setStyleHint(QFont::Serif);
            break;
        case 0x20:
            font.setStyleHint(QFont::SansSerif);
            break;
        case 0x30:
            font.setStyleHint(QFont::Monospace);
            break;
        case 0x40:
            font.setStyleHint(QFont::Cursive);
            break;
        case 0x50:
            font.setStyleHint(QFont::Decorative);
            break;
        default:
            break;
    }
    if ((f.pitchAndFamily & 3) == 1) font.setStyleHint(QFont::Monospace);
    font.setWeight(
        static_cast<QFont::Weight>(f.weight <= 0 ? 400 : std::clamp(f.weight, 100, 900)));
    font.setItalic(f.italic);
    font.setUnderline(f.underline);
    font.setStrikeOut(f.strikeOut);
    // The system's default font for a height of 0 is about 16 pixels on a 96 dpi screen.
    double pixels = f.height == 0
                        ? 16 * std::hypot(setup_.deviceToImage.m21(), setup_.deviceToImage.m22())
                        : std::abs(f.height) * yScale;
    const double maxPixels = 2.0 * std::max(image_.width(), image_.height()) + 16;
    const auto apply = [&](double px) {
        font.setPixelSize(static_cast<int>(
            std::lround(std::clamp(std::isfinite(px) ? px : 1.0, 1.0, maxPixels))));
    };
    apply(pixels);
    if (f.height > 0) {
        // A positive height is the whole cell, ascent and descent together.
        const QFontMetricsF metrics(font);
        const double cell = metrics.ascent() + metrics.descent();
        if (cell > 0) apply(pixels * pixels / cell);
    }
    if (f.width > 0) {
        const double average = QFontMetricsF(font).averageCharWidth();
        if (average > 0) {
            const double stretch = f.width * xScale / average * 100;
            if (std::isfinite(stretch))
                font.setStretch(static_cast<int>(std::clamp(stretch, 25.0, 400.0)));
        }
    }
    return font;
}

void MetafilePlayer::Text(QPointF reference, const QString& text,
                          const std::vector<double>& advances, std::uint32_t options,
                          const std::optional<QRectF>& rect) {
    if (rect && (options & gdi::kEtoOpaque) && !dc_.inPath) {
        QPainterPath box;
        box.addRect(rect->normalized());
        const QPainterPath mapped = MapPath(box);
        Charge(mapped.controlPointRect());
        Prepare();
        painter_.fillPath(mapped, Color(dc_.bkColor));
    }
    // Text needs the font database, which exists only with a GUI application object.
    if (text.isEmpty() || dc_.inPath ||
        qobject_cast<QGuiApplication*>(QCoreApplication::instance()) == nullptr)
        return;
    const QTransform t = LogicalToImage();
    const double xScale = std::hypot(t.m11(), t.m12());
    const double yScale = std::hypot(t.m21(), t.m22());
    if (!std::isfinite(xScale) || !std::isfinite(yScale)) return;
    const bool updateCp = (dc_.textAlign & gdi::kTaUpdateCp) != 0;
    const QPointF ref = updateCp ? dc_.current : reference;
    const QPointF origin = Map(ref);
    const QFont font = MakeFont(yScale, xScale);
    const QFontMetricsF metrics(font);

    const bool withAdvances = advances.size() >= static_cast<std::size_t>(text.size());
    std::vector<double> positions;
    double width = 0;
    if (withAdvances) {
        positions.reserve(static_cast<std::size_t>(text.size()));
        for (qsizetype i = 0; i < text.size(); ++i) {
            positions.push_back(width);
            const double a = advances[static_cast<std::size_t>(i)] * xScale;
            width += std::isfinite(a) ? std::clamp(a, -clampLimit_, clampLimit_) : 0;
        }
    } else {
        width = metrics.horizontalAdvance(text);
    }
    double x0 = 0;
    if ((dc_.textAlign & 6) == gdi::kTaCenter) {
        x0 = -width / 2;
    } else if ((dc_.textAlign & 6) == gdi::kTaRight) {
        x0 = -width;
    }
    double baseline = metrics.ascent();
    if ((dc_.textAlign & 24) == gdi::kTaBaseline) {
        baseline = 0;
    } else if ((dc_.textAlign & 24) == gdi::kTaBottom) {
        baseline = -metrics.descent();
    }
    // Escapement turns the baseline counterclockwise; a rotating world transform turns it too.
    const double angle = std::atan2(dc_.world.m12(), dc_.world.m11()) * 180 / std::numbers::pi -
                         dc_.font.escapement / 10.0;

    Prepare();
    if (rect && (options & gdi::kEtoClipped)) {
        QPainterPath box;
        box.addRect(rect->normalized());
        painter_.setClipRegion(RegionOf(MapPath(box), Qt::OddEvenFill), Qt::IntersectClip);
    }
    painter_.translate(origin);
    painter_.rotate(std::isfinite(angle) ? angle : 0);
    const QRectF cell(x0, baseline - metrics.ascent(), std::abs(width),
                      metrics.ascent() + metrics.descent());
    Charge(painter_.transform().mapRect(cell));
    if (dc_.bkMode == gdi::kOpaque && !(rect && (options & gdi::kEtoOpaque)))
        painter_.fillRect(cell, Color(dc_.bkColor));
    painter_.setFont(font);
    painter_.setPen(Color(dc_.textColor));
    if (withAdvances) {
        for (qsizetype i = 0; i < text.size(); ++i) {
            qsizetype n = 1;
            if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
                n = 2;
            const double x = x0 + positions[static_cast<std::size_t>(i)];
            if (std::abs(x) < clampLimit_) painter_.drawText(QPointF(x, baseline), text.mid(i, n));
            i += n - 1;
        }
    } else {
        painter_.drawText(QPointF(x0, baseline), text);
    }
    if (updateCp && xScale > 0) dc_.current = ref + QPointF(width / xScale, 0);
}

// ---- bitmaps ----

void MetafilePlayer::DrawBitmapPart(QImage bitmap, QRectF source, QRectF dest,
                                    QPainter::CompositionMode mode, double opacity) {
    if (bitmap.isNull() || dc_.inPath) return;
    // Negative extents mirror the picture.
    bool flipX = false, flipY = false;
    const auto positive = [](QRectF& r, bool& flipW, bool& flipH) {
        if (r.width() < 0) {
            r = QRectF(r.x() + r.width(), r.y(), -r.width(), r.height());
            flipW = !flipW;
        }
        if (r.height() < 0) {
            r = QRectF(r.x(), r.y() + r.height(), r.width(), -r.height());
            flipH = !flipH;
        }
    };
    positive(source, flipX, flipY);
    positive(dest, flipX, flipY);
    if (source.isEmpty() || dest.isEmpty()) return;
    const QRectF inside = source.intersected(QRectF(bitmap.rect()));
    if (inside.isEmpty()) return;
    // The part of the destination that the part of the source inside the bitmap covers.
    double fx0 = (inside.left() - source.left()) / source.width();
    double fx1 = (inside.right() - source.left()) / source.width();
    double fy0 = (inside.top() - source.top()) / source.height();
    double fy1 = (inside.bottom() - source.top()) / source.height();
    if (flipX) std::tie(fx0, fx1) = std::pair(1 - fx1, 1 - fx0);
    if (flipY) std::tie(fy0, fy1) = std::pair(1 - fy1, 1 - fy0);
    dest = QRectF(dest.x() + fx0 * dest.width(), dest.y() + fy0 * dest.height(),
                  (fx1 - fx0) * dest.width(), (fy1 - fy0) * dest.height());
    QImage part = bitmap.copy(inside.toAlignedRect());
    if (flipX || flipY) part = part.mirrored(flipX, flipY);

    const QTransform t = LogicalToImage();
    Prepare();
    painter_.setCompositionMode(mode);
    painter_.setOpacity(opacity);
    // The system stretches by dropping and repeating pixels unless asked to smooth.
    painter_.setRenderHint(QPainter::SmoothPixmapTransform, dc_.stretchMode == 4);
    const QRectF imageRect = QRectF(image_.rect()).adjusted(-1, -1, 1, 1);
    if (t.type() <= QTransform::TxScale) {
        // Axis-aligned: cut the destination down to the picture first, so that a rectangle
        // of a billion pixels costs no more than the picture.
        if (t.m11() < 0 || t.m22() < 0) part = part.mirrored(t.m11() < 0, t.m22() < 0);
        const QRectF d = t.mapRect(dest);
        if (!d.isValid() || !std::isfinite(d.width()) || !std::isfinite(d.height())) return;
        const QRectF v = d.intersected(imageRect);
        if (v.isEmpty()) return;
        const QRectF sub((v.left() - d.left()) / d.width() * part.width(),
                         (v.top() - d.top()) / d.height() * part.height(),
                         v.width() / d.width() * part.width(),
                         v.height() / d.height() * part.height());
        Charge(v);
        painter_.drawImage(v, part, sub);
        return;
    }
    const QRectF bounds = t.mapRect(dest);
    if (!bounds.isValid() || std::abs(bounds.left()) > clampLimit_ ||
        std::abs(bounds.right()) > clampLimit_ || std::abs(bounds.top()) > clampLimit_ ||
        std::abs(bounds.bottom()) > clampLimit_)
        return;
    Charge(bounds);
    painter_.setTransform(t);
    painter_.drawImage(dest, part);
}

void MetafilePlayer::StretchBitmap(const QImage& bitmap, QRectF source, QRectF dest,
                                   std::uint32_t rop) {
    if (IsPatternOnly(rop)) {
        PatBlt(dest, rop);
        return;
    }
    // Other mixes with the brush are drawn as a plain copy of the source.
    const QPainter::CompositionMode mode =
        BlitMode(rop).value_or(QPainter::CompositionMode_SourceOver);
    // A copy ignores the bitmap's alpha, as the system's blits do.
    DrawBitmapPart(bitmap.convertToFormat(QImage::Format_RGB32), source, dest, mode, 1.0);
}

void MetafilePlayer::AlphaBitmap(const QImage& bitmap, QRectF source, QRectF dest,
                                 int constantAlpha, bool perPixelAlpha) {
    const QImage part = perPixelAlpha && bitmap.hasAlphaChannel()
                            ? bitmap.convertToFormat(QImage::Format_ARGB32)
                            : bitmap.convertToFormat(QImage::Format_RGB32);
    DrawBitmapPart(part, source, dest, QPainter::CompositionMode_SourceOver,
                   std::clamp(constantAlpha, 0, 255) / 255.0);
}

void MetafilePlayer::TransparentBitmap(const QImage& bitmap, QRectF source, QRectF dest,
                                       QRgb transparent) {
    QImage part = bitmap.convertToFormat(QImage::Format_ARGB32);
    const QRgb key = transparent | 0xFF000000u;
    for (int y = 0; y < part.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(part.scanLine(y));
        for (int x = 0; x < part.width(); ++x)
            if ((line[x] | 0xFF000000u) == key) line[x] = 0;
    }
    DrawBitmapPart(part, source, dest, QPainter::CompositionMode_SourceOver, 1.0);
}

// ---- paths ----

void MetafilePlayer::BeginPath() {
    dc_.inPath = true;
    dc_.path = QPainterPath();
    dc_.pathNeedsMove = true;
}

void MetafilePlayer::AbortPath() {
    dc_.inPath = false;
    dc_.path = QPainterPath();
}

void MetafilePlayer::CloseFigure() {
    if (dc_.inPath && dc_.path.elementCount() > 0) {
        dc_.path.closeSubpath();
        dc_.pathNeedsMove = true;
    }
}

void MetafilePlayer::FillPath() {
    dc_.inPath = false;
    QPainterPath path = std::exchange(dc_.path, QPainterPath());
    path.closeSubpath();
    DrawImagePath(path, true, false);
}

void MetafilePlayer::StrokePath() {
    dc_.inPath = false;
    DrawImagePath(std::exchange(dc_.path, QPainterPath()), false, true);
}

void MetafilePlayer::StrokeAndFillPath() {
    dc_.inPath = false;
    QPainterPath path = std::exchange(dc_.path, QPainterPath());
    path.closeSubpath();
    DrawImagePath(path, true, true);
}

void MetafilePlayer::SelectClipPath(int mode) {
    dc_.inPath = false;
    const QPainterPath path = std::exchange(dc_.path, QPainterPath());
    CombineClip(
        RegionOf(path, dc_.polyFillMode == gdi::kWinding ? Qt::WindingFill : Qt::OddEvenFill),
        mode);
}

// ---- clipping ----

QRegion MetafilePlayer::RegionOf(const QPainterPath& imagePath, Qt::FillRule rule) const {
    QRegion region;
    for (const QPolygonF& polygon : imagePath.toFillPolygons())
        region |= QRegion(polygon.toPolygon(), rule);
    return region;
}

void MetafilePlayer::CombineClip(const QRegion& region, int mode) {
    const QRegion base = dc_.clip.value_or(QRegion(image_.rect()));
    switch (mode) {
        case gdi::kRgnAnd:
            dc_.clip = base & region;
            break;
        case gdi::kRgnOr:
            dc_.clip = base | region;
            break;
        case gdi::kRgnXor:
            dc_.clip = base ^ region;
            break;
        case gdi::kRgnDiff:
            dc_.clip = base - region;
            break;
        case gdi::kRgnCopy:
            dc_.clip = region;
            break;
        default:
            break;
    }
}

void MetafilePlayer::IntersectClipRect(QRectF box) {
    QPainterPath path;
    path.addRect(box.normalized());
    CombineClip(RegionOf(MapPath(path), Qt::OddEvenFill), gdi::kRgnAnd);
}

void MetafilePlayer::ExcludeClipRect(QRectF box) {
    QPainterPath path;
    path.addRect(box.normalized());
    CombineClip(RegionOf(MapPath(path), Qt::OddEvenFill), gdi::kRgnDiff);
}

void MetafilePlayer::OffsetClip(QPointF logicalOffset) {
    if (!dc_.clip) return;
    const QPointF d = Map(logicalOffset) - Map({0, 0});
    dc_.clip->translate(static_cast<int>(std::lround(d.x())), static_cast<int>(std::lround(d.y())));
}

void MetafilePlayer::SelectClipRegion(const std::vector<QRectF>& deviceRects, int mode) {
    if (deviceRects.empty() && mode == gdi::kRgnCopy) {
        dc_.clip.reset();
        return;
    }
    std::vector<QRect> rects;
    rects.reserve(deviceRects.size());
    for (const QRectF& r : deviceRects) {
        const QRectF mapped = setup_.deviceToImage.mapRect(r.normalized());
        const QPointF a = Clamp(mapped.topLeft()), b = Clamp(mapped.bottomRight());
        rects.push_back(QRectF(a, b).toAlignedRect());
    }
    CombineClip(UnionOf(rects, 0, rects.size()), mode);
}

void MetafilePlayer::SelectClipLogicalRegion(const MetaRegion& region) {
    std::vector<QRect> rects;
    rects.reserve(region.rects.size());
    for (const QRectF& r : region.rects) {
        const QPointF a = Map(r.normalized().topLeft()), b = Map(r.normalized().bottomRight());
        rects.push_back(QRectF(a, b).normalized().toAlignedRect());
    }
    CombineClip(UnionOf(rects, 0, rects.size()), gdi::kRgnCopy);
}

}  // namespace pw
