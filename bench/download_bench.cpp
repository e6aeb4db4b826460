// SPDX-License-Identifier: MIT
// DownloadToFile beside the curl command line tool on the same local address, for bodies of
// 1 MB, 100 MB, 400 MB and 1 GB; at 400 MB also through the program's own event-loop waiter. A
// small sendfile server thread serves generated files from the temporary folder, so the server
// costs next to nothing. Counters: the process's peak resident memory, its growth during the
// downloads, and the longest gap between two turns of the waiter.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "BenchApplication.h"
#include "BenchFolder.h"
#include "cache/DownloadToFile.h"
#include "net/Waiter.h"
#include "support/LoopbackSocket.h"
#include "viewer/EventLoopWaiter.h"

namespace {

constexpr std::int64_t kMB = 1 << 20;

std::string SourcePath(std::int64_t bytes) {
    return pw::bench::BenchPath("download-" + std::to_string(bytes) + ".bin");
}

// The generated files are removed when the benchmark program ends.
struct Sources {
    std::vector<std::string> paths;
    ~Sources() {
        std::error_code ignored;
        for (const auto& path : paths) std::filesystem::remove(path, ignored);
    }
};

void MakeSource(std::int64_t bytes) {
    static Sources sources;
    const std::string path = SourcePath(bytes);
    if (std::find(sources.paths.begin(), sources.paths.end(), path) == sources.paths.end())
        sources.paths.push_back(path);
    std::error_code error;
    if (std::filesystem::file_size(path, error) == std::uintmax_t(bytes)) return;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    std::string block(kMB, '\0');
    for (std::size_t i = 0; i < block.size(); ++i) block[i] = char((i * 2654435761u) >> 13);
    for (std::int64_t written = 0; written < bytes; written += kMB) out << block;
}

// Serves "GET /<bytes>" with the generated file of that size, one connection at a time.
class SendfileServer {
  public:
    SendfileServer() {
        const pw::test::LoopbackSocket socket = pw::test::OpenLoopbackSocket(16);
        listen_ = socket.fd;
        port_ = socket.port;
        thread_ = std::thread([this] { Run(); });
    }
    ~SendfileServer() {
        stop_ = true;
        thread_.join();
        ::close(listen_);
    }
    std::string Address(std::int64_t bytes) const {
        return "http://127.0.0.1:" + std::to_string(port_) + "/" + std::to_string(bytes);
    }

  private:
    void Run() {
        while (!stop_) {
            pollfd fd{listen_, POLLIN, 0};
            if (::poll(&fd, 1, 100) <= 0) continue;
            const int client = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client >= 0) Serve(client);
        }
    }
    static void Serve(int client) {
        std::string head;
        char buffer[4096];
        while (head.find("\r\n\r\n") == std::string::npos) {
            const ssize_t got = ::recv(client, buffer, sizeof buffer, 0);
            if (got <= 0) break;
            head.append(buffer, std::size_t(got));
        }
        const auto start = head.find(" /") + 2;
        const std::int64_t bytes = std::atoll(head.c_str() + start);
        const int file = ::open(SourcePath(bytes).c_str(), O_RDONLY | O_CLOEXEC);
        const std::string reply =
            "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(bytes) + "\r\n\r\n";
        ::send(client, reply.data(), reply.size(), MSG_NOSIGNAL);
        off_t offset = 0;
        while (file >= 0 && offset < bytes)
            if (::sendfile(client, file, &offset, std::size_t(bytes - offset)) <= 0) break;
        if (file >= 0) ::close(file);
        ::shutdown(client, SHUT_WR);
        while (::recv(client, buffer, sizeof buffer, 0) > 0) {
        }
        ::close(client);
    }

    int listen_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

SendfileServer& Server() {
    static SendfileServer server;
    return server;
}

double PeakResidentMB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::atof(line.c_str() + 6) / 1024.0;
    return 0;
}

double ResidentMB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::atof(line.c_str() + 6) / 1024.0;
    return 0;
}

std::string TargetPath() { return pw::bench::BenchPath("download-target.bin"); }

void BM_DownloadToFile(benchmark::State& state, std::int64_t bytes) {
    MakeSource(bytes);
    const std::string address = Server().Address(bytes);
    using Clock = std::chrono::steady_clock;
    // Gaps between the waiter's turns while the transfer runs; apart from them, the time before
    // the first turn (creating the file, connecting) and after the last one (closing the file
    // and renaming it over the previous one, which frees that file's blocks).
    Clock::duration longestGap{}, longestStart{}, longestEnd{};
    const double residentBefore = ResidentMB();
    double residentGrowth = 0;
    std::uint64_t turns = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        std::optional<Clock::time_point> last;
        struct GapWaiter : pw::PollWaiter {
            std::function<void()> turn;
            pw::WaitResult Wait(std::span<const pw::WaitSocket> sockets,
                                std::chrono::milliseconds timeout) override {
                turn();
                return PollWaiter::Wait(sockets, timeout);
            }
        } waiter;
        waiter.turn = [&] {
            const auto now = Clock::now();
            if (last) {
                longestGap = std::max(longestGap, now - *last);
            } else {
                longestStart = std::max(longestStart, now - start);
            }
            last = now;
            // Reading the figure costs time of its own: a sample every 64 turns is enough.
            if (turns++ % 64 == 0)
                residentGrowth = std::max(residentGrowth, ResidentMB() - residentBefore);
        };
        const bool ok = pw::DownloadToFile(address, TargetPath(), waiter);
        if (last) longestEnd = std::max(longestEnd, Clock::now() - *last);
        if (!ok) state.SkipWithError("download failed");
    }
    if (std::filesystem::file_size(TargetPath()) != std::uintmax_t(bytes))
        state.SkipWithError("wrong file size");
    state.SetBytesProcessed(state.iterations() * bytes);
    state.counters["peak_MB"] = PeakResidentMB();
    auto ms = [](Clock::duration d) {
        return std::chrono::duration<double, std::milli>(d).count();
    };
    state.counters["wait_gap_ms"] = ms(longestGap);
    state.counters["growth_MB"] = residentGrowth;
    state.counters["before_first_ms"] = ms(longestStart);
    state.counters["after_last_ms"] = ms(longestEnd);
    std::filesystem::remove(TargetPath());
}

// The program's own waiter, counting what it is asked: waits on sockets (each made a set of
// notifiers before sockets were announced) and announcements (each makes a set now).
struct CountingEventLoopWaiter : pw::Waiter {
    pw::EventLoopWaiter waiter;
    std::uint64_t socketWaits = 0;
    std::uint64_t watches = 0;
    pw::WaitResult Wait(std::span<const pw::WaitSocket> sockets,
                        std::chrono::milliseconds timeout) override {
        if (!sockets.empty()) ++socketWaits;
        return waiter.Wait(sockets, timeout);
    }
    void Watch(int fd, unsigned events) override {
        ++watches;
        waiter.Watch(fd, events);
    }
    void Unwatch(int fd) override {
        ++unwatches;
        waiter.Unwatch(fd);
    }
    std::uint64_t unwatches = 0;
};

// The same download through the program's own waiter: curl's sockets watched by the event
// loop's notifiers, with the window's event handling between the pieces.
void BM_DownloadToFileEventLoop(benchmark::State& state, std::int64_t bytes) {
    pw::bench::EnsureApplication();
    MakeSource(bytes);
    const std::string address = Server().Address(bytes);
    std::uint64_t socketWaits = 0, watches = 0, unwatches = 0;
    for (auto _ : state) {
        CountingEventLoopWaiter waiter;
        if (!pw::DownloadToFile(address, TargetPath(), waiter))
            state.SkipWithError("download failed");
        socketWaits += waiter.socketWaits;
        watches += waiter.watches;
        unwatches += waiter.unwatches;
    }
    if (std::filesystem::file_size(TargetPath()) != std::uintmax_t(bytes))
        state.SkipWithError("wrong file size");
    state.SetBytesProcessed(state.iterations() * bytes);
    const double n = double(state.iterations());
    state.counters["socket_waits"] = double(socketWaits) / n;
    state.counters["watches"] = double(watches) / n;
    state.counters["unwatches"] = double(unwatches) / n;
    std::filesystem::remove(TargetPath());
}

// One wait for a socket that is ready at once: with the notifiers a download keeps for its
// sockets, and with notifiers made for the one wait (as for a descriptor nobody announced).
void BM_EventLoopSocketWait(benchmark::State& state, bool announced) {
    pw::bench::EnsureApplication();
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0 ||
        ::write(fds[1], "x", 1) != 1) {
        state.SkipWithError("no socket pair");
        return;
    }
    {
        pw::EventLoopWaiter waiter;
        if (announced) waiter.Watch(fds[0], pw::kWaitReadable);
        const pw::WaitSocket socket{fds[0], pw::kWaitReadable};
        for (auto _ : state) {
            const pw::WaitResult result = waiter.Wait({&socket, 1}, std::chrono::seconds(1));
            if (result.ready.empty()) state.SkipWithError("not ready");
        }
    }
    ::close(fds[0]);
    ::close(fds[1]);
}
BENCHMARK_CAPTURE(BM_EventLoopSocketWait, kept_notifiers, true);
BENCHMARK_CAPTURE(BM_EventLoopSocketWait, notifiers_per_wait, false);

void BM_Curl(benchmark::State& state, std::int64_t bytes) {
    MakeSource(bytes);
    const std::string command =
        "curl -s -o '" + TargetPath() + "' '" + Server().Address(bytes) + "'";
    for (auto _ : state)
        if (std::system(command.c_str()) != 0) state.SkipWithError("curl failed");
    state.SetBytesProcessed(state.iterations() * bytes);
    std::filesystem::remove(TargetPath());
}

// Registered by hand so the names carry the size as people say it.
const bool kRegistered = [] {
    const struct {
        const char* label;
        std::int64_t bytes;
        int iterations;
    } sizes[] = {
        {"1MB", kMB, 0}, {"100MB", 100 * kMB, 5}, {"400MB", 400 * kMB, 5}, {"1GB", 1024 * kMB, 3}};
    for (const auto& size : sizes) {
        if (size.bytes == 400 * kMB) {
            benchmark::RegisterBenchmark(
                (std::string("BM_DownloadToFileEventLoop/") + size.label).c_str(),
                BM_DownloadToFileEventLoop, size.bytes)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime()
                ->Iterations(size.iterations);
        }
        for (auto* b :
             {benchmark::RegisterBenchmark((std::string("BM_DownloadToFile/") + size.label).c_str(),
                                           BM_DownloadToFile, size.bytes),
              benchmark::RegisterBenchmark((std::string("BM_Curl/") + size.label).c_str(), BM_Curl,
                                           size.bytes)}) {
            b->Unit(benchmark::kMillisecond)->UseRealTime();
            if (size.iterations) b->Iterations(size.iterations);
        }
    }
    return true;
}();

}  // namespace
