// SPDX-License-Identifier: MIT
#pragma once
// The box a fuzz input is decoded for. Most inputs get a small box, as the program always passes
// one, so the reducing paths are fuzzed and a huge declared size costs only the box. One in four
// gets a large box instead: pictures up to 4096 pixels a side decode at full size, and a tiny
// file that declares a picture at the pixel cap (a gigabyte, which a full-size decode may
// allocate) costs at most 64 MB, under the fuzzer's allocation limit, and little time. Taken from
// the last byte, since the first bytes are the formats' marks.

#include <QSize>
#include <cstddef>
#include <cstdint>

inline QSize FuzzFitSize(const std::uint8_t* data, std::size_t size) {
    if (size == 0 || data[size - 1] % 4 == 0) return QSize(2048, 2048);
    const unsigned b = data[size - 1];
    return QSize(1 + static_cast<int>(b % 7) * 5, 1 + static_cast<int>(b >> 5) * 4);
}
