// SPDX-License-Identifier: MIT
// How long the window takes to answer while a download waits on a server that sends nothing, and
// while a 100-megapixel photo-like PNG or a 2 MB metafile of one wide line decodes, against the
// idle floor measured in the same run: a posted event (as a click arrives) and an accessibility
// call over the bus (as a screen reader makes them one after another). The decode runs on the
// decoding thread, waited for as the window waits for it; "OnTheWindowThread" decodes the same
// picture right on the window's thread, as the program once did, for comparison.
//
// The accessibility figures need the window on the accessibility bus:
//   xvfb-run -a dbus-run-session -- env QT_QPA_PLATFORM=xcb QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
//       pictowatch-bench --benchmark_filter='Latency|RoundTrip'
// Without it those two benchmarks are skipped.
#include <benchmark/benchmark.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QAccessible>
#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QElapsedTimer>
#include <QEvent>
#include <QEventLoop>
#include <QListWidget>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "BenchFolder.h"
#include "RgbEncoders.h"
#include "cache/DownloadToFile.h"
#include "net/HttpGet.h"
#include "pictures/PictureFile.h"
#include "support/LoopbackSocket.h"
#include "support/SlowPictures.h"
#include "viewer/EventLoopWaiter.h"
#include "viewer/PictureDecoder.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kPhase = std::chrono::milliseconds(1500);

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
        const pw::test::LoopbackSocket socket = pw::test::OpenLoopbackSocket(8);
        fd_ = socket.fd;
        port_ = socket.port;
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

enum class Phase {
    Idle,
    DuringDownload,
    DuringDecode,
    DuringDecodeOnTheWindowThread,
    DuringMetafileDecode
};

// A 10000 x 10000 photo-like PNG, written once per run: gradients under noise, so that it
// compresses like a photograph (about 150 MB), not like a smooth ramp (1.5 MB).
const std::vector<std::uint8_t>& PhotoPng() {
    static const std::vector<std::uint8_t> bytes = [] {
        constexpr int w = 10000, h = 10000;
        std::uint32_t noise = 2463534242u;
        return pw::bench::EncodePng(w, h, 0, 1, [&](std::uint8_t* row, int y) {
            for (int x = 0; x < w; ++x) {
                noise ^= noise << 13;
                noise ^= noise >> 17;
                noise ^= noise << 5;
                const int n = int(noise & 31) - 16;
                std::uint8_t* pixel = row + std::size_t{3} * x;
                pixel[0] = std::uint8_t(std::clamp(x * 255 / w + n, 0, 255));
                pixel[1] = std::uint8_t(std::clamp(y * 255 / h + n, 0, 255));
                pixel[2] = std::uint8_t(std::clamp(((x + y) * 127) / (w + h) + 64 + n, 0, 255));
            }
        });
    }();
    return bytes;
}

QImage DecodePhoto(const pw::CancelToken* cancel) {
    return pw::DecodePicture("photo.png", PhotoPng(), QSize(689, 468), cancel);
}

// A 2 MB metafile of one polyline of 500,000 points with a wide pen: drawn until its budget.
QImage DecodeMetafile(const pw::CancelToken* cancel) {
    static const pw::test::Bytes bytes = pw::test::WidePenPolylineEmf(500000);
    return pw::DecodePicture("line.emf", bytes, QSize(689, 468), cancel);
}

// One phase on the user-interface thread: the event loop idle, a download waiting on the silent
// server (its idle bound ends it after the same time), or decodes of the photo one after the
// other for about the same time.
void RunPhase(Phase phase) {
    if (phase == Phase::Idle) {
        QEventLoop loop;
        QTimer::singleShot(kPhase, &loop, &QEventLoop::quit);
        loop.exec();
        return;
    }
    if (phase == Phase::DuringDownload) {
        static SilentServer server;
        pw::DownloadSettings settings;
        settings.idleTimeout = kPhase;
        pw::EventLoopWaiter waiter;
        const std::string address = "http://127.0.0.1:" + std::to_string(server.port()) + "/x.jpg";
        benchmark::DoNotOptimize(
            pw::DownloadToFile(address, pw::bench::BenchPath("latency.jpg"), waiter, settings));
        return;
    }
    static pw::PictureDecoder decoder;
    pw::EventLoopWaiter waiter;
    const auto end = Clock::now() + kPhase;
    while (Clock::now() < end) {
        if (phase == Phase::DuringDecode) {
            benchmark::DoNotOptimize(decoder.Decode(
                [](const pw::CancelToken& cancel) { return DecodePhoto(&cancel); }, waiter));
        } else if (phase == Phase::DuringMetafileDecode) {
            benchmark::DoNotOptimize(decoder.Decode(
                [](const pw::CancelToken& cancel) { return DecodeMetafile(&cancel); }, waiter));
        } else {
            benchmark::DoNotOptimize(DecodePhoto(nullptr));
            QCoreApplication::processEvents();
        }
    }
}

// Median of each phase, so the download's figure can be given above the idle one.
std::map<std::string, double>& Medians() {
    static std::map<std::string, double> medians;
    return medians;
}

void Report(benchmark::State& state, std::vector<double> ms, const std::string& kind, Phase phase) {
    if (ms.empty()) return;
    std::sort(ms.begin(), ms.end());
    const double median = ms[ms.size() / 2];
    state.counters["samples"] = double(ms.size());
    state.counters["median_ms"] = median;
    state.counters["p95_ms"] = ms[ms.size() * 95 / 100];
    state.counters["max_ms"] = ms.back();
    if (phase == Phase::Idle) {
        Medians()[kind] = median;
    } else if (Medians().count(kind)) {
        state.counters["above_idle_ms"] = median - Medians()[kind];
    }
}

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

void BM_PostedEventLatency(benchmark::State& state, Phase phase) {
    EnsureApplication();
    pw::InitHttp();
    LatencyRecorder recorder;
    for (auto _ : state) {
        std::atomic<bool> done{false};
        // Events arrive at moments that have nothing to do with the wait.
        std::thread poster([&] {
            while (!done) {
                QCoreApplication::postEvent(&recorder, new TimedEvent);
                std::this_thread::sleep_for(std::chrono::microseconds(3700));
            }
        });
        RunPhase(phase);
        done = true;
        poster.join();
        QCoreApplication::processEvents();
    }
    Report(state, recorder.latenciesMs, "posted", phase);
}

// The list as the accessibility bridge serves it, and the bus address to reach it.
struct AccessibleTarget {
    QString service;
    QString path;
    QString address;
};

bool FindAccessibleTarget(AccessibleTarget& target) {
    static QListWidget* list = nullptr;
    if (!list) {
        list = new QListWidget;
        list->addItems({"Главная", "Озеро", "Горы"});
        list->setAccessibleName("Список источников");
        list->show();
    }
    // Asking for the accessibility bus starts it; the bridge connects to it once it is there.
    QDBusMessage get = QDBusMessage::createMethodCall("org.a11y.Bus", "/org/a11y/bus",
                                                      "org.a11y.Bus", "GetAddress");
    const QDBusMessage reply = QDBusConnection::sessionBus().call(get);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return false;
    target.address = reply.arguments().first().toString();
    (void)QAccessible::isActive();
    QElapsedTimer waited;
    waited.start();
    QDBusConnection bridge("a11y");
    while (!bridge.isConnected() && waited.elapsed() < 3000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        bridge = QDBusConnection("a11y");
    }
    if (!bridge.isConnected()) return false;
    target.service = bridge.baseService();
    target.path =
        "/org/a11y/atspi/accessible/" +
        QString::number(QAccessible::uniqueId(QAccessible::queryAccessibleInterface(list)));
    return true;
}

void BM_AccessibilityRoundTrip(benchmark::State& state, Phase phase) {
    EnsureApplication();
    pw::InitHttp();
    AccessibleTarget target;
    if (!FindAccessibleTarget(target)) {
        state.SkipWithError("no accessibility bus (see the top of event_latency_bench.cpp)");
        return;
    }
    std::vector<double> ms;
    for (auto _ : state) {
        std::atomic<bool> done{false};
        // A screen reader asks one thing after another, each waiting for its answer.
        std::thread client([&] {
            QDBusConnection bus =
                QDBusConnection::connectToBus(target.address, "pw-bench-screen-reader");
            QDBusMessage call = QDBusMessage::createMethodCall(
                target.service, target.path, "org.a11y.atspi.Component", "GetExtents");
            call << quint32(0);
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            while (!done) {
                const auto start = Clock::now();
                const QDBusMessage answer = bus.call(call, QDBus::Block, 2000);
                if (answer.type() != QDBusMessage::ReplyMessage) break;
                ms.push_back(
                    std::chrono::duration<double, std::milli>(Clock::now() - start).count());
                std::this_thread::sleep_for(std::chrono::microseconds(1300));
            }
            QDBusConnection::disconnectFromBus("pw-bench-screen-reader");
        });
        RunPhase(phase);
        done = true;
        // The client's last call may still wait for an answer from this thread.
        QElapsedTimer drain;
        drain.start();
        while (drain.elapsed() < 200) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        client.join();
    }
    Report(state, ms, "accessibility", phase);
}

BENCHMARK_CAPTURE(BM_PostedEventLatency, Idle, Phase::Idle)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PostedEventLatency, DuringDownload, Phase::DuringDownload)
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PostedEventLatency, DuringDecode, Phase::DuringDecode)
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PostedEventLatency, DuringDecodeOnTheWindowThread,
                  Phase::DuringDecodeOnTheWindowThread)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PostedEventLatency, DuringMetafileDecode, Phase::DuringMetafileDecode)
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_AccessibilityRoundTrip, Idle, Phase::Idle)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_AccessibilityRoundTrip, DuringDownload, Phase::DuringDownload)
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_AccessibilityRoundTrip, DuringDecode, Phase::DuringDecode)
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_AccessibilityRoundTrip, DuringDecodeOnTheWindowThread,
                  Phase::DuringDecodeOnTheWindowThread)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

BENCHMARK_CAPTURE(BM_AccessibilityRoundTrip, DuringMetafileDecode, Phase::DuringMetafileDecode)
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond);

}  // namespace
