// SPDX-License-Identifier: MIT
// Feeds arbitrary bytes to the cut reader: it must throw PictureError or return, nothing else.
#include "FuzzFitSize.h"
#include "pictures/Readers.h"
#include "pictures/kit/ByteSource.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        pw::MemorySource source(pw::ByteView(data, size));
        (void)pw::ReadCut(
            pw::PictureInput{&source, "/nonexistent/fuzz.cut", FuzzFitSize(data, size)});
    } catch (const pw::PictureError&) {
    }
    return 0;
}
