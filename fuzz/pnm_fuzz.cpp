// SPDX-License-Identifier: MIT
// Drives the reader of portable bitmaps, graymaps and pixmaps over arbitrary bytes.
#include <QImage>

#include "FuzzFitSize.h"
#include "pictures/Readers.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        (void)pw::ReadPnm(
            pw::PictureInput{pw::ByteView(data, size), "fuzz.ppm", FuzzFitSize(data, size)});
    } catch (const pw::PictureError&) {
    }
    return 0;
}
