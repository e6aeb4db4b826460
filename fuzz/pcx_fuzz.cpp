// Feeds arbitrary bytes to the PCX reader: any input must end in a picture or a PictureError.
#include <QImage>

#include "pictures/Readers.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        (void)pw::ReadPcx(pw::PictureInput{pw::ByteView(data, size), "fuzz.pcx", {}});
    } catch (const pw::PictureError&) {
    }
    return 0;
}
