#include "pictures/Readers.h"

namespace pw {

// Not written yet.
QImage ReadPcd(const PictureInput&) { throw PictureError("Pcd reader is not available"); }

}  // namespace pw
