// SPDX-License-Identifier: MIT
#pragma once
// A bounds-checked cursor over a reader's input: every read past the end throws the reader's
// own error, with the reason the reader named for that (say "tga.truncated"), instead of
// touching memory outside the input.
//
// Over bytes in memory, the views take() and at() return stay valid as long as the bytes do.
// Over a byte source, they point into the cursor's own buffer and stay valid only until the
// next take() or at(); the scalar reads leave that buffer alone. What a view of the source
// costs is what it spans, so a reader takes a row or a record at a time, never the pixel data
// whole.

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "pictures/kit/ByteSource.h"
#include "pictures/kit/PictureReader.h"

namespace pw {

class ByteReader {
  public:
    ByteReader(ByteView bytes, std::string error, const char* truncated = "")
        : bytes_(bytes), size_(bytes.size()), error_(std::move(error)), truncated_(truncated) {}
    ByteReader(ByteSource& source, std::string error, const char* truncated = "")
        : source_(&source),
          size_(static_cast<std::size_t>(source.size())),
          error_(std::move(error)),
          truncated_(truncated) {}

    std::size_t size() const { return size_; }
    std::size_t pos() const { return pos_; }
    std::size_t remaining() const { return size_ - pos_; }
    bool atEnd() const { return pos_ >= size_; }

    // A read past the end.
    [[noreturn]] void fail() const { throw PictureError(error_, truncated_); }
    // A check of the reader's own, with the reason that names it.
    [[noreturn]] void fail(const char* reason) const { throw PictureError(error_, reason); }
    const std::string& error() const { return error_; }

    void seek(std::size_t pos) {
        if (pos > size_) fail();
        pos_ = pos;
    }
    void skip(std::size_t n) {
        if (n > remaining()) fail();
        pos_ += n;
    }
    ByteView take(std::size_t n) {
        ByteView out = at(pos_, n);
        pos_ += n;
        return out;
    }
    // Copies the next n bytes into out.
    void read(void* out, std::size_t n) {
        if (n > remaining()) fail();
        copy(pos_, out, n);
        pos_ += n;
    }
    // Copies [offset, offset + n) of the whole input into out, independent of the cursor.
    void readAt(std::size_t offset, void* out, std::size_t n) const {
        if (offset > size_ || n > size_ - offset) fail();
        copy(offset, out, n);
    }
    // A view of [offset, offset + n) of the whole input, independent of the cursor.
    ByteView at(std::size_t offset, std::size_t n) const {
        if (offset > size_ || n > size_ - offset) fail();
        if (!source_) return bytes_.subspan(offset, n);
        buffer_.resize(n);
        copy(offset, buffer_.data(), n);
        return ByteView(buffer_.data(), n);
    }

    std::uint8_t u8() { return small<1>()[0]; }
    std::int8_t i8() { return static_cast<std::int8_t>(u8()); }
    std::uint16_t u16le() {
        const auto b = small<2>();
        return static_cast<std::uint16_t>(b[0] | (b[1] << 8));
    }
    std::uint16_t u16be() {
        const auto b = small<2>();
        return static_cast<std::uint16_t>((b[0] << 8) | b[1]);
    }
    std::int16_t i16le() { return static_cast<std::int16_t>(u16le()); }
    std::int16_t i16be() { return static_cast<std::int16_t>(u16be()); }
    std::uint32_t u32le() {
        const auto b = small<4>();
        return std::uint32_t{b[0]} | (std::uint32_t{b[1]} << 8) | (std::uint32_t{b[2]} << 16) |
               (std::uint32_t{b[3]} << 24);
    }
    std::uint32_t u32be() {
        const auto b = small<4>();
        return (std::uint32_t{b[0]} << 24) | (std::uint32_t{b[1]} << 16) |
               (std::uint32_t{b[2]} << 8) | std::uint32_t{b[3]};
    }
    std::int32_t i32le() { return static_cast<std::int32_t>(u32le()); }
    std::int32_t i32be() { return static_cast<std::int32_t>(u32be()); }

  private:
    void copy(std::size_t offset, void* out, std::size_t n) const {
        if (n == 0) return;
        if (!source_) {
            std::memcpy(out, bytes_.data() + offset, n);
            return;
        }
        if (source_->read(offset, out, n) != n) fail();
    }
    template <std::size_t N>
    std::array<std::uint8_t, N> small() {
        std::array<std::uint8_t, N> b;
        read(b.data(), N);
        return b;
    }

    ByteView bytes_;
    ByteSource* source_ = nullptr;
    std::size_t size_ = 0;
    std::size_t pos_ = 0;
    std::string error_;
    const char* truncated_;
    mutable std::vector<std::uint8_t> buffer_;  // what the last view of the source shows
};

}  // namespace pw
