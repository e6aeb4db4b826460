#include "pictures/Dib.h"

namespace pw {

// Not written yet.
QImage DecodeDib(ByteView, ByteView) { throw PictureError("Bitmap image is not valid"); }
QImage DecodePackedDib(ByteView) { throw PictureError("Bitmap image is not valid"); }

}  // namespace pw
