// SPDX-License-Identifier: MIT
#pragma once
// libtiff's LZMA (xz) and zstd codecs size their decoders by what each stored stream asks for,
// a dictionary or window of up to gigabytes, and libtiff's own allocation cap does not hold for
// them. The streams' headers are read here before libtiff decodes anything.

#include <tiffio.h>

#include <cstdint>

namespace pw {

class ByteSource;

// The most of a dictionary or window a strip's decode may fill, as libtiff caps its own
// allocations: a page of one huge strip fills all of it.
inline constexpr std::uint64_t kMaxCodecFilledBytes = std::uint64_t{48} << 20;
// The most a dictionary or window may ask for at all (zstd's own default limit): it is
// allocated whole, though a small strip fills only what it decodes to.
inline constexpr std::uint64_t kMaxCodecBufferBytes = std::uint64_t{128} << 20;

// False when a strip or tile of the current page holds an LZMA or zstd stream whose dictionary
// or window is over either cap. Streams are walked by their block and chunk headers, which
// state every size, so a later block cannot ask more than the first unseen; nothing is decoded.
// Throws DecodeCancelled when the decode is cancelled meanwhile.
bool CodecBuffersWithinCap(TIFF* tiff, ByteSource& source);

}  // namespace pw
