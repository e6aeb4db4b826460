// SPDX-License-Identifier: MIT
#pragma once
// Bitmaps inside metafile records, decoded by the shared DIB decoder. A record's colour table
// may hold palette indices instead of colours; those are looked up in the selected palette.

#include <QImage>
#include <QRectF>
#include <cstdint>

#include "pictures/kit/PictureReader.h"
#include "pictures/metafile/MetafileObjects.h"

namespace pw {

inline constexpr std::uint32_t kDibRgbColors = 0, kDibPalColors = 1;

// A bitmap is decoded at the scale it is drawn (see MetafilePlayer::BitmapFitSize), so `image`
// may be smaller than the size its header declares; records name their source rectangles in
// the declared size's pixels, which ImageRect and DibSource bring to the image's.
struct MetafileBitmap {
    QImage image;  // null when the bitmap cannot be decoded
    bool bottomUp = false;
    int bitCount = 0;
    QSize fullSize;  // as the header declares it

    // A rectangle in the declared size's pixels (top-left origin), in the image's pixels.
    QRectF ImageRect(QRectF full) const;
    // The same for a DIB record's source rectangle, which counts rows from the bottom of a
    // bottom-up DIB.
    QRectF DibSource(QPointF at, QSizeF size) const;
};

// The width and height the DIB header at the start of `info` declares; empty when it cannot be
// read.
QSize MetafileDibSize(ByteView info);

// A DIB whose header and colour table are `info` and whose bits are `bits`, reduced when it is
// much larger than `fitSize` (see RowReducer).
MetafileBitmap DecodeMetafileDib(ByteView info, ByteView bits, std::uint32_t usage,
                                 const MetaPalette& palette, QSize fitSize = {});

// A packed DIB: header, colour table and bits back to back.
MetafileBitmap DecodeMetafilePackedDib(ByteView packed, std::uint32_t usage,
                                       const MetaPalette& palette, QSize fitSize = {});

// The same DIB with only `scans` rows (SetDIBitsToDevice may carry fewer rows than the
// header names): a copy of `info` with its height changed, or empty when it cannot be done.
std::vector<std::uint8_t> DibInfoWithRows(ByteView info, std::uint32_t scans);

}  // namespace pw
