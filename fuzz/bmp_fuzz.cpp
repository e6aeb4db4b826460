// SPDX-License-Identifier: MIT
// Drives the reader of Windows bitmaps (with or without the file header) over arbitrary bytes.
#include <QImage>

#include "FuzzFitSize.h"
#include "pictures/Readers.h"
#include "pictures/kit/ByteSource.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        pw::MemorySource source(pw::ByteView(data, size));
        (void)pw::ReadBmp(pw::PictureInput{&source, "fuzz.bmp", FuzzFitSize(data, size)});
    } catch (const pw::PictureError&) {
    }
    return 0;
}
