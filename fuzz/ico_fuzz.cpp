// SPDX-License-Identifier: MIT
// Drives the reader of Windows icons over arbitrary bytes.
#include <QImage>

#include "FuzzFitSize.h"
#include "pictures/Readers.h"
#include "pictures/kit/ByteSource.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        pw::MemorySource source(pw::ByteView(data, size));
        (void)pw::ReadIco(pw::PictureInput{&source, "fuzz.ico", FuzzFitSize(data, size)});
    } catch (const pw::PictureError&) {
    }
    return 0;
}
