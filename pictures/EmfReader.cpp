#include "pictures/Readers.h"

namespace pw {

// Not written yet.
QImage ReadEmf(const PictureInput&) { throw PictureError("Emf reader is not available"); }

}  // namespace pw
