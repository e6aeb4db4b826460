// SPDX-License-Identifier: MIT
// Dr. Halo CUT: a 6-byte header (width, height, a reserved word), then one record per line: a
// little-endian byte count and that many bytes of run-length data. A count byte with the high
// bit set is a run of (count & 0x7f) copies of the next byte, any other non-zero count is that
// many literal bytes, and 0 ends the line. Pixels are 8-bit palette indices; the colours come
// from the .pal file beside the picture, else they are 256 grey levels.

#include <cstring>
#include <string>

#include "pictures/kit/ByteReader.h"
#include "pictures/kit/ByteSource.h"
#include "pictures/kit/RowReducer.h"
#include "pictures/own/CutPalette.h"
#include "pictures/own/OwnReaders.h"

namespace pw {

namespace {

const char kCutError[] = "Dr. Halo image is not valid";

QList<QRgb> GreyLevels() {
    QList<QRgb> grey;
    grey.reserve(256);
    for (int i = 0; i < 256; ++i) grey.append(qRgb(i, i, i));
    return grey;
}

// Decodes one line record into `out` (width bytes, already zeroed): lines that end early keep
// index 0 for the rest, a run past the line's end is an error.
void DecodeLine(ByteView record, std::uint8_t* out, std::size_t width) {
    std::size_t in = 0;
    std::size_t x = 0;
    while (in < record.size()) {
        const std::uint8_t count = record[in++];
        if (count == 0) return;
        const std::size_t length = count & 0x7f;
        if (length > width - x) throw PictureError(kCutError, "cut.line-overflow");
        if (count & 0x80) {
            if (in >= record.size()) throw PictureError(kCutError, "cut.run-value-missing");
            std::memset(out + x, record[in++], length);
        } else {
            if (length > record.size() - in)
                throw PictureError(kCutError, "cut.literal-past-record");
            std::memcpy(out + x, record.data() + in, length);
            in += length;
        }
        x += length;
    }
}

}  // namespace

QImage ReadCut(const PictureInput& in) {
    // Read forward from the file a line record at a time.
    ByteReader reader(*in.source, kCutError, "cut.truncated");
    const std::uint16_t width = reader.u16le();
    const std::uint16_t height = reader.u16le();
    reader.skip(2);
    // Every line costs at least its 2-byte count: reject a lying height before allocating.
    if (reader.remaining() / 2 < height) reader.fail("cut.line-counts-too-few");
    RowReducer image(width, height, QImage::Format_Indexed8, in.fitSize, kCutError,
                     "cut.size-out-of-range");
    const std::optional<QList<QRgb>> palette = LoadHaloPalette(std::string(in.path), in.folder);
    image.setColorTable(palette ? *palette : GreyLevels());
    for (int y = 0; y < height; ++y) {
        std::uint8_t* line = image.row();
        std::memset(line, 0, width);
        const std::uint16_t count = reader.u16le();
        DecodeLine(reader.take(count), line, width);
        image.commit();
    }
    return image.finish();
}

}  // namespace pw
