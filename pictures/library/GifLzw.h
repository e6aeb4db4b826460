// SPDX-License-Identifier: MIT
#pragma once
// A GIF frame's LZW data, decoded here rather than by giflib, which refuses minimum code sizes
// above 8. The format leaves room for sizes up to 11 (the first code of size 12 then holds a
// clear code of 2048), and browsers show such frames.

#include <array>
#include <cstdint>
#include <vector>

#include "pictures/ByteSource.h"
#include "pictures/PictureReader.h"

namespace pw {

class GifLzw {
  public:
    static constexpr int kMaxMinCodeSize = 11;

    // The data starts at `start` of `source`, at the first sub-block's length byte, and is read
    // a piece at a time; minCodeSize is 1 to kMaxMinCodeSize.
    GifLzw(ByteSource& source, std::uint64_t start, int minCodeSize);

    // The next `count` pixel indexes (each below 2^minCodeSize). False when the data ends or
    // turns out broken first; the rest of `out` is then left as it was.
    bool read(std::uint16_t* out, std::size_t count);

  private:
    static constexpr int kMaxCodes = 4096;  // 12-bit codes

    bool nextByte(std::uint8_t& byte);
    bool nextCode(int& code);
    bool decodeCode();  // pushes the next code's pixels on the stack
    void reset();

    static constexpr std::size_t kPieceBytes = 4096;

    ByteSource& source_;
    std::uint64_t pos_;  // of the next byte not yet in piece_
    std::vector<std::uint8_t> piece_;
    std::size_t pieceLength_ = 0;
    std::size_t piecePos_ = 0;
    std::size_t blockLeft_ = 0;
    bool dataEnded_ = false;
    std::uint32_t bits_ = 0;
    int bitCount_ = 0;

    int clear_;
    int end_;
    int minCodeSize_;
    int codeSize_ = 0;
    int next_ = 0;
    int previous_ = -1;
    std::uint16_t previousFirst_ = 0;
    std::array<std::uint16_t, kMaxCodes> prefix_{};
    std::array<std::uint16_t, kMaxCodes> suffix_{};
    std::array<std::uint16_t, kMaxCodes + 1> stack_{};
    int stackSize_ = 0;
};

}  // namespace pw
