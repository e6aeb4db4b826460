// SPDX-License-Identifier: MIT
#pragma once
// The eight orientations that TIFF (tag 274) and EXIF (the same tag, in a JPEG's APP1) give a
// stored raster: where its first row and first column belong on the picture as it is meant to
// be seen. 1 is "as stored"; 5 to 8 swap rows and columns.

#include <QImage>

#include "pictures/PictureReader.h"

namespace pw {

// The picture turned upright. Any value outside 1 to 8 counts as 1.
QImage OrientPicture(QImage stored, int orientation);

// The orientation an EXIF block gives (the APP1 payload, starting with "Exif\0\0"), or 1 when
// the block is missing, damaged or says nothing usable: a broken EXIF block never costs the
// picture.
int ExifOrientation(ByteView app1);

}  // namespace pw
