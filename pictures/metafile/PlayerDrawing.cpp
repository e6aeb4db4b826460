// SPDX-License-Identifier: MIT
// The metafile player's lines, shapes, fills and gradients.
#include <QLinearGradient>
#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "pictures/metafile/MetafilePlayer.h"
#include "pictures/metafile/Records.h"

namespace pw {

namespace {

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
        case gdi::kR2NotMergePen:
            return QPainter::RasterOp_NotSourceAndNotDestination;
        case gdi::kR2MaskNotPen:
            return QPainter::RasterOp_NotSourceAndDestination;
        case gdi::kR2NotCopyPen:
            return QPainter::RasterOp_NotSource;
        case gdi::kR2MaskPenNot:
            return QPainter::RasterOp_SourceAndNotDestination;
        case gdi::kR2Not:
            return QPainter::RasterOp_NotDestination;
        case gdi::kR2XorPen:
            return QPainter::RasterOp_SourceXorDestination;
        case gdi::kR2NotMaskPen:
            return QPainter::RasterOp_NotSourceOrNotDestination;
        case gdi::kR2MaskPen:
            return QPainter::RasterOp_SourceAndDestination;
        case gdi::kR2NotXorPen:
            return QPainter::RasterOp_NotSourceXorDestination;
        case gdi::kR2MergeNotPen:
            return QPainter::RasterOp_NotSourceOrDestination;
        case gdi::kR2MergePenNot:
            return QPainter::RasterOp_SourceOrNotDestination;
        case gdi::kR2MergePen:
            return QPainter::RasterOp_SourceOrDestination;
        default:
            return std::nullopt;
    }
}

// Long lines are stroked in pieces of this many elements when they cross themselves densely.
constexpr int kPieceElements = 16;
// Outline cells per row beyond which a line is stroked in pieces.
constexpr double kDenseCells = 64;

double PathLength(const QPainterPath& path, int begin, int end) {
    double length = 0;
    for (int i = std::max(begin, 0) + 1; i < end; ++i) {
        const QPointF a = path.elementAt(i - 1), b = path.elementAt(i);
        length += std::hypot(b.x() - a.x(), b.y() - a.y());
    }
    return length;
}

// What the painter's rasterizer does with an outline: it visits a cell for every pixel the
// outline crosses and keeps each row's cells in order, so the more edges cross a row, the more
// each cell costs. Measured on Qt 6.4 (in units of a filled pixel, about 2 ns): a cell of a
// clean outline (a circle, a lone segment, a few cells a row) costs 50-125; a wide line of a
// few dozen random points across the picture, with some 60 cells a row, about 800 a cell, so 32
// such points take 50 ms and half a million would take minutes.
struct OutlineCost {
    double cells = 0;  // pixels the outline crosses
    double rows = 1;   // rows of the picture it spans
    double Work() const { return cells * (50 + 12 * std::max(0.0, cells / rows - 4)); }
};

OutlineCost OutlineOf(const QPainterPath& path, int begin, int end, double extra, double extraPer,
                      int imageHeight) {
    OutlineCost cost;
    double top = std::numeric_limits<double>::infinity(), bottom = -top;
    for (int i = begin; i < end; ++i) {
        const double y = path.elementAt(i).y;
        top = std::min(top, y);
        bottom = std::max(bottom, y);
    }
    const double segments = std::max(0, end - begin - 1);
    cost.cells = extra * PathLength(path, begin, end) + extraPer * segments;
    const double spanned =
        std::min(bottom + extraPer, double(imageHeight)) - std::max(top - extraPer, 0.0);
    cost.rows = std::max(1.0, std::isfinite(spanned) ? spanned : 1.0);
    return cost;
}

// Stroking elements [begin, end) with a pen `width` wide: the outline runs along both sides of
// every segment and around every join, and the pen covers its width along the length.
double StrokeWork(const QPainterPath& path, int begin, int end, double width, int imageHeight) {
    const double area = PathLength(path, begin, end) * width;
    return OutlineOf(path, begin, end, 2, 4 * width, imageHeight).Work() + area;
}

// Elements [begin, end) of `path` as a path of their own, starting with a move to the first.
QPainterPath Piece(const QPainterPath& path, int begin, int end) {
    QPainterPath piece;
    piece.moveTo(path.elementAt(begin));
    for (int i = begin + 1; i < end; ++i) {
        const QPainterPath::Element e = path.elementAt(i);
        switch (e.type) {
            case QPainterPath::MoveToElement:
                piece.moveTo(e);
                break;
            case QPainterPath::LineToElement:
                piece.lineTo(e);
                break;
            case QPainterPath::CurveToElement:
                if (i + 2 < end) {
                    piece.cubicTo(e, path.elementAt(i + 1), path.elementAt(i + 2));
                    i += 2;
                } else {
                    piece.lineTo(path.elementAt(end - 1));
                    i = end;
                }
                break;
            case QPainterPath::CurveToDataElement:
                break;
        }
    }
    return piece;
}

}  // namespace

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
    if (dc_.rop2 == gdi::kR2Black || dc_.rop2 == gdi::kR2White) {
        const QColor c = dc_.rop2 == gdi::kR2Black ? Qt::black : Qt::white;
        if (pen.style() != Qt::NoPen) pen.setColor(c);
        if (brush.style() != Qt::NoBrush) brush = QBrush(c);
    }
    const bool stroking = pen.style() != Qt::NoPen;
    const bool filling = brush.style() != Qt::NoBrush;
    const int count = path.elementCount();
    if (filling) {
        // The fill's edges, then the pixels it covers.
        const double edges = OutlineOf(path, 0, count, 1, 1, image_.height()).Work();
        const QRectF covered = path.controlPointRect();
        const QRectF visible = covered.intersected(QRectF(image_.rect()).adjusted(-1, -1, 1, 1));
        ChargeUnits(edges + (visible.isValid() ? visible.width() * visible.height() : 0));
    }
    if (stroking && pen.style() != Qt::SolidLine) {
        // Dashes cost in proportion to the length they cover, not the area.
        Charge(QRectF(0, 0, 16, PathLength(path, 0, path.elementCount()) / pen.widthF()));
    }
    const auto prepare = [&] {
        Prepare();
        if (const auto mode = Rop2Mode(dc_.rop2)) {
            painter_.setCompositionMode(*mode);
            painter_.setRenderHint(QPainter::Antialiasing, false);
        }
    };
    const double width = pen.widthF();
    const OutlineCost outline = OutlineOf(path, 0, count, 2, 4 * width, image_.height());
    if (stroking && count > kPieceElements && pen.style() == Qt::SolidLine &&
        outline.cells > kDenseCells * outline.rows) {
        // A long line is stroked a piece at a time, each piece paid for before it is drawn, so
        // that a cancelled decode stops between two pieces and a line that does not fit the
        // budget shows as far as it fits.
        prepare();
        if (filling) {
            if (dc_.brush.style == gdi::kBsHatched && dc_.bkMode == gdi::kOpaque)
                painter_.fillPath(path, Color(dc_.bkColor));
            painter_.fillPath(path, brush);
        }
        StrokeInPieces(path, pen);
        return;
    }
    if (stroking) ChargeUnits(StrokeWork(path, 0, count, width, image_.height()));
    prepare();
    if (fill && dc_.brush.style == gdi::kBsHatched && dc_.bkMode == gdi::kOpaque)
        painter_.fillPath(path, Color(dc_.bkColor));
    painter_.setPen(pen);
    painter_.setBrush(brush);
    painter_.drawPath(path);
}

void MetafilePlayer::StrokeInPieces(const QPainterPath& path, const QPen& pen) {
    painter_.setPen(pen);
    painter_.setBrush(Qt::NoBrush);
    const int count = path.elementCount();
    // Where a piece may end: after a line or a move, or after a curve's last point.
    const auto endsFigure = [&](int i) {
        return i + 1 >= count || path.elementAt(i + 1).type != QPainterPath::CurveToDataElement;
    };
    int begin = 0;
    while (begin + 1 < count) {
        CheckDecodeCancel();
        int last = std::min(count - 1, begin + kPieceElements);
        while (!endsFigure(last)) ++last;
        const double cost = StrokeWork(path, begin, last + 1, pen.widthF(), image_.height());
        if (kWorkPerCall + cost >= static_cast<double>(WorkLeft())) {
            // As much of the piece as the budget still pays for, then no more.
            int fits = begin;
            for (int i = begin + 1; i <= last; ++i) {
                if (!endsFigure(i)) continue;
                const double part = StrokeWork(path, begin, i + 1, pen.widthF(), image_.height());
                if (kWorkPerCall + part >= static_cast<double>(WorkLeft())) break;
                fits = i;
            }
            if (fits > begin) painter_.drawPath(Piece(path, begin, fits + 1));
            ChargeUnits(std::numeric_limits<double>::infinity());  // spent: ends the playback
        }
        ChargeUnits(cost);
        painter_.drawPath(Piece(path, begin, last + 1));
        // The next piece starts where this one ended, so the line goes on unbroken.
        begin = last;
    }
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
        const std::uint8_t type =
            types[static_cast<std::size_t>(i)] & ~std::uint32_t{gdi::kPtCloseFigure};
        if (type == gdi::kPtMoveTo) {
            path.moveTo(points[i]);
        } else if (type == gdi::kPtLineTo) {
            path.lineTo(points[i]);
        } else if (type == gdi::kPtBezierTo && i + 2 < n) {
            path.cubicTo(points[i], points[i + 1], points[i + 2]);
            i += 2;
        }
        if (types[static_cast<std::size_t>(i)] & gdi::kPtCloseFigure) path.closeSubpath();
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
    switch (gdi::RopIndex(rop)) {
        case gdi::kRopBlackness:
            brush = QBrush(Qt::black);
            break;
        case gdi::kRopWhiteness:
            brush = QBrush(Qt::white);
            break;
        case gdi::kRopPatCopy:
            brush = MakeBrush(dc_.brush);
            break;
        case gdi::kRopDstInvert:
            brush = QBrush(Qt::white);
            mode = QPainter::RasterOp_NotDestination;
            break;
        case gdi::kRopPatInvert:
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

}  // namespace pw
