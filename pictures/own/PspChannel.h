// SPDX-License-Identifier: MIT
#pragma once
// The pixel data of one Paint Shop Pro channel, decompressed a row at a time, so a layer can be
// merged and reduced row by row without holding its channels whole.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "pictures/kit/PictureReader.h"
#include "pictures/kit/SourceWindow.h"

namespace pw {

enum class PspCompression { None = 0, Rle = 1, Lz77 = 2 };

// A channel of `rows` rows of `rowBytes` bytes. Writers either pack the rows or pad each to a
// multiple of 4 bytes; the data's length tells which. Throws PictureError(error) when the data
// is short, a run overflows the channel, or the declared size is more than the channel can need,
// with a reason "psp.channel-<check>".
class PspChannelRows {
  public:
    // The data is the `length` bytes at `offset` of `file`, read forward through a small window.
    PspChannelRows(ByteSource& file, std::uint64_t offset, std::uint64_t length,
                   std::uint32_t uncompressedLength, PspCompression compression,
                   std::size_t rowBytes, std::size_t rows, const std::string& error);
    ~PspChannelRows();
    PspChannelRows(const PspChannelRows&) = delete;
    PspChannelRows& operator=(const PspChannelRows&) = delete;

    // The next row (at least rowBytes bytes), valid until the next call.
    const std::uint8_t* next();
    // Decodes the rows not asked for and checks that the data ends with the last of them.
    void finish();

  private:
    // Small: a merge holds the channels of many layers at once.
    static constexpr std::size_t kWindowBytes = std::size_t{16} * 1024;

    [[noreturn]] void fail(const char* reason) const { throw PictureError(error_, reason); }
    void feed();
    void decodeRle(std::uint8_t* out, std::size_t size);

    SourceWindow data_;
    std::uint64_t fed_ = 0;  // bytes handed to the inflater
    PspCompression compression_;
    std::size_t stride_ = 0;
    std::size_t rows_;
    std::size_t rowsRead_ = 0;
    std::string error_;
    std::vector<std::uint8_t> row_;
    std::size_t in_ = 0;  // read position in data_ (uncompressed and RLE)
    std::size_t runLeft_ = 0;
    bool runRepeats_ = false;
    std::uint8_t runValue_ = 0;
    struct Inflater;
    std::unique_ptr<Inflater> inflater_;
};

}  // namespace pw
