// SPDX-License-Identifier: MIT
#include "pictures/dib/DibRle.h"

#include <algorithm>
#include <vector>

#include "pictures/dib/Dib.h"
#include "pictures/kit/SourceWindow.h"

namespace pw {

namespace {

[[noreturn]] void Fail(const char* reason) { throw PictureError(kDibError, reason); }

// The stream moves only forward and up: runs may skip pixels of a row and whole rows (deltas),
// but never return to a row already left. So only the runs of the row being written are held
// (never a row of the declared width, which a tiny file can make huge), and rows the stream
// skips, and those after its end, go out as rows of colour 0.
class RleRows {
  public:
    RleRows(RowReducer& out, std::uint32_t background) : out_(out), background_(background) {}

    void fill(std::int64_t x, std::int64_t count, std::uint32_t colour) {
        if (count <= 0) return;
        if (!runs_.empty()) {
            RowReducer::Run& last = runs_.back();
            if (last.colour == colour && last.x + std::int64_t{last.count} == x) {
                last.count += static_cast<std::uint32_t>(count);
                return;
            }
        }
        runs_.push_back({static_cast<int>(x), static_cast<std::uint32_t>(count), colour});
    }
    // Moves `rows` rows up.
    void up(std::int64_t rows) {
        if (rows <= 0) return;
        out_.commitRuns(runs_, background_);
        runs_.clear();
        out_.commitRuns(runs_, background_, static_cast<std::uint64_t>(rows - 1));
    }
    void finish() {
        if (out_.rowsLeft() > 0) up(out_.rowsLeft());
    }

  private:
    RowReducer& out_;
    std::uint32_t background_;
    std::vector<RowReducer::Run> runs_;
};

// A stream that ends early (no end-of-bitmap escape, or cut inside an escape) is not an error:
// what was decoded is shown and the rest keeps colour 0, as Windows itself does. Encoders (for
// one, ImageMagick's) let runs cover the padding at the end of a stored row, so runs may reach
// the padded row width and what lies past the picture's width is dropped. Runs beyond that, or
// above the top row, are errors: they usually mean the data is not RLE at all.
// RLE24 is RLE8 with a pixel of three bytes (blue, green, red) in place of an index, in runs
// and in absolute runs alike.
void DecodeRuns(SourceWindow& bits, unsigned bitCount, const std::uint32_t* colours,
                std::int64_t width, std::int64_t height, RleRows& rows) {
    const bool nibbles = bitCount == 4;
    const bool triples = bitCount == 24;
    const std::int64_t bitsPerPixel = bitCount;
    const auto direct = [&](std::size_t at) {
        return 0xFF000000u | (std::uint32_t{bits[at + 2]} << 16) |
               (std::uint32_t{bits[at + 1]} << 8) | bits[at];
    };
    const std::int64_t paddedWidth = (width * bitsPerPixel + 31) / 32 * 32 / bitsPerPixel;

    std::int64_t x = 0;
    std::int64_t y = 0;  // counted from the bottom row
    std::size_t pos = 0;
    const std::size_t size = bits.size();

    while (size - pos >= 2) {
        const unsigned count = bits[pos];
        const unsigned code = bits[pos + 1];
        pos += 2;
        if (count > 0) {
            if (y >= height || x + count > paddedWidth) Fail("bmp.rle-run-past-line");
            const std::int64_t shown = std::min<std::int64_t>(count, width - x);
            if (triples) {
                if (size - pos < 2) return;  // cut inside the run's pixel
                rows.fill(x, shown, direct(pos - 1));
                pos += 2;
                x += count;
                continue;
            }
            const std::uint32_t hi = colours[nibbles ? code >> 4 : code];
            const std::uint32_t lo = colours[nibbles ? code & 0x0F : code];
            if (hi == lo) {
                rows.fill(x, shown, hi);
            } else {
                for (std::int64_t i = 0; i < shown; ++i) rows.fill(x + i, 1, (i & 1) ? lo : hi);
            }
            x += count;
            continue;
        }
        switch (code) {
            case 0:  // end of line
                if (y + 1 > height) Fail("bmp.rle-line-end-above-top");
                x = 0;
                rows.up(1);
                ++y;
                break;
            case 1:  // end of bitmap
                return;
            case 2: {  // delta: move right and up
                if (size - pos < 2) return;
                x += bits[pos];
                const std::int64_t dy = bits[pos + 1];
                pos += 2;
                if (x > paddedWidth || y + dy > height) Fail("bmp.rle-delta-past-picture");
                rows.up(dy);
                y += dy;
                break;
            }
            default: {  // absolute run of `code` pixels, padded to a 16-bit boundary
                const std::size_t bytes = nibbles ? (code + 1) / 2 : triples ? code * 3 : code;
                if (y >= height || x + code > paddedWidth) Fail("bmp.rle-absolute-run-past-line");
                const std::size_t available = std::min(size - pos, bytes);
                const std::size_t inDataPixels = nibbles   ? available * 2
                                                 : triples ? available / 3
                                                           : available;
                const std::int64_t inData =
                    std::min<std::int64_t>(code, static_cast<std::int64_t>(inDataPixels));
                const std::int64_t shown = std::min(inData, width - x);
                for (std::int64_t i = 0; i < shown; ++i) {
                    std::uint32_t colour;
                    if (triples) {
                        colour = direct(pos + static_cast<std::size_t>(i) * 3);
                    } else if (nibbles) {
                        const std::uint8_t b = bits[pos + static_cast<std::size_t>(i / 2)];
                        colour = colours[(i & 1) ? (b & 0x0F) : (b >> 4)];
                    } else {
                        colour = colours[bits[pos + static_cast<std::size_t>(i)]];
                    }
                    rows.fill(x + i, 1, colour);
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

}  // namespace

void DecodeDibRle(ByteSource& bits, unsigned bitCount, const std::uint32_t* colours,
                  RowReducer& out) {
    // RLE24 has no colour table: what the stream never sets is black.
    RleRows rows(out, bitCount == 24 ? 0xFF000000u : colours[0]);
    SourceWindow window(bits);
    DecodeRuns(window, bitCount, colours, out.width(), out.height(), rows);
    rows.finish();
}

}  // namespace pw
