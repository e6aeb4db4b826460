// SPDX-License-Identifier: MIT
#pragma once
// One HTTP/1.1 GET of a picture address, with the body handed to a sink as it arrives.
// It waits only through the caller's `waiter`, for curl's sockets and curl's timeout; the
// window's waiter handles window events meanwhile, and a download started from one of them runs
// to its end before this one goes on.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

#include "net/HttpFailure.h"
#include "net/Waiter.h"

namespace pw {

struct HttpSettings {
    // No byte for this long, counting only the time the waiter spent waiting (not handling
    // other work), fails.
    std::chrono::milliseconds idleTimeout{30000};
    // The connection attempt (the name lookup included), counted the same way.
    std::chrono::milliseconds connectTimeout{120000};
    // How long one turn may go on reading data that keeps arriving before the waiter gets a
    // turn to let pending work run (0: after every piece).
    std::chrono::microseconds receiveSlice{5000};
    // A body longer than this fails as soon as it crosses it (at once when its Content-Length
    // says so), so an endless or huge body cannot fill the disk it is written to.
    std::uint64_t maxBodyBytes = UINT64_MAX;
    // For tests only: connect to this port of 127.0.0.1 whatever the address names; the request
    // (its Host line included) stays exactly as the address makes it.
    std::optional<std::uint16_t> loopbackPortOverride;
};

// Returns false for a sink that refuses.
using HttpBodySink = std::function<bool(std::string_view)>;

// Deeper nesting of downloads started from inside a wait fails the innermost at once.
inline constexpr int kMaxNestedDownloads = 16;

// True when a final 2xx response without a Location arrived with its whole body, all of it
// accepted by `sink`. False on every other outcome, with its cause in `failure` when one is
// given (cleared on success). Exceptions thrown by `waiter` pass through, with the connection
// closed.
bool HttpGet(std::string_view address, const HttpBodySink& sink, Waiter& waiter,
             const HttpSettings& settings = {}, HttpFailure* failure = nullptr);

// Once per process, before the first download (further calls do nothing): sets libcurl up and
// ignores SIGPIPE, which a peer that went away would otherwise raise on the socket.
void InitHttp();

}  // namespace pw
