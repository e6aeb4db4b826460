#pragma once
// The pixel data of one Paint Shop Pro channel, decompressed.

#include <cstdint>
#include <string>
#include <vector>

#include "pictures/PictureReader.h"

namespace pw {

enum class PspCompression { None = 0, Rle = 1, Lz77 = 2 };

// A channel's rows: `stride` bytes apart, each at least the row's width in bytes.
struct PspChannelPixels {
    std::vector<std::uint8_t> storage;  // empty when `pixels` points into the input
    ByteView pixels;
    std::size_t stride = 0;
};

// Decompresses a channel of `rows` rows of `rowBytes` bytes. Writers either pack the rows or pad
// each to a multiple of 4 bytes; the data's length tells which. Throws PictureError(error) when
// the data is short, a run overflows the channel, or the declared size is more than the channel
// can need.
PspChannelPixels DecodePspChannel(ByteView data, std::uint32_t uncompressedLength,
                                  PspCompression compression, std::size_t rowBytes,
                                  std::size_t rows, const std::string& error);

}  // namespace pw
