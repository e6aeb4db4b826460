#include "pictures/Readers.h"

namespace pw {

// Not written yet.
QImage ReadRla(const PictureInput&) { throw PictureError("Rla reader is not available"); }

}  // namespace pw
