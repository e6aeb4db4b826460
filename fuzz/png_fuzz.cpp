// SPDX-License-Identifier: MIT
// The PNG reader over arbitrary bytes: it may only return a picture or throw PictureError.
#include <QImage>

#include "FuzzFitSize.h"
#include "pictures/Readers.h"
#include "pictures/kit/ByteSource.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        pw::MemorySource source(pw::ByteView(data, size));
        (void)pw::ReadPng(pw::PictureInput{&source, "fuzz.png", FuzzFitSize(data, size)});
    } catch (const pw::PictureError&) {
    }
    return 0;
}
