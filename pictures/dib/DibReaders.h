// SPDX-License-Identifier: MIT
#pragma once
// The readers of the bitmap family: Windows bitmaps and icons.

#include "pictures/kit/PictureReader.h"

namespace pw {

QImage ReadBmp(const PictureInput& in);  // bmp dib rle
QImage ReadIco(const PictureInput& in);  // ico

}  // namespace pw
