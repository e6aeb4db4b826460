// The TIFF reader over arbitrary bytes: it may only return a picture or throw PictureError.
// The first byte chooses between a full-size decode and one fitted to a small box.
#include <QImage>

#include "pictures/Readers.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const QSize fit = (data[0] & 1) ? QSize(64, 48) : QSize();
    try {
        (void)pw::ReadTiff(pw::PictureInput{pw::ByteView(data + 1, size - 1), "fuzz.tiff", fit});
    } catch (const pw::PictureError&) {
    }
    return 0;
}
