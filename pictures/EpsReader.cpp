#include "pictures/Readers.h"

namespace pw {

// Not written yet.
QImage ReadEps(const PictureInput&) { throw PictureError("Eps reader is not available"); }

}  // namespace pw
