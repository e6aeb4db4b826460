// SPDX-License-Identifier: MIT
// Feeds arbitrary bytes to the Autodesk Animator reader through the picture loader. Seeds: an
// original Animator picture, an Animator Pro picture and an Animator Pro cel (a flic), written
// by a small script from the documented layouts.
#include <QImage>

#include "FuzzFitSize.h"
#include "pictures/PictureFile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        (void)pw::DecodePicture("/nonexistent/fuzz.pic", pw::ByteView(data, size),
                                FuzzFitSize(data, size));
    } catch (const pw::PictureError&) {
    }
    return 0;
}
