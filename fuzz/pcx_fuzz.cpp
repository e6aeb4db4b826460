// SPDX-License-Identifier: MIT
// Feeds arbitrary bytes to the PCX reader: any input must end in a picture or a PictureError.
#include <QImage>

#include "FuzzFitSize.h"
#include "pictures/Readers.h"
#include "pictures/kit/ByteSource.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        pw::MemorySource source(pw::ByteView(data, size));
        (void)pw::ReadPcx(pw::PictureInput{&source, "fuzz.pcx", FuzzFitSize(data, size)});
    } catch (const pw::PictureError&) {
    }
    return 0;
}
