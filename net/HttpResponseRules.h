// SPDX-License-Identifier: MIT
#pragma once
// Which responses count as a picture, and where the body ends. Fed exactly the way libcurl's
// callbacks see a response: the header callback gives one whole line at a time (line end
// included, interim 1xx heads too), the write callback gives the body as it arrives with the
// transfer coding left in place (we decode chunked ourselves, strictly).

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "net/HttpChunkedDecoder.h"
#include "net/HttpFailure.h"

namespace pw {

class HttpResponseRules {
  public:
    // Receives the body bytes; returning false fails the response.
    using BodySink = std::function<bool(std::string_view)>;

    explicit HttpResponseRules(BodySink sink);

    // False when the line fails the response (too long, a status outside 200-299, a redirection,
    // a malformed framing header, a head that never ends).
    bool HeaderLine(std::string_view line);
    // False when the body is malformed or the sink refused it.
    bool Body(std::string_view bytes);
    // Called once the connection has delivered everything: true when a final 2xx head arrived and
    // its whole body with it (every announced byte, or the last chunk).
    bool Complete() const;

    // Still reading heads (for feeding raw bytes line by line).
    bool WantsHeaderLines() const { return state_ == State::kStatusLine || state_ == State::kHead; }

    // Why the response failed, once it has (kNone before); the last status line's code and
    // reason phrase.
    HttpFailureKind failure() const { return failure_; }
    int status() const { return status_; }
    const std::string& reasonPhrase() const { return reason_; }

  private:
    enum class State { kStatusLine, kHead, kBody, kFailed };
    enum class Framing { kUntilClose, kLength, kChunked, kNone };

    bool Fail(HttpFailureKind why = HttpFailureKind::kBadResponse) {
        if (state_ != State::kFailed) failure_ = why;
        state_ = State::kFailed;
        return false;
    }
    bool EndField();
    bool EndHead();
    bool DeliverBody(std::string_view bytes);

    BodySink sink_;
    State state_ = State::kStatusLine;
    std::size_t headBytes_ = 0;
    int status_ = -1;
    std::string reason_;
    HttpFailureKind failure_ = HttpFailureKind::kNone;
    bool sinkRefused_ = false;

    // The field being read (folded continuation lines are appended to it).
    std::string fieldName_;
    std::string fieldValue_;
    bool inField_ = false;

    bool location_ = false;
    bool chunked_ = false;
    bool otherCoding_ = false;
    bool badLength_ = false;
    std::optional<std::uint64_t> contentLength_;

    Framing framing_ = Framing::kUntilClose;
    std::uint64_t received_ = 0;
    HttpChunkedDecoder chunks_;
};

}  // namespace pw
