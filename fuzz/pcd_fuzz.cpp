// SPDX-License-Identifier: MIT
// Feeds bytes to the Photo CD reader. The base image needs a file of 786432 bytes, more than a
// fuzzer grows, so an input whose first byte is odd is widened to that size: its second byte
// becomes the attributes byte and the rest is repeated over the picture data, with or without
// the "PCD_IPI" mark. Other inputs go in as they are.
#include <cstring>
#include <vector>

#include "FuzzFitSize.h"
#include "pictures/Readers.h"
#include "pictures/kit/ByteSource.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::uint8_t> wide;
    pw::ByteView bytes(data, size);
    if (size >= 3 && (data[0] & 1)) {
        wide.assign(0x30000 + 768 * 512 * 3 / 2, 0);
        if (data[0] & 2) std::memcpy(wide.data() + 0x800, "PCD_IPI", 7);
        wide[0x0e02] = data[1];
        for (std::size_t i = 0x30000, j = 2; i < wide.size(); ++i, j = j + 1 < size ? j + 1 : 2)
            wide[i] = data[j];
        if (data[0] & 4) wide.resize(wide.size() - data[2] - 1);  // one short of the base image
        bytes = pw::ByteView(wide.data(), wide.size());
    }
    try {
        pw::MemorySource source(bytes);
        (void)pw::ReadPcd(
            pw::PictureInput{&source, "/nonexistent/fuzz.pcd", FuzzFitSize(data, size)});
    } catch (const pw::PictureError&) {
    }
    return 0;
}
