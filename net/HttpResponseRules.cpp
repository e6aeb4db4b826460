// SPDX-License-Identifier: MIT
#include "net/HttpResponseRules.h"

#include <algorithm>

#include "net/HttpLimits.h"

namespace pw {
namespace {

char Lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

std::string ToLower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), Lower);
    return out;
}

std::string_view TrimBlanks(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

// The word after the first space (blanks skipped) up to the next space; -1 unless decimal.
int ParseStatus(std::string_view line) {
    const auto space = line.find(' ');
    if (space == std::string_view::npos) return -1;
    std::string_view word = line.substr(space + 1);
    while (!word.empty() && (word.front() == ' ' || word.front() == '\t')) word.remove_prefix(1);
    word = word.substr(0, word.find_first_of(" \t"));
    if (word.empty() || word.size() > 3) return -1;
    int value = 0;
    for (char c : word) {
        if (c < '0' || c > '9') return -1;
        value = value * 10 + (c - '0');
    }
    return value;
}

// The status line's text after the code, as far as it is printable ASCII and not too long to
// show.
std::string ReasonPhrase(std::string_view line) {
    constexpr std::size_t kMaxReasonBytes = 80;
    std::string_view rest = line.substr(std::min(line.size(), line.find(' ')));
    rest = TrimBlanks(rest);
    rest = rest.substr(std::min(rest.size(), rest.find_first_of(" \t")));
    rest = TrimBlanks(rest);
    std::string out;
    for (char c : rest) {
        if (c < 0x20 || c > 0x7E || out.size() >= kMaxReasonBytes) break;
        out += c;
    }
    return out;
}

std::optional<std::uint64_t> ParseLength(std::string_view text) {
    text = TrimBlanks(text);
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        if (value > (std::uint64_t(1) << 59)) return std::nullopt;
        value = value * 10 + std::uint64_t(c - '0');
    }
    return value;
}

}  // namespace

HttpResponseRules::HttpResponseRules(BodySink sink)
    : sink_(std::move(sink)), chunks_([this](std::string_view data) {
          if (sink_(data)) return true;
          sinkRefused_ = true;
          return false;
      }) {}

bool HttpResponseRules::EndField() {
    if (!inField_) return true;
    inField_ = false;
    const std::string_view value = TrimBlanks(fieldValue_);
    if (fieldName_ == "location") {
        if (!value.empty()) location_ = true;
    } else if (fieldName_ == "content-length") {
        const auto length = ParseLength(value);
        if (!length || (contentLength_ && *contentLength_ != *length)) badLength_ = true;
        if (length) contentLength_ = length;
    } else if (fieldName_ == "transfer-encoding") {
        // Only chunked can stand last: we never offered another coding (RFC 9112 6.1).
        std::string_view last =
            value.substr(value.rfind(',') == std::string_view::npos ? 0 : value.rfind(',') + 1);
        if (ToLower(TrimBlanks(last)) == "chunked") {
            chunked_ = true;
        } else {
            otherCoding_ = true;
        }
    }
    return true;
}

bool HttpResponseRules::EndHead() {
    EndField();
    if (location_) return Fail(HttpFailureKind::kRedirect);
    if (status_ >= 100 && status_ <= 199 && status_ != 101) {
        // An interim response: the real one follows.
        state_ = State::kStatusLine;
        location_ = chunked_ = otherCoding_ = badLength_ = false;
        contentLength_.reset();
        return true;
    }
    if (status_ >= 300 && status_ <= 399 && status_ != 304) return Fail(HttpFailureKind::kRedirect);
    if (status_ < 200 || status_ > 299) return Fail(HttpFailureKind::kStatus);
    if (status_ == 204) {
        framing_ = Framing::kNone;
    } else if (chunked_ && !otherCoding_) {
        // chunked overrides any Content-Length (RFC 9112 6.3)
        framing_ = Framing::kChunked;
    } else if (chunked_ || otherCoding_ || badLength_) {
        return Fail();
    } else if (contentLength_) {
        framing_ = Framing::kLength;
    } else {
        framing_ = Framing::kUntilClose;
    }
    state_ = State::kBody;
    return true;
}

bool HttpResponseRules::HeaderLine(std::string_view line) {
    if (state_ == State::kFailed) return false;
    if (state_ == State::kBody) return true;  // libcurl hands over chunked trailers here too
    headBytes_ += line.size();
    if (headBytes_ > kMaxHttpHeadBytes) return Fail();
    if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
    if (line.size() > kMaxHttpLineBytes) return Fail();
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);

    if (state_ == State::kStatusLine) {
        status_ = ParseStatus(line);
        reason_ = ReasonPhrase(line);
        state_ = State::kHead;
        return true;
    }
    if (line.empty()) return EndHead();
    if (line.front() == ' ' || line.front() == '\t') {
        // A folded line continues the field before it.
        if (inField_) {
            fieldValue_ += ' ';
            fieldValue_ += line;
        }
        return true;
    }
    EndField();
    const auto colon = line.find(':');
    if (colon == std::string_view::npos) return true;  // not a field; nothing we act on
    fieldName_ = ToLower(TrimBlanks(line.substr(0, colon)));
    fieldValue_.assign(line.substr(colon + 1));
    inField_ = true;
    return true;
}

bool HttpResponseRules::DeliverBody(std::string_view bytes) {
    if (bytes.empty()) return true;
    return sink_(bytes) || Fail(HttpFailureKind::kSinkRefused);
}

bool HttpResponseRules::Body(std::string_view bytes) {
    if (state_ != State::kBody) return bytes.empty() && state_ != State::kFailed;
    switch (framing_) {
        case Framing::kNone:
            return true;
        case Framing::kChunked:
            return chunks_.Feed(bytes) || Fail(sinkRefused_ ? HttpFailureKind::kSinkRefused
                                                            : HttpFailureKind::kBadResponse);
        case Framing::kLength: {
            const std::uint64_t left = *contentLength_ - received_;
            if (bytes.size() > left) bytes = bytes.substr(0, static_cast<std::size_t>(left));
            received_ += bytes.size();
            return DeliverBody(bytes);
        }
        case Framing::kUntilClose:
            received_ += bytes.size();
            return DeliverBody(bytes);
    }
    return Fail();
}

bool HttpResponseRules::Complete() const {
    if (state_ != State::kBody) return false;
    switch (framing_) {
        case Framing::kChunked:
            return chunks_.Done();
        case Framing::kLength:
            return received_ == *contentLength_;
        case Framing::kNone:
        case Framing::kUntilClose:
            return true;
    }
    return false;
}

}  // namespace pw
