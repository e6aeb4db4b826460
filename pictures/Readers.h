// SPDX-License-Identifier: MIT
#pragma once
// Every reader of the picture format list. Each lives in its own file, in the folder of its
// family: dib/ (bitmaps and icons), library/ (readers over a decoding library), own/ (the other
// raster formats, read by code of our own) and metafile/ (WMF and EMF).

#include "pictures/PictureReader.h"

namespace pw {

QImage ReadBmp(const PictureInput& in);       // bmp dib rle
QImage ReadIco(const PictureInput& in);       // ico
QImage ReadJpeg(const PictureInput& in);      // jpg jpeg jpe jfif
QImage ReadGif(const PictureInput& in);       // gif
QImage ReadPng(const PictureInput& in);       // png
QImage ReadTiff(const PictureInput& in);      // tif tiff fax
QImage ReadEps(const PictureInput& in);       // eps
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
QImage ReadWmf(const PictureInput& in);       // wmf
QImage ReadEmf(const PictureInput& in);       // emf

}  // namespace pw
