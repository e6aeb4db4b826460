// SPDX-License-Identifier: MIT
// The first frame of a flic (little-endian): a 128-byte header, optional chunks such as
// Animator Pro's prefix chunk, then frame chunks (type 0xF1FA, a 16-byte header) holding
// subchunks, each a 32-bit size (header included) and a 16-bit type. Only the subchunks a
// first frame is made of are read: the 256- and 64-level palettes, a black screen, the
// byte-run compressed picture and the uncompressed one; delta chunks need a previous frame,
// and the postage stamp is a thumbnail, so both are passed over.

#include "pictures/own/AutodeskFlic.h"

#include <cstring>
#include <vector>

#include "pictures/kit/ByteReader.h"
#include "pictures/kit/RowReducer.h"

namespace pw {
namespace {

constexpr std::uint16_t kFli = 0xAF11;
constexpr std::uint16_t kFlc = 0xAF12;
constexpr std::size_t kHeaderSize = 128;
constexpr std::uint16_t kFrameChunk = 0xF1FA;
constexpr std::size_t kFrameHeaderSize = 16;
constexpr std::size_t kChunkHeaderSize = 6;

enum Subchunk : std::uint16_t {
    kColour256 = 4,
    kColour64 = 11,
    kBlack = 13,
    kByteRun = 15,
    kCopy = 16,
};

void ReadColours(ByteReader& in, QVector<QRgb>& palette, bool sixBit) {
    auto scale = [sixBit](std::uint8_t v) { return sixBit ? ((v & 63) * 255 + 31) / 63 : v; };
    std::size_t index = 0;
    const std::uint16_t packets = in.u16le();
    for (unsigned p = 0; p < packets; ++p) {
        index += in.u8();
        std::size_t count = in.u8();
        if (count == 0) count = 256;
        if (index + count > 256) in.fail("flic.colours-past-palette");
        const ByteView rgb = in.take(3 * count);
        for (std::size_t i = 0; i < count; ++i) {
            palette[static_cast<int>(index + i)] =
                qRgb(scale(rgb[3 * i]), scale(rgb[3 * i + 1]), scale(rgb[3 * i + 2]));
        }
        index += count;
    }
}

// Each line starts with an obsolete packet count, then signed counts until the line is full:
// n > 0 repeats the next byte n times, n < 0 copies the next -n bytes. Without `out` the lines
// are only checked.
void ReadByteRun(ByteReader& in, std::size_t width, std::size_t height, RowReducer* out) {
    std::vector<uchar> scratch(out ? 0 : width);
    for (std::size_t y = 0; y < height; ++y) {
        uchar* line = out ? out->row() : scratch.data();
        in.skip(1);
        std::size_t x = 0;
        while (x < width) {
            // NOLINTNEXTLINE(bugprone-signed-char-misuse): the count is signed by the format.
            const int n = in.i8();
            if (n == 0) in.fail("flic.byte-run-count-zero");
            const std::size_t run = static_cast<std::size_t>(n > 0 ? n : -n);
            if (run > width - x) in.fail("flic.byte-run-past-line");
            if (n > 0) {
                std::memset(line + x, in.u8(), run);
            } else {
                std::memcpy(line + x, in.take(run).data(), run);
            }
            x += run;
        }
        if (out) out->commit();
    }
}

struct PixelChunk {
    std::uint16_t type;
    ByteView data;
};

}  // namespace

bool IsFlic(ByteView bytes) {
    if (bytes.size() < 6) return false;
    const unsigned type = bytes[4] | (bytes[5] << 8);
    return type == kFli || type == kFlc;
}

QImage ReadFlicFirstFrame(ByteView bytes, const std::string& error, QSize fitSize) {
    ByteReader in(bytes, error, "flic.truncated");
    in.seek(8);
    const std::size_t width = in.u16le();
    const std::size_t height = in.u16le();
    const std::uint16_t depth = in.u16le();
    in.seek(kHeaderSize);
    if (depth != 8 && depth != 0)
        in.fail("flic.depth-unsupported");  // FLI files may leave the depth at 0
    CheckPictureSize(width, height, error, "flic.size-out-of-range");

    // Find the first frame, passing over the prefix chunk and anything else before it.
    ByteView frame;
    while (frame.empty()) {
        const std::uint32_t size = in.u32le();
        const std::uint16_t type = in.u16le();
        if (size < kFrameHeaderSize) in.fail("flic.chunk-size-too-small");
        const ByteView body = in.take(size - kChunkHeaderSize);
        if (type == kFrameChunk) frame = body.subspan(kFrameHeaderSize - kChunkHeaderSize);
    }

    ByteReader chunks(frame, error, "flic.frame-truncated");
    QVector<QRgb> palette(256);
    for (int i = 0; i < 256; ++i) palette[i] = qRgb(i, i, i);  // no palette chunk: grey levels
    // Each pixel chunk covers the whole frame, so the last one is the picture and only it is
    // decoded into the result; palette chunks anywhere in the frame colour it. Earlier pixel
    // chunks are still checked, so a broken one fails as it always did.
    std::vector<PixelChunk> pixelChunks;
    // A byte-run line takes its count byte and two bytes per 127 pixels at the least.
    const std::size_t minimumByteRun = height * (1 + 2 * ((width + 126) / 127));
    while (chunks.remaining() >= kChunkHeaderSize) {
        const std::uint32_t size = chunks.u32le();
        const std::uint16_t type = chunks.u16le();
        if (size < kChunkHeaderSize) chunks.fail("flic.frame-chunk-size-too-small");
        ByteReader chunk(chunks.take(size - kChunkHeaderSize), error, "flic.chunk-truncated");
        switch (type) {
            case kColour256:
            case kColour64:
                ReadColours(chunk, palette, type == kColour64);
                break;
            case kBlack:
                pixelChunks.push_back({type, {}});
                break;
            case kByteRun:
                if (chunk.size() < minimumByteRun) chunk.fail("flic.byte-run-too-short");
                pixelChunks.push_back({type, chunk.take(chunk.size())});
                break;
            case kCopy:
                pixelChunks.push_back({type, chunk.take(width * height)});
                break;
            default:
                break;
        }
    }
    // The picture is allocated only once a chunk shows it has the pixels for it.
    if (pixelChunks.empty()) throw PictureError(error, "flic.no-pixel-chunk");
    RowReducer image(width, height, QImage::Format_Indexed8, fitSize, error, "flic.too-large");
    image.setColorTable(palette);
    for (std::size_t i = 0; i < pixelChunks.size(); ++i) {
        const PixelChunk& c = pixelChunks[i];
        const bool last = i + 1 == pixelChunks.size();
        if (c.type == kByteRun) {
            ByteReader chunk(c.data, error, "flic.byte-run-truncated");
            ReadByteRun(chunk, width, height, last ? &image : nullptr);
        } else if (last && c.type == kCopy) {
            for (std::size_t y = 0; y < height; ++y) image.repeatRow(c.data.data() + y * width, 1);
        }
    }
    return image.finish();  // a black frame is the rows never written
}

}  // namespace pw
