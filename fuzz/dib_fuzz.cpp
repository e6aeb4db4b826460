// SPDX-License-Identifier: MIT
// Drives the packed-DIB decoder that metafile records use: header, colour table and bits.
#include <QImage>

#include "FuzzFitSize.h"
#include "pictures/dib/Dib.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        (void)pw::DecodePackedDib(pw::ByteView(data, size), FuzzFitSize(data, size));
    } catch (const pw::PictureError&) {
    }
    return 0;
}
