#include "pictures/Readers.h"

namespace pw {

// Not written yet.
QImage ReadPsp(const PictureInput&) { throw PictureError("Psp reader is not available"); }

}  // namespace pw
