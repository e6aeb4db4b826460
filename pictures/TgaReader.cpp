#include "pictures/Readers.h"

namespace pw {

// Not written yet.
QImage ReadTga(const PictureInput&) { throw PictureError("Tga reader is not available"); }

}  // namespace pw
