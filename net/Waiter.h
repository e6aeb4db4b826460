// SPDX-License-Identifier: MIT
#pragma once
// What a download waits for, and who does the waiting. The download says which sockets it
// watches (with the events wanted) and how long it may wait at most; the caller's waiter returns
// as soon as one of them is ready or the time is up. The window's waiter runs its event loop
// meanwhile, so window events and network data are each handled the moment they arrive.

#include <chrono>
#include <span>
#include <vector>

namespace pw {

enum WaitEvent : unsigned { kWaitReadable = 1, kWaitWritable = 2, kWaitError = 4 };

struct WaitSocket {
    int fd = -1;
    unsigned events = 0;  // WaitEvent bits
    bool operator==(const WaitSocket&) const = default;
};

struct WaitResult {
    // The sockets that are ready, with what they are ready for; empty when the time ran out.
    std::vector<WaitSocket> ready;
    // How much of the call was spent waiting, as opposed to handling other work (window events,
    // a download started from one of them). The download's own time bounds count only this.
    std::chrono::nanoseconds waited{};
};

class Waiter {
  public:
    virtual ~Waiter() = default;
    // Returns when a socket is ready or `timeout` has passed; a zero timeout with no sockets
    // lets pending work run and returns. Exceptions pass through the download that called it.
    virtual WaitResult Wait(std::span<const WaitSocket> sockets,
                            std::chrono::milliseconds timeout) = 0;
    // The download tells, as curl tells it, when it starts watching a socket (or watches it for
    // other events) and when it stops, so a waiter may keep what it watches a socket with from
    // one wait to the next. Neither waits nor runs anything. A socket given to Wait without this
    // is watched for that wait alone.
    virtual void Watch(int /*fd*/, unsigned /*events*/) {}
    virtual void Unwatch(int /*fd*/) {}
};

// A waiter on plain poll(): it handles nothing else while it waits.
class PollWaiter : public Waiter {
  public:
    WaitResult Wait(std::span<const WaitSocket> sockets,
                    std::chrono::milliseconds timeout) override;
};

}  // namespace pw
