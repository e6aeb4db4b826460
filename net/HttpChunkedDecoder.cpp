// SPDX-License-Identifier: MIT
#include "net/HttpChunkedDecoder.h"

#include <algorithm>

#include "net/HttpLimits.h"

namespace pw {
namespace {

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// No real body comes near this; it keeps the size arithmetic far from overflow.
constexpr std::uint64_t kMaxChunkSize = std::uint64_t(1) << 60;

}  // namespace

bool HttpChunkedDecoder::EndSizeLine() {
    lineBytes_ = 0;
    if (size_ == 0) {
        state_ = State::kTrailer;
        return true;
    }
    remaining_ = size_;
    state_ = State::kData;
    return true;
}

bool HttpChunkedDecoder::Feed(std::string_view bytes) {
    std::size_t i = 0;
    while (i < bytes.size()) {
        const char c = bytes[i];
        switch (state_) {
            case State::kDone:
                return true;
            case State::kFailed:
                return false;
            case State::kData: {
                const auto take =
                    static_cast<std::size_t>(std::min<std::uint64_t>(remaining_, bytes.size() - i));
                if (!sink_(bytes.substr(i, take))) return Fail();
                remaining_ -= take;
                i += take;
                if (remaining_ == 0) state_ = State::kDataCr;
                continue;
            }
            case State::kDataCr:
                if (c == '\r') {
                    state_ = State::kDataLf;
                } else if (c == '\n') {
                    state_ = State::kSize;
                } else {
                    return Fail();
                }
                break;
            case State::kDataLf:
                if (c != '\n') return Fail();
                state_ = State::kSize;
                size_ = 0;
                sizeDigits_ = 0;
                break;
            case State::kSize:
            case State::kSizeTail:
            case State::kExtension:
            case State::kSizeLf:
                if (++lineBytes_ > kMaxChunkSizeLineBytes) return Fail();
                if (state_ == State::kSize) {
                    if (sizeDigits_ == 0) size_ = 0;
                    const int digit = HexValue(c);
                    if (digit >= 0) {
                        size_ = size_ * 16 + std::uint64_t(digit);
                        ++sizeDigits_;
                        if (size_ > kMaxChunkSize) return Fail();
                        break;
                    }
                    if (sizeDigits_ == 0) return Fail();
                    state_ = State::kSizeTail;
                }
                if (state_ == State::kSizeTail) {
                    if (c == ' ' || c == '\t') break;
                    if (c == ';') {
                        state_ = State::kExtension;
                        break;
                    }
                    if (c == '\r') {
                        state_ = State::kSizeLf;
                        break;
                    }
                    if (c == '\n') {
                        sizeDigits_ = 0;
                        if (!EndSizeLine()) return false;
                        break;
                    }
                    return Fail();
                }
                if (state_ == State::kExtension) {
                    if (c == '\r') {
                        state_ = State::kSizeLf;
                    } else if (c == '\n') {
                        sizeDigits_ = 0;
                        if (!EndSizeLine()) return false;
                    } else if (static_cast<unsigned char>(c) < 0x20 && c != '\t') {
                        return Fail();
                    }
                    break;
                }
                // kSizeLf
                if (c != '\n') return Fail();
                sizeDigits_ = 0;
                if (!EndSizeLine()) return false;
                break;
            case State::kTrailer:
                // Trailer fields are read and dropped; an empty line ends the body.
                if (++trailerBytes_ > kMaxHttpHeadBytes) return Fail();
                if (c == '\n') {
                    if (lineBytes_ == 0) {
                        state_ = State::kDone;
                        return true;
                    }
                    lineBytes_ = 0;
                } else if (c == '\r' && lineBytes_ == 0) {
                    // a CR before the LF of the empty line
                } else {
                    if (++lineBytes_ > kMaxHttpLineBytes) return Fail();
                }
                break;
        }
        ++i;
    }
    return state_ != State::kFailed;
}

}  // namespace pw
