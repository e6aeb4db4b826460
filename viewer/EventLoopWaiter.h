// SPDX-License-Identifier: MIT
#pragma once
// The window's waiter: while a download waits, the thread's event loop runs nested, with a
// socket notifier for each of the download's sockets and one single-shot timer for its timeout.
// Window events and network data are each handled the moment they arrive.

#include <stdexcept>

#include "net/Waiter.h"

namespace pw {

// The event loop was told to end (the program is quitting) while a download waited in it: the
// download is abandoned.
class EventLoopEnded : public std::runtime_error {
  public:
    EventLoopEnded() : std::runtime_error("The event loop ended during a download") {}
};

class EventLoopWaiter : public Waiter {
  public:
    WaitResult Wait(std::span<const WaitSocket> sockets,
                    std::chrono::milliseconds timeout) override;
};

}  // namespace pw
