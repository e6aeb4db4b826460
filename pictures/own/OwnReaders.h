// SPDX-License-Identifier: MIT
#pragma once
// The raster formats read by code of our own.

#include "pictures/kit/PictureReader.h"

namespace pw {

QImage ReadPnm(const PictureInput& in);       // ppm pgm pbm
QImage ReadTga(const PictureInput& in);       // tga win vst vda icb
QImage ReadPcx(const PictureInput& in);       // pcx pcc scr
QImage ReadSgi(const PictureInput& in);       // sgi rgb rgba bw
QImage ReadPsd(const PictureInput& in);       // psd pdd
QImage ReadRla(const PictureInput& in);       // rla rpf
QImage ReadAutodesk(const PictureInput& in);  // cel pic
QImage ReadPcd(const PictureInput& in);       // pcd
QImage ReadCut(const PictureInput& in);       // cut
QImage ReadPsp(const PictureInput& in);       // psp

}  // namespace pw
