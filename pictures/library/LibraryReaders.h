// SPDX-License-Identifier: MIT
#pragma once
// The readers over a decoding library: JPEG, GIF, PNG, TIFF and EPS previews.

#include "pictures/kit/PictureReader.h"

namespace pw {

QImage ReadJpeg(const PictureInput& in);  // jpg jpeg jpe jfif
QImage ReadGif(const PictureInput& in);   // gif
QImage ReadPng(const PictureInput& in);   // png
QImage ReadTiff(const PictureInput& in);  // tif tiff fax
QImage ReadEps(const PictureInput& in);   // eps

}  // namespace pw
