// SPDX-License-Identifier: MIT
#pragma once
// A strict decoder of the chunked transfer coding. libcurl's own parser accepts junk after a
// chunk size and stray bytes after a chunk's data; we see the raw bytes and refuse both.

#include <cstdint>
#include <functional>
#include <string_view>

namespace pw {

class HttpChunkedDecoder {
  public:
    // Receives the chunks' data in order; returning false fails the decoding.
    using DataSink = std::function<bool(std::string_view)>;

    explicit HttpChunkedDecoder(DataSink sink) : sink_(std::move(sink)) {}

    // False once the input is malformed (or the sink refused); bytes after the end are ignored.
    bool Feed(std::string_view bytes);
    // The last chunk and the trailer section have arrived.
    bool Done() const { return state_ == State::kDone; }

  private:
    enum class State {
        kSize,
        kSizeTail,
        kExtension,
        kSizeLf,
        kData,
        kDataCr,
        kDataLf,
        kTrailer,
        kDone,
        kFailed
    };
    bool Fail() {
        state_ = State::kFailed;
        return false;
    }
    // Hands the sink what `bytes` holds of the chunk's data from `at` on, and moves `at` past it.
    bool TakeData(std::string_view bytes, std::size_t& at);
    // One byte in any other state; false when it breaks the coding.
    bool Step(char c);
    bool CountSizeLineByte();
    bool SizeDigit(char c);
    bool SizeTail(char c);
    bool Extension(char c);
    bool SizeLf(char c);
    void EndSizeLine();
    bool DataCr(char c);
    bool DataLf(char c);
    bool Trailer(char c);

    DataSink sink_;
    State state_ = State::kSize;
    std::uint64_t size_ = 0;
    std::size_t sizeDigits_ = 0;
    std::size_t lineBytes_ = 0;
    std::size_t trailerBytes_ = 0;
    std::uint64_t remaining_ = 0;
};

}  // namespace pw
