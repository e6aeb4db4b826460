#include "pictures/Readers.h"

namespace pw {

// Not written yet.
QImage ReadPnm(const PictureInput&) { throw PictureError("Pnm reader is not available"); }

}  // namespace pw
