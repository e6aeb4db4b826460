#include "pictures/DibRle.h"

#include <algorithm>

#include "pictures/Dib.h"

namespace pw {

namespace {

[[noreturn]] void Fail() { throw PictureError(kDibError); }

}  // namespace

// A stream that ends early (no end-of-bitmap escape, or cut inside an escape) is not an error:
// what was decoded is shown and the rest keeps colour 0, as Windows itself does. Encoders (for
// one, ImageMagick's) let runs cover the padding at the end of a stored row, so runs may reach
// the padded row width and what lies past the picture's width is dropped. Runs beyond that, or
// above the top row, are errors: they usually mean the data is not RLE at all.
void DecodeDibRle(ByteView bits, bool nibbles, const std::uint32_t* colours, QImage& image) {
    const std::int64_t width = image.width();
    const std::int64_t height = image.height();
    const std::int64_t bitsPerPixel = nibbles ? 4 : 8;
    const std::int64_t paddedWidth = (width * bitsPerPixel + 31) / 32 * 32 / bitsPerPixel;
    image.fill(colours[0]);

    std::int64_t x = 0;
    std::int64_t y = 0;  // counted from the bottom row
    std::size_t pos = 0;
    const std::size_t size = bits.size();
    auto row = [&]() {
        return reinterpret_cast<std::uint32_t*>(image.scanLine(static_cast<int>(height - 1 - y)));
    };

    while (size - pos >= 2) {
        const unsigned count = bits[pos];
        const unsigned code = bits[pos + 1];
        pos += 2;
        if (count > 0) {
            if (y >= height || x + count > paddedWidth) Fail();
            const std::int64_t shown = std::min<std::int64_t>(count, width - x);
            std::uint32_t* out = shown > 0 ? row() + x : nullptr;
            if (nibbles) {
                const std::uint32_t hi = colours[code >> 4];
                const std::uint32_t lo = colours[code & 0x0F];
                for (std::int64_t i = 0; i < shown; ++i) out[i] = (i & 1) ? lo : hi;
            } else {
                const std::uint32_t colour = colours[code];
                for (std::int64_t i = 0; i < shown; ++i) out[i] = colour;
            }
            x += count;
            continue;
        }
        switch (code) {
            case 0:  // end of line
                x = 0;
                ++y;
                if (y > height) Fail();
                break;
            case 1:  // end of bitmap
                return;
            case 2: {  // delta: move right and up
                if (size - pos < 2) return;
                x += bits[pos];
                y += bits[pos + 1];
                pos += 2;
                if (x > paddedWidth || y > height) Fail();
                break;
            }
            default: {  // absolute run of `code` pixels, padded to a 16-bit boundary
                const std::size_t bytes = nibbles ? (code + 1) / 2 : code;
                if (y >= height || x + code > paddedWidth) Fail();
                const std::size_t available = std::min(size - pos, bytes);
                const std::int64_t inData = std::min<std::int64_t>(
                    code, static_cast<std::int64_t>(nibbles ? available * 2 : available));
                const std::int64_t shown = std::min(inData, width - x);
                std::uint32_t* out = shown > 0 ? row() + x : nullptr;
                for (std::int64_t i = 0; i < shown; ++i) {
                    if (nibbles) {
                        const std::uint8_t b = bits[pos + static_cast<std::size_t>(i / 2)];
                        out[i] = colours[(i & 1) ? (b & 0x0F) : (b >> 4)];
                    } else {
                        out[i] = colours[bits[pos + static_cast<std::size_t>(i)]];
                    }
                }
                if (available < bytes) return;
                x += code;
                pos += bytes + (bytes & 1);
                if (pos > size) return;
                break;
            }
        }
    }
}

}  // namespace pw
