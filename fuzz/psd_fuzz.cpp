// SPDX-License-Identifier: MIT
// Feeds arbitrary bytes to the Photoshop reader through the picture loader. Seeds: four of the
// ImageMagick-written test fixtures (RGB, bitmap, indexed, 16-bit RGBA, all PackBits).
#include <QImage>

#include "FuzzFitSize.h"
#include "pictures/PictureFile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        (void)pw::DecodePicture("/nonexistent/fuzz.psd", pw::ByteView(data, size),
                                FuzzFitSize(data, size));
    } catch (const pw::PictureError&) {
    }
    return 0;
}
