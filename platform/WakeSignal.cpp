// SPDX-License-Identifier: MIT
#include "platform/WakeSignal.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <system_error>

namespace pw {

WakeSignal::WakeSignal() : fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    if (fd_ < 0) throw std::system_error(errno, std::generic_category(), "eventfd");
}

WakeSignal::~WakeSignal() {
    if (fd_ >= 0) close(fd_);
}

void WakeSignal::Notify() {
    const std::uint64_t one = 1;
    // The counter only fails to grow when it is already near its top: readable either way.
    while (write(fd_, &one, sizeof one) < 0 && errno == EINTR) {
    }
}

void WakeSignal::Clear() {
    std::uint64_t count = 0;
    while (read(fd_, &count, sizeof count) < 0 && errno == EINTR) {
    }
}

}  // namespace pw
