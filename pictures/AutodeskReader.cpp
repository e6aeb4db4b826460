#include "pictures/Readers.h"

namespace pw {

// Not written yet.
QImage ReadAutodesk(const PictureInput&) { throw PictureError("Autodesk reader is not available"); }

}  // namespace pw
