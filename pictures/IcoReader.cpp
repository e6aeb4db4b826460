#include "pictures/Readers.h"

namespace pw {

// Not written yet.
QImage ReadIco(const PictureInput&) { throw PictureError("Ico reader is not available"); }

}  // namespace pw
