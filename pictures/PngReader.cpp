#include "pictures/Readers.h"

namespace pw {

// Not written yet.
QImage ReadPng(const PictureInput&) { throw PictureError("Png reader is not available"); }

}  // namespace pw
