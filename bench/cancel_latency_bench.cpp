// SPDX-License-Identifier: MIT
// How soon a decode stops once it is cancelled, for the slow inputs of each reader family: the
// decode runs on a thread of its own, is cancelled 100 ms after it started, and the time until
// it has thrown DecodeCancelled is the figure (processor time of that thread, and wall time; the
// worst of the runs).
#include <benchmark/benchmark.h>
#include <pthread.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "BenchApplication.h"
#include "pictures/PictureFile.h"
#include "support/SlowPictures.h"

namespace {

using Clock = std::chrono::steady_clock;

double ThreadCpuMs(clockid_t clock) {
    timespec t{};
    clock_gettime(clock, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

void BM_CancelLatency(benchmark::State& state, const char* file, pw::test::Bytes (*make)()) {
    pw::bench::EnsureApplication();
    const pw::test::Bytes bytes = make();
    double worstCpu = 0, worstWall = 0;
    for (auto _ : state) {
        pw::CancelToken token;
        std::atomic<double> cancelledCpu{0}, endedCpu{0};
        std::atomic<bool> stopped{false};
        Clock::time_point cancelledAt, endedAt;
        clockid_t clock{};
        std::atomic<bool> started{false};
        std::thread decoder([&] {
            pthread_getcpuclockid(pthread_self(), &clock);
            started = true;
            try {
                (void)pw::DecodePicture(file, bytes, QSize(689, 468), &token);
            } catch (const pw::DecodeCancelled&) {
                stopped = true;
            }
            endedAt = Clock::now();
            endedCpu = ThreadCpuMs(clock);
        });
        while (!started) std::this_thread::yield();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        cancelledCpu = ThreadCpuMs(clock);
        cancelledAt = Clock::now();
        token.Cancel();
        decoder.join();
        if (!stopped) {
            state.SkipWithError("the decode ended before it was cancelled");
            return;
        }
        worstCpu = std::max(worstCpu, endedCpu - cancelledCpu);
        worstWall = std::max(
            worstWall, std::chrono::duration<double, std::milli>(endedAt - cancelledAt).count());
    }
    state.counters["max_cpu_after_cancel_ms"] = worstCpu;
    state.counters["max_wall_after_cancel_ms"] = worstWall;
}

pw::test::Bytes PolylineEmf() { return pw::test::WidePenPolylineEmf(500000); }
pw::test::Bytes EllipsesEmf() { return pw::test::ManyEllipsesEmf(25000); }
pw::test::Bytes OneStripTiff() { return pw::test::HugeStripTiff(16384, 16384); }
pw::test::Bytes TallPng() { return pw::test::TallPng(1u << 26); }
pw::test::Bytes BlankRowsTiff() { return pw::test::BlankRowsTiff(COMPRESSION_LZMA); }

BENCHMARK_CAPTURE(BM_CancelLatency, emf_wide_polyline, "x.emf", &PolylineEmf)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_CancelLatency, emf_ellipses, "x.emf", &EllipsesEmf)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_CancelLatency, tiff_one_huge_strip, "x.tif", &OneStripTiff)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_CancelLatency, tiff_lzma_blank_rows, "x.tif", &BlankRowsTiff)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_CancelLatency, png_tall, "x.png", &TallPng)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

}  // namespace
