// SPDX-License-Identifier: MIT
// The metafile player's paths: figures gathered between BeginPath and EndPath, then filled,
// stroked or made the clip.
#include <utility>

#include "pictures/metafile/MetafilePlayer.h"

namespace pw {

// Collects figures in dc_.path while inPath is set, then fills them, strokes them or makes them
// the clip. Each of those uses clears inPath before it draws or clips, and moves the path out, so
// a path serves once.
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
        // The next figure has to begin with its own move.
        dc_.pathNeedsMove = true;
    }
}

void MetafilePlayer::FillPath() {
    dc_.inPath = false;
    QPainterPath path = std::exchange(dc_.path, QPainterPath());
    // Closes a last figure left open; StrokePath leaves it open.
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
    // An empty path is still passed on to the clip.
    const QPainterPath path = std::exchange(dc_.path, QPainterPath());
    CombineClip(
        RegionOf(path, dc_.polyFillMode == gdi::kWinding ? Qt::WindingFill : Qt::OddEvenFill),
        mode);
}

}  // namespace pw
