// SPDX-License-Identifier: MIT
// The metafile player's bitmaps: stretched, mirrored, blended and keyed onto the picture.
#include <algorithm>
#include <cmath>
#include <tuple>
#include <utility>

#include "pictures/metafile/MetafilePlayer.h"
#include "pictures/metafile/Records.h"

namespace pw {

namespace {

// The ternary raster operations that combine only source and destination, by their index.
std::optional<QPainter::CompositionMode> BlitMode(std::uint32_t rop) {
    switch (gdi::RopIndex(rop)) {
        case gdi::kRopSrcCopy:
            return QPainter::CompositionMode_SourceOver;
        case gdi::kRopSrcAnd:
            return QPainter::RasterOp_SourceAndDestination;
        case gdi::kRopSrcPaint:
            return QPainter::RasterOp_SourceOrDestination;
        case gdi::kRopSrcInvert:
            return QPainter::RasterOp_SourceXorDestination;
        case gdi::kRopNotSrcCopy:
            return QPainter::RasterOp_NotSource;
        case gdi::kRopSrcErase:
            return QPainter::RasterOp_SourceAndNotDestination;
        case gdi::kRopNotSrcErase:
            return QPainter::RasterOp_NotSourceAndNotDestination;
        case gdi::kRopMergePaint:
            return QPainter::RasterOp_NotSourceOrDestination;
        case gdi::kRopDsna:
            return QPainter::RasterOp_NotSourceAndDestination;
        case gdi::kRopDsxn:
            return QPainter::RasterOp_NotSourceXorDestination;
        case gdi::kRopSdno:
            return QPainter::RasterOp_SourceOrNotDestination;
        case gdi::kRopDsan:
            return QPainter::RasterOp_NotSourceOrNotDestination;
        default:
            return std::nullopt;
    }
}

bool IsPatternOnly(std::uint32_t rop) {
    switch (gdi::RopIndex(rop)) {
        case gdi::kRopBlackness:
        case gdi::kRopWhiteness:
        case gdi::kRopPatCopy:
        case gdi::kRopDstInvert:
        case gdi::kRopPatInvert:
        case gdi::kRopDestination:
            return true;
        default:
            return false;
    }
}

}  // namespace

void MetafilePlayer::DrawBitmapPart(const QImage& bitmap, QRectF source, QRectF dest,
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
    painter_.setRenderHint(QPainter::SmoothPixmapTransform, dc_.stretchMode == gdi::kHalftone);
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
        ChargeUnits(sub.width() * sub.height());  // the bitmap pixels read
        painter_.drawImage(v, part, sub);
        return;
    }
    const QRectF bounds = t.mapRect(dest);
    if (!bounds.isValid() || std::abs(bounds.left()) > clampLimit_ ||
        std::abs(bounds.right()) > clampLimit_ || std::abs(bounds.top()) > clampLimit_ ||
        std::abs(bounds.bottom()) > clampLimit_)
        return;
    Charge(bounds);
    ChargeUnits(double(part.width()) * double(part.height()));
    painter_.setTransform(t);
    painter_.drawImage(dest, part);
}

QSize MetafilePlayer::BitmapFitSize(QSize full, QSizeF source, QSizeF dest) const {
    if (full.isEmpty()) return {};
    const QTransform t = LogicalToImage();
    // The image lengths of the destination's sides, whatever the rotation or shear.
    const double drawnWidth = std::abs(dest.width()) * std::hypot(t.m11(), t.m12());
    const double drawnHeight = std::abs(dest.height()) * std::hypot(t.m21(), t.m22());
    const auto fit = [](int pixels, double sourceExtent, double drawn) {
        const double extent = std::abs(sourceExtent);
        if (!(extent > 0) || !std::isfinite(drawn)) return pixels;
        const double wanted = std::ceil(pixels * (drawn / extent));
        if (!(wanted < pixels)) return pixels;
        return std::max(1, static_cast<int>(wanted));
    };
    QSize size(fit(full.width(), source.width(), drawnWidth),
               fit(full.height(), source.height(), drawnHeight));
    // A bitmap drawn at its own size or larger would be decoded whole, up to the pixel cap (a
    // gigabyte) for a few bytes of file. The picture is the box's size, so no drawing needs more
    // than a dozen times its pixels: beyond that the bitmap is decoded smaller, both sides alike.
    constexpr double kMaxBitmapPixels = double(1 << 22);
    const double pixels = double(size.width()) * double(size.height());
    if (pixels > kMaxBitmapPixels) {
        const double scale = std::sqrt(kMaxBitmapPixels / pixels);
        size = QSize(std::max(1, static_cast<int>(size.width() * scale)),
                     std::max(1, static_cast<int>(size.height() * scale)));
    }
    return size;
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

}  // namespace pw
