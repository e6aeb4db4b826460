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

bool HttpChunkedDecoder::Feed(std::string_view bytes) {
    std::size_t i = 0;
    while (i < bytes.size()) {
        if (state_ == State::kDone) return true;
        if (state_ == State::kFailed) return false;
        if (state_ == State::kData) {
            if (!TakeData(bytes, i)) return Fail();
            continue;
        }
        if (!Step(bytes[i])) return Fail();
        ++i;
    }
    return state_ != State::kFailed;
}

bool HttpChunkedDecoder::TakeData(std::string_view bytes, std::size_t& at) {
    const auto take =
        static_cast<std::size_t>(std::min<std::uint64_t>(remaining_, bytes.size() - at));
    if (!sink_(bytes.substr(at, take))) return false;
    remaining_ -= take;
    at += take;
    if (remaining_ == 0) state_ = State::kDataCr;
    return true;
}

bool HttpChunkedDecoder::Step(char c) {
    switch (state_) {
        case State::kSize:
            return CountSizeLineByte() && SizeDigit(c);
        case State::kSizeTail:
            return CountSizeLineByte() && SizeTail(c);
        case State::kExtension:
            return CountSizeLineByte() && Extension(c);
        case State::kSizeLf:
            return CountSizeLineByte() && SizeLf(c);
        case State::kDataCr:
            return DataCr(c);
        case State::kDataLf:
            return DataLf(c);
        case State::kTrailer:
            return Trailer(c);
        case State::kData:  // Feed hands data over whole, and stops at the end or a failure
        case State::kDone:
        case State::kFailed:
            break;
    }
    return false;
}

bool HttpChunkedDecoder::CountSizeLineByte() { return ++lineBytes_ <= kMaxChunkSizeLineBytes; }

bool HttpChunkedDecoder::SizeDigit(char c) {
    if (sizeDigits_ == 0) size_ = 0;
    const int digit = HexValue(c);
    if (digit < 0) {
        if (sizeDigits_ == 0) return false;
        state_ = State::kSizeTail;
        return SizeTail(c);
    }
    size_ = size_ * 16 + std::uint64_t(digit);
    ++sizeDigits_;
    return size_ <= kMaxChunkSize;
}

bool HttpChunkedDecoder::SizeTail(char c) {
    if (c == ' ' || c == '\t') return true;
    if (c == ';') {
        state_ = State::kExtension;
    } else if (c == '\r') {
        state_ = State::kSizeLf;
    } else if (c == '\n') {
        EndSizeLine();
    } else {
        return false;
    }
    return true;
}

bool HttpChunkedDecoder::Extension(char c) {
    if (c == '\r') {
        state_ = State::kSizeLf;
    } else if (c == '\n') {
        EndSizeLine();
    } else if (static_cast<unsigned char>(c) < 0x20 && c != '\t') {
        return false;
    }
    return true;
}

bool HttpChunkedDecoder::SizeLf(char c) {
    if (c != '\n') return false;
    EndSizeLine();
    return true;
}

void HttpChunkedDecoder::EndSizeLine() {
    sizeDigits_ = 0;
    lineBytes_ = 0;
    if (size_ == 0) {
        state_ = State::kTrailer;
        return;
    }
    remaining_ = size_;
    state_ = State::kData;
}

bool HttpChunkedDecoder::DataCr(char c) {
    if (c == '\r') {
        state_ = State::kDataLf;
    } else if (c == '\n') {
        state_ = State::kSize;
    } else {
        return false;
    }
    return true;
}

bool HttpChunkedDecoder::DataLf(char c) {
    if (c != '\n') return false;
    state_ = State::kSize;
    size_ = 0;
    sizeDigits_ = 0;
    return true;
}

bool HttpChunkedDecoder::Trailer(char c) {
    // Trailer fields are read and dropped; an empty line ends the body.
    if (++trailerBytes_ > kMaxHttpHeadBytes) return false;
    if (c == '\n') {
        if (lineBytes_ == 0) {
            state_ = State::kDone;
        } else {
            lineBytes_ = 0;
        }
        return true;
    }
    if (c == '\r' && lineBytes_ == 0) return true;  // a CR before the LF of the empty line
    return ++lineBytes_ <= kMaxHttpLineBytes;
}

}  // namespace pw
