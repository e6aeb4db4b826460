// SPDX-License-Identifier: MIT
#pragma once
// The window's waiter: while a download waits, the thread's event loop runs nested, with a
// socket notifier for each of the download's sockets and one single-shot timer for its timeout.
// Window events and network data are each handled the moment they arrive.
//
// The sockets a download announces through Watch get their notifiers when curl starts watching
// them, and keep them from wait to wait (switched off while curl does not watch them); any
// other descriptor given to Wait gets notifiers for that wait alone.

#include <chrono>
#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <vector>

#include "net/Waiter.h"
#include "platform/QuietEnd.h"

class QEventLoop;
class QSocketNotifier;
class QTimer;

namespace pw {

// The event loop was told to end (the program is quitting) while a download waited in it: the
// download is abandoned.
class EventLoopEnded : public QuietEnd {
  public:
    EventLoopEnded() : QuietEnd("The event loop ended during a download") {}
};

// The program is ending and the time left to the running handler is up: the wait, and the
// download or command it belongs to, is abandoned without a word.
class WaitAbandoned : public QuietEnd {
  public:
    WaitAbandoned() : QuietEnd("The wait was abandoned at the program's end") {}
};

class EventLoopWaiter : public Waiter {
  public:
    using Clock = std::chrono::steady_clock;

    EventLoopWaiter();
    ~EventLoopWaiter() override;
    EventLoopWaiter(const EventLoopWaiter&) = delete;
    EventLoopWaiter& operator=(const EventLoopWaiter&) = delete;

    WaitResult Wait(std::span<const WaitSocket> sockets,
                    std::chrono::milliseconds timeout) override;
    void Watch(int fd, unsigned events) override;
    void Unwatch(int fd) override;

    // From `deadline` on, every wait still running ends and every later one fails at once, each
    // with WaitAbandoned. The earliest deadline given counts.
    void AbandonWaitsAt(Clock::time_point deadline);
    // True once that deadline has passed.
    bool abandoned() const;

  private:
    struct Waiting;
    struct Watched;
    struct Direction;
    struct Armed;
    static const Direction kDirections[2];  // reading, writing
    void Abandon();
    void ThrowIfAbandoned();
    // A turn for what is pending, when there is nothing to wait for.
    WaitResult TakeTurn();
    // Turns on, for `waiting`, the notifiers of the directions each socket is wanted for.
    void ArmSockets(std::span<const WaitSocket> sockets, Waiting& waiting, Armed& armed);
    // Runs the wait's own loop until a socket is ready, the time is up or the wait is abandoned.
    void RunLoop(Waiting& waiting, const Armed& armed);
    // The record kept for `fd` from wait to wait, made when missing.
    Watched& Entry(int fd);
    // The notifier of `fd` in `direction`, made (switched off) when missing.
    QSocketNotifier& Notifier(Watched& watched, int fd, const Direction& direction);
    void Activated(Watched& watched, int fd, unsigned event, QSocketNotifier& notifier);

    std::map<int, std::unique_ptr<Watched>> watched_;
    std::vector<Waiting*> waiting_;  // the waits under way, innermost last
    std::unique_ptr<QTimer> deadlineTimer_;
    std::optional<Clock::time_point> deadline_;
    bool abandoned_ = false;
};

}  // namespace pw
