// SPDX-License-Identifier: MIT
#pragma once
// A TCP socket on a free port of 127.0.0.1, for the servers of the tests and the benchmarks. It
// throws when the machine gives none: a server left waiting on a socket that failed would make a
// test fail far from the cause, or a benchmark measure refused connections.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <stdexcept>

namespace pw::test {

struct LoopbackSocket {
    int fd = -1;
    std::uint16_t port = 0;
};

// Bound to a port the system chose, and listening when `backlog` is above 0. The caller closes
// the socket.
inline LoopbackSocket OpenLoopbackSocket(int backlog) {
    LoopbackSocket socket;
    socket.fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (socket.fd < 0 ||
        ::bind(socket.fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        (backlog > 0 && ::listen(socket.fd, backlog) != 0) ||
        ::getsockname(socket.fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        if (socket.fd >= 0) ::close(socket.fd);
        throw std::runtime_error("cannot open a socket on 127.0.0.1");
    }
    socket.port = ntohs(address.sin_port);
    return socket;
}

}  // namespace pw::test
