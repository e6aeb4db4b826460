#include "pictures/Readers.h"

namespace pw {

// Not written yet.
QImage ReadWmf(const PictureInput&) { throw PictureError("Wmf reader is not available"); }

}  // namespace pw
