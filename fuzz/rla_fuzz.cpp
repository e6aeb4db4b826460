// SPDX-License-Identifier: MIT
// Feeds arbitrary bytes to the RLA reader through the picture loader. Seeds: 8-bit RGB with a
// matte, 16-bit RGB and 8-bit grey, each with an auxiliary channel, written by a small script
// from the documented layout.
#include <QImage>

#include "FuzzFitSize.h"
#include "pictures/PictureFile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        (void)pw::DecodePicture("/nonexistent/fuzz.rla", pw::ByteView(data, size),
                                FuzzFitSize(data, size));
    } catch (const pw::PictureError&) {
    }
    return 0;
}
