// SPDX-License-Identifier: MIT
#include "pictures/library/GifLzw.h"

namespace pw {

GifLzw::GifLzw(ByteSource& source, std::uint64_t start, int minCodeSize)
    : source_(source),
      pos_(start),
      piece_(kPieceBytes),
      clear_(1 << minCodeSize),
      end_(clear_ + 1),
      minCodeSize_(minCodeSize) {
    reset();
}

bool GifLzw::nextByte(std::uint8_t& byte) {
    if (piecePos_ == pieceLength_) {
        pieceLength_ = source_.read(pos_, piece_.data(), piece_.size());
        pos_ += pieceLength_;
        piecePos_ = 0;
        if (pieceLength_ == 0) return false;
    }
    byte = piece_[piecePos_++];
    return true;
}

void GifLzw::reset() {
    codeSize_ = minCodeSize_ + 1;
    next_ = end_ + 1;
    previous_ = -1;
}

// Codes are packed first bit lowest, across sub-blocks of at most 255 bytes; a zero-length
// block (or the end of the file) ends the data.
bool GifLzw::nextCode(int& code) {
    while (bitCount_ < codeSize_) {
        std::uint8_t byte = 0;
        if (blockLeft_ == 0) {
            if (dataEnded_ || !nextByte(byte) || byte == 0) {
                dataEnded_ = true;
                return false;
            }
            blockLeft_ = byte;
        }
        if (!nextByte(byte)) {
            dataEnded_ = true;
            return false;
        }
        bits_ |= std::uint32_t{byte} << bitCount_;
        bitCount_ += 8;
        --blockLeft_;
    }
    code = static_cast<int>(bits_ & ((1u << codeSize_) - 1));
    bits_ >>= codeSize_;
    bitCount_ -= codeSize_;
    return true;
}

bool GifLzw::decodeCode() {
    int code = 0;
    for (;;) {
        if (!nextCode(code) || code == end_) return false;
        if (code != clear_) break;
        reset();
    }
    if (previous_ < 0) {
        if (code > clear_) return false;  // after a clear only a pixel value makes sense
        stack_[stackSize_++] = static_cast<std::uint16_t>(code);
        previous_ = code;
        previousFirst_ = static_cast<std::uint16_t>(code);
        return true;
    }
    const int thisCode = code;
    if (code > next_) return false;
    if (code == next_) {
        // The code being defined: the previous string and its own first pixel.
        if (next_ >= kMaxCodes) return false;
        stack_[stackSize_++] = previousFirst_;
        code = previous_;
    }
    // Every table entry's prefix is an earlier code, so the walk ends at a pixel value; the
    // stack is one longer than the longest string.
    while (code > end_) {
        stack_[stackSize_++] = suffix_[code];
        code = prefix_[code];
    }
    const auto first = static_cast<std::uint16_t>(code);
    stack_[stackSize_++] = first;
    if (next_ < kMaxCodes) {  // a full table stays as it is until the next clear code
        prefix_[next_] = static_cast<std::uint16_t>(previous_);
        suffix_[next_] = first;
        ++next_;
        if (next_ == (1 << codeSize_) && codeSize_ < 12) ++codeSize_;
    }
    previous_ = thisCode;
    previousFirst_ = first;
    return true;
}

bool GifLzw::read(std::uint16_t* out, std::size_t count) {
    std::size_t n = 0;
    while (n < count) {
        if (stackSize_ == 0 && !decodeCode()) return false;
        while (stackSize_ > 0 && n < count) out[n++] = stack_[--stackSize_];
    }
    return true;
}

}  // namespace pw
