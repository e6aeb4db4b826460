#pragma once
// Bitmaps inside metafile records, decoded by the shared DIB decoder. A record's colour table
// may hold palette indices instead of colours; those are looked up in the selected palette.

#include <QImage>
#include <cstdint>

#include "pictures/PictureReader.h"
#include "pictures/metafile/MetafileObjects.h"

namespace pw {

inline constexpr std::uint32_t kDibPalColors = 1;

struct MetafileBitmap {
    QImage image;  // null when the bitmap cannot be decoded
    bool bottomUp = false;
    int bitCount = 0;
};

// A DIB whose header and colour table are `info` and whose bits are `bits`.
MetafileBitmap DecodeMetafileDib(ByteView info, ByteView bits, std::uint32_t usage,
                                 const MetaPalette& palette);

// A packed DIB: header, colour table and bits back to back.
MetafileBitmap DecodeMetafilePackedDib(ByteView packed, std::uint32_t usage,
                                       const MetaPalette& palette);

// The same DIB with only `scans` rows (SetDIBitsToDevice may carry fewer rows than the
// header names): a copy of `info` with its height changed, or empty when it cannot be done.
std::vector<std::uint8_t> DibInfoWithRows(ByteView info, std::uint32_t scans);

}  // namespace pw
