#include "pictures/Readers.h"

namespace pw {

// Not written yet.
QImage ReadSgi(const PictureInput&) { throw PictureError("Sgi reader is not available"); }

}  // namespace pw
