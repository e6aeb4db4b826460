// SPDX-License-Identifier: MIT
// The metafile player's clip region, in image pixels.
#include <cmath>

#include "pictures/metafile/MetafilePlayer.h"

namespace pw {

namespace {

// Covers the half-open range [begin, end) of the list, so an empty range gives an empty region.
QRegion UnionOf(const std::vector<QRect>& rects, std::size_t begin, std::size_t end) {
    // Halving keeps the union of many rectangles near n log n instead of quadratic.
    if (end - begin == 0) return {};
    if (end - begin == 1) return QRegion(rects[begin]);
    // Five rectangles split into two and three, and the recursion ends at single ones.
    const std::size_t mid = begin + (end - begin) / 2;
    return UnionOf(rects, begin, mid) | UnionOf(rects, mid, end);
}

}  // namespace

// Curves are flattened to polygons and their points rounded to whole pixels, because a region
// holds only integer coordinates.
QRegion MetafilePlayer::RegionOf(const QPainterPath& imagePath, Qt::FillRule rule) const {
    QRegion region;
    for (const QPolygonF& polygon : imagePath.toFillPolygons())
        region |= QRegion(polygon.toPolygon(), rule);
    return region;
}

// With no clip set, the whole picture is the base, so a first exclusion leaves the picture minus
// the region. An unknown mode keeps the clip as it was.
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

// The box goes through the mapping as a path, so under a rotation the clip is the turned shape and
// not its bounding box.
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
    // Subtracting the mapped origin cancels the translation and leaves only the scaled and turned
    // offset.
    const QPointF d = Map(logicalOffset) - Map({0, 0});
    dc_.clip->translate(static_cast<int>(std::lround(d.x())), static_cast<int>(std::lround(d.y())));
}

void MetafilePlayer::SelectClipRegion(const std::vector<QRectF>& deviceRects, int mode) {
    // Copying an empty list removes the clip. In the other modes an empty list counts as an empty
    // region, so an intersection with it leaves an empty clip.
    if (deviceRects.empty() && mode == gdi::kRgnCopy) {
        dc_.clip.reset();
        return;
    }
    std::vector<QRect> rects;
    rects.reserve(deviceRects.size());
    for (const QRectF& r : deviceRects) {
        const QRectF mapped = setup_.deviceToImage.mapRect(r.normalized());
        // Clamped before toAlignedRect() turns the corners into integers, which widens outwards to
        // whole pixels.
        const QPointF a = Clamp(mapped.topLeft()), b = Clamp(mapped.bottomRight());
        rects.push_back(QRectF(a, b).toAlignedRect());
    }
    CombineClip(UnionOf(rects, 0, rects.size()), mode);
}

// An empty region here sets an empty clip, which is not the same as having none.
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
