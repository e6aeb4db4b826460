// SPDX-License-Identifier: MIT
#include "platform/EndSignals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <iostream>
#include <iterator>

namespace pw {

namespace {

int g_readFd = -1;
volatile sig_atomic_t g_writeFd = -1;
constexpr int kSignals[] = {SIGTERM, SIGHUP, SIGINT};
bool g_caught[std::size(kSignals)] = {};

extern "C" void OnEndSignal(int) {
    const int saved = errno;
    const char byte = 1;
    // A full pipe already holds a byte that says the same.
    if (g_writeFd >= 0) (void)!::write(g_writeFd, &byte, 1);
    errno = saved;
}

}  // namespace

int CatchEndSignals() {
    if (g_readFd < 0) {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return -1;
        g_readFd = fds[0];
        g_writeFd = fds[1];
    }
    struct sigaction action {};
    action.sa_handler = OnEndSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < std::size(kSignals); ++i) {
        // A signal that was ignored when the program started (nohup, a background job of a
        // script) stays ignored, as whoever started the program asked.
        struct sigaction before {};
        if (g_caught[i] ||
            (::sigaction(kSignals[i], nullptr, &before) == 0 && before.sa_handler == SIG_IGN))
            continue;
        g_caught[i] = ::sigaction(kSignals[i], &action, nullptr) == 0;
    }
    return g_readFd;
}

bool DrainEndSignals(int readFd) {
    bool any = false;
    char buffer[64];
    for (;;) {
        const ssize_t n = ::read(readFd, buffer, sizeof buffer);
        if (n > 0) {
            any = true;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        return any;
    }
}

void ReleaseEndSignals() {
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    for (std::size_t i = 0; i < std::size(kSignals); ++i) {
        if (g_caught[i]) ::sigaction(kSignals[i], &action, nullptr);
        g_caught[i] = false;
    }
}

void EndProcessNow(int code) {
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    ::_exit(code);
}

}  // namespace pw
