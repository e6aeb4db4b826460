#include "pictures/Readers.h"

namespace pw {

// Not written yet.
QImage ReadCut(const PictureInput&) { throw PictureError("Cut reader is not available"); }

}  // namespace pw
