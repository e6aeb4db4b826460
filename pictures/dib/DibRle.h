// SPDX-License-Identifier: MIT
#pragma once
// Run-length encoded DIB pixels (BI_RLE8 and BI_RLE4), always stored bottom-up.

#include <QImage>
#include <cstdint>

#include "pictures/ByteSource.h"
#include "pictures/PictureReader.h"
#include "pictures/RowReducer.h"

namespace pw {

// Decodes `bits` into `out` (RGB32 rows, bottom-up), looking indices up in `colours` (256
// entries). `nibbles` selects RLE4. Pixels the stream never sets keep colour 0.
// The stream is read forward through a window of the source.
void DecodeDibRle(ByteSource& bits, bool nibbles, const std::uint32_t* colours, RowReducer& out);

}  // namespace pw
