// How long a posted event waits before the window handles it while a download waits on a
// server that sends nothing.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QEvent>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "cache/DownloadToFile.h"
#include "net/HttpGet.h"

namespace {

using Clock = std::chrono::steady_clock;

void EnsureApplication() {
    if (QApplication::instance()) return;
    static int argc = 1;
    static char name[] = "pictowatch-bench";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);  // the widget benchmarks in this program need one
}

// Accepts connections and never answers.
class SilentServer {
public:
    SilentServer() {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        ::listen(fd_, 8);
        socklen_t len = sizeof addr;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
        thread_ = std::thread([this] {
            while (!stop_) {
                const int c = ::accept(fd_, nullptr, nullptr);
                if (c >= 0) clients_.push_back(c);
            }
        });
    }
    ~SilentServer() {
        stop_ = true;
        ::shutdown(fd_, SHUT_RDWR);
        ::close(fd_);
        thread_.join();
        for (int c : clients_) ::close(c);
    }
    int port() const { return port_; }

private:
    int fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::vector<int> clients_;
    std::thread thread_;
};

struct TimedEvent : QEvent {
    TimedEvent() : QEvent(QEvent::User), posted(Clock::now()) {}
    Clock::time_point posted;
};

struct LatencyRecorder : QObject {
    std::vector<double> latenciesMs;
    bool event(QEvent* e) override {
        if (e->type() != QEvent::User) return QObject::event(e);
        const auto waited = Clock::now() - static_cast<TimedEvent*>(e)->posted;
        latenciesMs.push_back(std::chrono::duration<double, std::milli>(waited).count());
        return true;
    }
};

void BM_EventLatencyDuringDownload(benchmark::State& state) {
    EnsureApplication();
    pw::InitHttp();
    SilentServer server;
    LatencyRecorder recorder;
    const std::string address = "http://127.0.0.1:" + std::to_string(server.port()) + "/x.jpg";
    const std::string target = "/tmp/pw-bench-latency.jpg";
    pw::DownloadSettings settings;
    settings.idleTimeout = std::chrono::milliseconds(1500);  // the download waits this long, then fails
    for (auto _ : state) {
        std::atomic<bool> done{false};
        // Events arrive at random moments relative to the pump's turns.
        std::thread poster([&] {
            while (!done) {
                QCoreApplication::postEvent(&recorder, new TimedEvent);
                std::this_thread::sleep_for(std::chrono::microseconds(3700));
            }
        });
        const bool ok = pw::DownloadToFile(address, target, [] { QCoreApplication::processEvents(); },
                                           settings);
        done = true;
        poster.join();
        QCoreApplication::processEvents();
        benchmark::DoNotOptimize(ok);
    }
    std::vector<double> sorted = recorder.latenciesMs;
    std::sort(sorted.begin(), sorted.end());
    if (!sorted.empty()) {
        state.counters["events"] = static_cast<double>(sorted.size());
        state.counters["median_ms"] = sorted[sorted.size() / 2];
        state.counters["p95_ms"] = sorted[sorted.size() * 95 / 100];
        state.counters["max_ms"] = sorted.back();
    }
}
BENCHMARK(BM_EventLatencyDuringDownload)->Iterations(2)->Unit(benchmark::kMillisecond);

}  // namespace
