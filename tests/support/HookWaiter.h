// SPDX-License-Identifier: MIT
#pragma once
// A poll() waiter that first runs a hook at every wait, as the window's waiter runs whatever
// event handler is due: a hook may count the waits, start a nested download or throw.

#include <functional>
#include <utility>

#include "net/Waiter.h"

namespace pw::test {

class HookWaiter : public PollWaiter {
  public:
    HookWaiter() = default;
    explicit HookWaiter(std::function<void()> hook) : hook_(std::move(hook)) {}
    WaitResult Wait(std::span<const WaitSocket> sockets,
                    std::chrono::milliseconds timeout) override {
        ++waits_;
        if (hook_) hook_();
        return PollWaiter::Wait(sockets, timeout);
    }
    int waits() const { return waits_; }

  private:
    std::function<void()> hook_;
    int waits_ = 0;
};

}  // namespace pw::test
