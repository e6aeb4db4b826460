// SPDX-License-Identifier: MIT
#pragma once
// PackBits, as Photoshop stores each compressed row: a header byte n, then n + 1 literal bytes
// for n in 0..127, or one byte repeated 1 - n times for n in -127..-1; -128 is a no-op.

#include <cstdint>
#include <cstring>

#include "pictures/kit/PictureReader.h"

namespace pw {

// Unpacks one row of exactly `outSize` bytes from `in`. False when a run would overflow the
// row or the input ends before the row is full; bytes left over after a full row are padding.
inline bool UnpackBitsRow(ByteView in, std::uint8_t* out, std::size_t outSize) {
    std::size_t i = 0;
    std::size_t o = 0;
    const std::size_t n = in.size();
    while (o < outSize) {
        if (i >= n) return false;
        // NOLINTNEXTLINE(bugprone-signed-char-misuse): the header is signed by the format.
        const int header = static_cast<std::int8_t>(in[i++]);
        if (header >= 0) {
            const std::size_t count = static_cast<std::size_t>(header) + 1;
            if (count > n - i || count > outSize - o) return false;
            std::memcpy(out + o, in.data() + i, count);
            i += count;
            o += count;
        } else if (header != -128) {
            const std::size_t count = static_cast<std::size_t>(1 - header);
            if (i >= n || count > outSize - o) return false;
            std::memset(out + o, in[i++], count);
            o += count;
        }
    }
    return true;
}

}  // namespace pw
