// SPDX-License-Identifier: MIT
// SGI image (IRIS RGB): 1 to 4 channels of 8 or 16 bits, verbatim or run-length encoded rows.
#include <algorithm>
#include <vector>

#include "pictures/kit/ByteReader.h"
#include "pictures/kit/ByteSource.h"
#include "pictures/kit/RowReducer.h"
#include "pictures/own/OwnReaders.h"

namespace pw {

namespace {

const std::string kError = "SGI image is not valid";
constexpr std::size_t kHeaderSize = 512;
constexpr int kMaxChannels = 4;

struct SgiHeader {
    bool rle = false;
    int bytesPerChannel = 1;
    int width = 0;
    int height = 0;
    int channels = 0;  // as stored; only the first four are shown
};

SgiHeader ReadHeader(ByteReader& in) {
    SgiHeader h;
    if (in.u16be() != 474) in.fail("sgi.magic-unknown");
    const int storage = in.u8();
    h.bytesPerChannel = in.u8();
    const int dimension = in.u16be();
    h.width = in.u16be();
    h.height = in.u16be();
    h.channels = in.u16be();
    in.skip(4 + 4 + 4 + 80);  // pixmin, pixmax, dummy, name
    const std::int32_t colourMap = in.i32be();
    in.seek(kHeaderSize);

    if (storage > 1) in.fail("sgi.storage-unknown");
    if (h.bytesPerChannel != 1 && h.bytesPerChannel != 2) in.fail("sgi.sample-size-unsupported");
    h.rle = storage == 1;
    // Only ordinary pictures: the dithered, screen and colour-map variants are refused.
    if (colourMap != 0) in.fail("sgi.colour-map-unsupported");
    switch (dimension) {
        case 1:
            h.height = 1;
            h.channels = 1;
            break;
        case 2:
            h.channels = 1;
            break;
        case 3:
            if (h.channels == 0) in.fail("sgi.no-channels");
            break;
        default:
            in.fail("sgi.dimension-unknown");
    }
    return h;
}

// 16-bit samples scale to 8 bits with rounding (v / 257).
std::uint8_t To8(unsigned v) {
    return static_cast<std::uint8_t>((v + 128 - ((v + 128) >> 8)) >> 8);
}

// One row of one channel, run-length encoded: a control of (count | 0x80) copies count values,
// a control of count repeats the next value, count 0 ends the row.
void DecodeRleRow(const ByteReader& in, std::size_t offset, int bpc, std::uint8_t* out, int width) {
    if (offset >= in.size()) in.fail("sgi.row-offset-past-end");
    // The length table is not trusted (writers get it wrong); the file's end bounds the row, and
    // so does the longest a row can be (a control and one value for each pixel, then the end).
    const std::size_t step = bpc;
    const ByteView data =
        in.at(offset, std::min(in.size() - offset, (2 * std::size_t(width) + 1) * step));
    std::size_t pos = 0;
    int x = 0;
    for (;;) {
        if (data.size() - pos < step) in.fail("sgi.row-control-truncated");
        const unsigned control = data[pos + step - 1];  // a 16-bit control keeps it low
        pos += step;
        const auto count = static_cast<int>(control & 0x7f);
        if (count == 0) break;
        if (count > width - x) in.fail("sgi.run-past-row");
        const std::size_t bytes = (control & 0x80) ? count * step : step;
        if (data.size() - pos < bytes) in.fail("sgi.row-values-truncated");
        const std::uint8_t* src = data.data() + pos;
        pos += bytes;
        if (control & 0x80) {
            if (bpc == 1) {
                std::copy(src, src + count, out + x);
            } else {
                for (int i = 0; i < count; ++i)
                    out[x + i] = To8((src[2 * std::size_t(i)] << 8) | src[2 * std::size_t(i) + 1]);
            }
        } else {
            std::fill(out + x, out + x + count, bpc == 1 ? src[0] : To8((src[0] << 8) | src[1]));
        }
        x += count;
    }
    if (x != width) in.fail("sgi.row-short");
}

}  // namespace

QImage ReadSgi(const PictureInput& input) {
    // Rows are read by range: through the offset table when run-length encoded, else at their
    // fixed places.
    ByteReader in(*input.source, kError, "sgi.truncated");
    const SgiHeader h = ReadHeader(in);
    CheckPictureSize(h.width, h.height, kError, "sgi.size-out-of-range");
    const int width = h.width;
    const int height = h.height;
    const int bpc = h.bytesPerChannel;
    const int shown = std::min(h.channels, kMaxChannels);

    std::vector<std::uint32_t> starts;
    const std::size_t rowsInFile = std::size_t(height) * h.channels;
    if (h.rle) {
        // The offset table is read whole before anything else is allocated.
        ByteReader table(in.at(kHeaderSize, rowsInFile * 4), kError, "sgi.truncated");
        starts.resize(std::size_t(height) * shown);
        for (std::size_t i = 0; i < starts.size(); ++i) starts[i] = table.u32be();
    } else {
        const std::size_t rowBytes = std::size_t(width) * bpc;
        if ((in.size() - kHeaderSize) / rowBytes < rowsInFile) in.fail("sgi.raster-too-short");
    }

    const QImage::Format format = shown == 1   ? QImage::Format_Grayscale8
                                  : shown == 3 ? QImage::Format_RGB32
                                               : QImage::Format_ARGB32;
    // Rows are stored bottom-up, each channel as its own plane; every plane's row y is found
    // through the offset table or at its fixed place, so one row of each is read at a time.
    RowReducer image(width, height, format, input.fitSize, kError, "sgi.too-large",
                     RowOrder::BottomUp);

    std::vector<std::uint8_t> rows(std::size_t(width) * shown);
    for (int y = 0; y < height; ++y) {
        for (int c = 0; c < shown; ++c) {
            std::uint8_t* row = rows.data() + std::size_t(c) * width;
            const std::size_t index = std::size_t(c) * height + y;
            if (h.rle) {
                DecodeRleRow(in, starts[index], bpc, row, width);
            } else {
                const std::size_t rowBytes = std::size_t(width) * bpc;
                const std::uint8_t* src = in.at(kHeaderSize + index * rowBytes, rowBytes).data();
                if (bpc == 1) {
                    std::copy(src, src + width, row);
                } else {
                    for (int x = 0; x < width; ++x)
                        row[x] = To8((src[2 * std::size_t(x)] << 8) | src[2 * std::size_t(x) + 1]);
                }
            }
        }
        std::uint8_t* line = image.row();
        const std::uint8_t* r = rows.data();
        auto* out = reinterpret_cast<QRgb*>(line);
        const std::uint8_t* g = r + width;
        const std::uint8_t* b = g + width;
        if (shown == 1) {
            std::copy(r, r + width, line);
        } else if (shown == 2) {
            for (int x = 0; x < width; ++x) out[x] = qRgba(r[x], r[x], r[x], g[x]);
        } else if (shown == 3) {
            for (int x = 0; x < width; ++x) out[x] = qRgb(r[x], g[x], b[x]);
        } else {
            const std::uint8_t* a = b + width;
            for (int x = 0; x < width; ++x) out[x] = qRgba(r[x], g[x], b[x], a[x]);
        }
        image.commit();
    }
    return image.finish();
}

}  // namespace pw
