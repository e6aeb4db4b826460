// SPDX-License-Identifier: MIT
#pragma once
// TIFF fixtures written by libtiff itself, in memory, for layouts no common tool writes: every
// depth and sample format, planes, tiles, predictors, orientations.

#include <tiffio.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

namespace pw::test {

struct TiffPage {
    std::uint32_t width = 1;
    std::uint32_t height = 1;
    std::uint16_t bits = 8;
    std::uint16_t format = SAMPLEFORMAT_UINT;
    std::uint16_t samples = 1;
    std::uint16_t photometric = PHOTOMETRIC_MINISBLACK;
    std::uint16_t compression = COMPRESSION_NONE;
    std::uint16_t predictor = PREDICTOR_NONE;
    bool planar = false;
    std::uint32_t tile = 0;  // tile width and height, 0 for strips
    std::uint32_t rowsPerStrip = 1;
    std::vector<std::uint16_t> extras;     // ExtraSamples
    std::uint16_t orientation = 0;         // 0: no tag
    std::vector<std::uint16_t> colourMap;  // red, green, blue, each 2^bits entries
};

namespace detail {

struct MemoryFile {
    std::vector<std::uint8_t> bytes;
    std::size_t pos = 0;
};

inline MemoryFile& FileOf(thandle_t h) { return *static_cast<MemoryFile*>(h); }

inline tmsize_t MemRead(thandle_t h, void* out, tmsize_t n) {
    MemoryFile& f = FileOf(h);
    const std::size_t count =
        std::min<std::size_t>(n, f.bytes.size() - std::min(f.pos, f.bytes.size()));
    if (count) std::memcpy(out, f.bytes.data() + f.pos, count);
    f.pos += count;
    return static_cast<tmsize_t>(count);
}
inline tmsize_t MemWrite(thandle_t h, void* in, tmsize_t n) {
    MemoryFile& f = FileOf(h);
    if (f.pos + n > f.bytes.size()) f.bytes.resize(f.pos + n);
    std::memcpy(f.bytes.data() + f.pos, in, n);
    f.pos += n;
    return n;
}
inline toff_t MemSeek(thandle_t h, toff_t off, int whence) {
    MemoryFile& f = FileOf(h);
    f.pos = whence == SEEK_SET ? off : whence == SEEK_CUR ? f.pos + off : f.bytes.size() + off;
    return f.pos;
}
inline int MemClose(thandle_t) { return 0; }
inline toff_t MemSize(thandle_t h) { return FileOf(h).bytes.size(); }
inline int MemMap(thandle_t, void**, toff_t*) { return 0; }
inline void MemUnmap(thandle_t, void*, toff_t) {}

// Appends `bits` bits of `value`: whole-byte depths in the machine's order (as libtiff expects
// them from its caller), others packed, first bit most significant.
struct BitWriter {
    std::vector<std::uint8_t>& out;
    int bits;
    unsigned used = 0;  // bits used in the last byte
    void put(std::uint64_t value) {
        if (bits % 8 == 0) {
            for (int i = 0; i < bits / 8; ++i) {
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
                out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
#else
                out.push_back(static_cast<std::uint8_t>(value >> (bits - 8 - 8 * i)));
#endif
            }
            return;
        }
        for (int b = bits - 1; b >= 0; --b) {
            if (used == 0) out.push_back(0);
            if ((value >> b) & 1) out.back() |= static_cast<std::uint8_t>(0x80 >> used);
            used = (used + 1) % 8;
        }
    }
    void endRow() { used = 0; }
};

}  // namespace detail

// A TIFF of `page` whose samples (pixel by pixel, sample by sample, rows top down) are
// `values`, raw bit patterns of the page's depth. The file is in the machine's byte order.
inline std::vector<std::uint8_t> WriteTiff(const TiffPage& s,
                                           const std::vector<std::uint64_t>& values) {
    detail::MemoryFile file;
    TIFF* tiff =
        TIFFClientOpen("fixture", "w", &file, detail::MemRead, detail::MemWrite, detail::MemSeek,
                       detail::MemClose, detail::MemSize, detail::MemMap, detail::MemUnmap);
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, s.width);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, s.height);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, s.bits);
    TIFFSetField(tiff, TIFFTAG_SAMPLEFORMAT, s.format);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, s.samples);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, s.photometric);
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, s.compression);
    if (s.predictor != PREDICTOR_NONE) TIFFSetField(tiff, TIFFTAG_PREDICTOR, s.predictor);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG,
                 s.planar ? PLANARCONFIG_SEPARATE : PLANARCONFIG_CONTIG);
    if (!s.extras.empty())
        TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, static_cast<std::uint16_t>(s.extras.size()),
                     s.extras.data());
    if (s.orientation) TIFFSetField(tiff, TIFFTAG_ORIENTATION, s.orientation);
    if (!s.colourMap.empty()) {
        const std::size_t n = s.colourMap.size() / 3;
        TIFFSetField(tiff, TIFFTAG_COLORMAP, s.colourMap.data(), s.colourMap.data() + n,
                     s.colourMap.data() + 2 * n);
    }
    const std::uint32_t blockW = s.tile ? s.tile : s.width;
    const std::uint32_t blockH = s.tile ? s.tile : s.rowsPerStrip;
    if (s.tile) {
        TIFFSetField(tiff, TIFFTAG_TILEWIDTH, s.tile);
        TIFFSetField(tiff, TIFFTAG_TILELENGTH, s.tile);
    } else {
        TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, s.rowsPerStrip);
    }
    const int planes = s.planar ? s.samples : 1;
    const int perPixel = s.planar ? 1 : s.samples;
    std::uint32_t block = 0;
    for (int plane = 0; plane < planes; ++plane) {
        for (std::uint32_t top = 0; top < s.height; top += blockH) {
            for (std::uint32_t left = 0; left < s.width; left += blockW, ++block) {
                std::vector<std::uint8_t> data;
                detail::BitWriter w{data, s.bits};
                const std::uint32_t rows = s.tile ? blockH : std::min(blockH, s.height - top);
                for (std::uint32_t y = top; y < top + rows; ++y) {
                    for (std::uint32_t x = left; x < left + blockW; ++x)
                        for (int i = 0; i < perPixel; ++i) {
                            const int sample = s.planar ? plane : i;
                            const bool inside = x < s.width && y < s.height;
                            w.put(inside
                                      ? values[(std::size_t{y} * s.width + x) * s.samples + sample]
                                      : 0);
                        }
                    w.endRow();
                }
                if (s.tile) {
                    TIFFWriteEncodedTile(tiff, block, data.data(),
                                         static_cast<tmsize_t>(data.size()));
                } else {
                    TIFFWriteEncodedStrip(tiff, block, data.data(),
                                          static_cast<tmsize_t>(data.size()));
                }
            }
        }
    }
    TIFFClose(tiff);
    return file.bytes;
}

// The value field of a one-value SHORT or LONG tag in the first directory of a little-endian
// file written by WriteTiff, and its size (0 when the tag is missing).
inline std::pair<std::size_t, int> TagValueAt(const std::vector<std::uint8_t>& bytes,
                                              std::uint16_t tag) {
    auto u16 = [&](std::size_t at) { return std::uint16_t(bytes[at] | (bytes[at + 1] << 8)); };
    const std::size_t ifd = u16(4) | (std::size_t{u16(6)} << 16);
    for (std::size_t i = 0, n = u16(ifd); i < n; ++i) {
        const std::size_t entry = ifd + 2 + 12 * i;
        if (u16(entry) == tag) return {entry + 8, u16(entry + 2) == 3 ? 2 : 4};
    }
    return {0, 0};
}

inline std::uint32_t GetTag(const std::vector<std::uint8_t>& bytes, std::uint16_t tag) {
    const auto [at, size] = TagValueAt(bytes, tag);
    std::uint32_t value = 0;
    for (int b = 0; b < size; ++b) value |= std::uint32_t{bytes[at + b]} << (8 * b);
    return value;
}

// Changes a tag's value (StripByteCounts, to cut a strip short, for example).
inline void SetTag(std::vector<std::uint8_t>& bytes, std::uint16_t tag, std::uint32_t value) {
    const auto [at, size] = TagValueAt(bytes, tag);
    for (int b = 0; b < size; ++b) bytes[at + b] = static_cast<std::uint8_t>(value >> (8 * b));
}

}  // namespace pw::test
