// SPDX-License-Identifier: MIT
// The JPEG reader over arbitrary bytes: it may only return a picture or throw PictureError.
#include <QImage>

#include "FuzzFitSize.h"
#include "pictures/Readers.h"
#include "pictures/kit/ByteSource.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        pw::MemorySource source(pw::ByteView(data, size));
        (void)pw::ReadJpeg(pw::PictureInput{&source, "fuzz.jpeg", FuzzFitSize(data, size)});
    } catch (const pw::PictureError&) {
    }
    return 0;
}
