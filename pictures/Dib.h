#pragma once
// Device-independent bitmap decoding, shared by the bitmap and icon readers and the metafile
// player, so there is one copy of it.

#include "pictures/PictureReader.h"

namespace pw {

// A DIB whose header (BITMAPCOREHEADER or BITMAPINFOHEADER up to V5) and colour table are in
// `info` and whose pixel bits are in `bits`. Throws PictureError("Bitmap image is not valid").
QImage DecodeDib(ByteView info, ByteView bits);

// A packed DIB: header, colour table and bits back to back (a .dib without its file header,
// a metafile's DIB record).
QImage DecodePackedDib(ByteView packed);

}  // namespace pw
