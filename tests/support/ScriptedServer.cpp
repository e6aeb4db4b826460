// SPDX-License-Identifier: MIT
#include "support/ScriptedServer.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "support/LoopbackSocket.h"

namespace pw::test {

ServerScript& ServerScript::Send(std::string bytes) {
    steps_.push_back({Step::Kind::kSend, std::move(bytes), {}});
    return *this;
}

ServerScript& ServerScript::Drip(std::string_view bytes, std::size_t pieceSize,
                                 std::chrono::milliseconds interval) {
    for (std::size_t at = 0; at < bytes.size(); at += pieceSize) {
        if (at > 0) Pause(interval);
        Send(std::string(bytes.substr(at, pieceSize)));
    }
    return *this;
}

ServerScript& ServerScript::Pause(std::chrono::milliseconds duration) {
    steps_.push_back({Step::Kind::kPause, {}, duration});
    return *this;
}

ServerScript& ServerScript::Close() {
    steps_.push_back({Step::Kind::kClose, {}, {}});
    return *this;
}

ServerScript& ServerScript::Reset() {
    steps_.push_back({Step::Kind::kReset, {}, {}});
    return *this;
}

ServerScript& ServerScript::Stall() {
    steps_.push_back({Step::Kind::kStall, {}, {}});
    return *this;
}

std::string HttpResponse(std::string_view body, std::string_view statusLine) {
    return std::string(statusLine) + "\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\n\r\n" + std::string(body);
}

class ScriptedServer::State {
  public:
    explicit State(std::vector<ServerScript> scripts) : scripts_(std::move(scripts)) {
        if (scripts_.empty()) scripts_.emplace_back();
        stop_ = ::eventfd(0, EFD_CLOEXEC);
        if (stop_ < 0) throw std::runtime_error("ScriptedServer: no eventfd");
        const LoopbackSocket socket = OpenLoopbackSocket(64);
        listen_ = socket.fd;
        port_ = socket.port;
    }

    ~State() {
        if (listen_ >= 0) ::close(listen_);
        if (stop_ >= 0) ::close(stop_);
    }

    void Start(const std::shared_ptr<State>& self) {
        acceptor_ = std::thread([self] { self->AcceptLoop(); });
    }

    void Stop() {
        const std::uint64_t one = 1;
        (void)!::write(stop_, &one, sizeof one);
        if (acceptor_.joinable()) acceptor_.join();
        std::vector<std::thread> connections;
        {
            std::lock_guard lock(mutex_);
            connections.swap(connections_);
        }
        for (auto& thread : connections) thread.join();
    }

    std::uint16_t port() const { return port_; }

    std::vector<std::string> Requests() const {
        std::lock_guard lock(mutex_);
        return requests_;
    }

    std::size_t ConnectionCount() const {
        std::lock_guard lock(mutex_);
        return requests_.size();
    }

  private:
    // Waits for `fd` to be readable; false when the server stops or `timeout` passes first.
    bool WaitReadable(int fd, std::chrono::milliseconds timeout) const {
        pollfd fds[2] = {{fd, POLLIN, 0}, {stop_, POLLIN, 0}};
        const int ready = ::poll(fds, 2, static_cast<int>(timeout.count()));
        return ready > 0 && (fds[1].revents & POLLIN) == 0 && fds[0].revents != 0;
    }

    bool Stopping() const {
        pollfd fd{stop_, POLLIN, 0};
        return ::poll(&fd, 1, 0) > 0;
    }

    void AcceptLoop() {
        for (;;) {
            pollfd fds[2] = {{listen_, POLLIN, 0}, {stop_, POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0 || (fds[1].revents & POLLIN)) return;
            const int fd = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) continue;
            std::lock_guard lock(mutex_);
            const std::size_t index = requests_.size();
            requests_.emplace_back();
            const ServerScript& script = scripts_[std::min(index, scripts_.size() - 1)];
            connections_.emplace_back([this, fd, index, &script] { Serve(fd, index, script); });
        }
    }

    std::string ReadRequestHead(int fd) const {
        std::string head;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        char buffer[4096];
        while (head.find("\r\n\r\n") == std::string::npos) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0 || !WaitReadable(fd, left)) break;
            const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
            if (got <= 0) break;
            head.append(buffer, static_cast<std::size_t>(got));
        }
        return head;
    }

    static bool SendAll(int fd, std::string_view bytes) {
        while (!bytes.empty()) {
            const ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (sent <= 0) return false;
            bytes.remove_prefix(static_cast<std::size_t>(sent));
        }
        return true;
    }

    // Orderly close: FIN first, then wait for the client to leave so no unread byte turns it
    // into a reset.
    void CloseOrderly(int fd) const {
        ::shutdown(fd, SHUT_WR);
        char buffer[4096];
        while (WaitReadable(fd, std::chrono::seconds(2)) &&
               ::recv(fd, buffer, sizeof buffer, 0) > 0) {
        }
        ::close(fd);
    }

    void Serve(int fd, std::size_t index, const ServerScript& script) {
        std::string head = ReadRequestHead(fd);
        {
            std::lock_guard lock(mutex_);
            requests_[index] = std::move(head);
        }
        using Kind = ServerScript::Step::Kind;
        for (const auto& step : script.steps()) {
            switch (step.kind) {
                case Kind::kSend:
                    if (!SendAll(fd, step.bytes)) {
                        ::close(fd);
                        return;
                    }
                    break;
                case Kind::kPause: {
                    pollfd stop{stop_, POLLIN, 0};
                    if (::poll(&stop, 1, static_cast<int>(step.duration.count())) > 0) {
                        ::close(fd);
                        return;
                    }
                    break;
                }
                case Kind::kClose:
                    CloseOrderly(fd);
                    return;
                case Kind::kReset: {
                    const linger abortive{1, 0};
                    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
                    ::close(fd);
                    return;
                }
                case Kind::kStall: {
                    char buffer[4096];
                    while (!Stopping()) {
                        pollfd fds[2] = {{fd, POLLIN, 0}, {stop_, POLLIN, 0}};
                        if (::poll(fds, 2, -1) <= 0 || (fds[1].revents & POLLIN)) break;
                        if (::recv(fd, buffer, sizeof buffer, 0) <= 0) break;
                    }
                    ::close(fd);
                    return;
                }
            }
        }
        CloseOrderly(fd);
    }

    std::vector<ServerScript> scripts_;
    int listen_ = -1;
    int stop_ = -1;
    std::uint16_t port_ = 0;
    std::thread acceptor_;
    mutable std::mutex mutex_;
    std::vector<std::thread> connections_;
    std::vector<std::string> requests_;
};

ScriptedServer::ScriptedServer(std::vector<ServerScript> scripts)
    : state_(std::make_shared<State>(std::move(scripts))) {
    state_->Start(state_);
}

ScriptedServer::ScriptedServer(ServerScript script)
    : ScriptedServer(std::vector<ServerScript>{std::move(script)}) {}

ScriptedServer::~ScriptedServer() { state_->Stop(); }

std::uint16_t ScriptedServer::Port() const { return state_->port(); }

std::string ScriptedServer::Address(std::string_view pathAndQuery) const {
    return "http://127.0.0.1:" + std::to_string(Port()) + std::string(pathAndQuery);
}

std::vector<std::string> ScriptedServer::Requests() const { return state_->Requests(); }

std::size_t ScriptedServer::ConnectionCount() const { return state_->ConnectionCount(); }

std::uint16_t UnusedLoopbackPort() {
    const LoopbackSocket socket = OpenLoopbackSocket(0);
    ::close(socket.fd);
    return socket.port;
}

}  // namespace pw::test
