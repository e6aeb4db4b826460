#include "pictures/Readers.h"

namespace pw {

// Not written yet.
QImage ReadGif(const PictureInput&) { throw PictureError("Gif reader is not available"); }

}  // namespace pw
