// SPDX-License-Identifier: MIT
#pragma once
// A stream read forward through a sliding window of its source, for decoders that walk their
// data by position (run-length streams): memory is the window, whatever the data's length.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "pictures/kit/ByteSource.h"

namespace pw {

class SourceWindow {
  public:
    static constexpr std::size_t kWindowBytes = std::size_t{64} * 1024;

    // The bytes [start, start + length) of `source`, cut to what it holds, read `windowBytes` at
    // a time.
    SourceWindow(ByteSource& source, std::uint64_t start = 0, std::uint64_t length = UINT64_MAX,
                 std::size_t windowBytes = kWindowBytes)
        : source_(source),
          start_(std::min(start, source.size())),
          size_(static_cast<std::size_t>(std::min(length, source.size() - start_))),
          window_(windowBytes) {}

    std::size_t size() const { return size_; }

    // The bytes [pos, pos + n) of the stream, inside size(). Valid until the next call. The
    // window grows to n when n is larger (a reader's row). A source that fails gives zeros, and
    // reports its failure itself.
    const std::uint8_t* at(std::size_t pos, std::size_t n) {
        if (pos < first_ || pos + n > first_ + length_) {
            if (n > window_.size()) window_.resize(n);
            fill(pos);
        }
        return window_.data() + (pos - first_);
    }
    std::uint8_t operator[](std::size_t pos) { return *at(pos, 1); }

  private:
    void fill(std::size_t pos) {
        first_ = pos;
        const std::size_t want = std::min(window_.size(), size_ - std::min(pos, size_));
        const std::size_t got = source_.read(start_ + pos, window_.data(), want);
        std::memset(window_.data() + got, 0, window_.size() - got);
        length_ = window_.size();
    }

    ByteSource& source_;
    std::uint64_t start_;
    std::size_t size_;
    std::vector<std::uint8_t> window_;
    std::size_t first_ = 0;
    std::size_t length_ = 0;
};

}  // namespace pw
