// SPDX-License-Identifier: MIT
// Wavefront RLA (and 3ds Max's RPF, which extends it with auxiliary channels we skip): a
// 740-byte big-endian header, a table of scanline offsets, then per scanline every channel as
// its own run-length record.
//
// Choices where the format's public descriptions leave room, shared with ImageMagick's and
// OpenImageIO's readers:
// - The pixels cover the active window, so that is the picture's size; the full window only
//   frames it for compositing.
// - Scanline 0 is the bottom line.
// - A sample wider than 8 bits is run-length coded byte-planar: all the most significant
//   bytes of the line first, then the next ones.
// - The first matte channel is shown as straight alpha.

#include <cstring>
#include <vector>

#include "pictures/kit/ByteReader.h"
#include "pictures/kit/ByteSource.h"
#include "pictures/kit/RowReducer.h"
#include "pictures/own/OwnReaders.h"

namespace pw {
namespace {

const char* const kInvalid = "RLA image is not valid";
const char* const kUnsupported = "RLA image uses a channel format that is not supported";

constexpr std::size_t kHeaderSize = 740;
constexpr std::int16_t kFloatType = 4;

struct ChannelGroup {
    int count = 0;
    int bytes = 0;  // per sample
    int bits = 0;
};

struct Header {
    std::size_t width = 0;
    std::size_t height = 0;
    ChannelGroup colour;
    ChannelGroup matte;
};

// Old files leave the bit count at 0 for 8-bit data.
ChannelGroup MakeGroup(int count, std::int16_t type, std::int16_t bits) {
    if (type == kFloatType) throw PictureError(kUnsupported, "rla.float-samples");
    if (bits < 0 || bits > 32) throw PictureError(kUnsupported, "rla.sample-bits-unsupported");
    ChannelGroup g;
    g.count = count;
    g.bits = bits == 0 ? 8 : bits;
    g.bytes = (g.bits + 7) / 8;
    return g;
}

Header ReadHeader(const ByteReader& file) {
    ByteReader in(file.at(0, kHeaderSize), kInvalid, "rla.truncated");
    in.skip(8);  // full window
    const int left = in.i16be();
    const int right = in.i16be();
    const int bottom = in.i16be();
    const int top = in.i16be();
    in.skip(2);  // frame number
    const std::int16_t colourType = in.i16be();
    const int colourCount = in.i16be();
    const int matteCount = in.i16be();
    in.seek(658);
    const std::int16_t colourBits = in.i16be();
    const std::int16_t matteType = in.i16be();
    const std::int16_t matteBits = in.i16be();

    if (right < left || top < bottom) in.fail("rla.window-inverted");
    Header h;
    h.width = static_cast<std::size_t>(right - left) + 1;
    h.height = static_cast<std::size_t>(top - bottom) + 1;
    CheckPictureSize(h.width, h.height, kInvalid, "rla.size-out-of-range");
    if (colourCount != 1 && colourCount < 3)
        throw PictureError(kUnsupported, "rla.colour-channels-unsupported");
    if (matteCount < 0) in.fail("rla.matte-count-negative");
    h.colour = MakeGroup(colourCount, colourType, colourBits);
    if (matteCount > 0) h.matte = MakeGroup(1, matteType, matteBits);
    return h;
}

// One channel record of a scanline: a 16-bit length, then signed counts: n >= 0 repeats the
// next byte n + 1 times, n < 0 copies the next -n bytes. The record must fill `out` exactly.
void DecodeChannel(ByteReader& line, std::vector<std::uint8_t>& out) {
    const ByteView record = line.take(line.u16be());
    const std::size_t size = out.size();
    std::size_t i = 0;
    std::size_t o = 0;
    while (o < size) {
        if (i >= record.size()) throw PictureError(kInvalid, "rla.record-short");
        // NOLINTNEXTLINE(bugprone-signed-char-misuse): the count is signed by the format.
        const int count = static_cast<std::int8_t>(record[i++]);
        if (count >= 0) {
            const std::size_t run = static_cast<std::size_t>(count) + 1;
            if (i >= record.size()) throw PictureError(kInvalid, "rla.run-value-missing");
            if (run > size - o) throw PictureError(kInvalid, "rla.run-past-line");
            std::memset(out.data() + o, record[i++], run);
            o += run;
        } else {
            const std::size_t run = static_cast<std::size_t>(-count);
            if (run > record.size() - i) throw PictureError(kInvalid, "rla.literal-past-record");
            if (run > size - o) throw PictureError(kInvalid, "rla.literal-past-line");
            std::memcpy(out.data() + o, record.data() + i, run);
            i += run;
            o += run;
        }
    }
}

// Brings a decoded channel to 8 bits in place (the first `width` bytes).
void NarrowChannel(std::vector<std::uint8_t>& plane, const ChannelGroup& g, std::size_t width) {
    if (g.bits == 8) return;
    const std::uint64_t max = (std::uint64_t{1} << g.bits) - 1;
    for (std::size_t x = 0; x < width; ++x) {
        std::uint64_t v = 0;
        for (int b = 0; b < g.bytes; ++b) v = (v << 8) | plane[b * width + x];
        if (v > max) v = max;
        plane[x] = static_cast<std::uint8_t>((v * 255 + max / 2) / max);
    }
}

}  // namespace

QImage ReadRla(const PictureInput& input) {
    // The scanline offsets are read once; each scanline's records by range from its offset.
    const ByteReader file(*input.source, kInvalid, "rla.truncated");
    const Header h = ReadHeader(file);
    const ByteView offsetView = file.at(kHeaderSize, h.height * 4);
    const std::vector<std::uint8_t> offsets(offsetView.begin(), offsetView.end());

    const bool alpha = h.matte.count > 0;
    const int shownColours = h.colour.count == 1 ? 1 : 3;
    // No run is longer than 128 bytes, so a record takes at least its length and two bytes for
    // every 128 bytes of samples: a file too small to hold all its scanlines is rejected before
    // the picture is allocated.
    auto minimumRecord = [&](const ChannelGroup& g) {
        return 2 + 2 * ((h.width * static_cast<std::size_t>(g.bytes) + 127) / 128);
    };
    const std::size_t minimumLine =
        shownColours * minimumRecord(h.colour) + (alpha ? minimumRecord(h.matte) : 0);
    if (minimumLine > (file.size() - kHeaderSize - offsets.size()) / h.height)
        file.fail("rla.scanlines-too-short");

    RowReducer image(h.width, h.height, alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32,
                     input.fitSize, kInvalid, "rla.too-large", RowOrder::BottomUp);
    std::vector<std::vector<std::uint8_t>> planes(shownColours + (alpha ? 1 : 0));
    for (int c = 0; c < shownColours; ++c) planes[c].resize(h.width * h.colour.bytes);
    if (alpha) planes.back().resize(h.width * h.matte.bytes);
    std::vector<std::uint8_t> skipped(h.width * h.colour.bytes);

    for (std::size_t i = 0; i < h.height; ++i) {
        const std::size_t offset = (std::size_t{offsets[4 * i]} << 24) |
                                   (std::size_t{offsets[4 * i + 1]} << 16) |
                                   (std::size_t{offsets[4 * i + 2]} << 8) | offsets[4 * i + 3];
        ByteReader line(*input.source, kInvalid, "rla.truncated");
        line.seek(offset);
        for (int c = 0; c < h.colour.count; ++c) {
            if (c < shownColours) {
                DecodeChannel(line, planes[c]);
                NarrowChannel(planes[c], h.colour, h.width);
            } else if (alpha) {
                // Colour channels beyond RGB are only passed over to reach the matte.
                DecodeChannel(line, skipped);
            }
        }
        if (alpha) {
            DecodeChannel(line, planes.back());
            NarrowChannel(planes.back(), h.matte, h.width);
        }

        auto* out = reinterpret_cast<QRgb*>(image.row());
        const std::uint8_t* r = planes[0].data();
        const std::uint8_t* g = planes[shownColours == 3 ? 1 : 0].data();
        const std::uint8_t* b = planes[shownColours == 3 ? 2 : 0].data();
        const std::uint8_t* a = alpha ? planes.back().data() : nullptr;
        for (std::size_t x = 0; x < h.width; ++x) {
            const unsigned av = a ? a[x] : 255u;
            out[x] = (av << 24) | (unsigned{r[x]} << 16) | (unsigned{g[x]} << 8) | b[x];
        }
        image.commit();
    }
    return image.finish();
}

}  // namespace pw
