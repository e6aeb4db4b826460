// SPDX-License-Identifier: MIT
#pragma once
// Run-length encoded DIB pixels (BI_RLE8, BI_RLE4, and OS/2's RLE24), always stored bottom-up.

#include <QImage>
#include <cstdint>

#include "pictures/kit/ByteSource.h"
#include "pictures/kit/PictureReader.h"
#include "pictures/kit/RowReducer.h"

namespace pw {

// Decodes `bits` into `out` (RGB32 rows, bottom-up), looking indices up in `colours` (256
// entries). `bitCount` is 4 (RLE4), 8 (RLE8) or 24 (RLE24, whose runs hold blue, green, red
// instead of an index). Pixels the stream never sets keep colour 0.
// The stream is read forward through a window of the source.
void DecodeDibRle(ByteSource& bits, unsigned bitCount, const std::uint32_t* colours,
                  RowReducer& out);

}  // namespace pw
