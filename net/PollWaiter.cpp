// SPDX-License-Identifier: MIT
#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <climits>

#include "net/Waiter.h"

namespace pw {

WaitResult PollWaiter::Wait(std::span<const WaitSocket> sockets,
                            std::chrono::milliseconds timeout) {
    std::vector<pollfd> fds;
    fds.reserve(sockets.size());
    for (const WaitSocket& s : sockets) {
        short events = 0;
        if (s.events & kWaitReadable) events |= POLLIN;
        if (s.events & kWaitWritable) events |= POLLOUT;
        fds.push_back(pollfd{s.fd, events, 0});
    }
    const auto start = std::chrono::steady_clock::now();
    const int ms = int(std::min<long long>(std::max<long long>(timeout.count(), 0), INT_MAX));
    int count = ::poll(fds.data(), fds.size(), ms);
    if (count < 0 && errno == EINTR) count = 0;
    WaitResult result;
    result.waited = std::chrono::steady_clock::now() - start;
    for (const pollfd& p : fds) {
        if (count <= 0 || p.revents == 0) continue;
        unsigned ready = 0;
        if (p.revents & (POLLIN | POLLHUP)) ready |= kWaitReadable;
        if (p.revents & POLLOUT) ready |= kWaitWritable;
        if (p.revents & (POLLERR | POLLNVAL)) ready |= kWaitError;
        result.ready.push_back(WaitSocket{p.fd, ready});
    }
    return result;
}

}  // namespace pw
