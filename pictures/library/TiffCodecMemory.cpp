// SPDX-License-Identifier: MIT
#include "pictures/library/TiffCodecMemory.h"

#include <algorithm>
#include <cstring>

#include "pictures/kit/ByteSource.h"
#include "pictures/kit/PictureReader.h"

namespace pw {
namespace {

// Reads forward through one strip's stored bytes. Where the walk cannot go on (the bytes end,
// or a header the decoder would refuse) it stops: the decoder stops at the same point, having
// allocated nothing beyond what was seen.
class Cursor {
  public:
    Cursor(ByteSource& source, std::uint64_t begin, std::uint64_t end)
        : source_(source), pos_(begin), end_(end) {}

    bool get(void* out, std::size_t n) {
        // A strip may hold millions of headers, and a page millions of strips over the same
        // bytes (as libtiff would decode them too): the walk stops when the decode is cancelled.
        if (++reads_ % 4096 == 0) CheckDecodeCancel();
        if (n > end_ - pos_ || source_.read(pos_, out, n) != n) return false;
        pos_ += n;
        return true;
    }
    bool skip(std::uint64_t n) {
        if (n > end_ - pos_) return false;
        pos_ += n;
        return true;
    }

  private:
    ByteSource& source_;
    std::uint64_t pos_;
    std::uint64_t end_;
    std::uint32_t reads_ = 0;
};

std::uint32_t Le(const std::uint8_t* p, int bytes) {
    std::uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}

// The buffers the stream's decoder allocates, one for each of its frames or blocks, and how far
// its output has come: libtiff stops decoding a strip once it has the strip's bytes, so data
// after that point is never reached, however many headers it holds.
class BufferSizes {
  public:
    explicit BufferSizes(std::uint64_t decoded) : decoded_(decoded) {}
    void add(std::uint64_t buffer) {
        withinCap_ = withinCap_ && buffer <= kMaxCodecBufferBytes &&
                     std::min(buffer, decoded_) <= kMaxCodecFilledBytes;
    }
    bool withinCap() const { return withinCap_; }
    void produce(std::uint64_t bytes) { produced_ += bytes; }
    // The decoder has no room for more output: it reads no further data (a header that follows
    // the end of a block or frame is still read, and was looked at).
    bool full() const { return produced_ >= decoded_; }

  private:
    std::uint64_t decoded_;
    std::uint64_t produced_ = 0;
    bool withinCap_ = true;
};

// An xz stream (the one libtiff's LZMA codec decodes; it takes no concatenated streams): its
// blocks' headers name the LZMA2 dictionary, and LZMA2 data is a run of chunks that each state
// their stored size, ending in a zero byte.
void WalkXz(Cursor& in, BufferSizes& sizes) {
    std::uint8_t stream[12];
    static const std::uint8_t kMagic[6] = {0xFD, '7', 'z', 'X', 'Z', 0};
    if (!in.get(stream, sizeof stream) || std::memcmp(stream, kMagic, sizeof kMagic) != 0) return;
    static const std::uint8_t kCheckBytes[16] = {0,  4,  4,  4,  8,  8,  8,  16,
                                                 16, 16, 32, 32, 32, 64, 64, 64};
    const std::uint8_t checkBytes = kCheckBytes[stream[7] & 0x0F];
    for (;;) {
        std::uint8_t header[1024];
        if (!in.get(header, 1) || header[0] == 0) return;  // 0: the index follows the blocks
        const std::size_t headerBytes = (std::size_t{header[0]} + 1) * 4;
        if (!in.get(header + 1, headerBytes - 1)) return;
        std::size_t at = 2;
        const std::size_t end = headerBytes - 4;  // the header's CRC32 ends it
        auto varint = [&](std::uint64_t& value) {
            value = 0;
            for (int shift = 0; shift < 63 && at < end; shift += 7) {
                const std::uint8_t b = header[at++];
                value |= std::uint64_t{b & 0x7Fu} << shift;
                if (!(b & 0x80)) return true;
            }
            return false;
        };
        const std::uint8_t flags = header[1];
        std::uint64_t ignored = 0;
        if ((flags & 0x40) && !varint(ignored)) return;  // compressed size
        if ((flags & 0x80) && !varint(ignored)) return;  // uncompressed size
        for (int filter = 0; filter <= (flags & 3); ++filter) {
            std::uint64_t id = 0, propsBytes = 0;
            if (!varint(id) || !varint(propsBytes) || propsBytes > end - at) return;
            if (id == 0x21 && propsBytes == 1) {  // LZMA2: a dictionary of 2 or 3 times 2^n
                const unsigned bits = header[at] & 0x3F;
                if (bits > 40) return;
                sizes.add(bits == 40 ? 0xFFFFFFFFu
                                     : std::uint64_t{2u | (bits & 1u)} << (bits / 2 + 11));
                if (!sizes.withinCap()) return;
            }
            at += static_cast<std::size_t>(propsBytes);
        }
        std::uint64_t stored = 0;  // the block's LZMA2 data
        for (;;) {
            std::uint8_t control = 0;
            if (!in.get(&control, 1)) return;
            ++stored;
            if (control == 0) break;
            if (sizes.full()) return;
            std::uint8_t field[4];
            if (control == 1 || control == 2) {  // stored as it is
                if (!in.get(field, 2)) return;
                const std::uint64_t n = ((std::uint64_t{field[0]} << 8) | field[1]) + 1;
                if (!in.skip(n)) return;
                sizes.produce(n);
                stored += 2 + n;
            } else if (control >= 0x80) {  // LZMA: unpacked and packed sizes, new properties
                if (!in.get(field, 4)) return;
                const std::uint64_t n =
                    ((std::uint64_t{field[2]} << 8) | field[3]) + 1 + (control >= 0xC0 ? 1 : 0);
                if (!in.skip(n)) return;
                sizes.produce((std::uint64_t{control & 0x1Fu} << 16 | std::uint64_t{field[0]} << 8 |
                               field[1]) +
                              1);
                stored += 4 + n;
            } else {
                return;
            }
        }
        if (!in.skip((4 - (headerBytes + stored) % 4) % 4 + checkBytes)) return;
    }
}

// zstd frames (libtiff's decoder goes on from one frame to the next), each with its window in
// the frame header and a run of blocks that state their stored size.
void WalkZstd(Cursor& in, BufferSizes& sizes) {
    for (;;) {
        std::uint8_t field[8];
        if (!in.get(field, 4)) return;
        const std::uint32_t magic = Le(field, 4);
        if ((magic & 0xFFFFFFF0u) == 0x184D2A50u) {  // a skippable frame
            if (!in.get(field, 4) || !in.skip(Le(field, 4))) return;
            continue;
        }
        std::uint8_t descriptor = 0;
        if (magic != 0xFD2FB528u || !in.get(&descriptor, 1)) return;
        const bool singleSegment = descriptor & 0x20;
        std::uint64_t window = 0;
        if (!singleSegment) {
            std::uint8_t w = 0;
            if (!in.get(&w, 1)) return;
            const std::uint64_t base = std::uint64_t{1} << (10 + (w >> 3));
            window = base + base / 8 * (w & 7);
        }
        static const int kDictionaryIdBytes[4] = {0, 1, 2, 4};
        if (!in.skip(static_cast<unsigned>(kDictionaryIdBytes[descriptor & 3]))) return;
        const int sizeFlag = descriptor >> 6;
        const int contentBytes = sizeFlag == 0 ? (singleSegment ? 1 : 0) : 1 << sizeFlag;
        if (!in.get(field, static_cast<std::size_t>(contentBytes))) return;
        if (singleSegment) {  // the window is the whole content
            std::uint64_t content = 0;
            for (int i = contentBytes - 1; i >= 0; --i) content = (content << 8) | field[i];
            window = content + (contentBytes == 2 ? 256 : 0);
        }
        sizes.add(window);
        if (!sizes.withinCap()) return;
        for (bool last = false; !last;) {
            if (sizes.full() || !in.get(field, 3)) return;
            const std::uint32_t block = Le(field, 3);
            last = block & 1;
            const unsigned type = (block >> 1) & 3;
            if (type == 3) return;                             // reserved: refused
            if (!in.skip(type == 1 ? 1 : block >> 3)) return;  // RLE: one byte repeated
            // What a compressed block gives is known only by decoding it: none is counted.
            if (type != 2) sizes.produce(block >> 3);
        }
        if ((descriptor & 0x04) && !in.skip(4)) return;  // the content checksum
    }
}

}  // namespace

bool CodecBuffersWithinCap(TIFF* tiff, ByteSource& source) {
    std::uint16_t compression = COMPRESSION_NONE;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_COMPRESSION, &compression);
    if (compression != COMPRESSION_LZMA && compression != COMPRESSION_ZSTD) return true;
    const bool tiled = TIFFIsTiled(tiff);
    const std::uint64_t decoded = tiled ? TIFFTileSize64(tiff) : TIFFStripSize64(tiff);
    const std::uint32_t count = tiled ? TIFFNumberOfTiles(tiff) : TIFFNumberOfStrips(tiff);
    const std::uint64_t fileSize = source.size();
    for (std::uint32_t i = 0; i < count; ++i) {
        if (i % 4096 == 0) CheckDecodeCancel();
        const std::uint64_t offset = TIFFGetStrileOffset(tiff, i);
        if (offset >= fileSize) continue;
        const std::uint64_t stored = std::min(TIFFGetStrileByteCount(tiff, i), fileSize - offset);
        Cursor in(source, offset, offset + stored);
        BufferSizes sizes(decoded);
        if (compression == COMPRESSION_LZMA)
            WalkXz(in, sizes);
        else
            WalkZstd(in, sizes);
        if (!sizes.withinCap()) return false;
    }
    return true;
}

}  // namespace pw
