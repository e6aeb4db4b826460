// SPDX-License-Identifier: MIT
#pragma once
// A GIF frame's LZW data, decoded here rather than by giflib, which refuses minimum code sizes
// above 8. The format leaves room for sizes up to 11 (the first code of size 12 then holds a
// clear code of 2048), and browsers show such frames.
//
// The data is read once, front to back, a buffer at a time; codes come out of a 64-bit bit
// buffer, and each code's string is written straight into the caller's row, last pixel first
// along its chain of prefixes (the table keeps every string's length, so its place is known).
// Only a string that runs past the row's end goes through a carry of its own.

#include <array>
#include <cstdint>
#include <vector>

#include "pictures/kit/ByteSource.h"

namespace pw {

class GifLzw {
  public:
    static constexpr int kMaxMinCodeSize = 11;

    // The data starts at `start` of `source`, at the first sub-block's length byte;
    // minCodeSize is 1 to kMaxMinCodeSize.
    GifLzw(ByteSource& source, std::uint64_t start, int minCodeSize);

    // The next `count` pixel indexes (each below 2^minCodeSize). False when the data ends or
    // turns out broken first; `out` then holds what was decoded and garbage after it.
    bool read(std::uint16_t* out, std::size_t count);

    // Why read() last returned false, as a refusal's reason ("gif.lzw-..."); "" before that.
    const char* failure() const;

    // Reads on past what was decoded to the data's terminator, without decoding: the offset just
    // past it, or the source's size when the source ends first.
    std::uint64_t skipToEnd();

    // What one decoder holds.
    static constexpr std::size_t heldBytes();

  private:
    static constexpr int kMaxCodes = 4096;  // 12-bit codes
    static constexpr std::size_t kBufferBytes = 4096;

    bool refill();      // at least codeSize_ bits in bits_, unless the data ends
    bool startBlock();  // the next sub-block's length; false at the terminator or the end
    bool fillBuffer();
    std::uint64_t position() const { return pos_ - (bufferLength_ - bufferPos_); }
    void reset();
    void addEntry(std::uint16_t first);
    void writeString(int code, std::uint16_t* at) const;

    ByteSource& source_;
    std::uint64_t pos_;  // of the next byte not yet in buffer_
    std::vector<std::uint8_t> buffer_;
    std::size_t bufferLength_ = 0;
    std::size_t bufferPos_ = 0;
    std::size_t blockLeft_ = 0;
    bool dataEnded_ = false;  // the terminator (or the source's end) was read
    // One byte, in dataEnded_'s padding: heldBytes(), which the GIF reader's caps count, stays.
    enum class Failure : std::uint8_t { None, DataEnded, EndCode, CodeAfterClear, CodePastTable };
    Failure failure_ = Failure::None;
    bool fail(int code);  // records why `code` cannot be decoded; false
    std::uint64_t bits_ = 0;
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
    std::array<std::uint16_t, kMaxCodes> length_{};
    // The end of a string that did not fit the row: it starts the next row.
    std::array<std::uint16_t, kMaxCodes> carry_{};
    int carryPos_ = 0;
    int carryEnd_ = 0;
};

constexpr std::size_t GifLzw::heldBytes() { return sizeof(GifLzw) + kBufferBytes; }

}  // namespace pw
