// SPDX-License-Identifier: MIT
#pragma once
// A bounds-checked cursor over a reader's input: every read past the end throws the reader's
// own error instead of touching memory outside the input.

#include <cstdint>
#include <cstring>
#include <string>

#include "pictures/PictureReader.h"

namespace pw {

class ByteReader {
  public:
    ByteReader(ByteView bytes, std::string error) : bytes_(bytes), error_(std::move(error)) {}

    std::size_t size() const { return bytes_.size(); }
    std::size_t pos() const { return pos_; }
    std::size_t remaining() const { return bytes_.size() - pos_; }
    bool atEnd() const { return pos_ >= bytes_.size(); }

    [[noreturn]] void fail() const { throw PictureError(error_); }
    const std::string& error() const { return error_; }

    void seek(std::size_t pos) {
        if (pos > bytes_.size()) fail();
        pos_ = pos;
    }
    void skip(std::size_t n) {
        if (n > remaining()) fail();
        pos_ += n;
    }
    ByteView take(std::size_t n) {
        if (n > remaining()) fail();
        ByteView out = bytes_.subspan(pos_, n);
        pos_ += n;
        return out;
    }
    // A view of [offset, offset + n) of the whole input, independent of the cursor.
    ByteView at(std::size_t offset, std::size_t n) const {
        if (offset > bytes_.size() || n > bytes_.size() - offset) fail();
        return bytes_.subspan(offset, n);
    }

    std::uint8_t u8() { return take(1)[0]; }
    std::int8_t i8() { return static_cast<std::int8_t>(u8()); }
    std::uint16_t u16le() {
        ByteView b = take(2);
        return static_cast<std::uint16_t>(b[0] | (b[1] << 8));
    }
    std::uint16_t u16be() {
        ByteView b = take(2);
        return static_cast<std::uint16_t>((b[0] << 8) | b[1]);
    }
    std::int16_t i16le() { return static_cast<std::int16_t>(u16le()); }
    std::int16_t i16be() { return static_cast<std::int16_t>(u16be()); }
    std::uint32_t u32le() {
        ByteView b = take(4);
        return std::uint32_t{b[0]} | (std::uint32_t{b[1]} << 8) | (std::uint32_t{b[2]} << 16) |
               (std::uint32_t{b[3]} << 24);
    }
    std::uint32_t u32be() {
        ByteView b = take(4);
        return (std::uint32_t{b[0]} << 24) | (std::uint32_t{b[1]} << 16) |
               (std::uint32_t{b[2]} << 8) | std::uint32_t{b[3]};
    }
    std::int32_t i32le() { return static_cast<std::int32_t>(u32le()); }
    std::int32_t i32be() { return static_cast<std::int32_t>(u32be()); }

  private:
    ByteView bytes_;
    std::size_t pos_ = 0;
    std::string error_;
};

}  // namespace pw
