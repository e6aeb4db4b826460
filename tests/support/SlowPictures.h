// SPDX-License-Identifier: MIT
#pragma once
// Small files that cost a reader seconds: what a hostile or careless writer makes, used to show
// that a decode ends within its budget, that it stops when cancelled, and that the window
// answers meanwhile.

#include <cstdint>
#include <random>

#include "support/ByteWriter.h"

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

}  // namespace pw::test
