// SPDX-License-Identifier: MIT
#pragma once
// Stopping a decode that nobody waits for any more. The window asks for a picture and may ask for
// another before the first is ready; the first decode is then told to stop through its token,
// and it stops at the next row, strip, tile or batch of records it reaches.
//
// A stopped decode throws DecodeCancelled, a quiet end and not a PictureError: nothing reports it
// and nothing shows it. The token is checked from the decoding thread and set from any other, so it
// is a single atomic flag and a check costs one relaxed load.
//
// The decoder that starts a picture (RunReader, under ReadOpenPicture and DecodePicture) makes
// its token the current one of its thread for as long as the reader runs, and readers never get
// it any other way: the row reducer, the readers' own loops and every decode nested in one (an
// icon's PNG, a metafile's bitmap) check the same token without passing it down.

#include <atomic>

#include "platform/QuietEnd.h"

namespace pw {

class DecodeCancelled : public QuietEnd {
  public:
    DecodeCancelled() : QuietEnd("The decode was cancelled") {}
};

class CancelToken {
  public:
    void Cancel() noexcept { cancelled_.store(true, std::memory_order_relaxed); }
    bool cancelled() const noexcept { return cancelled_.load(std::memory_order_relaxed); }
    // Throws DecodeCancelled once Cancel() has been called.
    void Check() const {
        if (cancelled()) throw DecodeCancelled();
    }

  private:
    std::atomic<bool> cancelled_{false};
};

namespace detail {
inline thread_local const CancelToken* currentCancelToken = nullptr;
}  // namespace detail

// Makes `token` the current thread's token while it lives (nullptr keeps the one there is).
class CancelScope {
  public:
    explicit CancelScope(const CancelToken* token) : previous_(detail::currentCancelToken) {
        if (token) detail::currentCancelToken = token;
    }
    ~CancelScope() { detail::currentCancelToken = previous_; }
    CancelScope(const CancelScope&) = delete;
    CancelScope& operator=(const CancelScope&) = delete;

  private:
    const CancelToken* previous_;
};

// True when the decode running on this thread has been cancelled.
inline bool DecodeCancelRequested() {
    const CancelToken* token = detail::currentCancelToken;
    return token && token->cancelled();
}

// Throws DecodeCancelled when the decode running on this thread has been cancelled.
inline void CheckDecodeCancel() {
    if (DecodeCancelRequested()) throw DecodeCancelled();
}

}  // namespace pw
