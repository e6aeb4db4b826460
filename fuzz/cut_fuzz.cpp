// SPDX-License-Identifier: MIT
// Feeds arbitrary bytes to the cut reader: it must throw PictureError or return, nothing else.
#include "FuzzFitSize.h"
#include "pictures/Readers.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        (void)pw::ReadCut(pw::PictureInput{pw::ByteView(data, size), "/nonexistent/fuzz.cut",
                                           FuzzFitSize(data, size)});
    } catch (const pw::PictureError&) {
    }
    return 0;
}
