// SPDX-License-Identifier: MIT
// The metafile player's pens and brushes as QPainter takes them, the painter's state before
// each call, and the bound on drawing work.
#include <algorithm>
#include <cmath>

#include "pictures/metafile/MetafilePlayer.h"
#include "pictures/metafile/Records.h"

namespace pw {

QPen MetafilePlayer::MakePen() const {
    const MetaPen& p = dc_.pen;
    const std::uint32_t style = p.style & gdi::kPsStyleMask;
    if (style == gdi::kPsNull) return Qt::NoPen;
    double width = 1;
    if (!p.cosmetic && p.width > 0) width = p.width * LineScale();
    // A pen thinner than a pixel is still drawn, one pixel wide, as on screen.
    width = std::clamp(std::isfinite(width) ? width : 1.0, 1.0, clampLimit_);
    QPen pen(Color(p.color), width);
    switch (style) {
        case gdi::kPsDash:
            pen.setStyle(Qt::DashLine);
            break;
        case gdi::kPsDot:
        case gdi::kPsAlternate:
            pen.setStyle(Qt::DotLine);
            break;
        case gdi::kPsDashDot:
            pen.setStyle(Qt::DashDotLine);
            break;
        case gdi::kPsDashDotDot:
            pen.setStyle(Qt::DashDotDotLine);
            break;
        case gdi::kPsUserStyle: {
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
    switch (p.style & gdi::kPsEndCapMask) {
        case gdi::kPsEndCapSquare:
            pen.setCapStyle(Qt::SquareCap);
            break;
        case gdi::kPsEndCapFlat:
            pen.setCapStyle(Qt::FlatCap);
            break;
        default:
            pen.setCapStyle(Qt::RoundCap);
            break;
    }
    switch (p.style & gdi::kPsJoinMask) {
        case gdi::kPsJoinBevel:
            pen.setJoinStyle(Qt::BevelJoin);
            break;
        case gdi::kPsJoinMiter:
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
        case gdi::kBsNull:
            return Qt::NoBrush;
        case gdi::kBsHatched: {
            static constexpr Qt::BrushStyle kHatches[] = {Qt::HorPattern,   Qt::VerPattern,
                                                          Qt::FDiagPattern, Qt::BDiagPattern,
                                                          Qt::CrossPattern, Qt::DiagCrossPattern};
            return QBrush(Color(b.color), b.hatch < 6 ? kHatches[b.hatch] : Qt::SolidPattern);
        }
        case gdi::kBsPattern:
        case gdi::kBsDibPattern:
        case gdi::kBsDibPatternPt: {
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
    ChargeUnits(visible.isValid() ? visible.width() * visible.height() : 0);
}

void MetafilePlayer::ChargeUnits(double units) {
    // Checked before the call draws: a call that does not fit is left out whole.
    const double cost = kWorkPerCall + (std::isfinite(units) ? std::max(units, 0.0) : 1e30);
    if (cost >= static_cast<double>(WorkLeft())) {
        work_ = kWorkBudget;
        throw MetafileBudgetSpent();
    }
    work_ += static_cast<std::uint64_t>(cost);
}

}  // namespace pw
