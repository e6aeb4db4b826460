// SPDX-License-Identifier: MIT
#pragma once
// Small files that cost a reader seconds: what a hostile or careless writer makes, used to show
// that a decode ends within its budget, that it stops when cancelled, and that the window
// answers meanwhile.

#include <tiffio.h>
#include <zlib.h>

#include <cstdint>
#include <random>

#include "support/ByteWriter.h"
#include "support/TiffTestWriter.h"

namespace pw::test {

// An enhanced metafile of 756 x 567 pixels (200 x 150 mm at 96 per inch) holding `records`.
inline Bytes SlowEmf(const Bytes& records, std::uint32_t recordCount) {
    Bytes out;
    Put32(out, 1);
    Put32(out, 88);
    for (std::uint32_t v : {0u, 0u, 755u, 566u, 0u, 0u, 20000u, 15000u}) Put32(out, v);
    Put32(out, 0x464D4520);
    Put32(out, 0x10000);
    Put32(out, 0);  // bytes, set below
    Put32(out, recordCount + 2);
    Put16(out, 8);
    Put16(out, 0);
    for (std::uint32_t v : {0u, 0u, 0u, 960u, 960u, 254u, 254u}) Put32(out, v);
    out.insert(out.end(), records.begin(), records.end());
    for (std::uint32_t v : {14u, 20u, 0u, 0u, 20u}) Put32(out, v);
    Put32(out, 48, static_cast<std::uint32_t>(out.size()));
    return out;
}

inline void EmfRecord(Bytes& out, std::uint32_t type, const Bytes& params) {
    Put32(out, type);
    Put32(out, static_cast<std::uint32_t>(8 + params.size()));
    out.insert(out.end(), params.begin(), params.end());
}

// A solid pen `width` pixels wide, selected.
inline void EmfWidePen(Bytes& out, std::uint32_t width) {
    Bytes pen;
    for (std::uint32_t v : {1u, 0u, width, 0u, 0x00FF0000u}) Put32(pen, v);
    EmfRecord(out, 38, pen);
    Bytes select;
    Put32(select, 1);
    EmfRecord(out, 37, select);
}

// One polyline (16-bit points) of `points` random points across the picture, drawn with a wide
// pen: every segment crosses the picture and all the others.
inline Bytes WidePenPolylineEmf(std::uint32_t points, std::uint32_t penWidth = 40) {
    Bytes records;
    EmfWidePen(records, penWidth);
    std::mt19937 random(1);
    Bytes line;
    for (std::uint32_t v : {0u, 0u, 755u, 566u, points}) Put32(line, v);
    for (std::uint32_t i = 0; i < points; ++i) {
        Put16(line, random() % 756);
        Put16(line, random() % 567);
    }
    EmfRecord(records, 87, line);
    return SlowEmf(records, 3);
}

// `count` ellipses larger than the picture, outlined and filled.
inline Bytes ManyEllipsesEmf(std::uint32_t count) {
    Bytes records;
    EmfWidePen(records, 3);
    std::mt19937 random(2);
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::int32_t x = static_cast<std::int32_t>(random() % 700);
        const std::int32_t y = static_cast<std::int32_t>(random() % 500);
        Bytes box;
        for (std::int32_t v : {x - 300, y - 300, x + 300, y + 300})
            Put32(box, static_cast<std::uint32_t>(v));
        EmfRecord(records, 42, box);
    }
    return SlowEmf(records, count + 2);
}

inline void PutChunk(Bytes& out, const char* type, const Bytes& data) {
    PutBe32(out, static_cast<std::uint32_t>(data.size()));
    Bytes typed(type, type + 4);
    typed.insert(typed.end(), data.begin(), data.end());
    out.insert(out.end(), typed.begin(), typed.end());
    PutBe32(out, static_cast<std::uint32_t>(crc32(0, typed.data(), typed.size())));
}

// A grey PNG one pixel wide and `height` rows tall: each row costs the decoder a call, however
// little it holds.
inline Bytes TallPng(std::uint32_t height) {
    Bytes out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    Bytes header;
    PutBe32(header, 1);
    PutBe32(header, height);
    for (std::uint8_t v : {8, 0, 0, 0, 0}) header.push_back(v);
    PutChunk(out, "IHDR", header);
    const Bytes rows(std::size_t{height} * 2, 0);  // filter byte and pixel, all zero
    uLongf size = compressBound(rows.size());
    Bytes packed(size);
    compress2(packed.data(), &size, rows.data(), rows.size(), 1);
    packed.resize(size);
    PutChunk(out, "IDAT", packed);
    PutChunk(out, "IEND", {});
    return out;
}

// A deflate TIFF of large strips of grey (one strip when `rowsPerStrip` is `side`).
inline Bytes HugeStripTiff(std::uint32_t side, std::uint32_t rowsPerStrip) {
    detail::MemoryFile file;
    TIFF* tiff =
        TIFFClientOpen("slow", "w", &file, detail::MemRead, detail::MemWrite, detail::MemSeek,
                       detail::MemClose, detail::MemSize, detail::MemMap, detail::MemUnmap);
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, side);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, side);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
    TIFFSetField(tiff, TIFFTAG_ZIPQUALITY, 1);
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, rowsPerStrip);
    const std::vector<std::uint8_t> strip(std::size_t{side} * rowsPerStrip, 0x80);
    for (std::uint32_t top = 0, i = 0; top < side; top += rowsPerStrip, ++i)
        TIFFWriteEncodedStrip(tiff, i, const_cast<std::uint8_t*>(strip.data()),
                              static_cast<tmsize_t>(std::min(rowsPerStrip, side - top)) * side);
    TIFFClose(tiff);
    return file.bytes;
}

// One strip of 16384 x 16384 64-bit float zeros (2 GB in a few KB with zstd, 300 KB with LZMA,
// which takes seconds to decode them), written by libtiff's codec, which a reader reads row by
// row.
inline Bytes ZeroStripTiff(std::uint16_t compression) {
    constexpr std::uint32_t kSide = 16384;
    detail::MemoryFile file;
    TIFF* tiff =
        TIFFClientOpen("slow", "w", &file, detail::MemRead, detail::MemWrite, detail::MemSeek,
                       detail::MemClose, detail::MemSize, detail::MemMap, detail::MemUnmap);
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, kSide);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, kSide);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 64);
    TIFFSetField(tiff, TIFFTAG_SAMPLEFORMAT, SAMPLEFORMAT_IEEEFP);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, compression);
    if (compression == COMPRESSION_ZSTD) TIFFSetField(tiff, TIFFTAG_ZSTD_LEVEL, 1);
    if (compression == COMPRESSION_LZMA) TIFFSetField(tiff, TIFFTAG_LZMAPRESET, 0);
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, kSide);
    std::vector<std::uint8_t> row(std::size_t{kSide} * 8, 0);
    for (std::uint32_t y = 0; y < kSide; ++y) TIFFWriteScanline(tiff, row.data(), y, 0);
    TIFFClose(tiff);
    return file.bytes;
}

// The same strip with its last rows cut off: the decode runs through blank rows, then fails.
inline Bytes BlankRowsTiff(std::uint16_t compression = COMPRESSION_ZSTD) {
    Bytes bytes = ZeroStripTiff(compression);
    SetTag(bytes, TIFFTAG_STRIPBYTECOUNTS, GetTag(bytes, TIFFTAG_STRIPBYTECOUNTS) - 64);
    return bytes;
}

}  // namespace pw::test
