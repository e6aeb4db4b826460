#include "pictures/Readers.h"

namespace pw {

// Not written yet.
QImage ReadPcx(const PictureInput&) { throw PictureError("Pcx reader is not available"); }

}  // namespace pw
