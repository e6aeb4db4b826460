#include "pictures/Readers.h"

namespace pw {

// Not written yet.
QImage ReadBmp(const PictureInput&) { throw PictureError("Bmp reader is not available"); }

}  // namespace pw
