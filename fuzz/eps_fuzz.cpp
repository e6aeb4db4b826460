// SPDX-License-Identifier: MIT
// The EPS reader over arbitrary bytes: it may only return a picture or throw PictureError.
#include <QImage>

#include "FuzzFitSize.h"
#include "pictures/Readers.h"
#include "pictures/kit/ByteSource.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        pw::MemorySource source(pw::ByteView(data, size));
        (void)pw::ReadEps(pw::PictureInput{&source, "fuzz.eps", FuzzFitSize(data, size)});
    } catch (const pw::PictureError&) {
    }
    return 0;
}
