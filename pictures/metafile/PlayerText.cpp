// SPDX-License-Identifier: MIT
// The metafile player's text: the selected font at the mapped size, alignment, advances and
// the opaque and clip rectangles.
#include <QCoreApplication>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <algorithm>
#include <cmath>
#include <numbers>

#include "pictures/metafile/MetafileFace.h"
#include "pictures/metafile/MetafilePlayer.h"

namespace pw {

QFont MetafilePlayer::MakeFont(double yScale, double xScale) const {
    const MetaFont& f = dc_.font;
    QFont font;
    SetMetafileFamily(font, f.face, f.pitchAndFamily);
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
    {
        // Each glyph is drawn as its own outline, about its cell's height squared, however little
        // of it the picture shows.
        const double glyph = std::min(cell.height() * cell.height() / 2,
                                      double(image_.width()) * double(image_.height()));
        ChargeUnits(double(text.size()) * (kWorkPerCall + glyph));
    }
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

}  // namespace pw
