// SPDX-License-Identifier: MIT
// Feeds arbitrary bytes to the psp reader: it must throw PictureError or return, nothing else.
#include "FuzzFitSize.h"
#include "pictures/Readers.h"
#include "pictures/kit/ByteSource.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        pw::MemorySource source(pw::ByteView(data, size));
        (void)pw::ReadPsp(
            pw::PictureInput{&source, "/nonexistent/fuzz.psp", FuzzFitSize(data, size)});
    } catch (const pw::PictureError&) {
    }
    return 0;
}
