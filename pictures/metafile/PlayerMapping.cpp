// SPDX-License-Identifier: MIT
// The metafile player's mapping: logical units through window, viewport and world transform
// to image pixels, and the saved device-context states.
#include <algorithm>
#include <cmath>

#include "pictures/metafile/MetafilePlayer.h"
#include "pictures/metafile/Records.h"

namespace pw {

namespace {

// SaveDC without RestoreDC must not grow memory without end; deeper saves are ignored.
constexpr std::size_t kMaxSavedStates = 4096;

// Looks at all nine matrix entries, since a single NaN or infinity would carry into the points
// mapped through it.
bool Finite(const QTransform& t) {
    return std::isfinite(t.m11()) && std::isfinite(t.m12()) && std::isfinite(t.m21()) &&
           std::isfinite(t.m22()) && std::isfinite(t.dx()) && std::isfinite(t.dy()) &&
           std::isfinite(t.m13()) && std::isfinite(t.m23()) && std::isfinite(t.m33());
}

}  // namespace

void MetafilePlayer::SetMapMode(int mode) {
    // A mode outside the known range leaves the earlier one in force.
    if (mode >= gdi::kMmText && mode <= gdi::kMmAnisotropic) dc_.mapMode = mode;
}

void MetafilePlayer::SetWindowExt(QPointF e) {
    // LogicalToImage divides by this extent, so one with a zero side is dropped and the earlier
    // one kept. Negative sides pass, and mirror the axis.
    if (e.x() != 0 && e.y() != 0) dc_.windowExt = e;
}

void MetafilePlayer::SetViewportOrg(QPointF p) {
    if (!setup_.fixedViewport) dc_.viewportOrg = p;
}

void MetafilePlayer::SetViewportExt(QPointF e) {
    if (!setup_.fixedViewport && e.x() != 0 && e.y() != 0) dc_.viewportExt = e;
}

void MetafilePlayer::ScaleWindowExt(double xNum, double xDen, double yNum, double yDen) {
    // Only the divisors are checked here. A zero numerator gives a zero extent, which SetWindowExt
    // then refuses.
    if (xDen == 0 || yDen == 0) return;
    SetWindowExt({dc_.windowExt.x() * xNum / xDen, dc_.windowExt.y() * yNum / yDen});
}

void MetafilePlayer::ScaleViewportExt(double xNum, double xDen, double yNum, double yDen) {
    if (xDen == 0 || yDen == 0) return;
    SetViewportExt({dc_.viewportExt.x() * xNum / xDen, dc_.viewportExt.y() * yNum / yDen});
}

void MetafilePlayer::SetWorldTransform(const QTransform& t) {
    // A refused matrix leaves the earlier world transform in place. The products built by
    // ModifyWorldTransform pass through the same check, so an overflow there is caught too.
    if (Finite(t) && t.isInvertible()) dc_.world = t;
}

void MetafilePlayer::ModifyWorldTransform(const QTransform& t, std::uint32_t mode) {
    switch (mode) {
        case gdi::kMwtIdentity:
            dc_.world = QTransform();
            break;
        case gdi::kMwtLeftMultiply:
            // QTransform applies the left factor first, so here t acts before the present world
            // transform, and in the right multiply after it.
            SetWorldTransform(t * dc_.world);
            break;
        case gdi::kMwtRightMultiply:
            SetWorldTransform(dc_.world * t);
            break;
        case gdi::kMwtSet:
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
        // Widened before the sign is turned, because the negation of the smallest int does not fit
        // in an int.
        const auto back = static_cast<std::size_t>(-static_cast<std::int64_t>(which));
        if (back > saved_.size()) return;
        // With three saves, -1 gives index 2 and -3 gives index 0, while -4 has already been
        // refused.
        index = saved_.size() - back;
    } else if (which > 0) {
        index = static_cast<std::size_t>(which) - 1;
        if (index >= saved_.size()) return;
    } else {
        return;
    }
    dc_ = saved_[index];
    // Drops the restored state along with the saves made after it, so restoring number 1 empties
    // the stack. The copy into dc_ has to come first.
    saved_.resize(index);
}

QTransform MetafilePlayer::LogicalToImage() const {
    double sx = 1, sy = 1;
    QPointF viewportOrg = dc_.viewportOrg;
    QPointF viewportExt = dc_.viewportExt;
    // A fixed viewport is the whole image, whatever origin and extent dc_ holds.
    if (setup_.fixedViewport) {
        viewportOrg = {0, 0};
        viewportExt = {static_cast<double>(image_.width()), static_cast<double>(image_.height())};
    }
    const auto metric = [&](double mmPerUnit) {
        sx = setup_.devicePxPerMmX * mmPerUnit;
        // The y scale is negative because y grows upwards in these modes and downwards in the
        // image. At 4 pixels per millimetre, 0.01 mm per unit gives 0.04 and -0.04.
        sy = -setup_.devicePxPerMmY * mmPerUnit;
    };
    // Under a fixed viewport the metafile's own mode is set aside, and the window is stretched
    // over the image on each axis separately.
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
                // Both axes take the smaller scale but keep their signs, so 2 and -0.5 become 0.5
                // and -0.5.
                const double m = std::min(std::abs(sx), std::abs(sy));
                sx = std::copysign(m, sx);
                sy = std::copysign(m, sy);
            }
            break;
    }
    // Moves the window origin onto the viewport origin. With origins 100 and 10 and a scale of
    // 0.5, the offset is -40, and x = 300 lands on 110.
    const QTransform page(sx, 0, 0, sy, viewportOrg.x() - dc_.windowOrg.x() * sx,
                          viewportOrg.y() - dc_.windowOrg.y() * sy);
    // Applied from left to right: world, then page, then device to image.
    return dc_.world * page * setup_.deviceToImage;
}

QPointF MetafilePlayer::Clamp(QPointF p) const {
    const auto one = [&](double v) {
        // Tested first because std::clamp would hand a NaN back unchanged.
        if (!std::isfinite(v)) return 0.0;
        return std::clamp(v, -clampLimit_, clampLimit_);
    };
    return {one(p.x()), one(p.y())};
}

QPointF MetafilePlayer::Map(QPointF logical) const { return Clamp(LogicalToImage().map(logical)); }

QPainterPath MetafilePlayer::MapPath(const QPainterPath& logical) const {
    QPainterPath mapped = LogicalToImage().map(logical);
    // Curve control points are elements as well, so they are bounded like the end points.
    for (int i = 0; i < mapped.elementCount(); ++i) {
        const QPointF p = Clamp(mapped.elementAt(i));
        mapped.setElementPositionAt(i, p.x(), p.y());
    }
    return mapped;
}

double MetafilePlayer::LineScale() const {
    const QTransform t = LogicalToImage();
    // The root of the determinant is one width factor for both axes: scales of 2 and 8 give 4. The
    // absolute value allows for mirrored mappings, whose determinant is negative.
    const double s = std::sqrt(std::abs(t.m11() * t.m22() - t.m12() * t.m21()));
    return std::isfinite(s) ? s : 1.0;
}

}  // namespace pw
