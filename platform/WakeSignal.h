// SPDX-License-Identifier: MIT
#pragma once
// A descriptor one thread makes readable to wake another that waits on it with its sockets: the
// decoding thread says "done" this way to the window's thread, whose wait watches descriptors.

namespace pw {

class WakeSignal {
  public:
    // Throws std::system_error when the system has no descriptor left.
    WakeSignal();
    ~WakeSignal();
    WakeSignal(const WakeSignal&) = delete;
    WakeSignal& operator=(const WakeSignal&) = delete;

    // Readable once Notify() has been called, until Clear().
    int fd() const { return fd_; }
    // Safe from any thread.
    void Notify();
    void Clear();

  private:
    int fd_ = -1;
};

}  // namespace pw
