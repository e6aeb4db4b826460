// SPDX-License-Identifier: MIT
#include "pictures/library/GifLzw.h"

#include <algorithm>
#include <cstring>

namespace pw {

GifLzw::GifLzw(ByteSource& source, std::uint64_t start, int minCodeSize)
    : source_(source),
      pos_(start),
      buffer_(kBufferBytes),
      clear_(1 << minCodeSize),
      end_(clear_ + 1),
      minCodeSize_(minCodeSize) {
    for (int i = 0; i < clear_; ++i) length_[std::size_t(i)] = 1;
    reset();
}

void GifLzw::reset() {
    codeSize_ = minCodeSize_ + 1;
    next_ = end_ + 1;
    previous_ = -1;
}

bool GifLzw::fillBuffer() {
    bufferLength_ = source_.read(pos_, buffer_.data(), buffer_.size());
    pos_ += bufferLength_;
    bufferPos_ = 0;
    return bufferLength_ > 0;
}

// Sub-blocks of at most 255 bytes, each after its length; a zero length (or the end of the
// file) ends the data.
bool GifLzw::startBlock() {
    if (dataEnded_) return false;
    if (bufferPos_ == bufferLength_ && !fillBuffer()) {
        dataEnded_ = true;
        return false;
    }
    blockLeft_ = buffer_[bufferPos_++];
    if (blockLeft_ == 0) dataEnded_ = true;
    return blockLeft_ > 0;
}

// Codes are packed first bit lowest. Eight bytes of a block are loaded at once where the block
// and the buffer hold them; the bytes loaded past the whole ones taken sit above bitCount_ at
// the places they will have when they are taken, so taking them again changes nothing.
bool GifLzw::refill() {
    while (bitCount_ < 56) {
        if (blockLeft_ == 0 && !startBlock()) break;
        if (bufferPos_ == bufferLength_ && !fillBuffer()) {
            dataEnded_ = true;
            break;
        }
        const std::size_t inBuffer = bufferLength_ - bufferPos_;
        if (blockLeft_ >= 8 && inBuffer >= 8) {
            std::uint64_t word;
            std::memcpy(&word, buffer_.data() + bufferPos_, 8);
            bits_ |= word << bitCount_;
            const int taken = (63 - bitCount_) >> 3;
            bufferPos_ += std::size_t(taken);
            blockLeft_ -= std::size_t(taken);
            bitCount_ += taken * 8;
            continue;
        }
        const std::size_t take =
            std::min({blockLeft_, inBuffer, std::size_t((64 - bitCount_) / 8)});
        for (std::size_t i = 0; i < take; ++i, bitCount_ += 8)
            bits_ |= std::uint64_t{buffer_[bufferPos_++]} << bitCount_;
        blockLeft_ -= take;
    }
    return bitCount_ >= codeSize_;
}

// Every table entry's prefix is an earlier code and its length one more than the prefix's, so
// the walk from the last pixel ends at a pixel value exactly at `at`.
void GifLzw::writeString(int code, std::uint16_t* at) const {
    std::uint16_t* p = at + length_[std::size_t(code)] - 1;
    while (code > end_) {
        *p-- = suffix_[std::size_t(code)];
        code = prefix_[std::size_t(code)];
    }
    *p = static_cast<std::uint16_t>(code);
}

// The previous string and the first pixel of the one just decoded; a full table stays as it is
// until the next clear code.
void GifLzw::addEntry(std::uint16_t first) {
    if (next_ >= kMaxCodes) return;
    const auto at = std::size_t(next_);
    prefix_[at] = static_cast<std::uint16_t>(previous_);
    suffix_[at] = first;
    length_[at] = static_cast<std::uint16_t>(length_[std::size_t(previous_)] + 1);
    ++next_;
    if (next_ == (1 << codeSize_) && codeSize_ < 12) ++codeSize_;
}

bool GifLzw::read(std::uint16_t* out, std::size_t count) {
    std::size_t n = 0;
    if (carryPos_ < carryEnd_) {
        const std::size_t m = std::min(count, std::size_t(carryEnd_ - carryPos_));
        std::copy_n(carry_.data() + carryPos_, m, out);
        carryPos_ += int(m);
        n = m;
    }
    while (n < count) {
        if (bitCount_ < codeSize_ && !refill()) {
            failure_ = Failure::DataEnded;
            return false;
        }
        const int code = static_cast<int>(bits_ & ((std::uint64_t{1} << codeSize_) - 1));
        bits_ >>= codeSize_;
        bitCount_ -= codeSize_;
        if (code < clear_) {  // a pixel value: the common code of a busy picture
            const auto pixel = static_cast<std::uint16_t>(code);
            if (previous_ >= 0) addEntry(pixel);
            out[n++] = pixel;
            previous_ = code;
            previousFirst_ = pixel;
            continue;
        }
        if (code == clear_) {
            reset();
            continue;
        }
        // After a clear only a pixel value makes sense; past the code being defined nothing.
        if (code == end_ || previous_ < 0 || code > next_) return fail(code);
        // The code being defined is the previous string and its own first pixel.
        const bool defining = code == next_;
        const int string = defining ? previous_ : code;
        const std::size_t length = std::size_t(length_[std::size_t(string)]) + (defining ? 1 : 0);
        std::uint16_t* at = out + n;
        if (n + length > count) at = carry_.data();
        writeString(string, at);
        if (defining) at[length - 1] = previousFirst_;
        const std::uint16_t first = at[0];
        if (at == carry_.data()) {
            const std::size_t fits = count - n;
            std::copy_n(carry_.data(), fits, out + n);
            carryPos_ = int(fits);
            carryEnd_ = int(length);
            n = count;
        } else {
            n += length;
        }
        addEntry(first);
        previous_ = code;
        previousFirst_ = first;
    }
    return true;
}

std::uint64_t GifLzw::skipToEnd() {
    while (!dataEnded_) {
        const std::size_t inBuffer = bufferLength_ - bufferPos_;
        if (blockLeft_ <= inBuffer) {
            bufferPos_ += blockLeft_;
        } else {
            pos_ = position() + blockLeft_;
            bufferLength_ = bufferPos_ = 0;
        }
        blockLeft_ = 0;
        startBlock();
    }
    return std::min(position(), source_.size());
}

bool GifLzw::fail(int code) {
    failure_ = code == end_    ? Failure::EndCode
               : previous_ < 0 ? Failure::CodeAfterClear
                               : Failure::CodePastTable;
    return false;
}

const char* GifLzw::failure() const {
    switch (failure_) {
        case Failure::None:
            return "";
        case Failure::DataEnded:
            return "gif.lzw-data-ended";
        case Failure::EndCode:
            return "gif.lzw-end-code-early";
        case Failure::CodeAfterClear:
            return "gif.lzw-code-after-clear";
        case Failure::CodePastTable:
            return "gif.lzw-code-past-table";
    }
    return "";
}

}  // namespace pw
