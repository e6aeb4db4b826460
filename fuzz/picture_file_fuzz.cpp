// SPDX-License-Identifier: MIT
// Drives the picture loader over every registered extension: the first byte picks the extension.
#include <QImage>

#include "pictures/FormatList.h"
#include "pictures/PictureFile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const auto& formats = pw::PictureFormats();
    const auto& format = formats[data[0] % formats.size()];
    const std::string path = "/nonexistent/fuzz." + std::string(format.extension);
    try {
        (void)pw::DecodePicture(path, pw::ByteView(data + 1, size - 1), QSize(64, 64));
    } catch (const pw::PictureError&) {
    }
    return 0;
}
