#include "pictures/Readers.h"

namespace pw {

// Not written yet.
QImage ReadTiff(const PictureInput&) { throw PictureError("Tiff reader is not available"); }

}  // namespace pw
