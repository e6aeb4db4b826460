// SPDX-License-Identifier: MIT
#pragma once
// The GIF LZW decoder the reader had before its one-pass decoder, kept as the reference the
// tests compare that decoder with: a byte and a code at a time, every pixel through a stack.
// Slow, and plainly right.

#include <array>
#include <cstdint>
#include <vector>

namespace pw::test {

class ReferenceGifLzw {
  public:
    // `data` starts at the first sub-block's length byte.
    ReferenceGifLzw(const std::vector<std::uint8_t>& data, std::size_t start, int minCodeSize)
        : data_(data),
          pos_(start),
          clear_(1 << minCodeSize),
          end_(clear_ + 1),
          minCodeSize_(minCodeSize) {
        reset();
    }

    // The next `count` pixel indexes; false when the data ends or turns out broken first.
    bool read(std::uint16_t* out, std::size_t count) {
        std::size_t n = 0;
        while (n < count) {
            if (stackSize_ == 0 && !decodeCode()) return false;
            while (stackSize_ > 0 && n < count) out[n++] = stack_[--stackSize_];
        }
        return true;
    }

  private:
    static constexpr int kMaxCodes = 4096;

    bool nextByte(std::uint8_t& byte) {
        if (pos_ >= data_.size()) return false;
        byte = data_[pos_++];
        return true;
    }

    void reset() {
        codeSize_ = minCodeSize_ + 1;
        next_ = end_ + 1;
        previous_ = -1;
    }

    bool nextCode(int& code) {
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

    bool decodeCode() {
        int code = 0;
        for (;;) {
            if (!nextCode(code) || code == end_) return false;
            if (code != clear_) break;
            reset();
        }
        if (previous_ < 0) {
            if (code > clear_) return false;
            stack_[stackSize_++] = static_cast<std::uint16_t>(code);
            previous_ = code;
            previousFirst_ = static_cast<std::uint16_t>(code);
            return true;
        }
        const int thisCode = code;
        if (code > next_) return false;
        if (code == next_) {
            if (next_ >= kMaxCodes) return false;
            stack_[stackSize_++] = previousFirst_;
            code = previous_;
        }
        while (code > end_) {
            stack_[stackSize_++] = suffix_[code];
            code = prefix_[code];
        }
        const auto first = static_cast<std::uint16_t>(code);
        stack_[stackSize_++] = first;
        if (next_ < kMaxCodes) {
            prefix_[next_] = static_cast<std::uint16_t>(previous_);
            suffix_[next_] = first;
            ++next_;
            if (next_ == (1 << codeSize_) && codeSize_ < 12) ++codeSize_;
        }
        previous_ = thisCode;
        previousFirst_ = first;
        return true;
    }

    const std::vector<std::uint8_t>& data_;
    std::size_t pos_;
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

}  // namespace pw::test
