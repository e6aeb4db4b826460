// SPDX-License-Identifier: MIT
#pragma once
#include <cstddef>

namespace pw {

// The longest status, header or trailer line accepted, counted up to its LF (a CR included).
inline constexpr std::size_t kMaxHttpLineBytes = 16384;
// All heads of one response together (interim 1xx heads and chunked trailers included), so an
// endless series of short header lines fails as well.
inline constexpr std::size_t kMaxHttpHeadBytes = std::size_t(256) * 1024;
// A chunk-size line with its extensions.
inline constexpr std::size_t kMaxChunkSizeLineBytes = 4096;

}  // namespace pw
