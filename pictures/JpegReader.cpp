#include "pictures/Readers.h"

namespace pw {

// Not written yet.
QImage ReadJpeg(const PictureInput&) { throw PictureError("Jpeg reader is not available"); }

}  // namespace pw
