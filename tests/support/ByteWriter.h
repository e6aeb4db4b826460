// SPDX-License-Identifier: MIT
#pragma once
// Building files byte by byte, for the tests and the benchmarks: little-endian and big-endian
// numbers appended to the end or written over a place. Header-only, so the benchmarks use it
// without the test framework.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace pw::test {

using Bytes = std::vector<std::uint8_t>;

inline void Put8(Bytes& b, std::uint32_t v) { b.push_back(static_cast<std::uint8_t>(v)); }

// Little-endian, appended.
inline void Put16(Bytes& b, std::uint32_t v) {
    Put8(b, v & 0xFF);
    Put8(b, (v >> 8) & 0xFF);
}
inline void Put32(Bytes& b, std::uint32_t v) {
    Put16(b, v & 0xFFFF);
    Put16(b, v >> 16);
}

// Little-endian, over the bytes at `at`.
inline void Put16(Bytes& b, std::size_t at, std::uint32_t v) {
    b[at] = static_cast<std::uint8_t>(v & 0xFF);
    b[at + 1] = static_cast<std::uint8_t>((v >> 8) & 0xFF);
}
inline void Put32(Bytes& b, std::size_t at, std::uint32_t v) {
    Put16(b, at, v & 0xFFFF);
    Put16(b, at + 2, v >> 16);
}

// Big-endian, appended.
inline void PutBe16(Bytes& b, std::uint32_t v) {
    Put8(b, (v >> 8) & 0xFF);
    Put8(b, v & 0xFF);
}
inline void PutBe32(Bytes& b, std::uint32_t v) {
    PutBe16(b, v >> 16);
    PutBe16(b, v & 0xFFFF);
}

// Big-endian, over the bytes at `at`.
inline void PutBe16(Bytes& b, std::size_t at, std::uint32_t v) {
    b[at] = static_cast<std::uint8_t>((v >> 8) & 0xFF);
    b[at + 1] = static_cast<std::uint8_t>(v & 0xFF);
}
inline void PutBe32(Bytes& b, std::size_t at, std::uint32_t v) {
    PutBe16(b, at, v >> 16);
    PutBe16(b, at + 2, v & 0xFFFF);
}

// A copy of `b` with the little-endian `v` at `at`.
inline Bytes With32(Bytes b, std::size_t at, std::uint32_t v) {
    Put32(b, at, v);
    return b;
}

inline void Append(Bytes& b, const Bytes& more) { b.insert(b.end(), more.begin(), more.end()); }

}  // namespace pw::test
