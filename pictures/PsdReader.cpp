#include "pictures/Readers.h"

namespace pw {

// Not written yet.
QImage ReadPsd(const PictureInput&) { throw PictureError("Psd reader is not available"); }

}  // namespace pw
