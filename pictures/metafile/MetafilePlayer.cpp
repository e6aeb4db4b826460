// SPDX-License-Identifier: MIT
// The image a metafile is played onto, and the player's life around its painter.
#include "pictures/metafile/MetafilePlayer.h"

#include <algorithm>
#include <cmath>

#include "pictures/metafile/MetafileRefusal.h"

namespace pw {

QImage NewMetafileImage(double widthPx, double heightPx, QSize fit, ImageRefusals refusals,
                        double* scale) {
    if (!std::isfinite(widthPx) || !std::isfinite(heightPx) || widthPx <= 0 || heightPx <= 0)
        RefuseMetafile(refusals.sizeNotPositive);
    widthPx = std::max(widthPx, 1.0);
    heightPx = std::max(heightPx, 1.0);
    // A drawing is played at the box's scale, larger or smaller than its own, as a vector
    // drawing is drawn into its destination: clip art and icons with a small frame come out
    // crisp instead of drawn small and stretched. The scale covers the box on both sides, as
    // the box stretches each on its own.
    double s = 1;
    if (fit.width() > 0 && fit.height() > 0)
        s = std::max(fit.width() / widthPx, fit.height() / heightPx);
    // A header may claim a picture kilometres wide; the longer side is held at this many
    // pixels and the drawing scaled down with it, so the image stays within reason.
    constexpr double kMaxSide = 16384;
    s = std::min(s, kMaxSide / std::max(widthPx, heightPx));
    const auto w = static_cast<std::uint64_t>(std::max(1.0, std::round(widthPx * s)));
    const auto h = static_cast<std::uint64_t>(std::max(1.0, std::round(heightPx * s)));
    // White, not transparent: metafiles are clip art and charts drawn for a white page, and
    // the drawing programs that made them show them on white; areas they leave unpainted are
    // paper, not holes.
    QImage image = NamingRefusal(
        refusals.tooLarge, [&] { return NewPicture(w, h, QImage::Format_RGB32, kMetafileError); });
    image.fill(Qt::white);
    *scale = s;
    return image;
}

MetafilePlayer::MetafilePlayer(QImage& image, Setup setup)
    : image_(image), setup_(setup), objects_(setup_.objectSlots) {
    // Coordinates far outside the picture are pulled in to this distance: QPainter's stroker
    // and dasher work in proportion to the length they are given, and a lying file can place
    // points at two billion. Far enough out that what shows inside is all but unchanged.
    clampLimit_ = 16.0 * std::max(image_.width(), image_.height()) + 4096;
    if (objects_.size() > kMaxObjects) objects_.resize(kMaxObjects);
    painter_.begin(&image_);
}

MetafilePlayer::~MetafilePlayer() { painter_.end(); }

}  // namespace pw
