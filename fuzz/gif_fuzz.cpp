// SPDX-License-Identifier: MIT
// The GIF reader over arbitrary bytes: it may only return a picture or throw PictureError.
#include <QImage>

#include "FuzzFitSize.h"
#include "pictures/Readers.h"
#include "pictures/kit/ByteSource.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        pw::MemorySource source(pw::ByteView(data, size));
        (void)pw::ReadGif(pw::PictureInput{&source, "fuzz.gif", FuzzFitSize(data, size)});
    } catch (const pw::PictureError&) {
    }
    return 0;
}
